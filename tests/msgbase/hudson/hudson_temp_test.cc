/*
 * Checks how messages tossed into a temporary base (*.MRV) are moved into the real one (*.BBS) by
 * UpdateHudsonBase. A test first writes a real base with the builder or leaves it out, then tosses
 * messages and closes the toss, and only then runs the update. Success means 0, continued numbers
 * and blocks, and no temporary files left; failure means 1 and real files with their old bytes.
 * Failures are provoked through a hook called between the copy steps, through size and number
 * limits, and through a second process that holds the lock.
 */
#include "msgbase/hudson/hudson_temp.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "hudson_builder.h"
#include "msgbase/hudson/hudson_base.h"
#include "msgbase/hudson/hudson_lock.h"
#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "platform/dos_names.h"
#include "platform/dos_system.h"
#include "testing/temp_dir.h"

namespace morvo {
namespace {

using testing::HeaderAt;
using testing::NewMessage;
using testing::SnapshotBase;

// An image that is too short gives back the info as constructed, so the checks on it fail instead
// of reading past the end.
HudsonInfo InfoOf(const std::string& image) {
  HudsonInfo info;
  if (image.size() >= kHudsonInfoSize) {
    DecodeHudsonInfo(Bytes(reinterpret_cast<const std::uint8_t*>(image.data()), kHudsonInfoSize),
                     info);
  }
  return info;
}

class HudsonUpdate : public ::testing::Test {
 protected:
  void SetUp() override {
    options.baseDir = dir.path();
    // Sharing is what sends a toss to the temporary base; without it no MSGINFO.MRV appears, as
    // NothingToDo checks.
    options.sharing = true;
    gHook = nullptr;
  }
  // A real base of one message with highMsg 500 and 40 blocks of text.
  void RealBase(std::uint16_t highMsg = 500) {
    testing::HudsonBuilder real;
    // 39 padding blocks and one block of text make 40, so the first text brought over has to start
    // at block 40.
    real.PadBlocks(39);
    real.Add({.msgNum = 17, .board = 4, .text = "real\r", .whoTo = "Old"});
    // Far above the only message number, 17, so the tests can tell that new numbers follow highMsg
    // and not the last header.
    real.Info().highMsg = highMsg;
    real.Info().lowMsg = 17;
    real.Write(dir.path(), ".BBS");
  }
  // Tosses `count` messages of `length` characters into the temporary base.
  void Toss(int count, std::size_t length, unsigned board = 7) {
    // The order is open, add, commit, close, and the update runs only after the close. A count of
    // 0 still leaves a temporary base, with no messages in it. A failed ASSERT ends this helper
    // only; the calling test goes on.
    HudsonToss toss;
    OpenHudsonForToss(options, toss);
    for (int k = 0; k < count; ++k) {
      std::string to = "To " + std::to_string(k);
      auto m = NewMessage("A", to.c_str(), "S", std::string(length, 'm').c_str());
      ASSERT_EQ(AddHudsonMessage(toss, *m, board, true), 0);
    }
    ASSERT_EQ(CommitHudsonPacket(toss), 0);
    CloseHudsonForToss(toss);
  }
  bool TempBaseExists() const { return plat::FileExists(dir.Sub("MSGHDR.MRV")); }

  static void (*gHook)();
  ::morvo::testing::TempDir dir;
  HudsonOptions options;
};
void (*HudsonUpdate::gHook)() = nullptr;

TEST_F(HudsonUpdate, NothingToDo) {
  EXPECT_EQ(UpdateHudsonBase(options), 0);  // no temporary base
  options.sharing = false;
  Toss(1, 5);
  EXPECT_EQ(UpdateHudsonBase(options), 0);
  EXPECT_FALSE(plat::FileExists(dir.Sub("MSGINFO.MRV")));
}

TEST_F(HudsonUpdate, TemporaryMessagesJoinTheRealBase) {
  RealBase();
  Toss(3, 300);
  // Taken before the update, to show that the old header stays in front unchanged and the new ones
  // are appended.
  std::string realHdr = dir.ReadFile("MSGHDR.BBS");
  EXPECT_EQ(UpdateHudsonBase(options), 0);
  std::string hdr = dir.ReadFile("MSGHDR.BBS");
  ASSERT_EQ(hdr.size(), 4 * kHudsonHeaderSize);
  EXPECT_EQ(hdr.substr(0, kHudsonHeaderSize), realHdr);
  for (std::size_t k = 0; k < 3; ++k) {
    HudsonHeader h = HeaderAt(hdr, k + 1);
    // Numbers run from 501 to 503. A text of 300 characters takes two blocks, so the start blocks
    // are 40, 42 and 44.
    EXPECT_EQ(h.msgNum, 501 + k);
    EXPECT_EQ(h.startBlock, 40 + 2 * k);
    EXPECT_EQ(h.numBlocks, 2);
  }
  std::string idx = dir.ReadFile("MSGIDX.BBS"), toIdx = dir.ReadFile("MSGTOIDX.BBS");
  ASSERT_EQ(idx.size(), 4 * kHudsonIdxSize);
  // Each entry is the number, low byte first, then the board: F5 01 07 is 0x01F5, or 501, on board
  // 7. The first three bytes belong to the old message.
  EXPECT_EQ(idx.substr(3), std::string("\xF5\x01\x07\xF6\x01\x07\xF7\x01\x07", 9));
  ASSERT_EQ(toIdx.size(), 4 * kHudsonToIdxSize);
  EXPECT_EQ(toIdx.substr(36 * 3, 5), "\x04To 2");
  // 40 old blocks and three texts of two blocks each.
  EXPECT_EQ(dir.ReadFile("MSGTXT.BBS").size(), 46 * kHudsonBlockSize);
  HudsonInfo info = InfoOf(dir.ReadFile("MSGINFO.BBS"));
  // The lowest number stays that of the old message; only the highest moves on.
  EXPECT_EQ(info.lowMsg, 17);
  EXPECT_EQ(info.highMsg, 503);
  EXPECT_EQ(info.totalMsgs, 4);
  // The counters start at board 1, so index 3 is board 4 with the old message and index 6 is board
  // 7 with the three new ones.
  EXPECT_EQ(info.activeMsgs[3], 1);
  EXPECT_EQ(info.activeMsgs[6], 3);
  std::vector<plat::DirEntry> left;
  ASSERT_EQ(plat::FindFiles(dir.path(), "*.MRV", left), plat::kDosOk);
  EXPECT_TRUE(left.empty());
}

TEST_F(HudsonUpdate, EmptyRealBaseGetsNumbersFromOne) {
  // No real base is written first, so the update has to create its files, and the lowest number
  // becomes 1.
  Toss(2, 10);
  EXPECT_EQ(UpdateHudsonBase(options), 0);
  HudsonInfo info = InfoOf(dir.ReadFile("MSGINFO.BBS"));
  EXPECT_EQ(info.lowMsg, 1);
  EXPECT_EQ(info.highMsg, 2);
  EXPECT_EQ(HeaderAt(dir.ReadFile("MSGHDR.BBS"), 1).msgNum, 2);
}

// Failures of the copy: the real files stay as they were, the temporary base stays.
TEST_F(HudsonUpdate, FailuresCutTheRealFilesBack) {
  // `hook` runs before each chunk of the copy, `message` is null where no particular text is
  // expected, and `tempIntact` is false where the hook itself damages the temporary base.
  struct Case {
    const char* what;
    std::uint16_t realHigh;
    void (*hook)();
    const char* message;
    bool tempIntact;
  };
  // The hooks are plain function pointers, so their lambdas can't capture anything; the directory
  // and the call count reach them as statics.
  static std::string gDir;
  static int gCalls;
  const Case cases[] = {
      {"unlock requested before the second text chunk", 500,
       [] {
         // Call 1 comes before the first text chunk, so the flag file appears when one chunk has
         // already been copied and has to be cut off again.
         if (++gCalls == 2) {
           plat::DosFile flag;
           ASSERT_EQ(plat::DosFile::Open(gDir + "/MBUNLOCK.NOW", plat::kOpenWrite | plat::kOpenCreate,
                                         plat::Share::DenyNone, flag),
                     plat::kDosOk);
         }
       },
       nullptr, true},
      {"unlock requested before the headers", 500,
       [] {
         // The text takes calls 1 to 3, so call 4 comes with the whole text copied and no header
         // yet.
         if (++gCalls == 4) {
           plat::DosFile flag;
           ASSERT_EQ(plat::DosFile::Open(gDir + "/MBUNLOCK.NOW", plat::kOpenWrite | plat::kOpenCreate,
                                         plat::Share::DenyNone, flag),
                     plat::kDosOk);
         }
       },
       nullptr, true},
      {"highest message number", 32766, nullptr,
       "Highest allowed message number has been reached", true},
      {"temporary text cut short while copying", 500,
       [] {
         if (++gCalls == 1) {
           plat::DosFile txt;
           ASSERT_EQ(plat::DosFile::Open(gDir + "/MSGTXT.MRV", plat::kOpenReadWrite,
                                         plat::Share::DenyNone, txt),
                     plat::kDosOk);
           // Leaves 300 of the 480 blocks, so the copy starts well and runs out of text on the
           // way.
           ASSERT_TRUE(txt.Truncate(300 * kHudsonBlockSize));
         }
       },
       "Can't read MsgTxt.MRV", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ::morvo::testing::TempDir base;
    options.baseDir = base.path();
    gDir = base.path();
    // Calls are counted per case; without the reset the hooks would miss the call they wait for.
    gCalls = 0;
    {
      testing::HudsonBuilder real;
      real.PadBlocks(40);
      real.Add({.board = 4, .text = "real\r"});
      // In the third case the 240 messages would need numbers from 32767 to 33006.
      real.Info().highMsg = c.realHigh;
      real.Write(base.path(), ".BBS");
    }
    // 240 messages of 2 blocks: text in three chunks, headers in three.
    options.beforeCopyChunk = nullptr;
    {
      HudsonToss toss;
      OpenHudsonForToss(options, toss);
      auto m = NewMessage("A", "B", "S", std::string(300, 'q').c_str());
      for (int k = 0; k < 240; ++k) ASSERT_EQ(AddHudsonMessage(toss, *m, 9, true), 0);
      ASSERT_EQ(CommitHudsonPacket(toss), 0);
      CloseHudsonForToss(toss);
    }
    // Both snapshots are taken after the toss is closed and before the hook is set, so they show
    // exactly what the update finds.
    auto real = SnapshotBase(base.path(), ".BBS");
    auto temp = SnapshotBase(base.path(), ".MRV");
    options.beforeCopyChunk = c.hook;
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(UpdateHudsonBase(options), 1);
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Can't update the message base files"), std::string::npos);
    if (c.message != nullptr) {
      EXPECT_NE(out.find(c.message), std::string::npos) << out;
    }
    // Byte equality covers the sizes too: whatever was appended before the failure must be gone.
    EXPECT_EQ(SnapshotBase(base.path(), ".BBS"), real);
    if (c.tempIntact) {
      EXPECT_EQ(SnapshotBase(base.path(), ".MRV"), temp);
    } else {
      // The hook has shortened the text file itself, so only the headers and the info can be
      // compared.
      auto now = SnapshotBase(base.path(), ".MRV");
      EXPECT_EQ(now["MSGHDR.MRV"], temp["MSGHDR.MRV"]);
      EXPECT_EQ(now["MSGINFO.MRV"], temp["MSGINFO.MRV"]);
    }
  }
  options.beforeCopyChunk = nullptr;
}

TEST_F(HudsonUpdate, BothTextFilesReachingSixteenMebibytes) {
  // 65530 blocks and the 6 tossed ones make 65536, or 16 MiB at 256 bytes a block. Reaching the
  // limit is already refused, not only passing it.
  dir.WriteFile("MSGTXT.BBS", std::string(65530 * kHudsonBlockSize, '\0'));
  Toss(3, 300);  // 6 blocks: 65536 together
  auto temp = SnapshotBase(dir.path(), ".MRV");
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(UpdateHudsonBase(options), 1);
  EXPECT_NE(::testing::internal::GetCapturedStdout().find(
                "Maximum message base size has been reached"),
            std::string::npos);
  EXPECT_EQ(dir.ReadFile("MSGTXT.BBS").size(), 65530 * kHudsonBlockSize);
  EXPECT_EQ(dir.ReadFile("MSGHDR.BBS").size(), 0u);
  EXPECT_EQ(SnapshotBase(dir.path(), ".MRV"), temp);
}

// A second process holds the lock on byte 407 of MSGINFO.BBS.
class LockHolder {
 public:
  // Starts the holder; with `letGoOnRequest` it lets go as soon as MBUNLOCK.NOW appears.
  LockHolder(const std::string& dir, bool letGoOnRequest) {
    // `ready` tells the parent that the lock is held; `done` tells the child to end, by being
    // closed.
    int ready[2], done[2];
    EXPECT_EQ(pipe(ready), 0);
    EXPECT_EQ(pipe(done), 0);
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      // The child must close its own copy of the write end, or its last read would never see the
      // end of the pipe.
      close(done[1]);
      plat::DosFile info;
      if (plat::DosFile::Open(dir + "/MSGINFO.BBS", plat::kOpenReadWrite | plat::kOpenCreate,
                              plat::Share::DenyNone, info) != plat::kDosOk ||
          info.LockRegion(kHudsonLockOffset, 1) != plat::kDosOk) {
        // _exit leaves without running the test program's exit handlers or flushing its copied
        // output a second time. The status tells where the holder failed: 3 for the lock, 4 for
        // the pipe.
        _exit(3);
      }
      // A request is a new MBUNLOCK.NOW or a change of its time: note it before going on.
      std::int64_t first = 0, now = 0;
      (void)plat::GetFileTime(dir + "/MBUNLOCK.NOW", first);
      char c = 'L';
      // Sent only after the lock is held and the file time noted, so a request made right after
      // the constructor returns is seen as a change.
      if (write(ready[1], &c, 1) != 1) _exit(4);
      if (letGoOnRequest) {
        // The loop has a limit, so the holder stops polling even if no request comes.
        for (std::int64_t until = plat::MonotonicMs() + 20000; plat::MonotonicMs() < until;) {
          now = 0;
          (void)plat::GetFileTime(dir + "/MBUNLOCK.NOW", now);
          if (now != first) break;
          plat::SleepMs(20);
        }
        (void)info.UnlockRegion(kHudsonLockOffset, 1);
      }
      (void)!read(done[0], &c, 1);  // until the parent is done
      _exit(0);
    }
    // With this end closed in the parent, a child that fails early makes the read below return 0
    // instead of blocking for good.
    close(ready[1]);
    close(done[0]);
    done_ = done[1];
    char c = 0;
    // Blocks until the child holds the lock, so a test can start its update as soon as the
    // constructor returns.
    EXPECT_EQ(read(ready[0], &c, 1), 1);
    close(ready[0]);
  }
  // Ends the child also when a test leaves early on a failed ASSERT; after an explicit Release it
  // does nothing more.
  ~LockHolder() { Release(); }
  // Ends the holder; returns its exit status.
  int Release() {
    if (pid_ <= 0) return status_;
    // Has to come before waitpid: the child ends only when its read sees the pipe closed, so the
    // other order would wait forever.
    close(done_);
    int status = 0;
    waitpid(pid_, &status, 0);
    // Marks the child as collected, so a second call returns the stored status instead of waiting
    // again.
    pid_ = -1;
    // A child ended by a signal gives -1, which no exit status of the holder equals.
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return status_;
  }

 private:
  pid_t pid_ = -1;
  int done_ = -1;
  int status_ = -1;
};

TEST_F(HudsonUpdate, HeldLockIsRequestedAndGivenUpAfterFifteenSeconds) {
  RealBase();
  Toss(3, 300);
  auto real = SnapshotBase(dir.path(), ".BBS");
  auto temp = SnapshotBase(dir.path(), ".MRV");
  LockHolder holder(dir.path(), false);
  std::int64_t start = plat::MonotonicMs();
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(UpdateHudsonBase(options), 1);
  std::string out = ::testing::internal::GetCapturedStdout();
  // The update must use up the whole waiting time before it gives up.
  EXPECT_GE(plat::MonotonicMs() - start, kHudsonLockWaitMs);
  EXPECT_NE(out.find("Retrying to lock the message base"), std::string::npos);
  EXPECT_NE(out.find("Can't lock the message base for update"), std::string::npos);
  // The request file stays behind after the failure, which is why the next test also starts with
  // an old one.
  EXPECT_TRUE(plat::FileExists(dir.Sub("MBUNLOCK.NOW")));
  EXPECT_EQ(SnapshotBase(dir.path(), ".BBS"), real);
  EXPECT_EQ(SnapshotBase(dir.path(), ".MRV"), temp);
  // The lock goes with the holder, so this must come before the second update; status 0 also shows
  // that the child really held it.
  EXPECT_EQ(holder.Release(), 0);
  // Once the holder is gone the next run brings the messages over.
  EXPECT_EQ(UpdateHudsonBase(options), 0);
  EXPECT_EQ(InfoOf(dir.ReadFile("MSGINFO.BBS")).highMsg, 503);
}

TEST_F(HudsonUpdate, HolderThatHonoursTheRequestLetsTheUpdateThrough) {
  for (bool flagExists : {false, true}) {
    SCOPED_TRACE(flagExists ? "MBUNLOCK.NOW left from before" : "no MBUNLOCK.NOW");
    ::morvo::testing::TempDir base;
    options.baseDir = base.path();
    if (flagExists) {
      base.WriteFile("MBUNLOCK.NOW", "");
      // An hour back, so that renewing the file is sure to change its time, which is what the
      // holder watches.
      ASSERT_EQ(plat::SetFileTime(base.Sub("MBUNLOCK.NOW"), plat::Now() - 3600), plat::kDosOk);
    }
    Toss(2, 10);
    LockHolder holder(base.path(), true);
    std::int64_t start = plat::MonotonicMs();
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(UpdateHudsonBase(options), 0);
    (void)::testing::internal::GetCapturedStdout();
    // Staying under the full wait shows that the request was answered and the lock taken on a
    // retry.
    EXPECT_LT(plat::MonotonicMs() - start, kHudsonLockWaitMs);
    EXPECT_EQ(holder.Release(), 0);
    // There was no real base, so the two messages get the numbers 1 and 2.
    EXPECT_EQ(InfoOf(base.ReadFile("MSGINFO.BBS")).highMsg, 2);
    EXPECT_FALSE(plat::FileExists(base.Sub("MSGHDR.MRV")));
  }
}

TEST_F(HudsonUpdate, EmptyTemporaryBaseIsRemovedWithoutTheLock) {
  Toss(0, 0);
  ASSERT_TRUE(TempBaseExists());
  LockHolder holder(dir.path(), false);  // would make a real update wait
  EXPECT_EQ(UpdateHudsonBase(options), 0);
  EXPECT_FALSE(TempBaseExists());
  EXPECT_FALSE(plat::FileExists(dir.Sub("MSGINFO.MRV")));
  // No request file means that the update never had to ask for the lock, although another process
  // held it.
  EXPECT_FALSE(plat::FileExists(dir.Sub("MBUNLOCK.NOW")));
}

}  // namespace
}  // namespace morvo
