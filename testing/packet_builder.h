// Test-side FidoNet packets (FTS-0001 type 2 and 2+): a builder that writes
// a header and packed messages from plain fields, and a strict reader that
// splits a packet back into them, so tests can write input packets and
// check the packets the system wrote field by field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace morvo::testing {

// The 58-byte header, every field at its offset (0x22/0x24 are the FTS-0001
// zones, 0x2E-0x34 the type 2+ zones and points).
struct TestPacketHeader {
  std::uint16_t origNode = 0, destNode = 0, year = 0, month = 0, day = 0, hour = 0, minute = 0,
                second = 0, baud = 0, packetType = 2, origNet = 0, destNet = 0;
  std::uint8_t productLow = 0, revMajor = 0;
  std::string password;  // up to 8 bytes, NUL-padded in the image
  std::uint16_t qOrigZone = 0, qDestZone = 0, auxNet = 0, capValid = 0;
  std::uint8_t productHigh = 0, revMinor = 0;
  std::uint16_t capWord = 0, origZone = 0, destZone = 0, origPoint = 0, destPoint = 0;
  std::uint32_t productData = 0;
};

struct TestPackedMessage {
  std::uint16_t messageType = 2, origNode = 0, destNode = 0, origNet = 0, destNet = 0,
                attribute = 0, cost = 0;
  std::string date, to, from, subject, text;  // without their NULs
};

struct TestPacket {
  TestPacketHeader header;
  std::vector<TestPackedMessage> messages;
  bool terminated = true;  // ends with the two zero bytes
};

[[nodiscard]] std::string EncodeTestHeader(const TestPacketHeader& header);
[[nodiscard]] std::string EncodeTestMessage(const TestPackedMessage& message);
// Header, messages and (when `terminated`) the two zero bytes.
[[nodiscard]] std::string BuildTestPacket(const TestPacket& packet);

// A type 2+ packet from `from` to `to` (zones in the header) holding one
// netmail between them, dated 01 Dec 26 10:00:00, with an INTL kludge.
[[nodiscard]] TestPacket NetmailPacket(std::uint16_t zone, std::uint16_t fromNet,
                                       std::uint16_t fromNode, std::uint16_t toNet,
                                       std::uint16_t toNode, std::string subject);

// Reads `bytes` strictly: the header, then packed messages each starting
// with the word 2, until the zero word. Returns "" and fills `out` when the
// packet is well formed and nothing follows the terminator; otherwise a
// text naming the first fault (and `out` holds what was read before it).
// A packet without a terminator is reported as such, with terminated false.
[[nodiscard]] std::string ReadTestPacket(std::string_view bytes, TestPacket& out);

}  // namespace morvo::testing
