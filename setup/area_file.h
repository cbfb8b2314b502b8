// The area table of MORVO.AR as the setup program holds it, without any
// screen: loading with its corrections, the order and name checks, the
// board-use bitmap, inserting, moving and removing areas, the
// connected-systems list of one area, and saving the whole file.
//
// The table is kept in the order of CompareTags (common/tag_order.h), the
// comparison the tosser's binary search uses, so every area saved here is
// found by the tosser. Records of a file with longer records keep the
// bytes after the known 830 (their tail) through loading and saving.
//
// Typical use (an import, a text load, a manager of its own):
//   auto table = NewAreaTable();             // nullptr: no memory
//   if (LoadAreaFile(dir, *table) != kAreaFileLoaded) ... say why, change nothing
//   ... InsertArea / MoveArea / RemoveArea, checked with FindOtherArea ...
//   if (SaveAreaFile(dir, *table) != plat::kDosOk) ... "Can't write ..."
// A loader that builds records itself (a text load) calls AppendArea for
// each and then FinishAreaTable, which sorts and corrects as loading does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "common/area_record.h"
#include "common/bytes.h"
#include "common/config_record.h"
#include "common/node_address.h"

namespace morvo::setup {

inline constexpr std::size_t kMaxAreas = 4096;
// Board codes run from 1 to 4096 and share their numbers with the Hudson
// boards 1-200: bit n-1 of the board-use bitmap is board or code n.
inline constexpr unsigned kMaxBoardCode = 4096;
inline constexpr std::size_t kBoardBitmapBytes = kMaxBoardCode / 8;
inline constexpr unsigned kMaxHudsonBoard = 200;

// One area in memory: the record and the bytes its file record holds
// after the known 830 (none for a file of 830-byte records or a new area).
struct AreaSlot {
  AreaRecord record;
  std::unique_ptr<std::uint8_t[]> tail;  // AreaTable::recordSize - 830 bytes, or nullptr
};

struct AreaTable {
  // The file's header as read (headerSize bytes, a later version's bytes
  // after the known 50 included); empty when there was no file.
  std::vector<std::uint8_t> header;
  std::uint16_t recordSize = static_cast<std::uint16_t>(kAreaRecordSize);
  std::size_t count = 0;
  std::unique_ptr<AreaSlot> areas[kMaxAreas];  // [0, count) in CompareTags order of areaName
  // Bit n-1 set: board or board code n is taken by an area.
  std::uint8_t boardsUsed[kBoardBitmapBytes] = {};
};

// An empty table (about 33 KB), or nullptr without memory.
[[nodiscard]] std::unique_ptr<AreaTable> NewAreaTable();

enum AreaFileLoad : int {
  kAreaFileLoaded = 0,      // read and corrected; also for no file or an empty one (no areas)
  kAreaFileRefused = 1,     // not a valid area file (another layout, kind or a short header)
  kAreaFileUnreadable = 2,  // it exists but cannot be read
  kAreaFileShort = 3,       // it ends inside the records its header counts
  kAreaFileTooMany = 4,     // its header counts more than 4096 areas
  kAreaFileNoMemory = 5,    // no memory for an area
};

// Reads MORVO.AR (any spelling) from `systemDir` into the empty `table`
// and applies FinishAreaTable. A missing or empty file gives an empty
// table with no header. The header must pass CheckRecordFileHeader; bytes
// after the counted records are ignored. On any result but
// kAreaFileLoaded the table is empty again and the caller must not save
// it over the file. Sets `orderChanged` (may be null) when the file's
// records were not in tag order. Shows no message.
[[nodiscard]] int LoadAreaFile(std::string_view systemDir, AreaTable& table,
                               bool* orderChanged = nullptr);

// Adds `record` (and `tail`, the bytes after the known 830 in the table's
// recordSize, or empty) at the end, out of order: for loaders, which call
// FinishAreaTable afterwards. Returns 1, or 0 when the table is full or
// there is no memory.
[[nodiscard]] int AppendArea(AreaTable& table, const AreaRecord& record, Bytes tail = {});

// Puts the table into tag order (a stable sort, only when it is not in
// order already) and applies the loading corrections, in table order:
//  - a board above 200 becomes 200; every board is marked in the bitmap;
//  - a board code is kept only when the area has no board, the code is
//    1-4096 and no board or earlier code took it (then it is marked);
//    otherwise it becomes 0;
//  - areaName, comment, jamPath, originLine and qwkName end within their
//    fields (the last byte made a NUL);
//  - an originAka above 15 becomes 16 (an address not in use);
//  - only the 26 group bits are kept, and no group becomes group A.
// The bitmap is rebuilt from nothing. Returns true when the order changed.
bool FinishAreaTable(AreaTable& table);

// Index of the first area whose areaName is `name` or sorts after it
// (CompareTags): the start of the areas beginning with a prefix, or count.
[[nodiscard]] std::size_t FirstAreaFrom(const AreaTable& table, std::string_view name);

// Index of an area other than `except` whose areaName equals `name`
// case-blind, or -1. For the duplicate-name test (`except` the area being
// edited, or kNoArea for a new one).
inline constexpr std::size_t kNoArea = static_cast<std::size_t>(-1);
[[nodiscard]] int FindOtherArea(const AreaTable& table, std::string_view name,
                                std::size_t except = kNoArea);

// Inserts a copy of `record` at its place in tag order (after areas of the
// same name), with `tail` (table.recordSize - 830 bytes) or zeros. Does not
// touch the bitmap. Returns its index, or -1 when 4096 areas exist or
// there is no memory.
[[nodiscard]] int InsertArea(AreaTable& table, const AreaRecord& record, Bytes tail = {});

// Replaces area `index` by `record` and moves it to its place in tag order
// (its tail stays with it). Does not touch the bitmap. Returns the new index.
std::size_t MoveArea(AreaTable& table, std::size_t index, const AreaRecord& record);

// Removes area `index`; its board and its board code are released in the
// bitmap.
void RemoveArea(AreaTable& table, std::size_t index);

// The bitmap: board or code n (1-4096) taken; and marking or releasing one
// (0 and values above 4096 are ignored).
[[nodiscard]] bool BoardTaken(const AreaTable& table, unsigned n);
void MarkBoard(AreaTable& table, unsigned n, bool taken);

// Marks in `used` (at least 25 bytes, bit n-1 for board n) the Hudson
// boards that are not the areas': the netmail boards 0-10 and the
// recovery, bad and duplicate boards of `cfg`.
void MarkConfigBoards(const ConfigRecord& cfg, std::uint8_t* used);

// The lowest board 1-200 that no area (the bitmap), no netmail board and
// none of the recovery, bad and duplicate boards of `cfg` uses; 0 when all
// are taken.
[[nodiscard]] unsigned LowestFreeBoard(const AreaTable& table, const ConfigRecord& cfg);

// The whole MORVO.AR image of `table`: the header (as read, its bytes
// after the known 50 kept; or a new one) with totalRecords = count, the
// table's recordSize and lastModified = `now`, then every area in table
// order, signature "AE", its tail kept.
[[nodiscard]] std::vector<std::uint8_t> AreaFileImage(const AreaTable& table, std::uint32_t now);

// Replaces MORVO.AR in `systemDir` by AreaFileImage (the clock's now)
// through plat::WriteWholeFileAtomic: a kill or a failure leaves the old
// file or the new one, never a mixture. Returns plat::kDosOk or the DOS
// error. Shows no message.
[[nodiscard]] int SaveAreaFile(std::string_view systemDir, const AreaTable& table);

// The connected-systems list of one area, kept in ascending address order
// and ending at the first entry whose zone is 0.
// Inserts `address` at its place. Returns 1, or 0 when the list is full
// (its 64th entry in use), already holds the address or `address` has
// zone 0.
int InsertExportNode(AreaRecord& area, const NodeAddress& address);
// Removes `address`; the entries behind it move up and the last place is
// cleared. Returns 1 when it was there, else 0.
int DeleteExportNode(AreaRecord& area, const NodeAddress& address);
// Removes entry `index` (below AreaExportCount) in the same way.
void DeleteExportEntry(AreaRecord& area, std::size_t index);

}  // namespace morvo::setup
