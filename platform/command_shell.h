// The command shell a user can start from the setup program.
#pragma once

#include <string>
#include <string_view>

namespace morvo::plat {

// The shell to start: COMSPEC when set and not empty, else SHELL, else
// /bin/sh; a bare word is looked up in PATH. "" when the named program is
// not an executable file.
[[nodiscard]] std::string CommandShellPath();

// Writes `greeting` (plain text, may be empty) to standard output, runs the
// shell on the terminal as it is (standard input, output and error
// inherited) and waits for it. Returns its exit status (128 + signal when
// a signal ended it), or -1 when no shell could be started.
int RunCommandShell(std::string_view greeting);

}  // namespace morvo::plat
