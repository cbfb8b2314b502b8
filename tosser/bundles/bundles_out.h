// Outbound bundles: each finished packet compressed into the bundle of
// its destination (via routing, ARCmail names with day codes and sequence
// characters, reuse of pending bundles, busy flags), the mailer told by an
// attach message or a flow file; packets left from an earlier run retried;
// and the outbound housekeeping of sent bundles.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/node_address.h"
#include "common/node_record.h"

namespace morvo {

// The 8-digit base of a new bundle's name for a packet from `origin` to
// `dest` of a node with `record`, `main` being the main address.
[[nodiscard]] std::string BundleBaseName(const NodeAddress& origin, const NodeAddress& dest,
                                         const NodeRecord& record, const NodeAddress& main);

// The sequence character after `highest`: with extended names '0'-'9'
// then 'A'-'Z' without 'T', 'Z' staying 'Z'; without them at most '9'.
[[nodiscard]] char NextSequenceChar(char highest, bool extended);

// The day code ("SU" .. "SA") of the run's start.
[[nodiscard]] std::string RunDayCode();

// Compresses the packet `path` (its ".QQQ" or working name) for `dest`
// into a bundle and tells the mailer. Returns 0 when the packet went into
// a bundle (and was deleted), 1 when it lies under ".QQQ" for a later run.
// A compression that exits 0 without making the bundle larger is a
// failure. The archiver works on a copy of the bundle (pack_record.h),
// which replaces the bundle with one rename once it holds the packet; a
// kill at any moment leaves the packet either in the bundle or outside it,
// never in two bundles. When the mailer cannot be told of a bundle that
// took its packet, the packet stays under ".PKT" for the next run to
// finish, returning 1, and later packets of the run are left under ".QQQ".
[[nodiscard]] int PackPacket(const char* path, const NodeAddress& origin, const NodeAddress& dest,
                             const NodeRecord& record);

// Installs PackPacket as the packet writer's packer (done by the retry step
// that every command but Mgr runs before it writes packets).
void AttachBundlePacker();

// Puts the pending-bundle registration and the outbound housekeeping into
// the netmail scan's hooks, keeping the other hooks (done when the program
// starts).
void InstallBundleHooks();

// Finishes a compression a killed run left (its record, pack_record.h):
// when the bundle was replaced the bundle is announced (unless it is) and
// the packet deleted, else the packet goes back to ".QQQ"; the bundle's
// working copy and the archivers' temporary files of that compression are
// removed. Needs the netmail scan's pending bundles and attach messages.
void FinishInterruptedPack();

// What killed runs left in the outbound: FinishInterruptedPack; then own
// packets under ".PKT" go back to ".QQQ", and busy files and flags of ours
// whose process is gone are removed.
void TakeUpLeftPackets();

// TakeUpLeftPackets, then compresses every *.QQQ of the outbound
// directory that is not read-only, with origin and destination from its
// packet header; stops on Ctrl-Break.
void RetryPendingPackets();

// The command frame's step before any packet is closed: AttachBundlePacker,
// then RetryPendingPackets.
void RetryPendingCompression();

// Old bundles of `directory`: empty ones of other days deleted; for
// D'Bridge those without a pending attach message deleted (other days) or
// truncated (today).
void CleanBundleDirectory(std::string_view directory);

// CleanBundleDirectory over the outbound directory, and for Binkley-style
// outbounds over the zone directories and the point directories too
// (empty point directories are removed).
void CleanOutbound();

}  // namespace morvo
