// A tmux server of a test's own, for running a full-screen program on a
// real terminal: a unique socket name, no configuration file, its own
// TMUX_TMPDIR, UTF-8; keys go in with send-keys and the pane is read back
// with capture-pane. The server is killed when the object goes.
#pragma once

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "testing/child_process.h"
#include "testing/temp_dir.h"

namespace morvo::testing {

class TmuxSession {
 public:
  // How long WaitFor polls before it gives up.
  static constexpr int kWaitMs = 5000;

  TmuxSession();
  ~TmuxSession();
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  // The server's own directory (TMUX_TMPDIR), free for the test's files too.
  [[nodiscard]] const TempDir& dir() const { return dir_; }
  // Adds "NAME=value" to the environment of the server and its panes.
  void AddEnvironment(const std::string& entry) { env_.push_back(entry); }

  // Runs tmux with `args` on this server.
  ProcessResult Run(std::vector<std::string> args);
  // Starts the session running `command` (a shell command line) in a pane
  // of columns x rows. True when tmux started it.
  bool Start(int columns, int rows, const std::string& command);

  // The pane's text, with the colour escapes of capture-pane -e when asked.
  std::string Capture(bool escapes);
  // "x y visible alternate" of the pane.
  std::string Cursor();

  // send-keys of key names (true when tmux took them), or of literal text.
  bool Keys(const std::vector<std::string>& names);
  bool Literal(const std::string& text);

  // Polls `ok` until it holds, at most kWaitMs. True when it held.
  template <typename Predicate>
  bool WaitFor(Predicate ok) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    for (;;) {
      if (ok()) return true;
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  // Until the pane shows `text` (true), or kWaitMs passed.
  bool WaitForText(const std::string& text);
  // Until the pane no longer shows `text`.
  bool WaitForTextGone(const std::string& text);

 private:
  TempDir dir_;
  std::string name_;
  std::vector<std::string> env_;
  bool started_ = false;
};

}  // namespace morvo::testing
