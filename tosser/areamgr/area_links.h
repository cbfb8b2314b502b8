// The AreaMgr's two passes over the area file: the first completes the
// items of %ALL and %-ALL and puts the areas in their visiting order, the
// second connects and disconnects the node area by area, writing each
// changed record back at once.
#pragma once

#include <cstdint>

#include "common/area_record.h"
#include "common/node_record.h"
#include "tosser/areamgr/areamgr_request.h"
#include "tosser/tables/run_tables.h"

namespace morvo {

// "Active", not "Local" and "AreaFix".
[[nodiscard]] bool OpenToAreaMgr(const AreaRecord& area);

// The area's group mask and the node's groups share a group; a mask of 0
// counts as group 'A'.
[[nodiscard]] bool MaySee(const AreaRecord& area, const NodeRecord& node);

// Connects `node` to `area`: its place is the first entry of the link list
// that is empty or not lower than the node. Gives AlreadyActive when the
// node is there, Added after inserting it (later entries move up) when it
// may see the area, ListFull (the list unchanged) when all 64 entries are
// in use, NotFound when it may not see the area.
[[nodiscard]] MgrResult ConnectNode(AreaRecord& area, const NodeRecord& node);

// Disconnects `node` from `area`: Removed after taking it out (later
// entries move down, the last is cleared), else NotActive when it may see
// the area, NotFound when not.
[[nodiscard]] MgrResult DisconnectNode(AreaRecord& area, const NodeRecord& node);

// The first pass over the open area file (record layer, kAreaFile): with
// an all-areas mode, every area open to AreaMgr that the node may see and
// that has no item yet gets one (connect or disconnect) while there is
// room; every record number goes into request.areaOrder. Returns false
// when a record cannot be read.
[[nodiscard]] bool FirstAreaPass(AreaMgrRequest& request, const AreaTable& areas);

// The second pass: every area in request.areaOrder gets its item's
// result, changed records are written back, and request.connected counts
// the active, non-local areas the node is connected to afterwards.
// Returns false when a record cannot be read or written.
[[nodiscard]] bool SecondAreaPass(AreaMgrRequest& request);

}  // namespace morvo
