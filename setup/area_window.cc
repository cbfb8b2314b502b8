// The area window in its modes, the BBS info submenu, and the selectors
// and editors it opens.
#include "setup/area_window.h"

#include <cstdio>
#include <cstring>
#include <iterator>

#include "common/config_record.h"
#include "common/node_address.h"
#include "msgbase/jam/jam_pack.h"
#include "platform/dos_error.h"
#include "platform/dos_names.h"
#include "setup/area_pickers.h"
#include "setup/board_pickers.h"
#include "setup/list_window.h"
#include "setup/setup_state.h"
#include "setup/ui/colors.h"
#include "setup/ui/address_entry.h"
#include "setup/ui/dialogs.h"
#include "setup/ui/keyboard.h"
#include "setup/ui/menu.h"
#include "setup/ui/pick_board.h"
#include "setup/ui/screen.h"
#include "setup/ui/window.h"

namespace morvo::setup {
namespace {

using ui::AddMenuItem;
using ui::Menu;
using ui::PickList;
using ui::Selector;

// The three modes that show an existing area share one set of live items, so a window that is only
// opened or redrawn looks like the one being edited. The bits add up to 4 + 16 + 32 = 52.
constexpr int kEditModes = kAreaWindowEdit | kAreaWindowOpen | kAreaWindowRedraw;
constexpr int kAllModes = kEditModes | kAreaWindowDefaults | kAreaWindowNetmail | kAreaWindowGlobalBbs;
constexpr const char kFlagsHelp[] = "BBS security flags (Enter 1-8 to toggle)";

// Everything one use of the window points its items at.
struct WindowParts {
  // The menus hold pointers to these members and to the record, so a filled WindowParts must stay
  // where it is, without being copied or moved, for as long as its menus are drawn or run.
  int mode = 0;
  AreaRecord* record = nullptr;
  AreaWindowContext* context = nullptr;
  Menu menu, bbs;
  // Choice lists for single fields; each is bound to its target during the build, through `value`
  // for a byte or `word` for a 16-bit field.
  PickList boardType, originAka, status, users, type, repStat, aliases;
  Selector board, boardCode, group, otherAkas;
  Selector blankBoard, blankGroup, blankAkas;  // label-only selectors: no value, the same width
  // Yes/No items work on 16-bit words while the record keeps these flags in bytes, so the items
  // edit these copies and StoreBack narrows them back into the record.
  std::uint16_t attrRA = 0, attr2RA = 0;  // the byte fields as words for the Yes/No items
  // The alias choice taken out of attrRA for the pick list; StoreBack merges it in again, except
  // in defaults mode.
  std::uint8_t usersChoice = 0;
  // Storage for the origin address texts, kept here so that they live as long as the list that
  // offers them.
  char originTexts[kAkaCount][32] = {};
};

// The selector, action and JAM callbacks receive no window argument, so they find the current
// window here. RunParts sets it for the time a menu runs; outside a run it is null.
WindowParts* gParts = nullptr;

// Adds an item that is selectable in `active` modes; in the others it is
// a dimmed label, with its value when `shown`, else without.
void Item(WindowParts& p, Menu& m, std::uint16_t type, const char* label, int column, void* data,
          int width, int maximum, const char* help, int active, bool shown = false) {
  // The mode is a single bit, tested against the set of modes in which the item is live. Defaults
  // mode (8) against kEditModes (52) gives 0, so such an item becomes a label there.
  if ((p.mode & active) == 0) {
    type = static_cast<std::uint16_t>(type | ui::kItemInactive);
    // Without its data the label cannot show a value that has no meaning in this mode.
    if (!shown) data = nullptr;
  }
  (void)AddMenuItem(m, type, label, column, data, width, maximum, help);
}

// A selector item whose label-only form keeps the value's width.
void SelectorItem(WindowParts& p, Menu& m, const char* label, int column, Selector& live,
                  Selector& blank, const char* help, int active) {
  // The blank selector has the same kind as the live one but no function or value, so the menu
  // layout does not depend on the mode.
  const bool on = (p.mode & active) != 0;
  (void)AddMenuItem(m, static_cast<std::uint16_t>(ui::kFieldSelector | (on ? 0 : ui::kItemInactive)), label,
                    column, on ? &live : &blank, 0, 0, help);
}

// An inactive item without label or data, used to separate the groups of items.
void Gap(Menu& m) { (void)AddMenuItem(m, ui::kItemInactive, nullptr, 0, nullptr, 0, 0, nullptr); }

// Numbers the choices from 0 in the order given, so the order of the texts fixes what is stored in
// the record. The caller must pass no more texts than a PickList has room for.
void Options(PickList& list, std::initializer_list<const char*> texts) {
  int k = 0;
  for (const char* t : texts) {
    list.options[k] = t;
    list.values[k] = static_cast<std::uint8_t>(k);
    ++k;
  }
}

// Every program code from kBbsRa200 upwards counts as RemoteAccess, along with the one separate
// code for the older releases.
bool RemoteAccess(unsigned program) { return program == kBbsRaBefore200 || program >= kBbsRa200; }

// The upper limit for the security level fields; the RemoteAccess test comes first and allows the
// full 16-bit range.
unsigned SecurityMaximum(unsigned program) {
  if (RemoteAccess(program)) return 65535;
  return program == kBbsSuperBbs ? 32500 : 32000;
}

const char* BbsTitle(unsigned program) {
  switch (program) {
    case kBbsSuperBbs: return " SuperBBS info ";
    case kBbsQuickBbs: return " QuickBBS info ";
    case kBbsTag: return " TAG info ";
    // A program code without a case of its own gets the RemoteAccess title.
    default: return " RemoteAccess Info ";
  }
}

// ---- the selectors -------------------------------------------------------

int PickAreaBoard(void* value) {
  // Runs only from a menu started by RunParts, since it relies on gParts. It collects the boards
  // in use, lets the operator pick one, and keeps the table and the record's board code in step.
  // The result is 1 when the board or the code changed.
  WindowParts& p = *gParts;
  AreaRecord& r = *p.record;
  auto* board = static_cast<std::uint16_t*>(value);
  // A stored number beyond the Hudson range is offered to the picker as 0, no board.
  const unsigned current = *board > kMaxHudsonBoard ? 0 : *board;
  // One bit for each board, counted from board 1: board 10 is bit 1 of byte 1.
  std::uint8_t used[kBoardBitmapBytes] = {};
  AreaTable* table = p.context->table;
  // A netmail board is edited without relying on the Area Manager's table, so the boards in use
  // are gathered from the area file and the configuration.
  if (p.mode == kAreaWindowNetmail) {
    gSetup.autoExportNeeded = true;
    ui::ShowWorking();
    MarkAreaFileBoards(used);
    MarkConfigBoards(gConfig, used);
  } else if (table != nullptr) {
    // The area's own board is released first, so that the copy made next does not list it as
    // taken. It has to be marked again after the pick, whatever the outcome.
    MarkBoard(*table, current, false);
    std::memcpy(used, table->boardsUsed, sizeof used);
    const unsigned start = p.context->startingBoard;
    // The range test is needed before the index is formed: with 0 the unsigned subtraction would
    // wrap to an index far outside the bitmap.
    if (start >= 1 && start <= kMaxHudsonBoard) {
      // Freed only in the local copy; the table itself keeps its mark. For start 10 this clears
      // bit 1 of byte 1.
      used[(start - 1) / 8] = static_cast<std::uint8_t>(used[(start - 1) / 8] & ~(1u << ((start - 1) % 8)));
    }
    // Marked last, so a board used by the configuration stays taken even when it is the starting
    // board.
    MarkConfigBoards(gConfig, used);
  }
  unsigned chosen = current;
  const int picked = ui::PickBoard(current, used, chosen);
  // Undoes the release above: the new board is marked after a pick, the old one after a cancel.
  if (table != nullptr) MarkBoard(*table, picked ? chosen : current, true);
  if (!picked) return 0;
  // Compared with the stored number rather than with `current`, so an out-of-range number replaced
  // by 0 counts as a change.
  const bool boardChanged = chosen != *board;
  *board = static_cast<std::uint16_t>(chosen);
  // The board code rules below apply to echo areas only.
  if (p.mode == kAreaWindowNetmail) return boardChanged ? 1 : 0;
  // A board code stays only on an area without a board that has a JAM base.
  const bool keepCode = r.board == 0 && r.jamPath[0] != '\0' && r.boardNumRA > kMaxHudsonBoard;
  // r.board already holds the new choice here, because the selector's value points at it. Picking
  // even the same Hudson board again drops a leftover code, frees it in the table and reports a
  // change.
  if (!keepCode && r.boardNumRA != 0) {
    if (table != nullptr) MarkBoard(*table, r.boardNumRA, false);
    r.boardNumRA = 0;
    return 1;
  }
  return boardChanged ? 1 : 0;
}

// The free board codes around the current one, for the "Board" window.
struct CodeWindow {
  // Only read while the operator browses; the table is changed after a choice is confirmed.
  const AreaTable* table;
  // The code the area holds now. The table has it marked, yet it must remain selectable.
  unsigned own;
  // 0 stands for None and can be used by any number of areas, so it is always free.
  bool Free(unsigned n) const { return n == 0 || n == own || !BoardTaken(*table, n); }
  // The free code `steps` free codes away from `n` (0 = None counts as the
  // lowest), or n when there is none that far.
  unsigned Step(unsigned n, int steps) const {
    // Walks one free code at a time and skips the taken ones. With 5 and 6 taken, Step(4, 2)
    // passes over both, reaches 7 and then 8.
    unsigned at = n;
    for (; steps > 0; --steps) {
      unsigned m = at + 1;
      while (m <= kMaxBoardCode && !Free(m)) ++m;
      // At the upper end the last free code reached is kept, so a page of 7 with two free codes
      // left moves by two.
      if (m > kMaxBoardCode) break;
      at = m;
    }
    // Entered only for negative steps, as the loop above never takes the count below zero.
    for (; steps < 0; ++steps) {
      if (at == 0) break;
      unsigned m = at - 1;
      while (m > 0 && !Free(m)) --m;
      // The inner search stops at 0 at the latest, so going down from the lowest free code ends at
      // None.
      at = m;
    }
    return at;
  }
};

void CodeText(unsigned code, char* out, std::size_t size) {
  if (code == 0) {
    std::snprintf(out, size, "None");
  } else {
    // Padded to four places so that the numbers line up in the column: 7 becomes three spaces and
    // a 7.
    std::snprintf(out, size, "%4u", code);
  }
}

int PickBoardCode(void* value) {
  // Offers the free codes in a small scrolling window with the selection fixed in the middle row.
  // Only Enter on a different code changes the record and the table; the other ways out return 0
  // and leave both as they were.
  WindowParts& p = *gParts;
  AreaRecord& r = *p.record;
  auto* code = static_cast<std::uint16_t*>(value);
  // A code is allowed only for an area with a JAM base and no Hudson board; PickAreaBoard and
  // OnJamBaseChanged clear the code when a change breaks this rule.
  if (r.board != 0) {
    ui::MessageBox("Board codes can only be used for non-Hudson areas");
    return 0;
  }
  if (r.jamPath[0] == '\0') {
    ui::MessageBox("Board codes cannot be used for pass-through areas");
    return 0;
  }
  AreaTable* table = p.context->table;
  // Without the table there is no telling which codes are free.
  if (table == nullptr) return 0;
  const CodeWindow w{table, *code};
  // Three rows on either side of row 12 fill rows 9 to 15, just inside the frame at 8 and 16.
  constexpr int kLeft = 60, kTop = 8, kRight = 69, kBottom = 16, kMiddle = 12;
  if (ui::OpenWindow("Board", kLeft, kTop, kRight, kBottom) != 0) return 0;
  ui::ShowHelpLine("Select a free board code (None = no board code)");
  unsigned at = w.Free(*code) ? *code : 0;
  int result = -1;
  // -1 keeps the window open; Enter sets 1 and Escape sets 0.
  while (result < 0) {
    for (int d = -3; d <= 3; ++d) {
      const unsigned shown = w.Step(at, d);
      char text[16] = "";
      // A row whose step got nowhere stays blank, such as the rows above None. The middle row
      // always equals `at` and therefore needs its own test.
      if (d == 0 || shown != at) CodeText(shown, text, sizeof text);
      const bool middle = d == 0;
      ui::PutField(text, ' ', 6, kLeft + 2, kMiddle + d, middle ? ui::Color(ui::kColSelected) : ui::Color(ui::kColLabel),
                   middle ? ui::Color(ui::kColSelectedBack) : ui::Color(ui::kColWindow),
                   middle ? ui::kMonoReverse : ui::kMonoNormal);
    }
    const int key = ui::GetKey();
    switch (key) {
      // Up leads to lower codes, matching the display, where the rows above the middle hold the
      // lower ones.
      case ui::kKeyUp: at = w.Step(at, -1); break;
      case ui::kKeyDown: at = w.Step(at, 1); break;
      // A page is seven free codes, the number of rows shown.
      case ui::kKeyPgUp: at = w.Step(at, -7); break;
      case ui::kKeyPgDn: at = w.Step(at, 7); break;
      case ui::kKeyEnter: result = 1; break;
      case ui::kKeyEscape: result = 0; break;
      default: break;
    }
  }
  ui::CloseWindow();
  // Choosing the code already held counts as no change, so the table is not touched.
  if (result == 0 || at == *code) return 0;
  // The old code is released and the new one claimed together with the store into the record, so
  // the table matches what the area holds.
  MarkBoard(*table, *code, false);
  MarkBoard(*table, at, true);
  *code = static_cast<std::uint16_t>(at);
  return 1;
}

int PickGroup(void* value) {
  auto* group = static_cast<std::uint32_t*>(value);
  // The choice is made on a copy, so a cancelled selection leaves the record's group alone;
  // picking the same group again reports no change.
  std::uint32_t chosen = *group;
  if (!SelectOneGroup(chosen) || chosen == *group) return 0;
  *group = chosen;
  return 1;
}

int PickOtherAkas(void* value) {
  auto* mask = static_cast<std::uint16_t*>(value);
  // Works on a copy for the same reason as PickGroup: the mask in the record changes only after a
  // confirmed, different choice.
  std::uint16_t chosen = *mask;
  if (!SelectOwnAddresses(" Other AKAs ", chosen) || chosen == *mask) return 0;
  *mask = chosen;
  return 1;
}

// An action item carries no value pointer, so the record comes from gParts.
int ExportAction() { return EditExportList(*gParts->record); }

// A changed JAM path: a board code needs a base, and the old base's files
// may go.
void OnJamBaseChanged(const char* oldPath, const char* newPath) {
  // The hook takes only the two paths; without a running window there is no record to adjust.
  if (gParts == nullptr) return;
  AreaRecord& r = *gParts->record;
  AreaTable* table = gParts->context->table;
  // An emptied path leaves an area without a Hudson board as pass-through, which may not hold a
  // code. With a Hudson board the code is left alone here.
  if (newPath[0] == '\0' && r.board == 0 && r.boardNumRA != 0) {
    if (table != nullptr) MarkBoard(*table, r.boardNumRA, false);
    r.boardNumRA = 0;
  }
  // Only records the operator's answer; no file is removed at this point. The return value is not
  // needed because the request itself goes into the list.
  if (gParts->context->deletions != nullptr) (void)OfferJamDeletion(oldPath, *gParts->context->deletions);
}

// ---- building the window -------------------------------------------------

void BuildBbsMenu(WindowParts& p) {
  // Adds the items of the configured BBS program between a common head and a common block of
  // security fields. Several programs share record fields, so a field's suffix does not tell which
  // program uses it.
  AreaRecord& r = *p.record;
  Menu& m = p.bbs;
  const unsigned program = gConfig.bbsProgram;
  ui::InitMenu(m, BbsTitle(program));
  // Leaves 63 - 3 = 60, which is the edit modes and the defaults mode.
  const int notNetmailGlobal = kAllModes & ~(kAreaWindowNetmail | kAreaWindowGlobalBbs);
  const int notNetmail = kAllModes & ~kAreaWindowNetmail;
  const bool ra = RemoteAccess(program);

  if (program == kBbsSuperBbs || program == kBbsTag) {
    // Building the menu already empties the name in the defaults record, and the item below then
    // shows that empty value as a label.
    if (p.mode == kAreaWindowDefaults) r.qwkName[0] = '\0';
    Item(p, m, ui::kFieldWord | ui::kItemUpperCase, "QWK name", 0, r.qwkName, 12, 0,
         "Short QWK name, empty = area not included in the QWK system",
         kAllModes & ~(kAreaWindowDefaults | kAreaWindowGlobalBbs), p.mode == kAreaWindowDefaults);
  }
  p.status.value = &r.msgKindsRA;
  Options(p.status, {"Private/public", "Private", "Public", "Read-only", "No-reply"});
  Item(p, m, ui::kFieldPickList, "Status", 0, &p.status, 0, 5,
       "Private/public, private only, public only or read-only messages", kAllModes);
  // Live only in the edit modes, since choosing a code needs the table and the area's JAM path.
  p.boardCode = Selector{PickBoardCode, &r.boardNumRA, ui::kSelectBoard};
  SelectorItem(p, m, "Board code ", 40, p.boardCode, p.blankBoard,
               "Board number used for MESSAGES.RA (= Hudson board number if defined)", kEditModes);
  // In defaults mode the choice is written straight to the setup state; in the other modes it goes
  // through usersChoice and StoreBack.
  p.users.value = p.mode == kAreaWindowDefaults ? &gSetup.defaultsUsers : &p.usersChoice;
  Options(p.users, {"Real names only", "Handles only", "Pick an alias"});
  Item(p, m, ui::kFieldPickList, "Users", 0, &p.users, 0, 3,
       "User names - Real names only, handles only or ask for an alias", kAllModes);
  if (ra) {
    Item(p, m, ui::kFieldNumber, "Minimum age", 40, &r.minAgeSBBS, 3, 250, "Minimum age required for this area",
         kAllModes);
    // Several Yes/No items share the attrRA copy, each with its own mask, so together they must
    // edit the same word.
    Item(p, m, ui::kFieldYesNo, "EchoInfo", 0, &p.attrRA, kAttrRAEchoInfo, 0,
         "Append an origin line to outbound messages", kAllModes);
    Item(p, m, ui::kFieldNumber, "Group RA   ", 40, &r.groupRA, 5, 65535, "RA group to which this area belongs",
         kAllModes);
    Item(p, m, ui::kFieldYesNo, "Combined", 0, &p.attrRA, kAttrRACombined, 0,
         "Permit combined access to a message area", kAllModes);
    Item(p, m, ui::kFieldNumber, "Alt Group 1", 40, &r.altGroupRA[0], 5, 65535,
         "Secondary group to which this area belongs", kAllModes);
    Item(p, m, ui::kFieldYesNo, "Attaches", 0, &p.attrRA, kAttrRAAttaches, 0,
         "Permit users to attach files to messages", kAllModes);
    Item(p, m, ui::kFieldNumber, "Alt Group 2", 40, &r.altGroupRA[1], 5, 65535,
         "Secondary group to which this area belongs", kAllModes);
    Item(p, m, ui::kFieldYesNo, "SoftCRs", 0, &p.attrRA, kAttrRASoftCRs, 0,
         "Treat SoftCRs as normal characters in an area?", kAllModes);
    Item(p, m, ui::kFieldNumber, "Alt Group 3", 40, &r.altGroupRA[2], 5, 65535,
         "Secondary group to which this area belongs", kAllModes);
    Item(p, m, ui::kFieldYesNo, "Deletes", 0, &p.attrRA, kAttrRADeletes, 0,
         "Permit users to delete messages in an area", kAllModes);
    Item(p, m, ui::kFieldYesNo, "All Groups ", 40, &p.attr2RA, kAttr2RAAllGroups, 0,
         "\"Yes\" means this area appears in all groups", kAllModes);
    p.type.value = &r.areaTypeRA;
    Options(p.type, {"Echomail", "Internet", "Newsgroup"});
    // For a netmail board or a global change this item and the next remain as labels without a
    // value.
    Item(p, m, ui::kFieldPickList, "Type", 0, &p.type, 0, 3, "Echomail, Internet or Newsgroup", notNetmailGlobal);
    Item(p, m, ui::kFieldNumber, "Net reply  ", 40, &r.netReplyBoardRA, 5, 65535,
         "Area in which to post netmail replies (0 = first available)", notNetmailGlobal);
  } else if (program == kBbsSuperBbs) {
    p.repStat.value = &r.replyStatSBBS;
    Options(p.repStat, {"Normal", "Netmail/normal", "Netmail", "No replies"});
    Item(p, m, ui::kFieldPickList, "Rep stat", 0, &p.repStat, 0, 4, "How replies are handled in this area",
         kAllModes);
    Item(p, m, ui::kFieldYesNo, "Combined", 0, &p.attrRA, kAttrRACombined, 0,
         "Permit combined access to a message area", kAllModes);
    Item(p, m, ui::kFieldNumber, "Minimum age ", 40, &r.minAgeSBBS, 3, 250, "Minimum age required for this area",
         kAllModes);
    Item(p, m, ui::kFieldYesNo, "Deletes", 0, &p.attrRA, kAttrRADeletes, 0,
         "Permit users to delete messages in an area", kAllModes);
    // The attrSBBS flags are edited in place in the record and need no copy or store-back, unlike
    // attrRA.
    Item(p, m, ui::kFieldYesNo, "Default comb", 40, &r.attrSBBS, kAttrSBBSDefaultComb, 0,
         "Is this area toggle ON by default in the combined board", kAllModes);
    Item(p, m, ui::kFieldYesNo, "Template", 0, &r.attrSBBS, kAttrSBBSTemplate, 0,
         "Use this area in the template system", kAllModes);
    Item(p, m, ui::kFieldYesNo, "8bit -> 7bit", 40, &r.attrSBBS, kAttrSBBS8To7Bit, 0,
         "Convert 8-bit characters to 7-bit characters in this area", kAllModes);
    Item(p, m, ui::kFieldYesNo, "Taglines", 0, &r.attrSBBS, kAttrSBBSTaglines, 0, "Allow taglines in this area",
         kAllModes);
    Item(p, m, ui::kFieldYesNo, "Mail check  ", 40, &r.attrSBBS, kAttrSBBSMailCheck, 0,
         "Always use this area in the mail check", kAllModes);
  } else if (program == kBbsQuickBbs) {
    // The netmail boards keep no template fields: there they are labels only.
    Item(p, m, ui::kFieldNumber, "Template", 47, &r.templateSecQBBS, 5, 32000, "BBS Template security level",
         notNetmail);
    // The aliases choice for QuickBBS is stored in the field with the SBBS suffix.
    p.aliases.value = &r.aliasesSBBS;
    Options(p.aliases, {"No", "Ask", "Yes"});
    Item(p, m, ui::kFieldPickList, "Aliases", 0, &p.aliases, 0, 3,
         "Whether or not aliases should be used for messages in this area", kAllModes);
    Item(p, m, ui::kFieldFlags, "A flag  ", 47, &r.flagsTemplateQBBS[0], 0, 0, kFlagsHelp, notNetmail);
    Item(p, m, ui::kFieldYesNo, "Combined", 0, &p.attrRA, kAttrRACombined, 0,
         "Permit combined access to a message area", kAllModes);
    Item(p, m, ui::kFieldFlags, "B flag  ", 47, &r.flagsTemplateQBBS[1], 0, 0, kFlagsHelp, notNetmail);
    Item(p, m, ui::kFieldYesNo, "Deletes", 0, &p.attrRA, kAttrRADeletes, 0,
         "Permit users to delete messages in an area", kAllModes);
    Item(p, m, ui::kFieldFlags, "C flag  ", 47, &r.flagsTemplateQBBS[2], 0, 0, kFlagsHelp, notNetmail);
    Item(p, m, ui::kFieldFlags, "Groups", 0, &r.groupsQBBS, 0, 0,
         "QuickBBS template grouping (Enter 1-8 to toggle)", notNetmail);
    Item(p, m, ui::kFieldFlags, "D flag  ", 47, &r.flagsTemplateQBBS[3], 0, 0, kFlagsHelp, notNetmail);
  }
  Gap(m);
  // One limit serves the read, write and SysOp levels, for example 65535 with RemoteAccess.
  const unsigned top = SecurityMaximum(program);
  Item(p, m, ui::kFieldNumber, "Read", 0, &r.readSecRA, 5, static_cast<int>(top), "BBS Read security level",
       kAllModes);
  Item(p, m, ui::kFieldNumber, "Write   ", 23, &r.writeSecRA, 5, static_cast<int>(top), "BBS Write security level",
       kAllModes);
  // For TAG the menu ends with the two levels: it gets neither a SysOp level nor security flags.
  if (program == kBbsTag) return;
  Item(p, m, ui::kFieldNumber, "SysOp   ", 47, &r.sysopSecRA, 5, static_cast<int>(top), "BBS SysOp security level",
       kAllModes);
  static constexpr const char* kFlagLabels[4] = {"A flag  ", "B flag  ", "C flag  ", "D flag  "};
  // Each pass adds one flag byte for read, write and SysOp, at the same columns 0, 23 and 47 as
  // the three levels above.
  for (int f = 0; f < 4; ++f) {
    Item(p, m, ui::kFieldFlags, kFlagLabels[f], 0, &r.flagsRdRA[f], 0, 0, kFlagsHelp, kAllModes);
    Item(p, m, ui::kFieldFlags, kFlagLabels[f], 23, &r.flagsWrRA[f], 0, 0, kFlagsHelp, kAllModes);
    Item(p, m, ui::kFieldFlags, kFlagLabels[f], 47, &r.flagsSysRA[f], 0, 0, kFlagsHelp, kAllModes);
  }
}

void BuildAreaMenu(WindowParts& p) {
  // Adds the same sequence of items for every mode apart from the board item and the node list;
  // Item and SelectorItem decide which are live. Prepare must have run, because they test p.mode.
  AreaRecord& r = *p.record;
  Menu& m = p.menu;
  const char* title = p.mode == kAreaWindowDefaults ? " AreaMgr defaults "
                      : p.mode == kAreaWindowNetmail ? " Netmail areas "
                                                     : " Echo mail areas ";
  ui::InitMenu(m, title);
  // Gives 52 + 8 = 60, the items that make sense for an area and also as a default for new ones.
  const int editDefaults = kEditModes | kAreaWindowDefaults;
  const int notDefaults = kAllModes & ~kAreaWindowDefaults;

  Item(p, m, ui::kFieldWord | ui::kItemUpperCase, "Area name  ", 0, r.areaName, 50, 0, "Name of the area (echo tag)",
       kEditModes, true);
  Item(p, m, ui::kFieldText, "Comment", 0, r.comment, 50, 0, "Comment describing the area", notDefaults, true);
  Item(p, m, ui::kFieldJamBase | ui::kItemUpperCase, "JAM MB path", 0, r.jamPath, 58, 0,
       "Path and file name of the JAM message base", kEditModes, true);
  if (p.mode == kAreaWindowDefaults) {
    // In defaults mode r.board is not a board number but this choice: 0 for pass-through, 1 for
    // Hudson.
    p.boardType.word = &r.board;
    Options(p.boardType, {"Pass through", "Hudson"});
    Item(p, m, ui::kFieldPickList, "Board type", 0, &p.boardType, 0, 2, "Message base type to be used for a new area",
         kAreaWindowDefaults);
  } else {
    p.board = Selector{PickAreaBoard, &r.board, ui::kSelectBoard};
    SelectorItem(p, m, "Board", 0, p.board, p.blankBoard,
                 "Hudson message base board in which messages will be imported", kAllModes);
  }
  // The Yes/No items of this menu all work on r.options in place, each with its own mask.
  Item(p, m, ui::kFieldYesNo, "Local      ", 35, &r.options, kAreaLocal, 0, "Set to Yes for a non-echomail area",
       kEditModes);
  Item(p, m, ui::kFieldYesNo, "Active      ", 54, &r.options, kAreaActive, 0, "Set to No to deactivate this area",
       kEditModes);
  Item(p, m, ui::kFieldNumber, "Write level", 0, &r.writeLevel, 5, 32767,
       "Level should be > than Write Level of a node in order to be read-only", editDefaults);
  Item(p, m, ui::kFieldYesNo, "AreaFix    ", 35, &r.options, kAreaAreaFix, 0,
       "Allow systems to connect and disconnect this area themselves", editDefaults);
  (void)AddMenuItem(m, ui::kFieldSubmenu, "BBS info    ", 54, &p.bbs, 0, 2,
                    "BBS message board information, used by AutoExport");
  p.group = Selector{PickGroup, &r.group, ui::kSelectGroup};
  SelectorItem(p, m, "Group", 0, p.group, p.blankGroup, "Group of areas to which this area belongs (A-Z)",
               editDefaults);
  Gap(m);
  Item(p, m, ui::kFieldYesNo, "Use SeenBy", 0, &r.options, kAreaUseSeenBy, 0,
       "Use SEEN-BYs for duplicate prevention (normally NOT necessary)", editDefaults);
  Item(p, m, ui::kFieldYesNo, "Security", 19, &r.options, kAreaSecurity, 0, "Check origin of incoming mailbundles",
       editDefaults);
  Item(p, m, ui::kFieldNumber, "# Messages ", 35, &r.msgs, 4, 9999,
       "Maximum number of messages in an area (1-9999, 0 = no maximum)", kAllModes);
  Item(p, m, ui::kFieldYesNo, "Arrival date", 54, &r.options, kAreaArrivalDate, 0,
       "Use the date that a message arrived on your system when deleting messages", kAllModes);
  Item(p, m, ui::kFieldYesNo, "Tiny SeenBy", 0, &r.options, kAreaTinySeenBy, 0,
       "Remove all SEEN-BYs except of your own downlinks (should normally NOT be used)", editDefaults);
  Item(p, m, ui::kFieldYesNo, "Private ", 19, &r.options, kAreaPrivate, 0, "Allow private (privileged) messages",
       editDefaults);
  Item(p, m, ui::kFieldNumber, "# Days old ", 35, &r.days, 3, 999,
       "Delete messages older than a number of days (1-999, 0 = no maximum)", kAllModes);
  Item(p, m, ui::kFieldYesNo, "Keep SysOp  ", 54, &r.options, kAreaKeepSysop, 0,
       "Do not remove messages that have not been read by the SysOp (user #1)", kAllModes);
  Item(p, m, ui::kFieldYesNo, "Imp. SeenBy", 0, &r.options, kAreaImportSeenBy, 0,
       "Import SEEN-BYs into the message base", editDefaults);
  Item(p, m, ui::kFieldNumber, "# Days rcvd", 35, &r.daysRcvd, 3, 999,
       "Delete received messages older than a number of days (1-999, 0 = no maximum)", kAllModes);
  Gap(m);
  p.originAka.word = &r.originAka;
  // The stored value is the index of the own address, so the list has to follow the order of the
  // configured addresses without leaving any out.
  for (std::size_t k = 0; k < kAkaCount; ++k) {
    OwnAddressOption(k, p.originTexts[k], sizeof p.originTexts[k]);
    p.originAka.options[k] = p.originTexts[k];
    p.originAka.values[k] = static_cast<std::uint8_t>(k);
  }
  Item(p, m, ui::kFieldPickList, "Origin AKA", 0, &p.originAka, 0, static_cast<int>(kAkaCount),
       "Address used for origin line and as packet origin address", kEditModes);
  // Works on the set of addresses in alsoSeenBy, apart from the single origin address chosen
  // beside it.
  p.otherAkas = Selector{PickOtherAkas, &r.alsoSeenBy, ui::kSelectOwnAddresses};
  SelectorItem(p, m, "Other AKAs", 43, p.otherAkas, p.blankAkas, "AKAs added to SEEN-BY lines", kEditModes);
  Item(p, m, ui::kFieldText, "Origin line", 0, r.originLine, 58, 0,
       "Origin line that will be used for messages from your system", editDefaults);
  Gap(m);
  Item(p, m, ui::kFieldAction, "Export", 0, ui::ActionData(ExportAction), 0, 0,
       "Nodes to which the echo area is exported", kEditModes);
  // The list of connected nodes belongs to a real echo area, so the other modes leave the item out
  // altogether.
  if (p.mode & kEditModes) {
    (void)AddMenuItem(m, ui::kFieldConnected, nullptr, 0, r.exportNodes, 0, static_cast<int>(kAreaExportSize),
                      nullptr);
  }
  // The submenu item above holds only the address of p.bbs, so the submenu can be filled
  // afterwards. It is built in every mode, as the global change runs it alone.
  BuildBbsMenu(p);
}

void Prepare(WindowParts& p, int mode, AreaRecord& record, AreaWindowContext& context) {
  // Has to be set before the menus are built, since it decides which items are live.
  p.mode = mode;
  p.record = &record;
  p.context = &context;
  p.attrRA = record.attrRA;
  p.attr2RA = record.attr2RA;
  // Read from the record's byte; the copy in p.attrRA keeps its old alias bits until StoreBack
  // replaces them.
  p.usersChoice = UsersChoice(record.attrRA);
  // Without a function or value these are labels only; the kind is what gives them their width.
  p.blankBoard = Selector{nullptr, nullptr, ui::kSelectBoard};
  p.blankGroup = Selector{nullptr, nullptr, ui::kSelectGroup};
  p.blankAkas = Selector{nullptr, nullptr, ui::kSelectOwnAddresses};
}

void StoreBack(WindowParts& p) {
  AreaRecord& r = *p.record;
  // Done before the alias choice is merged, because this assignment brings back the alias bits as
  // they were when the window was prepared.
  r.attrRA = static_cast<std::uint8_t>(p.attrRA);
  r.attr2RA = static_cast<std::uint8_t>(p.attr2RA);
  // In defaults mode the choice lives in the setup state, so the alias bits in the record are left
  // as they are.
  if (p.mode != kAreaWindowDefaults) r.attrRA = WithUsersChoice(r.attrRA, p.usersChoice);
}

// Runs the window's menu with the JAM hook of the area editor in place.
int RunParts(WindowParts& p, Menu& menu, int x, int y) {
  // The former window is remembered and put back, so one window can be run from within another.
  WindowParts* previous = gParts;
  gParts = &p;
  // Only the edit mode reacts to a changed JAM path, since it is tied to an area with a table and
  // a list of deletions.
  ui::SetJamBaseChanged(p.mode == kAreaWindowEdit ? OnJamBaseChanged : nullptr);
  const int changed = ui::RunMenu(menu, x, y, nullptr);
  ui::SetJamBaseChanged(nullptr);
  gParts = previous;
  // The byte fields receive their values only here, so the record's attrRA and attr2RA are out of
  // date while the menu runs.
  StoreBack(p);
  return changed;
}

// Carries the record through the untyped data pointer of the list window.
struct ExportView {
  const AreaRecord* record;
};

void ExportLine(const void* data, std::size_t i, char* out, std::size_t size) {
  // The index must lie below the list's count, which EditExportList takes from the record before
  // each drawing.
  FormatAddressTo(out, size, static_cast<const ExportView*>(data)->record->exportNodes[i]);
}

// The directory part of a path ("" for none).
std::string DirectoryOf(const std::string& path) {
  // The slash is kept, so that a file name can be appended directly: "msg/echo/area" gives
  // "msg/echo/".
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

int RunAreaWindow(int mode, AreaRecord& record, AreaWindowContext& context) {
  // Built anew for each call and gone on return, so an opened window keeps no tie to the record.
  // Later changes become visible through a redraw call.
  WindowParts parts;
  Prepare(parts, mode, record, context);
  BuildAreaMenu(parts);
  switch (mode) {
    case kAreaWindowOpen:
      // The right and bottom edges are inclusive, hence the - 1: a width of 70 starting at column
      // 2 ends at column 71.
      if (ui::OpenWindow(parts.menu.title, kAreaWindowColumn, kAreaWindowRow,
                         kAreaWindowColumn + parts.menu.width - 1, kAreaWindowRow + parts.menu.rows - 1) != 0) {
        return 1;
      }
      ui::DrawMenu(parts.menu, kAreaWindowColumn, kAreaWindowRow, false);
      return 0;
    case kAreaWindowRedraw:
      ui::DrawMenu(parts.menu, kAreaWindowColumn, kAreaWindowRow, false);
      return 0;
    case kAreaWindowGlobalBbs:
      // Runs the submenu on its own, two rows below the usual place; the area menu was built along
      // with it but is not drawn.
      return RunParts(parts, parts.bbs, kAreaWindowColumn, kAreaWindowRow + 2);
    default:
      // The netmail, edit and defaults modes all come here; their differences were settled while
      // the menu was built.
      return RunParts(parts, parts.menu, kAreaWindowColumn, kAreaWindowRow);
  }
}

int AreaWindowWidth() {
  // Measures the real menu, built over an empty record without drawing it, so the result follows
  // any change to the items.
  AreaRecord record;
  AreaWindowContext context;
  WindowParts parts;
  // Redraw mode gives the layout of an edited area, including the node list item that other modes
  // lack.
  Prepare(parts, kAreaWindowRedraw, record, context);
  BuildAreaMenu(parts);
  return parts.menu.width;
}

int AreaWindowRows() {
  AreaRecord record;
  AreaWindowContext context;
  WindowParts parts;
  // Uses the same mode as AreaWindowWidth, so both measures describe one and the same window.
  Prepare(parts, kAreaWindowRedraw, record, context);
  BuildAreaMenu(parts);
  return parts.menu.rows;
}

int EditExportList(AreaRecord& record) {
  // Points at the live record, so an insertion or deletion shows at the next drawing without
  // copying the list.
  ExportView view{&record};
  ListWindow list;
  list.title = " Nodes ";
  list.left = 52;
  list.top = 8;
  list.right = 78;
  list.bottom = 18;
  list.text = ExportLine;
  list.data = &view;
  // A window that cannot be opened is reported like an unchanged list.
  if (OpenList(list) != 0) return 0;
  int changed = 0;
  for (;;) {
    // Counted again on each pass, because the keys handled below can change the length of the
    // list.
    list.count = AreaExportCount(record);
    ui::ShowHelpLine("Ins inserts a node, Del deletes the selected node, Esc returns");
    DrawList(list);
    const int key = ui::GetKey();
    if (MoveInList(list, key)) continue;
    if (key == ui::kKeyEscape) break;
    // With a full list Ins does nothing, as there is no entry left to hold another node.
    if (key == ui::kKeyIns && list.count < kAreaExportSize) {
      const NodeAddress a = ui::AskAddress("Insert node", 20, 12, record.originAka);
      // Zone 0 means that no address was given. The list counts as changed only when the insertion
      // succeeded.
      if (a.zone != 0 && InsertExportNode(record, a)) {
        changed = 1;
        // InsertExportNode decides where the node goes, so the new entry is searched for and made
        // the selected one.
        for (std::size_t i = 0; i < AreaExportCount(record); ++i) {
          if (record.exportNodes[i] == a) list.current = i;
        }
      }
    } else if (key == ui::kKeyDel && list.count > 0) {
      DeleteExportEntry(record, list.current);
      changed = 1;
    }
  }
  ui::CloseWindow();
  ui::ShowHelpLine(nullptr);
  return changed;
}

std::vector<std::string> ExistingJamFiles(const std::string& basePath) {
  std::vector<std::string> files;
  // An area without a JAM base has no files, and no names are formed from an empty path.
  if (basePath.empty()) return files;
  JamPackNames names;
  JamPackNamesOf(basePath, names);
  for (const std::string& f : names.base) {
    if (plat::FileExists(f)) files.push_back(f);
  }
  return files;
}

int OfferJamDeletion(const std::string& basePath, std::vector<JamDeletion>& deletions) {
  const std::vector<std::string> files = ExistingJamFiles(basePath);
  // With nothing on disk the operator is not asked at all.
  if (files.empty()) return 0;
  std::string shown;
  // Joins the names with single blanks; the empty test leaves out the blank before the first.
  for (const std::string& f : files) shown += (shown.empty() ? "" : " ") + f;
  ui::ShowHelpLine(shown.c_str());
  const int answer = ui::AskYesNo("Delete JAM files of this area ?", 'N');
  ui::ShowHelpLine(nullptr);
  // Anything except a clear Y keeps the files, in line with the preset answer N.
  if (answer != 'Y') return 0;
  JamDeletion d{basePath, false};
  // The directory is left empty when it holds only the base's files and
  // what an unfinished pack of it left (the recovery before the deletion
  // removes that).
  JamPackNames names;
  JamPackNamesOf(basePath, names);
  // These are full paths of everything that may lie in the directory without counting as foreign.
  std::vector<std::string> ours(files);
  ours.insert(ours.end(), std::begin(names.work), std::end(names.work));
  ours.push_back(names.intent);
  ours.push_back(names.intent + ".new");
  // Empty for a base path without a slash; then the question about the directory is skipped.
  const std::string dir = DirectoryOf(files[0]);
  std::vector<std::string> entries;
  // A directory that cannot be listed is treated as not empty, so its removal is not offered.
  if (!dir.empty() && plat::ListNames(dir, entries) == plat::kDosOk) {
    bool onlyBase = true;
    for (const std::string& e : entries) {
      bool found = false;
      // The listing gives bare names, so the directory is put in front before comparing. Case is
      // ignored, so "msg/AREA.JHR" matches "msg/area.jhr".
      for (const std::string& f : ours) found = found || plat::EqualCaseBlind(f, dir + e);
      // A single foreign entry turns this false for good, and the directory stays.
      onlyBase = onlyBase && found;
    }
    if (onlyBase) d.removeDirectory = ui::AskYesNo("Delete empty path ?", 'Y') == 'Y';
  }
  // The request is added only after both answers are known, so an entry in the list is always
  // complete.
  deletions.push_back(d);
  return 1;
}

}  // namespace morvo::setup
