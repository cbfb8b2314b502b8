// The switch-over of a file set on a real directory: every state a kill can
// leave is completed to the new set (once decided) or left as the old one.
#include "common/switch_over.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dos_error.h"
#include "platform/dos_names.h"
#include "testing/temp_dir.h"

namespace morvo {
namespace {

using testing::TempDir;

const char* const kBase[] = {"msghdr.bbs", "msgidx.bbs", "msgtoidx.bbs"};
const char* const kWork[] = {"MSGHDR.$$$", "MSGIDX.$$$", "MSGTOIDX.$$$"};
const char* const kBackup[] = {"MSGHDR.BAK", "MSGIDX.BAK", "MSGTOIDX.BAK"};

// The old base (lower case, as another program made it) and the new set.
void WriteSets(const TempDir& d) {
  for (int i = 0; i < 3; ++i) {
    d.WriteFile(kBase[i], std::string("old ") + kBase[i]);
    d.WriteFile(kWork[i], std::string("new ") + kBase[i]);
  }
}

std::vector<SwitchStep> Steps(const TempDir& d, bool withBackup) {
  std::vector<SwitchStep> steps;
  if (withBackup) {
    for (int i = 0; i < 3; ++i) steps.push_back({SwitchKind::kBackup, d.Sub(kBase[i]), d.Sub(kBackup[i])});
  }
  // The steps name the base files in upper case: the existing spelling wins.
  const char* const upper[] = {"MSGHDR.BBS", "MSGIDX.BBS", "MSGTOIDX.BBS"};
  for (int i = 0; i < 3; ++i) steps.push_back({SwitchKind::kReplace, d.Sub(kWork[i]), d.Sub(upper[i])});
  return steps;
}

std::vector<std::string> WorkPaths(const TempDir& d) {
  return {d.Sub(kWork[0]), d.Sub(kWork[1]), d.Sub(kWork[2])};
}

std::string Set(const TempDir& d) {
  std::string s;
  for (const char* b : kBase) s += d.ReadFile(b) + "|";
  return s;
}
const std::string kOld = "old msghdr.bbs|old msgidx.bbs|old msgtoidx.bbs|";
const std::string kNew = "new msghdr.bbs|new msgidx.bbs|new msgtoidx.bbs|";

std::size_t EntryCount(const TempDir& d) {
  std::vector<std::string> names;
  EXPECT_EQ(plat::ListNames(d.path(), names), plat::kDosOk);
  return names.size();
}

TEST(SwitchOver, PutsTheNewSetInPlaceUnderTheExistingSpellings) {
  TempDir d;
  WriteSets(d);
  bool decided = false;
  ASSERT_EQ(RunSwitchOver(d.Sub("MSGHDR.SWI"), Steps(d, true), &decided), plat::kDosOk);
  EXPECT_TRUE(decided);
  EXPECT_EQ(Set(d), kNew);
  EXPECT_EQ(d.ReadFile("MSGHDR.BAK") + d.ReadFile("MSGTOIDX.BAK"), "old msghdr.bbsold msgtoidx.bbs");
  EXPECT_FALSE(SwitchOverPending(d.Sub("MSGHDR.SWI")));
  EXPECT_EQ(EntryCount(d), 6u);  // three base files and three backups
}

// A kill after the intent file is in place and after any number of steps:
// the next run completes the switch-over, backups included, and nothing is
// done twice (a second backup never copies the new file).
TEST(SwitchOver, EveryStateAfterTheDecisionCompletesToTheNewSet) {
  for (bool withBackup : {false, true}) {
    const std::size_t stepCount = withBackup ? 6 : 3;
    for (std::size_t done = 0; done <= stepCount; ++done) {
      TempDir d;
      WriteSets(d);
      const std::vector<SwitchStep> steps = Steps(d, withBackup);
      const std::vector<std::uint8_t> image = EncodeSwitchIntent(steps);
      d.WriteFile("MSGHDR.SWI", std::string(image.begin(), image.end()));
      // The first `done` steps as the run made them before the kill.
      for (std::size_t i = 0; i < done; ++i) {
        const SwitchStep& s = steps[i];
        if (s.kind == SwitchKind::kBackup) {
          ASSERT_EQ(plat::LinkFile(s.from, s.to), plat::kDosOk);
        } else {
          ASSERT_EQ(plat::ReplaceFile(s.from, s.to), plat::kDosOk);
        }
      }
      const std::string when = (withBackup ? "with backups, " : "") + std::to_string(done) + " steps done";
      ASSERT_EQ(FinishSwitchOver(d.Sub("msghdr.swi")), SwitchRecovery::kFinished) << when;
      EXPECT_TRUE(DiscardWorkFiles(WorkPaths(d)));
      EXPECT_EQ(Set(d), kNew) << when;
      if (withBackup) {
        EXPECT_EQ(d.ReadFile("MSGIDX.BAK"), "old msgidx.bbs") << when;
      }
      EXPECT_EQ(EntryCount(d), withBackup ? 6u : 3u) << when;
      EXPECT_EQ(FinishSwitchOver(d.Sub("MSGHDR.SWI")), SwitchRecovery::kNothing) << when;
    }
  }
}

// Before the decision: a temporary intent file, a damaged one, or none at
// all leaves the old set; the work files are leftovers the caller discards.
TEST(SwitchOver, EveryStateBeforeTheDecisionKeepsTheOldSet) {
  const std::vector<std::uint8_t> image = [] {
    TempDir d;
    return EncodeSwitchIntent(Steps(d, false));
  }();
  struct Case {
    const char* what;
    const char* name;
    std::size_t length;  // of the intent image written
    SwitchRecovery result;
  };
  const Case cases[] = {
      {"no intent file", nullptr, 0, SwitchRecovery::kNothing},
      {"only the temporary intent file", "MSGHDR.SWI.new", image.size(), SwitchRecovery::kFinished},
      {"an intent file cut short", "MSGHDR.SWI", image.size() - 1, SwitchRecovery::kFinished},
  };
  for (const Case& c : cases) {
    TempDir d;
    WriteSets(d);
    if (c.name != nullptr) {
      // The image names this directory's files: rebuild it here.
      std::vector<std::uint8_t> mine = EncodeSwitchIntent(Steps(d, false));
      mine.resize(c.length - image.size() + mine.size());
      d.WriteFile(c.name, std::string(mine.begin(), mine.end()));
    }
    EXPECT_EQ(FinishSwitchOver(d.Sub("MSGHDR.SWI")), c.result) << c.what;
    EXPECT_TRUE(DiscardWorkFiles(WorkPaths(d))) << c.what;
    EXPECT_EQ(Set(d), kOld) << c.what;
    EXPECT_EQ(EntryCount(d), 3u) << c.what;
  }
}

TEST(SwitchOver, RefusesToStartOverAnUnfinishedOneAndLeavesAFailedOneToRecovery) {
  TempDir d;
  WriteSets(d);
  d.WriteFile("MSGHDR.SWI.new", "x");
  bool decided = true;
  EXPECT_EQ(RunSwitchOver(d.Sub("MSGHDR.SWI"), Steps(d, false), &decided), plat::kFileExists);
  EXPECT_FALSE(decided);
  EXPECT_EQ(Set(d), kOld);

  // A read-only base file stops the switch-over after its decision: the
  // intent stays for the next run, which completes it once it can.
  ASSERT_EQ(FinishSwitchOver(d.Sub("MSGHDR.SWI")), SwitchRecovery::kFinished);
  ASSERT_EQ(plat::SetReadOnly(d.Sub("msgidx.bbs"), true), plat::kDosOk);
  EXPECT_EQ(RunSwitchOver(d.Sub("MSGHDR.SWI"), Steps(d, false), &decided), plat::kAccessDenied);
  EXPECT_TRUE(decided);
  EXPECT_TRUE(SwitchOverPending(d.Sub("MSGHDR.SWI")));
  int error = 0;
  EXPECT_EQ(FinishSwitchOver(d.Sub("MSGHDR.SWI"), &error), SwitchRecovery::kFailed);
  EXPECT_EQ(error, plat::kAccessDenied);
  ASSERT_EQ(plat::SetReadOnly(d.Sub("msgidx.bbs"), false), plat::kDosOk);
  EXPECT_EQ(FinishSwitchOver(d.Sub("MSGHDR.SWI")), SwitchRecovery::kFinished);
  EXPECT_EQ(Set(d), kNew);
}

TEST(SwitchOver, IntentImageDecodesOnlyWhole) {
  const std::vector<SwitchStep> steps = {{SwitchKind::kBackup, "/b/x.jhr", "/b/x.!hr"},
                                         {SwitchKind::kReplace, "/b/x.$hr", "/b/x.jhr"}};
  const std::vector<std::uint8_t> image = EncodeSwitchIntent(steps);
  std::vector<SwitchStep> back;
  ASSERT_TRUE(DecodeSwitchIntent(image, back));
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0].kind, SwitchKind::kBackup);
  EXPECT_EQ(back[1].from, "/b/x.$hr");
  EXPECT_EQ(back[1].to, "/b/x.jhr");
  for (std::size_t n = 0; n < image.size(); ++n) {
    EXPECT_FALSE(DecodeSwitchIntent(std::span(image).first(n), back)) << "cut at " << n;
  }
  for (std::size_t i = 0; i < image.size(); ++i) {
    std::vector<std::uint8_t> bad = image;
    bad[i] ^= 0x10;
    EXPECT_FALSE(DecodeSwitchIntent(bad, back)) << "byte " << i << " changed";
  }
}

}  // namespace
}  // namespace morvo
