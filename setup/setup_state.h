// What the setup program holds for its run besides the configuration
// record (gConfig): the system directory, the AreaMgr defaults of
// MORVO.ARD, the change flags, and the node table of the Node Manager.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/area_record.h"
#include "common/node_record.h"

namespace morvo::setup {

inline constexpr int kNodeTableSize = 512;

// MORVO.ARD as read: the defaults record, and the file's header and record
// 0 as bytes, so that saving keeps what a later version stored beyond the
// known fields. Both images are empty when there was no valid file.
struct AreaDefaults {
  AreaRecord record;
  std::vector<std::uint8_t> header;  // headerSize bytes of the file read
  std::vector<std::uint8_t> image;   // record 0 in the file's recordSize
};

struct SetupState {
  std::string systemDir;          // ends in '/'
  bool os2 = false;               // /OS2: "Dup recs (x1024)" instead of "Use EMS"
  bool autoExportNeeded = false;  // set by the board pickers and the Area Manager
  AreaDefaults defaults;
  std::uint8_t defaultsUsers = 0;  // the defaults' "Users" choice (UsersChoice)
  NodeRecord* nodes = nullptr;     // kNodeTableSize records, for the Node Manager
  // The Area Manager's group filter (0 all groups, 1-26 group A-Z) and its
  // area list's mode (-1 not opened yet, 0 names, 1 comments): both kept
  // from one use of the Area Manager to the next.
  int areaGroupFilter = 0;
  int areaListComments = -1;
};

// The one state of the run (a global by design, like gConfig).
extern SetupState gSetup;

// The "Users" choice of an area record's attrRA bits: 0 "Real names only"
// (0x08 clear), 1 "Handles only" (0x08 and 0x20), 2 "Pick an alias" (0x08
// without 0x20); and the bits again (0 clears both, 1 sets both, 2 sets
// 0x08 and clears 0x20; the other bits are kept).
[[nodiscard]] std::uint8_t UsersChoice(std::uint8_t attrRA);
[[nodiscard]] std::uint8_t WithUsersChoice(std::uint8_t attrRA, std::uint8_t choice);

}  // namespace morvo::setup
