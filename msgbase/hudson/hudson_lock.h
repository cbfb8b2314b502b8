// The sharing lock of the Hudson base: a write lock on byte 407 of
// MSGINFO.BBS while "Message base sharing" is on, and the MBUNLOCK.NOW
// handshake by which a program that cannot get the lock asks its holder
// to let go.
#pragma once

#include <cstdint>

#include "msgbase/hudson/hudson_options.h"
#include "msgbase/hudson/hudson_records.h"
#include "platform/dos_file.h"

namespace morvo {

// How long LockHudsonBase retries a held lock, from its first retry.
inline constexpr int kHudsonLockWaitMs = 15000;

struct HudsonLock {
  plat::DosFile info;           // MSGINFO.BBS, open from LockHudsonBase to UnlockHudsonBase
  bool locked = false;          // the region lock is held
  std::int64_t unlockStamp = 0; // remembered modification time of MBUNLOCK.NOW, 0 none
};

// Looks at MBUNLOCK.NOW (sharing on only; otherwise answers false). A
// missing file forgets the remembered stamp and answers false; otherwise
// the file's stamp is remembered and the answer is whether it differed.
[[nodiscard]] bool UnlockRequested(const HudsonOptions& options, HudsonLock& lock);
// Sharing on only: creates MBUNLOCK.NOW, or sets the time of an existing
// one to now so that the holder sees a change, and remembers its stamp.
void RequestUnlock(const HudsonOptions& options, HudsonLock& lock);

// Opens MSGINFO.BBS (created when missing, deny-none) and, while sharing is
// on, takes the lock, retrying for 15 seconds after asking the holder to let
// go. Returns 0 (the file is open, locked when sharing is on) or 1: the file
// could not be opened ("Can't open file MsgInfo.BBS for output") or the
// lock was not had ("Can't lock the message base for update"); both logged
// as errors, the file closed. The locks of one process conflict too: a
// caller never takes it while another HudsonLock of its own holds it.
[[nodiscard]] int LockHudsonBase(const HudsonOptions& options, HudsonLock& lock);
// Lets go of the lock (when held) and closes MSGINFO.BBS.
void UnlockHudsonBase(HudsonLock& lock);

// MSGINFO.BBS through the locked handle: reads 406 bytes at offset 0 (a
// short read gives all zeros). Returns 0, or 1 on a read error.
[[nodiscard]] int ReadLockedInfo(HudsonLock& lock, HudsonInfo& info);
// Writes `info` at offset 0 and flushes it to disk. Returns 0 or 1.
[[nodiscard]] int WriteLockedInfo(HudsonLock& lock, const HudsonInfo& info);

}  // namespace morvo
