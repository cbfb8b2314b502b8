// Packet serials against the clock: each case hands out serials in one
// "run", starts a new run (as a new process, or one after a kill, would)
// under another clock and checks that no serial comes back.
#include "tosser/packets/packet_serial.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "common/log.h"
#include "common/run_paths.h"
#include "platform/console.h"
#include "platform/dos_names.h"
#include "platform/dos_system.h"
#include "testing/temp_dir.h"

namespace morvo {
namespace {

class PacketSerialTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetRunDirectories(dir.path(), dir.path());
    ResetPacketSerialsForTest();
  }
  void TearDown() override {
    plat::SetFixedClock(-1);
    ResetPacketSerialsForTest();
  }
  // `count` serials of a new run at clock `t`, all added to `seen`; false
  // when one was handed out before.
  bool Run(std::int64_t t, int count, std::uint32_t* first = nullptr) {
    ResetPacketSerialsForTest();
    plat::SetFixedClock(t);
    bool fresh = true;
    for (int i = 0; i < count; ++i) {
      std::uint32_t s = 0;
      EXPECT_TRUE(NextPacketSerial(s));
      if (i == 0 && first != nullptr) *first = s;
      fresh = seen.insert(s).second && fresh;
    }
    return fresh;
  }
  testing::TempDir dir;
  std::set<std::uint32_t> seen;
};

TEST_F(PacketSerialTest, NoSerialComesBackWhateverTheClockDoes) {
  const std::int64_t t = 1'800'000'000;
  struct Step {
    const char* what;
    std::int64_t clock;
    int count;
  };
  const Step steps[] = {
      {"first run", t, 3},
      {"next run in the same second", t, 3},
      {"a run of more than a block", t, 2 * static_cast<int>(kPacketSerialBlock) + 5},
      {"the clock set back an hour", t - 3600, 3},
      {"the clock set back a day, again", t - 86400, 3},
  };
  for (const Step& s : steps) EXPECT_TRUE(Run(s.clock, s.count)) << s.what;

  // A clock that has moved past every block reserved starts from itself,
  // as MSGID serials do.
  std::uint32_t first = 0;
  EXPECT_TRUE(Run(t + 86400, 1, &first));
  EXPECT_EQ(first, static_cast<std::uint32_t>(t + 86400) * 16u);
}

TEST_F(PacketSerialTest, ADamagedFileStartsFromTheClockAndAnUnwritableOneIsAnError) {
  const std::int64_t t = 1'800'000'000;
  dir.WriteFile(kPacketSerialFileName, "garbage!");
  std::uint32_t first = 0;
  EXPECT_TRUE(Run(t, 1, &first));
  EXPECT_EQ(first, static_cast<std::uint32_t>(t) * 16u);
  EXPECT_EQ(dir.ReadFile(kPacketSerialFileName).size(), 8u) << "rewritten whole";

  // The system directory is gone: no serial, and one error for the run.
  SetRunDirectories(dir.path(), dir.Sub("missing"));
  ResetPacketSerialsForTest();
  std::string console;
  plat::SetConsoleCapture(&console, false);
  ResetLogForTest();
  std::uint32_t s = 0;
  EXPECT_FALSE(NextPacketSerial(s));
  EXPECT_FALSE(NextPacketSerial(s));
  plat::SetConsoleCapture(nullptr, false);
  EXPECT_EQ(console, "Can't write " + dir.Sub("missing/") + kPacketSerialFileName + "\n");
}

}  // namespace
}  // namespace morvo
