// A sort killed at every call that changes a file, from the first write of
// the new set to the removal of the switch-over's intent: the recovery that
// every later open runs leaves exactly the old three files or exactly the
// new ones, a consistent base, and no work file; a sort run after it gives
// the same base as one that was never killed.
#include <gtest/gtest.h>

#include <string>

#include "hudson_builder.h"
#include "msgbase/hudson/hudson_records.h"
#include "msgbase/hudson/hudson_sort.h"
#include "platform/console.h"
#include "platform/dos_error.h"
#include "platform/dos_names.h"
#include "testing/base_checks.h"
#include "testing/syscall_kill.h"
#include "testing/temp_dir.h"

namespace morvo {
namespace {

using testing::SnapshotBase;

// 100 old messages, then 200 new ones over three boards in falling time,
// a few subjects so that chains form; MSGINFO counts them all.
void WriteBase(const std::string& dir) {
  testing::HudsonBuilder base;
  const char* const subjects[] = {"Alpha", "Re: Beta", "Beta", "Re: Alpha", "Gamma"};
  for (unsigned k = 0; k < 300; ++k) {
    testing::BuiltMessage m;
    m.board = k < 100 ? 5 : 1 + k % 3;
    m.whoFrom = "F" + std::to_string(k);
    m.subject = subjects[k % 5];
    char time[8];
    std::snprintf(time, sizeof time, "%02u:%02u", 23 - k / 60 % 24, 59 - k % 60);
    m.time = time;
    base.Add(m);
  }
  base.Write(dir, ".BBS");
}

HudsonOptions Options(const std::string& dir) {
  HudsonOptions o;
  o.baseDir = dir;
  o.sortNew = o.useSubject = o.updateReplyChains = true;
  return o;
}

void QuietSort(const std::string& dir) {
  std::string shown;
  plat::SetConsoleCapture(&shown, false);
  HudsonOptions o = Options(dir);
  SortAndLink(o, 100, false);
  plat::SetConsoleCapture(nullptr, false);
}

std::string SetOf(const std::map<std::string, std::string>& files) {
  return files.at("MSGHDR.BBS") + files.at("MSGIDX.BBS") + files.at("MSGTOIDX.BBS");
}

TEST(HudsonSortKill, AKillAtEveryWriteAndRenameLeavesTheOldOrTheNewBase) {
  testing::TempDir reference;
  WriteBase(reference.path());
  const auto old = SnapshotBase(reference.path(), ".BBS");
  const testing::TracedRun counted =
      testing::RunKilledAtCall([&] { QuietSort(reference.path()); }, 0);
  if (!counted.traced) GTEST_SKIP() << "cannot trace a child process here";
  ASSERT_EQ(counted.exitCode, 0);
  const auto sorted = SnapshotBase(reference.path(), ".BBS");
  ASSERT_NE(SetOf(sorted), SetOf(old));
  ASSERT_EQ(testing::HudsonBaseProblems(reference.path()), "");
  // Three work files written and switched, an intent written and removed.
  ASSERT_GE(counted.calls, 12);

  int oldSeen = 0, newSeen = 0;
  for (int k = 1; k <= counted.calls; ++k) {
    SCOPED_TRACE("killed at call " + std::to_string(k) + " of " + std::to_string(counted.calls));
    testing::TempDir dir;
    WriteBase(dir.path());
    const testing::TracedRun run = testing::RunKilledAtCall([&] { QuietSort(dir.path()); }, k);
    ASSERT_TRUE(run.killed);

    std::string shown;
    plat::SetConsoleCapture(&shown, false);
    EXPECT_EQ(RecoverHudsonSort(Options(dir.path())), 0);
    plat::SetConsoleCapture(nullptr, false);
    const auto now = SnapshotBase(dir.path(), ".BBS");
    const bool isOld = SetOf(now) == SetOf(old), isNew = SetOf(now) == SetOf(sorted);
    EXPECT_TRUE(isOld || isNew) << "a mixed base";
    oldSeen += isOld;
    newSeen += isNew;
    EXPECT_EQ(now.at("MSGTXT.BBS"), old.at("MSGTXT.BBS"));
    EXPECT_EQ(now.at("MSGINFO.BBS"), old.at("MSGINFO.BBS"));
    EXPECT_EQ(testing::HudsonBaseProblems(dir.path()), "");
    std::vector<std::string> names;
    ASSERT_EQ(plat::ListNames(dir.path(), names), plat::kDosOk);
    EXPECT_EQ(names.size(), 5u) << "work files left";

    QuietSort(dir.path());
    EXPECT_EQ(SnapshotBase(dir.path(), ".BBS"), sorted) << "sorting again after the recovery";
  }
  EXPECT_GT(oldSeen, 0);
  EXPECT_GT(newSeen, 0);
}

}  // namespace
}  // namespace morvo
