// Environment, own path, clocks, free space, file systems and the open-file limit.
#include "platform/dos_system.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/dos_error.h"
#include "platform/dos_names.h"

namespace morvo::plat {
namespace {

// Wraps the environment, clocks, disk figures and process queries of a Linux system in small calls
// that report failure by a plain value such as -1, false, an empty string or "./". Calls that take
// a path resolve it case-blind through ResolvePath first. The one variable here replaces the wall
// clock: SetFixedClock sets it and Now reads it, with -1 meaning the real time. MonotonicMs and
// SleepMs are not affected by it.
std::int64_t gFixedClock = -1;

}  // namespace

std::string GetEnvironment(std::string_view name) {
  std::string key(name);
  const char* value = std::getenv(key.c_str());
  // An unset variable and an empty one give the same result.
  return value ? std::string(value) : std::string();
}

std::string OwnExecutableDirectory() {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "./";
  // readlink adds no terminating zero, so the length it returned bounds the string.
  std::string path(buf, static_cast<std::size_t>(n));
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return "./";
  return path.substr(0, slash + 1);
}

std::int64_t Now() {
  if (gFixedClock >= 0) return gFixedClock;
  return static_cast<std::int64_t>(time(nullptr));
}

std::tm LocalTime(std::int64_t t) {
  std::tm out{};
  time_t tt = static_cast<time_t>(t);
  if (localtime_r(&tt, &out) == nullptr) out = std::tm{};
  return out;
}

std::int64_t MakeLocalTime(const std::tm& local) {
  // mktime normalises the structure it is given, turning 32 January into 1 February, so it works
  // on a copy.
  std::tm copy = local;
  copy.tm_isdst = -1;  // let the zone rules decide summer time
  return static_cast<std::int64_t>(mktime(&copy));
}

// Changes the environment of the whole process, so call it before other threads read that
// environment.
void PinLocalZone() {
  // glibc's mktime checks the zone file (one stat) on every call while TZ
  // is unset; with TZ naming the same file it keeps the zone it read.
  if (std::getenv("TZ") == nullptr) setenv("TZ", ":/etc/localtime", 0);
  tzset();
}

std::int64_t MonotonicMs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void SleepMs(int ms) {
  if (ms <= 0) return;
  struct timespec ts;
  ts.tv_sec = ms / 1000;
  // nanosleep needs the nanoseconds below one second: 1500 ms becomes 1 s and 500000000 ns.
  ts.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
  // A signal (Ctrl-Break) ends the sleep early: callers poll the stop flag.
  nanosleep(&ts, nullptr);
}

void SetFixedClock(std::int64_t t) { gFixedClock = t < 0 ? -1 : t; }

std::int64_t FreeDiskSpace(std::string_view path) {
  std::string resolved = ResolvePath(path.empty() ? std::string_view(".") : path);
  struct statvfs vfs;
  if (statvfs(resolved.c_str(), &vfs) != 0) return -1;
  // f_bavail counts the blocks open to ordinary users, in units of f_frsize.
  return static_cast<std::int64_t>(vfs.f_bavail) * static_cast<std::int64_t>(vfs.f_frsize);
}

bool SameFileSystem(std::string_view a, std::string_view b) {
  std::string ra = ResolvePath(a.empty() ? std::string_view(".") : a);
  std::string rb = ResolvePath(b.empty() ? std::string_view(".") : b);
  struct stat sa, sb;
  // False also covers a path that cannot be examined, so both must exist for a meaningful answer.
  if (stat(ra.c_str(), &sa) != 0 || stat(rb.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev;
}

void RaiseOpenFileLimit(unsigned atLeast) {
  struct rlimit rl;
  if (getrlimit(RLIMIT_NOFILE, &rl) != 0) return;
  rlim_t want = static_cast<rlim_t>(atLeast);
  if (rl.rlim_cur != RLIM_INFINITY && rl.rlim_cur >= want) return;
  if (rl.rlim_cur == RLIM_INFINITY) return;
  // Only the soft limit is raised, up to the hard one at most: with 1024 soft and 4096 hard, a
  // wish for 10000 gives 4096.
  if (rl.rlim_max != RLIM_INFINITY && want > rl.rlim_max) want = rl.rlim_max;
  if (want <= rl.rlim_cur) return;
  rl.rlim_cur = want;
  setrlimit(RLIMIT_NOFILE, &rl);
}

int ProcessId() { return static_cast<int>(getpid()); }

bool ProcessIsRunning(int pid) {
  // Zero and negative numbers would make kill address process groups.
  if (pid <= 0) return false;
  // Signal 0 only tests for existence; EPERM means the process exists but belongs to someone else.
  if (kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM) return false;
  // A process that has ended but was not waited for yet (a zombie) is gone.
  char path[32];
  std::snprintf(path, sizeof path, "/proc/%d/stat", pid);
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return true;
  char buf[512];
  const ssize_t n = read(fd, buf, sizeof buf - 1);
  close(fd);
  if (n <= 0) return true;
  buf[n] = '\0';
  // The program name stands in parentheses and may itself contain ')', so the last one is sought;
  // the state letter follows after a space.
  const char* end = std::strrchr(buf, ')');
  return end == nullptr || end[1] != ' ' || (end[2] != 'Z' && end[2] != 'X');
}

std::string HostName() {
  char buf[256] = {};
  if (gethostname(buf, sizeof buf - 1) != 0) return std::string();
  return buf;
}

std::string CurrentDirectory() {
  char buf[4096];
  if (getcwd(buf, sizeof buf) == nullptr) return "./";
  std::string dir(buf);
  // The closing slash lets callers append a name directly.
  if (dir.empty() || dir.back() != '/') dir.push_back('/');
  return dir;
}

int ChangeDirectory(std::string_view path) {
  std::string resolved = ResolvePath(path);
  if (resolved.empty() || chdir(resolved.c_str()) != 0) return kPathNotFound;
  return kDosOk;
}

}  // namespace morvo::plat
