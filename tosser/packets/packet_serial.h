// The serial numbers that name outbound packets ("%08lX.TMP"). A bundle
// may hold packets of many runs until the mailer sends it, and an archiver
// replaces a member of the same name, so a name must never come back: not
// in the next run within the same second, not after a kill, not when the
// clock is set back. The serials are reserved in blocks in MORVO.SER of
// the system directory, written durably before the first serial of a block
// is handed out; a run starts at the first serial no earlier run reserved,
// or at the clock (time x 16, as MSGID serials) when that lies further on.
// A killed run loses the rest of its block, nothing more.
#pragma once

#include <cstdint>

namespace morvo {

inline constexpr char kPacketSerialFileName[] = "MORVO.SER";
// Serials reserved with one write of MORVO.SER.
inline constexpr std::uint32_t kPacketSerialBlock = 256;

// The next packet serial; false when no block could be reserved (MORVO.SER
// cannot be written: "Can't write <path>" is logged as an error once per
// run), and then no serial is handed out.
[[nodiscard]] bool NextPacketSerial(std::uint32_t& serial);

// Forgets the block of this process, as a new run starts (tests).
void ResetPacketSerialsForTest();

}  // namespace morvo
