// What About tells about the running system and the build.
#pragma once

#include <string>

namespace morvo::plat {

// The running operating system, e.g. "Linux 6.1.0-13-amd64" (uname).
[[nodiscard]] std::string OperatingSystemName();
// The processor family the program was built for, e.g. "x86-64".
[[nodiscard]] const char* ProcessorFamily();

}  // namespace morvo::plat
