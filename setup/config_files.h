// The files the setup program reads at start-up and writes when it is
// left: MORVO.CFG (the whole 8192-byte image) and MORVO.ARD (the AreaMgr
// defaults, one record). Both are written whole and atomically, readable
// by their owner only, so a kill while saving leaves each file old or new;
// they are saved one after the other.
#pragma once

#include <string_view>

#include "common/config_record.h"
#include "setup/setup_state.h"

namespace morvo::setup {

enum ConfigLoad : int {
  kConfigLoaded = 0,      // read; bytes missing at the end (a short file) read as 0
  kConfigNew = 1,         // no MORVO.CFG, or an empty one: a new configuration
  kConfigUnreadable = 2,  // it exists but cannot be opened or read
};

// Reads MORVO.CFG (any spelling) from `systemDir` into `cfg`, at most
// 8192 bytes. Without a file, or with an empty one, `cfg` is a new
// configuration (InitNewConfig). Returns a ConfigLoad value; `cfg` is a new
// configuration after kConfigUnreadable too. Shows no message.
[[nodiscard]] int LoadConfigFile(std::string_view systemDir, ConfigRecord& cfg);

// Writes `cfg` as MORVO.CFG in `systemDir` (0600), creating the system
// directory when it is missing. Returns 1 on success, 0 on failure (the old
// file is then unchanged). Shows no message.
[[nodiscard]] int SaveConfigFile(std::string_view systemDir, const ConfigRecord& cfg);

// The defaults of new areas: a record with all fields 0 but options
// 0x0004 ("Security"); then MORVO.ARD when it is a valid defaults file,
// its record 0 read over it (when the file holds one). A file that is
// there but is not a valid defaults file is deleted. Shows no message.
void LoadAreaDefaults(std::string_view systemDir, AreaDefaults& out);

// Writes MORVO.ARD with the one record of `d` (0600): the header read (its
// bytes beyond the known 50 kept) or a new one, one record, the record's
// bytes beyond the known 830 kept as read. Returns 1 on success, 0 on
// failure. Shows no message.
[[nodiscard]] int SaveAreaDefaults(std::string_view systemDir, const AreaDefaults& d);

}  // namespace morvo::setup
