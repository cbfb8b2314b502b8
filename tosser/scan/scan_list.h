// The export lists of the message base directory (ECHOMAIL.JAM,
// ECHOMAIL.BBS, NETMAIL.BBS), found case-blind, read whole and deleted
// only when nothing was added to them since they were read.
#pragma once

#include <string>

namespace morvo {

struct ExportList {
  std::string path;  // as found on disk
  std::string data;
};

// Reads the list `name` of the message base directory. False when there
// is none (or it cannot be read).
[[nodiscard]] bool ReadExportList(const char* name, ExportList& list);

// Deletes the list, unless a program added entries since it was read:
// then it stays, and the next Scan finds the entries sent here as no
// longer outgoing (and scans the whole base) and the new ones as well.
void DeleteExportList(const ExportList& list);

}  // namespace morvo
