// The lock protocol.
#include "common/lock_file.h"

#include <cstdlib>
#include <string_view>

#include "common/bytes.h"
#include "common/config_record.h"
#include "common/exit_codes.h"
#include "platform/console.h"
#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "platform/dos_names.h"
#include "platform/dos_system.h"
#include "platform/keyboard.h"

namespace morvo {
namespace {

// Guards the message base by keeping one file open: the handle in gLock is the lock, and nothing
// is ever written to the file. AcquireLock runs TryAcquireLock with the three console callbacks
// and ends the program if the wait fails; ReleaseLock closes the handle.
plat::DosFile gLock;

constexpr unsigned kLockFlags =
    plat::kOpenWrite | plat::kOpenCreate | plat::kOpenTruncate | plat::kOpenNoFollow;
constexpr int kRetryMs = 100;

void ConsoleBegin() {
  // Keys typed from the moment the text is shown are read without echo.
  plat::BeginKeyPoll();
  plat::PrintText("Waiting for another copy of Morvo, Kelpin or Sarvek to finish...\n");
  plat::FlushConsole();
}

// The key is polled before sleeping, so one typed during the sleep is returned by the next call,
// up to timeoutMs later.
int ConsoleReadKey(int timeoutMs) {
  const int key = plat::PollKey();
  if (key == 0) plat::SleepMs(timeoutMs);
  return key;
}

void ConsoleEnd() {
  (void)plat::PollKey();
  plat::EndKeyPoll();
}

}  // namespace

int TryAcquireLock(const LockWaitView& view) {
  const std::size_t length = FixedLength(gConfig.bbsPath, sizeof gConfig.bbsPath);
  // Without a message base directory no other program can run on this
  // configuration (they refuse it), and the current directory is no place for the lock.
  if (length == 0) return kLockNoDirectory;
  const std::string path = plat::JoinPath(std::string_view(gConfig.bbsPath, length), "MORVO.LOC");
  int rc = plat::DosFile::Open(path, kLockFlags, plat::Share::DenyWrite, gLock);
  if (rc == plat::kDosOk) return kLockTaken;
  // Any other error is taken to mean that another program holds the lock, and leads into the wait.
  if (rc == plat::kPathNotFound || rc == plat::kFileNotFound) return kLockNoDirectory;

  if (view.begin != nullptr) view.begin();
  // A monotonic clock keeps the wait at its set length when the system time is changed.
  const std::int64_t start = plat::MonotonicMs();
  int result = kLockTimedOut;
  for (;;) {
    rc = plat::DosFile::Open(path, kLockFlags, plat::Share::Exclusive, gLock);
    if (rc == plat::kDosOk) {
      result = kLockTaken;
      break;
    }
    // The deadline is checked after the attempt, so the lock is retried at least once even with
    // waitMs 0. At 100 ms a round, 30 seconds allow about 300 tries.
    if (plat::MonotonicMs() - start >= view.waitMs) break;
    if (view.readKey(kRetryMs) == plat::kKeyEsc) {
      result = kLockGivenUp;
      break;
    }
  }
  if (view.end != nullptr) view.end();
  return result;
}

void AcquireLock() {
  LockWaitView console;
  console.begin = ConsoleBegin;
  console.readKey = ConsoleReadKey;
  console.end = ConsoleEnd;
  const int result = TryAcquireLock(console);
  // LockHeld stays false after kLockNoDirectory, although the run goes on.
  if (result == kLockTaken || result == kLockNoDirectory) return;
  plat::PrintText(
      "\nAnother copy of Morvo, Kelpin or Sarvek did not finish within 30 seconds...\n\n"
      "Exiting...\n");
  plat::RestoreConsole();
  std::exit(kExitConfig);
}

bool LockHeld() { return gLock.IsOpen(); }

void ReleaseLock() {
  if (gLock.IsOpen()) (void)gLock.Close();
}

}  // namespace morvo
