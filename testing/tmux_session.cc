// The tmux server of a test.
#include "testing/tmux_session.h"

#include <unistd.h>

namespace morvo::testing {

TmuxSession::TmuxSession() {
  static int counter = 0;
  // The process id keeps test programs running side by side apart, and the counter separates
  // sessions within one process.
  name_ = "morvo-ui-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
  // An empty LC_ALL counts as unset, so it cannot override LANG.
  env_ = {"LANG=C.UTF-8", "LC_ALL=", "TMUX=", "TMUX_TMPDIR=" + dir_.path(), "SHELL=/bin/sh"};
}

TmuxSession::~TmuxSession() {
  // This runs before the members are destroyed, so the server is told to end while dir_, which
  // holds its socket, still exists.
  if (started_) (void)Run({"kill-server"});
}

ProcessResult TmuxSession::Run(std::vector<std::string> args) {
  std::vector<std::string> argv = {"/usr/bin/tmux", "-L", name_, "-f", "/dev/null"};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProcess(argv, env_);
}

bool TmuxSession::Start(int columns, int rows, const std::string& command) {
  // Set before the outcome is known, so the destructor also cleans up after a start that failed
  // partway.
  started_ = true;
  return Run({"new-session", "-d", "-x", std::to_string(columns), "-y", std::to_string(rows), command})
             .exitCode == 0;
}

std::string TmuxSession::Capture(bool escapes) {
  // -N keeps trailing blanks, so rows can be compared at full width.
  std::vector<std::string> args = {"capture-pane", "-p", "-N"};
  if (escapes) args.push_back("-e");
  return Run(args).output;
}

std::string TmuxSession::Cursor() {
  return Run({"display-message", "-p", "#{cursor_x} #{cursor_y} #{cursor_flag} #{alternate_on}"}).output;
}

bool TmuxSession::Keys(const std::vector<std::string>& names) {
  std::vector<std::string> args = {"send-keys"};
  args.insert(args.end(), names.begin(), names.end());
  return Run(args).exitCode == 0;
}

// With -l, "Enter" is typed as five letters; Keys would press the key.
bool TmuxSession::Literal(const std::string& text) { return Run({"send-keys", "-l", text}).exitCode == 0; }

bool TmuxSession::WaitForText(const std::string& text) {
  return WaitFor([&] { return Capture(false).find(text) != std::string::npos; });
}

bool TmuxSession::WaitForTextGone(const std::string& text) {
  return WaitFor([&] { return Capture(false).find(text) == std::string::npos; });
}

}  // namespace morvo::testing
