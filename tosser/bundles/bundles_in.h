// Received mail bundles: each unpacked into a fresh private directory
// beside the packets, with the optional Pre-Unpack and Post-Unpack
// commands; afterwards only the regular *.PKT files it produced are moved
// into the inbound directory.
#pragma once

#include <string>

#include "platform/dos_names.h"

namespace morvo {

// The prefix of the private unpack directories made inside the inbound
// directory (hidden, so no search for packets or bundles sees them); the
// process id and '-' follow.
inline constexpr char kUnpackDirPrefix[] = ".mrvx-unpack-";

// Unpacks the bundle `path` (its directory entry `entry` gives size, date
// and time for the log line) with the decompression command of its
// detected method, else the general one ("GUS"). Every unpacker runs in
// the private directory as its working directory and gets it as its file
// argument. Only when the run succeeded and produced at least one packet
// is the directory marked, the bundle deleted and the packets moved into
// the inbound directory (a taken name gets a free one); otherwise nothing
// it produced is kept and the bundle stays. Returns 0 when the bundle was
// taken (its packets moved, or kept in the marked directory for the next
// run when one could not be moved: reported), else 1 (the reason is
// reported).
[[nodiscard]] int UnpackBundle(const std::string& path, const plat::DirEntry& entry);

// The unpack directories a killed run left in the inbound directory (those
// of a process that is gone; the lock keeps other runs of this system
// away): a marked one whose bundle is gone has its packets moved into the
// inbound directory, every other one is removed with what it holds (its
// bundle is still there and is unpacked again).
void RecoverUnpackDirectories();

}  // namespace morvo
