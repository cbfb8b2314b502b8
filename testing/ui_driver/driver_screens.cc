// The driver's menus, data and dialog actions.
#include "testing/ui_driver/driver_screens.h"

#include <cstdio>
#include <cstring>

#include "common/config_record.h"
#include "common/node_address.h"
#include "platform/dos_system.h"
#include "setup/ui/address_entry.h"
#include "setup/ui/colors.h"
#include "setup/ui/dialogs.h"
#include "setup/ui/keyboard.h"
#include "setup/ui/menu.h"
#include "setup/ui/pick_board.h"
#include "setup/ui/screen.h"
#include "setup/ui/window.h"

namespace morvo::testing {
namespace {

using namespace morvo::ui;

// The values that the menu items edit through pointers. Each char array is one byte longer than
// the width BuildMenus gives its field, to leave room for the NUL: anyText has 21 bytes for a
// width of 20.
struct DriverData {
  char anyText[21];
  char word[13];
  char letters[11];
  char lettersStar[11];
  char directory[41];
  char filePath[41];
  char jamBase[41];
  char fileName[13];
  char rule[31];
  std::uint16_t number;
  std::uint16_t numberFrom1;
  std::uint32_t count;
  std::uint16_t options;
  std::uint8_t colourChoice;
  std::uint8_t flags;
  NodeAddress uplink;
  AkaEntry ownAddress;
  std::uint16_t board;
  std::uint32_t group;
  std::uint32_t groups;
  std::uint16_t otherAkas;
  // Kept in ascending order without gaps; the first entry with zone 0 ends the list unless all 64
  // are in use.
  NodeAddress exportNodes[64];
  // One bit for each of 200 boards: board b is bit (b - 1) % 8 of byte (b - 1) / 8.
  std::uint8_t usedBoards[25];
};

// Has to outlive the menus, which hold addresses of its fields. ResetDriver assigns to it in
// place, so those addresses stay valid.
DriverData gData;

PickList gColourList;
Selector gBoardSelector, gGroupSelector, gGroupSetSelector, gAkaSelector;
Menu gMain, gTextFields, gValueFields, gDialogs;

// Cuts text that is too long and ends it with a NUL in either case.
void Copy(char* out, std::size_t size, const char* text) { std::snprintf(out, size, "%s", text); }

// The rule check hook: a rule must not hold '!'.
int CheckRule(char* text) {
  if (std::strchr(text, '!') == nullptr) return 0;
  // Returns 1 only when the user answers Yes. No and Esc return 0, the same result as for a rule
  // without '!'.
  return AskYesNo("Rule not understood. Edit rule ?", 'Y') == 'Y' ? 1 : 0;
}

// Casts value to a 16-bit board number, so the Selector that names this function must point at
// such a field. Returns 1 when a board was stored and 0 when the field is unchanged.
int SelectBoard(void* value) {
  auto* board = static_cast<std::uint16_t*>(value);
  unsigned chosen = 0;
  if (!PickBoard(*board, gData.usedBoards, chosen)) return 0;
  *board = static_cast<std::uint16_t>(chosen);
  return 1;
}

// The next group letter (A after Z).
int SelectGroup(void* value) {
  auto* mask = static_cast<std::uint32_t*>(value);
  int bit = 0;
  // Searches from Z down, so the highest letter set decides and all others are dropped. B (bit 1)
  // gives C, Z gives (25 + 1) % 26 = 0, which is A, and an empty mask gives A as well.
  for (int n = 25; n >= 0; --n) {
    if (*mask & (1u << n)) {
      bit = (n + 1) % 26;
      break;
    }
  }
  *mask = 1u << bit;
  return 1;
}

// Adds the next group letter not in the set (the set empties when full).
int SelectGroupSet(void* value) {
  auto* mask = static_cast<std::uint32_t*>(value);
  for (int n = 0; n < 26; ++n) {
    // Fills the lowest gap first: 0x5 (A and C) becomes 0x7. With all 26 bits set no gap is found,
    // and the loop falls through to the reset.
    if (!(*mask & (1u << n))) {
      *mask |= 1u << n;
      return 1;
    }
  }
  *mask = 0;
  return 1;
}

// Flips the two lowest bits together and leaves the others alone: 0x0003 becomes 0, then 0x0003
// again, while 0x0001 becomes 0x0002.
int SelectAkas(void* value) {
  auto* mask = static_cast<std::uint16_t*>(value);
  *mask = static_cast<std::uint16_t>(*mask ^ 0x0003);
  return 1;
}

int ShowArgument(int argument) {
  char text[40];
  std::snprintf(text, sizeof text, "The argument is %d", argument);
  MessageBox(text);
  return 0;
}

// Inserts an address into the export list in ascending order, once.
int InsertNode() {
  const NodeAddress a = AskAddress("Insert node", 20, 10, 0);
  // Zone 0 stands for no address, and it also marks the end of the list, so it must not be stored.
  if (a.zone == 0) return 0;
  int count = 0;
  while (count < 64 && gData.exportNodes[count].zone != 0) ++count;
  // A full list is refused before the shift, which would otherwise write to index 64, past the
  // end.
  if (count == 64) return 0;
  int at = 0;
  while (at < count && CompareNodeAddress(gData.exportNodes[at], a) < 0) ++at;
  // The list is sorted, so a duplicate can only be at the insertion point.
  if (at < count && gData.exportNodes[at] == a) return 0;
  // Moves from the end down; going up would copy one entry over all that follow. With four entries
  // and at = 2, entry 3 goes to 4 and 2 to 3, which frees 2.
  for (int k = count; k > at; --k) gData.exportNodes[k] = gData.exportNodes[k - 1];
  gData.exportNodes[at] = a;
  return 1;
}

int ShowMessage() {
  MessageBox("A message box waits for any key");
  return 0;
}

// Any answer other than 'Y' or 'N' is shown as Esc.
void ShowAnswer(int answer) {
  char text[40];
  std::snprintf(text, sizeof text, "The answer is %s",
                answer == 'Y' ? "Yes" : (answer == 'N' ? "No" : "Esc"));
  MessageBox(text);
}

int AskDefaultYes() {
  ShowAnswer(AskYesNo("Is this a question with the default Yes ?", 'Y'));
  return 0;
}

int AskDefaultNo() {
  ShowAnswer(AskYesNo("Is this a question with the default No ?", 'N'));
  return 0;
}

int ShowWorkingLine() {
  // Waits for a key afterwards, so the line stays up long enough for a test to read it.
  ShowWorking();
  (void)GetKey();
  return 0;
}

int AskFile() {
  char name[kFileNameSize];
  // The 16 extra bytes hold the "File: " put before the name.
  char text[kFileNameSize + 16];
  if (AskFileName(" Write to file ", name)) {
    std::snprintf(text, sizeof text, "File: %s", name);
  } else {
    std::snprintf(text, sizeof text, "No file");
  }
  MessageBox(text);
  return 0;
}

int PickABoard() {
  unsigned board = 0;
  char text[40];
  // The current board is just the starting point here: unlike SelectBoard, this shows the choice
  // and leaves gData.board as it was.
  if (PickBoard(gData.board, gData.usedBoards, board)) {
    std::snprintf(text, sizeof text, "Board %u", board);
  } else {
    std::snprintf(text, sizeof text, "No board chosen");
  }
  MessageBox(text);
  return 0;
}

int AskAnAddress() {
  const NodeAddress a = AskAddress(" Node ", 20, 10, 1);
  char text[48];
  // An address with zone 0 means that none was entered.
  std::snprintf(text, sizeof text, "Address %s", a.zone ? FormatAddress(a) : "none");
  MessageBox(text);
  return 0;
}

int RunShell() {
  char text[40];
  std::snprintf(text, sizeof text, "The shell ended with %d", RunDosShell());
  MessageBox(text);
  return 0;
}

// Three windows on top of each other, closed again after a key.
int StackWindows() {
  int opened = 0;
  for (int k = 0; k < 3; ++k) {
    char title[16];
    std::snprintf(title, sizeof title, " Window %d ", k + 1);
    // Only windows that opened are counted, so the loop at the end closes exactly those and not
    // the menu windows below them. Each one lies 4 columns right of and 2 rows below the last,
    // from 30,6 to 38,10.
    if (OpenWindow(title, 30 + 4 * k, 6 + 2 * k, 60 + 4 * k, 12 + 2 * k) == 0) ++opened;
  }
  PutText("Any key closes the windows", 36, 14, Color(kColLabel), Color(kColWindow), kMonoNormal);
  (void)GetKey();
  while (opened-- > 0) CloseWindow();
  return 0;
}

void Add(Menu& menu, std::uint16_t type, const char* label, int column, void* data, int width,
         int maximum, const char* help) {
  (void)AddMenuItem(menu, type, label, column, data, width, maximum, help);
}

// Ties the menus to their data by address: fields point into gData or at a Selector or PickList,
// and actions are wrapped with ActionData. A new field needs its storage in DriverData and its
// starting value in ResetDriver.
void BuildMenus() {
  InitMenu(gTextFields, " Text fields ");
  Add(gTextFields, kFieldText, "Any text", 0, gData.anyText, 20, 0, "Any character from a blank on");
  Add(gTextFields, kFieldWord | kItemUpperCase, "No blanks", 0, gData.word, 12, 0,
      "No blanks; letters are upper-cased");
  Add(gTextFields, kFieldLetters, "Letters", 0, gData.letters, 10, 0, "Letters only");
  Add(gTextFields, kFieldLettersStar, "Stars too", 0, gData.lettersStar, 10, 0, "Letters and '*'");
  Add(gTextFields, kFieldDirectory, "Directory", 0, gData.directory, 40, 0,
      "A directory; a missing one may be created");
  Add(gTextFields, kFieldFilePath, "File name", 0, gData.filePath, 40, 0,
      "A file name, optionally with a path");
  Add(gTextFields, kFieldJamBase, "JAM base", 0, gData.jamBase, 40, 0,
      "Path and base name of a JAM message base");
  Add(gTextFields, kFieldFileName, "Name only", 0, gData.fileName, 12, 0, "A file name without a path");
  Add(gTextFields, kFieldRule, "Rule", 0, gData.rule, 30, 0, "Printable text; a '!' is refused");

  InitMenu(gValueFields, " Value fields ");
  Add(gValueFields, kFieldNumber, "Number", 0, &gData.number, 5, 99, "A number from 0 to 99");
  Add(gValueFields, kFieldNumberFrom1, "Digit ", 30, &gData.numberFrom1, 1, 9,
      "A number from 1 to 9");
  Add(gValueFields, kFieldNumber32, "Count", 0, &gData.count, 10, 0, "A 32-bit number");
  // For a Yes/No field the width argument carries the bit mask. This item and the next share one
  // word, so each must change its own bit and keep the other's.
  Add(gValueFields, kFieldYesNo, "Active", 0, &gData.options, 0x0001, 0, "A Yes/No bit");
  Add(gValueFields, kFieldYesNo, "Local ", 30, &gData.options, 0x0100, 0, "Another bit of the word");
  // The 3 is the number of options that ResetDriver puts into gColourList; change both together.
  Add(gValueFields, kFieldPickList, "Colours", 0, &gColourList, 0, 3, "A pick list");
  Add(gValueFields, kFieldFlags, "Flags", 0, &gData.flags, 0, 0, "Digits 1-8 toggle the flags");
  Add(gValueFields, kFieldAddress, "Uplink", 0, &gData.uplink, 0, 0, "A node address");
  // The 1 goes with data that is an AkaEntry, whereas Uplink passes 0 with a plain NodeAddress.
  Add(gValueFields, kFieldAddress, "Own address", 0, &gData.ownAddress, 1, 0,
      "An address with its fakenet net after '-'");
  Add(gValueFields, kFieldSelector, "Board", 0, &gBoardSelector, 0, 0, "A board selector");
  Add(gValueFields, kFieldSelector, "Group", 0, &gGroupSelector, 0, 0, "The group selector");
  Add(gValueFields, kFieldSelector, "Groups", 0, &gGroupSetSelector, 0, 0, "The group-set selector");
  Add(gValueFields, kFieldSelector, "Other AKAs", 0, &gAkaSelector, 0, 0,
      "The own-address-set selector");
  Add(gValueFields, kFieldActionArg, "Argument", 0, ActionData(ShowArgument), 7, 0,
      "An action with an argument");
  // Uses the same buffer as "Any text" in the first menu, so text edited there is also the value
  // of this item.
  Add(gValueFields, kFieldText | kItemInactive, "Inactive", 0, gData.anyText, 20, 0, nullptr);
  Add(gValueFields, kItemInactive, nullptr, 0, nullptr, 0, 0, nullptr);
  Add(gValueFields, kFieldAction, "Export", 0, ActionData(InsertNode), 0, 0,
      "Insert a node into the list");
  // Shows the array that InsertNode fills. The 64 must match its length in DriverData and the
  // limit in InsertNode.
  Add(gValueFields, kFieldConnected, nullptr, 0, gData.exportNodes, 0, 64, nullptr);

  InitMenu(gDialogs, " Dialogs ");
  Add(gDialogs, kFieldAction, "Message box", 0, ActionData(ShowMessage), 0, 0, "MessageBox");
  Add(gDialogs, kFieldAction, "Yes question", 0, ActionData(AskDefaultYes), 0, 0,
      "AskYesNo with the default Yes");
  Add(gDialogs, kFieldAction, "No question", 0, ActionData(AskDefaultNo), 0, 0,
      "AskYesNo with the default No");
  Add(gDialogs, kFieldAction, "Working", 0, ActionData(ShowWorkingLine), 0, 0, "ShowWorking");
  Add(gDialogs, kFieldAction, "File name", 0, ActionData(AskFile), 0, 0, "AskFileName");
  Add(gDialogs, kFieldAction, "Board picker", 0, ActionData(PickABoard), 0, 0, "PickBoard");
  Add(gDialogs, kFieldAction, "Address", 0, ActionData(AskAnAddress), 0, 0, "AskAddress");
  Add(gDialogs, kFieldAction, "Shell", 0, ActionData(RunShell), 0, 0, "The command shell (Alt-Z)");
  Add(gDialogs, kFieldAction, "Windows", 0, ActionData(StackWindows), 0, 0, "Three stacked windows");

  InitMenu(gMain, " Framework driver ");
  Add(gMain, kFieldSubmenu, "Text fields", 0, &gTextFields, 10, 1, "Every text and path field");
  Add(gMain, kFieldSubmenu, "Value fields", 0, &gValueFields, 1, 2, "Numbers, choices, addresses");
  Add(gMain, kFieldSubmenu, "Dialogs", 0, &gDialogs, 10, 3, "Each dialog");
  Add(gMain, kItemInactive, nullptr, 0, nullptr, 0, 0, nullptr);
  Add(gMain, kFieldText | kItemInactive, "Not selectable", 0, nullptr, 0, 0, nullptr);
}

void DrawBackground() {
  // Covers the whole screen, so it has to come first; the title bar is then drawn over rows 0 to
  // 2, with its text on the middle row.
  FillArea(0xB1, 0, 0, kColumns - 1, kRows - 1, 7, 1, kMonoNormal);
  FillArea(' ', 0, 0, kColumns - 1, 2, 15, 4, kMonoReverse);
  PutText("Morvo setup framework driver", 2, 1, 15, 4, kMonoReverse);
  ShowHelpLine(nullptr);
}

}  // namespace

// Brings the screen settings, hooks, data and menus to a known state, so tests do not depend on
// what ran before. It must be called before RunDriver, which runs the gMain filled here.
void ResetDriver(const DriverOptions& options) {
  ResetScreen();
  SetClockShown(options.clock);
  plat::SetFixedClock(options.fixedTime);
  ApplyColorSet(options.colorSet);
  SetRuleCheck(CheckRule);
  SetShellGreeting("Type 'exit' to return to the driver.\n");
  // Empties everything first, so fields not set below, such as filePath, jamBase and the export
  // entries from 4 on, start out blank.
  gData = DriverData{};
  Copy(gData.anyText, sizeof gData.anyText, "Hello world");
  Copy(gData.word, sizeof gData.word, "NOBLANKS");
  Copy(gData.letters, sizeof gData.letters, "abc");
  Copy(gData.lettersStar, sizeof gData.lettersStar, "A*");
  Copy(gData.directory, sizeof gData.directory, "/tmp/");
  Copy(gData.fileName, sizeof gData.fileName, "areas.bbs");
  Copy(gData.rule, sizeof gData.rule, "2:280/* 2:280/1");
  gData.number = 150;  // above its maximum of 99: shown and stored as 99
  // Below the field's lowest value of 1.
  gData.numberFrom1 = 0;
  // Larger than a signed 32-bit number can hold (2147483647), and all ten digits of the field are
  // used.
  gData.count = 4000000000u;
  gData.options = 0x0001;
  gData.colourChoice = 7;  // no option: becomes the first
  gData.flags = 0x05;
  gData.uplink = NodeAddress{2, 280, 5, 0};
  gData.ownAddress = AkaEntry{NodeAddress{2, 280, 1, 0}, 9999};
  gData.board = 3;
  // Bit 1 is group B; the set on the next line, 0x5, is A and C.
  gData.group = 1u << 1;
  gData.groups = 0x5;
  // Bits 0 and 1, in line with the two addresses put into gConfig.akaList below.
  gData.otherAkas = 0x0003;
  // These entries must be in ascending order, since InsertNode finds its place by the first one
  // that is not smaller.
  gData.exportNodes[0] = NodeAddress{2, 280, 1, 0};
  gData.exportNodes[1] = NodeAddress{2, 280, 2, 0};
  gData.exportNodes[2] = NodeAddress{2, 281, 7, 3};
  gData.exportNodes[3] = NodeAddress{21, 1, 100, 0};
  for (unsigned b : {1u, 2u, 5u, 18u, 200u}) {
    // Board 18 is bit 1 of byte 2 (17 = 2 * 8 + 1), and board 200 is bit 7 of byte 24, the last
    // bit of the array.
    gData.usedBoards[(b - 1) / 8] = static_cast<std::uint8_t>(gData.usedBoards[(b - 1) / 8] | 1u << ((b - 1) % 8));
  }

  gConfig = ConfigRecord{};
  gConfig.akaList[0].address = NodeAddress{2, 280, 1, 0};
  gConfig.akaList[1].address = NodeAddress{21, 1, 100, 0};
  Copy(gConfig.groupDescription[0], sizeof gConfig.groupDescription[0], "Local areas");
  Copy(gConfig.groupDescription[1], sizeof gConfig.groupDescription[1], "FidoNet backbone");

  gColourList = PickList{};
  // Options and values are paired by index, and the chosen value, not the index, is what
  // colourChoice holds. Its starting 7 matches none of them.
  gColourList.value = &gData.colourChoice;
  gColourList.options[0] = "Summer";
  gColourList.options[1] = "Winter";
  gColourList.options[2] = "Marine";
  gColourList.values[0] = 0;
  gColourList.values[1] = 1;
  gColourList.values[2] = 2;
  // The function, the field's type and the kind must agree in each of these, because the function
  // casts the untyped address itself.
  gBoardSelector = Selector{SelectBoard, &gData.board, kSelectBoard};
  gGroupSelector = Selector{SelectGroup, &gData.group, kSelectGroup};
  gGroupSetSelector = Selector{SelectGroupSet, &gData.groups, kSelectGroupSet};
  gAkaSelector = Selector{SelectAkas, &gData.otherAkas, kSelectOwnAddresses};
  BuildMenus();
}

int RunDriver(const DriverOptions& options) {
  // The screen has to be set up before the background is drawn, and the menu then opens on top of
  // it.
  InitScreen(options.screenMode);
  DrawBackground();
  int remembered = 0;
  return RunMenu(gMain, 2, 4, &remembered);
}

}  // namespace morvo::testing
