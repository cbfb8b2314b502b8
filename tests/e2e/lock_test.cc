// Two real processes contending for MORVO.LOC: the second waits while the
// first holds it, goes on when it is released, and gives up after 30 seconds.
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "testing/child_process.h"
#include "testing/system_builder.h"
#include "testing/temp_dir.h"

namespace morvo {
namespace {

const char kWaiting[] = "Waiting for another copy of Morvo, Kelpin or Sarvek to finish...\n";

// The lock as another of the programs holds it: a deny-write sharing lock.
plat::DosFile HoldLock(const testing::TempDir& dir) {
  plat::DosFile lock;
  EXPECT_EQ(plat::DosFile::Open(dir.Sub("msgbase/MORVO.LOC"),
                                plat::kOpenWrite | plat::kOpenCreate | plat::kOpenTruncate,
                                plat::Share::DenyWrite, lock),
            plat::kDosOk);
  return lock;
}

TEST(LockFile, SecondProgramWaitsAndGoesOnWhenTheFirstEnds) {
  testing::TempDir dir;
  testing::BuildSystem(dir.path());
  plat::DosFile lock = HoldLock(dir);
  testing::ChildProcess second;
  ASSERT_TRUE(second.Start({testing::BuiltProgram("morvox"), "toss"}, {"MORVO=" + dir.path()}));
  ASSERT_TRUE(second.WaitForOutput(kWaiting, 10000)) << second.Output();
  // Still waiting a second later: it did not go on while the lock is held.
  EXPECT_FALSE(second.WaitForOutput("Tossing messages", 1500)) << second.Output();
  EXPECT_EQ(dir.ReadFile("MORVO.LOG"), "");
  ASSERT_EQ(lock.Close(), plat::kDosOk);
  EXPECT_EQ(second.Wait(20000), 0) << second.Output();
  EXPECT_NE(second.Output().find("Tossing messages...\n"), std::string::npos);
  EXPECT_NE(dir.ReadFile("MORVO.LOG").find("MorvoX 1.02 - TOSS"), std::string::npos);
}

TEST(LockFile, SecondProgramGivesUpAfterThirtySeconds) {
  testing::TempDir dir;
  testing::BuildSystem(dir.path());
  plat::DosFile lock = HoldLock(dir);
  const auto start = std::chrono::steady_clock::now();
  testing::ChildProcess second;
  ASSERT_TRUE(second.Start({testing::BuiltProgram("morvox"), "scan"}, {"MORVO=" + dir.path()}));
  EXPECT_EQ(second.Wait(60000), 4) << second.Output();
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::seconds(29));
  const std::string& out = second.Output();
  EXPECT_NE(out.find(std::string(kWaiting) +
                     "\nAnother copy of Morvo, Kelpin or Sarvek did not finish within 30 seconds...\n"
                     "\nExiting...\n"),
            std::string::npos)
      << out;
  // The configuration was read, nothing else was done: no log header.
  EXPECT_EQ(dir.ReadFile("MORVO.LOG"), "");
}

}  // namespace
}  // namespace morvo
