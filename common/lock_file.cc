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

plat::DosFile gLock;

constexpr unsigned kLockFlags =
    plat::kOpenWrite | plat::kOpenCreate | plat::kOpenTruncate | plat::kOpenNoFollow;

}  // namespace

void AcquireLock() {
  const std::string_view dir(gConfig.bbsPath, FixedLength(gConfig.bbsPath, sizeof gConfig.bbsPath));
  const std::string path = plat::JoinPath(dir, "MORVO.LOC");
  int rc = plat::DosFile::Open(path, kLockFlags, plat::Share::DenyWrite, gLock);
  if (rc == plat::kDosOk) return;
  if (rc == plat::kPathNotFound || rc == plat::kFileNotFound) return;

  // Keys typed from the moment the text is shown are read without echo.
  plat::BeginKeyPoll();
  plat::PrintText("Waiting for another copy of Morvo, Kelpin or Sarvek to finish...\n");
  plat::FlushConsole();
  const std::int64_t start = plat::MonotonicMs();
  for (;;) {
    rc = plat::DosFile::Open(path, kLockFlags, plat::Share::Exclusive, gLock);
    if (rc == plat::kDosOk) break;
    const int key = plat::PollKey();
    if (key == plat::kKeyEsc) break;
    if (plat::MonotonicMs() - start >= kLockWaitMs) break;
    plat::SleepMs(100);
  }
  (void)plat::PollKey();
  plat::EndKeyPoll();
  if (gLock.IsOpen()) return;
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
