// Writing the outbound packets: headers, packed messages gathered in each
// open packet's buffer, commits, cut-back and termination, the size limit
// and the hand-over to the bundle packer.
#include "tosser/packets/packet_writer.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <new>
#include <span>
#include <string>
#include <string_view>

#include "common/config_record.h"
#include "common/log.h"
#include "common/text_lines.h"
#include "platform/dos_error.h"
#include "platform/dos_names.h"
#include "platform/dos_system.h"
#include "platform/sync_barrier.h"
#include "tosser/packets/open_file.h"
#include "tosser/packets/packet_serial.h"

namespace morvo {
namespace {

std::uint8_t ProductCodeFromEnvironment() {
  return plat::GetEnvironment("TWIST").empty() ? kProductCode : kProductCodeTwist;
}

// Read when the program starts, as the environment was then.
std::uint8_t gProductCode = ProductCodeFromEnvironment();
PackPacketFn gPackPacket = nullptr;
constexpr char kMonthAbbrev[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
constexpr std::uint8_t kTerminator[2] = {0, 0};
constexpr std::uint8_t kNul[1] = {0};
constexpr std::uint8_t kCrByte[1] = {'\r'};
// Names tried when a packet name exists already before giving up.
constexpr int kCreateAttempts = 64;

using Part = std::span<const std::uint8_t>;

const NodeRecord& RecordOf(const RunNode& node) {
  static const NodeRecord kNoRecord{};
  return node.nodeRecord != nullptr ? *node.nodeRecord : kNoRecord;
}

std::string_view ConfigText(const char* field, std::size_t size) {
  return std::string_view(field, FixedLength(field, size));
}

Part AsPart(const void* p, std::size_t n) { return Part(static_cast<const std::uint8_t*>(p), n); }

// Keeps a packed message's text, with its SEEN-BY and PATH lines, within
// what a reader takes (kPacketTextLimit with the NUL), so that no
// downlink skips it: SEEN-BY lines go from the end first, then PATH lines
// from the start (the last, which names this system, stays), then the
// text is cut after a line (inside its first line when that alone is too
// long; `needCr` then asks for the CR that ends it). True when the text
// itself was cut.
bool FitForReaders(Part& text, Part& seenBy, Part& path, bool& needCr) {
  constexpr std::size_t kRoom = kPacketTextLimit - 1;
  const auto total = [&] { return text.size() + seenBy.size() + path.size(); };
  if (total() <= kRoom) return false;
  // Whole lines: a cut lies just after a CR.
  while (!seenBy.empty() && total() > kRoom) {
    std::size_t end = seenBy.size() - 1;  // the CR that ends the last line
    while (end > 0 && seenBy[end - 1] != '\r') --end;
    seenBy = seenBy.first(end);
  }
  while (total() > kRoom) {
    std::size_t next = 0;
    while (next < path.size() && path[next] != '\r') ++next;
    if (next + 1 >= path.size()) break;  // the last line
    path = path.subspan(next + 1);
  }
  if (total() <= kRoom) return false;
  const std::size_t room = kRoom > seenBy.size() + path.size() ? kRoom - seenBy.size() - path.size() : 0;
  std::size_t keep = room;
  while (keep > 0 && text[keep - 1] != '\r') --keep;
  needCr = keep == 0 && room > 0;
  if (needCr) keep = room - 1;
  text = text.first(keep);
  return true;
}

// Set by CommitPackets when the outbound file system runs low; the early
// close waits for the commit to be durable (HandOnCommittedPackets).
bool gLowDisk = false;

// Whether the outbound and inbound directories share a file system, asked
// once for each pair of names rather than at every commit.
bool OutboundBesideInbound(std::string_view outDir, std::string_view inDir) {
  static std::string knownOut, knownIn;
  static bool known = false, same = false;
  if (!known || outDir != knownOut || inDir != knownIn) {
    knownOut.assign(outDir);
    knownIn.assign(inDir);
    same = plat::SameFileSystem(outDir, inDir);
    known = true;
  }
  return same;
}

void ClearPacket(RunNode& node) {
  std::memset(node.packetPath, 0, sizeof node.packetPath);
  node.committedLength = 0;
}

// The packet's length: the bytes in the file and those in its buffer.
std::uint64_t PacketLength(const RunNode& node) {
  return node.writtenLength + node.buffer.Used();
}

// Closes the handle and gives the buffer back; what it holds is dropped.
void DropHandle(RunNode& node) {
  (void)node.handle.Close();
  node.buffer.GiveBack();
}

// Writes what the buffer holds to the file. True when it was all written;
// on a failure the buffer is emptied all the same and the file holds an
// unknown part of it, which lies after the committed length.
bool WriteOutBuffer(RunNode& node) {
  const Part held = node.buffer.Contents();
  if (held.empty()) return true;
  const bool wrote = node.handle.Write(held);
  if (wrote) node.writtenLength += held.size();
  node.buffer.Clear();
  return wrote;
}

// Appends one whole message (`parts`) to the packet: into the buffer when
// it fits, else the buffer and the message go out in one gather write, so
// a message is never split across writes. True on success.
bool AppendToPacket(RunNode& node, std::span<const Part> parts) {
  std::size_t total = 0;
  for (const Part part : parts) total += part.size();
  if (node.buffer.Append(parts, total)) return true;
  std::array<Part, 8> all{};
  std::size_t n = 0;
  all[n++] = node.buffer.Contents();
  for (const Part part : parts) {
    if (n == all.size()) return false;  // more parts than any caller has
    all[n++] = part;
  }
  const std::size_t held = node.buffer.Used();
  const bool wrote = node.handle.WriteGather(std::span<const Part>(all.data(), n));
  if (wrote) node.writtenLength += held + total;
  node.buffer.Clear();
  return wrote;
}

// Closes an open packet handle after writing out its buffer; with
// `durable` the data is flushed to disk first (elsewhere the commit's
// file-system barrier makes it durable). kDosOk or the DOS error of the
// write, the flush or the close; the handle is closed and the buffer given
// back either way.
int ClosePacketHandle(RunNode& node, bool durable) {
  if (!node.handle.IsOpen()) {
    node.buffer.GiveBack();
    return plat::kDosOk;
  }
  bool wrote = WriteOutBuffer(node);
  if (durable && wrote) wrote = node.handle.Flush();
  node.buffer.GiveBack();
  const int rc = node.handle.Close();
  if (rc != plat::kDosOk) return rc;
  return wrote ? plat::kDosOk : plat::kWriteFault;
}

// Reopens a node's current packet for appending, with a buffer.
int ReopenPacket(RunNode& node) {
  if (OpenFile(node.packetPath, plat::kOpenWrite, plat::Share::Exclusive, node.handle) !=
      plat::kDosOk)
    return -1;
  const std::int64_t end = node.handle.Seek(0, plat::Whence::End);
  if (end < 0) {
    (void)node.handle.Close();
    return -1;
  }
  node.writtenLength = static_cast<std::uint64_t>(end);
  (void)node.buffer.Take();
  return 0;
}

// Cuts the packet at `path` to `length` and writes the two terminating zero
// bytes, flushed to disk when `durable` (else the caller makes it durable).
// 0, or -1 on any failure.
int TerminateAt(const char* path, std::uint32_t length, bool durable) {
  plat::DosFile file;
  if (OpenFile(path, plat::kOpenWrite, plat::Share::Exclusive, file) != plat::kDosOk) return -1;
  bool ok = file.Truncate(length) && file.Seek(length) == static_cast<std::int64_t>(length) &&
            file.Write(kTerminator) && (!durable || file.Flush());
  if (file.Close() != plat::kDosOk) ok = false;
  return ok ? 0 : -1;
}

void LogPathError(const char* text, const char* path) {
  char line[200];
  std::snprintf(line, sizeof line, "%s %s", text, path);
  LogMessage(line, kLogError);
}

int Pack(const char* path, const RunNode& node) {
  PackPacketFn packer = gPackPacket != nullptr ? gPackPacket : LeavePacketForRetry;
  return packer(path, node.packetOrigin, node.packetDest, RecordOf(node));
}

// The three-character extension of `path` replaced by "QQQ".
void QqqName(const char* path, char* out, std::size_t size) {
  const std::size_t n = FixedLength(path, size - 1);
  std::memcpy(out, path, n);
  out[n] = '\0';
  if (n >= 3) std::memcpy(out + n - 3, "QQQ", 3);
}

// The packed message in the head room: the to name, from name and subject
// with their NULs end directly at the text. Returns the offset where the
// to name begins.
std::size_t PlaceNames(MessageRecord& m) {
  const std::size_t to = FixedLength(m.toName, 35), from = FixedLength(m.fromName, 35),
                    subject = FixedLength(m.subject, 71);
  std::size_t at = kMessageHeadRoom - (subject + 1);
  std::memcpy(m.headRoom + at, m.subject, subject);
  m.headRoom[at + subject] = 0;
  at -= from + 1;
  std::memcpy(m.headRoom + at, m.fromName, from);
  m.headRoom[at + from] = 0;
  at -= to + 1;
  std::memcpy(m.headRoom + at, m.toName, to);
  m.headRoom[at + to] = 0;
  return at;
}

// Puts the date text and the 14-byte packed header in front of the names
// at `namesAt`. Returns the offset of the header.
std::size_t PlaceHeader(MessageRecord& m, std::size_t namesAt, std::string_view date,
                        std::uint16_t origNode, std::uint16_t destNode, std::uint16_t origNet,
                        std::uint16_t destNet) {
  if (date.size() > 20) date = date.substr(0, 20);
  std::size_t at = namesAt - (date.size() + 1);
  std::memcpy(m.headRoom + at, date.data(), date.size());
  m.headRoom[at + date.size()] = 0;
  at -= kPackedMessageHeadSize;
  MutableBytes h(m.headRoom + at, kPackedMessageHeadSize);
  PutWord(h, 0, 2);
  PutWord(h, 2, origNode);
  PutWord(h, 4, destNode);
  PutWord(h, 6, origNet);
  PutWord(h, 8, destNet);
  PutWord(h, 10, m.attribute);
  PutWord(h, 12, m.cost);
  return at;
}

bool WantsReformattedDate(const RunNode& node, const MessageRecord& m) {
  return (RecordOf(node).options & kNodeReformatDate) != 0 || m.dateText[0] == '\0';
}

// Removes the first line that begins with `prefix`, when there is one.
void RemoveKludge(char* text, std::string_view prefix) {
  if (char* line = FindLine(text, prefix)) RemoveFirstLine(line);
}

// Closes `node`'s packet at the size limit: terminated, closed and kept in
// finishedPackets until the next commit renames it. 0, or 1 on a failure.
int FinishAtSizeLimit(RunNode& node) {
  FinishedPacket* entry = new (std::nothrow) FinishedPacket;
  if (entry == nullptr) {
    LogMessage("Not enough memory available", kLogError);
    return 1;
  }
  const Part terminator[] = {Part(kTerminator)};
  const bool wrote = AppendToPacket(node, terminator);
  if (!wrote || ClosePacketHandle(node, false) != plat::kDosOk) {
    delete entry;
    DropHandle(node);
    LogMessage("Cannot write to PKT file.", 0);
    return 1;
  }
  SetFixedText(entry->path, sizeof entry->path, node.packetPath);
  entry->committedLength = node.committedLength;
  entry->next = node.finishedPackets;
  node.finishedPackets = entry;
  ClearPacket(node);
  return 0;
}

}  // namespace

void ReadPacketProductCode() { gProductCode = ProductCodeFromEnvironment(); }

std::uint8_t PacketProductCode() { return gProductCode; }

void EncodePacketHeader(const NodeAddress& origin, const NodeAddress& dest,
                        const NodeRecord& record, const std::tm& now, std::uint8_t productCode,
                        MutableBytes out) {
  using namespace pkt_hdr;
  std::memset(out.data(), 0, kPacketHeaderSize);
  const bool plus = record.capability == kCapabilityType2Plus;
  PutWord(out, origNode.off, origin.node);
  PutWord(out, destNode.off, dest.node);
  PutWord(out, year.off, static_cast<std::uint16_t>(now.tm_year + 1900));
  PutWord(out, month.off, static_cast<std::uint16_t>(now.tm_mon));
  PutWord(out, day.off, static_cast<std::uint16_t>(now.tm_mday));
  PutWord(out, hour.off, static_cast<std::uint16_t>(now.tm_hour));
  PutWord(out, minute.off, static_cast<std::uint16_t>(now.tm_min));
  PutWord(out, second.off, static_cast<std::uint16_t>(now.tm_sec));
  PutWord(out, packetType.off, 2);
  PutWord(out, origNet.off, origin.net);
  PutWord(out, destNet.off, dest.net);
  PutByte(out, productLow.off, productCode);
  PutByte(out, revisionMajor.off, 1);
  const std::size_t pwd = FixedLength(record.packetPwd, 8);
  std::memcpy(out.data() + password.off, record.packetPwd, pwd);
  PutWord(out, qOrigZone.off, origin.zone);
  PutWord(out, qDestZone.off, dest.zone);
  PutWord(out, capWordSwapped.off, plus ? 0x0100 : 0);
  PutByte(out, revisionMinor.off, 2);
  PutWord(out, capWord.off, plus ? 0x0001 : 0);
  PutWord(out, origZone.off, origin.zone);
  PutWord(out, destZone.off, dest.zone);
  PutWord(out, origPoint.off, origin.point);
  PutWord(out, destPoint.off, dest.point);
}

void FormatPacketDate(const MessageRecord& m, char* out, std::size_t size) {
  const unsigned month = (m.month >= 1 && m.month <= 12) ? m.month : 1u;
  char text[64];
  std::snprintf(text, sizeof text, "%02u %.3s %02u  %02u:%02u:%02u", m.day % 100u,
                kMonthAbbrev + (month - 1) * 3, m.year % 100u, m.hour % 100u, m.minute % 100u,
                m.second % 100u);
  SetFixedText(out, size < 21 ? size : 21, text);
}

void SetPackPacketHandler(PackPacketFn packer) { gPackPacket = packer; }

int LeavePacketForRetry(const char* path, const NodeAddress&, const NodeAddress&,
                        const NodeRecord&) {
  char qqq[kPacketPathSize];
  QqqName(path, qqq, sizeof qqq);
  if (std::strcmp(qqq, path) != 0 && plat::RenameFile(path, qqq) != plat::kDosOk)
    LogPathError("ERROR: Cannot rename", path);
  return 1;
}

int CreatePacket(RunNode& node) {
  ClearPacket(node);
  const std::string_view outDir = ConfigText(gConfig.outPath, sizeof gConfig.outPath);
  std::tm now{};
  for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
    std::uint32_t serial = 0;
    if (!NextPacketSerial(serial)) break;
    char name[16];
    std::snprintf(name, sizeof name, "%08lX.TMP", static_cast<unsigned long>(serial));
    const std::string path = plat::JoinPath(outDir, name);
    if (path.size() >= kPacketPathSize) break;
    // Serials never repeat, but a packet left by another program under such
    // a name keeps it: the names it goes through later (.QQQ while waiting,
    // .PKT while compressed) must be free too.
    char other[kPacketPathSize];
    QqqName(path.c_str(), other, sizeof other);
    if (plat::FileExists(other)) continue;
    std::memcpy(other + std::strlen(other) - 3, "PKT", 3);
    if (plat::FileExists(other)) continue;
    const int rc = OpenFile(path, plat::kOpenReadWrite | plat::kOpenNew, plat::Share::Exclusive,
                            node.handle);
    if (rc == plat::kFileExists) continue;  // never truncate a packet of an earlier run
    if (rc != plat::kDosOk) break;
    now = plat::LocalTime(plat::Now());
    std::array<std::uint8_t, kPacketHeaderSize> header{};
    EncodePacketHeader(node.packetOrigin, node.packetDest, RecordOf(node), now, gProductCode,
                       header);
    if (!node.handle.Write(header)) {
      (void)node.handle.Close();
      (void)plat::DeleteFile(path);
      break;
    }
    SetFixedText(node.packetPath, sizeof node.packetPath, path);
    node.writtenLength = header.size();
    (void)node.buffer.Take();
    return 0;
  }
  DropHandle(node);
  ClearPacket(node);
  return -1;
}

int ForwardEchomail(RunNodeList& nodes, MessageRecord& message, bool tiny,
                    const NodeSet& forwardSet) {
  char* text = message.text;
  if ((gConfig.mailOptions & kMailRemoveNetmailKludges) != 0) {
    RemoveKludge(text, "\x01INTL");
    RemoveKludge(text, "\x01" "FMPT");
    RemoveKludge(text, "\x01TOPT");
  }
  const std::size_t namesAt = PlaceNames(message);

  // The text ends in exactly one CR; the SEEN-BY and PATH lines follow it in
  // the write. A text that fills its buffer gets the CR as a part of its own.
  std::size_t textLength = FixedLength(text, kMessageTextRoom);
  while (textLength > 0 && (text[textLength - 1] == '\r' || text[textLength - 1] == '\n'))
    --textLength;
  bool separateCr = false;
  if (textLength + 1 < kMessageTextRoom) {
    text[textLength++] = '\r';
    text[textLength] = '\0';
  } else {
    separateCr = true;
  }
  const Part seenBy = AsPart(message.seenBy, FixedLength(message.seenBy, kSeenBySize));
  const Part tinySeenBy =
      AsPart(message.tinySeenBy, FixedLength(message.tinySeenBy, kTinySeenBySize));
  const Part pathLines = AsPart(message.path, FixedLength(message.path, kPathSize));
  const std::string_view toName(message.toName, FixedLength(message.toName, 35));

  char regenerated[21] = {};
  bool cutShown = false;
  const std::size_t limit = static_cast<std::size_t>(gConfig.maxPktSize) * 1000u;
  const std::size_t count = nodes.count < kMaxRunNodes ? nodes.count : kMaxRunNodes;
  for (std::size_t i = 0; i < count; ++i) {
    if (forwardSet.bits[i >> 3] == 0) {  // a whole byte without targets
      i |= 7;
      continue;
    }
    if (!forwardSet.Test(i)) continue;
    RunNode& node = nodes.nodes[i];
    const NodeRecord& record = RecordOf(node);
    if ((record.options & kNodeActive) == 0 &&
        !plat::EqualCaseBlind(toName,
                              std::string_view(record.sysopName,
                                               FixedLength(record.sysopName, 36))))
      continue;
    if (!node.handle.IsOpen()) {
      const int opened = node.packetPath[0] == '\0' ? CreatePacket(node) : ReopenPacket(node);
      if (opened != 0) return 1;
    }
    std::string_view date;
    if (WantsReformattedDate(node, message)) {
      if (regenerated[0] == '\0') FormatPacketDate(message, regenerated, sizeof regenerated);
      date = regenerated;
    } else {
      date = std::string_view(message.dateText, FixedLength(message.dateText, 20));
    }
    const std::size_t headerAt =
        PlaceHeader(message, namesAt, date, node.packetOrigin.node, node.packetDest.node,
                    node.packetOrigin.net, node.packetDest.net);
    const bool useTiny = tiny || (record.options & kNodeTinySeenBy) != 0;
    // A text that fills its buffer (the separate CR) is always cut.
    Part body = AsPart(text, textLength), lines = useTiny ? tinySeenBy : seenBy, path = pathLines;
    bool cr = separateCr;
    if (FitForReaders(body, lines, path, cr) && !cutShown) {
      cutShown = true;
      LogMessage("Message text cut to the length a packet reader takes", kLogError);
    }
    const Part parts[] = {
        AsPart(message.headRoom + headerAt, kMessageHeadRoom - headerAt),
        body,
        cr ? Part(kCrByte) : Part(),
        lines,
        path,
        Part(kNul),
    };
    if (!AppendToPacket(node, parts)) {
      LogMessage("Cannot write to PKT file.", 0);
      return 1;
    }
    ++node.pendingSent;
    if (limit != 0 && PacketLength(node) >= limit && FinishAtSizeLimit(node) != 0) return 1;
  }
  return 0;
}

int CommitPackets(RunNodeList& nodes) {
  // Every length is noted before any becomes the committed one, so that a
  // failed commit leaves all of them at the previous commit.
  static std::uint32_t lengths[kMaxRunNodes];
  const std::size_t count = nodes.count < kMaxRunNodes ? nodes.count : kMaxRunNodes;
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < count; ++i) {
    RunNode& node = nodes.nodes[i];
    if (node.packetPath[0] == '\0') continue;
    std::int64_t length = -1;
    if (node.handle.IsOpen()) {
      // The handle stays open for the next inbound packet.
      if (!WriteOutBuffer(node)) {
        LogMessage("Cannot write to PKT file.", 0);
        return 1;
      }
      length = static_cast<std::int64_t>(node.writtenLength);
    } else {
      std::uint64_t size = 0;
      if (plat::GetFileSize(node.packetPath, size) == plat::kDosOk)
        length = static_cast<std::int64_t>(size);
    }
    if (length < 0 || length > 0xFFFFFFFFll) {
      LogMessage("ERROR: Cannot determine length of file", kLogError);
      return 1;
    }
    lengths[i] = static_cast<std::uint32_t>(length);
  }
  for (std::size_t i = 0; i < count; ++i) {
    RunNode& node = nodes.nodes[i];
    if (node.packetPath[0] == '\0') continue;
    node.committedLength = lengths[i];
    total += lengths[i];
  }

  // Packets closed at the size limit are committed whole now; they are
  // handed on (renamed ".QQQ") by HandOnCommittedPackets once the commit
  // is durable, so that a crash before that can still cut them back.
  for (std::size_t i = 0; i < count; ++i) {
    for (FinishedPacket* entry = nodes.nodes[i].finishedPackets; entry != nullptr;
         entry = entry->next) {
      if (entry->committed == 0) entry->committed = kFinishedCommitted;
    }
  }

  const std::string_view outDir = ConfigText(gConfig.outPath, sizeof gConfig.outPath);
  const std::string_view inDir = ConfigText(gConfig.inPath, sizeof gConfig.inPath);
  if (!outDir.empty() && OutboundBesideInbound(outDir, inDir)) {
    const std::int64_t free = plat::FreeDiskSpace(outDir);
    if (free >= 0 && static_cast<std::uint64_t>(free) < total) gLowDisk = true;
  }
  for (std::size_t i = 0; i < count; ++i) nodes.nodes[i].sent = nodes.nodes[i].pendingSent;
  return 0;
}

bool OutboundLowOnDisk() { return gLowDisk; }

void SealCommittedPackets(RunNodeList& nodes) {
  const std::size_t count = nodes.count < kMaxRunNodes ? nodes.count : kMaxRunNodes;
  for (std::size_t i = 0; i < count; ++i) {
    for (FinishedPacket* entry = nodes.nodes[i].finishedPackets; entry != nullptr;
         entry = entry->next) {
      if (entry->committed == kFinishedCommitted) entry->committed = kFinishedSealed;
    }
  }
}

void HandOnCommittedPackets(RunNodeList& nodes) {
  const std::size_t count = nodes.count < kMaxRunNodes ? nodes.count : kMaxRunNodes;
  for (std::size_t i = 0; i < count; ++i) {
    for (FinishedPacket* entry = nodes.nodes[i].finishedPackets; entry != nullptr;
         entry = entry->next) {
      if (entry->committed != kFinishedSealed) continue;
      char qqq[kPacketPathSize];
      QqqName(entry->path, qqq, sizeof qqq);
      // The content is committed either way; a packet that keeps its name
      // is still handed on at the end of the run.
      if (plat::RenameFile(entry->path, qqq) == plat::kDosOk)
        SetFixedText(entry->path, sizeof entry->path, qqq);
      else
        LogPathError("ERROR: Cannot rename", entry->path);
      entry->committed = kFinishedHandedOn;
    }
  }
}

int FreeDiskSpaceIfLow(RunNodeList& nodes) {
  if (!gLowDisk) return 0;
  gLowDisk = false;
  LogMessage("\nFreeing up diskspace...", 0);
  return CloseAllPackets(nodes);
}

void CloseOpenPackets(RunNodeList& nodes) {
  for (std::size_t i = 0; i < nodes.count; ++i) {
    RunNode& node = nodes.nodes[i];
    if (node.packetPath[0] != '\0') (void)ClosePacketHandle(node, false);
  }
}

int ReleasePacketHandle(RunNode& node) {
  return ClosePacketHandle(node, false) == plat::kDosOk ? 0 : 1;
}

int CloseAllPackets(RunNodeList& nodes) {
  for (std::size_t i = 0; i < nodes.count; ++i) {
    RunNode& node = nodes.nodes[i];
    if (node.packetPath[0] == '\0') continue;
    // Every packet is cut back to its committed length below: what the
    // buffer still holds came after the last commit and is not written,
    // so that a full disk cannot keep the committed mail from leaving.
    node.buffer.Clear();
    if (ClosePacketHandle(node, false) != plat::kDosOk) {
      LogMessage("ERROR: Cannot close file", kLogError);
      return 1;
    }
    if (node.committedLength == 0) {
      (void)plat::DeleteFile(node.packetPath);
      ClearPacket(node);
    }
  }
  bool terminated = false;
  for (std::size_t i = 0; i < nodes.count; ++i) {
    RunNode& node = nodes.nodes[i];
    if (node.packetPath[0] == '\0') continue;
    if (TerminateAt(node.packetPath, node.committedLength, false) != 0) {
      LogMessage("ERROR: Cannot adjust length of file", kLogError);
      return 1;
    }
    terminated = true;
  }
  // One barrier makes every terminated packet durable before any is handed on.
  if (terminated && plat::SyncWrittenFileSystems() != plat::kDosOk) {
    LogMessage("ERROR: Cannot adjust length of file", kLogError);
    return 1;
  }
  for (std::size_t i = 0; i < nodes.count; ++i) {
    RunNode& node = nodes.nodes[i];
    // The list is newest first: reverse it to hand the packets on in order.
    FinishedPacket* oldest = nullptr;
    while (FinishedPacket* entry = node.finishedPackets) {
      node.finishedPackets = entry->next;
      entry->next = oldest;
      oldest = entry;
    }
    int failed = 0;
    while (FinishedPacket* entry = oldest) {
      oldest = entry->next;
      if (failed == 0) {
        if (entry->committed != 0) {
          (void)Pack(entry->path, node);
        } else if (entry->committedLength != 0) {
          // Closed at the size limit by data of a packet that was not
          // committed: what was committed before it still leaves.
          if (TerminateAt(entry->path, entry->committedLength, true) != 0) {
            LogMessage("ERROR: Cannot adjust length of file", kLogError);
            failed = 1;
          } else {
            (void)Pack(entry->path, node);
          }
        } else {
          (void)plat::DeleteFile(entry->path);
        }
      }
      if (failed != 0) {
        // Keep the rest for the next call rather than lose them.
        entry->next = node.finishedPackets;
        node.finishedPackets = entry;
        continue;
      }
      delete entry;
    }
    if (failed != 0) return 1;
    if (node.packetPath[0] != '\0') {
      if (node.committedLength != 0)
        (void)Pack(node.packetPath, node);
      else
        (void)plat::DeleteFile(node.packetPath);
      ClearPacket(node);
    }
  }
  return 0;
}

int WriteNetmailPacket(MessageRecord& message, RunNode& node, bool withSeenByPath) {
  if (!node.handle.IsOpen()) {
    if (node.packetPath[0] != '\0') {
      if (ReopenPacket(node) != 0) {
        LogMessage("Cannot open netmail PKT file", kLogError);
        return 1;
      }
    } else if (CreatePacket(node) != 0) {
      LogMessage("Cannot create new netmail PKT file", kLogError);
      return 1;
    }
  }
  const std::size_t namesAt = PlaceNames(message);
  std::string_view date;
  if (WantsReformattedDate(node, message)) {
    if (message.dateOut[0] == '\0')
      FormatPacketDate(message, message.dateOut, sizeof message.dateOut);
    date = std::string_view(message.dateOut, FixedLength(message.dateOut, 20));
  } else {
    date = std::string_view(message.dateText, FixedLength(message.dateText, 20));
  }
  const std::size_t headerAt =
      PlaceHeader(message, namesAt, date, message.origin.node, message.destination.node,
                  message.origin.net, message.destination.net);
  const std::size_t textLength = FixedLength(message.text, kMessageTextRoom);
  const std::size_t seenByLength = withSeenByPath ? FixedLength(message.seenBy, kSeenBySize) : 0;
  const std::size_t pathLength = withSeenByPath ? FixedLength(message.path, kPathSize) : 0;
  const Part parts[] = {
      AsPart(message.headRoom + headerAt, kMessageHeadRoom - headerAt),
      AsPart(message.text, textLength),
      AsPart(message.seenBy, seenByLength),
      AsPart(message.path, pathLength),
      Part(kNul),
  };
  // Echomail held for the packet goes first.
  if (!WriteOutBuffer(node)) {
    DropHandle(node);
    LogMessage("ERROR: Cannot write to PKT file", kLogError);
    return 1;
  }
  const std::int64_t before = node.handle.Tell();
  const bool wrote = node.handle.WriteGather(parts);
  const std::int64_t length = node.handle.Size();
  if (wrote && length < 0) {
    DropHandle(node);
    LogMessage("ERROR: Cannot determine length of file", kLogError);
    return 1;
  }
  if (!wrote) {
    // Cut the broken message off so that the next one follows a whole one.
    if (before >= 0) (void)node.handle.Truncate(static_cast<std::uint64_t>(before));
    DropHandle(node);
    LogMessage("ERROR: Cannot write to PKT file", kLogError);
    return 1;
  }
  if (ClosePacketHandle(node, true) != plat::kDosOk) {
    LogMessage("ERROR: Cannot write to PKT file", kLogError);
    return 1;
  }
  node.committedLength = static_cast<std::uint32_t>(length);
  return 0;
}

int FinishNetmailPacket(RunNode& node) {
  if (node.packetPath[0] == '\0') return 0;
  (void)ClosePacketHandle(node, true);
  if (node.committedLength == 0) {
    (void)plat::DeleteFile(node.packetPath);
    ClearPacket(node);
    return 0;
  }
  if (TerminateAt(node.packetPath, node.committedLength, true) != 0) {
    LogMessage("ERROR: Cannot adjust length of file", kLogError);
    return 1;
  }
  (void)Pack(node.packetPath, node);
  ClearPacket(node);
  return 0;
}

void ListJournalPackets(const RunNodeList& nodes, std::vector<JournalPacket>& out) {
  const auto endsWithQqq = [](std::string_view path) {
    return path.size() >= 3 && plat::EqualCaseBlind(path.substr(path.size() - 3), "QQQ");
  };
  for (std::size_t i = 0; i < nodes.count; ++i) {
    const RunNode& node = nodes.nodes[i];
    if (node.packetPath[0] != '\0')
      out.push_back({plat::ResolvePath(node.packetPath), node.committedLength});
    for (const FinishedPacket* f = node.finishedPackets; f != nullptr; f = f->next) {
      const std::string path = plat::ResolvePath(f->path);
      if (f->committed == 0) {
        out.push_back({path, f->committedLength});
      } else if (!endsWithQqq(path)) {
        // Committed whole but not renamed: terminated at its full length.
        std::uint64_t size = 0;
        if (plat::GetFileSize(path, size) == plat::kDosOk && size >= 2 && size - 2 <= 0xFFFFFFFFu)
          out.push_back({path, static_cast<std::uint32_t>(size - 2)});
      }
    }
  }
}

}  // namespace morvo
