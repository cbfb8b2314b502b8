// The global changes of the Area Manager.
#include "setup/area_global.h"

#include <cstdio>
#include <cstring>

#include "common/config_record.h"
#include "setup/area_manager.h"
#include "setup/area_pickers.h"
#include "setup/area_window.h"
#include "setup/ui/address_entry.h"
#include "setup/ui/dialogs.h"
#include "setup/ui/keyboard.h"
#include "setup/ui/menu.h"

namespace morvo::setup {
namespace {

using ui::AddMenuItem;

// Asks for one new value, then for groups, and puts that value into the areas of those groups in
// memory. RunGlobalChanges builds the menus and runs them; each action hands Apply a small
// function that changes one record and tells whether it did. The actions get at most an int from
// the menu, so they reach the table and the group filter through gRun, which must be set before
// the menu runs. No change here touches areaName or a board, so the tag order and the board bitmap
// stay right without sorting or marking again.
constexpr std::uint32_t kAllGroups = (1u << kGroupCount) - 1;
constexpr int kMenuColumn = 20, kMenuRow = 7;
constexpr int kAskColumn = 26, kAskRow = 12;

// Filled for the time of one menu run. Outside it the table pointer is null, so Apply may be
// called only from inside RunGlobalChanges.
struct GlobalRun {
  AreaTable* table = nullptr;
  int groupFilter = 0;
};
GlobalRun gRun;

// Asks for the groups and runs `change` on every area of them: true from
// `change` counts the area as changed. Shows the count. Returns 1 when an
// area changed.
template <typename Change>
int Apply(Change change) {
  // The filter becomes the starting choice: filter 3 gives 1 << 2 = 4, the bit of group C, and
  // filter 0 gives all groups. The mask as SelectGroups leaves it is the one tested in the loop.
  std::uint32_t mask = gRun.groupFilter > 0 ? 1u << (gRun.groupFilter - 1) : kAllGroups;
  if (!SelectGroups(mask)) return 0;
  unsigned selected = 0, changed = 0;
  AreaTable& table = *gRun.table;
  for (std::size_t i = 0; i < table.count; ++i) {
    AreaRecord& r = table.areas[i]->record;
    if ((r.group & mask) == 0) continue;
    // Counted before the change is tried, so setting the same value a second time shows 0 of the
    // same number of selected areas.
    ++selected;
    if (change(r)) ++changed;
  }
  // Both counts are at most 4096, so the longest text is 37 characters and fits.
  char text[64];
  std::snprintf(text, sizeof text, "%u of %u selected records changed", changed, selected);
  ui::MessageBox(text);
  return changed > 0 ? 1 : 0;
}

// T is deduced from both arguments and must come out the same, which is why callers cast to
// std::uint16_t. Comparing before writing keeps an area that already has the value out of the
// changed count.
template <typename T>
bool Set(T& field, T value) {
  if (field == value) return false;
  field = value;
  return true;
}

// Set or reset option bit `bit` ("Switches" and two "Maintenance" items).
int SwitchAction(int bit) {
  const int answer = AskSetOrReset();
  if (answer == ui::kKeyEscape) return 0;
  const auto mask = static_cast<std::uint16_t>(bit);
  return Apply([&](AreaRecord& r) {
    // Any answer other than 'S' that gets here clears the bit; the other bits stay. With options
    // 0x0005 and bit 0x0004, a reset gives 0x0001 and counts as a change, while a set gives 0x0005
    // again and does not.
    const auto value = static_cast<std::uint16_t>(answer == 'S' ? (r.options | mask) : (r.options & ~mask));
    return Set(r.options, value);
  });
}

// The values are also the indexes into kAsks in NumberAction, so both lists must keep the same
// order.
enum NumberField : int { kMsgs = 0, kDays = 1, kDaysRcvd = 2, kWriteLevel = 3, kGroupRA = 4, kMinAge = 5 };

// Gives a reference so that Set can compare and write through it; the fields must therefore be
// std::uint16_t. kMinAge is served by the default branch, so a new number field without its own
// case would overwrite minAgeSBBS.
std::uint16_t& NumberOf(AreaRecord& r, int field) {
  switch (field) {
    case kMsgs: return r.msgs;
    case kDays: return r.days;
    case kDaysRcvd: return r.daysRcvd;
    case kWriteLevel: return r.writeLevel;
    case kGroupRA: return r.groupRA;
    default: return r.minAgeSBBS;
  }
}

int NumberAction(int field) {
  struct Ask {
    const char* title;
    unsigned maximum;
    int digits;
  };
  // Each digits value is the length of its maximum, such as 5 for 32767. No maximum exceeds 65535,
  // so a value within it survives the cast to 16 bits below.
  static constexpr Ask kAsks[] = {{" # Messages ", 9999, 4}, {" # Days old ", 999, 3}, {" # Days rcvd ", 999, 3},
                                  {" Write level ", 32767, 5}, {" Group RA ", 65535, 5}, {" Min.age ", 250, 3}};
  const Ask& a = kAsks[field];
  unsigned value = 0;
  if (!AskNumber(a.title, value, a.maximum, a.digits)) return 0;
  return Apply([&](AreaRecord& r) { return Set(NumberOf(r, field), static_cast<std::uint16_t>(value)); });
}

int BbsAction() {
  // Starts as a fresh record, not as a copy of some area. A BBS field that the window leaves alone
  // therefore goes into the selected areas with its default value.
  AreaRecord info;
  AreaWindowContext context;
  (void)RunAreaWindow(kAreaWindowGlobalBbs, info, context);
  return Apply([&](AreaRecord& r) { return CopyGlobalBbsInfo(info, r); });
}

int OriginAkaAction() {
  int index = 0;
  if (!ChooseOwnAddress(index)) return 0;
  return Apply([&](AreaRecord& r) { return Set(r.originAka, static_cast<std::uint16_t>(index)); });
}

int OtherAkasAction() {
  std::uint16_t mask = 0;
  if (!SelectOwnAddresses(" Other AKAs ", mask)) return 0;
  // The mask replaces alsoSeenBy as a whole; addresses an area had before are not merged in.
  return Apply([&](AreaRecord& r) { return Set(r.alsoSeenBy, mask); });
}

int OriginLineAction() {
  // Sized like the record's own field, so a line that fits here also fits there with its NUL.
  char line[sizeof AreaRecord::originLine] = {};
  if (!AskText(" Origin Line ", line, static_cast<int>(sizeof line))) return 0;
  return Apply([&](AreaRecord& r) {
    // Only the text up to the NUL is compared, so leftover bytes behind it do not count as a
    // change. This needs a terminated field, which FinishAreaTable ensures at loading.
    if (std::strcmp(r.originLine, line) == 0) return false;
    SetFixedText(r.originLine, sizeof r.originLine, line);
    return true;
  });
}

// Callers take zone 0 as no address and stop before the groups are asked for.
NodeAddress AskNode(const char* title) { return ui::AskAddress(title, kAskColumn, kAskRow, 0); }

int InsertNodeAction() {
  const NodeAddress a = AskNode(" Insert Node ");
  if (a.zone == 0) return 0;
  // Areas whose list is full or already holds the address return 0 and stay out of the changed
  // count.
  return Apply([&](AreaRecord& r) { return InsertExportNode(r, a) == 1; });
}

int DeleteNodeAction() {
  const NodeAddress a = AskNode(" Delete Node ");
  if (a.zone == 0) return 0;
  return Apply([&](AreaRecord& r) { return DeleteExportNode(r, a) == 1; });
}

int ReplaceNodeAction() {
  const NodeAddress old = AskNode(" Old Node ");
  if (old.zone == 0) return 0;
  const NodeAddress replacement = AskNode(" New Node ");
  if (replacement.zone == 0) return 0;
  return Apply([&](AreaRecord& r) {
    // An area without the old node is left alone and does not get the new one. Deleting first
    // frees a place, so even a list with all 64 entries in use has room. When the new node is
    // already in the list, the insertion does nothing, the old node is still gone and the area
    // rightly counts as changed.
    if (!DeleteExportNode(r, old)) return false;
    (void)InsertExportNode(r, replacement);
    return true;
  });
}

void Action(ui::Menu& m, const char* label, ui::MenuAction action, const char* help) {
  (void)AddMenuItem(m, ui::kFieldAction, label, 0, ui::ActionData(action), 0, 0, help);
}

void ActionArg(ui::Menu& m, const char* label, ui::MenuActionArg action, int argument, const char* help) {
  (void)AddMenuItem(m, ui::kFieldActionArg, label, 0, ui::ActionData(action), argument, 0, help);
}

void Sub(ui::Menu& m, const char* label, ui::Menu& sub, const char* help) {
  // Read before the item is added, so the last number depends on how many rows the menu has so
  // far: with rows at 4, row is 2 and 5 is passed. The menu keeps a pointer to sub, which must
  // live until RunMenu returns.
  const int row = m.rows - 2;
  (void)AddMenuItem(m, ui::kFieldSubmenu, label, 0, &sub, 2, 1 + row + 2, help);
}

}  // namespace

bool CopyGlobalBbsInfo(const AreaRecord& from, AreaRecord& to) {
  // The fields are set in a copy, so `to` stays untouched until a real difference is found.
  AreaRecord next = to;
  next.readSecRA = from.readSecRA;
  std::memcpy(next.flagsRdRA, from.flagsRdRA, sizeof next.flagsRdRA);
  next.writeSecRA = from.writeSecRA;
  std::memcpy(next.flagsWrRA, from.flagsWrRA, sizeof next.flagsWrRA);
  next.sysopSecRA = from.sysopSecRA;
  std::memcpy(next.flagsSysRA, from.flagsSysRA, sizeof next.flagsSysRA);
  next.templateSecQBBS = from.templateSecQBBS;
  std::memcpy(next.flagsTemplateQBBS, from.flagsTemplateQBBS, sizeof next.flagsTemplateQBBS);
  next.attrRA = from.attrRA;
  next.attr2RA = from.attr2RA;
  next.msgKindsRA = from.msgKindsRA;
  next.groupRA = from.groupRA;
  std::memcpy(next.altGroupRA, from.altGroupRA, sizeof next.altGroupRA);
  next.minAgeSBBS = from.minAgeSBBS;
  next.attrSBBS = from.attrSBBS;
  next.replyStatSBBS = from.replyStatSBBS;
  next.groupsQBBS = from.groupsQBBS;
  next.aliasesSBBS = from.aliasesSBBS;
  // The comparison uses the encoded file form, where padding between the members in memory cannot
  // look like a change.
  std::uint8_t a[kAreaRecordSize] = {}, b[kAreaRecordSize] = {};
  EncodeAreaRecord(next, a);
  EncodeAreaRecord(to, b);
  if (std::memcmp(a, b, sizeof a) == 0) return false;
  to = next;
  return true;
}

int RunGlobalChanges(AreaTable& table, int groupFilter) {
  gRun = GlobalRun{&table, groupFilter};
  ui::Menu global, switches, maintenance, exportMenu;
  ui::InitMenu(switches, " Switches ");
  ActionArg(switches, "Active", SwitchAction, kAreaActive, "Set to No to deactivate this area");
  ActionArg(switches, "Local", SwitchAction, kAreaLocal, "Set to Yes for a non-echomail area");
  ActionArg(switches, "AreaFix", SwitchAction, kAreaAreaFix,
            "Allow systems to connect and disconnect this area themselves");
  ActionArg(switches, "Security", SwitchAction, kAreaSecurity, "Check origin of incoming mailbundles");
  ActionArg(switches, "Private", SwitchAction, kAreaPrivate, "Allow private (privileged) messages");
  ActionArg(switches, "Use SeenBy", SwitchAction, kAreaUseSeenBy,
            "Use SEEN-BYs for duplicate prevention (normally NOT necessary)");
  ActionArg(switches, "Tiny SeenBy", SwitchAction, kAreaTinySeenBy,
            "Remove all SEEN-BYs except of your own downlinks (should normally NOT be used)");
  ActionArg(switches, "Imp. SeenBy", SwitchAction, kAreaImportSeenBy, "Import SEEN-BYs into the message base");

  ui::InitMenu(maintenance, " Maintenance ");
  ActionArg(maintenance, "# Messages", NumberAction, kMsgs,
            "Maximum number of messages in an area (1-9999, 0 = no maximum)");
  ActionArg(maintenance, "# Days old", NumberAction, kDays,
            "Delete messages older than a number of days (1-999, 0 = no maximum)");
  ActionArg(maintenance, "# Days rcvd", NumberAction, kDaysRcvd,
            "Delete received messages older than a number of days (1-999, 0 = no maximum)");
  ActionArg(maintenance, "Arrival date", SwitchAction, kAreaArrivalDate,
            "Use the date that a message arrived on your system when deleting messages");
  ActionArg(maintenance, "Keep SysOp", SwitchAction, kAreaKeepSysop,
            "Do not remove messages that have not been read by the SysOp (user #1)");

  ui::InitMenu(exportMenu, " Export ");
  Action(exportMenu, "Insert node", InsertNodeAction, "Add a node to the connected systems lists");
  Action(exportMenu, "Delete node", DeleteNodeAction, "Remove a node from the connected systems lists");
  Action(exportMenu, "Replace node", ReplaceNodeAction, "Replace a node by another in the connected systems lists");

  ui::InitMenu(global, " Global ");
  Sub(global, "Switches", switches, "Set or reset switches (Private/privileged, Security, tiny SEEN-BYs etc.)");
  Sub(global, "Maintenance", maintenance, "Modify message base maintenance settings used by Kelpin");
  ActionArg(global, "Write level", NumberAction, kWriteLevel,
            "Level should be > than Write Level of a node in order to be read-only");
  Action(global, "BBS info", BbsAction, "BBS message board information, used by AutoExport");
  Action(global, "Origin AKA", OriginAkaAction, "Address used for origin line and as packet origin address");
  Action(global, "Other AKAs", OtherAkasAction, "AKAs added to SEEN-BY lines");
  Action(global, "Orig. line", OriginLineAction, "Origin line used for messages without one");
  Sub(global, "Export", exportMenu, "Add, remove or replace nodes in the connected systems lists");
  ActionArg(global, "Group RA", NumberAction, kGroupRA, "RA group to which an area belongs");
  ActionArg(global, "Min.age", NumberAction, kMinAge, "Minimum age to read an area");
  const int changed = ui::RunMenu(global, kMenuColumn, kMenuRow, nullptr);
  // Cleared only after RunMenu returns, since the actions use gRun while the menu runs.
  gRun = GlobalRun{};
  return changed;
}

}  // namespace morvo::setup
