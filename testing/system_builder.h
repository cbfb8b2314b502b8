// Writes a valid system directory for tests and the demo: MORVO.CFG, empty
// MORVO.AR and MORVO.NOD with valid headers, and the directories the
// configuration names.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/config_record.h"
#include "common/node_address.h"

namespace morvo::testing {

struct SystemOptions {
  NodeAddress mainAddress{2, 280, 1, 0};
  std::string sysOpName = "Demo Sysop";
  std::uint16_t logStyle = 0;
  std::uint16_t logMask = 0x007F;
  std::uint16_t mailer = 0;            // kMailer*
  bool semaphoreDirectory = true;      // configure and create semaphore/
  bool relativePaths = false;          // paths relative to the system directory (run from there)
};

// Creates `dir` (when missing) and in it msgbase/, netmail/, inbound/,
// outbound/ (and semaphore/), MORVO.LOG as the log file name, the
// configuration (0600) and the empty area and node files. Returns the
// configuration written, so a test can change it and WriteConfigFile again.
// Configured paths end in '/'; with absolute paths `dir` must be short
// enough that every path fits its 47 characters.
ConfigRecord BuildSystem(std::string_view dir, const SystemOptions& options = {});

// Writes `config` as MORVO.CFG in `dir` (owner-only). True on success.
bool WriteConfigFile(std::string_view dir, const ConfigRecord& config);

// The connected-systems list of record `record` of MORVO.AR in `dir`, as
// the file holds it now (empty when it cannot be read).
std::vector<NodeAddress> AreaLinksInFile(std::string_view dir, unsigned record);

// Writes an empty record file of `kind` (1 node, 2 area, 3 area defaults)
// as `name` in `dir`. True on success.
bool WriteEmptyRecordFile(std::string_view dir, std::string_view name, int kind);

}  // namespace morvo::testing
