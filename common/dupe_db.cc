// The duplicate ring, its hash index and MORVO.DUP.
#include "common/dupe_db.h"

#include <cstring>
#include <new>
#include <span>
#include <string_view>

#include "common/bytes.h"
#include "common/config_record.h"
#include "common/crc32.h"
#include "common/log.h"
#include "common/text_lines.h"
#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "platform/dos_names.h"

namespace morvo {

// The index is an open-addressing table with linear probing, twice the
// size of the ring so that chains stay short. An entry holds a key and the
// slot that holds it; key 0 marks a free entry (key 0 is never indexed).
// Entries are removed with a backward shift, so no tombstones build up.
// Several slots may hold one key (a damaged or foreign file): each has its
// own entry.
inline constexpr unsigned kIndexBits = 15;
inline constexpr std::size_t kIndexSize = std::size_t{1} << kIndexBits;
inline constexpr std::size_t kIndexMask = kIndexSize - 1;
static_assert(kIndexSize >= 2 * kDuplicateSlots);

struct DuplicateStore {
  std::uint16_t high[kDuplicateSlots];
  std::uint16_t low[kDuplicateSlots];
  std::uint64_t confirm[kDuplicateSlots];  // the second keys, 0 not known
  std::uint32_t indexKey[kIndexSize];
  std::uint16_t indexSlot[kIndexSize];
  std::uint8_t image[kDuplicateFileSize];  // MORVO.DUP on its way in and out
  std::uint8_t confirmImage[kConfirmFileSize];  // MORVO.DUX
};

void DuplicateStoreDeleter::operator()(DuplicateStore* store) const { delete store; }

DuplicateRing::DuplicateRing() = default;
DuplicateRing::~DuplicateRing() = default;

namespace {

constexpr std::size_t kHalfBytes = 2 * kDuplicateSlots;

inline std::uint8_t Byte(char c) { return static_cast<std::uint8_t>(c); }

inline std::size_t Home(std::uint32_t key) {
  return static_cast<std::size_t>((key * 0x9E3779B1u) >> (32 - kIndexBits));
}

inline std::uint32_t SlotKey(const DuplicateStore& s, std::size_t slot) {
  return (static_cast<std::uint32_t>(s.high[slot]) << 16) | s.low[slot];
}

// A slot holding `key` whose second key agrees with `confirm` (either of
// them 0 agrees with anything), or -1.
int IndexFind(const DuplicateStore& s, std::uint32_t key, std::uint64_t confirm = 0) {
  for (std::size_t i = Home(key);; i = (i + 1) & kIndexMask) {
    const std::uint32_t k = s.indexKey[i];
    if (k == 0) return -1;
    if (k != key) continue;
    const std::uint64_t held = s.confirm[s.indexSlot[i]];
    if (confirm == 0 || held == 0 || held == confirm) return s.indexSlot[i];
  }
}

void IndexInsert(DuplicateStore& s, std::uint32_t key, std::size_t slot) {
  std::size_t i = Home(key);
  while (s.indexKey[i] != 0) i = (i + 1) & kIndexMask;
  s.indexKey[i] = key;
  s.indexSlot[i] = static_cast<std::uint16_t>(slot);
}

void IndexRemove(DuplicateStore& s, std::uint32_t key, std::size_t slot) {
  std::size_t i = Home(key);
  while (!(s.indexKey[i] == key && s.indexSlot[i] == slot)) {
    if (s.indexKey[i] == 0) return;  // not indexed: nothing to remove
    i = (i + 1) & kIndexMask;
  }
  // Backward shift: pull up every later entry of the run whose home does
  // not lie cyclically in (i, j], so no chain is broken by the hole.
  for (std::size_t j = (i + 1) & kIndexMask; s.indexKey[j] != 0; j = (j + 1) & kIndexMask) {
    const std::size_t home = Home(s.indexKey[j]);
    const bool stays = i <= j ? (i < home && home <= j) : (i < home || home <= j);
    if (stays) continue;
    s.indexKey[i] = s.indexKey[j];
    s.indexSlot[i] = s.indexSlot[j];
    i = j;
  }
  s.indexKey[i] = 0;
}

void ClearSlot(DuplicateStore& s, std::size_t slot) {
  const std::uint32_t old = SlotKey(s, slot);
  if (old == 0) return;
  IndexRemove(s, old, slot);
  s.high[slot] = 0;
  s.low[slot] = 0;
  s.confirm[slot] = 0;
}

void ClearSlots(DuplicateStore& s, std::size_t from, std::size_t to) {
  for (std::size_t slot = from; slot < to; ++slot) ClearSlot(s, slot);
}

// Zeroes the slots written since the last commit.
void DropUncommitted(DuplicateRing& ring) {
  DuplicateStore& s = *ring.store;
  if (ring.committedIndex <= ring.writeIndex) {
    ClearSlots(s, ring.committedIndex, ring.writeIndex);
  } else {  // the write index has wrapped since the commit
    ClearSlots(s, ring.committedIndex, kDuplicateSlots);
    ClearSlots(s, 0, ring.writeIndex);
  }
}

// Reads the second keys of MORVO.DUX into the slots MORVO.DUP of `entries`
// entries filled. A file of another count (MORVO.DUP written by another
// program) or an entry of another first key leaves them not known.
void ReadConfirmFile(DuplicateRing& ring, std::uint64_t entries) {
  DuplicateStore& s = *ring.store;
  plat::DosFile file;
  const std::string path = plat::JoinPath(ring.settings.systemDir, kConfirmFileName);
  if (plat::DosFile::Open(path, plat::kOpenRead, plat::Share::DenyNone, file) != plat::kDosOk)
    return;
  const std::int64_t size = file.Size();
  if (size < 0 || static_cast<std::uint64_t>(size) != entries * kConfirmEntrySize) return;
  const std::size_t m = entries < kDuplicateSlots ? static_cast<std::size_t>(entries) : kDuplicateSlots;
  const std::span<std::uint8_t> bytes(s.confirmImage, m * kConfirmEntrySize);
  if (file.Read(bytes) != static_cast<std::int64_t>(bytes.size())) return;
  const std::size_t first = kDuplicateSlots - m;
  for (std::size_t i = 0; i < m; ++i) {
    const std::size_t at = i * kConfirmEntrySize;
    if (GetDword(bytes, at) != SlotKey(s, first + i)) continue;
    s.confirm[first + i] =
        GetDword(bytes, at + 4) | static_cast<std::uint64_t>(GetDword(bytes, at + 8)) << 32;
  }
}

// Reads MORVO.DUP into the zeroed ring. False (ring left empty) when the
// file is missing or cannot be read as its size says.
bool ReadDuplicateFile(DuplicateRing& ring) {
  DuplicateStore& s = *ring.store;
  plat::DosFile file;
  const std::string path = plat::JoinPath(ring.settings.systemDir, kDuplicateFileName);
  if (plat::DosFile::Open(path, plat::kOpenRead, plat::Share::DenyNone, file) != plat::kDosOk)
    return false;
  const std::int64_t size = file.Size();
  if (size < 0) return false;
  const std::uint64_t n = static_cast<std::uint64_t>(size) / 4;
  const std::size_t m = n < kDuplicateSlots ? static_cast<std::size_t>(n) : kDuplicateSlots;
  if (m == 0) return true;
  const std::span<std::uint8_t> highBytes(s.image, 2 * m);
  const std::span<std::uint8_t> lowBytes(s.image + kHalfBytes, 2 * m);
  if (file.Seek(0) != 0 || file.Read(highBytes) != static_cast<std::int64_t>(2 * m)) return false;
  if (file.Seek(static_cast<std::int64_t>(2 * n)) != static_cast<std::int64_t>(2 * n) ||
      file.Read(lowBytes) != static_cast<std::int64_t>(2 * m))
    return false;
  const std::size_t first = kDuplicateSlots - m;
  for (std::size_t i = 0; i < m; ++i) {
    s.high[first + i] = GetWord(highBytes, 2 * i);
    s.low[first + i] = GetWord(lowBytes, 2 * i);
  }
  ReadConfirmFile(ring, n);
  return true;
}

// UpperCrc over at most `room` bytes of `text`: it ends before `stop`, NUL
// or CR, or at the end of the room, so an unterminated field is never
// overrun.
std::uint32_t BoundedUpperCrc(const char* text, std::size_t room, char stop) {
  std::size_t n = 0;
  while (n < room && text[n] != 0 && text[n] != '\r' && text[n] != stop) ++n;
  return CrcUpperCounted(text, n);
}

template <std::size_t N>
std::uint32_t FieldUpperCrc(const char (&field)[N]) {
  return BoundedUpperCrc(field, N, '\0');
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

DuplicateRing gRunDuplicates;

void SaveRunDuplicates() { SaveDuplicates(gRunDuplicates); }

}  // namespace

DuplicateSettings DuplicateSettingsFromConfig(std::string_view systemDir) {
  DuplicateSettings settings;
  settings.detect = (gConfig.mailOptions & kMailDupeDetection) != 0;
  settings.ignoreMsgId = (gConfig.mailOptions & kMailIgnoreMsgid) != 0;
  settings.systemDir = std::string(systemDir);
  return settings;
}

namespace {

// 64-bit FNV-1a over what made a key, the letters upper-cased as the
// key's CRCs take them.
struct ConfirmHash {
  std::uint64_t h = 0xCBF29CE484222325ull;
  void Byte(std::uint8_t b) {
    h ^= b;
    h *= 0x100000001B3ull;
  }
  void Upper(const char* text, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint8_t c = static_cast<std::uint8_t>(text[i]);
      Byte(c >= 'a' && c <= 'z' ? static_cast<std::uint8_t>(c - 'a' + 'A') : c);
    }
    Byte(0);  // so that no two texts run together
  }
  void Number(std::uint32_t v) {
    for (int k = 0; k < 4; ++k) Byte(static_cast<std::uint8_t>(v >> (8 * k)));
  }
};

// The length of `text` before `stop`, NUL or CR, within `room`.
std::size_t SpanBefore(const char* text, std::size_t room, char stop) {
  std::size_t n = 0;
  while (n < room && text[n] != 0 && text[n] != '\r' && text[n] != stop) ++n;
  return n;
}

}  // namespace

DuplicateKeys DuplicateKeysOf(const MessageRecord& message, std::uint32_t areaKey,
                              bool ignoreMsgId) {
  const std::string_view text(message.text, FixedLength(message.text, kMessageTextRoom));
  const auto crcFrom = [&](std::size_t pos, char stop) {
    return BoundedUpperCrc(text.data() + pos, text.size() - pos, stop);
  };
  const auto spanFrom = [&](std::size_t pos, char stop) {
    return SpanBefore(text.data() + pos, text.size() - pos, stop);
  };
  std::uint32_t b = 0;  // the serial part
  std::uint32_t c = 0;  // the origin part
  // What b and c were made of, for the second key.
  ConfirmHash fromSerial, fromOrigin;

  if (!ignoreMsgId) {
    constexpr std::string_view kMsgId = "\x01MSGID: ";
    const char* line = FindLine(message.text, kMsgId);
    const std::size_t at =
        line ? static_cast<std::size_t>(line - message.text) + kMsgId.size() : text.size();
    if (at < text.size() && text[at] >= '0' && text[at] <= '9') {
      c = crcFrom(at, ' ');
      fromOrigin.Byte('M');
      fromOrigin.Upper(text.data() + at, spanFrom(at, ' '));
      // The serial follows the first blank, wherever in the text it is.
      const std::size_t blank = text.find(' ', at);
      if (blank != std::string_view::npos) {
        std::size_t p = blank + 1;
        for (int v; p < text.size() && (v = HexValue(text[p])) >= 0; ++p)
          b = b * 16 + static_cast<std::uint32_t>(v);
        fromSerial.Byte('S');
        fromSerial.Upper(text.data() + blank + 1, p - blank - 1);
        b ^= (static_cast<std::uint32_t>(Byte(message.fromName[0])) << 24) ^
             (static_cast<std::uint32_t>(Byte(message.toName[0])) << 16) ^
             (static_cast<std::uint32_t>(Byte(message.subject[0])) << 8);
        fromSerial.Byte(Byte(message.fromName[0]));
        fromSerial.Byte(Byte(message.toName[0]));
        fromSerial.Byte(Byte(message.subject[0]));
        if (p < text.size() && Byte(text[p]) > 0x20) {
          b ^= crcFrom(p, '\n');
          fromSerial.Upper(text.data() + p, spanFrom(p, '\n'));
        }
      }
    }
  }

  if (c == 0) {
    fromOrigin = ConfirmHash{};
    if (const char* line = FindLine(message.text, " * Origin: ")) {
      if (const char* paren = FindLastBefore(line + 1, '\r', '(')) {
        const std::size_t at = static_cast<std::size_t>(paren - message.text);
        c = crcFrom(at, ')');
        fromOrigin.Byte('O');
        fromOrigin.Upper(text.data() + at, spanFrom(at, ')'));
      }
    }
  }

  if (b == 0) {
    b = FieldUpperCrc(message.fromName) ^ FieldUpperCrc(message.toName) ^
        FieldUpperCrc(message.subject) ^ (static_cast<std::uint32_t>(message.year) << 20) ^
        (static_cast<std::uint32_t>(message.month) << 16) ^
        (static_cast<std::uint32_t>(message.day) << 11) ^
        (static_cast<std::uint32_t>(message.hour) << 6) ^ message.minute;
    fromSerial = ConfirmHash{};
    fromSerial.Byte('H');
    fromSerial.Upper(message.fromName, SpanBefore(message.fromName, sizeof message.fromName, 0));
    fromSerial.Upper(message.toName, SpanBefore(message.toName, sizeof message.toName, 0));
    fromSerial.Upper(message.subject, SpanBefore(message.subject, sizeof message.subject, 0));
    for (std::uint32_t v : {std::uint32_t{message.year}, std::uint32_t{message.month},
                            std::uint32_t{message.day}, std::uint32_t{message.hour},
                            std::uint32_t{message.minute}})
      fromSerial.Number(v);
  }
  ConfirmHash all = fromSerial;
  all.Number(static_cast<std::uint32_t>(fromOrigin.h));
  all.Number(static_cast<std::uint32_t>(fromOrigin.h >> 32));
  all.Number(areaKey);
  return {b ^ c ^ areaKey, all.h != 0 ? all.h : 1};
}

std::uint32_t DuplicateKey(const MessageRecord& message, std::uint32_t areaKey, bool ignoreMsgId) {
  return DuplicateKeysOf(message, areaKey, ignoreMsgId).key;
}

void LoadDuplicates(DuplicateRing& ring, const DuplicateSettings& settings) {
  ring.settings = settings;
  if (!settings.detect) return;
  if (!ring.store) {
    ring.store.reset(new (std::nothrow) DuplicateStore);
    if (!ring.store) {
      ring.settings.detect = false;
      LogMessage("Can't allocate dupbuffer space", kLogError, 2);
      return;
    }
  }
  DuplicateStore& s = *ring.store;
  std::memset(s.high, 0, sizeof s.high);
  std::memset(s.low, 0, sizeof s.low);
  std::memset(s.confirm, 0, sizeof s.confirm);
  std::memset(s.indexKey, 0, sizeof s.indexKey);
  ring.writeIndex = 0;
  ring.committedIndex = 0;
  if (!ReadDuplicateFile(ring)) {
    std::memset(s.high, 0, sizeof s.high);
    std::memset(s.low, 0, sizeof s.low);
    std::memset(s.confirm, 0, sizeof s.confirm);
  }
  for (std::size_t slot = 0; slot < kDuplicateSlots; ++slot) {
    const std::uint32_t key = SlotKey(s, slot);
    if (key != 0) IndexInsert(s, key, slot);
  }
}

int CheckDuplicateKey(DuplicateRing& ring, std::uint32_t key, std::uint64_t confirm) {
  if (!ring.store) return 0;
  DuplicateStore& s = *ring.store;
  if (key != 0 && IndexFind(s, key, confirm) >= 0) return 1;
  if (ring.writeIndex >= kDuplicateSlots) ring.writeIndex = 0;
  const std::size_t slot = ring.writeIndex++;
  ClearSlot(s, slot);
  s.high[slot] = static_cast<std::uint16_t>(key >> 16);
  s.low[slot] = static_cast<std::uint16_t>(key);
  if (key != 0) {
    s.confirm[slot] = confirm;
    IndexInsert(s, key, slot);
  }
  return 0;
}

int CheckDuplicate(DuplicateRing& ring, const MessageRecord& message, std::uint32_t areaKey) {
  if (!ring.store || !ring.settings.detect) return 0;
  const DuplicateKeys keys = DuplicateKeysOf(message, areaKey, ring.settings.ignoreMsgId);
  return CheckDuplicateKey(ring, keys.key, keys.confirm);
}

void CommitDuplicates(DuplicateRing& ring) { ring.committedIndex = ring.writeIndex; }

void CommitDuplicatesUpTo(DuplicateRing& ring, std::uint32_t mark) { ring.committedIndex = mark; }

void SaveDuplicates(DuplicateRing& ring) {
  if (!ring.store) return;
  DuplicateStore& s = *ring.store;
  DropUncommitted(ring);
  // Oldest first: slot committedIndex is the next to be overwritten, so
  // the ring is written rotated to start there.
  const std::size_t start = ring.committedIndex % kDuplicateSlots;
  const MutableBytes image(s.image, kDuplicateFileSize);
  const MutableBytes confirms(s.confirmImage, kConfirmFileSize);
  for (std::size_t i = 0; i < kDuplicateSlots; ++i) {
    const std::size_t slot = (start + i) % kDuplicateSlots;
    PutWord(image, 2 * i, s.high[slot]);
    PutWord(image, kHalfBytes + 2 * i, s.low[slot]);
    const std::size_t at = i * kConfirmEntrySize;
    PutDword(confirms, at, SlotKey(s, slot));
    PutDword(confirms, at + 4, static_cast<std::uint32_t>(s.confirm[slot]));
    PutDword(confirms, at + 8, static_cast<std::uint32_t>(s.confirm[slot] >> 32));
  }
  const std::string path = plat::JoinPath(ring.settings.systemDir, kDuplicateFileName);
  if (plat::WriteWholeFileAtomic(path, image) != plat::kDosOk) {
    LogMessage("Can't write to dupfile.", 0);
  } else {
    // After MORVO.DUP: an entry that no longer fits its slot's key is not
    // used, so a crash between the two files costs only second keys.
    (void)plat::WriteWholeFileAtomic(plat::JoinPath(ring.settings.systemDir, kConfirmFileName),
                                     confirms);
  }
  ring.store.reset();
  ring.writeIndex = 0;
  ring.committedIndex = 0;
}

DuplicateRing& RunDuplicates() { return gRunDuplicates; }

void LoadDuplicates(const DuplicateSettings& settings) {
  SetFatalHook(&SaveRunDuplicates);
  LoadDuplicates(gRunDuplicates, settings);
}

int CheckDuplicate(const MessageRecord& message, std::uint32_t areaKey) {
  return CheckDuplicate(gRunDuplicates, message, areaKey);
}

void CommitDuplicates() { CommitDuplicates(gRunDuplicates); }

void SaveDuplicates() { SaveDuplicates(gRunDuplicates); }

std::uint32_t RunDuplicateMark() { return gRunDuplicates.writeIndex; }

void CommitRunDuplicatesUpTo(std::uint32_t mark) { CommitDuplicatesUpTo(gRunDuplicates, mark); }

bool DuplicatesLoaded(const DuplicateRing& ring) { return ring.store != nullptr; }

std::uint32_t DuplicateSlotKey(const DuplicateRing& ring, std::size_t slot) {
  return ring.store && slot < kDuplicateSlots ? SlotKey(*ring.store, slot) : 0;
}

std::uint64_t DuplicateSlotConfirm(const DuplicateRing& ring, std::size_t slot) {
  return ring.store && slot < kDuplicateSlots ? ring.store->confirm[slot] : 0;
}

int FindDuplicateSlot(const DuplicateRing& ring, std::uint32_t key) {
  if (!ring.store || key == 0) return -1;
  return IndexFind(*ring.store, key);
}

bool DuplicateIndexIsConsistent(const DuplicateRing& ring) {
  if (!ring.store) return true;
  const DuplicateStore& s = *ring.store;
  bool seen[kDuplicateSlots] = {};
  std::size_t entries = 0;
  for (std::size_t i = 0; i < kIndexSize; ++i) {
    const std::uint32_t key = s.indexKey[i];
    if (key == 0) continue;
    const std::size_t slot = s.indexSlot[i];
    if (slot >= kDuplicateSlots || seen[slot] || SlotKey(s, slot) != key) return false;
    seen[slot] = true;
    ++entries;
    // Reachable: no free entry between the key's home and its place.
    for (std::size_t j = Home(key); j != i; j = (j + 1) & kIndexMask)
      if (s.indexKey[j] == 0) return false;
  }
  std::size_t used = 0;
  for (std::size_t slot = 0; slot < kDuplicateSlots; ++slot) used += SlotKey(s, slot) != 0;
  return entries == used;
}

}  // namespace morvo
