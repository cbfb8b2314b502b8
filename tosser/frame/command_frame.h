// The tosser's command frame: start-up, usage texts, About, the command
// sequences of Toss, Scan, Import, Pack and Mgr, and the common ending.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/dos_names.h"

#include "common/unknown_areas.h"
#include "tosser/tables/run_tables.h"

namespace morvo {

enum class TosserCommand { None, About, Toss, Scan, Import, Pack, Mgr };

// The command named by `word`: its full name or its first letter, either
// case; None for anything else.
[[nodiscard]] TosserCommand FindTosserCommand(std::string_view word);

// The switches each command allows (bit X - 'A').
[[nodiscard]] std::uint32_t AllowedSwitches(TosserCommand command);

// Runs morvox with its arguments (argv[0] the program). Returns the exit
// status; fatal conditions end the program inside.
[[nodiscard]] int RunTosser(int argc, const char* const* argv);

// The received mail bundles in `inPath`, in the order Toss unpacks them:
// one search per weekday code (SU, MO, ... SA, the pattern "*.<day>?",
// regular files, read-only ones skipped), ordered by modification time,
// oldest first. The searches stop early when gTossError or gStopFlag is set.
[[nodiscard]] std::vector<plat::DirEntry> FindInboundBundles(std::string_view inPath);

// The unknown-area list of the running command (its tables: TosserTables).
[[nodiscard]] UnknownAreaList& TosserUnknownAreas();

// The rescan semaphores of the configured mailer and D'Bridge's two flag
// files, as the common ending writes them from gConfig and gRunStats.
void WriteMailerSemaphores();

// The common ending of every command but About: statistics lines,
// semaphores, the reason of an abnormal end (which ends the program: 1 for
// an error code, 5 for the mail bomb, 3 for Ctrl-Break), the run time, the
// console and the lock. Returns 50 when the last update of the message base
// files failed, else 0.
[[nodiscard]] int CommonEnding();

}  // namespace morvo
