// The request's item list, result texts and continuation.
#include "tosser/areamgr/areamgr_request.h"

#include <algorithm>
#include <cstring>

#include "common/tag_order.h"
#include "tosser/netmail/netmail_dir.h"

namespace morvo {
namespace {

AreaMgrContinuation gContinuation = nullptr;

std::string_view ItemTag(const MgrItem& item) {
  return std::string_view(item.tag, std::strlen(item.tag));
}

// The first item not ordered before `tag`.
std::vector<MgrItem>::iterator LowerBound(AreaMgrRequest& request, std::string_view tag) {
  // The binary search relies on the items being in CompareTags order, so new items may enter the
  // list only at the place found here.
  return std::lower_bound(request.items.begin(), request.items.end(), tag,
                          [](const MgrItem& item, std::string_view t) {
                            return CompareTags(ItemTag(item), t) < 0;
                          });
}

}  // namespace

const char* MgrResultText(MgrResult result) {
  switch (result) {
    case MgrResult::Added: return " added";
    case MgrResult::AlreadyActive: return " already active";
    case MgrResult::Removed: return " removed";
    case MgrResult::NotActive: return " not active";
    case MgrResult::NotFound: return " not found";
    case MgrResult::NotAllowed: return " not allowed";
    case MgrResult::Requested: return " requested";
    case MgrResult::NotAvailable: return " not available";
    case MgrResult::ListFull: return " not added (link list full)";
    case MgrResult::Pending: break;
  }
  return "";
}

std::string StatusReportPath(std::int64_t number) {
  // Without this test the cast would turn -1 into file number 4294967295.
  if (number < 0) return "";
  return StoredMessagePath(NetmailDirectory(), static_cast<std::uint32_t>(number), ".MRV");
}

void SetAreaMgrContinuation(AreaMgrContinuation continuation) { gContinuation = continuation; }
AreaMgrContinuation GetAreaMgrContinuation() { return gContinuation; }

MgrItem* FindRequestItem(AreaMgrRequest& request, std::string_view tag) {
  const auto at = LowerBound(request, tag);
  // The lower bound may be the next higher tag, so equality has to be tested as well.
  if (at == request.items.end() || CompareTags(ItemTag(*at), tag) != 0) return nullptr;
  return &*at;
}

MgrItem* PutRequestItem(AreaMgrRequest& request, std::string_view tag, MgrAction action) {
  auto at = LowerBound(request, tag);
  if (at == request.items.end() || CompareTags(ItemTag(*at), tag) != 0) {
    // The limits apply to new tags only; a tag already listed can still be changed when the list
    // is full. A tag of 50 characters leaves the last byte of the zeroed array as terminator.
    if (request.items.size() >= kMaxRequestItems || tag.empty() || tag.size() > kMaxRequestTag)
      return nullptr;
    MgrItem item;
    std::memcpy(item.tag, tag.data(), tag.size());
    // Inserting moves later items and may move the whole list, so item pointers obtained earlier
    // must not be used after this.
    at = request.items.insert(at, item);
  }
  // The last line for a tag wins: "+X" followed by "-X" leaves one item with Disconnect, and a
  // rescan limit set by the first is gone.
  at->action = action;
  at->result = MgrResult::Pending;
  at->rescanLimit = 0;
  at->uplink = -1;
  return &*at;
}

}  // namespace morvo
