// The in-memory part of the Hudson sort: one entry per header of the file
// (number, board, subject key, time, links), the order of the new headers
// by board, subject, time and position, their new numbers, and the reply
// chains of the whole base. No file access and no messages.
#pragma once

#include <cstdint>
#include <memory>

namespace morvo {

struct HudsonSortTable {
  std::uint32_t count = 0;     // headers in the file
  std::uint32_t baseSize = 0;  // the first baseSize headers are old and keep their places
  // order[p]: the header (file position) at position p of the new order.
  std::unique_ptr<std::uint32_t[]> order;
  std::unique_ptr<std::uint16_t[]> number;      // new message number per header
  std::unique_ptr<std::uint8_t[]> board;        // per header
  std::unique_ptr<std::uint32_t[]> subjectKey;  // per header, 0 for a deleted one
  std::unique_ptr<std::uint32_t[]> time;        // per header; only when sorting
  std::unique_ptr<std::uint16_t[]> prevLink;    // per header; only when linking
  std::unique_ptr<std::uint16_t[]> nextLink;    // per header; only when linking
};

// Allocates the arrays for `count` headers (time only with `sorting`, the
// links only with `linking`), all zero, the order 0, 1, ..., count-1.
// `baseSize` is at most `count`. False when memory cannot be had (the
// caller shows "Not enough memory to sort the message base").
[[nodiscard]] bool AllocateHudsonSortTable(HudsonSortTable& table, std::uint32_t count,
                                           std::uint32_t baseSize, bool sorting, bool linking);

// Orders the new headers (positions baseSize to count-1) by board, then
// with `useSubject` by subject key, then by time, then by file position,
// all compared unsigned: the order a one-by-one insertion after the first
// greater key gives. `showPercent` (may be nullptr) is called with the
// share done, 0 to 99, as the sort goes. False when memory for the work
// array cannot be had (the order is then unchanged).
[[nodiscard]] bool OrderNewHudsonHeaders(HudsonSortTable& table, bool useSubject,
                                         void (*showPercent)(unsigned));

// Numbers the new headers in their order: from the number of the header at
// position baseSize-1 plus one (1 without old headers) upwards. Returns 0,
// or 1 (nothing changed) when the last number would pass 32767.
[[nodiscard]] int RenumberNewHudsonHeaders(HudsonSortTable& table);

// Links every header of boards 1 to 200 with the nearest earlier and the
// nearest later header (in the new order) of the same board and subject
// key, by their new numbers; the others get no links. One hash table from
// (board, key) to the last header seen, so the pass is linear.
// `showPercent` as above. False when memory for the table cannot be had
// (the links are then all 0).
[[nodiscard]] bool LinkHudsonReplyChains(HudsonSortTable& table, void (*showPercent)(unsigned));

}  // namespace morvo
