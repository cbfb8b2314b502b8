// The toss engine on real tables, a real Hudson base, real outbound packets
// and a real JAM base in a temp directory. The netmail directory is stood in
// for by a recorder of what the engine hands it.
#include "tosser/engine/toss_engine.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include "common/area_record.h"
#include "common/config_record.h"
#include "common/dupe_db.h"
#include "common/run_paths.h"
#include "common/run_state.h"
#include "common/run_stats.h"
#include "msgbase/hudson/hudson_base.h"
#include "msgbase/hudson/hudson_read.h"
#include "msgbase/jam/jam_base.h"
#include "platform/console.h"
#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "platform/dos_names.h"
#include "testing/packet_builder.h"
#include "tests/msgbase/jam/jam_test_support.h"
#include "tests/tosser/packets/packet_fixture.h"
#include "tests/tosser/tables/tables_test_util.h"
#include "tosser/packets/packet_reader.h"
#include "tosser/packets/packet_writer.h"
#include "tosser/recovery/packet_commit.h"

namespace morvo {
namespace {

using tables_test::Addr;
using tables_test::Area;
using tables_test::Node;

// Drives the toss engine with single messages, and at the end with whole packets, and checks what
// reaches the Hudson base, the outbound packets, the JAM bases and the recorder of stored
// messages. A test writes area and node files, calls Start to load them and connect the engine,
// then alternates SetMessage and Toss. Results are read back through Base and Outbound, which
// commit first. The engine reports through globals such as gTossError and gRunStats, so SetUp
// resets them, and configuration that Start copies must be set before it.
struct Stored {
  std::string to, subject, text;
  NodeAddress destination;
  std::uint16_t attribute;
  int target, mode;
};
std::vector<Stored> gStored;
// What RecordStored returns to the engine: 1 counts as written, and a test sets 0 to play a failed
// write.
int gStoreResult = 1;

// Takes copies of the strings at the moment of the call, because the engine goes on changing the
// same record; a personal copy carries a first line that the later netmail no longer has.
int RecordStored(MessageRecord& m, int target, int mode) {
  gStored.push_back({m.toName, m.subject, m.text, m.destination, m.attribute, target, mode});
  return gStoreResult;
}

struct BaseMessage {
  int board;
  std::string to, subject, text;
};

// A file that cannot be opened gives an empty string, so a check for size 0 is also met by a
// missing file. A read error ends the loop like the end of the file.
std::string ReadFile(const std::string& path) {
  plat::DosFile f;
  if (plat::DosFile::Open(path, plat::kOpenRead, plat::Share::DenyNone, f) != plat::kDosOk) return "";
  std::string out;
  std::uint8_t buf[4096];
  for (;;) {
    const std::int64_t n = f.Read(buf);
    if (n <= 0) break;
    out.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
  }
  return out;
}

class TossEngineTest : public tables_test::TablesTest {
 protected:
  // The base class goes first because the temp directory must exist before paths are made in it.
  // Directories that an area or packet needs beyond these three are created by the test itself.
  void SetUp() override {
    TablesTest::SetUp();
    base = dir.Sub("msgbase/");
    out = dir.Sub("out/");
    dir.MakeDir("msgbase");
    dir.MakeDir("out");
    dir.MakeDir("pmail");
    SetFixedText(gConfig.bbsPath, sizeof gConfig.bbsPath, base);
    SetFixedText(gConfig.outPath, sizeof gConfig.outPath, out);
    SetFixedText(gConfig.inPath, sizeof gConfig.inPath, dir.Sub("in/"));
    SetRunDirectories(dir.path(), dir.path());  // MORVO.SER goes there
    // Boards 90 and 91 are the ones the tests expect for bad and duplicate messages; Start copies
    // them into the Hudson options.
    gConfig.badBoard = 90;
    gConfig.dupBoard = 91;
    // Duplicate detection is on in the tests here, so messages that should count as different need
    // different MSGIDs or contents.
    gConfig.mailOptions = kMailDupeDetection;
    gStored.clear();
    gStoreResult = 1;
    gTossError = 0;
    ResetRunStats();
    message = std::make_unique<MessageRecord>();
  }
  // Bases and the duplicate ring are closed and saved before the base class takes its turn. The
  // Hudson base may already be closed, because Base closes it to read it back.
  void TearDown() override {
    CloseTossJamBase();
    if (hudson.open) CloseHudsonForToss(hudson);
    SaveDuplicates();
    TablesTest::TearDown();
  }

  // Loads the tables from the record files written by the test and opens
  // the Hudson base and the duplicate ring.
  void Start() {
    std::string log;
    (void)Load(&log);
    loadLog = log;
    options.baseDir = base;
    options.badBoard = gConfig.badBoard;
    options.dupBoard = gConfig.dupBoard;
    OpenHudsonForToss(options, hudson);
    LoadDuplicates(DuplicateSettings{true, false, dir.path()});
    // The setup holds pointers to members of the fixture, so it is valid for the running test and
    // is set again by the next Start.
    TossEngineSetup setup;
    setup.tables = &tables;
    setup.unknownAreas = &unknown;
    setup.hudson = &hudson;
    setup.writeStoredMessage = &RecordStored;
    SetTossEngine(setup);
  }

  // The default addresses have zone 0, as in a packed message without zone information, so a zone
  // 2 in a result was filled in by the engine.
  void SetMessage(const char* to, const char* subject, const std::string& text,
                  NodeAddress origin = Addr(0, 280, 10), NodeAddress dest = Addr(0, 280, 1)) {
    *message = MessageRecord{};
    SetFixedText(message->fromName, sizeof message->fromName, "Al Sender");
    SetFixedText(message->toName, sizeof message->toName, to);
    SetFixedText(message->subject, sizeof message->subject, subject);
    SetFixedText(message->dateText, sizeof message->dateText, "01 Jan 26  10:00:00");
    message->year = 2026;
    message->month = message->day = 1;
    message->hour = 10;
    message->origin = origin;
    message->destination = dest;
    // Strictly less, so that one zero byte of the cleared record remains behind the copied text as
    // its terminator.
    ASSERT_LT(text.size(), sizeof message->text);
    std::memcpy(message->text, text.data(), text.size());
  }

  // Tosses the message; returns what the engine showed.
  std::string Toss(TossPacketFacts packet = {Addr(2, 280, 10), Addr(2, 280, 1), 0},
                   bool fromLocalDir = false, bool noAreaMgr = false) {
    // The console is captured just around the call; capture is switched off again before returning
    // because it points to a local string.
    std::string shown;
    plat::SetConsoleCapture(&shown, false);
    TossMessage(*message, packet, fromLocalDir, noAreaMgr);
    plat::SetConsoleCapture(nullptr, false);
    return shown;
  }

  // Runs the classification alone, without storing or forwarding. The result is the index of the
  // area in the table or one of the kClass values, and the record keeps any rewriting of its first
  // line.
  int Classify(const std::string& text, std::string* shown) {
    SetMessage("All", "Hello", text);
    plat::SetConsoleCapture(shown, false);
    const int r = ClassifyMessage(*message, {Addr(2, 280, 10), Addr(2, 280, 1), 0});
    plat::SetConsoleCapture(nullptr, false);
    return r;
  }

  // Commits the packet's Hudson messages and reads every message back.
  std::vector<BaseMessage> Base() {
    // The messages must be committed and the base closed before the scan opens it. Nothing can be
    // tossed into the Hudson base after this call, so tests call it last.
    EXPECT_EQ(CommitHudsonPacket(hudson), 0);
    CloseHudsonForToss(hudson);
    std::vector<BaseMessage> found;
    HudsonScan scan;
    OpenHudsonForScan(options, scan);
    auto m = std::make_unique<MessageRecord>();
    // The reader returns 0 at the end of the base and a negative value for a position to be
    // skipped; a positive value is the board.
    for (std::uint32_t pos = 0;; ++pos) {
      const int board = ReadHudsonMessage(scan, pos, *m, kHudsonReadRaw);
      if (board == 0) break;
      // SEEN-BY and PATH come back in fields of their own, so they are joined to the text and one
      // string can be searched for everything.
      if (board > 0) found.push_back({board, m->toName, m->subject, std::string(m->text) + m->seenBy + m->path});
    }
    CloseHudsonForScan(scan);
    return found;
  }

  // Ends the outbound packets and reads them: one per destination.
  std::vector<testing::TestPacket> Outbound() {
    // Commit comes before close: the files in the outbound directory are complete only after both,
    // and the reader below checks whole packets.
    EXPECT_EQ(CommitPackets(tables.runNodes), 0);
    EXPECT_EQ(CloseAllPackets(tables.runNodes), 0);
    std::vector<plat::DirEntry> files;
    (void)plat::FindFiles(out, "*.*", files);
    std::vector<testing::TestPacket> packets;
    for (const plat::DirEntry& e : files) {
      testing::TestPacket p;
      // ReadTestPacket returns an empty string for success and otherwise a text that the failed
      // check shows.
      EXPECT_EQ(testing::ReadTestPacket(ReadFile(plat::JoinPath(out, e.name)), p), "") << e.name;
      packets.push_back(p);
    }
    // Sorted by destination node, so that a test can use fixed indexes whatever names the packet
    // files got.
    std::sort(packets.begin(), packets.end(), [](const auto& a, const auto& b) {
      return a.header.destNode < b.header.destNode;
    });
    return packets;
  }

  std::string base, out, loadLog;
  HudsonOptions options;
  HudsonToss hudson;
  UnknownAreaList unknown;
  std::unique_ptr<MessageRecord> message;
};

// The old name is given in the comment field behind a "^"; the AREA line may then use it in either
// case and is rewritten to the real tag.
AreaRecord Aliased(const char* tag, const char* alias) {
  AreaRecord r = Area(tag, {Addr(2, 280, 10)});
  SetFixedText(r.comment, sizeof r.comment, alias);
  return r;
}

TEST_F(TossEngineTest, ClassifiesByTheFirstLine) {
  const std::string tag50(50, 'L');
  tables_test::WriteAreaFile(dir.path(), {Area("ALIASED"), Area("INACTIVE", {}, 0),
                                          Area(tag50.c_str()),
                                          Area("LOCALAREA", {}, kAreaActive | kAreaLocal),
                                          Aliased("REAL.TAG", "^OLDNAME"), Area("TEST")});
  tables_test::WriteNodeFile(dir.path(), {});
  Start();
  // Indexes into the area list written above: ALIASED is 0, INACTIVE 1, the 50-character tag 2,
  // LOCALAREA 3, REAL.TAG 4 and TEST 5.
  const int kTest = 5, kLong = 2, kReal = 4;
  struct Case {
    const char* what;
    std::string text;
    int expected;
    std::string shown;
    std::string textAfter;  // the start of the text afterwards
  };
  // Two kinds of odd bytes differ here: the control character 033 ends the tag, leaving the valid
  // but unknown "TE", while a quote or a byte above 0x7E makes the whole tag invalid.
  const Case cases[] = {
      {"plain AREA line", "AREA:TEST\rHi\r", kTest, "", "AREA:TEST\r"},
      {"SOH AREA line loses its SOH", "\001AREA:TEST\rHi\r", kTest, "", "AREA:TEST\r"},
      {"blanks, lower case and words after the tag", "AREA:  test more words\rHi\r", kTest, "",
       "AREA:  test"},
      {"a 60-character tag is cut to 50", "AREA:" + tag50 + "0123456789\rHi\r", kLong, "", "AREA:"},
      {"no CR at all", "AREA:TEST", kTest, "", "AREA:TEST"},
      {"alias is rewritten to the real tag", "AREA:oldname\rHi\r", kReal, "", "AREA:REAL.TAG\rHi\r"},
      {"netmail keeps its first kludge's SOH", "\001MSGID: 2:280/10 1\rHi\r", kClassNetmail, "",
       "\001MSGID:"},
      {"area in lower case is no AREA line", "area:TEST\rHi\r", kClassNetmail, "", "area:"},
      {"empty tag", "AREA:\rHi\r", kClassBad, "Message has no valid area tag ", "AREA:\r"},
      {"blank tag", "AREA:   \rHi\r", kClassBad, "Message has no valid area tag ", "AREA:"},
      {"control character ends the tag", "AREA:TE\033ST\r", kClassBad, "Unknown area: TE ", "AREA:"},
      {"quote in the tag", "AREA:TE\"ST\r", kClassBad, "Message has no valid area tag ", "AREA:"},
      {"byte above 0x7E in the tag", "AREA:T\xC4ST\r", kClassBad, "Message has no valid area tag ",
       "AREA:"},
      {"inactive area", "AREA:INACTIVE\rHi\r", kClassBad, "Area is not active: INACTIVE ", "AREA:"},
      {"local area, although active", "AREA:LocalArea\rHi\r", kClassBad, "Area is local: LocalArea ",
       "AREA:"},
      {"unknown area", "AREA:NOSUCH\rHi\r", kClassBad, "Unknown area: NOSUCH ", "AREA:"},
  };
  for (const Case& c : cases) {
    std::string shown;
    EXPECT_EQ(Classify(c.text, &shown), c.expected) << c.what;
    EXPECT_EQ(shown, c.shown) << c.what;
    // Compares just the start of the text, as long as the expected part, so a case can leave open
    // what follows.
    EXPECT_EQ(std::string(message->text).substr(0, c.textAfter.size()), c.textAfter) << c.what;
  }
  // Invalid tags, inactive areas and local areas do not enter the list; only the two well-formed
  // tags without an area do.
  ASSERT_EQ(unknown.count, 2u);  // "TE" and "NOSUCH"
  EXPECT_STREQ(unknown.entries[1].tag, "NOSUCH");
  // The origin has zone 2 although the message was given zone 0.
  EXPECT_EQ(unknown.entries[1].origin, Addr(2, 280, 10));
}

TEST_F(TossEngineTest, UnknownAreaListKeepsEachTagOnceAndAtMostFifty) {
  tables_test::WriteAreaFile(dir.path(), {Area("TEST")});
  tables_test::WriteNodeFile(dir.path(), {});
  Start();
  std::string shown;
  // The second tag differs from the first only in case and must not take another entry.
  EXPECT_EQ(Classify("AREA:NEW.ONE\r", &shown), kClassBad);
  EXPECT_EQ(Classify("AREA:new.one\r", &shown), kClassBad);
  EXPECT_EQ(unknown.count, 1u);
  // NEW.ONE holds entry 0, so NEW0 to NEW48 fill entries 1 to 49. The tags from NEW49 on find the
  // list full and are left out without disturbing it.
  for (int i = 0; i < 60; ++i) (void)Classify("AREA:NEW" + std::to_string(i) + "\r", &shown);
  EXPECT_EQ(unknown.count, kMaxUnknownAreas);
  EXPECT_STREQ(unknown.entries[49].tag, "NEW48");
}

TEST_F(TossEngineTest, EchomailIsStoredAndForwardedWithSeenByAndPath) {
  AreaRecord area = Area("TEST", {Addr(2, 280, 10), Addr(2, 280, 11), Addr(2, 280, 12)});
  area.board = 5;
  tables_test::WriteAreaFile(dir.path(), {area});
  tables_test::WriteNodeFile(dir.path(), {Node(Addr(2, 280, 10)), Node(Addr(2, 280, 11)),
                                         Node(Addr(2, 280, 12))});
  Start();
  // The sender lists itself and 99 in SEEN-BY. Node 10 is therefore passed over, while 11 and 12
  // are connected and still missing from the list.
  SetMessage("All", "Re: Hello", "AREA:TEST\r\001MSGID: 2:280/10 1\rHello world\r--- x\r"
             " * Origin: there (2:280/10)\rSEEN-BY: 280/10 99\r\001PATH: 280/10\r");
  // The attribute is set on purpose so that the forwarded copies can show it cleared, the area not
  // being a private one.
  message->attribute = 0x0001;
  EXPECT_EQ(Toss(), "TEST");
  EXPECT_EQ(gTossError, 0);
  EXPECT_EQ(gRunStats.pending.baseEchomail, 1u);
  EXPECT_EQ(tables.areas.entries[0].pendingMessages, 1);

  const auto packets = Outbound();
  ASSERT_EQ(packets.size(), 2u);  // not back to 280/10
  for (const auto& p : packets) {
    ASSERT_EQ(p.messages.size(), 1u);
    const std::string& t = p.messages[0].text;
    EXPECT_EQ(p.messages[0].attribute, 0) << "attribute of a non-private area";
    EXPECT_NE(t.find("AREA:TEST\r\001MSGID: 2:280/10 1\rHello world\r"), std::string::npos) << t;
    // The old entries 10 and 99 are merged with this system's 1 and the receivers 11 and 12 and
    // sorted. PATH is not sorted: 1 is added behind 10, and the net is not repeated.
    EXPECT_NE(t.find("SEEN-BY: 280/1 10 11 12 99\r\001PATH: 280/10 1\r"), std::string::npos) << t;
  }
  EXPECT_EQ(packets[0].header.destNode, 11);
  EXPECT_EQ(packets[1].header.destNode, 12);

  const auto stored = Base();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].board, 5);
  // The AREA line is needed in the packets but is taken off the copy in the base, where the board
  // already tells the area.
  EXPECT_EQ(stored[0].text.find("AREA:"), std::string::npos);
  EXPECT_EQ(stored[0].text.find("SEEN-BY"), std::string::npos) << "without Imp. SeenBy";
  EXPECT_NE(stored[0].text.find("\001PATH: 280/10 1\r"), std::string::npos) << stored[0].text;
  // Entry 0 is 280/10, the sender, which is credited with the message.
  EXPECT_EQ(tables.runNodes.nodes[0].received, 1u);
}

TEST_F(TossEngineTest, SecurityCheck) {
  NodeRecord low = Node(Addr(2, 280, 10));
  low.writeLevel = 5;
  NodeRecord high = Node(Addr(2, 280, 11));
  high.writeLevel = 10;
  AreaRecord secure = Area("SECURE", {Addr(2, 280, 10), Addr(2, 280, 11)},
                           kAreaActive | kAreaSecurity);
  // Of the two connected nodes, 280/10 has level 5 and falls short of 10, while 280/11 has exactly
  // 10, which is enough.
  secure.writeLevel = 10;
  secure.board = 6;
  AreaRecord open = Area("OPEN", {Addr(2, 280, 11)});
  open.board = 7;
  tables_test::WriteAreaFile(dir.path(), {open, secure});
  tables_test::WriteNodeFile(dir.path(), {low, high});
  Start();
  struct Case {
    const char* what;
    const char* area;
    TossPacketFacts packet;
    bool local;
    std::string shown;
    int board;
    std::string kludge;
  };
  // The hex bytes spell ══► in UTF-8. Each refused case expects its reason in a kludge behind the
  // AREA line; for accepted messages the kludge is empty and the board alone is checked.
  const Case cases[] = {
      {"write level below the area's", "SECURE", {Addr(2, 280, 10), Addr(2, 280, 1), 0}, false,
       "SECURE Security violation \xE2\x95\x90\xE2\x95\x90\xE2\x96\xBA Bad message", 90,
       "AREA:SECURE\r\001MORVO BAD: 2:280/10 has no write access to area\r"},
      {"unconnected sender of a Security area", "SECURE", {Addr(2, 280, 20), Addr(2, 280, 1), 0},
       false, "SECURE Security violation \xE2\x95\x90\xE2\x95\x90\xE2\x96\xBA Bad message", 90,
       "AREA:SECURE\r\001MORVO BAD: 2:280/20 is not connected to this area\r"},
      {"connected sender of another zone (zone from the packet)", "SECURE",
       {Addr(3, 280, 11), Addr(2, 280, 1), 0}, false,
       "SECURE Security violation \xE2\x95\x90\xE2\x95\x90\xE2\x96\xBA Bad message", 90,
       "AREA:SECURE\r\001MORVO BAD: 3:280/11 is not connected to this area\r"},
      {"type 2 packet without zones: connected by net/node", "SECURE",
       {Addr(0, 280, 11), Addr(0, 280, 1), 0}, false, "SECURE", 6, ""},
      {"unconnected sender of an open area", "OPEN", {Addr(2, 280, 20), Addr(2, 280, 1), 0}, false,
       "OPEN", 7, ""},
      {"local packets are never refused", "SECURE", {Addr(2, 280, 20), Addr(2, 280, 1), 0}, true,
       "SECURE", 6, ""},
  };
  int n = 0;
  for (const Case& c : cases) {
    // The counter gives the messages different MSGIDs; without it, those for the same area could
    // be taken for duplicates and land on board 91 instead.
    SetMessage("All", "Hi", std::string("AREA:") + c.area + "\r\001MSGID: 2:280/20 " +
                                std::to_string(++n) + "\rMessage\r");
    EXPECT_EQ(Toss(c.packet, c.local), c.shown) << c.what;
  }
  EXPECT_EQ(gTossError, 0);
  EXPECT_EQ(gRunStats.pending.baseBad, 3u);
  const int lowNode = FindRunNode(tables.runNodes, Addr(2, 280, 10), 0);
  ASSERT_GE(lowNode, 0);
  // Three messages were refused, but one of them came from 2:280/10, so its counter stands at 1.
  EXPECT_EQ(tables.runNodes.nodes[lowNode].securityViolations, 1u);
  const auto stored = Base();
  // Messages come back in the order they were tossed, so index i pairs a stored message with its
  // case. The size is asserted first because the loop indexes the cases by it.
  ASSERT_EQ(stored.size(), std::size(cases));
  for (std::size_t i = 0; i < stored.size(); ++i) {
    EXPECT_EQ(stored[i].board, cases[i].board) << cases[i].what;
    EXPECT_EQ(stored[i].text.substr(0, cases[i].kludge.size()), cases[i].kludge) << cases[i].what;
  }
}

TEST_F(TossEngineTest, DuplicateGoesToTheDupeBoardAndIsNotForwarded) {
  AreaRecord area = Area("TEST", {Addr(2, 280, 10), Addr(2, 280, 11)});
  area.board = 5;
  tables_test::WriteAreaFile(dir.path(), {area});
  tables_test::WriteNodeFile(dir.path(), {Node(Addr(2, 280, 10)), Node(Addr(2, 280, 11))});
  Start();
  // The text is kept in a variable and used twice, so that MSGID, subject and body agree and the
  // second message is a true duplicate.
  const std::string text = "AREA:TEST\r\001MSGID: 2:280/10 abcd\rSame\r";
  SetMessage("All", "Hi", text);
  EXPECT_EQ(Toss(), "TEST");
  SetMessage("All", "Hi", text);
  EXPECT_EQ(Toss(), "TEST \xE2\x95\x90\xE2\x95\x90\xE2\x96\xBA Duplicate message");
  EXPECT_EQ(gRunStats.pending.baseDupes, 1u);
  EXPECT_EQ(tables.areas.entries[0].pendingDupes, 1);
  // The duplicate is counted three times over: in the run statistics, for the area, and for the
  // node that sent it.
  EXPECT_EQ(tables.runNodes.nodes[0].duplicates, 1u);
  const auto packets = Outbound();
  ASSERT_EQ(packets.size(), 1u);
  // One message for 280/11 is the first one; a second here would mean that the duplicate was
  // forwarded.
  EXPECT_EQ(packets[0].messages.size(), 1u);
  const auto stored = Base();
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0].board, 5);
  EXPECT_EQ(stored[1].board, 91);
  EXPECT_EQ(stored[1].text.substr(0, 10), "AREA:TEST\r") << "the dupe board keeps the AREA line";
}

TEST_F(TossEngineTest, FromTheOnlyConnectedNodeSeenByIsKeptAsKludgeOrDropped) {
  AreaRecord keep = Area("KEEP", {Addr(2, 280, 10)}, kAreaActive | kAreaImportSeenBy);
  keep.board = 5;
  AreaRecord drop = Area("DROP", {Addr(2, 280, 10)});
  drop.board = 6;
  tables_test::WriteAreaFile(dir.path(), {drop, keep});
  tables_test::WriteNodeFile(dir.path(), {Node(Addr(2, 280, 10))});
  Start();
  // KEEP is tossed first although DROP comes first in the area file, so stored[0] belongs to KEEP
  // and stored[1] to DROP.
  for (const char* tag : {"KEEP", "DROP"}) {
    SetMessage("All", "Hi", std::string("AREA:") + tag +
                                "\rText\r * Origin: x (2:280/10)\rSEEN-BY: 280/10\rSEEN-BY: 280/11\r"
                                "\001PATH: 280/10\r");
    (void)Toss();
  }
  // The single connected node is the sender, so there is nobody to forward to and no packet is
  // begun.
  EXPECT_TRUE(Outbound().empty());
  const auto stored = Base();
  ASSERT_EQ(stored.size(), 2u);
  // Both SEEN-BY lines survive with an SOH in front. PATH still reads 280/10 without this system's
  // own node, unlike in an area that is forwarded.
  EXPECT_EQ(stored[0].text,
            "Text\r * Origin: x (2:280/10)\r\001SEEN-BY: 280/10\r\001SEEN-BY: 280/11\r\001PATH: 280/10\r");
  EXPECT_EQ(stored[1].text, "Text\r * Origin: x (2:280/10)\r\001PATH: 280/10\r");
}

TEST_F(TossEngineTest, BadMessagesCarrySourceAndDest) {
  tables_test::WriteAreaFile(dir.path(), {Area("TEST")});
  tables_test::WriteNodeFile(dir.path(), {});
  Start();
  SetMessage("All", "Hi", "AREA:NOSUCH\rText\r");
  EXPECT_EQ(Toss(), "Unknown area: NOSUCH \xE2\x95\x90\xE2\x95\x90\xE2\x96\xBA Bad message");
  SetMessage("All", "Hi", "AREA:NOSUCH");
  (void)Toss();
  EXPECT_EQ(gRunStats.pending.baseBad, 2u);
  const auto stored = Base();
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0].board, 90);
  // The two lines go in directly behind the AREA line and show full addresses with zone 2,
  // although the message was given none.
  EXPECT_EQ(stored[0].text, "AREA:NOSUCH\r\001_SOURCE: 2:280/10\r\001_DEST: 2:280/1\rText\r");
  EXPECT_EQ(stored[1].text, "AREA:NOSUCH") << "a text without CR gets neither line";
}

TEST_F(TossEngineTest, NetmailForThisSystemAndInTransit) {
  gConfig.akaList[1].address = Addr(2, 280, 1, 7);  // an own point address
  tables_test::WriteAreaFile(dir.path(), {Area("TEST")});
  // Mail for this sysop name addressed to the system itself is turned towards point 3, which the
  // "pat point" case sees as an added TOPT line.
  NodeRecord routed = Node(Addr(2, 280, 1, 3));
  routed.options = kNodeActive | kNodeRoutePoint;
  SetFixedText(routed.sysopName, sizeof routed.sysopName, "Pat Point");
  NodeRecord stoneAge = Node(Addr(2, 280, 1, 4), kCapabilityStoneAge);
  tables_test::WriteNodeFile(dir.path(), {routed, stoneAge});
  // This net number returns below, in the address of the Stone Age point.
  gConfig.akaList[0].fakeNet = 9999;
  Start();
  struct Case {
    const char* what;
    const char* to;
    const char* subject;
    NodeAddress dest;
    std::uint16_t attribute;
    std::string shown;
    std::string storedTo;
    std::uint16_t storedAttribute;
    int mode;
    std::string textStart;
    std::string storedSubject;
  };
  // On the attributes: 0x0002 and 0x0100 are removed, and transit adds 0x00A0, so the attach goes
  // from 0x0010 to 0x00B0. On the subjects: each file name is cut to its last part and ".."
  // vanishes, so "/etc/passwd ../x .." becomes "passwd x".
  const Case cases[] = {
      {"to SysOp in any case", "sYSoP", "Hi", Addr(0, 280, 1), 0x0002 | 0x0001, "NETMAIL", "Jo Sysop",
       0x0001, 0, "\001INTL", "Hi"},
      {"to the sysop's name", "JO SYSOP", "Hi", Addr(0, 280, 1), 0, "NETMAIL", "Jo Sysop", 0, 0,
       "\001INTL", "Hi"},
      {"to someone else in transit", "Bo Other", "Hi", Addr(0, 280, 2), 0x0100,
       "NETMAIL (in transit)", "Bo Other", 0x00A0, 0, "\001INTL", "Hi"},
      {"route point: the sysop of an own point", "pat point", "Hi", Addr(0, 280, 1), 0,
       "NETMAIL (in transit)", "pat point", 0x00A0, 0, "\001TOPT 3\r", "Hi"},
      {"in-transit attach with a wildcard is locked", "Bo Other", "c:\\files\\*.zip", Addr(0, 280, 2),
       0x0010, "NETMAIL (in transit)", "Bo Other", 0x00B0, 2, "\001FLAGS LOK\r", "*.zip"},
      {"attach for this system loses its directories", "Jo Sysop", "/etc/passwd ../x ..", Addr(0, 280, 1),
       0x0010, "NETMAIL", "Jo Sysop", 0x0010, 0, "\001INTL", "passwd x"},
  };
  for (const Case& c : cases) {
    SetMessage(c.to, c.subject, "\001INTL 2:280/1 2:280/10\rHello\r", Addr(0, 280, 10), c.dest);
    message->attribute = c.attribute;
    // Cleared for each case, so that the single entry checked below belongs to the current
    // message.
    gStored.clear();
    EXPECT_EQ(Toss(), c.shown) << c.what;
    ASSERT_EQ(gStored.size(), 1u) << c.what;
    const Stored& s = gStored[0];
    EXPECT_EQ(s.target, kStoredNetmailDir) << c.what;
    EXPECT_EQ(s.mode, c.mode) << c.what;
    EXPECT_EQ(s.to, c.storedTo) << c.what;
    EXPECT_EQ(s.attribute, c.storedAttribute) << c.what;
    EXPECT_EQ(s.subject, c.storedSubject) << c.what;
    EXPECT_EQ(s.text.substr(0, c.textStart.size()), c.textStart) << c.what;
  }
  // After the loop entry 0 is the message of the last case, addressed to 280/1 without a zone; the
  // engine filled in zone 2.
  EXPECT_EQ(gStored[0].destination, Addr(2, 280, 1));
  // The two messages to the sysop and the attach for this system count here; the three in transit
  // do not.
  EXPECT_EQ(gRunStats.pending.sysopNetmail, 3u);
  EXPECT_EQ(gTossError, 0);

  // A netmail to a Stone Age point of this system is written in fakenet form.
  SetMessage("Po Four", "Hi", "\001INTL 2:280/1 2:280/10\r\001TOPT 4\rHello\r", Addr(0, 280, 10),
             Addr(0, 280, 1, 4));
  gStored.clear();
  EXPECT_EQ(Toss(), "NETMAIL (in transit)");
  ASSERT_EQ(gStored.size(), 1u);
  // Point 4 of node 1 becomes node 4 in the fake net 9999. The point is now part of the address,
  // so the TOPT line has to go.
  EXPECT_EQ(gStored[0].destination, Addr(2, 9999, 4));
  EXPECT_EQ(gStored[0].text.find("TOPT"), std::string::npos);
}

TEST_F(TossEngineTest, NetmailThatCannotBeWrittenKeepsThePacket) {
  tables_test::WriteAreaFile(dir.path(), {Area("TEST")});
  tables_test::WriteNodeFile(dir.path(), {});
  Start();
  // With the recorder reporting failure, the toss must leave a disk error in gTossError, or the
  // packet would be treated as done although its netmail is lost.
  gStoreResult = 0;
  SetMessage("Jo Sysop", "Hi", "Hello\r", Addr(0, 280, 10), Addr(0, 280, 1));
  (void)Toss();
  EXPECT_EQ(gTossError, kTossErrorDisk);
}

TEST_F(TossEngineTest, AreaMgrRequestsWithAndWithoutSlashA) {
  tables_test::WriteAreaFile(dir.path(), {Area("TEST")});
  tables_test::WriteNodeFile(dir.path(), {});
  Start();
  // Static, because the handler is a plain function pointer and its lambda cannot capture; it is
  // set to 0 separately since a static keeps its value when the test is repeated in one process.
  static int handled;
  handled = 0;
  // This replaces the whole setup made by Start, so the tables, the Hudson base and the recorder
  // have to be named again beside the two AreaMgr functions.
  TossEngineSetup setup;
  setup.tables = &tables;
  setup.hudson = &hudson;
  setup.writeStoredMessage = &RecordStored;
  setup.isAreaMgrAddressee = [](const char* to) { return plat::EqualCaseBlind(to, "AreaFix"); };
  setup.processAreaMgrRequest = [](MessageRecord&) { ++handled; return 0; };
  SetTossEngine(setup);
  SetMessage("AreaFix", "pwd", "+TEST\r", Addr(0, 280, 10), Addr(0, 280, 1));
  // A handled request shows a trailing blank and stores nothing; with the noAreaMgr argument the
  // same message is ordinary netmail and goes to the recorder.
  EXPECT_EQ(Toss(), "NETMAIL ");
  EXPECT_EQ(handled, 1);
  EXPECT_TRUE(gStored.empty());
  SetMessage("AreaFix", "pwd", "+TEST\r", Addr(0, 280, 10), Addr(0, 280, 1));
  EXPECT_EQ(Toss({Addr(2, 280, 10), Addr(2, 280, 1), 0}, false, true), "NETMAIL");
  EXPECT_EQ(handled, 1);
  ASSERT_EQ(gStored.size(), 1u);
  EXPECT_EQ(gStored[0].to, "AreaFix");
}

TEST_F(TossEngineTest, PersonalCopies) {
  SetFixedText(gConfig.pmailPath, sizeof gConfig.pmailPath, dir.Sub("pmail/"));
  SetFixedText(gConfig.topic1, sizeof gConfig.topic1, "MORVO");
  // Entry 3 is used rather than the first, so the name search has to get past the entries before
  // it.
  SetFixedText(gConfig.pmUsers[3].name, sizeof gConfig.pmUsers[3].name, "Second User");
  AreaRecord area = Area("TEST", {Addr(2, 280, 10)});
  area.board = 5;
  tables_test::WriteAreaFile(dir.path(), {area});
  tables_test::WriteNodeFile(dir.path(), {Node(Addr(2, 280, 10))});
  Start();
  struct Case {
    const char* what;
    const char* to;
    const char* subject;
    std::string text;
    NodeAddress dest;
    std::string copyStart;  // "" = no personal copy
  };
  // Matching ignores case for the sysop, the topic and the user names. A bad message gets an extra
  // "AREA: Bad Messages" line, while its own AREA line follows unchanged.
  const Case cases[] = {
      {"echomail to the sysop", "jo sysop", "Hi", "AREA:TEST\rX\r", {}, "AREA:TEST\r"},
      {"topic in the subject", "All", "about morvo here", "AREA:TEST\rX\r", {}, "AREA:TEST\r"},
      {"user name", "SECOND USER", "Hi", "AREA:TEST\rX\r", {}, "AREA:TEST\r"},
      {"echomail to someone else", "All", "Hi", "AREA:TEST\rX\r", {}, ""},
      {"bad message", "Jo Sysop", "Hi", "AREA:NONE\rX\r", {}, "AREA: Bad Messages\rAREA:NONE\r"},
      {"netmail without Include netmail", "Jo Sysop", "Hi", "X\r", Addr(0, 280, 1), ""},
  };
  for (const Case& c : cases) {
    SetMessage(c.to, c.subject, c.text, Addr(0, 280, 10), c.dest);
    gStored.clear();
    (void)Toss();
    std::vector<Stored> copies;
    // The recorder receives netmail and personal copies alike, so the target picks out the copies.
    for (const Stored& s : gStored)
      if (s.target == kStoredPersonalDir) copies.push_back(s);
    if (c.copyStart.empty()) {
      EXPECT_TRUE(copies.empty()) << c.what;
      continue;
    }
    ASSERT_EQ(copies.size(), 1u) << c.what;
    EXPECT_EQ(copies[0].mode, kStoredTemporary) << c.what;
    EXPECT_EQ(copies[0].text.substr(0, c.copyStart.size()), c.copyStart) << c.what;
  }
  // Changed after Start and still effective, since the engine looks at this option while it
  // tosses.
  gConfig.mailOptions |= kMailIncludeNetmail;
  SetMessage("Jo Sysop", "Hi", "X\r", Addr(0, 280, 10), Addr(0, 280, 1));
  gStored.clear();
  (void)Toss();
  ASSERT_EQ(gStored.size(), 2u);
  // The personal copy is written before the netmail itself, so the added AREA line has to be
  // removed from the shared record in between.
  EXPECT_EQ(gStored[0].target, kStoredPersonalDir);
  EXPECT_EQ(gStored[0].text, "AREA: Netmail  SOURCE: 2:280/10\rX\r");
  EXPECT_EQ(gStored[1].text, "X\r") << "the netmail itself without the added line";
  const auto stored = Base();
  // Entries 0 to 3 are the four echomail messages, entry 4 is the bad one. Its text begins with
  // the real AREA line and the first characters of _SOURCE.
  EXPECT_EQ(stored[4].text.substr(0, 13), "AREA:NONE\r\001_S") << "the bad copy lost its added line";
}

TEST_F(TossEngineTest, JamAreasOpenOneBaseAtATime) {
  AreaRecord one = Area("JAM.ONE", {Addr(2, 280, 10)}, kAreaActive | kAreaImportSeenBy);
  SetFixedText(one.jamPath, sizeof one.jamPath, dir.Sub("msgbase/one"));
  AreaRecord two = Area("JAM.TWO", {Addr(2, 280, 10)});
  SetFixedText(two.jamPath, sizeof two.jamPath, dir.Sub("msgbase/two"));
  AreaRecord hud = Area("HUDSON", {Addr(2, 280, 10)});
  hud.board = 3;
  tables_test::WriteAreaFile(dir.path(), {hud, one, two});
  tables_test::WriteNodeFile(dir.path(), {Node(Addr(2, 280, 10))});
  Start();
  const char* order[] = {"JAM.ONE", "JAM.ONE", "HUDSON", "JAM.TWO", "JAM.ONE"};
  // Area indexes in file order: HUDSON 0, JAM.ONE 1, JAM.TWO 2. The third value stays 1 because a
  // message for a Hudson area leaves the JAM base alone.
  const int openAfter[] = {1, 1, 1, 2, 1};
  int n = 0;
  for (const char* tag : order) {
    SetMessage("All", "Re: Hi", std::string("AREA:") + tag + "\r\001MSGID: 2:280/10 " +
                                    std::to_string(++n) + "\rText " + tag + "\rSEEN-BY: 280/10\r");
    (void)Toss();
    EXPECT_EQ(OpenJamArea(), openAfter[n - 1]) << n;
  }
  // The bases are closed before the test opens them itself, so that what it reads is complete.
  CloseTossJamBase();
  EXPECT_EQ(OpenJamArea(), -1);
  EXPECT_EQ(gTossError, 0);
  EXPECT_EQ(gRunStats.pending.jamMessages, 4u);
  // Of the five messages, the first, second and fifth went to JAM.ONE and the fourth to JAM.TWO.
  for (const auto& [name, count] : {std::pair{"one", 3u}, std::pair{"two", 1u}}) {
    JamContext jam;
    ASSERT_TRUE(JamInit(jam, dir.Sub(std::string("msgbase/") + name).c_str(), kJamWorkBufferSize));
    ASSERT_TRUE(JamOpen(jam));
    EXPECT_EQ(jam.info.activeMsgs, count) << name;
    (void)JamClose(jam);
    (void)JamDeinit(jam);
  }
  // JAM keeps subfields in the .jhr file and message texts in .jdt, hence the two files for the
  // two questions.
  const std::string jhr = ReadFile(dir.Sub("msgbase/one.jhr"));
  EXPECT_NE(jhr.find("280/10"), std::string::npos) << "SEEN-BY kept as a subfield with Imp. SeenBy";
  const std::string jdt = ReadFile(dir.Sub("msgbase/one.jdt"));
  EXPECT_EQ(jdt.find("AREA:"), std::string::npos);
  EXPECT_NE(jdt.find("Text JAM.ONE\r"), std::string::npos);
}

// Several JAM bases stay open across messages; when the descriptors run
// out, the others are closed and the base is opened again, so the toss
// goes on where a single open base would have.
TEST_F(TossEngineTest, JamBasesKeptOpenGiveWayWhenDescriptorsRunOut) {
  constexpr int kAreas = 40;
  // Tags in the order of the area file: JAM.A00 .. JAM.A39.
  auto Tag = [](int i) { return std::string("JAM.A") + char('0' + i / 10) + char('0' + i % 10); };
  std::vector<AreaRecord> areas;
  for (int i = 0; i < kAreas; ++i) {
    AreaRecord r = Area(Tag(i).c_str(), {Addr(2, 280, 10)});
    SetFixedText(r.jamPath, sizeof r.jamPath, dir.Sub("msgbase/a" + std::to_string(i)));
    areas.push_back(r);
  }
  tables_test::WriteAreaFile(dir.path(), areas);
  tables_test::WriteNodeFile(dir.path(), {Node(Addr(2, 280, 10))});
  Start();
  // Room for some 10 bases beyond what is open now.
  const int probe = dup(0);
  ASSERT_GE(probe, 0);
  close(probe);
  rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit tight = saved;
  // A JAM base consists of four files, so 40 more descriptors serve about 10 bases, far fewer than
  // the 40 areas. Only the soft limit is lowered, which lets the process raise it again.
  tight.rlim_cur = static_cast<rlim_t>(probe + 40);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
  int n = 0;
  // The second round comes back to bases that had to give way in the first, so reopening is tested
  // as well as closing; each area ends with 2 messages.
  for (int round = 0; round < 2; ++round)
    for (int i = 0; i < kAreas; ++i) {
      SetMessage("All", "Hi", "AREA:" + Tag(i) + "\r\001MSGID: 2:280/10 " +
                                  std::to_string(++n) + "\rText\rSEEN-BY: 280/10\r");
      (void)Toss();
    }
  CloseTossJamBase();
  // The old limit returns before the checks, which open the bases again themselves.
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
  EXPECT_EQ(gTossError, 0);
  EXPECT_EQ(gRunStats.pending.jamMessages, 2u * kAreas);
  for (int i = 0; i < kAreas; ++i) {
    JamContext jam;
    ASSERT_TRUE(JamInit(jam, dir.Sub("msgbase/a" + std::to_string(i)).c_str(), kJamWorkBufferSize));
    ASSERT_TRUE(JamOpen(jam));
    EXPECT_EQ(jam.info.activeMsgs, 2u) << i;
    (void)JamClose(jam);
    (void)JamDeinit(jam);
  }
}

// A base in a directory that does not exist is not a missing base: it is
// not created there.
TEST_F(TossEngineTest, JamBaseThatCannotBeOpenedIsAJamError) {
  AreaRecord one = Area("JAM.ONE", {Addr(2, 280, 10)});
  // SetUp does not create nosuchdir, so neither opening nor creating the base can succeed.
  SetFixedText(one.jamPath, sizeof one.jamPath, dir.Sub("nosuchdir/one"));
  tables_test::WriteAreaFile(dir.path(), {one});
  tables_test::WriteNodeFile(dir.path(), {Node(Addr(2, 280, 10))});
  Start();
  SetMessage("All", "Hi", "AREA:JAM.ONE\rText\r");
  const std::string shown = Toss();
  EXPECT_NE(shown.find("Unable to open the JAM messagebase"), std::string::npos) << shown;
  EXPECT_EQ(gTossError, kTossErrorJam);
  // The failed base must not stay behind as the open one; -1 means that none is open.
  EXPECT_EQ(OpenJamArea(), -1);
}

// A JAM base stays locked from the first message of a packet stored into
// it until the packet ends; another program finds it free between packets.
TEST_F(TossEngineTest, JamBasesAreLockedForAPacketAndFreeBetweenPackets) {
  AreaRecord one = Area("JAM.ONE", {Addr(2, 280, 10)});
  SetFixedText(one.jamPath, sizeof one.jamPath, dir.Sub("msgbase/one"));
  AreaRecord two = Area("JAM.TWO", {Addr(2, 280, 10)});
  SetFixedText(two.jamPath, sizeof two.jamPath, dir.Sub("msgbase/two"));
  tables_test::WriteAreaFile(dir.path(), {one, two});
  tables_test::WriteNodeFile(dir.path(), {Node(Addr(2, 280, 10))});
  Start();
  const std::string jhr[2] = {dir.Sub("msgbase/one.jhr"), dir.Sub("msgbase/two.jhr")};
  int n = 0;
  for (int packet = 1; packet <= 2; ++packet) {
    // JAM.TWO is visited between two messages for JAM.ONE, so a lock that is dropped on changing
    // the base shows up in the checks below.
    for (const char* tag : {"JAM.ONE", "JAM.TWO", "JAM.ONE"}) {
      SetMessage("All", "Hi", std::string("AREA:") + tag + "\r\001MSGID: 2:280/10 " +
                                  std::to_string(++n) + "\rText\r");
      (void)Toss();
    }
    EXPECT_FALSE(jamtest::ClassicLockFree(jhr[0])) << packet;
    EXPECT_FALSE(jamtest::ClassicLockFree(jhr[1])) << packet;
    // Ends the packet as a commit would: the header infos are written and the locks released,
    // while the fixture goes on with the next packet.
    EXPECT_EQ(FinishTossJamBases(), 0);
    EXPECT_TRUE(jamtest::ClassicLockFree(jhr[0])) << packet;
    EXPECT_TRUE(jamtest::ClassicLockFree(jhr[1])) << packet;
    // The header infos are written: a reader sees the packet's messages.
    for (const auto& [name, count] : {std::pair{"one", 2u}, std::pair{"two", 1u}}) {
      JamContext jam;
      const std::string path = dir.Sub(std::string("msgbase/") + name);
      ASSERT_TRUE(JamInit(jam, path.c_str(), kJamWorkBufferSize));
      ASSERT_TRUE(JamOpen(jam));
      // The counts add up over the packets: after the second, JAM.ONE has 4 messages and JAM.TWO
      // has 2.
      EXPECT_EQ(jam.info.activeMsgs, count * static_cast<unsigned>(packet)) << name;
      // Created by the first message, then written once per packet.
      EXPECT_EQ(jam.info.modCounter, static_cast<unsigned>(packet)) << name;
      (void)JamDeinit(jam);
    }
  }
  EXPECT_EQ(gTossError, 0);
  EXPECT_EQ(gRunStats.pending.jamMessages, 6u);
}

// A packet's JAM messages reach the base when they are written out at its
// end; a write-out that fails (the file size limit stops the texts) leaves
// the base as before the packet and is a JAM error; the messages of a packet
// that is not committed are dropped without a trace.
TEST_F(TossEngineTest, JamMessagesOfAPacketAreWrittenOutAtItsEndOrDropped) {
  AreaRecord one = Area("JAM.ONE", {Addr(2, 280, 10)});
  SetFixedText(one.jamPath, sizeof one.jamPath, dir.Sub("msgbase/one"));
  tables_test::WriteAreaFile(dir.path(), {one});
  tables_test::WriteNodeFile(dir.path(), {Node(Addr(2, 280, 10))});
  Start();
  int n = 0;
  // Tosses three messages without ending the packet, so that a test decides what happens to them.
  // The counter runs on across calls, which keeps later packets from being taken for duplicates.
  auto tossPacket = [&](std::size_t textSize) {
    for (int i = 0; i < 3; ++i) {
      SetMessage("All", "Hi", "AREA:JAM.ONE\r\001MSGID: 2:280/10 " + std::to_string(++n) +
                                  "\rText " + std::string(textSize, 'x') + "\r");
      (void)Toss();
    }
  };
  const std::string jdx = dir.Sub("msgbase/one.jdx");
  tossPacket(10);
  EXPECT_EQ(ReadFile(jdx).size(), 0u) << "buffered until the packet ends";
  EXPECT_EQ(FlushTossJamBases(), 0);
  // A JAM index record has 8 bytes, so three messages give 24.
  EXPECT_EQ(ReadFile(jdx).size(), 24u);
  EXPECT_EQ(FinishTossJamBases(), 0);
  // This image is the state that the failed write-out and the dropped packet further down must
  // both leave behind.
  const jamtest::BaseImage committed = jamtest::Snapshot(dir, "msgbase/one");

  // Texts of 3 x 1000 bytes do not fit under the limit; index and headers do.
  tossPacket(1000);
  rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit tight = saved;
  tight.rlim_cur = 2048;
  // Going over the file size limit raises SIGXFSZ, whose default action ends the process; when it
  // is ignored, the write fails with an error that the engine can handle.
  void (*previous)(int) = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tight), 0);
  std::string shown;
  plat::SetConsoleCapture(&shown, false);
  const int flushed = FlushTossJamBases();
  plat::SetConsoleCapture(nullptr, false);
  // The limit and the signal handler are put back before any check, because they apply to the
  // whole process and the later steps write files too.
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
  signal(SIGXFSZ, previous);
  EXPECT_EQ(flushed, 1);
  EXPECT_EQ(gTossError, kTossErrorJam);
  EXPECT_NE(shown.find("Error writing message text: 10"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Can't write JAM message"), std::string::npos) << shown;
  // Finishing still succeeds after the failed write-out: it has nothing left to write and gives up
  // the lock, as the two checks below confirm.
  EXPECT_EQ(FinishTossJamBases(), 0);
  EXPECT_TRUE(jamtest::Snapshot(dir, "msgbase/one") == committed);
  EXPECT_TRUE(jamtest::ClassicLockFree(dir.Sub("msgbase/one.jhr")));

  // The error of the failed write-out is cleared, so that the third packet starts like one in a
  // fresh run.
  gTossError = 0;
  tossPacket(10);
  // Dropping discards the buffered messages; the finish after it is still needed to end the hold
  // on the base.
  DropTossJamAppends();
  EXPECT_EQ(FinishTossJamBases(), 0);
  EXPECT_TRUE(jamtest::Snapshot(dir, "msgbase/one") == committed);
  EXPECT_TRUE(jamtest::ClassicLockFree(dir.Sub("msgbase/one.jhr")));
}

// The packet reader and the commit with the real engine: the packets of a
// commit group share one hold of a base, released (with the header info
// written once) when the group is made durable.
std::vector<bool> gFreeBefore;
// The hooks are plain function pointers and cannot carry a path, so the header file to watch is
// kept in a global.
std::string gWatchedBase;
// Looks at the lock before passing the message on, so each entry shows the state left by the
// messages before it and not the effect of its own toss.
void TossWatching(MessageRecord& m, const PacketInfo& p, bool local, bool noAreaMgr) {
  gFreeBefore.push_back(jamtest::ClassicLockFree(gWatchedBase));
  TossMessage(m, TossPacketFacts{p.origin, p.destination, p.ownAka}, local, noAreaMgr);
}

TEST_F(TossEngineTest, PacketsTossedIntoAJamBaseReleaseItWhenTheirGroupIsCommitted) {
  AreaRecord one = Area("JAM.ONE", {Addr(2, 280, 10)});
  SetFixedText(one.jamPath, sizeof one.jamPath, dir.Sub("msgbase/one"));
  tables_test::WriteAreaFile(dir.path(), {one});
  tables_test::WriteNodeFile(dir.path(), {Node(Addr(2, 280, 10))});
  Start();
  // The inbound directory is configured in SetUp but not created there.
  dir.MakeDir("in");
  for (int p = 1; p <= 3; ++p) {
    testing::TestPacket packet;
    packet.header = testing::Type2PlusHeader({2, 280, 10, 0}, {2, 280, 1, 0});
    for (int i = 0; i < 2; ++i) {
      // p * 10 + i gives 10, 11, 20, 21, 30 and 31, so none of the six messages is a duplicate.
      testing::TestPackedMessage m = testing::Message("AREA:JAM.ONE\r\001MSGID: 2:280/10 " +
                                             std::to_string(p * 10 + i) + "\rText\r");
      m.origNode = 10;
      packet.messages.push_back(m);
    }
    dir.WriteFile("in/0000000" + std::to_string(p) + ".PKT", testing::BuildTestPacket(packet));
  }
  // The base exists before the first packet, as on a running system.
  {
    JamContext jam;
    ASSERT_TRUE(JamInit(jam, dir.Sub("msgbase/one").c_str(), kJamWorkBufferSize));
    ASSERT_TRUE(JamCreate(jam));
    (void)JamDeinit(jam);
  }
  gWatchedBase = dir.Sub("msgbase/one.jhr");
  gFreeBefore.clear();
  PacketTossHooks reader;
  // The reader fills this record for each message, so it must live until TossPackets returns; the
  // hooks are cleared afterwards for that reason.
  reader.message = message.get();
  reader.tossMessage = &TossWatching;
  reader.closeJamBase = &CloseTossJamBase;
  SetPacketTossHooks(reader);
  PacketCommitHooks commit;
  commit.finishJamBases = &FinishTossJamBases;
  // The steps after the group's barrier find the base released and its
  // header info written.
  commit.commitTemporaryMessages = [] {
    JamContext jam;
    // Cutting the last four characters turns the name of the .jhr file into the base name that
    // JamInit takes.
    const bool counted = JamInit(jam, gWatchedBase.substr(0, gWatchedBase.size() - 4).c_str(),
                                 kJamWorkBufferSize) &&
                         JamOpen(jam) && jam.info.activeMsgs == 6;
    (void)JamDeinit(jam);
    // Returns 0 only when all 6 messages are counted and the lock is free; 1 reports the step as
    // failed to the commit.
    return counted && jamtest::ClassicLockFree(gWatchedBase) ? 0 : 1;
  };
  SetPacketCommitHooks(commit);
  std::string shown;
  plat::SetConsoleCapture(&shown, false);
  const int result = TossPackets(false, false);
  plat::SetConsoleCapture(nullptr, false);
  // The hooks and the reader's state are global and would otherwise carry over into the next test,
  // with a pointer to a message that is gone by then.
  SetPacketTossHooks({});
  SetPacketCommitHooks({});
  ResetPacketReaderForTest();
  EXPECT_EQ(result, 0) << shown;
  // Only the first message finds the base free. The first messages of the second and third
  // packets, entries 2 and 4, find it held, so the lock lasts across packet ends within the group.
  EXPECT_EQ(gFreeBefore, (std::vector<bool>{true, false, false, false, false, false}));
  EXPECT_TRUE(jamtest::ClassicLockFree(gWatchedBase));
  // The last packet has been removed from the inbound directory, which shows that its commit went
  // through.
  EXPECT_FALSE(plat::FileExists(dir.Sub("in/00000003.PKT")));
  JamContext jam;
  ASSERT_TRUE(JamInit(jam, dir.Sub("msgbase/one").c_str(), kJamWorkBufferSize));
  ASSERT_TRUE(JamOpen(jam));
  EXPECT_EQ(jam.info.activeMsgs, 6u);
  // One change of the header info for three packets with 6 messages: it was written at the end of
  // the group and not per packet.
  EXPECT_EQ(jam.info.modCounter, 1u);
  (void)JamDeinit(jam);
}

}  // namespace
}  // namespace morvo
