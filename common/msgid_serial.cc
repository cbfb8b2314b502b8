// MSGID serial numbers and the wait that keeps them unique across runs.
#include "common/msgid_serial.h"

#include "platform/dos_system.h"

namespace morvo {
namespace {

bool gStarted = false;
bool gHandedOut = false;
std::uint32_t gNext = 0;

std::uint32_t ClockSerial(std::int64_t t) { return static_cast<std::uint32_t>(t) * 16u; }

}  // namespace

void StartMsgIdSerials(std::int64_t runStart) {
  gNext = ClockSerial(runStart);
  gStarted = true;
  gHandedOut = false;
}

std::uint32_t NextMsgIdSerial() {
  if (!gStarted) StartMsgIdSerials(plat::Now());
  gHandedOut = true;
  return gNext++;
}

void WaitSerialClock() {
  if (!gHandedOut) return;
  const std::uint32_t last = gNext - 1;
  for (;;) {
    std::uint32_t clock = ClockSerial(plat::Now());
    if (SerialClockPassed(clock, last)) return;
    // Sleep about until the clock should have passed, at most a second a look.
    std::uint32_t ahead = last - clock;  // serials still ahead of the clock
    std::uint32_t ms = (ahead / 16 + 1) * 1000;
    plat::SleepMs(ms > 1000 ? 1000 : static_cast<int>(ms));
  }
}

}  // namespace morvo
