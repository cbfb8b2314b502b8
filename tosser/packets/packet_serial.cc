// Packet serials reserved in blocks in MORVO.SER.
//
// MORVO.SER (our own file, 8 bytes, little-endian): the first serial not
// reserved yet and its complement. A file that does not hold that pair is
// taken as missing.
#include "tosser/packets/packet_serial.h"

#include <array>
#include <string>

#include "common/bytes.h"
#include "common/log.h"
#include "common/msgid_serial.h"
#include "common/run_paths.h"
#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "platform/dos_system.h"

namespace morvo {
namespace {

struct Block {
  bool reserved = false;
  std::uint32_t next = 0;   // the next serial to hand out
  std::uint32_t limit = 0;  // the first serial beyond the block
  bool failed = false;      // the failure was logged in this run
};

Block gBlock;

// The first unreserved serial MORVO.SER holds; false without a valid file.
bool ReadLimit(const std::string& path, std::uint32_t& limit) {
  std::string image;
  if (plat::ReadWholeFile(path, image) != plat::kDosOk || image.size() != 8) return false;
  const Bytes b(reinterpret_cast<const std::uint8_t*>(image.data()), image.size());
  limit = GetDword(b, 0);
  return GetDword(b, 4) == static_cast<std::uint32_t>(~limit);
}

bool Reserve() {
  const std::string path = SystemFile(kPacketSerialFileName);
  const std::uint32_t clock = static_cast<std::uint32_t>(plat::Now()) * 16u;
  std::uint32_t start = clock;
  std::uint32_t stored = 0;
  // The stored limit wins unless the clock has moved past it: a clock set
  // back, or runs faster than 16 packets a second, never reuse a serial.
  if (ReadLimit(path, stored) && !SerialClockPassed(clock, stored)) start = stored;
  // Within this run the blocks follow each other.
  if (gBlock.reserved && !SerialClockPassed(start, gBlock.limit)) start = gBlock.limit;
  const std::uint32_t limit = start + kPacketSerialBlock;
  std::array<std::uint8_t, 8> image{};
  PutDword(image, 0, limit);
  PutDword(image, 4, ~limit);
  if (plat::WriteWholeFileAtomic(path, image) != plat::kDosOk) {
    if (!gBlock.failed) LogMessage("Can't write " + path, kLogError);
    gBlock.failed = true;
    return false;
  }
  gBlock.reserved = true;
  gBlock.next = start;
  gBlock.limit = limit;
  return true;
}

}  // namespace

bool NextPacketSerial(std::uint32_t& serial) {
  if ((!gBlock.reserved || gBlock.next == gBlock.limit) && !Reserve()) return false;
  serial = gBlock.next++;
  return true;
}

void ResetPacketSerialsForTest() { gBlock = Block{}; }

}  // namespace morvo
