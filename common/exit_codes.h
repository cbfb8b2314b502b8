// The errorlevels the programs end with.
#pragma once

namespace morvo {

inline constexpr int kExitOk = 0;            // normal end, About, usage texts
inline constexpr int kExitDiskError = 1;     // "Disk-related error", "JAM-related error", fatal file errors
inline constexpr int kExitNoMemory = 2;      // "Not enough memory ..."
inline constexpr int kExitCtrlBreak = 3;     // "Control-break pressed"
inline constexpr int kExitConfig = 4;        // configuration, lock, "Bad parameters"
inline constexpr int kExitMailBomb = 5;      // "Mail bomb protection"
inline constexpr int kExitBaseUpdate = 50;   // the last update of the message base files failed

}  // namespace morvo
