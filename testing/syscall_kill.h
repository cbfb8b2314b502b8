// Kills a child process at an exact call that changes a file, for tests
// that show a writer survives a kill at every step of what it does. The
// child runs traced (ptrace) and is stopped at the entry of each system
// call; the n-th call that writes, truncates, flushes, renames, links or
// deletes a file, or opens one to create or truncate it, is never made:
// SIGKILL ends the child there. Writes to descriptors 0 to 2 (the console)
// do not count. Only the child's first thread is traced: calls of threads
// it starts are neither counted nor stopped.
#pragma once

#include <functional>
#include <string>

namespace morvo::testing {

struct TracedRun {
  bool traced = false;  // false: tracing is not allowed here (the test skips)
  bool killed = false;  // the child was killed at call `killAt`
  int exitCode = -1;    // when it ran to its end: its exit code (body's end: 0)
  int calls = 0;        // file-changing calls counted before the end or the kill
};

// Runs `body` in a traced child and kills it at the entry of its
// `killAt`-th file-changing call (1-based); 0 lets it run to its end, to
// count its calls. With `after` given, counting starts with the first call
// (of any kind) that names a path containing `after`, that call included.
// The child ends with _exit(0) after `body` unless `body` exits itself or
// replaces itself with a program (execv), which is then traced instead.
TracedRun RunKilledAtCall(const std::function<void()>& body, int killAt,
                          const std::string& after = "");

}  // namespace morvo::testing
