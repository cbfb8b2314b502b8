// RunMenu: movement and hotkeys, the compile-date sequence, what Enter does
// for each field type, and the placement rules.
#include <cstring>
#include <string>
#include <vector>

#include "common/build_info.h"
#include "setup/ui/window.h"
#include "tests/setup/ui/ui_fixture.h"

namespace morvo::ui {
namespace {

using RunMenuTest = UiTest;

// Rows: Alpha | Beta@30;  Gamma (inactive) | Delta@30;  Epsilon;  (empty);  Zeta | Eta@20.
struct MovementMenu {
  Menu menu;
  // The expected numbers in the tests are the positions in this list: Alpha 0, Beta 1, Gamma 2,
  // Delta 3, Epsilon 4, the empty row 5, Zeta 6, Eta 7. Adding or reordering items shifts them.
  MovementMenu() {
    InitMenu(menu, " Movement ");
    Add(kFieldAction, "Alpha", 0);
    Add(kFieldAction, "Beta", 30);
    Add(kFieldAction | kItemInactive, "Gamma", 0);
    Add(kFieldAction, "Delta", 30);
    Add(kFieldAction, "Epsilon", 0);
    Add(kItemInactive, nullptr, 0);
    Add(kFieldAction, "Zeta", 0);
    Add(kFieldAction, "Eta", 20);
  }
  // A function of its own because ASSERT_EQ returns from the function it stands in and cannot be
  // used in a constructor. Column 0 starts a new row; another column continues the row of the
  // previous item.
  void Add(std::uint16_t type, const char* label, int column) {
    ASSERT_EQ(AddMenuItem(menu, type, label, column, nullptr, 0, 0, nullptr), 0);
  }
};

TEST_F(RunMenuTest, MovementAndHotkeys) {
  struct Case { const char* what; std::vector<int> keys; int start; int expected; };
  // From Alpha, Down passes row 2, where Gamma is inactive and Delta lies to the right, and lands
  // on Epsilon. From Beta at column 30 the same key reaches Delta. Left and Right follow the list
  // order instead, across rows. Hotkeys ignore case and search onward from the current item, so
  // 'e' goes to Epsilon, then Eta, then Epsilon again.
  const Case cases[] = {
      {"stays", {}, 0, 0},
      {"Down skips a row without a selectable item at its column", {kKeyDown}, 0, 4},
      {"Down keeps to the column", {kKeyRight, kKeyDown}, 0, 3},
      {"Down to a row item left of the column", {kKeyRight, kKeyDown, kKeyDown}, 0, 4},
      {"Down skips the empty row", {kKeyDown, kKeyDown}, 0, 6},
      {"Down wraps", {kKeyDown, kKeyDown, kKeyDown}, 0, 0},
      {"Up wraps", {kKeyUp}, 0, 6},
      {"Right skips the inactive item", {kKeyRight, kKeyRight}, 0, 3},
      {"Left wraps", {kKeyLeft}, 0, 7},
      {"Right wraps", {kKeyEnd, kKeyRight}, 0, 0},
      {"End and Home", {kKeyEnd, kKeyHome}, 0, 0},
      {"Ctrl-PgDn", {plat::kKeyCtrlPgDn}, 0, 7},
      {"Ctrl-PgUp", {plat::kKeyCtrlPgDn, plat::kKeyCtrlPgUp}, 0, 0},
      {"hotkey", {'e'}, 0, 4},
      {"hotkey again", {'e', 'E'}, 0, 7},
      {"hotkey wraps", {'e', 'e', 'e'}, 0, 4},
      {"a letter that is no hotkey", {'q'}, 3, 3},
      {"a digit that is no hotkey", {'5'}, 3, 3},
      {"the hotkey of an inactive item", {'g'}, 0, 0},
      {"a remembered inactive item starts at the next", {}, 2, 3},
  };
  for (const Case& c : cases) {
    MovementMenu m;
    MemoryScreen keys;
    SetScreenBackend(&keys);
    for (int k : c.keys) keys.PushKey(k);
    // F10 leaves the menu and stores the current item, which is how the final position becomes
    // visible to the test.
    keys.PushKey(kKeyF10);
    int remembered = c.start;
    EXPECT_EQ(RunMenu(m.menu, 5, 5, &remembered), 0) << c.what;
    EXPECT_EQ(remembered, c.expected) << c.what;
    EXPECT_EQ(OpenWindowCount(), 0) << c.what;
  }
  // The screens made in the loop no longer exist, so the fixture's takes over again.
  SetScreenBackend(&screen);
}

TEST_F(RunMenuTest, TheSelectedItemIsHighlightedWithItsHelp) {
  MovementMenu m;
  // Set on the item directly, because the helper passes no help text.
  m.menu.items[3].help = "Help of Delta";
  screen.PushKeys({kKeyRight, kKeyRight, kKeyEscape});
  int remembered = 0;
  EXPECT_EQ(RunMenu(m.menu, 5, 5, &remembered), 0);
  EXPECT_EQ(remembered, 0) << "Esc does not store the item";
  // The image from when the third key, Esc, was read, so both moves to the right have been drawn.
  const plat::ScreenImage& atDelta = screen.AtKey(2);
  const std::uint8_t bar = Attribute(Color(kColSelected), Color(kColSelectedBack), 0);
  // Delta stands on row 2 of the window at column 30: the bar is its label with a blank each side.
  for (int c = 5 + 31; c <= 5 + 32 + 5; ++c) EXPECT_EQ(atDelta.cells[7][c].attr, bar) << c;
  // Beta's bar would start at the same column one row higher, so this cell shows whether the old
  // highlight was removed.
  EXPECT_NE(atDelta.cells[6][5 + 31].attr, bar) << "Beta is no longer highlighted";
  EXPECT_EQ(ImageRow(atDelta, 24), "Help of Delta");
}

TEST_F(RunMenuTest, AMenuOfInactiveItemsWaitsOnlyForEsc) {
  Menu menu;
  InitMenu(menu, nullptr);
  ASSERT_EQ(AddMenuItem(menu, kFieldAction | kItemInactive, "One", 0, nullptr, 0, 0, nullptr), 0);
  ASSERT_EQ(AddMenuItem(menu, kFieldYesNo | kItemInactive, "Two", 0, nullptr, 1, 0, nullptr), 0);
  // Even F10, which normally leaves a menu, is ignored when no item can be selected. The 'X' is
  // there to prove that reading stops at Esc.
  screen.PushKeys({kKeyEnter, 'O', kKeyDown, kKeyF10, kKeyEscape, 'X'});
  EXPECT_EQ(RunMenu(menu, 5, 5, nullptr), 0);
  EXPECT_EQ(screen.KeysLeft(), 1u) << "the key after Esc is not read";
  EXPECT_EQ(OpenWindowCount(), 0);
}

TEST_F(RunMenuTest, TheAltSequenceShowsTheBuildDate) {
  using plat::kKeyAltA, plat::kKeyAltB, plat::kKeyAltO, plat::kKeyAltU, plat::kKeyAltT;
  const std::string message = std::string("This program was compiled on ") + kBuildDate;
  struct Case { const char* what; std::vector<int> keys; bool shown; int item; };
  // A second first key counts as a new start. In the broken sequence Right both ends the sequence
  // and moves the cursor, so the item stored is 1.
  const Case cases[] = {
      {"the five keys", {kKeyAltA, kKeyAltB, kKeyAltO, kKeyAltU, kKeyAltT}, true, 0},
      {"starting again after a repeated first key",
       {kKeyAltA, kKeyAltA, kKeyAltB, kKeyAltO, kKeyAltU, kKeyAltT}, true, 0},
      {"broken by another key, which is handled",
       {kKeyAltA, kKeyAltB, kKeyRight, kKeyAltO, kKeyAltU, kKeyAltT}, false, 1},
      {"in the wrong order", {kKeyAltB, kKeyAltA, kKeyAltO, kKeyAltU, kKeyAltT}, false, 0},
  };
  for (const Case& c : cases) {
    MovementMenu m;
    MemoryScreen keys;
    SetScreenBackend(&keys);
    for (int k : c.keys) keys.PushKey(k);
    // The blank is for the message. Where no message appears it goes to the menu, where it changes
    // nothing, and F10 then stores the item.
    keys.PushKeys({' ', kKeyF10});
    int remembered = 0;
    (void)RunMenu(m.menu, 5, 5, &remembered);
    // The queued keys have positions 0 to size - 1, so this image is the one seen when the blank
    // was read.
    EXPECT_EQ(ImageHas(keys.AtKey(c.keys.size()), message), c.shown) << c.what;
    EXPECT_EQ(remembered, c.item) << c.what;
  }
  SetScreenBackend(&screen);
  // Eleven characters is the length of the text that the standard __DATE__ macro gives.
  EXPECT_EQ(std::strlen(kBuildDate), 11u);
}

// One item of `type` in a menu at (5, 5), run with `keys`; returns RunMenu's result.
int RunOne(MemoryScreen& screen, std::uint16_t type, void* data, int width, int maximum,
           std::initializer_list<int> keys) {
  // Keys the caller has already queued come first, then those passed here, then an Esc to leave
  // the menu. Callers therefore queue the opening Enter and typed text beforehand and pass what
  // ends the edit. The screen must already be the active backend, as it is not set here.
  Menu menu;
  InitMenu(menu, nullptr);
  // EXPECT rather than ASSERT, since ASSERT can stand only in a function that returns void.
  EXPECT_EQ(AddMenuItem(menu, type, "Field", 0, data, width, maximum, nullptr), 0);
  screen.PushKeys(keys);
  screen.PushKey(kKeyEscape);
  const int changed = RunMenu(menu, 5, 5, nullptr);
  EXPECT_EQ(OpenWindowCount(), 0);
  return changed;
}

TEST_F(RunMenuTest, EnterOnNumbersStoresTheValueInRange) {
  struct Case { const char* what; std::uint16_t type; int maximum; const char* typed; std::uint32_t expected; };
  // The 32-bit field is given a maximum of 0, which does not limit it, and stops at the largest
  // value its type can hold. Its ten digits are accepted although the width passed is 5.
  const Case cases[] = {
      {"in range", kFieldNumber, 999, "250", 250},
      {"above the maximum", kFieldNumber, 99, "250", 99},
      {"1 to maximum: 0 becomes 1", kFieldNumberFrom1, 9, "0", 1},
      {"cleared", kFieldNumber, 99, "", 0},
      {"32 bits", kFieldNumber32, 0, "4294967295", 4294967295u},
      {"above 32 bits", kFieldNumber32, 0, "9999999999", 4294967295u},
  };
  for (const Case& c : cases) {
    std::uint16_t value16 = 7;
    std::uint32_t value32 = 7;
    // The cast gives both branches a common pointer type, void*.
    void* data = c.type == kFieldNumber32 ? static_cast<void*>(&value32) : &value16;
    screen.PushKey(kKeyEnter);
    // The first typed character replaces the old 7, but with nothing typed the old value would
    // stay, so the empty case must clear the field first.
    if (c.typed[0] == '\0') screen.PushKey(kKeyCtrlY);
    screen.PushText(c.typed);
    EXPECT_EQ(RunOne(screen, c.type, data, 5, c.maximum, {kKeyEnter}), 1) << c.what;
    EXPECT_EQ(c.type == kFieldNumber32 ? value32 : value16, c.expected) << c.what;
  }
  std::uint16_t kept = 7;
  // The first Esc leaves the field and the one RunOne adds leaves the menu.
  EXPECT_EQ(RunOne(screen, kFieldNumber, &kept, 5, 99, {kKeyEnter, '5', kKeyEscape}), 0);
  EXPECT_EQ(kept, 7) << "Esc leaves the number";
}

TEST_F(RunMenuTest, EnterOnYesNoFlagsAndPickLists) {
  std::uint16_t word = 0x0101;
  // Width is the mask of the bit to toggle: Enter turns 0x0101 into 0x0001 and keeps the low bit.
  EXPECT_EQ(RunOne(screen, kFieldYesNo, &word, 0x0100, 0, {kKeyEnter}), 1);
  EXPECT_EQ(word, 0x0001);
  std::uint8_t flags = 0x01;
  // Digits toggle flags directly in the menu, without Enter: '3' makes 0x05, '1' clears bit 0 and
  // leaves 0x04, and '9' matches none of the eight flags.
  EXPECT_EQ(RunOne(screen, kFieldFlags, &flags, 0, 0, {'3', '1', '9'}), 1);
  EXPECT_EQ(flags, 0x04);

  std::uint8_t choice = 1;
  PickList list;
  list.value = &choice;
  const char* names[3] = {"None", "Hold", "Crash"};
  for (int k = 0; k < 3; ++k) {
    list.options[k] = names[k];
    // Values 10 to 12 differ from the positions 0 to 2, so storing a position instead of a value
    // would be noticed.
    list.values[k] = static_cast<std::uint8_t>(10 + k);
  }
  struct Case { const char* what; std::vector<int> keys; int result; std::uint8_t expected; };
  // The cases share choice and must run in this order: 11 becomes 12, returns to 11 and then
  // stays. Enter in the popup counts as a change even when the same value is picked, so the third
  // case returns 1, while Esc returns 0.
  const Case cases[] = {
      {"Enter, Down, Enter", {kKeyEnter, kKeyDown, kKeyEnter}, 1, 12},
      {"Backspace opens it too", {kKeyBackspace, kKeyUp, kKeyEnter}, 1, 11},
      {"the popup starts at the value", {kKeyEnter, kKeyEnter}, 1, 11},
      {"Esc keeps the value", {kKeyEnter, kKeyDown, kKeyEscape}, 0, 11},
  };
  choice = 11;
  for (const Case& c : cases) {
    Menu menu;
    InitMenu(menu, nullptr);
    ASSERT_EQ(AddMenuItem(menu, kFieldPickList, "Status", 0, &list, 0, 3, nullptr), 0);
    for (int k : c.keys) screen.PushKey(k);
    screen.PushKey(kKeyEscape);
    EXPECT_EQ(RunMenu(menu, 5, 5, nullptr), c.result) << c.what;
    EXPECT_EQ(choice, c.expected) << c.what;
  }
}

// A 16-bit code field: the whole word is compared and set, and the
// changed-item hook runs once per change, before the menu is redrawn.
const MenuItem* gChangedItem = nullptr;
int gChanges = 0;
// Keeps a pointer to the item, not a copy, so it may be compared only while the menu exists.
void NoteChange(const MenuItem& item) {
  gChangedItem = &item;
  ++gChanges;
}

TEST_F(RunMenuTest, PickListOnAWordAndTheChangedItemHook) {
  // The low byte alone would match the third option, so this value tells a comparison of the whole
  // word from one of a single byte.
  std::uint16_t mailer = 0x0102;
  PickList list;
  list.word = &mailer;
  const char* names[3] = {"FrontDoor", "InterMail", "D'Bridge"};
  for (int k = 0; k < 3; ++k) {
    list.options[k] = names[k];
    list.values[k] = static_cast<std::uint8_t>(k);
  }
  Menu menu;
  InitMenu(menu, nullptr);
  ASSERT_EQ(AddMenuItem(menu, kFieldPickList, "Mailer", 0, &list, 0, 3, nullptr), 0);
  char value[81];
  FormatItemValue(menu.items[0], value);
  EXPECT_STREQ(value, "FrontDoor") << "0x0102 matches no option: its low byte is not enough";
  EXPECT_EQ(mailer, 0);
  // Installed after the correction above, so the count covers just what RunMenu does.
  SetItemChanged(NoteChange);
  // Down twice and Enter choose the third option. The popup is then opened again and left with
  // Esc, and the last Esc leaves the menu.
  screen.PushKeys({kKeyEnter, kKeyDown, kKeyDown, kKeyEnter, kKeyEnter, kKeyEscape, kKeyEscape});
  EXPECT_EQ(RunMenu(menu, 5, 5, nullptr), 1);
  EXPECT_EQ(mailer, 2);
  EXPECT_EQ(gChanges, 1) << "Esc in the popup changes nothing";
  EXPECT_EQ(gChangedItem, &menu.items[0]);
}

TEST_F(RunMenuTest, EnterOnAddressesParsesTheTextAndTheFakenet) {
  // Entry 0 is the main address, which supplies the parts a typed address leaves out.
  gConfig.akaList[0].address = NodeAddress{2, 280, 1, 0};
  AkaEntry aka{NodeAddress{2, 280, 1, 0}, 0};
  screen.PushKeys({kKeyEnter, kKeyCtrlY});
  screen.PushText("3:5/7-44");
  EXPECT_EQ(RunOne(screen, kFieldAddress, &aka, 1, 0, {kKeyEnter}), 1);
  EXPECT_EQ(aka.address, (NodeAddress{3, 5, 7, 0}));
  EXPECT_EQ(aka.fakeNet, 44);

  screen.PushKey(kKeyEnter);
  // Only a point is typed: zone, net and node come from 2:280/1, not from the 3:5/7 stored just
  // before. The missing suffix resets the fakenet to 0.
  screen.PushText(".3");
  EXPECT_EQ(RunOne(screen, kFieldAddress, &aka, 1, 0, {kKeyEnter}), 1);
  EXPECT_EQ(aka.address, (NodeAddress{2, 280, 1, 3})) << "defaults from the main address";
  EXPECT_EQ(aka.fakeNet, 0);

  NodeAddress node{2, 280, 5, 0};
  struct Case { const char* typed; const char* message; };
  // The first text has no node. The second is refused because width 0 marks a field without a
  // fakenet, although the same form was accepted above with width 1.
  const Case refused[] = {{"1:2", "Invalid node number"}, {"2:280/5-7", "Invalid node number"}};
  for (const Case& c : refused) {
    MemoryScreen keys;
    SetScreenBackend(&keys);
    keys.PushKey(kKeyEnter);
    keys.PushText(c.typed);
    // Enter ends the field and the blank is for the message. The result is 0 because a refused
    // text changes nothing.
    EXPECT_EQ(RunOne(keys, kFieldAddress, &node, 0, 0, {kKeyEnter, ' '}), 0) << c.typed;
    EXPECT_EQ(node, (NodeAddress{2, 280, 5, 0})) << c.typed << ": the address stays";
    EXPECT_TRUE(AnyScreenHas(keys, c.message)) << c.typed;
  }
  // Puts the fixture's screen back, as the ones used in the loop have been destroyed.
  SetScreenBackend(&screen);
}

int gCalls = 0;
int gArgument = -1;
void* gSelected = nullptr;
// These three stand in for menu functions. Their different return values show that RunMenu passes
// on what the function reports: CountCall and Select report a change, TakeArgument does not.
int CountCall() { return ++gCalls, 1; }
int TakeArgument(int argument) { return gArgument = argument, 0; }
int Select(void* value) { return gSelected = value, 1; }

TEST_F(RunMenuTest, ActionsSelectorsAndSubmenusGiveTheirResults) {
  // The counter is shared with the JAM base hook below, so it is reset before use.
  gCalls = 0;
  EXPECT_EQ(RunOne(screen, kFieldAction, ActionData(CountCall), 0, 0, {kKeyEnter, kKeyEnter}), 1);
  EXPECT_EQ(gCalls, 2);
  // For this type the width carries the argument, here 17. The call takes place although the
  // result is 0.
  EXPECT_EQ(RunOne(screen, kFieldActionArg, ActionData(TakeArgument), 17, 0, {kKeyEnter}), 0);
  EXPECT_EQ(gArgument, 17);
  std::uint16_t board = 3;
  Selector selector{Select, &board, kSelectBoard};
  // The selector's function receives the value pointer itself, so it can edit the variable in
  // place.
  EXPECT_EQ(RunOne(screen, kFieldSelector, &selector, 0, 0, {kKeyEnter}), 1);
  EXPECT_EQ(gSelected, &board);

  std::uint16_t word = 0;
  Menu sub;
  InitMenu(sub, " Sub ");
  ASSERT_EQ(AddMenuItem(sub, kFieldYesNo, "Bit", 0, &word, 1, 0, nullptr), 0);
  // Enter opens the submenu at (5 + 10, 5 + 2); Enter toggles; Esc leaves it.
  screen.PushKeys({kKeyEnter, kKeyEnter, kKeyEscape});
  // For a submenu, width and maximum are offsets from the parent's corner. A change made inside
  // the submenu becomes the parent's result too.
  EXPECT_EQ(RunOne(screen, kFieldSubmenu, &sub, 10, 2, {}), 1);
  EXPECT_EQ(word, 1);
  // Opened at (x + width, y + maximum): its frame corner at (15, 7).
  const plat::ScreenImage& inSub = screen.AtKey(screen.KeysRead() - 3);
  EXPECT_EQ(inSub.cells[7][15].ch, 0xD5);
  EXPECT_EQ(ImageText(inSub, 17, 8, 3), "Bit");
  // Negative offsets open it left of and above the corner: at (5 - 1, 5 - 2).
  screen.PushKeys({kKeyEnter, kKeyEscape});
  EXPECT_EQ(RunOne(screen, kFieldSubmenu, &sub, -1, -2, {}), 0);
  // Of the three keys read here, the second from the end is the Esc that closes the submenu, so it
  // is still on the screen.
  const plat::ScreenImage& above = screen.AtKey(screen.KeysRead() - 2);
  EXPECT_EQ(above.cells[3][4].ch, 0xD5);
  EXPECT_EQ(ImageText(above, 6, 4, 3), "Bit");
}

// Leaves 100 when both paths are the expected ones and -1 when one differs. With the counter set
// to 0 beforehand, a test can also tell that the hook was not called.
void ChangedJamBase(const char* oldPath, const char* newPath) {
  gSelected = nullptr;
  gCalls = std::strcmp(oldPath, "/tmp/OLD") == 0 && std::strcmp(newPath, "/tmp/NEW") == 0 ? 100 : -1;
}

TEST_F(RunMenuTest, TextFieldsAndTheJamBaseHook) {
  char text[21] = "old text";
  screen.PushKey(kKeyEnter);
  // The first character typed replaces the old text instead of being added to it.
  screen.PushText("new");
  EXPECT_EQ(RunOne(screen, kFieldText, text, 20, 0, {kKeyEnter}), 1);
  EXPECT_STREQ(text, "new");
  EXPECT_EQ(RunOne(screen, kFieldText, text, 20, 0, {kKeyEnter, 'x', kKeyEscape}), 0);
  EXPECT_STREQ(text, "new");

  SetJamBaseChanged(ChangedJamBase);
  char base[41] = "/tmp/OLD";
  gCalls = 0;
  // The directory /tmp exists and NEW has no extension and fits 8 characters, so no question
  // interrupts the keys.
  screen.PushKey(kKeyEnter);
  screen.PushText("/tmp/NEW");
  EXPECT_EQ(RunOne(screen, kFieldJamBase, base, 40, 0, {kKeyEnter}), 1);
  EXPECT_EQ(gCalls, 100);
  gCalls = 0;
  // Enter on an unchanged text still gives 1, so the hook has to depend on comparing the paths,
  // not on that result.
  EXPECT_EQ(RunOne(screen, kFieldJamBase, base, 40, 0, {kKeyEnter, kKeyEnter}), 1);
  EXPECT_EQ(gCalls, 0) << "unchanged: no question about the old base";
}

TEST_F(RunMenuTest, PlacementRules) {
  Menu wide;
  InitMenu(wide, nullptr);
  char text[61] = {};
  ASSERT_EQ(AddMenuItem(wide, kFieldText, "Wide", 0, text, 60, 0, nullptr), 0);
  // Values start at column 4 + 4 = 8 and need 60 + 2, together 70. On an 80-column screen the
  // window fits at column 10, but not at 11.
  ASSERT_EQ(wide.width, 70);
  screen.PushKey(kKeyEscape);
  // A refused menu also returns 1, the same number as a change, so the unread Esc is what shows
  // that it was not run.
  EXPECT_EQ(RunMenu(wide, 11, 5, nullptr), 1) << "one column too far right: refused";
  EXPECT_EQ(screen.KeysLeft(), 1u);
  EXPECT_EQ(RunMenu(wide, 10, 5, nullptr), 0);
  EXPECT_EQ(screen.KeysLeft(), 0u);

  Menu low;
  InitMenu(low, " Low ");
  for (int k = 0; k < 3; ++k) ASSERT_EQ(AddMenuItem(low, kFieldAction, "Item", 0, nullptr, 0, 0, nullptr), 0);
  screen.PushKey(kKeyEscape);
  // Three items and the frame take 5 rows. From row 23 they would end at 27, so the window is
  // moved to rows 20 to 24.
  EXPECT_EQ(RunMenu(low, 10, 23, nullptr), 0);
  EXPECT_EQ(ImageRow(screen.AtKey(screen.KeysRead() - 1), 20).substr(10, 1), "\xD5")
      << "moved up to end at row 24";

  Menu tall;
  InitMenu(tall, nullptr);
  // With 23 items the window needs 23 + 2 rows. No key is queued, because the refusal has to come
  // before any reading.
  for (int k = 0; k < 23; ++k) ASSERT_EQ(AddMenuItem(tall, kFieldAction, "Row", 0, nullptr, 0, 0, nullptr), 0);
  EXPECT_EQ(RunMenu(tall, 0, 0, nullptr), 1) << "25 rows do not fit";
}

TEST_F(RunMenuTest, WithAHundredWindowsOpenNothingIsChosen) {
  // Takes up the whole window table, so RunMenu cannot open its own. The windows are closed again
  // at the end of the test.
  for (int k = 0; k < kMaxWindows; ++k) ASSERT_EQ(OpenWindow(nullptr, 0, 0, 10, 5), 0);
  std::uint16_t word = 0;
  Menu menu;
  InitMenu(menu, nullptr);
  ASSERT_EQ(AddMenuItem(menu, kFieldYesNo, "Bit", 0, &word, 1, 0, nullptr), 0);
  // Enter would toggle the bit if the menu ran. Both keys staying unread and the word staying 0
  // show that it did not. The result here is 0, unlike the 1 for a menu that does not fit.
  screen.PushKeys({kKeyEnter, kKeyEscape});
  EXPECT_EQ(RunMenu(menu, 20, 5, nullptr), 0);
  EXPECT_EQ(word, 0);
  EXPECT_EQ(screen.KeysLeft(), 2u);
  while (OpenWindowCount() > 0) CloseWindow();
}

}  // namespace
}  // namespace morvo::ui
