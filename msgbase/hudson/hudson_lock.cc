// Sharing lock and unlock handshake of the Hudson base, and the paths and
// small helpers every Hudson file shares.
#include "msgbase/hudson/hudson_lock.h"

#include <array>

#include "common/log.h"
#include "msgbase/hudson/hudson_console.h"
#include "platform/dos_error.h"
#include "platform/dos_names.h"
#include "platform/dos_system.h"

namespace morvo {

// Builds the paths of the base files, opens them, and guards the real MSGINFO with a one-byte
// region lock while sharing is on. A program that finds the lock taken touches the flag file
// MBUNLOCK.NOW; the holder polls UnlockRequested and sees the changed time. LockHudsonBase must
// return 0 before ReadLockedInfo or WriteLockedInfo is used, since both work through the file it
// leaves open in HudsonLock. UnlockHudsonBase ends that span.
bool HudsonIsNetmailBoard(const HudsonOptions& options, unsigned board) {
  if (board == 0) return false;
  for (std::uint16_t b : options.netmailBoards) {
    if (b == board) return true;
  }
  return false;
}

int HudsonOpen(const HudsonOptions& options, std::string_view path, unsigned flags,
               plat::DosFile& out) {
  if (options.openFile != nullptr) return options.openFile(path, flags, plat::Share::DenyNone, out);
  return plat::DosFile::Open(path, flags, plat::Share::DenyNone, out);
}

std::string HudsonOpenAll(const HudsonOptions& options,
                          std::initializer_list<HudsonFileToOpen> files) {
  for (const HudsonFileToOpen& f : files) {
    if (HudsonOpen(options, f.path, f.flags, *f.file) == plat::kDosOk) continue;
    for (const HudsonFileToOpen& g : files) {
      // Stops at the entry that failed, so just the files opened before it are closed again.
      if (&g == &f) break;
      g.file->Close();
    }
    return f.path;
  }
  return "";
}

namespace {
std::string WithExtension(const HudsonOptions& options, std::string_view name,
                          std::string_view ext) {
  std::string file(name);
  file += ext;
  return plat::JoinPath(options.baseDir, file);
}
}  // namespace

std::string HudsonPath(const HudsonOptions& options, std::string_view name) {
  return WithExtension(options, name, options.sharing ? ".MRV" : ".BBS");
}
std::string HudsonRealPath(const HudsonOptions& options, std::string_view name) {
  return WithExtension(options, name, ".BBS");
}
std::string HudsonTempPath(const HudsonOptions& options, std::string_view name) {
  return WithExtension(options, name, ".MRV");
}

// Remembers the time it saw, so one change is reported once. A missing flag resets the stamp to 0,
// and a flag that appears later then counts as a request.
bool UnlockRequested(const HudsonOptions& options, HudsonLock& lock) {
  if (!options.sharing) return false;
  std::int64_t stamp = 0;
  if (plat::GetFileTime(plat::JoinPath(options.baseDir, "MBUNLOCK.NOW"), stamp) != plat::kDosOk) {
    lock.unlockStamp = 0;
    return false;
  }
  // The full modification time is compared: finer than DOS's two-second stamp.
  bool changed = stamp != lock.unlockStamp;
  lock.unlockStamp = stamp;
  return changed;
}

void RequestUnlock(const HudsonOptions& options, HudsonLock& lock) {
  if (!options.sharing) return;
  const std::string path = plat::JoinPath(options.baseDir, "MBUNLOCK.NOW");
  // Checked before the open, because the open creates the flag and it would exist in either case
  // afterwards.
  bool existed = plat::FileExists(path);
  plat::DosFile flag;
  if (plat::DosFile::Open(path, plat::kOpenReadWrite | plat::kOpenCreate | plat::kOpenNoFollow,
                          plat::Share::DenyNone, flag) == plat::kDosOk) {
    flag.Close();
    // Opening an existing flag changes neither its date nor its time; the
    // holder notices a request only by a change, so the stamp is renewed.
    if (existed) (void)plat::SetFileTime(path, plat::Now());
  }
  (void)UnlockRequested(options, lock);
}

// Reading the flag's time before the first attempt sets a baseline, so an old flag is not taken
// for a new request. RequestUnlock does the same after touching the flag, so the program does not
// answer its own request.
int LockHudsonBase(const HudsonOptions& options, HudsonLock& lock) {
  lock.locked = false;
  if (lock.info.IsOpen()) lock.info.Close();
  if (plat::DosFile::Open(HudsonRealPath(options, "MSGINFO"),
                          plat::kOpenReadWrite | plat::kOpenCreate, plat::Share::DenyNone,
                          lock.info) != plat::kDosOk) {
    LogMessage("Can't open file MsgInfo.BBS for output: " + HudsonRealPath(options, "MSGINFO"),
               kLogError);
    return 1;
  }
  // Without sharing the file stays open but no region is locked, and locked remains false.
  if (!options.sharing) return 0;
  (void)UnlockRequested(options, lock);
  int rc = lock.info.LockRegion(kHudsonLockOffset, 1);
  if (rc != plat::kLockViolation) {
    // Only a region really obtained sets locked, so UnlockHudsonBase does not release one that was
    // not taken.
    lock.locked = rc == plat::kDosOk;
    return 0;
  }
  HudsonShow("Retrying to lock the message base\n\n");
  RequestUnlock(options, lock);
  std::int64_t start = plat::MonotonicMs();
  // Tries again every 100 ms on the monotonic clock, so a change of the system time neither
  // shortens nor prolongs the wait.
  while (rc == plat::kLockViolation && plat::MonotonicMs() - start < kHudsonLockWaitMs) {
    plat::SleepMs(100);
    rc = lock.info.LockRegion(kHudsonLockOffset, 1);
  }
  if (rc == plat::kLockViolation) {
    LogMessage("Can't lock the message base for update", kLogError);
    lock.info.Close();
    return 1;
  }
  lock.locked = rc == plat::kDosOk;
  return 0;
}

void UnlockHudsonBase(HudsonLock& lock) {
  if (lock.locked) (void)lock.info.UnlockRegion(kHudsonLockOffset, 1);
  lock.locked = false;
  if (lock.info.IsOpen()) lock.info.Close();
}

int ReadLockedInfo(HudsonLock& lock, HudsonInfo& info) {
  std::array<std::uint8_t, kHudsonInfoSize> image{};
  // Seek returns the new position, so anything but 0 is a failure.
  if (lock.info.Seek(0) != 0) return 1;
  std::int64_t got = lock.info.Read(image);
  if (got < 0) return 1;
  if (got != static_cast<std::int64_t>(image.size())) image.fill(0);
  DecodeHudsonInfo(image, info);
  return 0;
}

int WriteLockedInfo(HudsonLock& lock, const HudsonInfo& info) {
  std::array<std::uint8_t, kHudsonInfoSize> image{};
  EncodeHudsonInfo(info, image);
  // The flush comes before the return, so the record is handed to the disk while the lock is still
  // held.
  if (lock.info.Seek(0) != 0 || !lock.info.Write(image) || !lock.info.Flush()) return 1;
  return 0;
}

}  // namespace morvo
