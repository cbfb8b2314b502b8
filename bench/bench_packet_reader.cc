// Reading speed of the packet reader: a 40 MB packet of 20000 echomail
// messages read with OpenPacket and ReadPackedMessage, and the same packet
// with a run of garbage in front of every message.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "platform/dos_file.h"
#include "platform/dos_names.h"
#include "platform/dos_system.h"
#include "tosser/packets/packet_reader.h"

namespace {

using Clock = std::chrono::steady_clock;

// Appends the low 16 bits of v, low byte first as packets store words: 280 (0x0118) becomes 18 01.
void Word(std::string& s, unsigned v) {
  s.push_back(static_cast<char>(v & 0xFF));
  s.push_back(static_cast<char>((v >> 8) & 0xFF));
}

std::string PacketBytes(std::size_t messages, std::size_t garbage) {
  std::string s(58, '\0');
  // Offset 0x12 is the low byte of the packet type word, here 2; the rest of the 58 byte header
  // stays zero.
  s[0x12] = 2;
  std::string text = "AREA:BENCH.ECHO\r\x01MSGID: 2:280/5 12345678\r";
  while (text.size() < 2000) text += "A line of message text that goes on for a while.\r";
  text += "--- bench\r * Origin: bench (2:280/5)\rSEEN-BY: 280/1 5\r\x01PATH: 280/5\r";
  for (std::size_t i = 0; i < messages; ++i) {
    // The garbage holds no 02 byte, so the first 02 00 after it is the type word of the real
    // message.
    s.append(garbage, '\x01');
    Word(s, 2);
    // Origin node, destination node, origin net, destination net, attribute and cost, in the order
    // of the packed message header.
    for (unsigned w : {5u, 1u, 280u, 280u, 0u, 0u}) Word(s, w);
    // The NULs are added one by one because a literal is cut at its first NUL when it becomes a
    // string. The date has 19 characters, so with its NUL it fills the fixed 20 byte field.
    s += std::string("03 Jul 95  09:05:07") + '\0' + "All" + '\0' + "Bench Writer" + '\0' +
         "Subject " + std::to_string(i) + '\0' + text + '\0';
  }
  // A zero word where the next message type would stand ends the packet.
  s.append(2, '\0');
  return s;
}

void Run(const char* what, const std::string& path, const std::string& bytes,
         morvo::MessageRecord& m) {
  morvo::plat::DosFile f;
  if (morvo::plat::DosFile::Open(path, morvo::plat::kOpenWrite | morvo::plat::kOpenCreate |
                                           morvo::plat::kOpenTruncate,
                                 morvo::plat::Share::DenyNone, f) != 0 ||
      !f.Write({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()})) {
    std::printf("cannot write %s\n", path.c_str());
    return;
  }
  (void)f.Close();
  // Timing starts after the file is closed, so it covers opening, reading and closing the packet
  // but not writing it. A refused packet leaves the count at 0.
  const auto t = Clock::now();
  std::size_t count = 0;
  if (morvo::OpenPacket(path, true) == morvo::kPacketAccepted)
    while (morvo::ReadPackedMessage(m) == 0) ++count;
  morvo::ClosePacket();
  const double s = std::chrono::duration<double>(Clock::now() - t).count();
  std::printf("%-28s %8.0f messages/s %8.1f MB/s (%zu messages, %.1f MB)\n", what,
              static_cast<double>(count) / s, static_cast<double>(bytes.size()) / s / 1e6, count,
              static_cast<double>(bytes.size()) / 1e6);
  (void)morvo::plat::DeleteFile(path);
}

}  // namespace

int main() {
  std::unique_ptr<morvo::MessageRecord> m(new morvo::MessageRecord);
  const std::string dir = morvo::plat::GetEnvironment("TMPDIR").empty()
                              ? std::string("/tmp")
                              : morvo::plat::GetEnvironment("TMPDIR");
  const std::string path = dir + "/bench_packet_reader.pkt";
  // Set up once before the first packet and released after the last, so the allocation is outside
  // both timings.
  morvo::AllocReadBuffer();
  Run("clean packet", path, PacketBytes(20000, 0), *m);
  Run("64 garbage bytes per message", path, PacketBytes(20000, 64), *m);
  morvo::FreeReadBuffer();
  return 0;
}
