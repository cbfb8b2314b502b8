// The menu tree of the setup program: every menu, item, field and help
// text, built once per run on gConfig and gSetup.
#pragma once

#include <string_view>

#include "setup/ui/menu.h"

namespace morvo::setup {

// Every menu of the tree (the main menu runs at column 3, row 6).
struct SetupMenus {
  ui::Menu main;
  ui::Menu miscOptions, general, messageBase, netmailBoards, mail, mgrOptions, personalMail, users,
      addresses, groupNames;
  ui::Menu systemInfo, systemMisc, directories, logFiles, compression, decompression;
  ui::Menu importExport, importConfig, autoExport, warning;
  ui::Menu uplinkManager;
};
extern SetupMenus gMenus;

inline constexpr int kMainMenuColumn = 3, kMainMenuRow = 6;

// Builds the tree into gMenus: the items point into gConfig (and the
// uplink labels), the mail options follow gSetup.os2. Installs the
// menus' changed-item hook (the help note of "Local PKTs").
void BuildSetupMenus();

// The help line of "Local PKTs": its own text, or a note when the
// directory lies inside the inbound directory (its packets are tossed
// without the checks of received ones). Recomputed after every change.
[[nodiscard]] const char* LocalPktHelp();

// True when directory `inner` is `outer` or lies below it (real paths
// compared where they exist, else the texts with '\' as '/').
[[nodiscard]] bool DirectoryInside(std::string_view inner, std::string_view outer);

}  // namespace morvo::setup
