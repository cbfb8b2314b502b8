// The setup program's area table: loading MORVO.AR, the corrections,
// order, names, boards, the connected-systems list, saving.
#include "setup/area_file.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "common/record_file_header.h"
#include "common/tag_order.h"
#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "platform/dos_names.h"
#include "platform/dos_system.h"

namespace morvo::setup {
namespace {

// Keeps the area table of the setup program in memory as an array of owned slots sorted by area
// name, and converts it to and from its file. Loading appends the records in file order, then one
// finishing pass sorts them, corrects fields and rebuilds the bitmap of used boards. Later inserts
// and moves find their place by binary search, so they rely on that order. Header bytes and record
// tails beyond the known layout travel with the table and are written back on saving.
constexpr unsigned kFileMode = 0644;
constexpr std::uint32_t kGroupBits = (1u << kGroupCount) - 1;
constexpr std::uint16_t kUndefinedAka = 16;

std::string AreaFilePath(std::string_view systemDir) {
  return plat::JoinPath(systemDir, RecordFileKindOf(kAreaFile)->fileName);
}

std::string_view Name(const AreaSlot& slot) {
  // The view points into the slot's own record, so it must not be used after that record is
  // overwritten or freed.
  return std::string_view(slot.record.areaName, FixedLength(slot.record.areaName, sizeof slot.record.areaName));
}

bool InOrder(const std::unique_ptr<AreaSlot>& a, const std::unique_ptr<AreaSlot>& b) {
  return CompareTags(Name(*a), Name(*b)) < 0;
}

// Needs recordSize to be at least kAreaRecordSize; the subtraction is unsigned and would wrap to a
// huge size otherwise.
std::size_t TailSize(const AreaTable& table) { return table.recordSize - kAreaRecordSize; }

// A new slot holding `record` and `tail` (zeros for a shorter one).
std::unique_ptr<AreaSlot> NewSlot(const AreaTable& table, const AreaRecord& record, Bytes tail) {
  std::unique_ptr<AreaSlot> slot(new (std::nothrow) AreaSlot);
  if (!slot) return nullptr;
  slot->record = record;
  const std::size_t size = TailSize(table);
  if (size > 0) {
    // The trailing parentheses zero the buffer, so a tail shorter than the table's record size
    // leaves zeros behind it; a longer one is cut by the min below.
    slot->tail.reset(new (std::nothrow) std::uint8_t[size]());
    if (!slot->tail) return nullptr;
    if (!tail.empty()) std::memcpy(slot->tail.get(), tail.data(), std::min(size, tail.size()));
  }
  return slot;
}

// Overwrites the last byte of the field, so a text that fills it completely loses its final
// character.
void EndText(char* text, std::size_t size) { text[size - 1] = '\0'; }

void Clear(AreaTable& table) {
  for (std::size_t i = 0; i < table.count; ++i) table.areas[i].reset();
  table.count = 0;
  table.header.clear();
  table.recordSize = static_cast<std::uint16_t>(kAreaRecordSize);
  std::memset(table.boardsUsed, 0, sizeof table.boardsUsed);
}

// Index at which `name` goes after every area that sorts before or equal to it.
std::size_t PlaceAfter(const AreaTable& table, std::string_view name) {
  // An upper-bound search: equal names move `low` on, so a new area lands behind those of the same
  // name.
  std::size_t low = 0, high = table.count;
  while (low < high) {
    const std::size_t mid = (low + high) / 2;
    if (CompareTags(Name(*table.areas[mid]), name) <= 0) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  return low;
}

void Mark(std::uint8_t* bits, unsigned n) {
  // Board n is bit n-1: board 10 gives 9, which is bit 1 of byte 1. Board 0 (none) and codes above
  // kMaxBoardCode are ignored.
  if (n >= 1 && n <= kMaxBoardCode) bits[(n - 1) / 8] = static_cast<std::uint8_t>(bits[(n - 1) / 8] | (1u << ((n - 1) % 8)));
}

}  // namespace

std::unique_ptr<AreaTable> NewAreaTable() { return std::unique_ptr<AreaTable>(new (std::nothrow) AreaTable); }

int LoadAreaFile(std::string_view systemDir, AreaTable& table, bool* orderChanged) {
  Clear(table);
  if (orderChanged != nullptr) *orderChanged = false;
  std::string file;
  const int rc = plat::ReadWholeFile(AreaFilePath(systemDir), file);
  // A missing file, like an empty one below, counts as loaded and leaves an empty table; only
  // other read errors are reported.
  if (rc == plat::kFileNotFound || rc == plat::kPathNotFound) return kAreaFileLoaded;
  if (rc != plat::kDosOk) return kAreaFileUnreadable;
  if (file.empty()) return kAreaFileLoaded;
  const Bytes bytes(reinterpret_cast<const std::uint8_t*>(file.data()), file.size());
  if (bytes.size() < kRecordFileHeaderSize) return kAreaFileRefused;
  RecordFileHeader h;
  DecodeRecordFileHeader(bytes, h);
  if (!CheckRecordFileHeader(kAreaFile, h) || bytes.size() < h.headerSize) return kAreaFileRefused;
  if (h.totalRecords > kMaxAreas) return kAreaFileTooMany;
  // Bytes after the last counted record are accepted but not kept; a file that ends before it is
  // refused.
  const std::size_t end = h.headerSize + static_cast<std::size_t>(h.totalRecords) * h.recordSize;
  if (bytes.size() < end) return kAreaFileShort;
  // The header is kept whole, including what lies beyond the decoded part, because AreaFileImage
  // writes it back.
  table.header.assign(bytes.begin(), bytes.begin() + h.headerSize);
  table.recordSize = h.recordSize;
  AreaRecord record;
  for (std::size_t i = 0; i < h.totalRecords; ++i) {
    const Bytes image = bytes.subspan(h.headerSize + i * h.recordSize, h.recordSize);
    DecodeAreaRecord(image, record);
    // The table started empty and the record count was checked against kMaxAreas, so a failure
    // here can only mean that memory ran out.
    if (!AppendArea(table, record, image.subspan(kAreaRecordSize))) {
      Clear(table);
      return kAreaFileNoMemory;
    }
  }
  const bool moved = FinishAreaTable(table);
  if (orderChanged != nullptr) *orderChanged = moved;
  return kAreaFileLoaded;
}

// Adds at the end without sorting or marking boards; FinishAreaTable must run before any search by
// name. Returns 0 when the table is full or memory is short.
int AppendArea(AreaTable& table, const AreaRecord& record, Bytes tail) {
  if (table.count >= kMaxAreas) return 0;
  std::unique_ptr<AreaSlot> slot = NewSlot(table, record, tail);
  if (!slot) return 0;
  table.areas[table.count++] = std::move(slot);
  return 1;
}

bool FinishAreaTable(AreaTable& table) {
  std::unique_ptr<AreaSlot>* begin = table.areas;
  std::unique_ptr<AreaSlot>* end = table.areas + table.count;
  const bool sorted = std::is_sorted(begin, end, InOrder);
  // The stable sort keeps areas of equal name in file order.
  if (!sorted) std::stable_sort(begin, end, InOrder);

  std::memset(table.boardsUsed, 0, sizeof table.boardsUsed);
  // Every Hudson board is marked before any boardNumRA is looked at, so a Hudson board wins
  // wherever its area stands in the order.
  for (std::size_t i = 0; i < table.count; ++i) {
    AreaRecord& r = table.areas[i]->record;
    if (r.board > kMaxHudsonBoard) r.board = static_cast<std::uint16_t>(kMaxHudsonBoard);
    Mark(table.boardsUsed, r.board);
  }
  for (std::size_t i = 0; i < table.count; ++i) {
    AreaRecord& r = table.areas[i]->record;
    const unsigned code = r.boardNumRA;
    // The code is kept only for an area without a Hudson board, and only when still free. If one
    // area has board 5 and another has board 0 with code 5, the second loses its code; of two
    // areas claiming the same code, the first in sort order keeps it.
    if (r.board == 0 && code != 0 && code <= kMaxBoardCode && !BoardTaken(table, code)) {
      Mark(table.boardsUsed, code);
    } else {
      r.boardNumRA = 0;
    }
    EndText(r.areaName, sizeof r.areaName);
    EndText(r.comment, sizeof r.comment);
    EndText(r.jamPath, sizeof r.jamPath);
    EndText(r.originLine, sizeof r.originLine);
    EndText(r.qwkName, sizeof r.qwkName);
    if (r.originAka > kAkaCount - 1) r.originAka = kUndefinedAka;
    r.group &= kGroupBits;
    // An area left with no valid group bit is put in the first group.
    if (r.group == 0) r.group = 1;
  }
  return !sorted;
}

std::size_t FirstAreaFrom(const AreaTable& table, std::string_view name) {
  std::size_t low = 0, high = table.count;
  // A lower-bound search: stops at the first area not sorting before `name`, or at `count` when
  // there is none.
  while (low < high) {
    const std::size_t mid = (low + high) / 2;
    if (CompareTags(Name(*table.areas[mid]), name) < 0) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  return low;
}

int FindOtherArea(const AreaTable& table, std::string_view name, std::size_t except) {
  // Equal names stand side by side, so the scan starts at the first and ends at the first
  // different one. `except` lets an area being edited skip itself.
  for (std::size_t i = FirstAreaFrom(table, name); i < table.count; ++i) {
    if (!EqualTags(Name(*table.areas[i]), name)) break;
    if (i != except) return static_cast<int>(i);
  }
  return -1;
}

int InsertArea(AreaTable& table, const AreaRecord& record, Bytes tail) {
  if (table.count >= kMaxAreas) return -1;
  std::unique_ptr<AreaSlot> slot = NewSlot(table, record, tail);
  if (!slot) return -1;
  const std::size_t at = PlaceAfter(table, Name(*slot));
  // Shifts from the back so no slot is overwritten before it has moved; the count check above
  // guarantees the extra place.
  std::move_backward(table.areas + at, table.areas + table.count, table.areas + table.count + 1);
  table.areas[at] = std::move(slot);
  ++table.count;
  return static_cast<int>(at);
}

// Takes the slot out, closes the gap and inserts it again under its new name. With A, B, D and
// index 0 renamed to C, the rest is B, D, the place is 1 and the result B, C, D. The tail stays
// with the slot, and boardsUsed is not touched.
std::size_t MoveArea(AreaTable& table, std::size_t index, const AreaRecord& record) {
  std::unique_ptr<AreaSlot> slot = std::move(table.areas[index]);
  std::move(table.areas + index + 1, table.areas + table.count, table.areas + index);
  // The count must drop before PlaceAfter, or its search could reach the emptied last slot.
  --table.count;
  slot->record = record;
  const std::size_t at = PlaceAfter(table, Name(*slot));
  std::move_backward(table.areas + at, table.areas + table.count, table.areas + table.count + 1);
  table.areas[at] = std::move(slot);
  ++table.count;
  return at;
}

void RemoveArea(AreaTable& table, std::size_t index) {
  const AreaRecord& r = table.areas[index]->record;
  // The boards are released first: `r` refers into the slot, which the move below destroys.
  MarkBoard(table, r.board, false);
  MarkBoard(table, r.boardNumRA, false);
  std::move(table.areas + index + 1, table.areas + table.count, table.areas + index);
  table.areas[--table.count].reset();
}

bool BoardTaken(const AreaTable& table, unsigned n) {
  return n >= 1 && n <= kMaxBoardCode && (table.boardsUsed[(n - 1) / 8] & (1u << ((n - 1) % 8))) != 0;
}

void MarkBoard(AreaTable& table, unsigned n, bool taken) {
  if (n < 1 || n > kMaxBoardCode) return;
  if (taken) {
    Mark(table.boardsUsed, n);
  } else {
    table.boardsUsed[(n - 1) / 8] = static_cast<std::uint8_t>(table.boardsUsed[(n - 1) / 8] & ~(1u << ((n - 1) % 8)));
  }
}

void MarkConfigBoards(const ConfigRecord& cfg, std::uint8_t* used) {
  for (std::size_t k = 0; k < kNetmailBoardInfoCount; ++k) {
    // Mark alone would let through codes up to kMaxBoardCode, but the buffer of LowestFreeBoard
    // ends at kMaxHudsonBoard.
    if (cfg.netmailBoard[k] <= kMaxHudsonBoard) Mark(used, cfg.netmailBoard[k]);
  }
  for (unsigned board : {cfg.recBoard, cfg.badBoard, cfg.dupBoard}) {
    if (board <= kMaxHudsonBoard) Mark(used, board);
  }
}

unsigned LowestFreeBoard(const AreaTable& table, const ConfigRecord& cfg) {
  // A local copy, so the boards of the configuration count as taken here without being entered in
  // the table.
  std::uint8_t used[kMaxHudsonBoard / 8] = {};
  std::memcpy(used, table.boardsUsed, sizeof used);
  MarkConfigBoards(cfg, used);
  for (unsigned b = 1; b <= kMaxHudsonBoard; ++b) {
    if ((used[(b - 1) / 8] & (1u << ((b - 1) % 8))) == 0) return b;
  }
  // No board is free.
  return 0;
}

std::vector<std::uint8_t> AreaFileImage(const AreaTable& table, std::uint32_t now) {
  RecordFileHeader h;
  std::vector<std::uint8_t> header = table.header;
  // A loaded header is decoded and only its sizes, count and modification time change; a table
  // without one gets a new header.
  if (header.size() >= kRecordFileHeaderSize) {
    DecodeRecordFileHeader(header, h);
  } else {
    h = NewRecordFileHeader(kAreaFile, now);
    header.assign(kRecordFileHeaderSize, 0);
  }
  h.headerSize = static_cast<std::uint16_t>(header.size());
  h.recordSize = table.recordSize;
  h.totalRecords = static_cast<std::uint16_t>(table.count);
  h.lastModified = now;
  EncodeRecordFileHeader(h, header);

  std::vector<std::uint8_t> image(header.size() + table.count * table.recordSize, 0);
  std::copy(header.begin(), header.end(), image.begin());
  const std::size_t tail = TailSize(table);
  for (std::size_t i = 0; i < table.count; ++i) {
    const AreaSlot& slot = *table.areas[i];
    const MutableBytes record(image.data() + header.size() + i * table.recordSize, table.recordSize);
    if (tail > 0 && slot.tail) std::memcpy(record.data() + kAreaRecordSize, slot.tail.get(), tail);
    // The signature is set on a copy because the table is const.
    AreaRecord r = slot.record;
    r.signature = kAreaSignature;
    EncodeAreaRecord(r, record);
  }
  return image;
}

int SaveAreaFile(std::string_view systemDir, const AreaTable& table) {
  const std::vector<std::uint8_t> image = AreaFileImage(table, static_cast<std::uint32_t>(plat::Now()));
  return plat::WriteWholeFileAtomic(AreaFilePath(systemDir), image, kFileMode);
}

int InsertExportNode(AreaRecord& area, const NodeAddress& address) {
  if (address.zone == 0) return 0;
  const std::size_t count = AreaExportCount(area);
  std::size_t at = count;
  for (std::size_t i = 0; i < count; ++i) {
    const int c = CompareNodeAddress(area.exportNodes[i], address);
    // The scan goes on after the place is found, so a duplicate further on is still noticed even
    // if the list is not sorted.
    if (c == 0) return 0;
    if (c > 0 && at == count) at = i;
  }
  if (count >= kAreaExportSize) return 0;
  // Shifts from the end: inserting 30 into 10, 20, 40 gives place 2, and 40 moves to 3 first.
  for (std::size_t i = count; i > at; --i) area.exportNodes[i] = area.exportNodes[i - 1];
  area.exportNodes[at] = address;
  return 1;
}

int DeleteExportNode(AreaRecord& area, const NodeAddress& address) {
  if (address.zone == 0) return 0;
  const std::size_t count = AreaExportCount(area);
  for (std::size_t i = 0; i < count; ++i) {
    if (area.exportNodes[i] == address) {
      DeleteExportEntry(area, i);
      return 1;
    }
  }
  return 0;
}

void DeleteExportEntry(AreaRecord& area, std::size_t index) {
  const std::size_t count = AreaExportCount(area);
  if (index >= count) return;
  for (std::size_t i = index; i + 1 < count; ++i) area.exportNodes[i] = area.exportNodes[i + 1];
  // The last entry was copied one down, so its old place is blanked to avoid a double.
  area.exportNodes[count - 1] = NodeAddress{};
}

}  // namespace morvo::setup
