// Outside programs started directly with fork and execve: lookup, argument
// vector, run and wait.
#include "platform/program_runner.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/descriptors.h"
#include "platform/dos_names.h"

extern char** environ;

namespace morvo::plat {
namespace {

bool IsExecutableFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

std::string RealPath(const std::string& path) {
  char* real = realpath(path.c_str(), nullptr);
  if (real == nullptr) return std::string();
  std::string out(real);
  free(real);
  return out;
}

// True when `path` lies inside directory `dir` (both real paths).
bool Inside(const std::string& path, const std::string& dir) {
  if (dir.empty()) return false;
  if (dir == "/") return true;
  return path.size() > dir.size() && path.compare(0, dir.size(), dir) == 0 &&
         path[dir.size()] == '/';
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Copies `word` into `out` with every "%a" and "%f" filled in, left to right.
void FillWord(std::string_view word, std::string_view archive, std::string_view fileArg,
              std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (word[i] == '%' && i + 1 < word.size() && (word[i + 1] == 'a' || word[i + 1] == 'f')) {
      out.append(word[i + 1] == 'a' ? archive : fileArg);
      ++i;
    } else {
      out.push_back(word[i]);
    }
  }
}

StartFailure FailureFromErrno(int err) {
  switch (err) {
    case ENOENT:
    case ENOTDIR:
      return StartFailure::NotFound;
    case ENOMEM:
    case EAGAIN:
      return StartFailure::NoMemory;
    case EINVAL:
      return StartFailure::InvalidArgument;
    case E2BIG:
      return StartFailure::ArgListTooLong;
    case ENOEXEC:
      return StartFailure::ExecFormat;
    default:
      return StartFailure::Other;
  }
}


// The descriptors of one run: standard input, the pipe that brings the
// child's exec failure, and (off a terminal) the pipe of its output.
struct Descriptors {
  int input = -1;
  int error[2] = {-1, -1};
  int output[2] = {-1, -1};
  bool Open(bool withInput, bool withOutput) {
    if (withInput) {
      do {
        input = open("/dev/null", O_RDONLY | O_CLOEXEC);
      } while (input < 0 && RetryAfterNoDescriptor(errno));
      if (input < 0) return false;
    }
    if (!MakePipe(error)) return false;
    return !withOutput || MakePipe(output);
  }
  static bool MakePipe(int (&p)[2]) {
    int rc;
    do {
      rc = pipe2(p, O_CLOEXEC);
    } while (rc != 0 && RetryAfterNoDescriptor(errno));
    return rc == 0;
  }
  void CloseChildEnds() {
    Close(input);
    Close(error[1]);
    Close(output[1]);
  }
  static void Close(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
  ~Descriptors() {
    Close(input);
    for (int* fd : {&error[0], &error[1], &output[0], &output[1]}) Close(*fd);
  }
};

// The child after the fork (async-signal-safe calls only): unless
// `interactive` it dies with this process, so that an archiver never goes
// on writing a bundle after the process that would finish the bundle was
// killed; every signal at its default and none blocked; standard input
// from /dev/null (unless interactive), output and error into the pipe when
// there is one.
[[noreturn]] void RunChild(char* const* args, const std::string& dir, const Descriptors& fds,
                           pid_t parent, bool interactive) {
  int err = 0;
  if (!interactive && (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent)) _exit(127);
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) (void)sigaction(sig, &dfl, nullptr);
  sigset_t none;
  sigemptyset(&none);
  (void)sigprocmask(SIG_SETMASK, &none, nullptr);
  if (fds.input >= 0 && dup2(fds.input, 0) < 0) err = errno;
  if (err == 0 && fds.output[1] >= 0 && (dup2(fds.output[1], 1) < 0 || dup2(fds.output[1], 2) < 0))
    err = errno;
  if (err == 0 && !dir.empty() && chdir(dir.c_str()) != 0) err = errno;
  if (err == 0) {
    execve(args[0], args, environ);
    err = errno;
  }
  ssize_t w;
  do {
    w = write(fds.error[1], &err, sizeof err);
  } while (w < 0 && errno == EINTR);
  _exit(127);
}

int WaitFor(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return status;
}

// Lines of a program's output for a console that is no terminal: what a
// line shows before its first carriage return or backspace is kept; what
// follows rewrites the line in place (a progress count such as arj's
// "100%") and is left out, and a line that holds only that is dropped.
class OutputLines {
 public:
  void Feed(const char* data, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
      const char c = data[i];
      if (c == '\n') {
        End();
      } else if (c == '\r' || c == '\b') {
        rewritten_ = true;
      } else if (!rewritten_) {
        line_.push_back(c);
      }
    }
  }
  void End() {
    while (!line_.empty() && (line_.back() == ' ' || line_.back() == '\t')) line_.pop_back();
    if (!line_.empty()) {
      StartNewLine();
      PrintData(line_);
      NewLine();
    }
    line_.clear();
    rewritten_ = false;
  }

 private:
  std::string line_;
  bool rewritten_ = false;
};

void CopyOutput(int fd) {
  OutputLines lines;
  char buf[4096];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    lines.Feed(buf, static_cast<std::size_t>(n));
  }
  lines.End();
  FlushConsole();
}

}  // namespace

int FindProgram(std::string_view word, std::string_view refusedDir, std::string& path) {
  path.clear();
  if (word.empty()) return kProgramNotFound;
  std::string found;
  if (word.find('/') != std::string_view::npos || word.find('\\') != std::string_view::npos) {
    std::string resolved = ResolvePath(word);
    if (IsExecutableFile(resolved)) found = resolved;
  } else {
    const char* envPath = getenv("PATH");
    std::string dirs = envPath ? envPath : "/usr/local/bin:/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= dirs.size()) {
      std::size_t colon = dirs.find(':', start);
      if (colon == std::string::npos) colon = dirs.size();
      std::string_view dir(dirs.data() + start, colon - start);
      start = colon + 1;
      if (dir.empty()) continue;
      std::string candidate = JoinPath(dir, word);
      if (IsExecutableFile(candidate)) {
        found = candidate;
        break;
      }
    }
  }
  if (found.empty()) return kProgramNotFound;
  if (!refusedDir.empty()) {
    std::string real = RealPath(found);
    std::string refused = RealPath(ResolvePath(refusedDir));
    if (real.empty() || Inside(real, refused)) return kProgramRefused;
  }
  path = found;
  return kProgramFound;
}

int BuildCommandArguments(std::string_view command, std::string_view archive,
                          std::string_view fileArg, std::vector<std::string>& argv) {
  argv.clear();
  if (!fileArg.empty() && (fileArg.back() == '/' || fileArg.back() == '\\')) {
    fileArg.remove_suffix(1);
  }
  bool placeholder = false;
  std::size_t i = 0;
  std::string filled;
  while (i < command.size()) {
    while (i < command.size() && IsBlank(command[i])) ++i;
    std::size_t start = i;
    while (i < command.size() && !IsBlank(command[i])) ++i;
    if (i == start) break;
    std::string_view word = command.substr(start, i - start);
    if (argv.empty()) {
      argv.emplace_back(word);
      continue;
    }
    if (word.find("%a") != std::string_view::npos || word.find("%f") != std::string_view::npos) {
      placeholder = true;
    }
    FillWord(word, archive, fileArg, filled);
    if (!filled.empty()) argv.push_back(filled);
  }
  if (argv.empty()) return -1;
  if (!placeholder) {
    if (!archive.empty()) argv.emplace_back(archive);
    if (!fileArg.empty()) argv.emplace_back(fileArg);
  }
  std::size_t length = 0;
  for (std::size_t k = 1; k < argv.size(); ++k) length += argv[k].size() + (k > 1 ? 1 : 0);
  return length > kMaxArgumentChars ? -1 : 0;
}

std::string JoinArguments(std::span<const std::string> argv) {
  std::string out;
  for (std::size_t k = 1; k < argv.size(); ++k) {
    if (k > 1) out.push_back(' ');
    out.append(argv[k]);
  }
  return out;
}

RunResult RunProgram(std::span<const std::string> argv, std::string_view workDir,
                     bool interactive) {
  RunResult result;
  if (argv.empty() || argv[0].empty()) {
    result.failure = StartFailure::InvalidArgument;
    return result;
  }
  std::string dir;
  if (!workDir.empty()) {
    dir = ResolvePath(workDir);
    if (!DirectoryExists(dir)) {
      result.failure = StartFailure::NoDirectory;
      return result;
    }
  }
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  // Everything the child needs is opened here, before the fork: after it
  // the child may only make async-signal-safe calls (another thread may
  // hold a lock of the allocator).
  const bool capture = !interactive && !ConsoleIsTerminal();
  Descriptors fds;
  if (!fds.Open(!interactive, capture)) {
    result.failure = errno == ENOMEM ? StartFailure::NoMemory : StartFailure::Other;
    return result;
  }
  // The child writes to the same standard output: what is held goes first.
  FlushConsole();
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid < 0) {
    result.failure = FailureFromErrno(errno);
    return result;
  }
  if (pid == 0) RunChild(args.data(), dir, fds, parent, interactive);
  fds.CloseChildEnds();
  // The error pipe closes on a successful exec; else it brings errno.
  int childErrno = 0;
  ssize_t n;
  do {
    n = read(fds.error[0], &childErrno, sizeof childErrno);
  } while (n < 0 && errno == EINTR);
  if (n == static_cast<ssize_t>(sizeof childErrno)) {
    (void)WaitFor(pid);
    result.failure = childErrno == ENOENT && !dir.empty() && !DirectoryExists(dir)
                         ? StartFailure::NoDirectory
                         : FailureFromErrno(childErrno);
    return result;
  }
  if (capture) CopyOutput(fds.output[0]);
  // Ctrl-C and Ctrl-\ typed into an interactive child reach this process
  // too (one foreground group): ignored until the child ends, as system() does.
  struct sigaction ignore = {}, oldInt = {}, oldQuit = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  if (interactive) {
    sigaction(SIGINT, &ignore, &oldInt);
    sigaction(SIGQUIT, &ignore, &oldQuit);
  }
  const int status = WaitFor(pid);
  if (interactive) {
    sigaction(SIGINT, &oldInt, nullptr);
    sigaction(SIGQUIT, &oldQuit, nullptr);
  }
  if (status < 0) {
    result.failure = StartFailure::Other;
  } else if (WIFEXITED(status)) {
    result.status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.status = 128 + WTERMSIG(status);
  } else {
    result.status = 255;
  }
  return result;
}

}  // namespace morvo::plat
