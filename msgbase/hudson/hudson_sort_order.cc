// Order, numbers and reply chains of the Hudson sort, in memory.
#include "msgbase/hudson/hudson_sort_order.h"

#include <algorithm>
#include <new>

#include "msgbase/hudson/hudson_records.h"

namespace morvo {

namespace {

constexpr unsigned kBoardValues = 256;  // the board byte, compared unsigned
constexpr std::uint32_t kNoHeader = 0xFFFFFFFFu;

template <typename T>
bool Allocate(std::unique_ptr<T[]>& p, std::uint32_t n) {
  // At least one element is allocated, so an empty base still gets a pointer that is not null; the
  // trailing () zeroes the elements.
  p.reset(new (std::nothrow) T[n == 0 ? 1 : n]());
  return p != nullptr;
}

void Show(void (*showPercent)(unsigned), std::uint64_t done, std::uint64_t total) {
  if (showPercent == nullptr) return;
  unsigned percent = total == 0 ? 0 : static_cast<unsigned>(done * 100 / total);
  showPercent(percent > 99 ? 99 : percent);
}

}  // namespace

bool AllocateHudsonSortTable(HudsonSortTable& t, std::uint32_t count, std::uint32_t baseSize,
                             bool sorting, bool linking) {
  t = HudsonSortTable{};
  t.count = count;
  t.baseSize = baseSize < count ? baseSize : count;
  if (!Allocate(t.order, count) || !Allocate(t.number, count) || !Allocate(t.board, count) ||
      !Allocate(t.subjectKey, count) || (sorting && !Allocate(t.time, count)) ||
      (linking && (!Allocate(t.prevLink, count) || !Allocate(t.nextLink, count)))) {
    t = HudsonSortTable{};
    return false;
  }
  for (std::uint32_t p = 0; p < count; ++p) t.order[p] = p;
  return true;
}

bool OrderNewHudsonHeaders(HudsonSortTable& t, bool useSubject, void (*showPercent)(unsigned)) {
  const std::uint32_t first = t.baseSize, fresh = t.count - t.baseSize;
  if (fresh == 0) return true;
  std::unique_ptr<std::uint32_t[]> work(new (std::nothrow) std::uint32_t[fresh]);
  if (!work) return false;
  // A counting sort by board keeps the file order inside each board; each
  // board's run is then sorted by the rest of the key, the position last,
  // so equal keys cannot change places whatever std::sort does.
  std::uint32_t start[kBoardValues + 1] = {};
  // Counts go one place up, so the running sums below turn start[b] into the first place of board
  // b and start[b + 1] into its end. New headers on boards 2, 1, 2 give start[2] = 1 and start[3]
  // = 2, then 1 and 3: board 1 takes place 0, board 2 places 1 and 2.
  for (std::uint32_t h = first; h < t.count; ++h) ++start[t.board[h] + 1];
  for (unsigned b = 0; b < kBoardValues; ++b) start[b + 1] += start[b];
  // A copy is advanced while placing, because start is still needed for the limits of each board's
  // run.
  std::uint32_t fill[kBoardValues];
  std::copy(start, start + kBoardValues, fill);
  for (std::uint32_t h = first; h < t.count; ++h) work[fill[t.board[h]]++] = h;

  const std::uint32_t* key = t.subjectKey.get();
  const std::uint32_t* time = t.time.get();
  auto less = [&](std::uint32_t a, std::uint32_t b) {
    if (useSubject && key[a] != key[b]) return key[a] < key[b];
    // The time array exists only if the table was allocated with `sorting`, which is a
    // precondition here.
    if (time[a] != time[b]) return time[a] < time[b];
    return a < b;
  };
  for (unsigned b = 0; b < kBoardValues; ++b) {
    if (start[b + 1] - start[b] < 2) continue;
    Show(showPercent, start[b], fresh);
    std::sort(work.get() + start[b], work.get() + start[b + 1], less);
  }
  std::copy(work.get(), work.get() + fresh, t.order.get() + first);
  return true;
}

int RenumberNewHudsonHeaders(HudsonSortTable& t) {
  if (t.count == t.baseSize) return 0;
  // Old positions still map to themselves, so this reads the number of the last old header. With
  // 120 there and three new headers, k is 121 and the last number 123.
  const std::uint32_t k =
      t.baseSize > 0 ? static_cast<std::uint32_t>(t.number[t.order[t.baseSize - 1]]) + 1 : 1;
  if (k + (t.count - t.baseSize) - 1 > static_cast<std::uint32_t>(kHudsonMaxMsgNum)) return 1;
  for (std::uint32_t p = t.baseSize; p < t.count; ++p) {
    t.number[t.order[p]] = static_cast<std::uint16_t>(k + (p - t.baseSize));
  }
  return 0;
}

bool LinkHudsonReplyChains(HudsonSortTable& t, void (*showPercent)(unsigned)) {
  // Open addressing, at most half full: (board, subject key) to the last
  // header of that subject seen so far on that board.
  struct Slot {
    std::uint64_t key;
    std::uint32_t header;
  };
  std::uint64_t size = 16;
  unsigned bits = 4;
  // 20 headers need 40 places, so size becomes 64 and bits 6. The free half guarantees that the
  // probing below ends.
  while (size < 2 * static_cast<std::uint64_t>(t.count)) {
    size <<= 1;
    ++bits;
  }
  std::unique_ptr<Slot[]> slots(new (std::nothrow) Slot[size]);
  if (!slots) return false;
  for (std::uint64_t i = 0; i < size; ++i) slots[i] = {0, kNoHeader};
  const std::uint64_t mask = size - 1;

  const std::uint32_t step = t.count / 100 + 1;
  // Walks the new order and stores new numbers, so ordering and renumbering must come first.
  for (std::uint32_t p = 0; p < t.count; ++p) {
    if (p % step == 0) Show(showPercent, p, t.count);
    const std::uint32_t h = t.order[p];
    const unsigned board = t.board[h];
    if (board < 1 || board > static_cast<unsigned>(kHudsonBoards)) continue;
    const std::uint64_t key = (std::uint64_t{board} << 32) | t.subjectKey[h];
    // The top bits of the product are the index, so it is below size; a collision moves on to the
    // next slot and wraps round by the mask.
    std::uint64_t i = (key * 0x9E3779B97F4A7C15ull) >> (64 - bits);
    while (slots[i].header != kNoHeader && slots[i].key != key) i = (i + 1) & mask;
    if (slots[i].header != kNoHeader) {
      const std::uint32_t g = slots[i].header;
      // With numbers 5, 9 and 12 on one subject, 9 gets prevLink 5 and 5 gets nextLink 9; then 12
      // gets prevLink 9 and 9 gets nextLink 12.
      t.prevLink[h] = t.number[g];
      t.nextLink[g] = t.number[h];
    }
    slots[i] = {key, h};
  }
  return true;
}

}  // namespace morvo
