// fork/exec with a pipe for the child's output.
#include "testing/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

// Starts a program with fork and execve and gathers what it writes into one buffer, through a pipe
// or the master side of a pseudo terminal. Start and StartOnTerminal both go through Launch, which
// sets the pid and descriptor the other methods work on. Output enters the buffer only through
// ReadAvailable, so a caller has to run WaitForOutput or Wait to see more of it.
extern char** environ;

namespace morvo::testing {
namespace {

long long NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

ChildProcess::~ChildProcess() {
  if (pid_ > 0) {
    // A child that was not waited for is killed and reaped here, so that it neither outlives the
    // test nor stays a zombie.
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (fd_ >= 0) close(fd_);
}

bool ChildProcess::Start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                         const std::string& cwd) {
  return Launch(argv, env, cwd, false);
}

bool ChildProcess::StartOnTerminal(const std::vector<std::string>& argv,
                                   const std::vector<std::string>& env) {
  return Launch(argv, env, "", true);
}

bool ChildProcess::Type(const std::string& text) {
  return terminal_ && fd_ >= 0 &&
         write(fd_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

void ChildProcess::Signal(int sig) {
  // Without the guard, kill with pid -1 would signal every process the test is allowed to signal.
  if (pid_ > 0) kill(pid_, sig);
}

bool ChildProcess::Launch(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                          const std::string& cwd, bool terminal) {
  if (argv.empty()) return false;
  std::vector<std::string> envStrings;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    bool replaced = false;
    // Names are compared up to the '=': "PATH=/x" in `env` drops the inherited PATH entry.
    for (const std::string& add : env) replaced = replaced || add.substr(0, add.find('=')) == name;
    if (!replaced) envStrings.push_back(entry);
  }
  for (const std::string& add : env) envStrings.push_back(add);
  // The arrays point into `argv` and `envStrings`, so neither may change from here on; a push_back
  // could move the strings. They are built before fork so that the child only makes system calls.
  std::vector<char*> args, envp;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const std::string& e : envStrings) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  terminal_ = terminal;
  if (terminal) {
    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return false;
    pid_ = fork();
    if (pid_ < 0) return false;
    if (pid_ == 0) {
      close(master);
      // Only a session leader without a controlling terminal can acquire one, so setsid comes
      // before TIOCSCTTY.
      setsid();
      ioctl(slave, TIOCSCTTY, 0);
      dup2(slave, 0);
      dup2(slave, 1);
      dup2(slave, 2);
      if (slave > 2) close(slave);
      execve(args[0], args.data(), envp.data());
      _exit(127);
    }
    close(slave);
    fd_ = master;
    return true;
  }
  int fds[2];
  if (pipe(fds) != 0) return false;
  pid_ = fork();
  if (pid_ < 0) return false;
  if (pid_ == 0) {
    int devnull = open("/dev/null", O_RDONLY);
    if (devnull >= 0) dup2(devnull, 0);
    dup2(fds[1], 1);
    dup2(fds[1], 2);
    close(fds[0]);
    close(fds[1]);
    // A relative argv[0] is resolved after this, so against `cwd`. Status 126 means chdir failed,
    // 127 that execve did; Launch has returned true by then.
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    execve(args[0], args.data(), envp.data());
    _exit(127);
  }
  // With the parent's write end open, the pipe would never report end of file, which Wait reads
  // for.
  close(fds[1]);
  fd_ = fds[0];
  return true;
}

void ChildProcess::ReadAvailable(int timeoutMs) {
  if (fd_ < 0) return;
  struct pollfd p = {fd_, POLLIN, 0};
  if (poll(&p, 1, timeoutMs) <= 0) return;
  char buf[4096];
  const ssize_t n = read(fd_, buf, sizeof buf);
  // End of file and a read error both end the reading; a Linux terminal master gives EIO once its
  // last slave is closed.
  if (n > 0) {
    output_.append(buf, static_cast<std::size_t>(n));
  } else {
    close(fd_);
    fd_ = -1;
  }
}

bool ChildProcess::WaitForOutput(const std::string& text, int timeoutMs) {
  const long long end = NowMs() + timeoutMs;
  // The whole buffer is searched, so text read before this call counts too.
  while (output_.find(text) == std::string::npos) {
    const long long left = end - NowMs();
    if (left <= 0 || fd_ < 0) return output_.find(text) != std::string::npos;
    ReadAvailable(static_cast<int>(left < 100 ? left : 100));
  }
  return true;
}

int ChildProcess::Wait(int timeoutMs) {
  if (pid_ <= 0) return -1;
  const long long end = NowMs() + timeoutMs;
  while (fd_ >= 0 && NowMs() < end) ReadAvailable(100);
  int status = 0;
  // A descriptor still open here means the deadline passed before the output ended.
  if (fd_ >= 0) kill(pid_, SIGKILL);
  waitpid(pid_, &status, 0);
  // Once reaped, the pid may be reused; clearing it keeps Signal and the destructor off a foreign
  // process.
  pid_ = -1;
  while (fd_ >= 0) ReadAvailable(100);
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

ProcessResult RunProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                         const std::string& cwd) {
  ChildProcess child;
  ProcessResult result;
  if (!child.Start(argv, env, cwd)) return result;
  result.exitCode = child.Wait();
  result.output = child.Output();
  return result;
}

std::string BuiltProgram(const std::string& name) {
  const char* dir = std::getenv("MORVO_BIN_DIR");
  return std::string(dir != nullptr ? dir : ".") + "/" + name;
}

}  // namespace morvo::testing
