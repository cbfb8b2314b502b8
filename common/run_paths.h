// The program directory and the system directory of the run.
#pragma once

#include <string>
#include <string_view>

namespace morvo {

// The system directory: MORVO when set and not empty; else the
// executable's directory when it holds a MORVO.CFG; else `defaultDir`
// (fixed at build time). Always ends in '/'.
[[nodiscard]] std::string FindSystemDirectory(std::string_view defaultDir);

// The system directory fixed at build time (MORVO_DEFAULT_SYSTEM_DIR).
[[nodiscard]] const char* DefaultSystemDirectory();

// Records both directories for the run (each made to end in '/').
void SetRunDirectories(std::string_view programDir, std::string_view systemDir);
// The directory of the running executable, ending in '/'.
[[nodiscard]] const std::string& ProgramDirectory();
// Where MORVO.CFG, the area and node files, MORVO.DUP and MORVO.BDE live; ends in '/'.
[[nodiscard]] const std::string& SystemDirectory();
// SystemDirectory() + name.
[[nodiscard]] std::string SystemFile(std::string_view name);

}  // namespace morvo
