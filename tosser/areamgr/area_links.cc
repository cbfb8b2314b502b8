// The AreaMgr's passes over the area file.
#include "tosser/areamgr/area_links.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "common/bytes.h"
#include "common/record_file.h"
#include "tosser/areamgr/request_reader.h"

namespace morvo {
namespace {

// Applies one node's AreaMgr request to the area records on disk, in two passes over the open area
// file. FirstAreaPass adds items for a connect-all or disconnect-all request and builds areaOrder,
// the record numbers sorted by group. SecondAreaPass follows that order, so it has to run
// afterwards on the same request; it changes the export lists, stores each outcome in its item and
// counts the node's links. Both passes go through the shared record buffer of kAreaFile, one
// record at a time, and give up with false when a read or write fails.
bool SameAddress(const NodeAddress& a, const NodeAddress& b) {
  return CompareNodeAddress(a, b) == 0;
}

std::string_view AreaTag(const AreaRecord& area) {
  return std::string_view(area.areaName, FixedLength(area.areaName, sizeof area.areaName));
}

// The item whose tag equals the area's exactly.
MgrItem* ItemOfArea(AreaMgrRequest& request, const AreaRecord& area) {
  const std::string_view tag = AreaTag(area);
  MgrItem* item = FindRequestItem(request, tag);
  if (item == nullptr || std::string_view(item->tag) != tag) return nullptr;
  return item;
}

bool ReadArea(unsigned n, AreaRecord& area) {
  if (!ReadRecord(kAreaFile, n)) return false;
  DecodeAreaRecord(RecordBuffer(kAreaFile), area);
  return true;
}

// Encodes over the buffer left by the last read, so it has to follow ReadArea for the same n;
// otherwise bytes the encoder does not set could come from another record.
bool WriteArea(unsigned n, const AreaRecord& area) {
  EncodeAreaRecord(area, RecordBuffer(kAreaFile));
  return WriteRecord(kAreaFile, n) != 0;
}

}  // namespace

bool OpenToAreaMgr(const AreaRecord& area) {
  return (area.options & kAreaActive) && !(area.options & kAreaLocal) &&
         (area.options & kAreaAreaFix);
}

bool MaySee(const AreaRecord& area, const NodeRecord& node) {
  // An area without a group counts as bit 0: with node.groups 0x5 it is visible, with 0x4 it is
  // not.
  const std::uint32_t mask = area.group != 0 ? area.group : 1u;
  return (mask & node.groups) != 0;
}

MgrResult ConnectNode(AreaRecord& area, const NodeRecord& node) {
  NodeAddress* list = area.exportNodes;
  std::size_t place = 0;
  while (place < kAreaExportSize && list[place].zone != 0 &&
         CompareNodeAddress(list[place], node.node) < 0)
    ++place;
  // Tested before MaySee, so a linked node gets AlreadyActive even for an area outside its groups.
  if (place < kAreaExportSize && SameAddress(list[place], node.node)) return MgrResult::AlreadyActive;
  if (!MaySee(area, node)) return MgrResult::NotFound;
  // No node already in the list may be lost to make room.
  if (AreaExportCount(area) >= kAreaExportSize) return MgrResult::ListFull;
  // At least one entry is free here, so the one pushed off the end is empty. With 2:280/1 and
  // 2:280/5 in the list, 2:280/3 goes to place 1 and 2:280/5 moves to 2.
  std::memmove(list + place + 1, list + place, (kAreaExportSize - 1 - place) * sizeof *list);
  list[place] = node.node;
  return MgrResult::Added;
}

MgrResult DisconnectNode(AreaRecord& area, const NodeRecord& node) {
  NodeAddress* list = area.exportNodes;
  for (std::size_t i = 0; i < kAreaExportSize && list[i].zone != 0; ++i) {
    if (!SameAddress(list[i], node.node)) continue;
    std::memmove(list + i, list + i + 1, (kAreaExportSize - 1 - i) * sizeof *list);
    // In a full list the last entry would otherwise stay behind as a duplicate.
    list[kAreaExportSize - 1] = NodeAddress{};
    return MgrResult::Removed;
  }
  return MaySee(area, node) ? MgrResult::NotActive : MgrResult::NotFound;
}

bool FirstAreaPass(AreaMgrRequest& request, const AreaTable& areas) {
  const RecordFileHeader* header = RecordHeader(kAreaFile);
  const unsigned count = header != nullptr ? header->totalRecords : 0;
  std::vector<char> groups;
  groups.reserve(count);
  request.areaOrder.clear();
  request.areaOrder.reserve(count);
  const MgrAction action =
      request.allMode == MgrAllMode::ConnectAll ? MgrAction::Connect : MgrAction::Disconnect;
  AreaRecord area;
  std::string tag;
  for (unsigned n = 0; n < count; ++n) {
    if (!ReadArea(n, area)) return false;
    // An item the request already has, under the tag as stored or as normalised, wins over the all
    // mode; once kMaxRequestItems is reached, further areas get no item.
    if (request.allMode != MgrAllMode::None && OpenToAreaMgr(area) &&
        MaySee(area, *request.node) && request.items.size() < kMaxRequestItems &&
        FindRequestItem(request, AreaTag(area)) == nullptr &&
        NormaliseRequestTag(request, areas, AreaTag(area), tag) &&
        FindRequestItem(request, tag) == nullptr)
      (void)PutRequestItem(request, tag, action);
    request.areaOrder.push_back(static_cast<std::uint16_t>(n));
    groups.push_back(AreaGroupLetter(area));
  }
  // A stable order by group for the areas the index holds; the others
  // follow in file order.
  const std::size_t indexed = std::min<std::size_t>(count, kAreaOrderSize);
  // Looks up groups by record number: groups B, A, B, A give the order 1, 3, 0, 2.
  std::stable_sort(request.areaOrder.begin(),
                   request.areaOrder.begin() + static_cast<std::ptrdiff_t>(indexed),
                   [&groups](std::uint16_t a, std::uint16_t b) { return groups[a] < groups[b]; });
  return true;
}

bool SecondAreaPass(AreaMgrRequest& request) {
  const NodeRecord& node = *request.node;
  request.connected = 0;
  AreaRecord area;
  for (const std::uint16_t n : request.areaOrder) {
    if (!ReadArea(n, area)) return false;
    MgrItem* item = ItemOfArea(request, area);
    if (item != nullptr && OpenToAreaMgr(area)) {
      item->result = item->action == MgrAction::Disconnect ? DisconnectNode(area, node)
                                                           : ConnectNode(area, node);
      if ((item->result == MgrResult::Added || item->result == MgrResult::Removed) &&
          !WriteArea(n, area))
        return false;
    } else if (item != nullptr) {
      // With kAreaAreaFix set, the area is inactive or local, which is answered as if it did not
      // exist.
      item->result = (area.options & kAreaAreaFix) ? MgrResult::NotFound : MgrResult::NotAllowed;
    }
    // Counted after the change, so a link just added is included and one just removed is not;
    // areas without an item count too.
    if ((area.options & kAreaActive) && !(area.options & kAreaLocal)) {
      for (std::size_t i = 0; i < kAreaExportSize && area.exportNodes[i].zone != 0; ++i)
        if (SameAddress(area.exportNodes[i], node.node)) {
          ++request.connected;
          break;
        }
    }
  }
  return true;
}

}  // namespace morvo
