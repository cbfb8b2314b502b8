// Building and strictly reading FidoNet packets in tests.
#include "testing/packet_builder.h"

#include <cstdio>
#include <cstring>

namespace morvo::testing {
namespace {

// Turns packet structures into the bytes of a FidoNet packet and reads such bytes back, naming the
// first deviation in words. Words are stored low byte first, and GetW undoes what Word does. The
// encoder walks the header fields in file order while the reader uses fixed offsets for most of
// them, so a change to one side has to be matched in the other. Encoding checks nothing, which
// lets a test build broken packets; all checking is in ReadTestPacket.
void Word(std::string& s, std::uint16_t v) {
  s.push_back(static_cast<char>(v & 0xFF));
  s.push_back(static_cast<char>(v >> 8));
}

// The caller must make sure that `off` + 1 is inside `b`. The casts prevent sign extension: bytes
// 18 01 (hex) give 0x0118, which is 280.
std::uint16_t GetW(std::string_view b, std::size_t off) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(b[off]) |
                                    (static_cast<unsigned char>(b[off + 1]) << 8));
}

// A NUL-terminated field of at most `max` bytes before its NUL starting at
// `pos`; advances `pos` past the NUL. False when there is no NUL in reach.
bool Text(std::string_view b, std::size_t& pos, std::size_t max, std::string& out) {
  // `max` does not count the NUL: a date of 20 characters passes, one of 21 fails. On failure
  // `pos` and `out` stay as they were.
  const std::size_t end = b.find('\0', pos);
  if (end == std::string_view::npos || end - pos > max) return false;
  out.assign(b.substr(pos, end - pos));
  pos = end + 1;
  return true;
}

}  // namespace

// The result is always 58 bytes: 24 for twelve words, 2 product bytes, 8 of password, 8 for four
// words, 2 more bytes, 10 for five words and 4 of product data.
std::string EncodeTestHeader(const TestPacketHeader& h) {
  std::string s;
  for (std::uint16_t w : {h.origNode, h.destNode, h.year, h.month, h.day, h.hour, h.minute,
                          h.second, h.baud, h.packetType, h.origNet, h.destNet})
    Word(s, w);
  s.push_back(static_cast<char>(h.productLow));
  s.push_back(static_cast<char>(h.revMajor));
  // A longer password is cut and a shorter one padded with NULs, as the field has a fixed size.
  // One of exactly 8 characters has no NUL after it.
  std::string pwd = h.password.substr(0, 8);
  pwd.resize(8, '\0');
  s += pwd;
  for (std::uint16_t w : {h.qOrigZone, h.qDestZone, h.auxNet, h.capValid}) Word(s, w);
  s.push_back(static_cast<char>(h.productHigh));
  s.push_back(static_cast<char>(h.revMinor));
  for (std::uint16_t w : {h.capWord, h.origZone, h.destZone, h.origPoint, h.destPoint}) Word(s, w);
  Word(s, static_cast<std::uint16_t>(h.productData & 0xFFFF));
  Word(s, static_cast<std::uint16_t>(h.productData >> 16));
  return s;
}

// Seven words (14 bytes), then five NUL-terminated texts. The addressee comes before the sender,
// and no length limit is applied.
std::string EncodeTestMessage(const TestPackedMessage& m) {
  std::string s;
  for (std::uint16_t w :
       {m.messageType, m.origNode, m.destNode, m.origNet, m.destNet, m.attribute, m.cost})
    Word(s, w);
  for (const std::string* t : {&m.date, &m.to, &m.from, &m.subject, &m.text}) {
    s += *t;
    s.push_back('\0');
  }
  return s;
}

std::string BuildTestPacket(const TestPacket& packet) {
  std::string s = EncodeTestHeader(packet.header);
  for (const TestPackedMessage& m : packet.messages) s += EncodeTestMessage(m);
  // Without this zero word, ReadTestPacket reports "no terminating zero word" after the last
  // message.
  if (packet.terminated) s.append(2, '\0');
  return s;
}

std::string ReadTestPacket(std::string_view b, TestPacket& out) {
  // `terminated` becomes true only when the zero word is really read. After an error, `out` keeps
  // the header and the messages read up to that point.
  out = TestPacket{};
  out.terminated = false;
  if (b.size() < 58) return "header shorter than 58 bytes";
  TestPacketHeader& h = out.header;
  std::uint16_t* words1[] = {&h.origNode, &h.destNode, &h.year,     &h.month,
                             &h.day,      &h.hour,     &h.minute,   &h.second,
                             &h.baud,     &h.packetType, &h.origNet, &h.destNet};
  std::size_t off = 0;
  for (std::uint16_t* w : words1) {
    *w = GetW(b, off);
    off += 2;
  }
  h.productLow = static_cast<std::uint8_t>(b[0x18]);
  h.revMajor = static_cast<std::uint8_t>(b[0x19]);
  h.password.assign(b.substr(0x1A, 8));
  // Drops the NUL padding. c_str() adds a NUL of its own, so strlen also stops correctly after a
  // full 8 characters.
  h.password.resize(std::strlen(h.password.c_str()));
  h.qOrigZone = GetW(b, 0x22);
  h.qDestZone = GetW(b, 0x24);
  h.auxNet = GetW(b, 0x26);
  h.capValid = GetW(b, 0x28);
  h.productHigh = static_cast<std::uint8_t>(b[0x2A]);
  h.revMinor = static_cast<std::uint8_t>(b[0x2B]);
  h.capWord = GetW(b, 0x2C);
  h.origZone = GetW(b, 0x2E);
  h.destZone = GetW(b, 0x30);
  h.origPoint = GetW(b, 0x32);
  h.destPoint = GetW(b, 0x34);
  h.productData = static_cast<std::uint32_t>(GetW(b, 0x36)) |
                  (static_cast<std::uint32_t>(GetW(b, 0x38)) << 16);

  std::size_t pos = 58;
  for (;;) {
    // `pos` never passes the end, because Text leaves it at most one past a NUL it found, so the
    // subtraction cannot wrap.
    if (b.size() - pos < 2) return "no terminating zero word";
    const std::uint16_t type = GetW(b, pos);
    if (type == 0) {
      out.terminated = true;
      pos += 2;
      if (pos != b.size()) return "bytes after the terminating zero word";
      return "";
    }
    const std::string where = " in message " + std::to_string(out.messages.size() + 1);
    if (type != 2) return "message type is not 2" + where;
    // The 14 bytes include the type word just looked at; `pos` has not moved, so the loop below
    // reads that word again into messageType.
    if (b.size() - pos < 14) return "packed header cut short" + where;
    TestPackedMessage m;
    std::uint16_t* words2[] = {&m.messageType, &m.origNode, &m.destNode, &m.origNet,
                               &m.destNet,     &m.attribute, &m.cost};
    for (std::uint16_t* w : words2) {
      *w = GetW(b, pos);
      pos += 2;
    }
    if (!Text(b, pos, 20, m.date)) return "date text without NUL within 20 bytes" + where;
    if (!Text(b, pos, 35, m.to)) return "to name without NUL within 35 bytes" + where;
    if (!Text(b, pos, 35, m.from)) return "from name without NUL within 35 bytes" + where;
    if (!Text(b, pos, 71, m.subject)) return "subject without NUL within 71 bytes" + where;
    if (!Text(b, pos, std::string_view::npos, m.text)) return "text without NUL" + where;
    out.messages.push_back(std::move(m));
  }
}

// INTL names the destination before the origin, the reverse of the parameter order: zone 2, from
// 280/10 to 280/1 gives "INTL 2:280/1 2:280/10".
TestPacket NetmailPacket(std::uint16_t zone, std::uint16_t fromNet, std::uint16_t fromNode,
                         std::uint16_t toNet, std::uint16_t toNode, std::string subject) {
  TestPacket p;
  p.header.origNode = fromNode;
  p.header.origNet = fromNet;
  p.header.destNode = toNode;
  p.header.destNet = toNet;
  p.header.origZone = p.header.destZone = zone;
  TestPackedMessage m;
  m.origNode = fromNode;
  m.origNet = fromNet;
  m.destNode = toNode;
  m.destNet = toNet;
  m.date = "01 Dec 26  10:00:00";
  m.to = "Sysop";
  m.from = "Far Sysop";
  m.subject = std::move(subject);
  // Six numbers of up to 5 digits make the line at most 42 characters plus the NUL, so it is not
  // cut.
  char intl[64];
  std::snprintf(intl, sizeof intl, "\x01INTL %u:%u/%u %u:%u/%u\r", zone, toNet, toNode, zone, fromNet, fromNode);
  m.text = std::string(intl) + "Hello\r";
  p.messages.push_back(m);
  return p;
}

}  // namespace morvo::testing
