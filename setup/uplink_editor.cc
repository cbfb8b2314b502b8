// The uplink labels and the editor of one AreaMgr uplink.
#include "setup/uplink_editor.h"

#include <cstdio>

#include "common/config_record.h"
#include "common/node_address.h"
#include "setup/area_manager.h"
#include "setup/area_pickers.h"
#include "setup/ui/menu.h"

namespace morvo::setup {
namespace {

// Builds the menu that edits one uplink and keeps the label texts of all uplinks. The menu items
// get pointers to the fields of the uplink's record in gConfig, or to pick lists and a selector in
// the UplinkEditor that point there in turn. EditUplink therefore holds the editor object for as
// long as RunMenu uses it, then rebuilds the labels, because the address may have changed.
constexpr int kLabelSize = 28;
char gLabels[kUplinkCount][kLabelSize];
// One set of texts serves every editor; each build writes them again.
char gOriginTexts[kAkaCount][32];

// The group-set item hands the uplink's mask to the group selection window.
int SelectUplinkGroups(void* value) {
  auto* mask = static_cast<std::uint32_t*>(value);
  // The selection works on a copy, so the record changes, and 1 is returned, only when
  // SelectGroups succeeds with a different mask.
  std::uint32_t chosen = *mask;
  if (!SelectGroups(chosen) || chosen == *mask) return 0;
  *mask = chosen;
  return 1;
}

}  // namespace

void BuildUplinkLabels() {
  for (std::size_t i = 0; i < kUplinkCount; ++i) {
    const NodeAddress& node = gConfig.uplinks[i].node;
    // Zone 0 counts as no address. The third uplink then reads " 3" and 25 blanks; a longer
    // address is cut at 27 characters, which leaves room for the terminator.
    std::snprintf(gLabels[i], kLabelSize, "%2zu  %-23s", i + 1, node.zone != 0 ? FormatAddress(node) : "");
  }
}

// The pointer leads into gLabels: the text is empty until BuildUplinkLabels has run and changes
// with each rebuild. The index is not checked.
const char* UplinkLabel(int i) { return gLabels[i]; }

void BuildUplinkEditor(int i, UplinkEditor& e) {
  UplinkRecord& u = gConfig.uplinks[i];
  std::snprintf(e.title, sizeof e.title, " System %d ", i + 1);

  // Assigning a fresh list clears whatever an earlier build left in the same object.
  e.fileType = ui::PickList{};
  e.fileType.value = &u.fileType;
  e.fileType.options[0] = "Random";
  e.fileType.options[1] = "<AREANAME> <DESCRIPTION>";
  e.fileType.values[0] = 0;
  e.fileType.values[1] = 1;

  e.origin = ui::PickList{};
  e.origin.value = &u.originAka;
  for (std::size_t k = 0; k < kAkaCount; ++k) {
    OwnAddressOption(k, gOriginTexts[k], sizeof gOriginTexts[k]);
    e.origin.options[k] = gOriginTexts[k];
    // Value and position are the same, so originAka holds the index of the chosen AKA.
    e.origin.values[k] = static_cast<std::uint8_t>(k);
  }

  e.groups = ui::Selector{SelectUplinkGroups, &u.groups, ui::kSelectGroupSet};

  ui::Menu& menu = e.menu;
  ui::InitMenu(menu, e.title);
  (void)ui::AddMenuItem(menu, ui::kFieldAddress, "Uplink system", 0, &u.node, 0, 0,
                        "Node number of the uplink");
  (void)ui::AddMenuItem(menu, ui::kFieldWord, "AreaFix program", 0, u.programName, 8, 0,
                        "Name of the program to which to send the request");
  (void)ui::AddMenuItem(menu, ui::kFieldWord, "AreaFix password", 0, u.password, 16, 0,
                        "Password to put on the subject line");
  (void)ui::AddMenuItem(menu, ui::kFieldYesNo, "Add '+' prefix", 0, &u.options, kUplinkAddPlus, 0,
                        "If the AreaFix program requires a '+' prefix to connect an area");
  (void)ui::AddMenuItem(menu, ui::kFieldSelector, "Authorized groups", 0, &e.groups, 0, 0,
                        "The groups a requesting node must have access to");
  (void)ui::AddMenuItem(menu, ui::kFieldYesNo, "Unconditional", 0, &u.options,
                        kUplinkUnconditional, 0,
                        "Forward all requests to this uplink if the node has access to a group");
  // A file name only: the framework refuses '/' as well as '\', ':' and '?'.
  (void)ui::AddMenuItem(menu, ui::kFieldFileName | ui::kItemUpperCase, "Areas file name", 0,
                        u.fileName, 12, 0, "File with list of areas available from this uplink");
  (void)ui::AddMenuItem(menu, ui::kFieldPickList, "Areas file type", 0, &e.fileType, 0, 2,
                        "Type of areas file");
  (void)ui::AddMenuItem(menu, ui::kFieldPickList, "Origin address", 0, &e.origin, 0,
                        static_cast<int>(kAkaCount),
                        "The AKA that should be used as origin address for the uplink request messages");
}

int EditUplink(int i) {
  // The items point into this local object, so it must neither be copied nor go away before
  // RunMenu returns.
  UplinkEditor editor;
  BuildUplinkEditor(i, editor);
  const int changed = ui::RunMenu(editor.menu, 7, 8, nullptr);
  BuildUplinkLabels();
  return changed;
}

}  // namespace morvo::setup
