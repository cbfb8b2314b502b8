// Packing one JAM base into a fresh set of files: the messages that stay
// are copied, deleted by the area's settings or on request, optionally
// left out when deleted, renumbered from 1 and relinked by their MSGID and
// REPLY CRCs, and the last-read pointers follow them to their new numbers.
//
// The base files are only read until the new set is complete. The new set
// is written under work names beside the base (".$hr", ".$dt", ".$dx",
// ".$lr" for a base spelled ".jhr"; ".$HR" ... for ".JHR"), flushed, and
// put in place by a switch-over (common/switch_over.h) whose intent file
// is ".$sw" ("$SW"): each base file is replaced under its own spelling
// with one rename, backups (".!hr" ...) being part of the same intent. The
// base stays locked (byte 0 of the .jhr) from the first read to the last
// rename. A pack killed at any moment leaves the old base with work files
// (discarded by the next recovery) or a decided switch-over (finished by
// it): RecoverJamPack, run by JamOpen, JamCreate and the programs'
// recovery steps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "common/area_record.h"
#include "platform/dos_file.h"

namespace morvo {

// Switch-mask bits PackJamBase looks at (the maintenance tool's switches;
// the tosser passes 0).
inline constexpr std::uint32_t kJamPackBackup = 1u << 1;      // /B keep the old files as backups
inline constexpr std::uint32_t kJamPackByRules = 1u << 3;     // /D delete by the area's settings
inline constexpr std::uint32_t kJamPackDeleteAll = 1u << 10;  // the Delete command: every message
inline constexpr std::uint32_t kJamPackPurge = 1u << 15;      // /P leave deleted messages out
inline constexpr std::uint32_t kJamPackStripRe = 1u << 17;    // /R reply prefixes off subjects

// The copy buffer and the size of every read and write of a pack.
inline constexpr std::size_t kJamPackChunk = 28672;
// Entries of the number map and the CRC tables: messages beyond them are
// left unlinked, last-read pointers beyond them map to the last entry.
inline constexpr std::size_t kJamPackTable = 16368;

// The file primitives of a pack, so that a test can fail a read or write,
// or end the process at one. `data` is the pointer given with them.
struct JamPackOps {
  // Opens a base file (`create` false: resolved case-blind, read/write
  // when `write`, else read only) or creates a work file (`create` true:
  // the exact name given, truncated, read/write). Deny-none. kDosOk or a
  // DOS error.
  int (*open)(void* data, std::string_view path, bool create, bool write, plat::DosFile& out);
  // Bytes read at `offset` (short at the end of the file), or -1.
  std::int64_t (*readAt)(void* data, plat::DosFile& f, std::uint64_t offset, std::uint8_t* buf,
                         std::size_t n);
  // True only when all `n` bytes were written at `offset`.
  bool (*writeAt)(void* data, plat::DosFile& f, std::uint64_t offset, const std::uint8_t* buf,
                  std::size_t n);
  // Takes or releases the write lock on byte 0 without waiting: kDosOk or
  // kLockViolation.
  int (*lock)(void* data, plat::DosFile& f, bool take);
};

// The primitives on the real files.
extern const JamPackOps kJamPackDiskOps;

// The names of a pack of one base, in JamFile order (jam_base.h): the base
// files as spelled on disk (as given, lower-case extensions, for one that
// is missing), the work and backup files and the intent file spelled after
// them.
struct JamPackNames {
  std::string base[4], work[4], backup[4];
  std::string intent;
};

// The names for the base `basePath` (path and name, no extension), each
// base file resolved case-blind.
void JamPackNamesOf(std::string_view basePath, JamPackNames& out);

// The intent and first work file names that belong to the header file
// `jhrPath` (as spelled on disk), for a cheap look before opening a base.
[[nodiscard]] std::string JamIntentPathOf(std::string_view jhrPath);
[[nodiscard]] std::string JamWorkHeaderPathOf(std::string_view jhrPath);

// True when a pack left something beside the header file `jhrPath` (as
// spelled on disk): an intent file, its temporary, or a work header file.
// Two look-ups; no case-blind search.
[[nodiscard]] bool JamPackLeftoverAt(std::string_view jhrPath);

enum class JamPackRecovery {
  kNothing,    // no switch-over and no work files
  kFinished,   // a decided switch-over was completed
  kDiscarded,  // work files of a new set that was never complete were deleted
  kFailed,     // the base could not be locked, or a step or delete failed: try again later
};

// Finishes what a pack of `basePath` left: a decided switch-over is
// completed (the new set in place), work files of an undecided one are
// deleted. Works under the base's lock (`lockAttempts` tries,
// `lockPauseMs` apart) when the base's header file exists. Logs nothing;
// the caller says what was done.
[[nodiscard]] JamPackRecovery RecoverJamPack(std::string_view basePath, int lockAttempts = 15,
                                             int lockPauseMs = 200);

// RecoverJamPack for every base of `basePaths` (path and name without
// extension) beside which a pack left something, found with one listing
// per directory. For the recovery step of a program, before it writes.
// Logs what it finished ("Finished the interrupted pack of JAM base %s"),
// and as an error what it could not ("Can't finish the interrupted pack
// of JAM base %s": the base stays as it is, JamOpen refuses it until a
// later run finishes the pack). Returns the number of such failures.
[[nodiscard]] int RecoverJamPacks(std::span<const std::string> basePaths);

// Packs the JAM base of `area` (its tag, `jamPath`, the "Arrival date"
// option and "# Messages", "# Days old", "# Days rcvd") by `switches`.
// With kJamPackPurge the bytes that leave the base (subfields, text and 84
// per message left out) are added to `spaceSaved`. Shows "Processing JAM
// area <tag>... " with its progress and "Ready" on the console.
// Returns 0 when the new set is in place. Non-zero after a message logged
// as an error: "JAM area %s was not found" (a base file is missing: the
// base is left alone), "Unable to lock JAM area %s" (another program
// holds the lock), "JAM code <n>" and "Disk problems encountered during
// JAM base maintenance" (a read or write failed: the base is as it was and
// the work files are gone, or the switch-over was decided and the next
// recovery finishes it). Ends the program with "No enough memory available
// to pack JAM bases" (errorlevel 2) when the working storage cannot be had.
// Our own held lock on the base (JamEndHolds) is released first, and what
// an earlier pack left is finished or discarded first.
[[nodiscard]] int PackJamBase(const AreaRecord& area, std::uint32_t switches,
                              std::uint64_t& spaceSaved, const JamPackOps* ops = nullptr,
                              void* opsData = nullptr);

}  // namespace morvo
