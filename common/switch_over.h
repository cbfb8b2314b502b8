// Putting a complete new set of files in place of an old one as one step.
//
// A rewrite of a whole message base (a sort, a pack, a purge) writes its new
// files under work names and then renames them over the base files that
// readers and BBS programs have open. A kill or a power cut between two of
// those renames would leave a base half old and half new. A switch-over
// avoids that:
//  1. the caller writes every new file under its work name;
//  2. RunSwitchOver flushes them, writes the intent file (every step, and a
//     CRC) under a temporary name, flushes it, renames it to its own name
//     and syncs the directory: from this moment the switch-over is decided;
//  3. it runs the steps in order (each base file replaced by one rename, so
//     no base file is ever missing) and syncs the directories;
//  4. it deletes the intent file and syncs its directory.
// FinishSwitchOver, run before anything opens the base again (the crash
// recovery of every program, the base opens), completes a decided
// switch-over: a replace step whose work file is gone was done. Without an
// intent file the new set was never complete: the caller deletes its work
// files (DiscardWorkFiles). A temporary intent file is such a leftover too.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace morvo {

enum class SwitchKind : std::uint8_t {
  // `from` (a work file) replaces `to` (a base file), keeping `to`'s
  // existing spelling.
  kReplace = 1,
  // `to` (a backup name) becomes a copy (a hard link) of `from` (a base
  // file), replacing an older backup. Run only while the replace step of
  // that base file is still to be done, so the backup is always the old
  // file. Backup steps come before the replace steps.
  kBackup = 2,
};

struct SwitchStep {
  SwitchKind kind = SwitchKind::kReplace;
  std::string from;
  std::string to;
};

// Decides and carries out the switch-over described by `steps` (at most
// 64, paths of at most 4095 bytes) with its intent file at `intentPath`.
// Returns kDosOk when every step is done and the intent file is gone.
// Any other value is a DOS error: when it came before the intent file was
// in place (`decided` false), nothing was changed and the caller discards
// its work files; after (`decided` true), the intent file stays and the
// next FinishSwitchOver completes the switch-over. `decided` may be null.
[[nodiscard]] int RunSwitchOver(std::string_view intentPath, std::span<const SwitchStep> steps,
                                bool* decided = nullptr);

enum class SwitchRecovery {
  kNothing,   // no intent file: nothing was decided
  kFinished,  // a decided switch-over was completed (or an undecided intent removed)
  kFailed,    // a step could not be done; the intent file stays
};

// Completes the switch-over whose intent file is `intentPath`, if any (see
// the head of this file). A temporary intent file left by a kill is
// removed. A damaged intent file (which a flushed one never is) is removed
// as undecided. `error` (may be null) receives the DOS error of kFailed.
// Shows no message: the caller logs what it did.
[[nodiscard]] SwitchRecovery FinishSwitchOver(std::string_view intentPath, int* error = nullptr);

// True when the intent file or its temporary exists.
[[nodiscard]] bool SwitchOverPending(std::string_view intentPath);

// Deletes every one of `paths` that exists as a regular file. Returns true
// when none of them is left.
bool DiscardWorkFiles(std::span<const std::string> paths);

// Tests: `probe` runs before every change a switch-over or its completion
// makes on disk (the intent file written, renamed and deleted, each backup
// link and rename, each replace), so that a test can end the process at
// each of those moments. nullptr removes it.
using SwitchOverProbe = void (*)();
void SetSwitchOverProbe(SwitchOverProbe probe);

// The image of an intent file, and its reading: for the tests and for
// tools that show what a leftover intent would do. Decode returns false for
// anything but a whole, undamaged image.
[[nodiscard]] std::vector<std::uint8_t> EncodeSwitchIntent(std::span<const SwitchStep> steps);
[[nodiscard]] bool DecodeSwitchIntent(std::span<const std::uint8_t> image, std::vector<SwitchStep>& steps);

}  // namespace morvo
