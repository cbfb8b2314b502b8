// The JAM pack: copying, deleting, renumbering, relinking and last-read
// mapping into work files, then the switch-over that puts them in place.
#include "msgbase/jam/jam_pack.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "common/log.h"
#include "common/switch_over.h"
#include "msgbase/jam/jam_base.h"
#include "msgbase/jam/jam_links.h"
#include "msgbase/jam/jam_records.h"
#include "platform/console.h"
#include "platform/dos_error.h"
#include "platform/dos_names.h"
#include "platform/dos_system.h"

namespace morvo {
namespace {

constexpr const char* kExtensions[kJamFileCount] = {"jhr", "jdt", "jdx", "jlr"};

// ---------------------------------------------------------------------
// The disk primitives.

int DiskOpen(void*, std::string_view path, bool create, bool write, plat::DosFile& out) {
  unsigned flags = write || create ? plat::kOpenReadWrite : plat::kOpenRead;
  if (create) flags |= plat::kOpenCreate | plat::kOpenTruncate | plat::kOpenExactName | plat::kOpenNoFollow;
  return plat::DosFile::Open(path, flags, plat::Share::DenyNone, out);
}

std::int64_t DiskReadAt(void*, plat::DosFile& f, std::uint64_t offset, std::uint8_t* buf,
                        std::size_t n) {
  return f.ReadAt(offset, {buf, n});
}

bool DiskWriteAt(void*, plat::DosFile& f, std::uint64_t offset, const std::uint8_t* buf,
                 std::size_t n) {
  return f.WriteAt(offset, {buf, n});
}

int DiskLock(void*, plat::DosFile& f, bool take) {
  return take ? f.LockRegion(0, 1) : f.UnlockRegion(0, 1);
}

// ---------------------------------------------------------------------
// Names.

// `path` with its extension (the part after the last '.' of the last
// component) replaced: `first` instead of its first character, the others
// kept, so that the new name follows the old one's letter case.
std::string WithExtension(std::string_view path, char first, const char* rest = nullptr) {
  std::string out(path);
  const std::size_t slash = out.find_last_of("/\\");
  const std::size_t dot = out.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash) ||
      out.size() - dot != 4) {
    return out + "." + first + (rest != nullptr ? rest : "");
  }
  out[dot + 1] = first;
  if (rest != nullptr) {
    // The letters of `rest` in the case of the letters they replace.
    for (int i = 0; i < 2; ++i) {
      const char old = out[dot + 2 + i];
      const bool upper = old >= 'A' && old <= 'Z';
      out[dot + 2 + i] = upper ? static_cast<char>(rest[i] - 32) : rest[i];
    }
  }
  return out;
}

std::string FixedString(const char* text, std::size_t size) {
  return std::string(text, FixedLength(text, size));
}

// ---------------------------------------------------------------------
// Working storage, allocated on the first pack and kept for the run.

struct Storage {
  std::unique_ptr<std::uint8_t[]> copy;     // kJamPackChunk: texts, subfields, last-read records
  std::unique_ptr<std::uint8_t[]> windows;  // 6 x kJamPackChunk: three readers, three writers
  std::unique_ptr<std::uint16_t[]> map;     // old index position -> new number
  std::unique_ptr<std::uint32_t[]> msgIdCrc, replyCrc;
  std::unique_ptr<JamLinks[]> links;
};
Storage gStorage;

bool HaveStorage() {
  Storage& s = gStorage;
  if (!s.copy) s.copy.reset(new (std::nothrow) std::uint8_t[kJamPackChunk]);
  if (!s.windows) s.windows.reset(new (std::nothrow) std::uint8_t[6 * kJamPackChunk]);
  if (!s.map) s.map.reset(new (std::nothrow) std::uint16_t[kJamPackTable]);
  if (!s.msgIdCrc) s.msgIdCrc.reset(new (std::nothrow) std::uint32_t[kJamPackTable]);
  if (!s.replyCrc) s.replyCrc.reset(new (std::nothrow) std::uint32_t[kJamPackTable]);
  if (!s.links) s.links.reset(new (std::nothrow) JamLinks[kJamPackTable]);
  return s.copy && s.windows && s.map && s.msgIdCrc && s.replyCrc && s.links;
}

// ---------------------------------------------------------------------
// Buffered access: reads through a window of kJamPackChunk bytes, appends
// gathered into writes of kJamPackChunk bytes.

struct Io {
  const JamPackOps* ops;
  void* data;
};

struct Reader {
  Io io;
  plat::DosFile* file;
  std::uint8_t* buf;
  std::uint64_t start = 0;
  std::size_t len = 0;

  // Reads `n` bytes at `offset` into `dst`: the count read (short at the
  // end of the file), or -1. A read not inside the window refills it from
  // `offset` on (one system call); one of a window or more goes directly.
  std::int64_t Read(std::uint64_t offset, std::uint8_t* dst, std::size_t n) {
    if (n >= kJamPackChunk) return io.ops->readAt(io.data, *file, offset, dst, n);
    if (offset < start || offset + n > start + len) {
      const std::int64_t r = io.ops->readAt(io.data, *file, offset, buf, kJamPackChunk);
      if (r < 0) return -1;
      start = offset;
      len = static_cast<std::size_t>(r);
    }
    const std::size_t k = std::min<std::uint64_t>(n, start + len - offset);
    std::memcpy(dst, buf + (offset - start), k);
    return static_cast<std::int64_t>(k);
  }
};

struct Writer {
  Io io;
  plat::DosFile* file;
  std::uint8_t* buf;
  std::uint64_t flushed = 0;  // file offset of buf[0]
  std::size_t used = 0;

  [[nodiscard]] std::uint64_t Size() const { return flushed + used; }

  bool Flush() {
    if (used == 0) return true;
    if (!io.ops->writeAt(io.data, *file, flushed, buf, used)) return false;
    flushed += used;
    used = 0;
    return true;
  }

  // Room for `n` bytes (at most kJamPackChunk) at the end of the buffer,
  // written out first when they would not fit; nullptr when that failed.
  // Commit(n) then counts them in.
  std::uint8_t* Space(std::size_t n) {
    if (used + n > kJamPackChunk && !Flush()) return nullptr;
    return buf + used;
  }
  void Commit(std::size_t n) { used += n; }

  bool Append(const std::uint8_t* p, std::size_t n) {
    if (used + n > kJamPackChunk && !Flush()) return false;
    if (n >= kJamPackChunk) {
      if (!io.ops->writeAt(io.data, *file, flushed, p, n)) return false;
      flushed += n;
      return true;
    }
    std::memcpy(buf + used, p, n);
    used += n;
    return true;
  }
};

// ---------------------------------------------------------------------
// One pack.

struct Pack {
  Io io;
  std::uint32_t switches = 0;
  const AreaRecord* area = nullptr;
  std::uint64_t* spaceSaved = nullptr;
  plat::DosFile base[kJamFileCount], work[kJamFileCount];
  std::uint32_t oldBase = 1;
  std::uint32_t written = 0;  // index records written to the new .jdx
  std::uint32_t active = 0;
  JamHeaderInfo info{};
};

// Logs "JAM code <n>" as an error and returns n.
int Code(int n) {
  LogMessage("JAM code " + std::to_string(n), kLogError);
  return n;
}

// The JAM seconds of the run's start: message ages are measured against
// the start of the run as local date and time.
std::uint32_t RunStartJamTime() {
  const std::tm now = plat::LocalTime(RunStartTime());
  return JamTime(now.tm_year, now.tm_mon, now.tm_mday, now.tm_hour, now.tm_min, now.tm_sec);
}

bool Older(std::uint32_t date, std::uint16_t days, std::uint32_t now) {
  return days != 0 && std::uint64_t{date} + std::uint64_t{days} * 86400u < now;
}

// Skips leading "RE:" and "(R)" (letter case ignored), each with the
// blanks after it, within the first 100 bytes of a subject of `n` bytes.
// Returns the number of bytes to remove.
std::size_t ReplyPrefixLength(const std::uint8_t* s, std::size_t n) {
  const std::size_t limit = std::min<std::size_t>(n, 100);
  std::size_t at = 0;
  for (;;) {
    std::size_t next = at;
    if (limit - at >= 3 && plat::FoldCase(s[at]) == 'R' && plat::FoldCase(s[at + 1]) == 'E' &&
        s[at + 2] == ':') {
      next = at + 3;
    } else if (limit - at >= 3 && s[at] == '(' && plat::FoldCase(s[at + 1]) == 'R' &&
               s[at + 2] == ')') {
      next = at + 3;
    } else {
      return at;
    }
    while (next < limit && s[next] == ' ') ++next;
    at = next;
  }
}

// Removes the reply prefixes of the first subject subfield in the block
// of `len` bytes at `block`. Returns the bytes removed (the block is
// `len` less that many long afterwards).
std::uint32_t StripReplyPrefixes(std::uint8_t* block, std::uint32_t len) {
  std::size_t pos = 0;
  JamSubfieldView sf{};
  while (JamNextSubfield(Bytes(block, len), pos, sf)) {
    if (sf.id != kJamSfSubject) continue;
    const std::size_t cut = ReplyPrefixLength(sf.data, sf.length);
    if (cut == 0) return 0;
    std::uint8_t* data = const_cast<std::uint8_t*>(sf.data);
    const std::size_t tail = static_cast<std::size_t>(block + len - data) - cut;
    std::memmove(data, data + cut, tail);
    PutDword(MutableBytes(block, len), static_cast<std::size_t>(data - block) - jsf::kHeadSize +
                                           jsf::dataLen.off,
             sf.declared - static_cast<std::uint32_t>(cut));
    return static_cast<std::uint32_t>(cut);
  }
  return 0;
}

// Steps 4 and 5: the header info and every message that stays. Returns 0
// or the JAM code of the failure.
int CopyMessages(Pack& p) {
  Storage& st = gStorage;
  std::uint8_t* win = st.windows.get();
  Reader jdx{p.io, &p.base[kJamIdxFile], win};
  Reader jhr{p.io, &p.base[kJamHdrFile], win + kJamPackChunk};
  Reader jdt{p.io, &p.base[kJamTxtFile], win + 2 * kJamPackChunk};
  Writer hdrOut{p.io, &p.work[kJamHdrFile], win + 3 * kJamPackChunk, jhi::kSize};
  Writer txtOut{p.io, &p.work[kJamTxtFile], win + 4 * kJamPackChunk};
  Writer idxOut{p.io, &p.work[kJamIdxFile], win + 5 * kJamPackChunk};
  const AreaRecord& area = *p.area;

  std::uint8_t image[jhi::kSize];
  if (jhr.Read(0, image, jhi::kSize) != static_cast<std::int64_t>(jhi::kSize)) return Code(1);
  DecodeJamHeaderInfo(image, p.info);
  std::uint32_t excess = 0;
  if (area.msgs != 0 && area.msgs < p.info.activeMsgs) excess = p.info.activeMsgs - area.msgs;
  p.oldBase = p.info.baseMsgNum == 0 ? 1 : p.info.baseMsgNum;
  p.info.baseMsgNum = 1;
  ++p.info.modCounter;
  p.info.activeMsgs = 0;
  EncodeJamHeaderInfo(p.info, image);
  if (!p.io.ops->writeAt(p.io.data, p.work[kJamHdrFile], 0, image, jhi::kSize)) return Code(1);

  const std::uint32_t now = RunStartJamTime();
  const bool byRules = (p.switches & kJamPackByRules) != 0;
  const bool all = (p.switches & kJamPackDeleteAll) != 0;
  const bool purge = (p.switches & kJamPackPurge) != 0;
  const bool strip = (p.switches & kJamPackStripRe) != 0;
  const bool arrival = (area.options & kAreaArrivalDate) != 0;
  std::memset(st.map.get(), 0, kJamPackTable * sizeof st.map[0]);
  std::uint8_t* copy = st.copy.get();

  for (std::uint64_t i = 1;; ++i) {
    std::uint8_t rec[jix::kSize];
    const std::int64_t got = jdx.Read((i - 1) * jix::kSize, rec, jix::kSize);
    if (got == 0) break;
    if (got != static_cast<std::int64_t>(jix::kSize)) return Code(2);
    JamIndexRecord index;
    DecodeJamIndexRecord(rec, index);
    // An index record whose header offset is 0xFFFFFFFF holds no message.
    if (index.hdrOffset == kJamNoMessage) continue;

    std::uint8_t hdr[jmh::kSize];
    if (jhr.Read(index.hdrOffset, hdr, jmh::kSize) != static_cast<std::int64_t>(jmh::kSize))
      return Code(3);
    JamMessageHeader h;
    DecodeJamMessageHeader(hdr, h);
    const std::uint32_t date = arrival && h.dateProcessed != 0 ? h.dateProcessed : h.dateWritten;
    const bool wasDeleted = (h.attribute & kJamDeleted) != 0;
    bool remove = all;
    if (byRules && !wasDeleted &&
        (excess > 0 || Older(date, area.days, now) ||
         ((h.attribute & kJamRead) && Older(date, area.daysRcvd, now)))) {
      remove = true;
    }
    // Only a message that was still active counts against "# Messages":
    // the active count the excess comes from holds no deleted ones.
    if (remove && !wasDeleted && excess > 0) --excess;
    if (remove) h.attribute |= kJamDeleted;
    const bool deleted = (h.attribute & kJamDeleted) != 0;
    if (deleted && purge) {
      *p.spaceSaved += std::uint64_t{h.subfieldLen} + h.txtLen + jmh::kSize + jix::kSize;
      continue;
    }

    // The text, to the end of the new .jdt, read straight into its buffer.
    const std::uint64_t txtAt = txtOut.Size();
    for (std::uint32_t done = 0; done < h.txtLen;) {
      const std::uint32_t part =
          static_cast<std::uint32_t>(std::min<std::uint64_t>(h.txtLen - done, kJamPackChunk));
      std::uint8_t* to = txtOut.Space(part);
      if (to == nullptr) return Code(5);
      if (jdt.Read(std::uint64_t{h.txtOffset} + done, to, part) != part) return Code(4);
      txtOut.Commit(part);
      done += part;
    }
    if (txtAt > 0xFFFFFFFFu || hdrOut.Size() > 0xFFFFFFFFu) return Code(txtAt > 0xFFFFFFFFu ? 5 : 7);
    h.txtOffset = static_cast<std::uint32_t>(txtAt);
    const auto hdrAt = static_cast<std::uint32_t>(hdrOut.Size());

    const std::uint32_t number = p.written + 1;
    JamIndexRecord out = index;
    out.hdrOffset = hdrAt;
    if (deleted) {
      out.userCrc = kJamNoCrc;
      out.hdrOffset = kJamNoMessage;
    } else {
      ++p.active;
    }
    if (number <= kJamPackTable) {
      st.msgIdCrc[number - 1] = deleted ? kJamNoCrc : h.msgIdCrc;
      st.replyCrc[number - 1] = deleted ? kJamNoCrc : h.replyCrc;
    } else if (!deleted) {
      // Beyond the tables a message is left unlinked: its old links name
      // old numbers.
      h.replyTo = h.reply1st = h.replyNext = 0;
    }
    h.msgNum = number;
    if (i < kJamPackTable) st.map[i] = number > 65534 ? 0xFFFF : static_cast<std::uint16_t>(number);

    // The subfields, behind the header. A block that fits the copy buffer
    // is read whole first, so that /R can shorten its subject before the
    // header is written.
    const std::uint64_t sfAt = std::uint64_t{index.hdrOffset} + jmh::kSize;
    const bool whole = h.subfieldLen < kJamPackChunk;
    std::uint32_t sfLen = h.subfieldLen;
    if (whole) {
      if (jhr.Read(sfAt, copy, sfLen) != sfLen) return Code(8);
      if (strip) {
        const std::uint32_t cut = StripReplyPrefixes(copy, sfLen);
        sfLen -= cut;
        h.subfieldLen = sfLen;
      }
    }
    std::uint8_t outHdr[jmh::kSize];
    EncodeJamMessageHeader(h, outHdr);
    std::uint8_t outRec[jix::kSize];
    EncodeJamIndexRecord(out, outRec);
    if (!idxOut.Append(outRec, jix::kSize)) return Code(6);
    ++p.written;
    if (!hdrOut.Append(outHdr, jmh::kSize)) return Code(7);
    if (whole) {
      if (!hdrOut.Append(copy, sfLen)) return Code(10);
    } else {
      for (std::uint32_t done = 0; done < sfLen;) {
        const std::uint32_t part =
            static_cast<std::uint32_t>(std::min<std::uint64_t>(sfLen - done, kJamPackChunk));
        if (jhr.Read(sfAt + done, copy, part) != part) return Code(8);
        if (!hdrOut.Append(copy, part)) return Code(10);
        done += part;
      }
    }
  }
  if (!txtOut.Flush()) return Code(5);
  if (!idxOut.Flush()) return Code(6);
  if (!hdrOut.Flush()) return Code(7);

  // Step 6: the header info with the new count.
  p.info.activeMsgs = p.active;
  EncodeJamHeaderInfo(p.info, image);
  if (!p.io.ops->writeAt(p.io.data, p.work[kJamHdrFile], 0, image, jhi::kSize)) return Code(11);
  return 0;
}

// Step 7: the reply links of the messages in the tables, written into the
// headers of the new .jhr where they differ. Headers are patched in a
// window of the file that is written back once.
int LinkReplies(Pack& p) {
  Storage& st = gStorage;
  const std::size_t n = std::min<std::size_t>(p.written, kJamPackTable);
  if (!ComputeJamReplyLinks({st.msgIdCrc.get(), n}, {st.replyCrc.get(), n}, {st.links.get(), n}))
    LogMessage("No enough memory available to pack JAM bases", kLogError, 2);
  std::uint8_t* win = st.windows.get();
  Reader idx{p.io, &p.work[kJamIdxFile], win};
  std::uint8_t* buf = win + kJamPackChunk;
  std::uint64_t start = 0;
  std::size_t len = 0;
  bool dirty = false;
  auto writeBack = [&]() {
    if (dirty && !p.io.ops->writeAt(p.io.data, p.work[kJamHdrFile], start, buf, len)) return false;
    dirty = false;
    return true;
  };
  for (std::size_t k = 0; k < n; ++k) {
    std::uint8_t rec[jix::kSize];
    if (idx.Read(k * jix::kSize, rec, jix::kSize) != static_cast<std::int64_t>(jix::kSize))
      return Code(12);
    JamIndexRecord index;
    DecodeJamIndexRecord(rec, index);
    if (index.hdrOffset == kJamNoMessage) continue;
    const std::uint64_t at = index.hdrOffset;
    if (at < start || at + jmh::kSize > start + len) {
      if (!writeBack()) return Code(14);
      const std::int64_t r = p.io.ops->readAt(p.io.data, p.work[kJamHdrFile], at, buf, kJamPackChunk);
      start = at;
      len = r > 0 ? static_cast<std::size_t>(r) : 0;
      if (len < jmh::kSize) return Code(13);
    }
    MutableBytes h(buf + (at - start), jmh::kSize);
    const JamLinks& want = st.links[k];
    const JamLinks have{GetDword(h, jmh::replyTo.off), GetDword(h, jmh::reply1st.off),
                        GetDword(h, jmh::replyNext.off)};
    if (have == want) continue;
    PutDword(h, jmh::replyTo.off, want.replyTo);
    PutDword(h, jmh::reply1st.off, want.reply1st);
    PutDword(h, jmh::replyNext.off, want.replyNext);
    dirty = true;
  }
  return writeBack() ? 0 : Code(14);
}

// Step 8: the last-read records, their pointers moved to the new numbers.
int MapLastRead(Pack& p) {
  Storage& st = gStorage;
  std::uint16_t* map = st.map.get();
  for (std::size_t i = 1; i < kJamPackTable; ++i)
    if (map[i] == 0) map[i] = map[i - 1];
  // A pointer names the last message read: it becomes the new number of
  // that message, or of the last one kept before it when it is gone.
  auto mapped = [&](std::uint32_t v) -> std::uint32_t {
    if (v < p.oldBase) return 0;
    const std::uint64_t pos = std::uint64_t{v} - p.oldBase + 1;
    return map[std::min<std::uint64_t>(pos, kJamPackTable - 1)];
  };
  std::uint8_t* buf = st.copy.get();
  for (std::uint64_t at = 0;;) {
    const std::int64_t got = p.io.ops->readAt(p.io.data, p.base[kJamLrdFile], at, buf, kJamPackChunk);
    if (got < 0) return Code(15);
    if (got == 0) break;
    const auto n = static_cast<std::size_t>(got);
    MutableBytes b(buf, n);
    for (std::size_t r = 0; r + jlr::kSize <= n; r += jlr::kSize) {
      PutDword(b, r + jlr::lastReadMsg.off, mapped(GetDword(b, r + jlr::lastReadMsg.off)));
      PutDword(b, r + jlr::highReadMsg.off, mapped(GetDword(b, r + jlr::highReadMsg.off)));
    }
    if (!p.io.ops->writeAt(p.io.data, p.work[kJamLrdFile], at, buf, n)) return Code(15);
    at += n;
    if (n < kJamPackChunk) break;
  }
  return 0;
}

void CloseAll(Pack& p) {
  for (int i = 0; i < kJamFileCount; ++i) {
    if (p.work[i].IsOpen()) (void)p.work[i].Close();
    if (p.base[i].IsOpen()) (void)p.base[i].Close();
  }
}

// The header work file last, as in RecoverJamPack.
void DeleteWorkFiles(const JamPackNames& names) {
  for (int i = kJamFileCount; i-- > 0;)
    if (plat::FileExistsExact(names.work[i])) (void)plat::DeleteFile(names.work[i]);
}

// Takes the lock on byte 0 of `f`: `attempts` tries, `pauseMs` apart.
bool LockWithRetries(const Io& io, plat::DosFile& f, int attempts, int pauseMs) {
  for (int a = 0; a < attempts; ++a) {
    if (a > 0 && pauseMs > 0) plat::SleepMs(pauseMs);
    if (io.ops->lock(io.data, f, true) == plat::kDosOk) return true;
  }
  return false;
}

bool Exists(std::string_view path, bool exact) {
  return exact ? plat::FileExistsExact(path) : plat::FileExists(path);
}

}  // namespace

const JamPackOps kJamPackDiskOps = {DiskOpen, DiskReadAt, DiskWriteAt, DiskLock};

void JamPackNamesOf(std::string_view basePath, JamPackNames& out) {
  for (int i = 0; i < kJamFileCount; ++i) {
    const std::string given = std::string(basePath) + "." + kExtensions[i];
    std::string resolved = plat::ResolvePath(given);
    out.base[i] = resolved;
    out.work[i] = WithExtension(resolved, '$');
    out.backup[i] = WithExtension(resolved, '!');
  }
  out.intent = JamIntentPathOf(out.base[kJamHdrFile]);
}

std::string JamIntentPathOf(std::string_view jhrPath) { return WithExtension(jhrPath, '$', "sw"); }

std::string JamWorkHeaderPathOf(std::string_view jhrPath) { return WithExtension(jhrPath, '$'); }

bool JamPackLeftoverAt(std::string_view jhrPath) {
  const std::string intent = JamIntentPathOf(jhrPath);
  return plat::FileExistsExact(intent) || plat::FileExistsExact(JamWorkHeaderPathOf(jhrPath)) ||
         plat::FileExistsExact(intent + ".new");
}

JamPackRecovery RecoverJamPack(std::string_view basePath, int lockAttempts, int lockPauseMs) {
  JamPackNames names;
  JamPackNamesOf(basePath, names);
  // Beside an existing base the names are its own spellings; without one
  // (a base deleted since) any spelling of them is looked for.
  const bool exact = plat::FileExistsExact(names.base[kJamHdrFile]);
  const bool intent = Exists(names.intent, exact) || Exists(names.intent + ".new", exact);
  bool work = false;
  for (const std::string& w : names.work) work = work || Exists(w, exact);
  if (!intent && !work) return JamPackRecovery::kNothing;

  plat::DosFile hdr;
  const Io io{&kJamPackDiskOps, nullptr};
  if (exact) {
    if (DiskOpen(nullptr, names.base[kJamHdrFile], false, true, hdr) != plat::kDosOk ||
        !LockWithRetries(io, hdr, lockAttempts, lockPauseMs))
      return JamPackRecovery::kFailed;
  }
  JamPackRecovery result = JamPackRecovery::kDiscarded;
  if (intent) {
    switch (FinishSwitchOver(names.intent)) {
      case SwitchRecovery::kFailed:
        return JamPackRecovery::kFailed;
      case SwitchRecovery::kFinished:
        // Only the temporary intent file of an undecided switch-over: its
        // work files are still there and go below.
        result = Exists(names.work[kJamHdrFile], exact) ? JamPackRecovery::kDiscarded
                                                        : JamPackRecovery::kFinished;
        break;
      case SwitchRecovery::kNothing:
        break;
    }
  }
  // The header work file goes last: while any work file is left, it is
  // there to be found.
  const std::string reversed[kJamFileCount] = {names.work[3], names.work[2], names.work[1],
                                               names.work[0]};
  if (!DiscardWorkFiles(reversed)) return JamPackRecovery::kFailed;
  return result;
}

int RecoverJamPacks(std::span<const std::string> basePaths) {
  // The bases by directory, with their names folded.
  struct Base {
    std::string folded;
    const std::string* path;
  };
  std::vector<std::pair<std::string, std::vector<Base>>> dirs;
  for (const std::string& p : basePaths) {
    if (p.empty()) continue;
    const std::size_t slash = p.find_last_of("/\\");
    std::string dir = slash == std::string::npos ? "" : p.substr(0, slash + 1);
    std::string name = p.substr(slash == std::string::npos ? 0 : slash + 1);
    for (char& c : name) c = static_cast<char>(plat::FoldCase(static_cast<unsigned char>(c)));
    auto it = std::find_if(dirs.begin(), dirs.end(), [&](const auto& d) { return d.first == dir; });
    if (it == dirs.end()) it = dirs.insert(dirs.end(), {dir, {}});
    it->second.push_back({name, &p});
  }
  int failures = 0;
  for (const auto& [dir, bases] : dirs) {
    std::vector<std::string> names;
    if (plat::ListNames(dir.empty() ? "." : dir, names) != plat::kDosOk) continue;
    // The folded stems of every name a pack leaves.
    std::vector<std::string> stems;
    for (std::string n : names) {
      for (char& c : n) c = static_cast<char>(plat::FoldCase(static_cast<unsigned char>(c)));
      for (const char* tail : {".$SW", ".$SW.NEW", ".$HR", ".$DT", ".$DX", ".$LR"}) {
        const std::size_t t = std::strlen(tail);
        if (n.size() > t && n.compare(n.size() - t, t, tail) == 0) stems.push_back(n.substr(0, n.size() - t));
      }
    }
    if (stems.empty()) continue;
    std::sort(stems.begin(), stems.end());
    for (const Base& b : bases) {
      if (!std::binary_search(stems.begin(), stems.end(), b.folded)) continue;
      const JamPackRecovery r = RecoverJamPack(*b.path);
      if (r == JamPackRecovery::kFailed) {
        ++failures;
        LogMessage("Can't finish the interrupted pack of JAM base " + *b.path, kLogError);
      } else if (r == JamPackRecovery::kFinished) {
        LogMessage("Finished the interrupted pack of JAM base " + *b.path, kLogMessageBase);
      }
    }
  }
  return failures;
}

int PackJamBase(const AreaRecord& area, std::uint32_t switches, std::uint64_t& spaceSaved,
                const JamPackOps* ops, void* opsData) {
  if (!HaveStorage()) LogMessage("No enough memory available to pack JAM bases", kLogError, 2);
  const std::string tag = FixedString(area.areaName, sizeof area.areaName);
  const std::string basePath = FixedString(area.jamPath, sizeof area.jamPath);
  // Our own held lock on the base would refuse the pack's.
  (void)JamEndHolds(basePath.c_str());

  Pack p;
  p.io = {ops != nullptr ? ops : &kJamPackDiskOps, opsData};
  p.switches = switches;
  p.area = &area;
  p.spaceSaved = &spaceSaved;
  JamPackNames names;
  JamPackNamesOf(basePath, names);
  const auto problems = [&]() {
    LogMessage("Disk problems encountered during JAM base maintenance", kLogError);
    return 1;
  };
  if (JamPackLeftoverAt(names.base[kJamHdrFile])) {
    const JamPackRecovery r = RecoverJamPack(basePath);
    if (r == JamPackRecovery::kFailed) return problems();
    JamPackNamesOf(basePath, names);
  }

  // Step 1: the base files, the header file through a descriptor that can
  // hold the write lock. A read-only one would stop the switch-over
  // half-way: it is refused before anything is done.
  for (int i = 0; i < kJamFileCount; ++i) {
    std::uint8_t attributes = 0;
    const bool found = plat::GetAttributes(names.base[i], attributes) == plat::kDosOk;
    if (found && (attributes & plat::kAttrReadOnly)) {
      CloseAll(p);
      LogMessage("JAM area " + tag + " is read-only", kLogError);
      return 1;
    }
    if (!found || p.io.ops->open(p.io.data, names.base[i], false, i == kJamHdrFile, p.base[i]) !=
                      plat::kDosOk) {
      CloseAll(p);
      LogMessage("JAM area " + tag + " was not found", kLogError);
      return 1;
    }
  }
  // Step 2: the lock, before anything is read.
  if (!LockWithRetries(p.io, p.base[kJamHdrFile], kJamLockAttempts, kJamLockPauseMs)) {
    CloseAll(p);
    LogMessage("Unable to lock JAM area " + tag, kLogError);
    return 1;
  }

  // Step 3.
  plat::PrintText("Processing JAM area ");
  plat::PrintData(tag);
  plat::PrintText("... ");
  const unsigned column = plat::GetColumn();
  plat::PrintText("Updating");

  int rc = 0;
  for (int i = 0; i < kJamFileCount && rc == 0; ++i) {
    if (p.io.ops->open(p.io.data, names.work[i], true, true, p.work[i]) != plat::kDosOk) rc = -1;
    // Whoever could open the old file can open the new one.
    else (void)p.work[i].TakeAccessOf(p.base[i]);
  }
  if (rc == 0) rc = CopyMessages(p);
  if (rc == 0) {
    plat::SetColumn(column);
    plat::PrintText("Reply chains");
    rc = LinkReplies(p);
  }
  if (rc == 0) {
    plat::SetColumn(column);
    plat::PrintAndClear("LastRead");
    rc = MapLastRead(p);
  }
  bool decided = false;
  if (rc == 0) {
    // The new header file is locked too before it takes the base's name,
    // so the base stays locked through every rename.
    (void)p.io.ops->lock(p.io.data, p.work[kJamHdrFile], true);
    std::vector<SwitchStep> steps;
    if (switches & kJamPackBackup) {
      for (int i = 0; i < kJamFileCount; ++i)
        steps.push_back({SwitchKind::kBackup, names.base[i], names.backup[i]});
    }
    for (int i = 0; i < kJamFileCount; ++i)
      steps.push_back({SwitchKind::kReplace, names.work[i], names.base[i]});
    if (RunSwitchOver(names.intent, steps, &decided) != plat::kDosOk) rc = -1;
  }
  CloseAll(p);
  if (rc != 0) {
    if (!decided) DeleteWorkFiles(names);
    plat::SetColumn(column);
    plat::ClearToEndOfLine();
    plat::StartNewLine();
    return problems();
  }
  if (!(switches & kJamPackBackup)) {
    for (const std::string& b : names.backup)
      if (plat::FileExistsExact(b)) (void)plat::DeleteFile(b);
  }
  plat::SetColumn(column);
  plat::PrintAndClear("Ready");
  plat::NewLine();
  return 0;
}

}  // namespace morvo
