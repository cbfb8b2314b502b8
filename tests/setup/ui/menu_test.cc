// Menus: the layout arithmetic of AddMenuItem, the value each field type
// shows (and the values drawing brings into range), and where DrawMenu
// puts labels and values.
#include "setup/ui/menu.h"

#include <cstring>
#include <string>

#include "tests/setup/ui/ui_fixture.h"

namespace morvo::ui {
namespace {

using MenuTest = UiTest;

// FormatItemValue can write through the item's data pointer although the item is const, so calling
// this may change the caller's variable. The buffer holds 80 characters and the terminator.
std::string ValueOf(const MenuItem& item) {
  char out[81];
  FormatItemValue(item, out);
  return out;
}

// Builds an item without AddMenuItem, so no layout or hotkey is worked out. The meaning of width
// and maximum depends on the type: width is the bit mask of a yes/no field and the fakenet switch
// of an address, maximum is the option count of a pick list.
MenuItem Item(std::uint16_t type, void* data, int width = 0, int maximum = 0) {
  MenuItem item;
  item.type = type;
  item.data = data;
  item.width = static_cast<std::uint16_t>(width);
  item.maximum = static_cast<std::uint16_t>(maximum);
  return item;
}

// The checks build on one another: the width is the widest need so far, so each added item is
// chosen to exceed the one before it (40, 56, 66, 68).
TEST_F(MenuTest, LayoutGrowsWithTheItemsAndHoldsThirtySix) {
  Menu menu;
  InitMenu(menu, " Layout ");
  char text[31] = {};
  std::uint16_t word = 0;
  EXPECT_EQ(menu.width, 2);
  EXPECT_EQ(menu.rows, 2);
  // Label length 4 plus 4 puts the values at column 8. The value needs 30 plus 2, which gives a
  // width of 40. The new row joins the 2 that an empty menu already has.
  ASSERT_EQ(AddMenuItem(menu, kFieldText, "Name", 0, text, 30, 0, nullptr), 0);
  EXPECT_EQ(menu.valueColumn, 4 + 4);
  EXPECT_EQ(menu.widestValue, 30 + 2);
  EXPECT_EQ(menu.width, 8 + 32);
  EXPECT_EQ(menu.rows, 3);
  // On the row of the previous item: label + value + column + 6.
  ASSERT_EQ(AddMenuItem(menu, kFieldYesNo, "Active ", 40, &word, 1, 0, nullptr), 0);
  EXPECT_EQ(menu.width, 7 + 3 + 40 + 6);
  EXPECT_EQ(menu.rows, 3);
  // Without a value: label + column + 4.
  ASSERT_EQ(AddMenuItem(menu, kFieldAction, "Go", 60, nullptr, 0, 0, nullptr), 0);
  EXPECT_EQ(menu.width, 2 + 60 + 4);
  // The connected-systems line takes no row but a value of 58.
  NodeAddress list[64] = {};
  ASSERT_EQ(AddMenuItem(menu, kFieldConnected, nullptr, 0, list, 0, 64, nullptr), 0);
  EXPECT_EQ(menu.rows, 3);
  EXPECT_EQ(menu.width, 8 + 60);
  EXPECT_EQ(menu.items[0].hotkey, 'N');
  // Four items are in place, so this fills the remaining 32 of the 36 places.
  for (int k = menu.count; k < kMaxMenuItems; ++k) {
    ASSERT_EQ(AddMenuItem(menu, kFieldAction, "more", 0, nullptr, 0, 0, nullptr), 0);
  }
  EXPECT_EQ(menu.items[kMaxMenuItems - 1].hotkey, 0) << "no upper-case letter, no hotkey";
  // A full menu refuses the item with -1 and keeps its count, so nothing is written past the last
  // place.
  EXPECT_EQ(AddMenuItem(menu, kFieldAction, "Too many", 0, nullptr, 0, 0, nullptr), -1);
  EXPECT_EQ(menu.count, kMaxMenuItems);
}

TEST_F(MenuTest, ValuesOfEveryTypeAndTheirCorrections) {
  std::uint16_t aboveMax = 150, zero = 0, word = 0x0101;
  // Larger than a signed 32-bit number can hold, so formatting it as signed would show a negative
  // value.
  std::uint32_t big = 4000000000u;
  // 0x85 has bits 0, 2 and 7 set. Flags are numbered from 1, which gives "1-3----8" with a dash
  // for a clear bit.
  std::uint8_t flags = 0x85;
  ASSERT_EQ(ValueOf(Item(kFieldNumber, &aboveMax, 5, 99)), "99");
  EXPECT_EQ(aboveMax, 99) << "a number above its maximum is lowered when shown";
  EXPECT_EQ(ValueOf(Item(kFieldNumberFrom1, &zero, 1, 9)), "1");
  EXPECT_EQ(zero, 1);
  EXPECT_EQ(ValueOf(Item(kFieldNumber32, &big)), "4000000000");
  // The mask picks the bit within the word: 0x0101 has bit 0x0100 set but not 0x0002.
  EXPECT_EQ(ValueOf(Item(kFieldYesNo, &word, 0x0100)), "Yes");
  EXPECT_EQ(ValueOf(Item(kFieldYesNo, &word, 0x0002)), "No");
  EXPECT_EQ(ValueOf(Item(kFieldFlags, &flags)), "1-3----8");
  char text[8] = "abcdefg";
  EXPECT_EQ(ValueOf(Item(kFieldText, text, 4)), "abcd");

  // 9 equals neither stored value, 0 or 1, so formatting falls back to the first option and writes
  // its value back.
  std::uint8_t choice = 9;
  PickList list;
  list.value = &choice;
  list.options[0] = "Pass through";
  list.options[1] = "Hudson";
  list.values[0] = 0;
  list.values[1] = 1;
  // The item points to the list and the list to choice, so the later assignment to choice shows
  // through this same item. Its width of 0 is not used: ValueWidth gives the length of the longest
  // option, 12 for "Pass through".
  const MenuItem pick = Item(kFieldPickList, &list, 0, 2);
  EXPECT_EQ(ValueWidth(pick), 12);
  EXPECT_EQ(ValueOf(pick), "Pass through");
  EXPECT_EQ(choice, 0) << "a value matching no option becomes the first option's";
  choice = 1;
  EXPECT_EQ(ValueOf(pick), "Hudson");

  // Width 1 appends the fakenet as "-9999" and width 0 leaves it off. A point of 0 is not written,
  // and an empty address gives an empty string.
  AkaEntry aka{NodeAddress{2, 280, 1, 0}, 9999};
  EXPECT_EQ(ValueOf(Item(kFieldAddress, &aka, 1)), "2:280/1-9999");
  EXPECT_EQ(ValueOf(Item(kFieldAddress, &aka, 0)), "2:280/1");
  NodeAddress point{2, 280, 1, 7}, none{};
  EXPECT_EQ(ValueOf(Item(kFieldAddress, &point)), "2:280/1.7");
  EXPECT_EQ(ValueOf(Item(kFieldAddress, &none)), "");
}

TEST_F(MenuTest, SelectorsShowTheirValues) {
  std::snprintf(gConfig.groupDescription[2], 27, "Local areas");
  // In the address set, bit 0 shows as M, bit 1 as 1 and bit 15 as F, so 0x8003 fills the first
  // two places and the last of 16.
  std::uint16_t board = 17, noBoard = 0, akas = 0x8003;
  // With bits 0 and 2 set, the single-group view shows the higher one, C, with its description.
  // The set view gives each letter a fixed place, so bits 0, 2 and 25 appear as A, C and Z with
  // blanks between.
  std::uint32_t group = 0x5, groups = 0x2000005;
  struct Case { SelectorView view; void* value; const char* shown; int width; };
  const Case cases[] = {
      {kSelectBoard, &board, "17  ", 3},
      {kSelectBoard, &noBoard, "None", 3},
      {kSelectGroup, &group, "C  Local areas", 32},
      {kSelectGroupSet, &groups, "A C                      Z", 26},
      {kSelectOwnAddresses, &akas, "M1             F", 16},
  };
  for (const Case& c : cases) {
    Selector s{nullptr, c.value, c.view};
    const MenuItem item = Item(kFieldSelector, &s);
    EXPECT_EQ(ValueOf(item), c.shown) << c.view;
    EXPECT_EQ(ValueWidth(item), c.width) << c.view;
  }
}

TEST_F(MenuTest, ConnectedSystemsAreWrittenRelativeAndCut) {
  // An address leaves out the parts it shares with the one before: 2:280/2 after 2:280/1 becomes
  // "2", its point 5 becomes ".5", and net 281 brings back net and node. The repeated 21:1/100
  // adds nothing.
  NodeAddress list[64] = {{2, 280, 1, 0}, {2, 280, 2, 0}, {2, 280, 2, 5}, {2, 281, 7, 3},
                          {21, 1, 100, 0}, {21, 1, 100, 0}};
  list[5] = NodeAddress{};  // the list ends at the first empty entry
  list[6] = NodeAddress{3, 1, 1, 0};
  EXPECT_EQ(ValueOf(Item(kFieldConnected, list, 0, 64)), "2:280/1 2 .5 281/7.3 21:1/100");
  // Uncut this would take 7 + 19 * 6 = 121 characters, far above the 58 available. The loop also
  // overwrites the empty entry 5, so the list no longer ends there.
  for (int k = 0; k < 20; ++k) list[k] = NodeAddress{2, static_cast<std::uint16_t>(100 + k), 1, 0};
  const std::string cut = ValueOf(Item(kFieldConnected, list, 0, 20));
  EXPECT_LE(cut.size(), 58u);
  EXPECT_EQ(cut.substr(cut.size() - 2), " >");
  EXPECT_EQ(cut.substr(0, 16), "2:100/1 101/1 10");
  // Each address here ends in node 1, so another character before the mark would mean an address
  // was cut in the middle.
  EXPECT_EQ(cut[cut.size() - 3], '1') << "only whole addresses before the mark: " << cut;
}

TEST_F(MenuTest, DrawMenuPlacesLabelsValuesAndColours) {
  Menu menu;
  InitMenu(menu, nullptr);
  char name[11] = "Alpha";
  std::uint16_t options = 1;
  std::uint16_t level = 5;
  NodeAddress list[64] = {{2, 280, 1, 0}};
  ASSERT_EQ(AddMenuItem(menu, kFieldText, "Name", 0, name, 10, 0, nullptr), 0);
  ASSERT_EQ(AddMenuItem(menu, kFieldYesNo, "Active ", 20, &options, 1, 0, nullptr), 0);
  ASSERT_EQ(AddMenuItem(menu, kFieldNumber | kItemInactive, "Level", 0, &level, 3, 9, nullptr), 0);
  ASSERT_EQ(AddMenuItem(menu, kFieldAction, "Export", 0, nullptr, 0, 0, nullptr), 0);
  // Added right after Export, because this line takes no row of its own and uses the value column
  // of the previous item's row, which an action leaves free.
  ASSERT_EQ(AddMenuItem(menu, kFieldConnected, nullptr, 0, list, 0, 64, nullptr), 0);
  // With the corner at (10, 5), the first item is on row 6 and a label starts 2 cells in, at
  // column 12. An item with its own column adds that, so "Active " starts at 10 + 20 + 2 and its
  // value follows the label directly.
  DrawMenu(menu, 10, 5, true);
  EXPECT_EQ(RowText(6).substr(12, 4), "Name");
  EXPECT_EQ(RowText(6).substr(10 + menu.valueColumn, 5), "Alpha");
  EXPECT_EQ(RowText(6).substr(10 + 20 + 2, 10), "Active Yes");
  EXPECT_EQ(RowText(7).substr(10 + menu.valueColumn, 1), "5");
  EXPECT_EQ(RowText(8).substr(12, 6), "Export");
  EXPECT_EQ(RowText(8).substr(10 + menu.valueColumn, 7), "2:280/1") << "the line stands on the row before it";
  // CellAt takes the column first, then the row. The first cell is the hotkey letter N, and the
  // next one has the plain label colour.
  EXPECT_EQ(CellAt(12, 6).attr, Attribute(Color(kColHotkey), Color(kColWindow), 0));
  EXPECT_EQ(CellAt(13, 6).attr, Attribute(Color(kColLabel), Color(kColWindow), 0));
  EXPECT_EQ(CellAt(12, 7).attr, Attribute(kDimForeground, Color(kColWindow), 0)) << "inactive";
  EXPECT_EQ(CellAt(10 + menu.valueColumn, 6).attr, Attribute(Color(kColValue), Color(kColWindow), 0));
}

}  // namespace
}  // namespace morvo::ui
