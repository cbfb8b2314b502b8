// Reply links from CRC tables through two sorted tables of (CRC, number).
#include "msgbase/jam/jam_links.h"

#include <algorithm>
#include <memory>
#include <new>

#include "msgbase/jam/jam_records.h"

namespace morvo {
namespace {

struct Slot {
  std::uint32_t crc, num;
  friend bool operator<(const Slot& a, const Slot& b) {
    return a.crc != b.crc ? a.crc < b.crc : a.num < b.num;
  }
};

// The slots of `crcs` in use, sorted by CRC and then number; `count` is set.
std::unique_ptr<Slot[]> SortedSlots(std::span<const std::uint32_t> crcs, std::size_t& count) {
  std::unique_ptr<Slot[]> slots(new (std::nothrow) Slot[crcs.size() + 1]);
  count = 0;
  if (!slots) return slots;
  for (std::size_t k = 0; k < crcs.size(); ++k)
    if (crcs[k] != kJamNoCrc) slots[count++] = {crcs[k], static_cast<std::uint32_t>(k + 1)};
  std::sort(slots.get(), slots.get() + count);
  return slots;
}

// The lowest number with `crc` in a sorted table, or 0.
std::uint32_t Lowest(const Slot* slots, std::size_t count, std::uint32_t crc) {
  const Slot* end = slots + count;
  const Slot* at = std::lower_bound(slots, end, Slot{crc, 0});
  return at != end && at->crc == crc ? at->num : 0;
}

}  // namespace

bool ComputeJamReplyLinks(std::span<const std::uint32_t> msgIdCrc,
                          std::span<const std::uint32_t> replyCrc, std::span<JamLinks> out) {
  const std::size_t n = msgIdCrc.size();
  std::size_t idCount = 0, replyCount = 0;
  std::unique_ptr<Slot[]> byId = SortedSlots(msgIdCrc, idCount);
  std::unique_ptr<Slot[]> byReply = SortedSlots(replyCrc, replyCount);
  // For each entry of byReply, the next entry of the same REPLY CRC whose
  // MSGID CRC differs from its own (replyCount: none). Equal MSGID CRCs in
  // a row share the answer, so a run of copies costs no rescan.
  std::unique_ptr<std::uint32_t[]> nextOther(new (std::nothrow) std::uint32_t[replyCount + 1]);
  if (!byId || !byReply || !nextOther) return false;
  const auto none = static_cast<std::uint32_t>(replyCount);
  for (std::size_t p = replyCount; p-- > 0;) {
    nextOther[p] = none;
    if (p + 1 < replyCount && byReply[p + 1].crc == byReply[p].crc) {
      const bool differs = msgIdCrc[byReply[p + 1].num - 1] != msgIdCrc[byReply[p].num - 1];
      nextOther[p] = differs ? static_cast<std::uint32_t>(p + 1) : nextOther[p + 1];
    }
  }
  for (std::size_t k = 0; k < n; ++k) {
    JamLinks links;
    const auto num = static_cast<std::uint32_t>(k + 1);
    if (msgIdCrc[k] != kJamNoCrc) links.reply1st = Lowest(byReply.get(), replyCount, msgIdCrc[k]);
    if (replyCrc[k] != kJamNoCrc) {
      links.replyTo = Lowest(byId.get(), idCount, replyCrc[k]);
      if (links.replyTo != 0) {
        const Slot* end = byReply.get() + replyCount;
        const Slot* self = std::lower_bound(static_cast<const Slot*>(byReply.get()), end,
                                            Slot{replyCrc[k], num});
        const std::uint32_t next = nextOther[self - byReply.get()];
        if (next != none) links.replyNext = byReply[next].num;
      }
    }
    out[k] = links;
  }
  return true;
}

}  // namespace morvo
