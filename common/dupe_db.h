// The duplicate database: a ring of 16384 message keys of 32 bits, kept in
// memory during Toss and Scan and in MORVO.DUP in the system directory
// between runs. Keys entered while a packet is tossed are provisional until
// the packet is committed; keys never committed are dropped at the save.
// A hash index over the ring answers the search without a scan of the
// 16384 slots; the ring itself, its overwrite order and the file are the
// ones the format fixes.
//
// The 32-bit key folds the MSGID serial with the first letters of the names
// and the subject, so two different messages can share it. Each slot keeps
// a second, 64-bit key of what the first was made of (the MSGID text, else
// the origin line and header) and the area, in MORVO.DUX beside MORVO.DUP,
// slot for slot; a hit needs both keys. A slot whose second key is not
// known (a MORVO.DUP written without MORVO.DUX) is a hit on the first key
// alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "common/message_record.h"

namespace morvo {

inline constexpr std::size_t kDuplicateSlots = 16384;
// MORVO.DUP as written: the 16384 high halves, then the 16384 low halves,
// little-endian words, oldest key first.
inline constexpr std::size_t kDuplicateFileSize = 4 * kDuplicateSlots;  // 65536
inline constexpr char kDuplicateFileName[] = "MORVO.DUP";
// MORVO.DUX: per slot, in the order of MORVO.DUP, the 32-bit key (4 bytes)
// and the second key (8 bytes), little-endian; a second key of 0 is not
// known. An entry counts only while its first key is the slot's.
inline constexpr std::size_t kConfirmEntrySize = 12;
inline constexpr std::size_t kConfirmFileSize = kConfirmEntrySize * kDuplicateSlots;
inline constexpr char kConfirmFileName[] = "MORVO.DUX";

// The configuration the ring runs with, taken at load.
struct DuplicateSettings {
  bool detect = false;       // "Dupe detection": everything here is active only when on
  bool ignoreMsgId = false;  // "Ignore MSGID": key by origin line and header only
  std::string systemDir;     // directory of MORVO.DUP
};

// The settings of this run: "Dupe detection" and "Ignore MSGID" from the
// mailOptions of gConfig, and the system directory found at start-up.
[[nodiscard]] DuplicateSettings DuplicateSettingsFromConfig(std::string_view systemDir);

// The arrays, the index and the file image; allocated at load, freed at save.
struct DuplicateStore;
struct DuplicateStoreDeleter {
  void operator()(DuplicateStore* store) const;
};

// One ring. Not copyable; the run has one (RunDuplicates), tests make their own.
struct DuplicateRing {
  DuplicateRing();
  ~DuplicateRing();
  DuplicateRing(const DuplicateRing&) = delete;
  DuplicateRing& operator=(const DuplicateRing&) = delete;

  std::unique_ptr<DuplicateStore, DuplicateStoreDeleter> store;  // set exactly while loaded
  std::uint32_t writeIndex = 0;      // next slot to write, 0 to 16384 (16384 wraps to 0 on use)
  std::uint32_t committedIndex = 0;  // writeIndex at the last commit
  DuplicateSettings settings;
};

// The key of `message` in the area whose tag CRC is `areaKey`: from the
// MSGID (origin address and serial, the first letters of the names and the
// rest of the MSGID line), else from the origin line's address and the
// names, subject and date, XORed with `areaKey`. With `ignoreMsgId` the
// MSGID is not looked at. The text must be NUL-terminated; the names and
// the subject are read only within their fields.
[[nodiscard]] std::uint32_t DuplicateKey(const MessageRecord& message, std::uint32_t areaKey,
                                         bool ignoreMsgId);

// Both keys of a message: `key` as DuplicateKey gives it, `confirm` a
// 64-bit hash of the texts and values that went into it (upper-cased as
// they are there) and the area key; never 0.
struct DuplicateKeys {
  std::uint32_t key = 0;
  std::uint64_t confirm = 0;
};
[[nodiscard]] DuplicateKeys DuplicateKeysOf(const MessageRecord& message, std::uint32_t areaKey,
                                            bool ignoreMsgId);

// Prepares `ring` with `settings` and reads MORVO.DUP: the first
// min(N, 16384) words of each half (N = file size / 4) go to the last
// slots, so that the oldest key is overwritten first. MORVO.DUX gives the
// second keys when it holds N entries (those whose first key is not the
// slot's are not known). A missing, short or
// unreadable file leaves the ring empty; the ring counts as loaded in every
// case. With "Dupe detection" off nothing is done. When the memory cannot
// be had, detection is switched off in `ring.settings` and the program ends
// through LogMessage with "Can't allocate dupbuffer space", errorlevel 2.
void LoadDuplicates(DuplicateRing& ring, const DuplicateSettings& settings);

// 1 when `message` is a duplicate in the area of `areaKey` (its key is in
// the ring, committed or provisional), else 0 after entering its key
// provisionally at writeIndex (overwriting the oldest key when the ring is
// full). Always 0, entering nothing, when the ring is not loaded.
[[nodiscard]] int CheckDuplicate(DuplicateRing& ring, const MessageRecord& message,
                                 std::uint32_t areaKey);

// CheckDuplicate for keys already computed: a hit is a slot holding `key`
// whose second key is `confirm`, or either of them not known (0). A key of
// 0 reads as an empty slot: it is entered (the ring advances as for any
// key) but is never taken for a duplicate.
[[nodiscard]] int CheckDuplicateKey(DuplicateRing& ring, std::uint32_t key,
                                    std::uint64_t confirm = 0);

// Makes every key entered so far permanent: committedIndex := writeIndex.
void CommitDuplicates(DuplicateRing& ring);
// Makes the keys entered up to `mark` (a writeIndex taken earlier)
// permanent; those entered after it stay provisional.
void CommitDuplicatesUpTo(DuplicateRing& ring, std::uint32_t mark);

// Drops the keys entered since the last commit, writes the ring to
// MORVO.DUP (65536 bytes, oldest first, replaced atomically) and the
// second keys to MORVO.DUX, and frees it.
// When the file cannot be written, "Can't write to dupfile." is shown and
// the keys of this run are lost; the program goes on. Does nothing when the
// ring is not loaded.
void SaveDuplicates(DuplicateRing& ring);

// The run's ring and the same operations on it. LoadDuplicates also
// registers the save on the fatal path of LogMessage.
[[nodiscard]] DuplicateRing& RunDuplicates();
void LoadDuplicates(const DuplicateSettings& settings);
[[nodiscard]] int CheckDuplicate(const MessageRecord& message, std::uint32_t areaKey);
void CommitDuplicates();
void SaveDuplicates();
// The run ring's writeIndex, and CommitDuplicatesUpTo on the run ring.
[[nodiscard]] std::uint32_t RunDuplicateMark();
void CommitRunDuplicatesUpTo(std::uint32_t mark);

// Inspection, for tests and the benchmark.
[[nodiscard]] bool DuplicatesLoaded(const DuplicateRing& ring);
// The key held in `slot` (0 for an empty slot or an unloaded ring), and
// its second key (0 when not known).
[[nodiscard]] std::uint32_t DuplicateSlotKey(const DuplicateRing& ring, std::size_t slot);
[[nodiscard]] std::uint64_t DuplicateSlotConfirm(const DuplicateRing& ring, std::size_t slot);
// A slot holding `key` found through the index, or -1 (also for key 0).
[[nodiscard]] int FindDuplicateSlot(const DuplicateRing& ring, std::uint32_t key);
// True when the index holds exactly one reachable entry for every
// non-empty slot and nothing else (true for an unloaded ring).
[[nodiscard]] bool DuplicateIndexIsConsistent(const DuplicateRing& ring);

}  // namespace morvo
