// Outside programs started directly with posix_spawn: lookup, argument
// vector, run and wait.
#include "platform/program_runner.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/console.h"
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

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  if (posix_spawn_file_actions_init(&actions) != 0) {
    result.failure = StartFailure::NoMemory;
    return result;
  }
  if (posix_spawnattr_init(&attr) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    result.failure = StartFailure::NoMemory;
    return result;
  }
  int rc = interactive ? 0 : posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (rc == 0 && !dir.empty()) rc = posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  if (rc == 0) rc = posix_spawnattr_setsigdefault(&attr, &all);
  if (rc == 0) rc = posix_spawnattr_setsigmask(&attr, &none);
  if (rc == 0) {
    rc = posix_spawnattr_setflags(&attr, static_cast<short>(POSIX_SPAWN_SETSIGDEF |
                                                            POSIX_SPAWN_SETSIGMASK));
  }
  pid_t pid = -1;
  // The child writes to the same standard output: what is held goes first.
  FlushConsole();
  if (rc == 0) rc = posix_spawn(&pid, args[0], &actions, &attr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    result.failure = FailureFromErrno(rc);
    return result;
  }
  // Ctrl-C and Ctrl-\ typed into an interactive child reach this process
  // too (one foreground group): ignored until the child ends, as system() does.
  struct sigaction ignore = {}, oldInt = {}, oldQuit = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  if (interactive) {
    sigaction(SIGINT, &ignore, &oldInt);
    sigaction(SIGQUIT, &ignore, &oldQuit);
  }
  int status = 0;
  int waited = 0;
  while ((waited = static_cast<int>(waitpid(pid, &status, 0))) < 0 && errno == EINTR) {
  }
  if (interactive) {
    sigaction(SIGINT, &oldInt, nullptr);
    sigaction(SIGQUIT, &oldQuit, nullptr);
  }
  if (waited < 0) {
    result.failure = StartFailure::Other;
    return result;
  }
  if (WIFEXITED(status)) {
    result.status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.status = 128 + WTERMSIG(status);
  } else {
    result.status = 255;
  }
  return result;
}

}  // namespace morvo::plat
