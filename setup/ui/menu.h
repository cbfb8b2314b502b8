// Declarative menus: up to 36 items, each a label and a field bound to
// data of the configuration or of a record, laid out while they are added,
// drawn by DrawMenu and run by RunMenu (movement, hotkeys, and the action
// or editor of each field type).
#pragma once

#include <cstdint>

#include "common/node_address.h"

namespace morvo::ui {

// Field types: the low 12 bits of an item's type.
enum FieldType : std::uint16_t {
  kFieldText = 1,           // any character from 32; data char[width + 1]
  kFieldWord = 2,           // characters 33-254 (no blanks); char[width + 1]
  kFieldLetters = 3,        // letters only; char[width + 1]
  kFieldLettersStar = 4,    // letters and '*'; char[width + 1]
  kFieldDirectory = 6,      // a directory, tested on Enter; char[width + 1]
  kFieldFilePath = 7,       // a file name, optionally with a path, tested; char[width + 1]
  kFieldNumber = 8,         // 0 to maximum; std::uint16_t
  kFieldNumberFrom1 = 9,    // 1 to maximum, 0 shown and stored as 1; std::uint16_t
  kFieldNumber32 = 10,      // 32-bit number; std::uint32_t, 10 digits shown
  kFieldJamBase = 11,       // path and a base name of up to 8 characters, tested; char[width + 1]
  kFieldYesNo = 12,         // the bits `width` of a std::uint16_t; "Yes" or "No"
  kFieldPickList = 13,      // PickList; `maximum` options
  kFieldFlags = 14,         // eight flags 1-8 in a std::uint8_t, toggled by the digits
  kFieldAddress = 16,       // NodeAddress; width 1: AkaEntry (address and fakenet net)
  kFieldFileName = 19,      // a file name without path ('\', ':' and '?' refused); char[width + 1]
  kFieldRule = 20,          // printable 32-126, tested by the rule check hook; char[width + 1]
  kFieldAction = 24,        // MenuAction, called on Enter
  kFieldSelector = 25,      // Selector, its function called on Enter
  kFieldActionArg = 26,     // MenuActionArg, called with `width` as argument
  kFieldSubmenu = 32,       // Menu run at (x + width, y + maximum)
  kFieldOption = 33,        // an option of a pick-list popup (internal)
  kFieldConnected = 256,    // connected-systems line: NodeAddress[maximum]; no row of its own
};

// Flags in the high bits of an item's type.
inline constexpr std::uint16_t kItemInactive = 0x8000;   // dimmed, never selected
inline constexpr std::uint16_t kItemUpperCase = 0x4000;  // typed letters upper-cased (not in paths)
inline constexpr std::uint16_t kItemKeepText = 0x2000;   // the first typed key does not clear
inline constexpr std::uint16_t kFieldTypeMask = 0x0FFF;

inline constexpr int kMaxMenuItems = 36;
inline constexpr int kMaxPickOptions = 18;

// Actions return 1 when they changed data, else 0.
using MenuAction = int (*)();
using MenuActionArg = int (*)(int argument);

// The data pointer of an action item (types 24 and 26).
[[nodiscard]] inline void* ActionData(MenuAction action) { return reinterpret_cast<void*>(action); }
[[nodiscard]] inline void* ActionData(MenuActionArg action) {
  return reinterpret_cast<void*>(action);
}

// A pick list: the value byte and up to 18 options with their values. The
// value shown is the option whose value equals the byte; when none does,
// drawing sets the byte to the first option's value. A 16-bit field (the
// configuration's code words) is given as `word` instead of `value`: the
// whole word is compared and set.
struct PickList {
  std::uint8_t* value = nullptr;
  std::uint16_t* word = nullptr;
  const char* options[kMaxPickOptions] = {};
  std::uint8_t values[kMaxPickOptions] = {};
};

// The value a pick list's field holds (`word` when given, else `value`;
// -1 for neither), and storing an option's value into it.
[[nodiscard]] int PickListValue(const PickList& list);
void SetPickListValue(PickList& list, std::uint8_t value);

// How a selector's value is shown.
enum SelectorView : int {
  kSelectBoard = 0,        // std::uint16_t board: "%-4u", or "None" for 0 (width 3)
  kSelectGroup = 1,        // std::uint32_t mask: highest letter, two blanks, its description (32)
  kSelectGroupSet = 2,     // std::uint32_t mask: letters A-Z, a blank for a bit not set (26)
  kSelectOwnAddresses = 3, // std::uint16_t mask: "M", 1-9, A-F, a blank for a bit not set (16)
};

// A selector: `select(value)` on Enter returns 1 when it changed the value.
struct Selector {
  int (*select)(void* value) = nullptr;
  void* value = nullptr;
  SelectorView view = kSelectBoard;
};

struct Menu;

// One item. `column` 0 starts a new row, else the item stands on the row
// of the previous item at that column inside the window. `width` and
// `maximum` by type: the field width (text and numbers), the bit mask
// (Yes/No), the argument (type 26) or the submenu's column offset;
// the upper limit (numbers), the number of options (pick list), the
// entries of the list (type 256), the own address giving defaults
// (address) or the submenu's row offset. The submenu's offsets, from the
// menu's corner, are signed (stored as 16-bit two's complement: pass -1).
struct MenuItem {
  std::uint16_t type = 0;
  const char* label = nullptr;  // nullptr or "" with kItemInactive: an empty row
  char hotkey = 0;              // the first upper-case letter of the label, or 0
  std::uint8_t column = 0;
  void* data = nullptr;
  std::uint16_t width = 0;
  std::uint16_t maximum = 0;
  const char* help = nullptr;   // shown on the help line while selected
};

struct Menu {
  const char* title = nullptr;
  MenuItem items[kMaxMenuItems];
  int count = 0;
  // Layout, kept up to date by AddMenuItem: window width and rows (frame
  // included), the value column (widest label + 4) and the widest value + 2.
  int width = 2;
  int rows = 2;
  int valueColumn = 0;
  int widestValue = 0;
};

// A new empty menu with `title` (kept as a pointer: it must outlive the
// menu), or nullptr without memory. Free it with FreeMenu.
[[nodiscard]] Menu* NewMenu(const char* title);
void FreeMenu(Menu* menu);
// Empties `menu` in place and gives it `title`.
void InitMenu(Menu& menu, const char* title);

// Adds an item and updates the layout. The label, data and help must
// outlive the menu. Returns 0, or -1 when the menu already holds 36 items.
[[nodiscard]] int AddMenuItem(Menu& menu, std::uint16_t type, const char* label, int column,
                              void* data, int width, int maximum, const char* help);

// The width of the value an item shows (0 for none).
[[nodiscard]] int ValueWidth(const MenuItem& item);

// Draws every label and value of the menu whose window has its top left
// corner at (x, y). With `hotkeys` the hotkey letters stand out. Drawing
// brings values into range: a number above its maximum, a type 9 value 0,
// a pick-list byte that matches no option.
void DrawMenu(Menu& menu, int x, int y, bool hotkeys);

// The text an item's value shows, NUL-terminated in `out` (at least 81
// bytes); also brings the value into range as DrawMenu does.
void FormatItemValue(const MenuItem& item, char* out);

// Runs the menu in a window at (x, y) (y moved up so that the window ends
// at row 24 at the latest): movement, hotkeys, and Enter on the selected
// item (see the field types). `remembered` (may be nullptr) gives the item
// to start at and receives the item the menu was left on by F10 (not by
// Esc). Returns 1 when anything was changed, else 0. Returns 0 when the
// window cannot open, and 1 without opening when the menu does not fit
// (x + width beyond column 79, or more than 24 rows).
int RunMenu(Menu& menu, int x, int y, int* remembered);

// The check of type-20 fields, run when the editor is left with Enter:
// returns 0 when the text stands, 1 to edit it again (it asks its own
// questions). nullptr (the start) accepts every text.
using RuleCheck = int (*)(char* text);
void SetRuleCheck(RuleCheck check);
[[nodiscard]] RuleCheck CurrentRuleCheck();

// Called by RunMenu after a JAM base field (type 11) that was not empty
// was changed with Enter: the old and the new text. nullptr: nothing.
using JamBaseChanged = void (*)(const char* oldPath, const char* newPath);
void SetJamBaseChanged(JamBaseChanged hook);

// Called by RunMenu after Enter (or a digit, or Backspace on a pick list)
// changed data of `item`, before the menu is drawn again: a screen keeps
// texts that depend on other fields (help notes) up to date. nullptr: nothing.
using ItemChanged = void (*)(const MenuItem& item);
void SetItemChanged(ItemChanged hook);

}  // namespace morvo::ui
