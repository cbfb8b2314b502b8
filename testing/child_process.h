// Runs a real program for a test: extra environment variables, standard
// input from /dev/null, standard output and error captured together.
#pragma once

#include <string>
#include <vector>

namespace morvo::testing {

class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Starts argv[0] (a path) with argv; `env` entries ("NAME=value") are
  // added to the test's environment (replacing a variable of that name);
  // `cwd` empty keeps the current directory. False when it cannot start.
  bool Start(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
             const std::string& cwd = "");
  // As Start, but standard input, output and error are a new pseudo
  // terminal that becomes the child's controlling terminal (output then
  // has "\r\n" line ends).
  bool StartOnTerminal(const std::vector<std::string>& argv,
                       const std::vector<std::string>& env = {});
  // Types `text` on the child's terminal. False without one.
  bool Type(const std::string& text);
  // Sends signal `sig` to the child.
  void Signal(int sig);
  // Reads what the child wrote until `text` appears or `timeoutMs` passed.
  // True when it appeared.
  bool WaitForOutput(const std::string& text, int timeoutMs);
  // Waits for the end (killing the child after `timeoutMs`); returns the
  // exit status, 128 + signal for a signal, -1 when never started.
  int Wait(int timeoutMs = 60000);
  // Everything the child wrote so far.
  [[nodiscard]] const std::string& Output() const { return output_; }
  [[nodiscard]] int Pid() const { return pid_; }

 private:
  void ReadAvailable(int timeoutMs);
  bool Launch(const std::vector<std::string>& argv, const std::vector<std::string>& env,
              const std::string& cwd, bool terminal);
  int pid_ = -1;
  int fd_ = -1;
  bool terminal_ = false;
  std::string output_;
};

struct ProcessResult {
  int exitCode = -1;
  std::string output;
};

// Start + Wait in one.
ProcessResult RunProcess(const std::vector<std::string>& argv,
                         const std::vector<std::string>& env = {}, const std::string& cwd = "");

// $MORVO_BIN_DIR/<name>: a program of the build.
std::string BuiltProgram(const std::string& name);

}  // namespace morvo::testing
