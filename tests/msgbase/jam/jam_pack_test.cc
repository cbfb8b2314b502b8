// The JAM pack on real bases written by our writer: what stays, how it is
// numbered, linked and last-read mapped; every failing read and write, a
// kill at every write and rename, the lock, the names beside the base.
#include "msgbase/jam/jam_pack.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/log.h"
#include "common/switch_over.h"
#include "platform/console.h"
#include "platform/dos_error.h"
#include "platform/dos_names.h"
#include "testing/base_checks.h"
#include "tests/msgbase/jam/jam_pack_support.h"

namespace morvo {
namespace {

using namespace jampack;
using jamtest::BaseImage;

BaseImage Image(const std::string& base) {
  return {ReadAll(base + ".jhr"), ReadAll(base + ".jdt"), ReadAll(base + ".jdx"),
          ReadAll(base + ".jlr")};
}

std::vector<std::string> Names(const testing::TempDir& dir) {
  std::vector<std::string> names;
  EXPECT_EQ(plat::ListNames(dir.path(), names), plat::kDosOk);
  std::sort(names.begin(), names.end());
  return names;
}

const std::vector<std::string> kBaseNames = {"area.jdt", "area.jdx", "area.jhr", "area.jlr"};

// The number of the first "JAM code <n>" on the console, or 0.
int CodeShown(const std::string& console) {
  const std::size_t at = console.find("JAM code ");
  return at == std::string::npos ? 0 : std::atoi(console.c_str() + at + 9);
}

class JamPackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
    plat::SetFixedClock(kNow);
    ResetLogForTest();
    plat::SetConsoleCapture(&console_, false);
  }
  void TearDown() override {
    plat::SetConsoleCapture(nullptr, false);
    plat::SetFixedClock(-1);
    ResetLogForTest();
    SetSwitchOverProbe(nullptr);
  }

  int Pack(const AreaRecord& area, std::uint32_t switches, std::uint64_t* saved = nullptr,
           const JamPackOps* ops = nullptr, void* data = nullptr) {
    std::uint64_t ignored = 0;
    return PackJamBase(area, switches, saved != nullptr ? *saved : ignored, ops, data);
  }

  std::string console_;
};

// ---------------------------------------------------------------------
// What a pack makes of a base.

struct EdgeCase {
  const char* what = "";
  std::vector<Msg> msgs = {};
  std::uint32_t switches = 0;
  std::uint16_t maxMsgs = 0, days = 0, daysRcvd = 0, options = kAreaActive;
  std::vector<std::uint32_t> emptied = {}, deleted = {};  // index positions changed before the pack
  std::uint32_t baseNum = 1;
  std::vector<LastRead> lastRead = {};
  std::string expected = "";
  std::vector<LastRead> expectedLastRead = {};
  int savedFirst = 0;   // the space saved is that of the first n messages
  int jhrShrink = -1;   // bytes the .jhr loses, when given
};

std::vector<Msg> Threads() {
  // 2, 6, 8 and 9 reply to 5; 9 is a copy of 8 (same MSGID); 3 has no
  // MSGID; 7 replies to a message that is not in the base.
  std::vector<Msg> m = Numbered(9);
  for (int i = 0; i < 9; ++i) m[i].msgid = i == 2 ? "" : "2:1/1 " + std::to_string(i + 1);
  m[8].msgid = m[7].msgid;
  for (int i : {1, 5, 7, 8}) m[i].reply = "2:1/1 5";
  m[6].reply = "2:1/1 77";
  return m;
}

std::vector<EdgeCase> EdgeCases() {
  std::vector<EdgeCase> cases;
  cases.push_back({.what = "empty index records in the middle, last-read following its message",
                   .msgs = Numbered(5),
                   .emptied = {2, 4},
                   .lastRead = {{1, 1, 3, 5}, {2, 2, 2, 4}, {3, 3, 0, 0}},
                   .expected = "base=1 active=3 idx=3 | 1:1 | 2:3 | 3:5",
                   // A pointer at a gone number keeps the message before it.
                   .expectedLastRead = {{1, 1, 2, 3}, {2, 2, 1, 2}, {3, 3, 0, 0}}});
  cases.push_back({.what = "/D with # Messages 100 of 150",
                   .msgs = Numbered(150),
                   .switches = kJamPackByRules,
                   .maxMsgs = 100,
                   .expected = "base=1 active=100 idx=150" + Span(1, 50, 1, "dx") + Span(51, 150, 51)});
  cases.push_back({.what = "/D /P with # Messages 100 of 150",
                   .msgs = Numbered(150),
                   .switches = kJamPackByRules | kJamPackPurge,
                   .maxMsgs = 100,
                   .lastRead = {{1, 1, 20, 120}},
                   .expected = "base=1 active=100 idx=100" + Span(51, 150, 1),
                   .expectedLastRead = {{1, 1, 0, 70}},
                   .savedFirst = 50});
  {
    std::vector<Msg> m = Numbered(4);
    m[0].msgid = "2:1/1 1";
    m[1].msgid = "2:1/1 2";
    m[1].reply = "2:1/1 1";
    m[2].msgid = "2:1/1 3";
    m[3].reply = "2:1/1 3";
    cases.push_back({.what = "mask 0: nothing deleted, renumbered from 1 and relinked",
                     .msgs = m,
                     .deleted = {3},
                     .baseNum = 100,
                     .lastRead = {{1, 1, 101, 103}, {2, 2, 50, 0}},
                     // The deleted message keeps its place but takes no link.
                     .expected = "base=1 active=3 idx=4 | 1:1 r0,2,0 | 2:2 r1,0,0 | 3:3dx | 4:4",
                     // Below the old base number a pointer stays 0.
                     .expectedLastRead = {{1, 1, 2, 4}, {2, 2, 0, 0}}});
  }
  cases.push_back({.what = "the replies of message 5",
                   .msgs = Threads(),
                   .expected = "base=1 active=9 idx=9 | 1:1 | 2:2 r5,0,6 | 3:3 | 4:4 | 5:5 r0,2,0"
                               " | 6:6 r5,0,8 | 7:7 | 8:8 r5,0,0 | 9:9 r5,0,0"});
  {
    std::vector<Msg> m = Numbered(4);
    m[0].subject = "Re: Re: Hello";
    m[1].subject = "(r) RE:Topic";
    m[2].subject = "Hello Re: x";
    m[3].subject = "RE:";
    cases.push_back({.what = "/R on two Re: prefixes and on (R)",
                     .msgs = m,
                     .switches = kJamPackStripRe,
                     .expected = "base=1 active=4 idx=4 | 1:1 | 2:2/Topic | 3:3/Hello Re: x | 4:4/",
                     .jhrShrink = 8 + 7 + 3});
  }
  {
    std::vector<Msg> m = Numbered(4);
    for (int i = 0; i < 4; ++i) m[i].daysAgo = std::vector<int>{40, 10, 31, 29}[i];
    cases.push_back({.what = "/D with # Days old 30",
                     .msgs = m,
                     .switches = kJamPackByRules,
                     .days = 30,
                     .expected = "base=1 active=2 idx=4 | 1:1dx | 2:2 | 3:3dx | 4:4"});
    cases.push_back({.what = "/D with # Days old 30 by arrival date",
                     .msgs = m,
                     .switches = kJamPackByRules,
                     .days = 30,
                     .options = kAreaActive | kAreaArrivalDate,
                     .expected = "base=1 active=4 idx=4 | 1:1 | 2:2 | 3:3 | 4:4"});
  }
  {
    std::vector<Msg> m = Numbered(3);
    m[0] = {.id = 1, .daysAgo = 10, .read = true};
    m[1] = {.id = 2, .daysAgo = 10};
    m[2] = {.id = 3, .daysAgo = 3, .read = true};
    cases.push_back({.what = "/D with # Days rcvd 5",
                     .msgs = m,
                     .switches = kJamPackByRules,
                     .daysRcvd = 5,
                     .expected = "base=1 active=2 idx=3 | 1:1dx | 2:2 | 3:3"});
  }
  cases.push_back({.what = "a deleted message does not count against # Messages",
                   .msgs = Numbered(5),
                   .switches = kJamPackByRules | kJamPackPurge,
                   .maxMsgs = 3,
                   .deleted = {1},
                   .expected = "base=1 active=3 idx=3" + Span(3, 5, 1),
                   .savedFirst = 2});
  cases.push_back({.what = "the Delete command with /P",
                   .msgs = Numbered(3),
                   .switches = kJamPackDeleteAll | kJamPackPurge,
                   .lastRead = {{1, 1, 2, 3}},
                   .expected = "base=1 active=0 idx=0",
                   .expectedLastRead = {{1, 1, 0, 0}},
                   .savedFirst = 3});
  return cases;
}

// The bytes a message of the base at `pos` takes: subfields, text and 84.
std::uint64_t SizeOf(const std::string& base, std::uint32_t pos) {
  const std::uint32_t at = Dword(base + ".jdx", (pos - 1) * 8 + 4);
  return std::uint64_t{Dword(base + ".jhr", at + jmh::subfieldLen.off)} +
         Dword(base + ".jhr", at + jmh::txtLen.off) + 84;
}

TEST_F(JamPackTest, EdgeCases) {
  for (const EdgeCase& c : EdgeCases()) {
    testing::TempDir dir;
    const std::string base = dir.Sub("area");
    WriteBase(base, c.msgs);
    WriteLastRead(base, c.lastRead);
    for (std::uint32_t pos : c.emptied) EmptyIndex(base, pos);
    for (std::uint32_t pos : c.deleted) MarkDeleted(base, pos);
    if (c.baseNum != 1) SetBaseNumber(base, c.baseNum);
    std::uint64_t expectedSaved = 0;
    for (int i = 1; i <= c.savedFirst; ++i) expectedSaved += SizeOf(base, static_cast<std::uint32_t>(i));
    const std::size_t jhrBefore = ReadAll(base + ".jhr").size();

    std::uint64_t saved = 5;  // the counter is added to
    ASSERT_EQ(Pack(Area(base, c.maxMsgs, c.days, c.daysRcvd, c.options), c.switches, &saved), 0)
        << c.what << console_;
    EXPECT_EQ(Describe(base), c.expected) << c.what;
    EXPECT_EQ(ReadLastRead(base), c.expectedLastRead) << c.what;
    EXPECT_EQ(saved, 5 + expectedSaved) << c.what;
    if (c.jhrShrink >= 0) {
      EXPECT_EQ(jhrBefore - ReadAll(base + ".jhr").size(), std::size_t(c.jhrShrink)) << c.what;
    }
    EXPECT_EQ(testing::JamBaseProblems(base), "") << c.what;
    EXPECT_EQ(Names(dir), kBaseNames) << c.what;
  }
}

TEST_F(JamPackTest, ConsoleShowsTheStepsAndTheHeaderInfoIsRenewed) {
  testing::TempDir dir;
  const std::string base = dir.Sub("area");
  WriteBase(base, Numbered(2));
  const std::uint32_t mod = Dword(base + ".jhr", jhi::modCounter.off);
  const std::uint32_t created = Dword(base + ".jhr", jhi::dateCreated.off);
  ASSERT_EQ(Pack(Area(base), 0), 0);
  // Off a terminal each step starts a line of its own at the step column.
  const std::string pad(33, ' ');
  EXPECT_EQ(console_, "Processing JAM area PACK.TEST... Updating\n" + pad + "Reply chains\n" + pad +
                          "LastRead\n" + pad + "Ready\n");
  EXPECT_EQ(Dword(base + ".jhr", jhi::modCounter.off), mod + 1);
  EXPECT_EQ(Dword(base + ".jhr", jhi::dateCreated.off), created);
}

TEST_F(JamPackTest, AMissingFileLeavesTheBaseAlone) {
  testing::TempDir dir;
  const std::string base = dir.Sub("area");
  WriteBase(base, Numbered(2));
  ASSERT_EQ(plat::DeleteFile(base + ".jlr"), plat::kDosOk);
  const BaseImage before = Image(base);
  EXPECT_EQ(Pack(Area(base), kJamPackPurge), 1);
  EXPECT_NE(console_.find("JAM area PACK.TEST was not found"), std::string::npos) << console_;
  EXPECT_TRUE(Image(base) == before);
  EXPECT_EQ(Names(dir), (std::vector<std::string>{"area.jdt", "area.jdx", "area.jhr"}));
}

// The second base packed in one run sees nothing of the first one's CRCs:
// its deleted messages and the slots beyond its own messages hold none.
TEST_F(JamPackTest, TwoBasesInOneRun) {
  testing::TempDir dir;
  const std::string first = dir.Sub("first"), second = dir.Sub("second");
  std::vector<Msg> a = Numbered(10);
  for (int i = 0; i < 10; ++i) a[i].msgid = "2:1/1 " + std::to_string(i + 1);
  WriteBase(first, a);
  std::vector<Msg> b = Numbered(3);
  b[0].msgid = "2:1/9 0";   // deleted, kept without /P, in the first's slot 1
  b[1].reply = "2:1/1 1";   // the first base's message 1
  b[2].reply = "2:1/1 8";   // the first base's message 8, beyond this base
  WriteBase(second, b);
  MarkDeleted(second, 1);
  ASSERT_EQ(Pack(Area(first), 0), 0);
  ASSERT_EQ(Pack(Area(second), 0), 0);
  EXPECT_EQ(Describe(second), "base=1 active=2 idx=3 | 1:1dx | 2:2 | 3:3");
  EXPECT_EQ(testing::JamBaseProblems(first), "");
}

TEST_F(JamPackTest, BeyondTheTablesMessagesStayUnlinkedAndPointersMapToTheLastEntry) {
  testing::TempDir dir;
  const std::string base = dir.Sub("area");
  const int n = 16370;
  std::vector<Msg> m = Numbered(n);
  for (int i = 0; i < n; ++i) m[i].msgid = "2:1/1 " + std::to_string(i + 1);
  for (int i : {1, n - 2, n - 1}) m[i].reply = "2:1/1 1";
  WriteBase(base, m);
  // Links an earlier program left in the last header name old numbers.
  const std::uint32_t last = Dword(base + ".jdx", (n - 1) * 8 + 4);
  for (const Field f : {jmh::replyTo, jmh::reply1st, jmh::replyNext}) Patch(base + ".jhr", last + f.off, 7);
  WriteLastRead(base, {{1, 1, 16000, n}, {2, 2, n + 50, n + 50}});
  ASSERT_EQ(Pack(Area(base), 0), 0);
  EXPECT_EQ(HeaderOf(base, 1).reply1st, 2u);
  EXPECT_EQ(HeaderOf(base, 2).replyTo, 1u);
  EXPECT_EQ(HeaderOf(base, 2).replyNext, 0u);
  for (std::uint32_t k : {16369u, 16370u}) {
    const JamMessageHeader h = HeaderOf(base, k);
    EXPECT_EQ(h.replyTo + h.reply1st + h.replyNext, 0u) << k;
  }
  EXPECT_EQ(ReadLastRead(base), (std::vector<LastRead>{{1, 1, 16000, 16367}, {2, 2, 16367, 16367}}));
  EXPECT_EQ(testing::JamBaseProblems(base), "");
}

// The shared check the kill tests rely on finds each kind of damage in a
// packed base.
TEST_F(JamPackTest, TheSharedCheckFindsBadLinksCountsAndCrcs) {
  enum Where { kInfo, kIndex, kHeader };
  struct Case {
    const char* what;
    Where where;
    std::uint32_t msg;
    Field field;
    std::uint32_t value;
    const char* problem;
  };
  const Case cases[] = {
      {"replyTo beyond the base", kHeader, 2, jmh::replyTo, 99, "a reply link out of range at message 2"},
      {"replyTo to another MSGID", kHeader, 2, jmh::replyTo, 3, "replyTo names a message of another MSGID"},
      {"reply1st not a reply", kHeader, 5, jmh::reply1st, 4, "reply1st names a message replying to another"},
      {"replyNext backwards", kHeader, 6, jmh::replyNext, 2, "replyNext names no later reply"},
      {"activeMsgs", kInfo, 0, jhi::activeMsgs, 8, "activeMsgs differs"},
      {"MSGID CRC", kHeader, 1, jmh::msgIdCrc, 0, "MSGID CRC of message 1"},
      {"addressee CRC", kIndex, 1, jix::userCrc, 0, "index CRC of the addressee of message 1"},
  };
  for (const Case& c : cases) {
    testing::TempDir dir;
    const std::string base = dir.Sub("area");
    WriteBase(base, Threads());
    ASSERT_EQ(Pack(Area(base), 0), 0);
    ASSERT_EQ(testing::JamBaseProblems(base), "");
    const std::uint32_t record = (c.msg - 1) * 8;
    switch (c.where) {
      case kInfo: Patch(base + ".jhr", c.field.off, c.value); break;
      case kIndex: Patch(base + ".jdx", record + c.field.off, c.value); break;
      case kHeader: Patch(base + ".jhr", Dword(base + ".jdx", record + 4) + c.field.off, c.value); break;
    }
    const std::string problem = testing::JamBaseProblems(base);
    EXPECT_NE(problem.find(c.problem), std::string::npos) << c.what << ": " << problem;
  }
}

// ---------------------------------------------------------------------
// Failures.

// A base that makes every step of a pack read and write: texts over two
// copy chunks, headers and subfields over several read windows, a subfield
// block larger than one, links, last-read records. Built once, copied.
void FailureBase(const std::string& base) {
  static testing::TempDir made;
  static const std::string model = [] {
    const std::string b = made.Sub("model");
    std::vector<Msg> m = Threads();
    m[3].extra = std::string(40000, 't');
    for (int i = 10; i < 1500; ++i) m.push_back({.id = i});
    WriteBase(b, m);
    GrowLastSubfields(b, 30000);
    WriteLastRead(b, {{1, 1, 3, 9}});
    return b;
  }();
  for (const char* ext : {".jhr", ".jdt", ".jdx", ".jlr"}) WriteAll(base + ext, ReadAll(model + ext));
}

// Primitives that fail the `failAt`th read or write (counted from 1) and
// count all of them. A failing write writes half its bytes first.
struct Faults {
  int failRead = 0, failWrite = 0;
  int reads = 0, writes = 0;
};

std::int64_t FaultRead(void* d, plat::DosFile& f, std::uint64_t off, std::uint8_t* buf,
                       std::size_t n) {
  auto* x = static_cast<Faults*>(d);
  if (++x->reads == x->failRead) return -1;
  return kJamPackDiskOps.readAt(nullptr, f, off, buf, n);
}

bool FaultWrite(void* d, plat::DosFile& f, std::uint64_t off, const std::uint8_t* buf,
                std::size_t n) {
  auto* x = static_cast<Faults*>(d);
  if (++x->writes == x->failWrite) {
    (void)kJamPackDiskOps.writeAt(nullptr, f, off, buf, n / 2);
    return false;
  }
  return kJamPackDiskOps.writeAt(nullptr, f, off, buf, n);
}

const JamPackOps kFaultOps = {kJamPackDiskOps.open, FaultRead, FaultWrite, kJamPackDiskOps.lock};

TEST_F(JamPackTest, EveryFailingReadOrWriteLeavesTheBaseAsItWas) {
  std::set<int> readCodes, writeCodes;
  for (bool writes : {false, true}) {
    for (int at = 1;; ++at) {
      testing::TempDir dir;
      const std::string base = dir.Sub("area");
      FailureBase(base);
      const BaseImage before = Image(base);
      console_.clear();
      Faults faults;
      (writes ? faults.failWrite : faults.failRead) = at;
      const int rc = Pack(Area(base), kJamPackPurge, nullptr, &kFaultOps, &faults);
      if ((writes ? faults.writes : faults.reads) < at) {
        ASSERT_EQ(rc, 0) << console_;  // past the last one: the pack is whole
        ASSERT_GT(at, 5);
        break;
      }
      const std::string when = std::string(writes ? "write " : "read ") + std::to_string(at);
      EXPECT_EQ(rc, 1) << when;
      const int code = CodeShown(console_);
      EXPECT_NE(code, 0) << when << console_;
      (writes ? writeCodes : readCodes).insert(code);
      EXPECT_NE(console_.find("Disk problems encountered during JAM base maintenance"),
                std::string::npos) << when;
      EXPECT_TRUE(Image(base) == before) << when;
      EXPECT_EQ(Names(dir), kBaseNames) << when;
    }
  }
  EXPECT_EQ(readCodes, (std::set<int>{1, 2, 3, 4, 8, 12, 13, 15}));
  EXPECT_EQ(writeCodes, (std::set<int>{1, 5, 6, 7, 10, 11, 14, 15}));
}

TEST_F(JamPackTest, ShortFilesFailWithTheirCode) {
  struct Case {
    const char* what;
    const char* ext;
    int cut;  // bytes cut off the end; negative: bytes added
    int code;
  };
  const Case cases[] = {
      {"header info cut short", ".jhr", -1, 1},
      {"a partial index record", ".jdx", -4, 2},
      {"the last header cut short", ".jhr", 0, 3},
      {"the last text cut short", ".jdt", 1, 4},
      {"the last subfields cut short", ".jhr", 1, 8},
  };
  for (const Case& c : cases) {
    testing::TempDir dir;
    const std::string base = dir.Sub("area");
    WriteBase(base, Numbered(3));
    std::string data = ReadAll(base + c.ext);
    if (c.code == 1) data.resize(1000);
    else if (c.code == 3) data.resize(Dword(base + ".jdx", 2 * 8 + 4) + 40);
    else if (c.cut < 0) data += std::string(static_cast<std::size_t>(-c.cut), 'x');
    else data.resize(data.size() - static_cast<std::size_t>(c.cut));
    WriteAll(base + c.ext, data);
    const BaseImage before = Image(base);
    console_.clear();
    EXPECT_EQ(Pack(Area(base), 0), 1) << c.what;
    EXPECT_EQ(CodeShown(console_), c.code) << c.what << console_;
    EXPECT_TRUE(Image(base) == before) << c.what;
    EXPECT_EQ(Names(dir), kBaseNames) << c.what;
  }
}

// A file-size limit (RLIMIT_FSIZE, SIGXFSZ ignored) stops the first write
// of texts past it: the pack fails there and takes its work files away.
TEST_F(JamPackTest, AFileSizeLimitStopsThePackAndLeavesTheBase) {
  testing::TempDir dir;
  const std::string base = dir.Sub("area");
  std::vector<Msg> m = Numbered(20);
  for (Msg& x : m) x.extra = std::string(2000, 'y');
  WriteBase(base, m);
  const BaseImage before = Image(base);
  const pid_t pid = fork();
  if (pid == 0) {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{20000, 20000};
    setrlimit(RLIMIT_FSIZE, &limit);
    const int rc = Pack(Area(base), 0);
    _exit(rc == 1 && CodeShown(console_) == 5 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(Image(base) == before);
  EXPECT_EQ(Names(dir), kBaseNames);
}

TEST_F(JamPackTest, ASecondProcessHoldingTheLock) {
  testing::TempDir dir;
  const std::string base = dir.Sub("area");
  WriteBase(base, Numbered(3));
  const BaseImage before = Image(base);
  {
    // Held beyond the pack's attempts: the base is left alone.
    jamtest::ClassicLockHolder holder(base + ".jhr", 3300);
    ASSERT_TRUE(holder.locked());
    EXPECT_EQ(Pack(Area(base), kJamPackPurge), 1);
    EXPECT_NE(console_.find("Unable to lock JAM area PACK.TEST"), std::string::npos) << console_;
    EXPECT_TRUE(Image(base) == before);
    EXPECT_EQ(Names(dir), kBaseNames);
  }
  {
    // Released while the pack still tries: it waits and packs.
    jamtest::ClassicLockHolder holder(base + ".jhr", 500);
    ASSERT_TRUE(holder.locked());
    EXPECT_EQ(Pack(Area(base), 0), 0);
  }
  // Our own held lock from a toss is released first; what it buffered is packed.
  JamContext jam;
  ASSERT_TRUE(JamInit(jam, base.c_str(), kJamWorkBufferSize));
  ASSERT_TRUE(JamOpen(jam));
  jam.holdLock = jam.bufferAppends = true;
  auto rec = jamtest::NewMessage("Writer", "All", "Hello", "Body 4\r");
  ASSERT_TRUE(WriteJamMessage(jam, *rec, true));
  ASSERT_TRUE(jam.holding);
  EXPECT_EQ(Pack(Area(base), 0), 0) << console_;
  EXPECT_FALSE(jam.holding);
  JamDeinit(jam);
  EXPECT_EQ(Describe(base), "base=1 active=4 idx=4" + Span(1, 4, 1));
}

// ---------------------------------------------------------------------
// Names and access.

// The lock and the names seen at every change of the switch-over.
std::string gProbeBase;
std::vector<std::vector<std::string>> gSeen;
bool gUnlocked = false;

void Look() {
  std::vector<std::string> names;
  const std::string dir = gProbeBase.substr(0, gProbeBase.rfind('/'));
  (void)plat::ListNames(dir, names);
  std::sort(names.begin(), names.end());
  gSeen.push_back(names);
  std::string jhr = plat::ResolvePath(gProbeBase + ".jhr");
  if (jamtest::ClassicLockFree(jhr)) gUnlocked = true;
}

TEST_F(JamPackTest, WorkAndBackupFilesFollowTheBaseSpellingAndAccess) {
  struct Case {
    bool upper;         // the base files spelled "AREA.JHR"
    const char* given;  // the area's JAM path
  };
  for (const Case c : {Case{false, "area"}, Case{true, "Area"}}) {
    auto spelled = [&](std::string name) {
      if (c.upper) std::transform(name.begin(), name.end(), name.begin(), ::toupper);
      return name;
    };
    testing::TempDir dir;
    WriteBase(dir.Sub("tmp"), Threads());
    for (const char* ext : {"jhr", "jdt", "jdx", "jlr"}) {
      const std::string to = dir.Sub(spelled(std::string("area.") + ext));
      ASSERT_EQ(rename(dir.Sub(std::string("tmp.") + ext).c_str(), to.c_str()), 0);
      ASSERT_EQ(chmod(to.c_str(), 0640), 0);
    }
    const std::string base = dir.Sub(c.given);
    const BaseImage before = Image(base);
    gProbeBase = base;
    gSeen.clear();
    gUnlocked = false;
    SetSwitchOverProbe(Look);
    ASSERT_EQ(Pack(Area(base), kJamPackBackup), 0) << console_;
    SetSwitchOverProbe(nullptr);
    ASSERT_FALSE(gSeen.empty());
    const std::string when = c.upper ? "upper case" : "lower case";
    auto seen = [](const std::vector<std::string>& names, const std::string& name) {
      return std::count(names.begin(), names.end(), name) == 1;
    };
    EXPECT_TRUE(seen(gSeen.front(), spelled("area.$hr"))) << when;
    EXPECT_TRUE(seen(gSeen.back(), spelled("area.$sw"))) << when;
    EXPECT_FALSE(gUnlocked) << "the base was unlocked during the switch-over, " << when;
    std::vector<std::string> after;
    for (const char* n : {"area.!dt", "area.!dx", "area.!hr", "area.!lr", "area.jdt", "area.jdx",
                          "area.jhr", "area.jlr"})
      after.push_back(spelled(n));
    EXPECT_EQ(Names(dir), after) << when;
    EXPECT_EQ(ReadAll(dir.Sub(spelled("area.!hr"))), before.jhr) << when;
    EXPECT_EQ(ReadAll(dir.Sub(spelled("area.!lr"))), before.jlr) << when;
    for (const char* n : {"area.jhr", "area.jdt", "area.jdx", "area.jlr"}) {
      struct stat st;
      ASSERT_EQ(stat(dir.Sub(spelled(n)).c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0640u) << n << ", " << when;
    }
    // A pack without /B deletes the backups of an earlier one.
    ASSERT_EQ(Pack(Area(base), 0), 0);
    EXPECT_EQ(Names(dir).size(), 4u) << when;
  }
}

// ---------------------------------------------------------------------
// Kills.

// Ends the process at the `killAt`th write of the pack (after half of it)
// or the `probeAt`th change of its switch-over.
int gKillAt = 0, gProbeAt = 0, gWrites = 0, gChanges = 0;

bool KillingWrite(void*, plat::DosFile& f, std::uint64_t off, const std::uint8_t* buf,
                  std::size_t n) {
  if (++gWrites == gKillAt) {
    (void)kJamPackDiskOps.writeAt(nullptr, f, off, buf, n / 2);
    raise(SIGKILL);
  }
  return kJamPackDiskOps.writeAt(nullptr, f, off, buf, n);
}

void KillingProbe() {
  if (++gChanges == gProbeAt) raise(SIGKILL);
}

const JamPackOps kKillOps = {kJamPackDiskOps.open, kJamPackDiskOps.readAt, KillingWrite,
                             kJamPackDiskOps.lock};

// A kill at every write and at every rename of a pack, with and without
// backups, then the next run (a command's recovery or the next open of the
// base) finds the base whole: the old one, or the one the pack makes, with
// its backups; nothing else is left beside it.
TEST_F(JamPackTest, AKillAtEveryWriteAndRenameLeavesTheBaseOldOrNew) {
  for (std::uint32_t switches : {kJamPackPurge, kJamPackPurge | kJamPackBackup}) {
    const bool backup = (switches & kJamPackBackup) != 0;
    BaseImage oldImage, newImage;
    {
      testing::TempDir dir;
      const std::string base = dir.Sub("area");
      FailureBase(base);
      oldImage = Image(base);
      ASSERT_EQ(Pack(Area(base), switches), 0);
      newImage = Image(base);
    }
    int olds = 0, news = 0;
    for (bool atRename : {false, true}) {
      for (int at = 1;; ++at) {
        testing::TempDir dir;
        const std::string base = dir.Sub("area");
        FailureBase(base);
        const pid_t pid = fork();
        if (pid == 0) {
          gWrites = gChanges = 0;
          gKillAt = atRename ? 0 : at;
          gProbeAt = atRename ? at : 0;
          SetSwitchOverProbe(KillingProbe);
          _exit(Pack(Area(base), switches, nullptr, &kKillOps, nullptr));
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        if (WIFEXITED(status)) {
          ASSERT_EQ(WEXITSTATUS(status), 0);
          ASSERT_GT(at, 3);
          break;  // past the last write or rename
        }
        ASSERT_TRUE(WIFSIGNALED(status));
        const std::string when =
            std::string(atRename ? "change " : "write ") + std::to_string(at) + (backup ? " /B" : "");
        // Every other kill is recovered by the command step, the rest by
        // the next open.
        if (at % 2 == 0) {
          EXPECT_NE(RecoverJamPack(base), JamPackRecovery::kFailed) << when;
        } else {
          JamContext jam;
          ASSERT_TRUE(JamInit(jam, base.c_str(), kJamWorkBufferSize));
          EXPECT_TRUE(JamOpen(jam)) << when;
          JamDeinit(jam);
        }
        const BaseImage now = Image(base);
        const bool isOld = now == oldImage, isNew = now == newImage;
        EXPECT_TRUE(isOld || isNew) << when;
        olds += isOld;
        news += isNew;
        std::vector<std::string> expected = kBaseNames;
        if (isNew && backup) {
          expected = {"area.!dt", "area.!dx", "area.!hr", "area.!lr",
                      "area.jdt", "area.jdx", "area.jhr", "area.jlr"};
          EXPECT_EQ(ReadAll(base + ".!hr"), oldImage.jhr) << when;
          EXPECT_EQ(ReadAll(base + ".!dt"), oldImage.jdt) << when;
        }
        EXPECT_EQ(Names(dir), expected) << when;
        EXPECT_EQ(RecoverJamPack(base), JamPackRecovery::kNothing) << when;
      }
    }
    // Kills before the decision leave the old base, the later ones the new.
    EXPECT_GT(olds, 10);
    EXPECT_GT(news, 4);
  }
}

TEST_F(JamPackTest, CreateNeverMakesABaseOverWhatAPackLeft) {
  testing::TempDir dir;
  const std::string base = dir.Sub("area");
  // Work files of a pack whose base was deleted since.
  for (const char* ext : {".$hr", ".$dt", ".$dx", ".$lr"}) dir.WriteFile(std::string("area") + ext, "old work");
  JamContext jam;
  ASSERT_TRUE(JamInit(jam, base.c_str(), kJamWorkBufferSize));
  ASSERT_TRUE(JamCreate(jam));
  JamDeinit(jam);
  EXPECT_EQ(Names(dir), kBaseNames);
  EXPECT_EQ(ReadAll(base + ".jhr").size(), jhi::kSize);
}

}  // namespace
}  // namespace morvo
