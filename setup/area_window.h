// The area window: one menu over an AreaRecord whose items, title and
// run depend on its mode (editing an area, showing one, the AreaMgr
// defaults, a netmail board, the BBS information of a global change), its
// BBS info submenu for the configured BBS program, and the selectors it
// opens (board, board code, group, other AKAs, connected systems).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/area_record.h"
#include "setup/area_file.h"

namespace morvo::setup {

enum AreaWindowMode : int {
  kAreaWindowNetmail = 1,    // " Netmail areas ", run at (2, 5)
  kAreaWindowGlobalBbs = 2,  // the BBS info submenu alone, run at (2, 7)
  kAreaWindowEdit = 4,       // " Echo mail areas ", run at (2, 5)
  kAreaWindowDefaults = 8,   // " AreaMgr defaults ", run at (2, 5)
  kAreaWindowOpen = 16,      // the window opened and drawn at (2, 5), not run
  kAreaWindowRedraw = 32,    // the open window drawn again
};

inline constexpr int kAreaWindowColumn = 2, kAreaWindowRow = 5;

// A JAM base the operator chose to delete: removed after MORVO.AR was
// saved, when no area saved still names it.
struct JamDeletion {
  std::string basePath;     // as the area held it (path and base name)
  bool removeDirectory = false;  // then its directory, when it is left empty
};

// What the window works on besides the record.
struct AreaWindowContext {
  AreaTable* table = nullptr;   // the Area Manager's table (edit, open, redraw modes)
  unsigned startingBoard = 0;   // the board of the record last copied in; free for the picker
  std::vector<JamDeletion>* deletions = nullptr;  // where a changed JAM path's old base goes
  int netmailBoard = -1;        // netmail-board mode: the board being edited (0-10)
};

// Builds the window for `mode` on `record` and opens, draws or runs it
// (see AreaWindowMode). Open mode returns 0 after opening the window (1
// when it could not open); the caller closes it. The other modes return
// 1 when anything was changed, else 0. In defaults mode the "Users"
// choice is gSetup.defaultsUsers; in the others it is made from attrRA and
// written back when the window is left.
int RunAreaWindow(int mode, AreaRecord& record, AreaWindowContext& context);

// The area window's rows and columns, frame included (for the screens
// drawn around it).
[[nodiscard]] int AreaWindowWidth();
[[nodiscard]] int AreaWindowRows();

// The connected-systems editor (" Nodes ") on `record`'s list. Returns 1
// when the list changed.
int EditExportList(AreaRecord& record);

// The JAM files of base `basePath` (path and name) that exist, as spelled
// on disk (the lower-case extensions of a new base, any spelling found).
[[nodiscard]] std::vector<std::string> ExistingJamFiles(const std::string& basePath);

// Asks about deleting the JAM files of `basePath` ("Delete JAM files of
// this area ?", the files named on the help line) and then its directory
// when nothing else is in it ("Delete empty path ?"). Adds the choice to
// `deletions` and returns 1 when the files are to go; 0 when there are
// none or the operator said no.
int OfferJamDeletion(const std::string& basePath, std::vector<JamDeletion>& deletions);

}  // namespace morvo::setup
