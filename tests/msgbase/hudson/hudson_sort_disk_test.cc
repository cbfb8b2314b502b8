// SortAndLink against the things around it: another program holding the
// sharing lock and asking for the base back halfway through the link
// rewrite, a file system too small for the new set, and a file-size limit
// that cuts the new header file short, work names planted as links.
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "hudson_builder.h"
#include "msgbase/hudson/hudson_lock.h"
#include "msgbase/hudson/hudson_records.h"
#include "msgbase/hudson/hudson_sort.h"
#include "platform/console.h"
#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "platform/dos_names.h"
#include "platform/dos_system.h"
#include "testing/temp_dir.h"

namespace morvo {
namespace {

using testing::HeaderAt;
using testing::SnapshotBase;

// `n` headers on board 1 with one subject and no links, the times falling
// so that a sort reverses them; no text.
void WriteChainBase(const std::string& dir, unsigned n) {
  testing::HudsonBuilder base;
  for (unsigned k = 0; k < n; ++k) {
    testing::BuiltMessage m;
    m.whoFrom = "F" + std::to_string(k);
    char time[8];
    std::snprintf(time, sizeof time, "%02u:%02u", 23 - k / 60 % 24, 59 - k % 60);
    m.time = time;
    base.Add(m);
  }
  base.Write(dir, ".BBS");
}

std::string Shown(const std::function<void()>& body) {
  std::string shown;
  plat::SetConsoleCapture(&shown, false);
  body();
  plat::FlushConsole();
  plat::SetConsoleCapture(nullptr, false);
  return shown;
}

// ---- The lock ----------------------------------------------------------------

int gToChild = -1, gFromChild = -1, gChunks = 0;

// Before the second chunk of the rewrite the other program asks for the
// base, and the rewrite waits until it has.
void AskHalfway() {
  if (++gChunks != 2) return;
  char c = 'h';
  if (::write(gToChild, &c, 1) != 1 || ::read(gFromChild, &c, 1) != 1) ::abort();
}

// The other program: holds byte 407 until it is asked for it, lets go,
// asks for the base itself when told, then takes the lock once it is free.
int OtherProgram(const std::string& dir, int ready, int told, int answer) {
  plat::DosFile info;
  if (plat::DosFile::Open(plat::JoinPath(dir, "MSGINFO.BBS"), plat::kOpenReadWrite,
                          plat::Share::DenyNone, info) != plat::kDosOk ||
      info.LockRegion(kHudsonLockOffset, 1) != plat::kDosOk) {
    return 2;
  }
  char c = 'r';
  if (::write(ready, &c, 1) != 1) return 3;
  const std::string flag = plat::JoinPath(dir, "MBUNLOCK.NOW");
  for (int i = 0; !plat::FileExists(flag); ++i) {
    if (i > 2000) return 4;
    ::usleep(10000);
  }
  (void)info.UnlockRegion(kHudsonLockOffset, 1);
  if (::read(told, &c, 1) != 1) return 5;
  std::int64_t stamp = 0;
  if (plat::GetFileTime(flag, stamp) != plat::kDosOk ||
      plat::SetFileTime(flag, stamp + 10) != plat::kDosOk) {
    return 6;
  }
  if (::write(answer, &c, 1) != 1) return 7;
  for (int i = 0; info.LockRegion(kHudsonLockOffset, 1) != plat::kDosOk; ++i) {
    if (i > 2000) return 8;
    ::usleep(10000);
  }
  return 0;
}

TEST(HudsonSortLock, TheLinkRewriteWaitsForTheLockAndLetsGoWhenAskedHalfway) {
  testing::TempDir dir;
  WriteChainBase(dir.path(), 600);  // chunks of 248, 248 and 104
  int ready[2], toChild[2], fromChild[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(toChild), 0);
  ASSERT_EQ(::pipe(fromChild), 0);
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(OtherProgram(dir.path(), ready[1], toChild[0], fromChild[1]));
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);

  HudsonOptions options;
  options.baseDir = dir.path();
  options.updateReplyChains = true;  // sorting and sharing off, as after the update
  options.beforeLinkChunk = &AskHalfway;
  gToChild = toChild[1];
  gFromChild = fromChild[0];
  gChunks = 0;
  const std::string shown = Shown([&] { SortAndLink(options, 500, true); });
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the other program: " << status;
  for (int fd : {ready[0], ready[1], toChild[0], toChild[1], fromChild[0], fromChild[1]})
    ::close(fd);

  EXPECT_TRUE(options.sharing) << "sharing is on again for the rest of the run";
  EXPECT_NE(shown.find("Retrying to lock the message base"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("Reply chains have been updated"), std::string::npos) << shown;
  const std::string hdr = dir.ReadFile("MSGHDR.BBS");
  for (unsigned k = 0; k < 600; ++k) {
    const HudsonHeader h = HeaderAt(hdr, k);
    ASSERT_EQ(h.msgNum, k + 1);
    if (k < 248) {  // the first chunk: one chain in file order
      EXPECT_EQ(h.prevReply, k) << k;
      EXPECT_EQ(h.nextReply, k + 2) << k;
    } else {  // not reached: the old links stay, which readers take
      EXPECT_EQ(h.prevReply, 0) << k;
      EXPECT_EQ(h.nextReply, 0) << k;
    }
  }
}

// ---- Space and size ----------------------------------------------------------

TEST(HudsonSortSpace, TooLittleRoomForTheNewSetSkipsTheSortButNotTheLinks) {
  testing::TempDir dir;
  dir.MakeDir("small");
  const std::string small = dir.Sub("small");
  if (::mount("none", small.c_str(), "tmpfs", 0, "size=64k") != 0)
    GTEST_SKIP() << "cannot mount a small tmpfs here";
  WriteChainBase(small,
                 200);  // 45,600 bytes of headers and indexes; the new set would need as much
  const auto before = SnapshotBase(small, ".BBS");
  HudsonOptions options;
  options.baseDir = small;
  options.sortNew = true;
  std::string shown = Shown([&] { SortAndLink(options, 0, false); });
  EXPECT_NE(shown.find("Not enough free diskspace to sort new messages"), std::string::npos)
      << shown;
  EXPECT_EQ(SnapshotBase(small, ".BBS"), before);

  options.updateReplyChains = true;
  shown = Shown([&] { SortAndLink(options, 0, false); });
  EXPECT_NE(shown.find("Not enough free diskspace to sort new messages"), std::string::npos);
  EXPECT_NE(shown.find("Reply chains have been updated"), std::string::npos) << shown;
  EXPECT_FALSE(options.sortNew) << "sorting is off for the rest of the run";
  const std::string hdr = plat::JoinPath(small, "MSGHDR.BBS");
  std::string image;
  ASSERT_EQ(plat::ReadWholeFile(hdr, image), plat::kDosOk);
  for (unsigned k = 0; k < 200; ++k) {
    const HudsonHeader h = HeaderAt(image, k);
    EXPECT_EQ(h.msgNum, k + 1) << "not renumbered";
    EXPECT_EQ(h.prevReply, k) << k;
    EXPECT_EQ(h.nextReply, k == 199 ? 0 : k + 2) << k;
  }
  ::umount2(small.c_str(), MNT_DETACH);
}

TEST(HudsonSortSpace, ANewHeaderFileCutShortLeavesTheBaseAsItWas) {
  testing::TempDir dir;
  WriteChainBase(dir.path(), 300);
  const auto before = SnapshotBase(dir.path(), ".BBS");
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Room for both new indexes and for the base as it is, not for a
    // second header file.
    ::signal(SIGXFSZ, SIG_IGN);
    const rlim_t limit = 300 * kHudsonHeaderSize - 1000;
    const struct rlimit rl = {limit, limit};
    if (::setrlimit(RLIMIT_FSIZE, &rl) != 0) ::_exit(90);
    HudsonOptions options;
    options.baseDir = dir.path();
    options.sortNew = options.updateReplyChains = true;
    const std::string shown = Shown([&] { SortAndLink(options, 0, false); });
    ::_exit(shown.find("Can't create sorted/linked message files") != std::string::npos ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(SnapshotBase(dir.path(), ".BBS"), before);
  for (const char* name : {"MSGHDR.!!!", "MSGIDX.!!!", "MSGTOIDX.!!!", "MSGHDR.SWI"})
    EXPECT_FALSE(plat::FileExists(dir.Sub(name))) << name;
}

TEST(HudsonSortWorkFiles, AWorkNameThatIsASymbolicLinkIsNeverFollowed) {
  testing::TempDir dir;
  dir.MakeDir("base");
  const std::string base = dir.Sub("base");
  WriteChainBase(base, 10);
  dir.WriteFile("victim", "keep me");
  for (const char* name : {"MSGIDX.!!!", "MSGHDR.SWI.new"})
    ASSERT_EQ(::symlink(dir.Sub("victim").c_str(), plat::JoinPath(base, name).c_str()), 0);
  HudsonOptions options;
  options.baseDir = base;
  options.sortNew = true;
  const std::string shown = Shown([&] { SortAndLink(options, 0, false); });
  EXPECT_NE(shown.find("New messages have been sorted"), std::string::npos) << shown;
  EXPECT_EQ(dir.ReadFile("victim"), "keep me");
  EXPECT_EQ(testing::HeaderAt(dir.ReadFile("base/MSGHDR.BBS"), 0).msgNum, 1);
  std::vector<std::string> names;
  ASSERT_EQ(plat::ListNames(base, names), plat::kDosOk);
  EXPECT_EQ(names.size(), 5u);
}

}  // namespace
}  // namespace morvo
