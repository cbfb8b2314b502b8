// RunMenu: the selection, its movement and hotkeys, the compile-date key
// sequence, and what Enter does for each field type.
#include <cstdio>
#include <cstring>
#include <string>

#include "common/build_info.h"
#include "common/config_record.h"
#include "setup/ui/address_entry.h"
#include "setup/ui/colors.h"
#include "setup/ui/dialogs.h"
#include "setup/ui/edit_field.h"
#include "setup/ui/keyboard.h"
#include "setup/ui/menu.h"
#include "setup/ui/menu_layout.h"
#include "setup/ui/screen.h"
#include "setup/ui/window.h"

namespace morvo::ui {
namespace {

// Alt-A, Alt-B, Alt-O, Alt-U, Alt-T in a row show the build date.
constexpr int kAboutKeys[5] = {plat::kKeyAltA, plat::kKeyAltB, plat::kKeyAltO, plat::kKeyAltU,
                               plat::kKeyAltT};

int BaseType(const MenuItem& item) { return item.type & kFieldTypeMask; }

// Every way of moving the selection asks this test, so empty rows and dimmed items are passed over
// by arrows and hotkeys alike.
bool Selectable(const MenuItem& item) {
  return !(item.type & kItemInactive) && BaseType(item) != kFieldConnected &&
         item.label != nullptr && item.label[0] != '\0';
}

// How one run of a menu ended.
struct MenuEnd {
  // Stays 0 when the window could not open, which PickOption treats like a cancelled popup.
  int key = 0;      // Esc, F10, or Enter on a popup option
  int changed = 0;
};

// Declared early because PickOption opens its popup through it, while it needs the complete
// MenuRun itself.
MenuEnd RunInWindow(Menu& menu, int x, int y, int* remembered);

// One run of a menu whose window is already open. The places are computed once, in the
// constructor, so x and y must be the final corner and the items must keep their places while the
// menu runs.
class MenuRun {
 public:
  MenuRun(Menu& menu, int x, int y) : menu_(menu), x_(x), y_(y) { LayoutMenu(menu_, x_, y_, places_); }

  MenuEnd Run(int* remembered);

 private:
  int Next(int from, int step) const;
  // Starting from the last item, the first step wraps to item 0; LastSelectable does the same in
  // the other direction.
  int FirstSelectable() const { return Next(menu_.count - 1, 1); }
  int LastSelectable() const { return Next(0, -1); }
  int RowMove(int from, int step) const;
  int Hotkey(int from, int key) const;
  void Highlight(int index, bool on);
  int Act(int index, int key, bool& endsPopup);
  int EditText(MenuItem& item, const ItemPlace& place);
  int EditNumber(MenuItem& item, const ItemPlace& place);
  int EditAddress(MenuItem& item, const ItemPlace& place);
  int PickOption(MenuItem& item, const ItemPlace& place);

  Menu& menu_;
  int x_, y_;
  ItemPlace places_[kMaxMenuItems];
};

// The next selectable item after `from` in direction `step`, wrapping;
// `from` itself last. -1 when none is selectable.
int MenuRun::Next(int from, int step) const {
  // The second modulo brings negative results back into range: with 5 items, from 0 and step -1,
  // -1 becomes 4. An empty menu never enters the loop, so nothing is divided by zero.
  for (int k = 1; k <= menu_.count; ++k) {
    const int i = ((from + step * k) % menu_.count + menu_.count) % menu_.count;
    if (Selectable(menu_.items[i])) return i;
  }
  return -1;
}

// Up and Down: the item of the next row in direction `step` (wrapping)
// that stands furthest right without passing the current item's column.
int MenuRun::RowMove(int from, int step) const {
  // `rows` of the menu includes the two frame rows, which hold no items.
  const int rows = menu_.rows - 2;
  if (rows <= 0) return from;
  const int column = menu_.items[from].column;
  for (int k = 1; k <= rows; ++k) {
    const int row = ((places_[from].row + step * k) % rows + rows) % rows;
    int best = -1;
    for (int i = 0; i < menu_.count; ++i) {
      // The last match wins, which is the rightmost one because items of a row are added from left
      // to right. From column 30, a row with items at 0, 20 and 40 gives the one at 20; a row
      // without a match is passed over.
      if (places_[i].row == row && Selectable(menu_.items[i]) && menu_.items[i].column <= column) {
        best = i;
      }
    }
    if (best >= 0) return best;
  }
  return from;
}

int MenuRun::Hotkey(int from, int key) const {
  const char wanted = static_cast<char>(key >= 'a' && key <= 'z' ? key - 32 : key);
  // The search starts after the current item, so pressing a letter again steps through the items
  // that share it. Without a match the selection stays.
  for (int k = 1; k <= menu_.count; ++k) {
    const int i = (from + k) % menu_.count;
    if (Selectable(menu_.items[i]) && menu_.items[i].hotkey == wanted) return i;
  }
  return from;
}

void MenuRun::Highlight(int index, bool on) {
  const MenuItem& item = menu_.items[index];
  const ItemPlace& place = places_[index];
  if (place.barLeft >= 0) {
    // The bar's blanks get the interior's colours back; the item is drawn over them.
    PaintArea(place.barLeft, place.screenRow, place.barRight, place.screenRow,
              Attribute(Color(kColInterior), Color(kColWindow), Color(kColMonoFrame)));
  }
  // The order matters: the item is drawn in its normal colours first and the bar's attributes are
  // laid over it, as drawing later would wipe the bar out.
  DrawMenuItem(menu_, item, place, true);
  if (!on || place.barLeft < 0) return;
  PaintArea(place.barLeft, place.screenRow, place.barRight, place.screenRow,
            Attribute(Color(kColSelected), Color(kColSelectedBack), kMonoReverse));
  ShowHelpLine(item.help);
}

int MenuRun::EditText(MenuItem& item, const ItemPlace& place) {
  auto* text = static_cast<char*>(item.data);
  // EditField works directly in the item's buffer, so the old text must be copied before the call
  // for the hook to receive it.
  const std::string before(text);
  const int key = EditField(text, item.width + 1, place.valueX, place.screenRow, item.type);
  if (key != kKeyEnter) return 0;
  if (BaseType(item) == kFieldJamBase && !before.empty() && before != text) {
    if (JamBaseChanged hook = CurrentJamBaseChanged()) hook(before.c_str(), text);
  }
  // Enter counts as a change even when the text is the same as before.
  return 1;
}

int MenuRun::EditNumber(MenuItem& item, const ItemPlace& place) {
  char text[16];
  FormatItemValue(item, text);
  // The width is held at 15 because `text` has 16 bytes, one of them for the NUL.
  const int width = ValueWidth(item) < 15 ? ValueWidth(item) : 15;
  if (EditField(text, width + 1, place.valueX, place.screenRow, item.type) != kKeyEnter) return 0;
  // Digits only (the filter); more than fits the field is held at the top.
  unsigned long long value = 0;
  for (const char* p = text; *p >= '0' && *p <= '9'; ++p) {
    value = value * 10 + static_cast<unsigned>(*p - '0');
    // Clamping after each digit keeps the next multiplication far inside 64 bits: 9999999999 ends
    // as 4294967295.
    if (value > 0xFFFFFFFFull) value = 0xFFFFFFFFull;
  }
  if (BaseType(item) == kFieldNumber32) {
    *static_cast<std::uint32_t*>(item.data) = static_cast<std::uint32_t>(value);
  } else {
    // The lower limit comes first, then the upper one: with maximum 500, a typed 0 is stored as 1
    // in a type 9 field and 900 as 500.
    if (BaseType(item) == kFieldNumberFrom1 && value == 0) value = 1;
    if (value > item.maximum) value = item.maximum;
    *static_cast<std::uint16_t*>(item.data) = static_cast<std::uint16_t>(value);
  }
  return 1;
}

int MenuRun::EditAddress(MenuItem& item, const ItemPlace& place) {
  char text[40];
  FormatItemValue(item, text);
  // Width 1 means that `data` points to an AkaEntry, so a "-net" suffix is accepted; for a plain
  // address a dash is refused below.
  const bool withFakenet = item.width == 1;
  if (EditField(text, ValueWidth(item) + 1, place.valueX, place.screenRow, item.type) != kKeyEnter) {
    return 0;
  }
  std::uint16_t fakeNet = 0;
  // The dash is replaced by a NUL so that ParseAddress sees only the address in front of it.
  if (char* dash = std::strchr(text, '-')) {
    *dash = '\0';
    std::uint32_t v = 0;
    const char* p = dash + 1;
    bool valid = withFakenet && *p != '\0';
    for (; valid && *p != '\0'; ++p) {
      v = v * 10 + static_cast<std::uint32_t>(*p - '0');
      // The limit is tested at every digit, before `v` could overflow: 65535 passes, 65536 is
      // refused. Any character that is not a digit ends the loop as invalid too.
      valid = *p >= '0' && *p <= '9' && v <= 0xFFFF;
    }
    if (!valid) {
      MessageBox("Invalid node number");
      return 0;
    }
    fakeNet = static_cast<std::uint16_t>(v);
  }
  NodeAddress address;
  // A text that does not parse leaves the stored address as it was.
  if (!ParseAddress(text, item.maximum, address)) return 0;
  *static_cast<NodeAddress*>(item.data) = address;
  // `data` was used as a NodeAddress just before, so the address must stand at the start of
  // AkaEntry. A text without a dash stores 0 here and clears an earlier net.
  if (withFakenet) static_cast<AkaEntry*>(item.data)->fakeNet = fakeNet;
  return 1;
}

// Shows the options as a temporary menu and stores the value of the one taken. Each option adds
// one popup item, so an item's index is also its index in `values`.
int MenuRun::PickOption(MenuItem& item, const ItemPlace& place) {
  auto* list = static_cast<PickList*>(item.data);
  if (list == nullptr || PickListValue(*list) < 0 || item.maximum == 0) return 0;
  Menu popup;
  InitMenu(popup, nullptr);
  const int count = item.maximum < kMaxPickOptions ? item.maximum : kMaxPickOptions;
  int chosen = 0;
  for (int k = 0; k < count; ++k) {
    (void)AddMenuItem(popup, kFieldOption, list->options[k], 0, nullptr, 0, 0, item.help);
    // Starts the popup on the current value; when no option matches, it starts on the first.
    if (list->values[k] == PickListValue(*list)) chosen = k;
  }
  // The popup stands right of the label, moved to fit the screen.
  int x = place.valueX - 1;
  if (x + popup.width > kColumns) x = kColumns - popup.width;
  if (x < 0) x = 0;
  // `chosen` goes in as the starting item and comes back as the item taken.
  const MenuEnd end = RunInWindow(popup, x, place.screenRow, &chosen);
  // F10 also writes `chosen`, so the key decides whether the choice counts.
  if (end.key != kKeyEnter) return 0;
  SetPickListValue(*list, list->values[chosen]);
  return 1;
}

// What Enter (or Backspace on a pick list, a digit on a flags item) does.
int MenuRun::Act(int index, int key, bool& endsPopup) {
  MenuItem& item = menu_.items[index];
  const ItemPlace& place = places_[index];
  // Popup options carry no data and must still get through to end the popup.
  if (item.data == nullptr && BaseType(item) != kFieldOption) return 0;
  switch (BaseType(item)) {
    case kFieldText: case kFieldWord: case kFieldLetters: case kFieldLettersStar:
    case kFieldDirectory: case kFieldFilePath: case kFieldJamBase: case kFieldFileName:
    case kFieldRule:
      return key == kKeyEnter ? EditText(item, place) : 0;
    case kFieldNumber: case kFieldNumberFrom1: case kFieldNumber32:
      return key == kKeyEnter ? EditNumber(item, place) : 0;
    // Exclusive or flips just the bits of the mask: with `width` 4, a word of 5 becomes 1 and then
    // 5 again.
    case kFieldYesNo:
      if (key != kKeyEnter) return 0;
      *static_cast<std::uint16_t*>(item.data) ^= item.width;
      return 1;
    case kFieldPickList:
      return (key == kKeyEnter || key == kKeyBackspace) ? PickOption(item, place) : 0;
    case kFieldFlags:
      // '1' is bit 0, so '3' flips the value 4. Enter reaches this case too and changes nothing.
      if (key < '1' || key > '8') return 0;
      *static_cast<std::uint8_t*>(item.data) ^= static_cast<std::uint8_t>(1u << (key - '1'));
      return 1;
    case kFieldAddress:
      return key == kKeyEnter ? EditAddress(item, place) : 0;
    case kFieldAction:
      return key == kKeyEnter ? reinterpret_cast<MenuAction>(item.data)() : 0;
    case kFieldActionArg:
      return key == kKeyEnter ? reinterpret_cast<MenuActionArg>(item.data)(item.width) : 0;
    case kFieldSelector: {
      auto* s = static_cast<Selector*>(item.data);
      return (key == kKeyEnter && s->select != nullptr) ? s->select(s->value) : 0;
    }
    // A changed submenu reports 1 up through each level of RunMenu. It gets no remembered item, so
    // it starts at its first selectable one each time.
    case kFieldSubmenu:
      // The offsets are signed: a submenu may open left of or above its menu's corner.
      return key == kKeyEnter
                 ? RunMenu(*static_cast<Menu*>(item.data), x_ + static_cast<std::int16_t>(item.width),
                           y_ + static_cast<std::int16_t>(item.maximum), nullptr)
                 : 0;
    case kFieldOption:
      endsPopup = key == kKeyEnter;
      return 0;
    default:
      return 0;
  }
}

MenuEnd MenuRun::Run(int* remembered) {
  MenuEnd end;
  int start = remembered != nullptr ? *remembered : 0;
  if (start < 0 || start >= menu_.count) start = 0;
  // Searching from `start - 1` tries `start` itself first and moves on only when it cannot be
  // selected.
  int current = menu_.count > 0 ? Next(start - 1, 1) : -1;
  // With nothing to select, the window just stays until Esc; F10 does not close it.
  if (current < 0) {
    while (GetKey() != kKeyEscape) {
    }
    end.key = kKeyEscape;
    return end;
  }
  int aboutStep = 0;
  for (;;) {
    Highlight(current, true);
    const int key = GetKey();
    // A key that continues the sequence is used up here and reaches no item. The step returns to 0
    // at 5, before it could index past the table.
    if (key == kAboutKeys[aboutStep]) {
      if (++aboutStep == 5) {
        aboutStep = 0;
        const std::string text = std::string("This program was compiled on ") + kBuildDate;
        MessageBox(text.c_str());
      }
      continue;
    }
    // A wrong key restarts the sequence, but the first key counts at once: Alt-A, Alt-A, Alt-B
    // still stands at step 2.
    aboutStep = key == kAboutKeys[0] ? 1 : 0;
    const MenuItem& item = menu_.items[current];
    const bool flagDigit = BaseType(item) == kFieldFlags && key >= '1' && key <= '8';
    // Neither key undoes anything: `changed` keeps what earlier actions reported, also after Esc.
    if (key == kKeyEscape || key == kKeyF10) {
      if (key == kKeyF10 && remembered != nullptr) *remembered = current;
      end.key = key;
      return end;
    }
    if (key == kKeyEnter || flagDigit ||
        (key == kKeyBackspace && BaseType(item) == kFieldPickList)) {
      bool endsPopup = false;
      const int changed = Act(current, key, endsPopup);
      end.changed |= changed;
      // The hook runs before DrawMenu below, so texts it updates appear in the same redraw.
      if (changed) {
        if (ItemChanged hook = CurrentItemChanged()) hook(item);
      }
      if (endsPopup) {
        if (remembered != nullptr) *remembered = current;
        end.key = kKeyEnter;
        return end;
      }
      // The whole menu is drawn again, even without a change, since an action may affect other
      // items' values; the top of the loop then restores the bar.
      DrawMenu(menu_, x_, y_, true);
      continue;
    }
    // The old item loses its bar before `current` moves, since the loop draws only the new one.
    Highlight(current, false);
    switch (key) {
      case kKeyHome: case kKeyCtrlPgUp: current = FirstSelectable(); break;
      case kKeyEnd: case kKeyCtrlPgDn: current = LastSelectable(); break;
      case kKeyLeft: current = Next(current, -1); break;
      case kKeyRight: current = Next(current, 1); break;
      case kKeyUp: current = RowMove(current, -1); break;
      case kKeyDown: current = RowMove(current, 1); break;
      default:
        // Only printable characters other than the blank are looked up, so special keys cannot
        // match after the cast to char.
        if (key > ' ' && key < 0x7F) current = Hotkey(current, key);
        break;
    }
  }
}

MenuEnd RunInWindow(Menu& menu, int x, int y, int* remembered) {
  // The corner must be settled before the window, DrawMenu and MenuRun use it. With y 20 and 8
  // rows the window would end at row 27, so y becomes 17 and it ends at row 24.
  if (y + menu.rows - 1 >= kRows) y = kRows - menu.rows;
  if (y < 0) y = 0;
  MenuEnd end;
  if (OpenWindow(menu.title, x, y, x + menu.width - 1, y + menu.rows - 1) != 0) return end;
  DrawMenu(menu, x, y, true);
  MenuRun run(menu, x, y);
  end = run.Run(remembered);
  CloseWindow();
  return end;
}

}  // namespace

int RunMenu(Menu& menu, int x, int y, int* remembered) {
  // Only the column is tested against x, because RunInWindow moves y by itself. Pick-list popups
  // skip this test, having already been moved to fit.
  if (x < 0 || x + menu.width - 1 >= kColumns || menu.rows > kRows - 1) return 1;
  return RunInWindow(menu, x, y, remembered).changed;
}

}  // namespace morvo::ui
