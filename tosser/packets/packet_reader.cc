// The inbound packet reader: the read buffer, the header and password
// checks, the packed-message reader with its resynchronisation, the date
// parser, and the per-directory toss loop with the mail-bomb test.
#include "tosser/packets/packet_reader.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "common/config_record.h"
#include "common/log.h"
#include "common/own_address.h"
#include "common/run_state.h"
#include "common/run_stats.h"
#include "common/shared_buffers.h"
#include "platform/console.h"
#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "platform/dos_names.h"
#include "platform/dos_system.h"
#include "tosser/packets/inbound_names.h"
#include "tosser/packets/product_names.h"
#include "tosser/recovery/packet_commit.h"
#include "tosser/tables/node_table.h"

namespace morvo {

PacketInfo gPacketInfo;

namespace {

constexpr char kMonthList[] = "JANFEBMARAPRMAYJUNJULAUGSEPOCTNOVDEC";
constexpr char kMonthAbbrev[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
constexpr char kArrow[] = "\xCD\xCD\x10";  // code page 437 double bar and arrow

PacketTossHooks gHooks;

// The open packet and its window into the file. Positions are file
// offsets; the buffer holds [bufferStart, bufferStart + fill).
struct Reader {
  plat::DosFile file;
  std::uint8_t* buffer = nullptr;
  std::int64_t bufferStart = 0;
  std::size_t fill = 0;
  bool bufferAtEnd = false;  // the buffer reaches the end of the file
  std::int64_t pos = 0;      // read position
  std::int64_t mark = 0;     // resynchronisation mark: after the last message start found
  bool open = false;
};
Reader gReader;

bool gMailBomb = false;
// Mail-bomb packets that could not be renamed: never tossed again in this run.
std::vector<std::string> gKeptBack;
// A record of our own when the tosser did not install the run's record.
std::unique_ptr<MessageRecord> gOwnMessage;

// --- console ---------------------------------------------------------------

// Log lines start on a line of their own.
void Log(std::string_view text, std::uint16_t category) {
  plat::StartNewLine();
  LogMessage(text, category);
}

// --- the read buffer -------------------------------------------------------

void ResetBuffer() {
  gReader.bufferStart = 0;
  gReader.fill = 0;
  gReader.bufferAtEnd = false;
  gReader.pos = 0;
  gReader.mark = 0;
}

// Fills the buffer from file offset `at`. A read error counts as the end.
void FillAt(std::int64_t at) {
  Reader& r = gReader;
  r.bufferStart = at;
  r.fill = 0;
  r.bufferAtEnd = true;
  if (at < 0) return;
  const std::int64_t n = r.file.ReadAt(static_cast<std::uint64_t>(at), {r.buffer, kReadBufferSize});
  if (n <= 0) return;
  r.fill = static_cast<std::size_t>(n);
  r.bufferAtEnd = r.fill < kReadBufferSize;
}

// The bytes available at the read position: at least `want` (at most
// kReadBufferSize) unless the file ends sooner. Refills only when the
// buffer holds fewer.
std::size_t Ensure(std::size_t want) {
  Reader& r = gReader;
  const std::int64_t end = r.bufferStart + static_cast<std::int64_t>(r.fill);
  if (r.pos >= r.bufferStart && r.pos <= end) {
    const auto avail = static_cast<std::size_t>(end - r.pos);
    if (avail >= want || r.bufferAtEnd) return avail;
  }
  FillAt(r.pos);
  return r.fill;
}

const std::uint8_t* Cursor() {
  return gReader.buffer + (gReader.pos - gReader.bufferStart);
}

bool ReadWord(std::uint16_t& out) {
  if (Ensure(2) < 2) return false;
  const std::uint8_t* p = Cursor();
  out = static_cast<std::uint16_t>(p[0] | (p[1] << 8));
  gReader.pos += 2;
  return true;
}

// Reads a NUL-terminated text of at most `max` bytes (the NUL included)
// into `dst`, which has room for `max`. False when no NUL comes within
// `max` bytes or the file ends first.
bool ReadText(char* dst, std::size_t max, std::size_t& length) {
  std::size_t got = 0;
  while (got < max) {
    const std::size_t n = Ensure(1);
    if (n == 0) return false;
    const std::size_t take = n < max - got ? n : max - got;
    const std::uint8_t* p = Cursor();
    const void* nul = std::memchr(p, 0, take);
    const std::size_t len =
        nul != nullptr ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - p) + 1 : take;
    std::memcpy(dst + got, p, len);
    got += len;
    gReader.pos += static_cast<std::int64_t>(len);
    if (nul != nullptr) {
      length = got - 1;
      return true;
    }
  }
  return false;
}

// Moves to just after the next 0x02 0x00 at or after the read position and
// sets the resynchronisation mark there. False when fewer than two bytes
// remain.
bool Synchronise() {
  for (;;) {
    const std::size_t n = Ensure(2);
    if (n < 2) return false;
    const std::uint8_t* p = Cursor();
    std::size_t i = 0;
    while (i + 1 < n) {
      const void* hit = std::memchr(p + i, kPackedMessageType, n - 1 - i);
      if (hit == nullptr) break;
      i = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - p);
      if (p[i + 1] == 0) {
        gReader.pos += static_cast<std::int64_t>(i + 2);
        gReader.mark = gReader.pos;
        return true;
      }
      ++i;
    }
    // Keep the last byte: it may be the first half of the value.
    gReader.pos += static_cast<std::int64_t>(n - 1);
  }
}

// Reads one packed message after its type word. False when a field cannot
// be read or a text has no NUL within its maximum length.
bool ReadMessageBody(MessageRecord& m) {
  std::uint16_t origNode, destNode, origNet, destNet, attribute, cost;
  if (!ReadWord(origNode) || !ReadWord(destNode) || !ReadWord(origNet) || !ReadWord(destNet) ||
      !ReadWord(attribute) || !ReadWord(cost))
    return false;
  char date[pkt_msg::kDateTextMax];
  std::size_t dateLength = 0;
  if (!ReadText(date, sizeof date, dateLength) || dateLength < 15) return false;
  // Some writers end a short date text with a stray control byte.
  if (dateLength < 19 && Ensure(1) >= 1) {
    const std::uint8_t next = *Cursor();
    if ((next >= 1 && next <= 31) || next == 0xFF) ++gReader.pos;
  }
  std::size_t length = 0;
  if (!ReadText(m.toName, pkt_msg::kToNameMax, length) ||
      !ReadText(m.fromName, pkt_msg::kFromNameMax, length) ||
      !ReadText(m.subject, pkt_msg::kSubjectMax, length) ||
      !ReadText(m.text, kPacketTextLimit, length))
    return false;
  std::memcpy(m.dateText, date, dateLength + 1);
  m.attribute = attribute;
  m.cost = cost;
  m.origin.net = origNet;
  m.origin.node = origNode;
  m.destination.net = destNet;
  m.destination.node = destNode;
  if (!ParsePackedDate(std::string_view(date, dateLength), m)) {
    plat::PrintText(" Error in date: ");
    plat::PrintData(std::string_view(date, dateLength));
  }
  return true;
}

// --- dates -------------------------------------------------------------------

bool IsSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// Reads `text` after `format` as the C library's scanf would, with bounded
// unsigned conversions only: "%d" is decimal digits after optional blanks
// (saturating at 65535, no sign), "%s" a blank-free word (kept up to 15
// characters), a blank any run of blanks, other characters themselves.
// Returns the number of conversions made before the first mismatch.
int ScanDate(std::string_view text, const char* format, std::uint16_t* numbers, char (&word)[16]) {
  std::size_t i = 0;
  int count = 0, number = 0;
  for (const char* f = format; *f != '\0'; ++f) {
    if (*f == ' ') {
      while (i < text.size() && IsSpace(static_cast<unsigned char>(text[i]))) ++i;
    } else if (*f == '%') {
      ++f;
      while (i < text.size() && IsSpace(static_cast<unsigned char>(text[i]))) ++i;
      if (i >= text.size()) return count;
      if (*f == 'd') {
        if (!IsDigit(static_cast<unsigned char>(text[i]))) return count;
        std::uint32_t v = 0;
        while (i < text.size() && IsDigit(static_cast<unsigned char>(text[i]))) {
          v = v * 10 + static_cast<std::uint32_t>(text[i] - '0');
          if (v > 0xFFFF) v = 0xFFFF;
          ++i;
        }
        numbers[number++] = static_cast<std::uint16_t>(v);
      } else {
        std::size_t n = 0;
        while (i < text.size() && !IsSpace(static_cast<unsigned char>(text[i]))) {
          if (n + 1 < sizeof word) word[n++] = text[i];
          ++i;
        }
        word[n] = '\0';
      }
      ++count;
    } else {
      if (i >= text.size() || text[i] != *f) return count;
      ++i;
    }
  }
  return count;
}

// The month (1 to 12) whose upper-case name begins at one of the positions
// 0, 3, ..., 33 of kMonthList with `name`, or 0.
std::uint16_t MonthFromName(const char* name) {
  char upper[16];
  std::size_t n = 0;
  for (; name[n] != '\0' && n + 1 < sizeof upper; ++n)
    upper[n] = static_cast<char>(plat::FoldCase(static_cast<unsigned char>(name[n])));
  const std::size_t listLength = sizeof kMonthList - 1;
  for (std::size_t k = 0; k < 12; ++k) {
    const std::size_t at = 3 * k;
    if (at + n <= listLength && std::memcmp(kMonthList + at, upper, n) == 0)
      return static_cast<std::uint16_t>(k + 1);
  }
  return 0;
}

}  // namespace

bool ParsePackedDate(std::string_view text, MessageRecord& m) {
  // A weekday name in front ("Mon  3 Jul 95 09:05") is skipped.
  if (text.size() >= 3 && !IsDigit(static_cast<unsigned char>(text[0])) &&
      !IsDigit(static_cast<unsigned char>(text[1])) && !IsDigit(static_cast<unsigned char>(text[2])))
    text.remove_prefix(text.size() >= 4 ? 4 : text.size());
  std::uint16_t v[6] = {};
  char name[16] = {};
  std::uint16_t day, month, year, hour, minute, second = 0;
  bool ok = true;
  int count = ScanDate(text, "%d-%d-%d %d:%d:%d", v, name);
  if (count >= 5) {
    day = v[0];
    month = v[1];
    year = v[2];
    hour = v[3];
    minute = v[4];
    if (count == 6) second = v[5];
  } else {
    std::uint16_t w[5] = {};
    count = ScanDate(text, "%d %s %d %d:%d:%d", w, name);
    if (count >= 5) {
      day = w[0];
      month = MonthFromName(name);
      year = w[1];
      hour = w[2];
      minute = w[3];
      if (count == 6) second = w[4];
    } else {
      ok = false;
      day = 1;
      month = 1;
      year = 1980;
      hour = 0;
      minute = 0;
    }
  }
  if (year < 80)
    year = static_cast<std::uint16_t>(2000 + year);
  else if (year < 100)
    year = static_cast<std::uint16_t>(1900 + year);
  else
    year = 1980;
  if (month < 1 || month > 12) month = 1;
  if (day < 1 || day > 31) day = 1;
  if (hour > 23) hour = 0;
  if (minute >= 60) minute = 0;
  if (second >= 60) second = 0;
  m.year = year;
  m.month = month;
  m.day = day;
  m.hour = hour;
  m.minute = minute;
  m.second = second;
  return ok;
}

namespace {

// --- packet checks --------------------------------------------------------

// The first own address in use that a packet of `kind` for `dest` is
// addressed to, or -1.
int FindPacketAka(PacketKind kind, const NodeAddress& dest) {
  for (int i = 0; i < static_cast<int>(kAkaCount); ++i) {
    const AkaEntry& aka = gConfig.akaList[i];
    const NodeAddress& own = aka.address;
    if (own.zone == 0) continue;
    const bool sameNode = own.net == dest.net && own.node == dest.node;
    const bool pointOk = own.point == dest.point || own.point == 0;
    const bool fakenet = aka.fakeNet != 0 && aka.fakeNet == dest.net && own.point == dest.node;
    bool match = false;
    switch (kind) {
      case PacketKind::Type2Plus:
        match = own.zone == dest.zone && ((sameNode && pointOk) || (fakenet && dest.point == 0));
        break;
      case PacketKind::Type22:
        match = own.zone == dest.zone && sameNode && pointOk;
        break;
      case PacketKind::Type2:
        match = sameNode || fakenet;
        break;
    }
    if (match) return i;
  }
  return -1;
}

std::string WithLastThree(std::string_view path, const char* three) {
  std::string to(path);
  if (to.size() >= 3)
    to.replace(to.size() - 3, 3, three);
  else
    to += three;
  return to;
}

// Renames a refused packet; a failure is logged, the file stays.
void RenameRefused(std::string_view path, const char* three) {
  const std::string to = WithLastThree(path, three);
  if (plat::RenameFile(path, to) != plat::kDosOk) {
    char line[700];
    std::snprintf(line, sizeof line, "Unable to rename packet %.*s to %s",
                  static_cast<int>(path.size()), path.data(), to.c_str());
    Log(line, kLogError);
  }
}

// A password for the log: "****" whatever its length (none stays empty),
// never the text itself.
std::string Masked(std::size_t length) { return length == 0 ? "" : "****"; }

}  // namespace

void SetPacketTossHooks(const PacketTossHooks& hooks) { gHooks = hooks; }

void AllocReadBuffer() {
  if (gReader.buffer != nullptr) return;
  gReader.buffer = new (std::nothrow) std::uint8_t[kReadBufferSize];
  if (gReader.buffer == nullptr)
    LogMessage("Error allocating memory for packet read buffer", kLogError, 2);
}

void FreeReadBuffer() {
  ClosePacket();
  delete[] gReader.buffer;
  gReader.buffer = nullptr;
}

// The command frame's names for the read buffer's allocation and release.
bool AllocatePacketBuffer() {
  AllocReadBuffer();
  return true;
}

void FreePacketBuffer() { FreeReadBuffer(); }

void ClosePacket() {
  if (gReader.file.IsOpen()) (void)gReader.file.Close();
  gReader.open = false;
}

int OpenPacket(std::string_view path, bool fromLocalDir) {
  ClosePacket();
  AllocReadBuffer();
  ResetBuffer();
  gPacketInfo = PacketInfo{};
  plat::DosFile file;
  if (plat::DosFile::Open(path, plat::kOpenRead, plat::Share::DenyWrite, file) != plat::kDosOk)
    return kPacketUnreadable;
  std::uint8_t image[kPacketHeaderSize];
  if (file.Read(image) != static_cast<std::int64_t>(kPacketHeaderSize)) {
    (void)file.Close();
    RenameRefused(path, "ERR");
    return kPacketUnreadable;
  }
  PacketHeader header;
  DecodePacketHeader(image, header);
  const PacketHeaderView view = InterpretPacketHeader(header);
  PacketInfo& info = gPacketInfo;
  info.kind = view.kind;
  info.capability = view.capability;
  info.productCode = view.productCode;
  info.revisionMajor = view.revisionMajor;
  info.revisionMinor = view.revisionMinor;
  int aka = FindPacketAka(view.kind, view.destination);
  info.origin = view.origin;
  info.destination = view.destination;
  (void)FakenetToPoint(info.origin);
  (void)FakenetToPoint(info.destination);
  if (aka < 0) {
    if ((gConfig.mailOptions & kMailCheckPktDest) != 0 && !fromLocalDir) {
      (void)file.Close();
      RenameRefused(path, "DST");
      return kPacketNotForUs;
    }
    aka = 0;
  }
  info.ownAka = aka;
  // A packet without zones (type 2) comes from the zone of the own address
  // it was sent to, unless only another zone knows a node of its net/node:
  // a node of one zone never passes as a protected node of another.
  const std::uint16_t ownZone = gConfig.akaList[aka].address.zone;
  if (info.origin.zone == 0) {
    NodeAddress inZone = info.origin;
    inZone.zone = ownZone;
    if (gHooks.nodeTable != nullptr && IsDefaultNodeRecord(FindNodeRecord(*gHooks.nodeTable, inZone))) {
      const NodeRecord& elsewhere = FindNodeRecord(*gHooks.nodeTable, info.origin);
      if (!IsDefaultNodeRecord(elsewhere)) inZone.zone = elsewhere.node.zone;
    }
    info.origin.zone = inZone.zone;
  }

  const NodeRecord* node =
      gHooks.nodeTable != nullptr ? &FindNodeRecord(*gHooks.nodeTable, info.origin) : nullptr;
  const std::size_t passwordLength = FixedLength(header.password, sizeof header.password);
  info.passwordState = passwordLength != 0 ? kPacketPasswordUnchecked : kPacketNoPassword;
  const bool ignore = node != nullptr && (node->options & kNodeIgnorePwd) != 0;
  if (!ignore && !fromLocalDir) {
    char password[sizeof header.password + 1] = {};
    for (std::size_t i = 0; i < passwordLength; ++i)
      password[i] = static_cast<char>(plat::FoldCase(header.password[i]));
    const std::size_t expectedLength =
        node != nullptr ? FixedLength(node->packetPwd, sizeof node->packetPwd) : 0;
    char line[200];
    if (expectedLength != 0) {
      if (expectedLength != passwordLength || std::memcmp(node->packetPwd, password, passwordLength) != 0) {
        (void)file.Close();
        // The expected password is never shown, the received one only masked.
        std::snprintf(line, sizeof line, "Received password \"%s\" from node %s, not the expected one",
                      Masked(passwordLength).c_str(), FormatAddress(info.origin));
        Log(line, kLogError);
        RenameRefused(path, "SEC");
        return kPacketBadPassword;
      }
      info.passwordState = kPacketPasswordMatched;
    } else if (passwordLength != 0) {
      std::snprintf(line, sizeof line, "Unexpected packet password \"%s\" from node %s",
                    Masked(passwordLength).c_str(), FormatAddress(info.origin));
      Log(line, kLogUnexpectedPwd);
    }
  }

  std::int64_t size = -1;
  std::int64_t modTime = -1;
  (void)file.SizeAndModTime(size, modTime);
  const std::int64_t kb = size > 0 ? (size + 512) / 1024 : 0;
  info.sizeKb = kb < 1 ? 1u : static_cast<std::uint32_t>(kb);
  if (modTime >= 0) {
    const std::tm t = plat::LocalTime(modTime);
    info.fileDay = static_cast<unsigned>(t.tm_mday);
    info.fileMonth = static_cast<unsigned>(t.tm_mon + 1);
    info.fileYear = static_cast<unsigned>(t.tm_year);
    info.fileHour = static_cast<unsigned>(t.tm_hour);
    info.fileMinute = static_cast<unsigned>(t.tm_min);
  }
  gReader.file = std::move(file);
  gReader.open = true;
  gReader.pos = static_cast<std::int64_t>(kPacketHeaderSize);
  gReader.mark = gReader.pos;
  return kPacketAccepted;
}

int ReadPackedMessage(MessageRecord& m) {
  if (!gReader.open) return -1;
  // These texts are read up to their NUL only: emptying them is enough
  // (10 KB a message not cleared again).
  m.dateOut[0] = 0;
  m.tinySeenBy[0] = 0;
  m.seenBy[0] = 0;
  m.path[0] = 0;
  m.origin = NodeAddress{};
  m.destination = NodeAddress{};
  std::memset(m.headRoom, 0, sizeof m.headRoom);
  bool shown = false;
  for (;;) {
    if (!Synchronise()) return -1;
    if (ReadMessageBody(m)) return 0;
    gReader.pos = gReader.mark;
    if (!shown) {
      plat::PrintText("\nSkipping garbage in PKT file...\n");
      shown = true;
    }
  }
}

namespace {

// --- the toss loop --------------------------------------------------------

std::string WithExtension(std::string_view path, const char* extension) {
  std::string to(path);
  const std::size_t slash = to.find_last_of("/\\");
  const std::size_t dot = to.rfind('.');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) to.erase(dot);
  to += extension;
  return to;
}

// Renames a mail-bomb packet to .MLB, or .ML0 to .ML9 when that name is
// taken. When no name is free the packet stays and is kept back for the
// rest of the run.
void RenameMailBomb(const std::string& path) {
  char line[700];
  std::snprintf(line, sizeof line, "Max # net msgs per packet exceeded in packet from %s",
                FormatAddress(gPacketInfo.origin));
  Log(line, kLogError);
  char extension[] = ".MLB";
  for (int i = -1; i < 10; ++i) {
    if (i >= 0) extension[3] = static_cast<char>('0' + i);
    if (plat::RenameFile(path, WithExtension(path, extension)) == plat::kDosOk) {
      std::snprintf(line, sizeof line, "Packet %s has been renamed to %s", path.c_str(), extension);
      Log(line, kLogError);
      return;
    }
  }
  gKeptBack.push_back(path);
  std::snprintf(line, sizeof line, "Packet %s could not be renamed; it is not tossed again in this run",
                path.c_str());
  Log(line, kLogError);
}

void LogPacketDetails() {
  const PacketInfo& info = gPacketInfo;
  char productBuffer[kProductNameSize];
  const char* product = ProductName(info.productCode, productBuffer);
  const unsigned month = info.fileMonth >= 1 && info.fileMonth <= 12 ? info.fileMonth : 1;
  const char* monthName = kMonthAbbrev + 3 * (month - 1);
  const char* pwd = info.passwordState != kPacketNoPassword ? ", Pwd" : "";
  const char* sec = info.passwordState == kPacketPasswordMatched ? ", Sec" : "";
  char line[200];
  if (info.capability > 0 && (info.capability & 1) != 0)
    std::snprintf(line, sizeof line,
                  "           \xC0\xC4 %s %u.%02u, Type 2+, %uk, %u-%.3s-%u %u:%02u%s%s", product,
                  static_cast<unsigned>(info.revisionMajor), static_cast<unsigned>(info.revisionMinor),
                  static_cast<unsigned>(info.sizeKb), info.fileDay, monthName, info.fileYear,
                  info.fileHour, info.fileMinute, pwd, sec);
  else
    std::snprintf(line, sizeof line, "           \xC0\xC4 %s, Type %s, %uk, %u-%.3s-%u %u:%02u%s%s",
                  product, info.capability == -1 ? "2.2" : "2.0", static_cast<unsigned>(info.sizeKb),
                  info.fileDay, monthName, info.fileYear, info.fileHour, info.fileMinute, pwd, sec);
  Log(line, kLogExtendedInfo);
}

MessageRecord& RunMessage() {
  if (gHooks.message != nullptr) return *gHooks.message;
  if (gMessage != nullptr) return *gMessage;
  if (!gOwnMessage) {
    gOwnMessage.reset(new (std::nothrow) MessageRecord);
    if (!gOwnMessage) LogMessage("Not enough memory available", kLogError, 2);
  }
  return *gOwnMessage;
}

// Netmail messages written into the netmail directory in this run so far.
std::uint32_t NetmailWritten() {
  return gRunStats.reported.netmailWritten + gRunStats.pending.netmailWritten;
}

void TossOnePacket(const std::string& path, const std::string& name, bool fromLocalDir,
                   bool noAreaMgr) {
  plat::StartNewLine();
  const int opened = OpenPacket(path, fromLocalDir);
  char line[700];
  std::snprintf(line, sizeof line, "Processing %s from %s to %s", name.c_str(),
                FormatAddress(gPacketInfo.origin), FormatAddress(gPacketInfo.destination));
  Log(line, kLogPacketInfo);
  switch (opened) {
    case kPacketUnreadable:
      plat::PrintText("Error opening packet\n");
      return;
    case kPacketNotForUs:
      Log("Packet is addressed to another node \xCD\xCD\x10 packet is renamed to .DST", kLogError);
      return;
    case kPacketBadPassword:
      Log("Packet password security violation \xCD\xCD\x10 packet is renamed to .SEC", kLogError);
      return;
    default:
      break;
  }
  LogPacketDetails();

  MessageRecord& message = RunMessage();
  const std::uint32_t netmailAtStart = NetmailWritten();
  bool mailBomb = false;
  for (unsigned n = 1; gTossError == 0 && gStopFlag == 0; ++n) {
    if (ReadPackedMessage(message) != 0) break;
    plat::SetColumn(0);
    std::snprintf(line, sizeof line, "Pkt message %u %s ", n, kArrow);
    plat::PrintText(line);
    if (gHooks.tossMessage != nullptr) gHooks.tossMessage(message, gPacketInfo, fromLocalDir, noAreaMgr);
    if (gConfig.maxNetMsgs != 0 && NetmailWritten() - netmailAtStart > gConfig.maxNetMsgs) {
      mailBomb = true;
      gMailBomb = true;
      gMailBombStop = true;
      gStopFlag = 1;
    }
  }

  ClosePacket();
  const PacketCommitHooks& commit = GetPacketCommitHooks();
  if (commit.closeOpenPackets != nullptr) commit.closeOpenPackets();
  if (mailBomb)
    RenameMailBomb(path);
  else if (gTossError == 0 && gStopFlag == 0)
    (void)CommitPacketToGroup(path);
  plat::StartNewLine();
}

// A packet whose name holds a backslash cannot be opened by that name: it
// is renamed to a usable one first (said in the log), and `path` and
// `name` become the new ones. False when that fails (logged; the file
// stays, and the other packets are tossed).
bool TakeUsableName(const std::string& dir, DirectoryNames& names, std::string& path,
                    std::string& name) {
  if (names.Directory().empty() && !names.Load(dir)) return false;
  const std::string from = names.Directory() + "/" + name;
  const std::string to = MoveUnderFreeName(from, UsablePacketName(name), names);
  if (to.empty()) {
    Log("Unable to rename packet " + from + " to a usable name", kLogError);
    return false;
  }
  Log("Packet " + from + " is tossed as " + to, kLogInbound);
  path = to;
  name = to.substr(to.rfind('/') + 1);
  return true;
}

bool KeptBack(const std::string& path) {
  for (const std::string& kept : gKeptBack)
    if (kept == path) return true;
  return false;
}

}  // namespace

int TossPackets(bool firstPass, bool noAreaMgr) {
  // Without a toss engine the messages would be read and dropped, and the
  // packets deleted: leave them for a run that can store them.
  if (gHooks.tossMessage == nullptr) return gTossError;
  struct Source {
    const char* dir;
    bool local;
  };
  Source sources[2];
  int count = 0;
  if (firstPass && gConfig.localPktPath[0] != '\0') sources[count++] = {gConfig.localPktPath, true};
  // Only the configured directories: the current directory is no packet
  // source, since unpacking goes through private directories.
  sources[count++] = {gConfig.inPath, false};

  for (int s = 0; s < count; ++s) {
    const std::string dir(sources[s].dir, FixedLength(sources[s].dir, kPathFieldSize));
    std::vector<plat::DirEntry> entries;
    if (!dir.empty()) (void)plat::FindFiles(dir, "*.PKT", entries);
    DirectoryNames names;  // listed only when a name must be changed
    for (const plat::DirEntry& entry : entries) {
      if (gTossError != 0 || gStopFlag != 0) break;
      if ((entry.attributes & plat::kAttrReadOnly) != 0) continue;
      std::string path = plat::JoinPath(dir, entry.name);
      std::string name = entry.name;
      if (name.find('\\') != std::string::npos && !TakeUsableName(dir, names, path, name)) continue;
      if (KeptBack(path)) continue;
      TossOnePacket(path, name, sources[s].local, noAreaMgr);
    }
    // The packets committed so far are made durable and deleted.
    (void)FinishCommitGroup();
    if (!gMailBomb) plat::StartNewLine();
    if (gTossError != 0)
      Log(gTossError == kTossErrorJam ? "JAM-related error" : "Disk-related error (probably disk full)",
          kLogError);
    if (gTossError != 0 || gStopFlag != 0) break;
  }
  if (gHooks.closeJamBase != nullptr) gHooks.closeJamBase();
  return gTossError;
}

void ResetPacketReaderForTest() {
  ClosePacket();
  gMailBomb = false;
  gKeptBack.clear();
  gPacketInfo = PacketInfo{};
}

bool MailBombDetected() { return gMailBomb; }

}  // namespace morvo
