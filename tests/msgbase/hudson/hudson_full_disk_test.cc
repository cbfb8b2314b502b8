// A full disk (the file-size limit of a child process) in the middle of
// each writer: the base is left consistent and nothing is lost.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "hudson_builder.h"
#include "msgbase/hudson/hudson_base.h"
#include "msgbase/hudson/hudson_post.h"
#include "msgbase/hudson/hudson_temp.h"
#include "testing/temp_dir.h"

namespace morvo {
namespace {

using testing::NewMessage;
using testing::SnapshotBase;

// Runs `body` in a child whose files cannot grow beyond `limit` bytes;
// returns its exit code.
int WithFileLimit(rlim_t limit, const std::function<int()>& body) {
  // The limit goes on a forked child because an unprivileged process cannot raise a lowered hard
  // limit again; the parent stays free to check the files afterwards.
  pid_t pid = fork();
  if (pid == 0) {
    // Growing a file past the limit raises SIGXFSZ, which ends the process by default. Ignored, it
    // lets the write fail with an error, as on a full disk.
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit rl = {limit, limit};
    if (setrlimit(RLIMIT_FSIZE, &rl) != 0) _exit(90);
    int code = body();
    // _exit skips the exit handlers inherited from the parent, but also the flush of stdio.
    fflush(stdout);
    _exit(code);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A child killed by a signal gives -1, a value no body returns.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The base starts with 4 text blocks of 256 bytes, 3 of filler and 1 for the old message; the
// limits below count from there.
class HudsonFullDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    options.baseDir = dir.path();
    testing::HudsonBuilder base;
    base.PadBlocks(3);
    base.Add({.board = 1, .text = "old\r"});
    base.Write(dir.path(), ".BBS");
  }
  ::morvo::testing::TempDir dir;
  HudsonOptions options;
};

TEST_F(HudsonFullDisk, TossWithdrawsThePacketThatCouldNotBeWritten) {
  auto committed = SnapshotBase(dir.path(), ".BBS");
  committed.erase("MSGINFO.BBS");  // written at the close
  // 1,000 characters take 4 blocks of 255, so the text would grow from 4 to 8 blocks where 7 are
  // allowed.
  int code = WithFileLimit(7 * 256, [&] {
    HudsonToss toss;
    OpenHudsonForToss(options, toss);
    auto m = NewMessage("A", "B", "S", std::string(1000, 'f').c_str());
    if (AddHudsonMessage(toss, *m, 1, true) != 0) return 1;  // buffered: fits
    if (CommitHudsonPacket(toss) != 1) return 2;             // 4 more blocks do not
    CloseHudsonForToss(toss);
    return 0;
  });
  EXPECT_EQ(code, 0);
  auto after = SnapshotBase(dir.path(), ".BBS");
  after.erase("MSGINFO.BBS");
  EXPECT_EQ(after, committed);
}

TEST_F(HudsonFullDisk, PostCutsTheFilesBack) {
  auto before = SnapshotBase(dir.path(), ".BBS");
  // 600 characters need 3 blocks on top of 4, but 5 is the limit. MSGINFO is compared too, since a
  // failed post must not be counted.
  int code = WithFileLimit(5 * 256, [&] {
    HudsonPostFiles files;
    if (OpenHudsonForPost(options, files) != 0) return 1;
    auto m = NewMessage("A", "B", "S", std::string(600, 'p').c_str());
    int rc = PostHudsonMessage(options, files, *m, 1, false);
    CloseHudsonForPost(files);
    return rc == 1 ? 0 : 2;
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(SnapshotBase(dir.path(), ".BBS"), before);
  EXPECT_FALSE(dir.ReadFile("ECHOMAIL.BBS").size() > 0);
}

TEST_F(HudsonFullDisk, UpdateKeepsTheTemporaryBase) {
  options.sharing = true;
  {
    HudsonToss toss;
    OpenHudsonForToss(options, toss);
    auto m = NewMessage("A", "B", "S", std::string(1000, 'u').c_str());
    for (int k = 0; k < 3; ++k) ASSERT_EQ(AddHudsonMessage(toss, *m, 2, true), 0);
    ASSERT_EQ(CommitHudsonPacket(toss), 0);
    CloseHudsonForToss(toss);
  }
  auto real = SnapshotBase(dir.path(), ".BBS");
  auto temp = SnapshotBase(dir.path(), ".MRV");
  // The 12 waiting blocks would bring the real text to 16, over the limit of 10.
  int code = WithFileLimit(10 * 256, [&] { return UpdateHudsonBase(options) == 1 ? 0 : 2; });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(SnapshotBase(dir.path(), ".BBS"), real);
  EXPECT_EQ(SnapshotBase(dir.path(), ".MRV"), temp);
  EXPECT_EQ(UpdateHudsonBase(options), 0);  // with room it goes through
  EXPECT_EQ(dir.ReadFile("MSGHDR.BBS").size(), 4 * kHudsonHeaderSize);
}

}  // namespace
}  // namespace morvo
