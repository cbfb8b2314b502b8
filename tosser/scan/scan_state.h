// The run state the pieces of Scan share: the command's pieces installed
// with SetScanSetup.
#pragma once

#include "tosser/scan/scan.h"

namespace morvo {

[[nodiscard]] const ScanSetup& ScanPieces();

// The run node list of the command's tables, or nullptr.
[[nodiscard]] RunNodeList* ScanRunNodes();

// The Hudson scan state when a base is open for input, else nullptr.
[[nodiscard]] HudsonScan* OpenScanBase();

}  // namespace morvo
