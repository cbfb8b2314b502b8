// The JAM side of Scan: the filter of outgoing messages and the export of
// one JAM base (ScanJamBases, in scan.h, runs them).
#pragma once

#include <cstdint>

#include "msgbase/jam/jam_base.h"

namespace morvo {

// 0 (take) for an echomail written here (local) that is neither deleted
// nor sent, else 2 (go on).
[[nodiscard]] int JamOutgoingFilter(JamContext& jam);

// Exports the outgoing messages of the JAM base `path` for area `area`:
// with `first` 0 every one from the base's first number on; otherwise
// message `first` alone, when it is outgoing and not exported in this run
// yet. Each is shown as " (n) ", exported (ExportMessage) and noted for its
// sent mark in the batch. The base stays open for the rest of the JAM
// scan (ScanJamBases closes it; at most 64 are kept open, the least
// recently used closed first). A base that does not exist gives 0 without
// a message; "Unable to initialize the JAM messagebase", "Unable to open
// the JAM messagebase", "Unable to read the JAM messagebase", "Unable to
// close the JAM messagebase" and "Unable to deinitialize the JAM
// messagebase" are logged as errors and set gTossError to 14. Stops when
// gTossError or the stop flag is set. Returns the number of messages
// exported.
[[nodiscard]] unsigned ExportJamArea(const char* path, std::uint32_t first, int area);

// For the run's descriptor releaser (platform/descriptors.h): closes the
// base the JAM scan used least recently, other than the one it exports
// from. False when it holds none. Shows no message.
[[nodiscard]] bool ReleaseScanJamBase();

}  // namespace morvo
