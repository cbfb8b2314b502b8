// MSGID serial numbers. A run hands out serials from its start time × 16
// upwards, one per call; before the program ends it waits until the clock
// × 16 has passed the last serial handed out, so that the next run, which
// starts from its own start time × 16, can never repeat one. Serials are
// 32-bit and compared with wrap-around arithmetic.
#pragma once

#include <cstdint>

namespace morvo {

// Starts this run's serials at runStart (seconds since 1970) × 16, taken
// as a 32-bit number. Called once at start-up; calling it again starts
// over (tests).
void StartMsgIdSerials(std::int64_t runStart);

// The next serial: the first one is the start value (the clock at the first
// call when StartMsgIdSerials was not called), each later one the previous
// plus 1. Printed with "%08lx" in MSGID lines.
[[nodiscard]] std::uint32_t NextMsgIdSerial();

// True when a serial clock value `clock` (time × 16) lies after `last`,
// counted with wrap-around: the difference taken as a signed 32-bit
// number is above 0.
[[nodiscard]] constexpr bool SerialClockPassed(std::uint32_t clock, std::uint32_t last) {
  return static_cast<std::int32_t>(clock - last) > 0;
}

// Waits, sleeping between looks at the clock, until the current time × 16
// has passed the last serial handed out. Returns at once when none was.
void WaitSerialClock();

}  // namespace morvo
