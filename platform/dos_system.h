// The machine around the program: environment, own path, clocks, free
// space, file systems and the open-file limit.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

namespace morvo::plat {

// The variable's value, or "" when unset.
[[nodiscard]] std::string GetEnvironment(std::string_view name);
// Directory of the running executable, ending in '/'.
[[nodiscard]] std::string OwnExecutableDirectory();

// Wall clock, seconds since the epoch. Tests may fix it (SetFixedClock).
[[nodiscard]] std::int64_t Now();
// Local broken-down time of `t`.
[[nodiscard]] std::tm LocalTime(std::int64_t t);
// Inverse of LocalTime: seconds since the epoch of a local time.
[[nodiscard]] std::int64_t MakeLocalTime(const std::tm& local);
// Pins the local zone for the run: with TZ unset, sets it to
// ":/etc/localtime", the file the C library reads when TZ is unset, so the
// zone is the same; a TZ that is set is left as it is. Without it every
// MakeLocalTime would look at the zone file again. Children inherit it.
void PinLocalZone();
// A monotonic clock in milliseconds, for waits.
[[nodiscard]] std::int64_t MonotonicMs();
// Sleeps `ms` milliseconds; a signal (Ctrl-Break) ends the sleep early.
void SleepMs(int ms);
// Fixes Now() at `t` (tests); a negative value returns to the real clock.
void SetFixedClock(std::int64_t t);

// Free bytes for an unprivileged writer on the file system of `path`
// (statvfs f_bavail * f_frsize), or -1 when it cannot be told.
[[nodiscard]] std::int64_t FreeDiskSpace(std::string_view path);
// True when both paths lie on one file system (st_dev); false when either is missing.
[[nodiscard]] bool SameFileSystem(std::string_view a, std::string_view b);

// Raises the soft RLIMIT_NOFILE to at least `atLeast` (never lowers it).
void RaiseOpenFileLimit(unsigned atLeast);

// Process id, for unique temporary names.
[[nodiscard]] int ProcessId();
// True while a process with id `pid` exists (also one of another user)
// and has not ended (one that ended and was not waited for counts as gone).
// A process id can be given again to a new process once its own has ended.
[[nodiscard]] bool ProcessIsRunning(int pid);
// The machine's host name ("" when it cannot be told): whose process ids a
// file names, on a directory other machines may share.
[[nodiscard]] std::string HostName();

// The current directory, ending in '/' ("./" when it cannot be told).
[[nodiscard]] std::string CurrentDirectory();
// Changes the current directory (resolved case-blind). kDosOk or kPathNotFound.
[[nodiscard]] int ChangeDirectory(std::string_view path);

}  // namespace morvo::plat
