// ptrace-driven kills at a chosen file-changing system call.
#include "testing/syscall_kill.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace morvo::testing {
namespace {

// Judges a call at its entry, by number and raw arguments, before the kernel has run it. A call
// that would then fail is therefore counted like one that works.
bool ChangesAFile(const struct __ptrace_syscall_info& info) {
  const auto nr = static_cast<long>(info.entry.nr);
  // Read for each call, but args[0] is a descriptor only in the write family; truncate, for
  // example, has the address of a path there.
  const auto fd = static_cast<long>(info.entry.args[0]);
  switch (nr) {
    case SYS_write:
    case SYS_pwrite64:
    case SYS_writev:
    case SYS_pwritev:
    case SYS_pwritev2:
      return fd > 2;
    case SYS_ftruncate:
    case SYS_truncate:
    case SYS_fsync:
    case SYS_fdatasync:
    case SYS_syncfs:
    case SYS_fallocate:
    case SYS_renameat:
    case SYS_renameat2:
    case SYS_linkat:
    case SYS_unlinkat:
#ifdef SYS_rename
    // Architectures such as arm64 have only the *at forms, so these names must stay inside the
    // #ifdef to compile there.
    case SYS_rename:
    case SYS_link:
    case SYS_unlink:
    case SYS_creat:
#endif
      return true;
#ifdef SYS_open
    case SYS_open:
      return (info.entry.args[1] & (O_CREAT | O_TRUNC)) != 0;
#endif
    case SYS_openat:
      // The flags sit one place further on than in open, because the directory descriptor comes
      // first. O_WRONLY | O_CREAT counts; O_WRONLY alone does not.
      return (info.entry.args[2] & (O_CREAT | O_TRUNC)) != 0;
    default:
      return false;
  }
}

// The NUL-terminated text at `address` in the child (at most 4 KiB).
std::string ChildText(pid_t pid, unsigned long long address) {
  std::string text;
  char buf[256];
  while (text.size() < 4096) {
    struct iovec local = {buf, sizeof buf};
    struct iovec remote = {reinterpret_cast<void*>(address + text.size()), sizeof buf};
    const ssize_t n = ::process_vm_readv(pid, &local, 1, &remote, 1, 0);
    // A failed read ends the text with what was gathered so far, so an unreadable address gives an
    // empty string, which no marker matches.
    if (n <= 0) break;
    const void* end = std::memchr(buf, 0, static_cast<std::size_t>(n));
    if (end != nullptr)
      return text.append(buf, static_cast<std::size_t>(static_cast<const char*>(end) - buf));
    text.append(buf, static_cast<std::size_t>(n));
  }
  return text;
}

// True when the call names a path that contains `marker`.
bool NamesPath(pid_t pid, const struct __ptrace_syscall_info& info, const std::string& marker) {
  const auto nr = static_cast<long>(info.entry.nr);
  const auto* a = info.entry.args;
  auto has = [&](unsigned long long address) {
    // The name is compared as the child passed it, without resolving it: after a chdir, "x.tmp"
    // does not match a marker that holds the directory.
    return ChildText(pid, address).find(marker) != std::string::npos;
  };
  switch (nr) {
    case SYS_openat:
    case SYS_unlinkat:
      return has(a[1]);
    case SYS_renameat:
    case SYS_renameat2:
    case SYS_linkat:
      // Either the old or the new name may hold the marker.
      return has(a[1]) || has(a[3]);
#ifdef SYS_open
    case SYS_open:
    case SYS_unlink:
    case SYS_creat:
      return has(a[0]);
    case SYS_rename:
    case SYS_link:
      return has(a[0]) || has(a[1]);
#endif
    default:
      return false;
  }
}

}  // namespace

// The body runs in a forked copy, so what it changes in memory is lost to the caller; only the
// files it writes and its exit code come back.
TracedRun RunKilledAtCall(const std::function<void()>& body, int killAt, const std::string& after) {
  TracedRun run;
  const pid_t pid = ::fork();
  if (pid < 0) return run;
  if (pid == 0) {
    // LeakSanitizer cannot run under a tracer; a sanitized program that
    // the body starts would end with an error instead of its own result.
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string options = std::string(asan != nullptr ? asan : "") + ":detect_leaks=0";
    ::setenv("ASAN_OPTIONS", options.c_str(), 1);
    // Ending before the stop makes the parent's first wait see an exit, so the run comes back with
    // traced false.
    if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) ::_exit(120);
    ::raise(SIGSTOP);
    body();
    ::_exit(0);
  }
  int status = 0;
  // Options can be set only while the child is stopped, hence its SIGSTOP before the body.
  // EXITKILL takes the child down if the test process dies.
  if (::waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status) ||
      ::ptrace(PTRACE_SETOPTIONS, pid, nullptr,
               reinterpret_cast<void*>(PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL |
                                       PTRACE_O_TRACEEXEC)) != 0) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return run;
  }
  run.traced = true;
  bool counting = after.empty();
  int deliver = 0;
  for (;;) {
    if (::ptrace(PTRACE_SYSCALL, pid, nullptr,
                 reinterpret_cast<void*>(static_cast<long>(deliver))) != 0)
      break;
    // Cleared once handed over; otherwise the same signal would be delivered again at each later
    // resume.
    deliver = 0;
    if (::waitpid(pid, &status, 0) != pid) break;
    if (WIFEXITED(status)) {
      run.exitCode = WEXITSTATUS(status);
      return run;
    }
    // A child ended by a signal of its own keeps exitCode -1 and killed false.
    if (WIFSIGNALED(status)) return run;
    if (!WIFSTOPPED(status)) continue;
    if ((status >> 16) != 0) continue;  // the exec of a program: nothing to pass on
    // TRACESYSGOOD marks system call stops as 5 | 128 = 133, which tells them from a real SIGTRAP
    // (5).
    if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
      deliver = WSTOPSIG(status);  // a signal of the child's own: passed on
      continue;
    }
    struct __ptrace_syscall_info info = {};
    // The same stop comes at the entry and the exit of a call; without the check of op, calls
    // would be counted twice.
    if (::ptrace(PTRACE_GET_SYSCALL_INFO, pid, reinterpret_cast<void*>(sizeof info), &info) <= 0 ||
        info.op != PTRACE_SYSCALL_INFO_ENTRY) {
      continue;
    }
    // Tested on the same stop as the count below: creating the marked file is call 1, while
    // opening it just to read starts the counting and leaves calls at 0.
    if (!counting) counting = NamesPath(pid, info, after);
    if (!counting || !ChangesAFile(info)) continue;
    // calls is at least 1 here, so a killAt of 0 never matches. With 3, two calls go through and
    // the third is stopped, leaving calls at 3.
    if (++run.calls == killAt) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      run.killed = true;
      return run;
    }
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
  return run;
}

}  // namespace morvo::testing
