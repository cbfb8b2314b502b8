// Opening files in the tosser. When the process has no free file handle,
// the outbound packet of the least busy run node is closed (it stays that
// node's current packet and is reopened when needed) and the open is tried
// again.
#pragma once

#include <string_view>

#include "platform/dos_file.h"
#include "tosser/tables/run_tables.h"

namespace morvo {

// Names the run node list whose packet handles ReleaseFileHandle may close
// (nullptr: none). The command frame sets it once the tables are loaded and
// clears it before freeing them.
void AttachOutboundNodes(RunNodeList* list);

// Opens `path` with the open flags, sharing mode and permission of
// plat::DosFile::Open. Returns kDosOk with `out` open, or the DOS error of
// the last attempt with `out` closed. A failure for lack of file handles
// (kTooManyOpenFiles) releases a packet handle and tries again as long as
// one can be released. Shows no message of its own beyond
// ReleaseFileHandle's.
[[nodiscard]] int OpenFile(std::string_view path, unsigned flags, plat::Share share,
                           plat::DosFile& out, unsigned createMode = 0666);

// Among the run nodes with an open packet handle, closes the one with the
// fewest messages written in this run (pendingSent), scanning from the last
// node to the first and moving on only for a strictly smaller count, so
// ties go to the later node. Its buffer is written out first; when that
// fails, "Cannot write to PKT file." is shown and kTossErrorDisk ORed into
// gTossError, so that the inbound packet is not committed. Returns 1 when
// a handle was closed. When no node holds one it shows
// "ERROR: Not enough file handles available" (console only) and returns 0.
[[nodiscard]] int ReleaseFileHandle();

// ReleaseFileHandle without its message: 0 when no node holds a handle.
// The command frame makes it the first thing the platform's descriptor
// releaser (platform/descriptors.h) tries, so that every open of the run
// (stored netmail, JAM bases, bundles, the journal) gets a descriptor the
// way OpenFile does.
[[nodiscard]] int ReleaseLeastBusyPacket();

}  // namespace morvo
