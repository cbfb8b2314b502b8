// The user's command shell, started through the program runner.
#include "platform/command_shell.h"

#include <unistd.h>

#include <vector>

#include "platform/dos_system.h"
#include "platform/program_runner.h"

namespace morvo::plat {

// Picks a shell by name, resolves it to a path, and runs it as a child on the inherited terminal.
// The greeting goes straight to descriptor 1, so text still pending in the console has to be
// flushed beforehand or it appears late.
std::string CommandShellPath() {
  std::string word = GetEnvironment("COMSPEC");
  if (word.empty()) word = GetEnvironment("SHELL");
  if (word.empty()) word = "/bin/sh";
  std::string path;
  if (FindProgram(word, "", path) != kProgramFound) return std::string();
  return path;
}

int RunCommandShell(std::string_view greeting) {
  const std::string shell = CommandShellPath();
  std::size_t done = 0;
  while (done < greeting.size()) {
    const ssize_t n = write(STDOUT_FILENO, greeting.data() + done, greeting.size() - done);
    // A failed write only cuts the greeting short; the shell still starts.
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  if (shell.empty()) return -1;
  const std::vector<std::string> argv = {shell};
  const RunResult result = RunProgram(argv, "", true);
  return result.failure == StartFailure::None ? result.status : -1;
}

}  // namespace morvo::plat
