// Helpers shared by the JAM tests: messages, base snapshots, a child
// process holding the .jhr byte with a classic fcntl lock, and primitives
// that fail a chosen write.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "common/message_record.h"
#include "msgbase/jam/jam_base.h"
#include "platform/dos_system.h"
#include "testing/temp_dir.h"

namespace morvo::jamtest {

inline std::unique_ptr<MessageRecord> NewMessage(std::string_view from, std::string_view to,
                                                 std::string_view subject,
                                                 std::string_view text) {
  auto m = std::make_unique<MessageRecord>();  // value-initialised: all zero
  SetFixedText(m->fromName, sizeof m->fromName, from);
  SetFixedText(m->toName, sizeof m->toName, to);
  SetFixedText(m->subject, sizeof m->subject, subject);
  m->year = 2026;
  m->month = 12;
  m->day = 20;
  m->hour = 3;
  m->minute = 4;
  m->second = 5;
  std::memcpy(m->text, text.data(), text.size());
  m->text[text.size()] = 0;
  return m;
}

// The four files of a base, as bytes.
struct BaseImage {
  std::string jhr, jdt, jdx, jlr;
  friend bool operator==(const BaseImage&, const BaseImage&) = default;
};

inline BaseImage Snapshot(const testing::TempDir& dir, std::string_view base) {
  std::string b(base);
  return {dir.ReadFile(b + ".jhr"), dir.ReadFile(b + ".jdt"), dir.ReadFile(b + ".jdx"),
          dir.ReadFile(b + ".jlr")};
}

// The clock value of a local date and time (for SetFixedClock).
inline std::int64_t LocalClock(int year, int month, int day) {
  std::tm t{};
  t.tm_year = year;
  t.tm_mon = month;
  t.tm_mday = day;
  t.tm_isdst = -1;
  return plat::MakeLocalTime(t);
}

// A child process that takes a classic (process-associated) fcntl write
// lock on byte 0 of `path`, holds it for `holdMs` and exits. The parent
// returns once the lock is held.
class ClassicLockHolder {
 public:
  ClassicLockHolder(const std::string& path, int holdMs) {
    int ready[2];
    if (pipe(ready) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      int fd = open(path.c_str(), O_RDWR);
      struct flock fl{};
      fl.l_type = F_WRLCK;
      fl.l_whence = SEEK_SET;
      fl.l_start = 0;
      fl.l_len = 1;
      char ok = (fd >= 0 && fcntl(fd, F_SETLKW, &fl) == 0) ? '1' : '0';
      if (write(ready[1], &ok, 1) != 1) _exit(2);
      usleep(static_cast<useconds_t>(holdMs) * 1000);
      _exit(0);
    }
    close(ready[1]);
    char ok = 0;
    locked_ = read(ready[0], &ok, 1) == 1 && ok == '1';
    close(ready[0]);
  }
  ~ClassicLockHolder() { Wait(); }
  [[nodiscard]] bool locked() const { return locked_; }
  // Waits for the child to end; true when it ended normally.
  bool Wait() {
    if (pid_ <= 0) return false;
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

 private:
  pid_t pid_ = -1;
  bool locked_ = false;
};

// True when another process could take a classic write lock on byte 0 of
// `path` right now (probed from a child, so that our own locks count).
inline bool ClassicLockFree(const std::string& path) {
  pid_t pid = fork();
  if (pid == 0) {
    int fd = open(path.c_str(), O_RDWR);
    struct flock fl{};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 1;
    _exit(fd >= 0 && fcntl(fd, F_SETLK, &fl) == 0 ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Primitives that count reads and writes and fail the write numbered
// `failWrite` (1 = the first write after Arm), writing `partial` bytes of
// it first (-1: half of it).
struct FaultPlan {
  int failWrite = 0;
  std::int64_t partial = -1;
  int writes = 0;
  std::uint64_t hdrBytesRead = 0;
  int hdrReads = 0;
};

inline std::size_t PartOf(const FaultPlan& plan, std::size_t n) {
  if (plan.partial < 0) return n / 2;
  return static_cast<std::size_t>(plan.partial) < n ? static_cast<std::size_t>(plan.partial) : n;
}

inline bool FaultyWrite(JamContext& jam, int file, const std::uint8_t* buf, std::size_t n) {
  auto* plan = static_cast<FaultPlan*>(jam.opsData);
  if (++plan->writes == plan->failWrite) {
    (void)kJamDiskOps.write(jam, file, buf, PartOf(*plan, n));
    jam.osError = 29;
    return false;
  }
  return kJamDiskOps.write(jam, file, buf, n);
}

inline bool FaultyWriteAt(JamContext& jam, int file, std::uint64_t offset,
                          const std::uint8_t* buf, std::size_t n) {
  auto* plan = static_cast<FaultPlan*>(jam.opsData);
  if (++plan->writes == plan->failWrite) {
    (void)kJamDiskOps.writeAt(jam, file, offset, buf, PartOf(*plan, n));
    jam.osError = 29;
    return false;
  }
  return kJamDiskOps.writeAt(jam, file, offset, buf, n);
}

inline bool FaultyWriteGatherAt(JamContext& jam, int file, std::uint64_t offset,
                                std::span<const std::span<const std::uint8_t>> parts) {
  auto* plan = static_cast<FaultPlan*>(jam.opsData);
  if (++plan->writes == plan->failWrite) {
    std::string joined;
    for (const auto& p : parts) joined.append(reinterpret_cast<const char*>(p.data()), p.size());
    (void)kJamDiskOps.writeAt(jam, file, offset,
                              reinterpret_cast<const std::uint8_t*>(joined.data()),
                              PartOf(*plan, joined.size()));
    jam.osError = 29;
    return false;
  }
  return kJamDiskOps.writeGatherAt(jam, file, offset, parts);
}

inline void CountRead(JamContext& jam, int file, std::int64_t r) {
  auto* plan = static_cast<FaultPlan*>(jam.opsData);
  if (file == kJamHdrFile) {
    ++plan->hdrReads;
    if (r > 0) plan->hdrBytesRead += static_cast<std::uint64_t>(r);
  }
}

inline std::int64_t CountingRead(JamContext& jam, int file, std::uint8_t* buf, std::size_t n) {
  std::int64_t r = kJamDiskOps.read(jam, file, buf, n);
  CountRead(jam, file, r);
  return r;
}

inline std::int64_t CountingReadAt(JamContext& jam, int file, std::uint64_t offset,
                                   std::uint8_t* buf, std::size_t n) {
  std::int64_t r = kJamDiskOps.readAt(jam, file, offset, buf, n);
  CountRead(jam, file, r);
  return r;
}

inline void Arm(JamContext& jam, FaultPlan& plan) {
  static const JamFileOps faulty = {
      kJamDiskOps.open, kJamDiskOps.close,    CountingRead,   FaultyWrite,
      kJamDiskOps.seek, kJamDiskOps.size,     kJamDiskOps.truncate, kJamDiskOps.lock,
      CountingReadAt,   FaultyWriteAt,        FaultyWriteGatherAt};
  jam.ops = &faulty;
  jam.opsData = &plan;
}

inline void Disarm(JamContext& jam) {
  jam.ops = &kJamDiskOps;
  jam.opsData = nullptr;
}

}  // namespace morvo::jamtest
