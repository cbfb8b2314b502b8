// Starting outside programs (the archivers) without a shell: the program
// lookup with its refusal of programs inside a given directory, the
// argument vector built from a configured command template, and the run
// itself with standard input from /dev/null in a chosen working directory.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace morvo::plat {

// The longest argument string (the arguments after the program, joined by
// single blanks) a command may have; DOS allowed 127.
inline constexpr std::size_t kMaxArgumentChars = 4095;

enum FindProgramResult : int {
  kProgramFound = 0,
  kProgramNotFound = -1,  // no executable regular file of that name
  kProgramRefused = -2,   // its real path lies inside the refused directory
};

// Looks up the program word of a command. A word holding a separator ('/'
// or '\') is taken as written (resolved case-blind); a bare word is looked
// up in the directories of PATH (empty entries, meaning the current
// directory, are skipped; an unset PATH means /usr/local/bin:/usr/bin:/bin).
// The first executable regular file found is the program; it is refused when
// its real path (symbolic links resolved) lies inside `refusedDir` (skipped
// when empty). On kProgramFound `path` holds the path to run.
[[nodiscard]] int FindProgram(std::string_view word, std::string_view refusedDir, std::string& path);

// Builds the argument vector of one archiver run from `command`
// ("<program> <switches>"): the words split at blanks and tabs, "%a"
// replaced by `archive` and "%f" by `fileArg` (one trailing separator
// removed from it first) inside the words that hold them, in one pass, so
// a filled-in name is never scanned again. Without either placeholder
// `archive` and `fileArg` are appended as words of their own. A word left
// empty by the filling (an empty `fileArg`) is dropped. argv[0] is the
// program word as written. Returns 0, or -1 when the command has no
// program word or the argument string would exceed kMaxArgumentChars
// (`argv` then holds what was built).
[[nodiscard]] int BuildCommandArguments(std::string_view command, std::string_view archive,
                                        std::string_view fileArg, std::vector<std::string>& argv);

// argv[1..] joined by single blanks: the argument string for log lines and
// the parameter file.
[[nodiscard]] std::string JoinArguments(std::span<const std::string> argv);

// Why a program could not be started.
enum class StartFailure {
  None,
  NotFound,         // no such file (or its interpreter is missing)
  NoMemory,
  InvalidArgument,  // also an empty argument vector
  ArgListTooLong,
  ExecFormat,       // not an executable format
  NoDirectory,      // the working directory does not exist
  Other,            // permission and everything else
};

struct RunResult {
  StartFailure failure = StartFailure::None;  // None: the program ran
  // The program's exit status 0-255; 128 + the signal number when a signal
  // ended it. Meaningful only when failure is None.
  int status = 0;
};

// Runs argv[0] (a path, typically from FindProgram; no PATH search here)
// with the arguments argv, directly (fork and execve, never a shell), with
// standard input from /dev/null, every signal at its default and none
// blocked, in `workDir` (resolved case-blind; "" keeps the current
// directory). Waits for it to end. The program is killed when this process
// dies. On a terminal its output and errors go there as they come; off one
// (console.h) they are read through a pipe and written to the console as
// plain lines, each as far as the program wrote it before rewriting it in
// place with a carriage return or backspace (progress counts are left
// out). `interactive` (a command shell for the user) keeps standard input,
// output and error as they are and outlives this process, and this process
// ignores SIGINT and SIGQUIT while it waits.
[[nodiscard]] RunResult RunProgram(std::span<const std::string> argv, std::string_view workDir = "",
                                   bool interactive = false);

}  // namespace morvo::plat
