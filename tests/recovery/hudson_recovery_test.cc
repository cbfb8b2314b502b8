// The Hudson base after real SIGKILLs, with a BBS storing a message of its
// own before the next run: a toss killed after its last commit, and the
// update from the temporary base killed at its stages. The next run's
// recovery (and update) leave every message in the base exactly once, the
// BBS's too, and the base consistent.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/message_record.h"
#include "msgbase/hudson/hudson_base.h"
#include "msgbase/hudson/hudson_post.h"
#include "msgbase/hudson/hudson_records.h"
#include "msgbase/hudson/hudson_temp.h"
#include "platform/dos_names.h"
#include "recovery/toss_journal.h"
#include "testing/base_checks.h"
#include "testing/temp_dir.h"

namespace morvo {
namespace {

using testing::TempDir;

std::unique_ptr<MessageRecord> Message(const std::string& id) {
  auto m = std::make_unique<MessageRecord>();
  SetFixedText(m->fromName, sizeof m->fromName, "Rita Sender");
  SetFixedText(m->toName, sizeof m->toName, "All");
  SetFixedText(m->subject, sizeof m->subject, "Note " + id);
  m->year = 1995;
  m->month = 7;
  m->day = 3;
  // Two blocks of text each: the copy takes several chunks.
  SetFixedText(m->text, sizeof m->text, "ID " + id + "\r" + std::string(300, 'x') + "\r");
  return m;
}

// How often each "ID ..." is in the real base, deleted messages left out.
std::map<std::string, int> LiveIds(const TempDir& dir) {
  const std::string hdr = dir.ReadFile("MSGHDR.BBS"), txt = dir.ReadFile("MSGTXT.BBS");
  std::map<std::string, int> ids;
  for (std::size_t at = 0; at + kHudsonHeaderSize <= hdr.size(); at += kHudsonHeaderSize) {
    HudsonHeader h;
    DecodeHudsonHeader(Bytes(reinterpret_cast<const std::uint8_t*>(hdr.data()) + at, kHudsonHeaderSize), h);
    if (h.msgAttr & kHudsonDeleted) continue;
    const std::size_t block = std::size_t{h.startBlock} * kHudsonBlockSize;
    if (block + kHudsonBlockSize > txt.size()) continue;
    const std::string text = txt.substr(block + 1, static_cast<unsigned char>(txt[block]));
    ++ids[text.substr(0, text.find('\r'))];
  }
  return ids;
}

// Adds messages through the append path of `options` and commits them.
void Toss(const HudsonOptions& options, const std::string& prefix, int count, unsigned board) {
  HudsonToss toss;
  OpenHudsonForToss(options, toss);
  for (int k = 0; k < count; ++k) {
    auto m = Message(prefix + std::to_string(k));
    ASSERT_EQ(AddHudsonMessage(toss, *m, board, false), 0);
  }
  ASSERT_EQ(CommitHudsonPacket(toss), 0);
  CloseHudsonForToss(toss);
}

// A BBS storing a message of its own in the real base, under the lock.
void BbsPosts(const HudsonOptions& options) {
  HudsonPostFiles files;
  ASSERT_EQ(OpenHudsonForPost(options, files), 0);
  auto m = Message("bbs");
  ASSERT_EQ(PostHudsonMessage(options, files, *m, 3, false), 0);
  CloseHudsonForPost(files);
}

// Where the child dies.
enum class Kill { kChunk, kBeforeInfoNoted, kAfterInfoNoted };
Kill gKill;
int gChunk = 0, gChunks = 0;
HudsonUpdateObserver gJournalObserver = nullptr;

bool DyingObserver(HudsonUpdateStage stage, const HudsonUpdateNote& note) {
  const bool here = stage == HudsonUpdateStage::kInfoWritten;
  if (here && gKill == Kill::kBeforeInfoNoted) ::raise(SIGKILL);
  const bool ok = gJournalObserver(stage, note);
  if (here && gKill == Kill::kAfterInfoNoted) ::raise(SIGKILL);
  return ok;
}

TEST(HudsonUpdateRecovery, AKilledUpdateIsFinishedOrUndoneAndEveryMessageStaysOnce) {
  struct Case {
    const char* what;
    Kill kill;
    int chunk;  // the copy's chunk before which the kill comes (text 1-3, headers 4-6)
    bool bbs;   // a BBS stores a message before the recovery
    bool reservedInfo;  // MSGINFO.BBS as before the final write: the copy whole, not counted
    const char* removed;  // a temporary file the kill's deletes had removed already
  };
  const Case cases[] = {
      {"in the text copy", Kill::kChunk, 2, false, false, nullptr},
      {"in the header copy", Kill::kChunk, 5, false, false, nullptr},
      {"in the text copy, then a BBS message", Kill::kChunk, 3, true, false, nullptr},
      {"in the header copy, then a BBS message", Kill::kChunk, 5, true, false, nullptr},
      {"after the copy, before MSGINFO, then a BBS message", Kill::kBeforeInfoNoted, 0, true, true,
       nullptr},
      {"after MSGINFO, before the journal heard of it", Kill::kBeforeInfoNoted, 0, false, false,
       nullptr},
      {"before the deletes", Kill::kAfterInfoNoted, 0, false, false, nullptr},
      {"between the deletes", Kill::kAfterInfoNoted, 0, false, false, "MSGHDR.MRV"},
      {"between the deletes, then a BBS message", Kill::kAfterInfoNoted, 0, true, false,
       "MSGINFO.MRV"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    HudsonOptions real;
    real.baseDir = dir.path() + "/";
    HudsonOptions sharing = real;
    sharing.sharing = true;
    Toss(real, "r", 3, 4);
    Toss(sharing, "t", 240, 7);  // 480 blocks and 240 headers: three chunks each
    std::array<std::uint8_t, kHudsonInfoSize> reserved{};

    const pid_t pid = ::fork();
    if (pid == 0) {
      if (RecoverFromJournal(dir.path(), DuplicateSettings{}) != 0) ::_exit(3);
      gKill = c.kill;
      gChunk = c.chunk;
      gChunks = 0;
      gJournalObserver = GetHudsonUpdateObserver();
      SetHudsonUpdateObserver(&DyingObserver);
      sharing.beforeCopyChunk = [] {
        if (gKill == Kill::kChunk && ++gChunks == gChunk) ::raise(SIGKILL);
      };
      (void)UpdateHudsonBase(sharing);
      ::_exit(4);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    if (c.reservedInfo) {
      // MSGINFO.BBS as the copy left it before its final write: the three
      // messages of before counted, the numbers up to 243 reserved.
      HudsonInfo info;
      info.lowMsg = 1;
      info.highMsg = 243;
      info.totalMsgs = 3;
      info.activeMsgs[3] = 3;
      EncodeHudsonInfo(info, reserved);
      dir.WriteFile("MSGINFO.BBS", std::string(reinterpret_cast<const char*>(reserved.data()),
                                               reserved.size()));
    }
    if (c.removed != nullptr) {
      ASSERT_EQ(plat::DeleteFile(dir.Sub(c.removed)), 0);
    }
    if (c.bbs) BbsPosts(real);

    // The next run: its recovery, then its update.
    ASSERT_EQ(RecoverFromJournal(dir.path(), DuplicateSettings{}), 0);
    AbandonJournalForTest();
    ASSERT_EQ(UpdateHudsonBase(sharing), 0);

    EXPECT_EQ(testing::HudsonBaseProblems(dir.path()), "");
    std::map<std::string, int> want;
    for (int k = 0; k < 3; ++k) want["ID r" + std::to_string(k)] = 1;
    for (int k = 0; k < 240; ++k) want["ID t" + std::to_string(k)] = 1;
    if (c.bbs) want["ID bbs"] = 1;
    EXPECT_EQ(LiveIds(dir), want);
    std::vector<plat::DirEntry> left;
    ASSERT_EQ(plat::FindFiles(dir.path(), "*.MRV", left), 0);
    EXPECT_TRUE(left.empty()) << left.size() << " temporary files left";
  }
}

// The journal's reading of an update: open from its 'U' record until its
// 'E', done once its 'V' is there; it makes the Hudson state of a commit
// before it past, not that of one after it.
TEST(HudsonUpdateRecovery, TheJournalTellsAnOpenUpdate) {
  HudsonUpdateNote note;
  note.baseDir = "/srv/fido/msgbase/";
  note.headerOffset = 7;
  note.headers = 240;
  note.textBytes = 480 * 256;
  note.after[2] = 0xF3;
  JournalCommit withHudson;
  withHudson.hudson.open = true;
  withHudson.hudson.headers = 9;
  struct Case {
    const char* what;
    std::string records;  // C commit with Hudson, U V E the update's stages
    bool open, infoWritten, hudson;
  };
  const Case cases[] = {
      {"begun", "CU", true, false, false},
      {"copied", "CUV", true, true, false},
      {"ended", "CUVE", false, false, false},
      {"failed", "CUE", false, false, false},
      {"a toss after it", "UVECU", true, false, false},
      {"a toss after an ended one", "UEC", false, false, true},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> image;
    for (char r : c.records) {
      if (r == 'C') EncodeJournalCommit(withHudson, image);
      if (r == 'U') EncodeJournalUpdate(HudsonUpdateStage::kStart, note, image);
      if (r == 'V') EncodeJournalUpdate(HudsonUpdateStage::kInfoWritten, note, image);
      if (r == 'E') EncodeJournalUpdate(HudsonUpdateStage::kEnded, note, image);
    }
    JournalContent content;
    EXPECT_EQ(DecodeJournal(image, content), image.size()) << c.what;
    EXPECT_EQ(content.updateOpen, c.open) << c.what;
    EXPECT_EQ(content.updateInfoWritten, c.infoWritten) << c.what;
    EXPECT_EQ(content.last.hudson.open, c.hudson) << c.what;
    if (c.open) {
      EXPECT_EQ(content.update.baseDir, note.baseDir) << c.what;
      EXPECT_EQ(content.update.headers, 240u) << c.what;
      EXPECT_EQ(content.update.after, note.after) << c.what;
    }
  }
}

// ---- A toss killed after its last commit -------------------------------------

// The run's last commit holds three messages; two more of a packet that
// was not committed are written when it is killed.
TEST(HudsonTailRecovery, OnlyTheRunsOwnTailIsCutAndABbsMessageAfterItStays) {
  struct Case {
    const char* what;
    bool bbs;        // a BBS stores a message after the kill
    bool readLast;   // a reader marks the last committed message read and received
    bool quick;      // "Quick toss": MSGINFO is written only at the end
  };
  const Case cases[] = {
      {"nobody else wrote", false, false, false},
      {"a reader marked the last committed message read", false, true, false},
      {"a BBS message after the tail", true, false, false},
      {"quick toss: MSGINFO not written until the end", false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    HudsonOptions options;
    options.baseDir = dir.path() + "/";
    options.quickToss = c.quick;
    const pid_t pid = ::fork();
    if (pid == 0) {
      if (RecoverFromJournal(dir.path(), DuplicateSettings{}) != 0) ::_exit(3);
      HudsonToss toss;
      OpenHudsonForToss(options, toss);
      JournalSources sources;
      sources.hudson = &toss;
      sources.tossing = true;
      if (JournalCommitPoint("", sources) != 0) ::_exit(4);
      for (int k = 0; k < 3; ++k) {
        auto m = Message("c" + std::to_string(k));
        if (AddHudsonMessage(toss, *m, 4, false) != 0) ::_exit(5);
      }
      if (CommitHudsonPacket(toss) != 0 || JournalCommitPoint("", sources) != 0) ::_exit(6);
      for (int k = 0; k < 2; ++k) {
        auto m = Message("u" + std::to_string(k));
        if (AddHudsonMessage(toss, *m, 4, false) != 0) ::_exit(7);
      }
      if (FlushHudsonBuffers(toss) != 0) ::_exit(8);
      ::raise(SIGKILL);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    if (c.readLast) {
      std::string hdr = dir.ReadFile("MSGHDR.BBS");
      ASSERT_GE(hdr.size(), 3 * kHudsonHeaderSize);
      const std::size_t at = 2 * kHudsonHeaderSize;
      hdr[at + hhdr::timesRead.off] = 1;
      hdr[at + hhdr::msgAttr.off] = static_cast<char>(hdr[at + hhdr::msgAttr.off] | kHudsonReceived);
      dir.WriteFile("MSGHDR.BBS", hdr);
    }
    if (c.bbs) BbsPosts(options);
    const std::string echomail = dir.ReadFile("ECHOMAIL.BBS");

    ASSERT_EQ(RecoverFromJournal(dir.path(), DuplicateSettings{}), 0);
    AbandonJournalForTest();
    EXPECT_EQ(testing::HudsonBaseProblems(dir.path()), "");
    std::map<std::string, int> want = {{"ID c0", 1}, {"ID c1", 1}, {"ID c2", 1}};
    if (c.bbs) want["ID bbs"] = 1;
    EXPECT_EQ(LiveIds(dir), want);
    const std::size_t headers = dir.ReadFile("MSGHDR.BBS").size() / kHudsonHeaderSize;
    EXPECT_EQ(headers, c.bbs ? 6u : 3u) << "cut back only without the BBS's message";
    if (c.bbs) {
      // The export list still names the BBS's message.
      ASSERT_EQ(echomail.size(), 2u);
      const std::uint16_t position = GetWord(Bytes(reinterpret_cast<const std::uint8_t*>(echomail.data()), 2), 0);
      EXPECT_EQ(position, 5u);
      EXPECT_LT(position, headers);
    }
  }
}

}  // namespace
}  // namespace morvo
