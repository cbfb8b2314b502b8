// The crash journal: its records, the recovery at the start of a command
// and the commit points of a run.
#include "recovery/toss_journal.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <span>

#include "common/crc32.h"
#include "common/log.h"
#include "common/packet_header.h"
#include "common/stored_message.h"
#include "msgbase/hudson/hudson_temp_recovery.h"
#include "msgbase/hudson/hudson_withdraw.h"
#include "msgbase/jam/jam_withdraw.h"
#include "msgbase/jam/jam_write.h"
#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "platform/dos_names.h"
#include "platform/dos_system.h"
#include "platform/sync_barrier.h"
#include "platform/worker_thread.h"

namespace morvo {
namespace {

constexpr std::uint8_t kCommitKind = 'C';
constexpr std::uint8_t kJamKind = 'J';
constexpr std::uint8_t kCarriedKind = 'W';  // a JAM record an earlier recovery could not withdraw
constexpr std::uint8_t kHudsonExtentKind = 'H';
constexpr std::uint8_t kUpdateKind = 'U';
constexpr std::uint8_t kUpdateInfoKind = 'V';
constexpr std::uint8_t kUpdateEndKind = 'E';
constexpr std::uint8_t kFlagTossing = 1;
constexpr std::uint8_t kFlagHudson = 2;
constexpr std::uint8_t kFlagEnded = 4;
constexpr std::size_t kRecordHead = 6;
constexpr std::uint8_t kTerminator[2] = {0, 0};

// ---- Encoding -------------------------------------------------------------

struct Writer {
  std::vector<std::uint8_t>& out;
  void Byte(std::uint8_t v) { out.push_back(v); }
  void Word(std::uint16_t v) {
    Byte(static_cast<std::uint8_t>(v));
    Byte(static_cast<std::uint8_t>(v >> 8));
  }
  void Dword(std::uint32_t v) {
    Word(static_cast<std::uint16_t>(v));
    Word(static_cast<std::uint16_t>(v >> 16));
  }
  void Qword(std::uint64_t v) {
    Dword(static_cast<std::uint32_t>(v));
    Dword(static_cast<std::uint32_t>(v >> 32));
  }
  void Text(std::string_view s) {
    const std::size_t n = s.size() < 0xFFFF ? s.size() : 0xFFFF;
    Word(static_cast<std::uint16_t>(n));
    out.insert(out.end(), s.begin(), s.begin() + static_cast<std::ptrdiff_t>(n));
  }
};

std::size_t BeginRecord(std::vector<std::uint8_t>& out, std::uint8_t kind) {
  const std::size_t start = out.size();
  out.push_back(kind);
  out.push_back(0);
  out.resize(out.size() + 4);
  return start;
}

void EndRecord(std::vector<std::uint8_t>& out, std::size_t start) {
  const auto length = static_cast<std::uint32_t>(out.size() - start - kRecordHead);
  PutDword(MutableBytes(out.data() + start, kRecordHead), 2, length);
  const std::uint32_t crc = CrcExactCounted(out.data() + start, out.size() - start);
  Writer{out}.Dword(crc);
}

// ---- Decoding -------------------------------------------------------------

struct Reader {
  Bytes in;
  std::size_t at = 0;
  bool ok = true;
  bool Has(std::size_t n) {
    if (in.size() - at < n) ok = false;
    return ok;
  }
  std::uint8_t Byte() { return Has(1) ? in[at++] : 0; }
  std::uint16_t Word() {
    if (!Has(2)) return 0;
    const std::uint16_t v = GetWord(in, at);
    at += 2;
    return v;
  }
  std::uint32_t Dword() {
    if (!Has(4)) return 0;
    const std::uint32_t v = GetDword(in, at);
    at += 4;
    return v;
  }
  std::uint64_t Qword() {
    const std::uint64_t low = Dword();
    return low | static_cast<std::uint64_t>(Dword()) << 32;
  }
  std::string Text() {
    const std::size_t n = Word();
    if (!Has(n)) return {};
    std::string s(reinterpret_cast<const char*>(in.data() + at), n);
    at += n;
    return s;
  }
};

void DecodeMarks(Reader& r, JournalMarks& m) {
  m.hudsonDir = r.Text();
  m.hudsonSharing = r.Byte() != 0;
  const std::uint32_t hudson = r.Dword();
  for (std::uint32_t i = 0; i < hudson && r.ok; ++i) {
    HudsonMark h;
    h.position = r.Dword();
    h.msgNum = r.Word();
    h.kind = r.Byte();
    h.board = r.Byte();
    h.newText = r.Byte() != 0;
    h.startBlock = r.Word();
    h.numBlocks = r.Word();
    m.hudson.push_back(h);
  }
  const std::uint32_t bases = r.Dword();
  for (std::uint32_t i = 0; i < bases && r.ok; ++i) {
    JournalJamMarks j;
    j.base = r.Text();
    const std::uint32_t n = r.Dword();
    for (std::uint32_t k = 0; k < n && r.ok; ++k) {
      JamSentMark mark;
      mark.msgNum = r.Dword();
      mark.subfieldLen = r.Dword();
      mark.txtLen = r.Dword();
      mark.dateWritten = r.Dword();
      mark.msgIdCrc = r.Dword();
      mark.hdrOffset = r.Dword();
      j.marks.push_back(mark);
    }
    m.jam.push_back(std::move(j));
  }
}

void EncodeMarks(Writer& w, const JournalMarks& m) {
  w.Text(m.hudsonDir);
  w.Byte(m.hudsonSharing ? 1 : 0);
  w.Dword(static_cast<std::uint32_t>(m.hudson.size()));
  for (const HudsonMark& h : m.hudson) {
    w.Dword(h.position);
    w.Word(h.msgNum);
    w.Byte(h.kind);
    w.Byte(h.board);
    w.Byte(h.newText ? 1 : 0);
    w.Word(h.startBlock);
    w.Word(h.numBlocks);
  }
  w.Dword(static_cast<std::uint32_t>(m.jam.size()));
  for (const JournalJamMarks& j : m.jam) {
    w.Text(j.base);
    w.Dword(static_cast<std::uint32_t>(j.marks.size()));
    for (const JamSentMark& mark : j.marks)
      for (std::uint32_t v :
           {mark.msgNum, mark.subfieldLen, mark.txtLen, mark.dateWritten, mark.msgIdCrc, mark.hdrOffset})
        w.Dword(v);
  }
}

bool DecodeCommit(Bytes payload, JournalCommit& c) {
  Reader r{payload};
  const std::uint8_t flags = r.Byte();
  c.tossing = (flags & kFlagTossing) != 0;
  c.ended = (flags & kFlagEnded) != 0;
  const std::uint32_t inputs = r.Dword();
  c.inputs.clear();
  for (std::uint32_t i = 0; i < inputs && r.ok; ++i) {
    JournalInput in;
    in.path = r.Text();
    in.size = r.Qword();
    in.time = static_cast<std::int64_t>(r.Qword());
    c.inputs.push_back(std::move(in));
  }
  c.jamCovered = r.Dword();
  c.outDir = r.Text();
  c.hudson = JournalHudson{};
  if (flags & kFlagHudson) {
    c.hudson.open = true;
    c.hudson.hdr = r.Text();
    c.hudson.txt = r.Text();
    c.hudson.idx = r.Text();
    c.hudson.toIdx = r.Text();
    c.hudson.info = r.Text();
    c.hudson.headers = r.Dword();
    c.hudson.blocks = r.Dword();
    if (r.Has(kHudsonInfoSize)) {
      std::memcpy(c.hudson.infoImage.data(), payload.data() + r.at, kHudsonInfoSize);
      r.at += kHudsonInfoSize;
    }
  }
  const std::uint32_t packets = r.Dword();
  c.packets.clear();
  for (std::uint32_t i = 0; i < packets && r.ok; ++i) {
    JournalPacket p;
    p.path = r.Text();
    p.committedLength = r.Dword();
    c.packets.push_back(std::move(p));
  }
  const std::uint32_t keys = r.Dword();
  c.keys.clear();
  for (std::uint32_t i = 0; i < keys && r.ok; ++i) c.keys.push_back(r.Dword());
  for (std::vector<std::string>* list : {&c.temps, &c.tempDirs}) {
    const std::uint32_t n = r.Dword();
    list->clear();
    for (std::uint32_t i = 0; i < n && r.ok; ++i) list->push_back(r.Text());
  }
  // Written after the rest, so that a record without them still reads.
  if (c.hudson.open && r.at < payload.size()) {
    c.hudson.hasPrint = r.Byte() != 0;
    c.hudson.lastPrint = r.Dword();
  }
  c.confirms.assign(c.keys.size(), 0);
  if (r.at < payload.size()) {
    const std::uint32_t n = r.Dword();
    for (std::uint32_t i = 0; i < n && r.ok; ++i) {
      const std::uint64_t v = r.Qword();
      if (i < c.confirms.size()) c.confirms[i] = v;
    }
  }
  c.marks = JournalMarks{};
  if (r.ok && r.at < payload.size()) DecodeMarks(r, c.marks);
  return r.ok && r.at == payload.size();
}

bool DecodeJam(Bytes payload, JournalJam& j) {
  Reader r{payload};
  j.base = r.Text();
  j.msgNum = r.Dword();
  j.idx = r.Dword();
  j.hdr = r.Dword();
  j.txt = r.Dword();
  JamFingerprint& f = j.fingerprint;
  f.subfieldLen = r.Dword();
  f.txtLen = r.Dword();
  f.dateWritten = r.Dword();
  f.dateProcessed = r.Dword();
  f.attribute = r.Dword();
  f.msgIdCrc = r.Dword();
  f.replyCrc = r.Dword();
  return r.ok && r.at == payload.size();
}

bool DecodeUpdate(Bytes payload, HudsonUpdateNote& u) {
  Reader r{payload};
  u.baseDir = r.Text();
  u.headerOffset = r.Dword();
  u.blockOffset = r.Dword();
  u.headers = r.Dword();
  u.textBytes = r.Dword();
  for (std::array<std::uint8_t, kHudsonInfoSize>* image : {&u.before, &u.after}) {
    if (!r.Has(kHudsonInfoSize)) break;
    std::memcpy(image->data(), payload.data() + r.at, kHudsonInfoSize);
    r.at += kHudsonInfoSize;
  }
  return r.ok && r.at == payload.size();
}

// ---- The run's journal ------------------------------------------------------

// Disk space kept reserved past the journal's end, so that a commit record
// still goes in when the disk has filled up with the mail it commits.
constexpr std::uint64_t kJournalReserve = 1u << 20;

struct RunJournal {
  bool active = false;
  bool broken = false;  // a write failed: no later commit point is recorded
  std::uint64_t reservedTo = 0;  // the end of the space reserved so far
  std::uint64_t noReserveBefore = 0;  // no new attempt while the end is below
  plat::DosFile file;
  std::uint64_t end = 0;  // the file's length: only this process writes it
  std::vector<JournalJam> pending;
};

RunJournal gJournal;

// The journal's file from the last recovery on, and whether the run that
// ended it kept it for the next run's recovery: a Hudson update after the
// end appends its records there only when it was not kept.
std::string gJournalPath;
bool gJournalKept = false;

// The JAM records this process's journal left pending (those its recovery
// carried over and those its end could not withdraw), while `gLeftKnown`:
// what the file holds after the run, without reading it back.
std::vector<JournalJam> gLeft;
bool gLeftKnown = false;

void LogPath(const char* text, std::string_view path) {
  char line[400];
  std::snprintf(line, sizeof line, "%s %.*s", text, static_cast<int>(path.size()), path.data());
  LogMessage(line, kLogError);
}

// Renews the reserve when less than half of it is left past `end`
// (best effort: a file system that cannot reserve simply has none).
void KeepReserve(std::uint64_t end) {
  if (gJournal.reservedTo >= end + kJournalReserve / 2 || end < gJournal.noReserveBefore) return;
  // On a nearly full disk a smaller reserve still holds a commit record.
  for (std::uint64_t size = kJournalReserve; size >= kJournalReserve / 64; size /= 4) {
    if (gJournal.reservedTo >= end + size) return;
    if (gJournal.file.Reserve(end, size)) {
      gJournal.reservedTo = end + size;
      return;
    }
  }
  // No room, or a file system that cannot reserve: tried again only once
  // the journal has grown by a reserve's size.
  gJournal.noReserveBefore = end + kJournalReserve;
}

// Appends `bytes` at the end of the journal (one positional write at the
// length kept); a write that does not go through whole is cut off again,
// so the file never ends in half a record that later records would follow.
// The lock orders the appends of the tossing thread and of a commit
// group's worker (which writes only through here); every other use of the
// journal waits for the worker first.
std::mutex gAppendLock;

bool Append(const std::vector<std::uint8_t>& bytes, bool flush) {
  const std::lock_guard<std::mutex> hold(gAppendLock);
  if (gJournal.broken || !gJournal.file.IsOpen()) return false;
  bool ok = gJournal.file.WriteAt(gJournal.end, bytes) && (!flush || gJournal.file.Flush());
  if (!ok) {
    (void)gJournal.file.Truncate(gJournal.end);
    gJournal.broken = true;
    return false;
  }
  gJournal.end += bytes.size();
  KeepReserve(gJournal.end);
  return true;
}

// The 'J' records of a batch of appends go into the journal in one write.
// Between JournalBeginJamBatch and JournalEndJamBatch the records of JAM
// appends are gathered here and written in one write at the end.
bool gBatching = false;
std::vector<std::uint8_t> gBatchBytes;
std::vector<JournalJam> gBatchJams;

// The journal's record of one JAM append, added to `bytes` and `jams`.
void AddJamRecord(const char* basePath, const JamAppendNote& n, std::vector<std::uint8_t>& bytes,
                  std::vector<JournalJam>& jams) {
  JournalJam j;
  j.base = basePath;
  j.msgNum = n.msgNum;
  j.idx = static_cast<std::uint32_t>(n.idxSize);
  j.hdr = static_cast<std::uint32_t>(n.hdrSize);
  j.txt = static_cast<std::uint32_t>(n.txtSize);
  j.fingerprint = FingerprintOf(n.header);
  EncodeJournalJam(j, bytes);
  jams.push_back(std::move(j));
}

bool ObserveJamAppend(const char* basePath, std::span<const JamAppendNote> notes) {
  if (!gJournal.active) return true;
  if (gBatching) {
    for (const JamAppendNote& n : notes) AddJamRecord(basePath, n, gBatchBytes, gBatchJams);
    return true;
  }
  std::vector<JournalJam> jams;
  jams.reserve(notes.size());
  std::vector<std::uint8_t> bytes;
  for (const JamAppendNote& n : notes) AddJamRecord(basePath, n, bytes, jams);
  // No flush: the records only have to precede the messages for a process
  // that dies; the data of both lie in the same page cache.
  if (!Append(bytes, false)) return false;
  for (JournalJam& j : jams) gJournal.pending.push_back(std::move(j));
  return true;
}

// Appends a record to the journal after its end (a Hudson update at the
// end of a run), flushed; cut off again when it does not go through whole.
bool AppendAfterEnd(const std::vector<std::uint8_t>& bytes) {
  if (gJournalPath.empty() || gJournalKept) return false;
  plat::DosFile f;
  if (plat::DosFile::Open(gJournalPath, plat::kOpenReadWrite | plat::kOpenCreate | plat::kOpenNoFollow,
                          plat::Share::Exclusive, f) != plat::kDosOk)
    return false;
  const std::int64_t end = f.Size();
  bool ok = end >= 0 && f.WriteAt(static_cast<std::uint64_t>(end), bytes) && f.Flush();
  if (!ok && end >= 0) (void)f.Truncate(static_cast<std::uint64_t>(end));
  return f.Close() == plat::kDosOk && ok;
}

// No flush, as for JAM appends: the record has only to precede the write
// for a process that dies.
bool ObserveHudsonAppend(const HudsonAppendNote& note) {
  if (!gJournal.active) return true;
  std::vector<std::uint8_t> bytes;
  const std::size_t start = BeginRecord(bytes, kHudsonExtentKind);
  Writer w{bytes};
  w.Dword(note.headers);
  w.Dword(note.blocks);
  w.Byte(note.info ? 1 : 0);
  w.Dword(note.infoCrc);
  EndRecord(bytes, start);
  return Append(bytes, false);
}

bool ObserveHudsonUpdate(HudsonUpdateStage stage, const HudsonUpdateNote& note) {
  std::vector<std::uint8_t> bytes;
  EncodeJournalUpdate(stage, note, bytes);
  const bool ok = gJournal.active ? Append(bytes, true) : AppendAfterEnd(bytes);
  if (!ok && stage == HudsonUpdateStage::kStart)
    LogMessage("Can't write to the crash journal", kLogError);
  return ok;
}

// Withdraws `list` newest first; what fails stays in `left` (oldest first).
int WithdrawAll(const std::vector<JournalJam>& list, std::vector<JournalJam>& left) {
  int rc = 0;
  left.clear();
  for (std::size_t i = list.size(); i-- > 0;) {
    const JournalJam& j = list[i];
    if (WithdrawJamMessage(j.base.c_str(), j.msgNum, j.idx, j.hdr, j.txt, j.fingerprint) ==
        JamWithdrawal::kFailed) {
      LogPath("Can't withdraw an uncommitted message from JAM base", j.base);
      left.insert(left.begin(), j);
      rc = 1;
    }
  }
  return rc;
}

// ---- Recovery ---------------------------------------------------------------

int RecoverHudson(const JournalHudson& h, const JournalContent& content) {
  HudsonCommitPoint p;
  p.hdr = h.hdr;
  p.txt = h.txt;
  p.idx = h.idx;
  p.toIdx = h.toIdx;
  p.info = h.info;
  p.headers = h.headers;
  p.blocks = h.blocks;
  p.infoImage = h.infoImage;
  p.hasPrint = h.hasPrint;
  p.lastPrint = h.lastPrint;
  p.extentHeaders = content.hudsonHeaders;
  p.extentBlocks = content.hudsonBlocks;
  p.infoCrcs = content.hudsonInfos;
  p.infoCrc[0] = content.hudsonInfoCrc[0];
  p.infoCrc[1] = content.hudsonInfoCrc[1];
  switch (WithdrawHudsonTail(p)) {
    case HudsonWithdrawal::kCutBack:
      return 0;
    case HudsonWithdrawal::kMarked:
      LogPath("Messages stored after the crash kept; the uncommitted ones marked deleted in",
              h.hdr);
      return 0;
    case HudsonWithdrawal::kUnchanged:
      LogPath("Message base rewritten since the crash; left as it is:", h.hdr);
      return 0;
    case HudsonWithdrawal::kFailed:
      break;
  }
  LogPath("Can't cut the message base back to its last commit:", h.hdr);
  return 1;
}

std::string QqqPath(const std::string& path) {
  std::string qqq = path;
  if (qqq.size() >= 3) qqq.replace(qqq.size() - 3, 3, "QQQ");
  return qqq;
}

// Cuts the packet to `length` and terminates it (once: a packet already
// terminated there keeps its size).
bool Terminate(const std::string& path, std::uint32_t length) {
  plat::DosFile f;
  if (plat::DosFile::Open(path, plat::kOpenReadWrite, plat::Share::Exclusive, f) != plat::kDosOk)
    return false;
  const std::int64_t size = f.Size();
  bool ok = size >= static_cast<std::int64_t>(length);
  if (ok) ok = f.Truncate(length) && f.Seek(length) == length && f.Write(kTerminator) && f.Flush();
  return f.Close() == plat::kDosOk && ok;
}

// Renames the packet to ".QQQ"; when a packet of that name waits already
// (a later run reused the serial) the next free serial is taken.
bool RenameToFreeQqq(const std::string& path) {
  const std::string qqq = QqqPath(path);
  int rc = plat::RenameFile(path, qqq);
  if (rc == plat::kDosOk) return true;
  const std::size_t slash = path.find_last_of('/');
  const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
  if (rc != plat::kFileExists || path.size() - start != 12) return false;
  unsigned long serial = std::strtoul(path.substr(start, 8).c_str(), nullptr, 16);
  for (int attempt = 0; attempt < 1000 && rc == plat::kFileExists; ++attempt) {
    char name[16];
    std::snprintf(name, sizeof name, "%08lX.QQQ", (++serial) & 0xFFFFFFFFul);
    const std::string other = path.substr(0, start) + name;
    if (plat::FileExists(other)) continue;
    rc = plat::RenameFile(path, other);
  }
  return rc == plat::kDosOk;
}

int RecoverPacket(const JournalPacket& p) {
  const std::string qqq = QqqPath(p.path);
  const bool asTmp = plat::FileExists(p.path);
  const std::string& at = asTmp ? p.path : qqq;
  if (!asTmp && (qqq == p.path || !plat::FileExists(qqq))) return 0;  // handed on already
  if (p.committedLength == 0) {
    if (plat::DeleteFile(at) != plat::kDosOk) {
      LogPath("ERROR: Cannot delete", at);
      return 1;
    }
    return 0;
  }
  if (!Terminate(at, p.committedLength)) {
    LogPath("ERROR: Cannot adjust length of file", at);
    return 1;
  }
  if (asTmp && qqq != p.path && !RenameToFreeQqq(p.path)) {
    LogPath("ERROR: Cannot rename", p.path);
    return 1;
  }
  return 0;
}

// A packet file this system starts: eight hex digits and ".TMP", empty or
// with a type 2 header carrying one of its product codes.
bool IsOwnPacket(const std::string& dir, const plat::DirEntry& e) {
  if (e.name.size() != 12) return false;
  for (std::size_t i = 0; i < 8; ++i) {
    const char c = e.name[i];
    const bool hex = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
    if (!hex) return false;
  }
  if (!plat::EqualCaseBlind(std::string_view(e.name).substr(8), ".TMP")) return false;
  if (e.size == 0) return true;
  if (e.size < kPacketHeaderSize) return false;
  plat::DosFile f;
  std::array<std::uint8_t, kPacketHeaderSize> head{};
  if (plat::DosFile::Open(plat::JoinPath(dir, e.name), plat::kOpenRead, plat::Share::DenyNone,
                          f) != plat::kDosOk ||
      f.Read(head) != static_cast<std::int64_t>(head.size()))
    return false;
  const std::uint8_t product = head[pkt_hdr::productLow.off];
  return GetWord(head, pkt_hdr::packetType.off) == 2 &&
         (product == kProductCode || product == kProductCodeTwist);
}

int RecoverOutbound(const JournalCommit& c) {
  int rc = 0;
  for (const JournalPacket& p : c.packets) rc |= RecoverPacket(p);
  if (!c.tossing || c.outDir.empty()) return rc;
  // What a toss wrote after its last commit into a packet it began after
  // that commit.
  std::vector<plat::DirEntry> found;
  if (plat::FindFiles(c.outDir, "*.TMP", found) != plat::kDosOk) return rc;
  for (const plat::DirEntry& e : found) {
    const std::string path = plat::JoinPath(c.outDir, e.name);
    bool listed = false;
    for (const JournalPacket& p : c.packets)
      listed = listed || plat::EqualCaseBlind(plat::ResolvePath(p.path), plat::ResolvePath(path));
    if (listed || !IsOwnPacket(c.outDir, e)) continue;
    if (plat::DeleteFile(path) != plat::kDosOk) {
      LogPath("ERROR: Cannot delete", path);
      rc = 1;
    }
  }
  return rc;
}

// The highest number of the directory's *.MSG files (decimal names).
std::uint64_t HighestStored(const std::string& dir) {
  std::vector<plat::DirEntry> found;
  std::uint64_t highest = 0;
  if (plat::FindFiles(dir, "*.MSG", found) != plat::kDosOk) return 0;
  for (const plat::DirEntry& e : found) {
    const std::size_t digits = e.name.size() - 4;  // the pattern ensures ".MSG"
    if (digits == 0 || digits > 10) continue;
    std::uint64_t n = 0;
    bool number = true;
    for (std::size_t i = 0; i < digits && number; ++i) {
      number = e.name[i] >= '0' && e.name[i] <= '9';
      n = n * 10 + static_cast<std::uint64_t>(e.name[i] - '0');
    }
    if (number && n <= 0xFFFFFFFFu && n > highest) highest = n;
  }
  return highest;
}

std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The temporary stored messages of the commit become stored messages, above
// the highest number of their directory, as the commit itself does; those
// of no commit (a toss wrote them after its last commit) are deleted.
int RecoverTemporaries(const JournalCommit& c) {
  int rc = 0;
  for (const std::string& temp : c.temps) {
    if (!plat::FileExists(temp)) continue;  // renamed already
    const std::string dir = DirectoryOf(temp);
    std::uint64_t number = HighestStored(dir);
    bool renamed = false;
    for (int attempt = 1; attempt <= 21 && !renamed && number < 0xFFFFFFFFu; ++attempt) {
      number += attempt <= 11 ? 1 : 10;
      char name[16];
      std::snprintf(name, sizeof name, "%llu.MSG", static_cast<unsigned long long>(number));
      const int r = plat::RenameFile(temp, plat::JoinPath(dir, name));
      if (r == plat::kDosOk) renamed = true;
      else if (r != plat::kFileExists) break;
    }
    if (!renamed) {
      LogPath("Can't rename file", temp);
      rc = 1;
    }
  }
  if (!c.tossing) return rc;
  for (const std::string& dir : c.tempDirs) {
    if (dir.empty()) continue;
    std::vector<plat::DirEntry> found;
    if (plat::FindFiles(dir, "*.MRV", found) != plat::kDosOk) continue;
    for (const plat::DirEntry& e : found) {
      // Only numbered files: a Hudson temporary base (MSG*.MRV) may share
      // the directory.
      std::uint32_t number = 0;
      if (!ParseStoredMessageName(e.name, number)) continue;
      const std::string path = plat::JoinPath(dir, e.name);
      if (plat::DeleteFile(path) != plat::kDosOk) {
        LogPath("ERROR: Cannot delete", path);
        rc = 1;
      }
    }
  }
  return rc;
}

int RecoverKeys(const JournalContent& content, const DuplicateSettings& dupes) {
  const std::vector<std::uint32_t>& keys = content.keys;
  if (!dupes.detect || keys.empty()) return 0;
  DuplicateRing ring;
  LoadDuplicates(ring, dupes);
  for (std::size_t i = 0; i < keys.size(); ++i)
    if (keys[i] != 0)
      (void)CheckDuplicateKey(ring, keys[i], i < content.confirms.size() ? content.confirms[i] : 0);
  CommitDuplicates(ring);
  SaveDuplicates(ring);
  return 0;
}

int RecoverInputs(const JournalCommit& c) {
  int rc = 0;
  for (const JournalInput& in : c.inputs) {
    std::uint64_t size = 0;
    std::int64_t time = 0;
    if (in.path.empty() || plat::GetFileSize(in.path, size) != plat::kDosOk ||
        plat::GetFileTime(in.path, time) != plat::kDosOk)
      continue;
    // Only the very file whose content was committed: a new one of that
    // name is mail not tossed yet.
    if (size != in.size || time != in.time) continue;
    if (plat::DeleteFile(in.path) != plat::kDosOk) {
      LogPath("Unable to delete packet", in.path);
      rc = 1;
    }
  }
  return rc;
}

// The header changes the last record names: made again (each change finds
// out whether it was made already); the Hudson counts are counted anew.
int RecoverMarks(const JournalMarks& m) {
  int rc = 0;
  if (!m.hudson.empty()) {
    HudsonOptions options;
    options.baseDir = m.hudsonDir;
    options.sharing = m.hudsonSharing;
    options.runStartTime = static_cast<std::uint32_t>(plat::Now());
    if (ApplyHudsonMarks(options, m.hudson, true) != 0) {
      LogPath("Can't mark the exported messages of the message base in", m.hudsonDir);
      rc = 1;
    }
  }
  for (const JournalJamMarks& j : m.jam) {
    if (!MarkJamMessagesSent(j.base.c_str(), j.marks)) {
      LogPath("Can't mark the exported messages of JAM base", j.base);
      rc = 1;
    }
  }
  return rc;
}

bool ReadWhole(const std::string& path, std::vector<std::uint8_t>& out) {
  out.clear();
  if (!plat::FileExists(path)) return true;
  plat::DosFile f;
  if (plat::DosFile::Open(path, plat::kOpenRead, plat::Share::DenyNone, f) != plat::kDosOk)
    return false;
  const std::int64_t size = f.Size();
  if (size < 0) return false;
  out.resize(static_cast<std::size_t>(size));
  return f.Read(out) == size;
}

}  // namespace

void EncodeJournalCommit(const JournalCommit& c, std::vector<std::uint8_t>& out) {
  const std::size_t start = BeginRecord(out, kCommitKind);
  Writer w{out};
  std::uint8_t flags = c.tossing ? kFlagTossing : 0;
  if (c.hudson.open) flags |= kFlagHudson;
  if (c.ended) flags |= kFlagEnded;
  w.Byte(flags);
  w.Dword(static_cast<std::uint32_t>(c.inputs.size()));
  for (const JournalInput& in : c.inputs) {
    w.Text(in.path);
    w.Qword(in.size);
    w.Qword(static_cast<std::uint64_t>(in.time));
  }
  w.Dword(c.jamCovered);
  w.Text(c.outDir);
  if (c.hudson.open) {
    w.Text(c.hudson.hdr);
    w.Text(c.hudson.txt);
    w.Text(c.hudson.idx);
    w.Text(c.hudson.toIdx);
    w.Text(c.hudson.info);
    w.Dword(c.hudson.headers);
    w.Dword(c.hudson.blocks);
    out.insert(out.end(), c.hudson.infoImage.begin(), c.hudson.infoImage.end());
  }
  w.Dword(static_cast<std::uint32_t>(c.packets.size()));
  for (const JournalPacket& p : c.packets) {
    w.Text(p.path);
    w.Dword(p.committedLength);
  }
  w.Dword(static_cast<std::uint32_t>(c.keys.size()));
  for (std::uint32_t key : c.keys) w.Dword(key);
  for (const std::vector<std::string>* list : {&c.temps, &c.tempDirs}) {
    w.Dword(static_cast<std::uint32_t>(list->size()));
    for (const std::string& t : *list) w.Text(t);
  }
  if (c.hudson.open) {
    w.Byte(c.hudson.hasPrint ? 1 : 0);
    w.Dword(c.hudson.lastPrint);
  }
  w.Dword(static_cast<std::uint32_t>(c.confirms.size()));
  for (std::uint64_t v : c.confirms) w.Qword(v);
  if (!c.marks.Empty()) EncodeMarks(w, c.marks);
  EndRecord(out, start);
}

void EncodeJournalUpdate(HudsonUpdateStage stage, const HudsonUpdateNote& u,
                         std::vector<std::uint8_t>& out) {
  const std::uint8_t kind = stage == HudsonUpdateStage::kStart         ? kUpdateKind
                            : stage == HudsonUpdateStage::kInfoWritten ? kUpdateInfoKind
                                                                       : kUpdateEndKind;
  const std::size_t start = BeginRecord(out, kind);
  if (kind == kUpdateKind) {
    Writer w{out};
    w.Text(u.baseDir);
    for (std::uint32_t v : {u.headerOffset, u.blockOffset, u.headers, u.textBytes}) w.Dword(v);
    out.insert(out.end(), u.before.begin(), u.before.end());
    out.insert(out.end(), u.after.begin(), u.after.end());
  }
  EndRecord(out, start);
}

void EncodeJournalJam(const JournalJam& j, std::vector<std::uint8_t>& out, bool carried) {
  const std::size_t start = BeginRecord(out, carried ? kCarriedKind : kJamKind);
  Writer w{out};
  w.Text(j.base);
  w.Dword(j.msgNum);
  w.Dword(j.idx);
  w.Dword(j.hdr);
  w.Dword(j.txt);
  const JamFingerprint& f = j.fingerprint;
  for (std::uint32_t v : {f.subfieldLen, f.txtLen, f.dateWritten, f.dateProcessed, f.attribute,
                          f.msgIdCrc, f.replyCrc})
    w.Dword(v);
  EndRecord(out, start);
}

std::size_t DecodeJournal(Bytes image, JournalContent& out) {
  out = JournalContent{};
  std::vector<JournalJam> jams;  // since the last commit record
  std::vector<JournalJam> carried;
  std::size_t at = 0;
  while (image.size() - at >= kRecordHead + 4) {
    const std::uint8_t kind = image[at];
    const std::uint32_t length = GetDword(image, at + 2);
    if (image[at + 1] != 0 || length > image.size() - at - kRecordHead - 4) break;
    const std::size_t total = kRecordHead + length;
    if (CrcExactCounted(image.data() + at, total) != GetDword(image, at + total)) break;
    const Bytes payload = image.subspan(at + kRecordHead, length);
    if (kind == kCommitKind) {
      JournalCommit c;
      if (!DecodeCommit(payload, c)) break;
      // The JAM records it commits; any after them stay pending.
      const std::size_t covered = c.jamCovered < jams.size() ? c.jamCovered : jams.size();
      jams.erase(jams.begin(), jams.begin() + static_cast<std::ptrdiff_t>(covered));
      out.keys.insert(out.keys.end(), c.keys.begin(), c.keys.end());
      out.confirms.insert(out.confirms.end(), c.confirms.begin(), c.confirms.end());
      out.last = std::move(c);
      out.committed = true;
    } else if (kind == kJamKind || kind == kCarriedKind) {
      JournalJam j;
      if (!DecodeJam(payload, j)) break;
      (kind == kJamKind ? jams : carried).push_back(std::move(j));
    } else if (kind == kHudsonExtentKind) {
      Reader r{payload};
      const std::uint32_t headers = r.Dword(), blocks = r.Dword();
      const bool info = r.Byte() != 0;
      const std::uint32_t crc = r.Dword();
      if (!r.ok || r.at != payload.size()) break;
      out.hudsonHeaders = std::max(out.hudsonHeaders, headers);
      out.hudsonBlocks = std::max(out.hudsonBlocks, blocks);
      if (info) {
        out.hudsonInfoCrc[1] = out.hudsonInfoCrc[0];
        out.hudsonInfoCrc[0] = crc;
        out.hudsonInfos = std::min(out.hudsonInfos + 1, 2);
      }
    } else if (kind == kUpdateKind) {
      if (!DecodeUpdate(payload, out.update)) break;
      out.updateOpen = true;
      out.updateInfoWritten = false;
      // The toss closed its base before the update began.
      out.last.hudson = JournalHudson{};
    } else if (kind == kUpdateInfoKind || kind == kUpdateEndKind) {
      if (length != 0) break;
      out.updateInfoWritten = kind == kUpdateInfoKind && out.updateOpen;
      if (kind == kUpdateEndKind) out.updateOpen = false;
    } else {
      break;
    }
    at += total + 4;
  }
  out.pending = std::move(carried);
  out.pending.insert(out.pending.end(), jams.begin(), jams.end());
  return at;
}

int RecoverFromJournal(const std::string& systemDir, const DuplicateSettings& dupes) {
  AbandonJournalForTest();
  const std::string path = plat::JoinPath(systemDir, kJournalFileName);
  std::vector<std::uint8_t> image;
  if (!ReadWhole(path, image)) {
    LogPath("Can't read", path);
    return 1;
  }
  JournalContent content;
  (void)DecodeJournal(image, content);
  gJournalPath = path;
  gJournalKept = false;
  std::vector<JournalJam> left;
  const bool interrupted = (content.committed && !content.last.ended) ||
                           !content.pending.empty() || content.updateOpen;
  if (content.committed || interrupted) {
    // After a clean end the steps find nothing left to do (a packet the
    // packer could not hand on is still handed on), and say nothing.
    if (interrupted) LogMessage("Recovering from an interrupted run", kLogMessageBase);
    // A base still locked keeps its records for a later run; the rest of
    // the recovery does not depend on them.
    (void)WithdrawAll(content.pending, left);
    int rc = 0;
    if (content.updateOpen)
      rc |= RecoverHudsonUpdate(content.update, content.updateInfoWritten);
    if (content.committed) {
      const JournalCommit& c = content.last;
      rc |= c.hudson.open ? RecoverHudson(c.hudson, content) : 0;
      rc |= RecoverOutbound(c);
      rc |= RecoverTemporaries(c);
      rc |= RecoverKeys(content, dupes);
      rc |= RecoverMarks(c.marks);
      // Last: once the input is gone its content cannot be tossed again.
      if (rc == 0) rc = RecoverInputs(c);
    }
    if (rc != 0) {
      // The journal stays as it is; the run must not write over what the
      // next attempt needs.
      LogPath("Recovery incomplete; the journal is kept:", path);
      return 1;
    }
  }
  gLeft = left;
  gLeftKnown = false;
  // The journal starts anew, holding only what is still to be withdrawn.
  if (plat::DosFile::Open(path, plat::kOpenReadWrite | plat::kOpenCreate | plat::kOpenNoFollow,
                          plat::Share::Exclusive, gJournal.file) != plat::kDosOk ||
      !gJournal.file.Truncate(0)) {
    LogPath("Can't open file", path);
    gJournal.file.Close();
    return 1;
  }
  gJournal.active = true;
  gJournal.broken = false;
  SetHudsonUpdateObserver(&ObserveHudsonUpdate);
  SetHudsonAppendObserver(&ObserveHudsonAppend);
  gJournal.end = 0;
  gJournal.reservedTo = 0;
  gJournal.noReserveBefore = 0;
  KeepReserve(0);
  std::vector<std::uint8_t> bytes;
  for (const JournalJam& j : left) EncodeJournalJam(j, bytes, true);
  if (!bytes.empty() && !Append(bytes, true)) {
    LogPath("Can't write to", path);
    return 1;
  }
  gLeftKnown = true;
  return 0;
}

bool ReadPendingJamRecords(const std::string& systemDir, std::vector<JournalJam>& out) {
  out.clear();
  // After a run of this process ended its journal, what it left is known.
  if (gLeftKnown && !gJournal.active) {
    out = gLeft;
    return true;
  }
  const std::string path = plat::JoinPath(systemDir, kJournalFileName);
  std::vector<std::uint8_t> image;
  if (!ReadWhole(path, image)) {
    LogPath("Can't read", path);
    return false;
  }
  JournalContent content;
  (void)DecodeJournal(image, content);
  out = std::move(content.pending);
  return true;
}

int WithdrawPendingJamOf(const std::vector<JournalJam>& pending, std::string_view basePath) {
  std::vector<JournalJam> mine, left;
  for (const JournalJam& j : pending)
    if (plat::EqualCaseBlind(j.base, basePath)) mine.push_back(j);
  return WithdrawAll(mine, left);
}

bool JournalActive() { return gJournal.active; }

void JournalBeginJamBatch() {
  gBatching = true;
  gBatchBytes.clear();
  gBatchJams.clear();
}

bool JournalEndJamBatch() {
  gBatching = false;
  bool ok = true;
  if (!gBatchBytes.empty()) {
    ok = Append(gBatchBytes, false);
    if (ok)
      for (JournalJam& j : gBatchJams) gJournal.pending.push_back(std::move(j));
  }
  gBatchBytes.clear();
  gBatchJams.clear();
  return ok;
}

std::size_t JournalPendingJamCount() { return gJournal.pending.size(); }

namespace {

// The commit record of `sources` and `input`, and how many pending JAM
// records it covers.
void BuildCommit(std::string_view input, const JournalSources& sources,
                 std::vector<std::uint8_t>& bytes, std::size_t& covered) {
  const HudsonToss* hudson = sources.hudson;
  const DuplicateRing* ring = sources.ring;
  JournalCommit c;
  c.tossing = sources.tossing;
  c.ended = sources.ended;
  c.outDir = sources.outDir;
  for (const std::string& t : sources.temps) c.temps.push_back(plat::ResolvePath(t));
  c.tempDirs = sources.tempDirs;
  const auto addInput = [&c](std::string_view path) {
    if (path.empty()) return;
    JournalInput in;
    if (plat::GetFileSizeAndTime(path, in.path, in.size, in.time) == plat::kDosOk)
      c.inputs.push_back(std::move(in));
  };
  addInput(input);
  for (const std::string& more : sources.inputs) addInput(more);
  covered =
      sources.jamCovered < gJournal.pending.size() ? sources.jamCovered : gJournal.pending.size();
  c.jamCovered = static_cast<std::uint32_t>(covered);
  if (hudson != nullptr && hudson->open) {
    JournalHudson& h = c.hudson;
    h.open = true;
    h.hdr = hudson->hdr.Path();
    h.txt = hudson->txt.Path();
    h.idx = hudson->idx.Path();
    h.toIdx = hudson->toIdx.Path();
    h.info = hudson->infoPath;
    h.headers = static_cast<std::uint32_t>(hudson->rollbackHeaders);
    h.blocks = static_cast<std::uint32_t>(hudson->rollbackBlocks);
    EncodeHudsonInfo(hudson->committed, h.infoImage);
    h.hasPrint = hudson->hasCommitted;
    h.lastPrint = hudson->committedPrint;
  }
  c.packets = sources.packets;
  c.packets.insert(c.packets.end(), sources.extraPackets.begin(), sources.extraPackets.end());
  c.marks = sources.marks;
  if (ring != nullptr && DuplicatesLoaded(*ring)) {
    std::uint32_t slot = ring->committedIndex % kDuplicateSlots;
    const std::uint32_t end = (sources.keysEndSet ? sources.keysEnd : ring->writeIndex) %
                              kDuplicateSlots;
    for (std::size_t n = 0; slot != end && n < kDuplicateSlots; ++n) {
      c.keys.push_back(DuplicateSlotKey(*ring, slot));
      c.confirms.push_back(DuplicateSlotConfirm(*ring, slot));
      slot = (slot + 1) % kDuplicateSlots;
    }
  }
  EncodeJournalCommit(c, bytes);
}

// The record is taken as made: its JAM records leave the pending list.
// JAM appends are noted from the first commit point on: a command that
// commits nothing (Scan, Pack) writes no JAM message of a packet.
void TakeCovered(std::size_t covered) {
  gJournal.pending.erase(gJournal.pending.begin(),
                         gJournal.pending.begin() + static_cast<std::ptrdiff_t>(covered));
  SetJamAppendObserver(&ObserveJamAppend);
}

// A commit group's barrier and record, run by the worker.
struct GroupCommit {
  plat::WorkerThread worker;
  plat::WrittenFileSystems written;
  std::vector<std::uint8_t> bytes;  // empty: the barrier alone
  int failure = 0;                  // 1 the barrier failed, 2 the record
  // The inputs of a durable group, deleted before the barrier, and those
  // that could not be deleted (for the starting thread to report).
  std::vector<std::string> remove;
  std::vector<std::string> notRemoved;
  bool started = false;             // a group was started and not waited for
  bool atExit = false;              // the wait at exit is registered
};

GroupCommit gGroup;

void RunGroupCommit(void*) {
  for (const std::string& path : gGroup.remove)
    if (plat::DeleteFile(path) != plat::kDosOk) gGroup.notRemoved.push_back(path);
  gGroup.remove.clear();
  // What the record calls committed is on disk before the record (and the
  // deletions before it, which the record no longer lists).
  if (plat::SyncFileSystems(gGroup.written) != plat::kDosOk) gGroup.failure = 1;
  else if (!gGroup.bytes.empty() && !Append(gGroup.bytes, true)) gGroup.failure = 2;
}

// A program that ends while a worker writes waits for it.
void WaitAtExit() { plat::WaitForWorker(gGroup.worker); }

int ReportFailure(int failure) {
  if (failure == 1) LogMessage("Can't flush the files of a commit to disk", kLogError);
  if (failure == 2) LogMessage("Can't write to the crash journal", kLogError);
  return failure != 0 ? 1 : 0;
}

}  // namespace

int JournalStartCommitGroup(const JournalSources* sources, std::vector<std::string> removeFirst) {
  if (JournalWaitCommitGroup() != 0) return 1;
  gGroup.bytes.clear();
  gGroup.failure = 0;
  gGroup.remove = std::move(removeFirst);
  if (sources != nullptr && gJournal.active) {
    if (gJournal.broken) return 1;
    std::size_t covered = 0;
    BuildCommit("", *sources, gGroup.bytes, covered);
    TakeCovered(covered);
  }
  plat::TakeWrittenFileSystems(gGroup.written);
  gGroup.started = true;
  if (!gGroup.atExit) {
    gGroup.atExit = true;
    (void)std::atexit(&WaitAtExit);
  }
  // Without a thread the barrier and the record are made here.
  if (!plat::StartWorker(gGroup.worker, &RunGroupCommit, nullptr)) RunGroupCommit(nullptr);
  return 0;
}

int JournalWaitCommitGroup() {
  if (!gGroup.started) return 0;
  plat::WaitForWorker(gGroup.worker);
  gGroup.started = false;
  gGroup.bytes.clear();
  const int failure = gGroup.failure;
  gGroup.failure = 0;
  return ReportFailure(failure);
}

std::vector<std::string> JournalTakeNotRemoved() {
  std::vector<std::string> out = std::move(gGroup.notRemoved);
  gGroup.notRemoved.clear();
  return out;
}

int JournalCommitGroupNow(const JournalSources* sources) {
  std::vector<std::uint8_t> bytes;
  std::size_t covered = 0;
  const bool record = sources != nullptr && gJournal.active;
  if (record) BuildCommit("", *sources, bytes, covered);
  // This barrier runs while the worker's does: both wait on the same
  // writes. The record follows the worker's.
  const int synced = plat::SyncWrittenFileSystems();
  if (JournalWaitCommitGroup() != 0) return 1;
  if (synced != plat::kDosOk) return ReportFailure(1);
  if (!record) return 0;
  if (gJournal.broken) return 1;
  if (!Append(bytes, true)) return ReportFailure(2);
  TakeCovered(covered);
  return 0;
}

int JournalCommitPoint(std::string_view input, const JournalSources& sources) {
  if (JournalWaitCommitGroup() != 0) return 1;
  if (!gJournal.active) return 0;
  if (gJournal.broken) return 1;
  std::vector<std::uint8_t> bytes;
  std::size_t covered = 0;
  BuildCommit(input, sources, bytes, covered);
  // What the record calls committed is on disk before the record.
  if (plat::SyncWrittenFileSystems() != plat::kDosOk) return ReportFailure(1);
  if (!Append(bytes, true)) return ReportFailure(2);
  TakeCovered(covered);
  return 0;
}


void HoldJournal() {
  (void)JournalWaitCommitGroup();
  gJournal.broken = true;
}

int EndJournal(const JournalSources& sources) {
  if (JournalWaitCommitGroup() != 0) gJournal.broken = true;
  if (!gJournal.active) return 0;
  if (gJournal.broken) {
    // What the file holds is what the next run recovers from.
    gJournalKept = true;
    gLeftKnown = false;
    SetJamAppendObserver(nullptr);
    gJournal.file.Close();
    gJournal = RunJournal{};
    return 1;
  }
  std::vector<JournalJam> left;
  int rc = WithdrawAll(gJournal.pending, left);
  // Not tossing any more: a packet left under ".TMP" now is one the packer
  // could not rename, and stays.
  JournalSources last;
  last.packets = sources.packets;
  last.extraPackets = sources.extraPackets;
  last.marks = sources.marks;
  last.outDir = sources.outDir;
  last.tempDirs = sources.tempDirs;
  last.ended = rc == 0 && left.empty();
  rc |= JournalCommitPoint("", last);
  // What could not be withdrawn follows the last commit record: the next
  // run withdraws it.
  std::vector<std::uint8_t> bytes;
  for (const JournalJam& j : left) EncodeJournalJam(j, bytes, true);
  if (!bytes.empty() && !Append(bytes, true)) rc = 1;
  gLeft.insert(gLeft.end(), left.begin(), left.end());
  if (rc != 0) gLeftKnown = false;
  SetJamAppendObserver(nullptr);
  gJournal.file.Close();
  gJournal = RunJournal{};
  return rc;
}

void AbandonJournalForTest() {
  gLeftKnown = false;
  gLeft.clear();
  (void)JournalWaitCommitGroup();
  SetJamAppendObserver(nullptr);
  SetHudsonUpdateObserver(nullptr);
  SetHudsonAppendObserver(nullptr);
  if (gJournal.file.IsOpen()) gJournal.file.Close();
  gJournal = RunJournal{};
}

}  // namespace morvo
