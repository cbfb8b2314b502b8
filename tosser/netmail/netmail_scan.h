// The netmail directory scan that every command but Mgr runs first (Mgr
// runs it too, for its AreaMgr requests): leftover temporary files
// removed, empty netmail and orphaned ARCmail attach messages killed, sent
// and received messages moved, pending bundles registered, AreaMgr
// requests collected and handed on, then the outbound housekeeping. The
// mail-bundle and AreaMgr pieces take part through the hooks below.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/message_record.h"
#include "common/stored_message.h"

namespace morvo {

struct NetmailScanHooks {
  // Empties the pending bundle table (before the listing).
  void (*clearPendingBundles)() = nullptr;
  // Given a stored message that carries File attached and Local, its
  // number and path: enters it in the pending bundle table when it
  // announces a pending ARCmail bundle and returns true (the scan then
  // goes to the next file); false otherwise.
  bool (*registerPendingBundle)(const StoredHeader& header, std::uint32_t number,
                                std::string_view path) = nullptr;
  // True when `toName` is one of the AreaMgr names. Without it no request
  // is collected and AreaMgr messages stay untouched.
  bool (*isAreaMgrAddressee)(std::string_view toName) = nullptr;
  // Runs one request held in the message record; 0 when it was handled
  // (the request file is then kept as Received or deleted), anything else
  // leaves the file untouched.
  int (*processAreaMgrRequest)(MessageRecord& message) = nullptr;
  // The outbound housekeeping after the scan.
  void (*cleanOutbound)() = nullptr;
};

// Installs the hooks (copied); a hook left nullptr is a step with nothing
// to do.
void SetNetmailScanHooks(const NetmailScanHooks& hooks);
[[nodiscard]] const NetmailScanHooks& GetNetmailScanHooks();

// At most this many AreaMgr requests are taken in one scan.
inline constexpr std::size_t kMaxAreaMgrRequests = 256;

// Runs the scan: noAreaMgr is the /A switch. The AreaMgr requests are
// read into gMessage (a record of its own when that is not allocated). The
// listing stops early when the stop flag is set. It also installs the
// packet commit hook of the temporary stored messages
// (InstallNetmailCommitHook).
void ScanNetmailDirectory(bool noAreaMgr);

}  // namespace morvo
