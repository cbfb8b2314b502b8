#include "common/msgid_serial.h"

#include <gtest/gtest.h>

#include "platform/dos_system.h"

namespace morvo {
namespace {

TEST(MsgIdSerial, StartsAtStartTimesSixteenAndCounts) {
  StartMsgIdSerials(0x12345678);
  EXPECT_EQ(NextMsgIdSerial(), 0x23456780u);  // 32 bits of 0x123456780
  EXPECT_EQ(NextMsgIdSerial(), 0x23456781u);
  StartMsgIdSerials(0x0FFFFFFF);  // × 16 = 0xFFFFFFF0
  for (int i = 0; i < 15; ++i) (void)NextMsgIdSerial();
  EXPECT_EQ(NextMsgIdSerial(), 0xFFFFFFFFu);
  EXPECT_EQ(NextMsgIdSerial(), 0u);  // wraps
}

TEST(MsgIdSerial, ClockComparisonWrapsAround) {
  struct Case { std::uint32_t clock, last; bool passed; };
  const Case cases[] = {
      {101, 100, true},
      {100, 100, false},
      {99, 100, false},
      {0x00000005u, 0xFFFFFFF0u, true},   // clock wrapped past the last serial
      {0xFFFFFFF0u, 0x00000005u, false},  // serials wrapped ahead of the clock
      {0x80000000u, 0, false},            // half a cycle apart: not after
  };
  for (const Case& c : cases)
    EXPECT_EQ(SerialClockPassed(c.clock, c.last), c.passed) << c.clock << " " << c.last;
}

TEST(MsgIdSerial, WaitReturnsOnceTheClockHasPassed) {
  plat::SetFixedClock(-1);
  StartMsgIdSerials(plat::Now() - 10);
  (void)NextMsgIdSerial();
  WaitSerialClock();  // long passed: returns at once

  // Serials two seconds ahead of the clock: the next run's first serial
  // (its start time × 16) must lie after the last one handed out.
  StartMsgIdSerials(plat::Now());
  std::uint32_t last = 0;
  for (int i = 0; i < 24; ++i) last = NextMsgIdSerial();
  WaitSerialClock();
  std::uint32_t nextRunFirst = static_cast<std::uint32_t>(plat::Now()) * 16u;
  EXPECT_TRUE(SerialClockPassed(nextRunFirst, last));
}

}  // namespace
}  // namespace morvo
