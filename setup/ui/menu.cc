// Menus: adding items with the layout arithmetic, the value texts of every
// field type, and drawing.
#include "setup/ui/menu.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "common/config_record.h"
#include "setup/ui/colors.h"
#include "setup/ui/menu_layout.h"
#include "setup/ui/screen.h"

namespace morvo::ui {
namespace {

// Builds menus, works out where their items stand and turns the values behind them into text.
// AddMenuItem widens the menu with each item, and LayoutMenu derives screen places from the
// resulting numbers, so items must all be added before the layout is taken. DrawMenuItem then
// draws label and value at such a place. Items point at the caller's labels and data, which must
// outlive the menu's use; FormatItemValue reads the data afresh at each drawing and for some types
// writes a corrected value back. The hooks are globals that stay until set again.
constexpr int kValueTextSize = 81;
constexpr int kConnectedWidth = 58;

RuleCheck gRuleCheck = nullptr;
JamBaseChanged gJamBaseChanged = nullptr;
ItemChanged gItemChanged = nullptr;

int TextLength(const char* text) { return text == nullptr ? 0 : static_cast<int>(std::strlen(text)); }

// The widest option counts, not the current one, so the menu has room for whichever is chosen
// later.
int PickListWidth(const MenuItem& item) {
  const auto* list = static_cast<const PickList*>(item.data);
  if (list == nullptr) return 0;
  int widest = 0;
  for (int k = 0; k < item.maximum && k < kMaxPickOptions; ++k) {
    const int w = TextLength(list->options[k]);
    if (w > widest) widest = w;
  }
  return widest;
}

void CopyText(char* out, const char* text, int limit) {
  int n = 0;
  if (text != nullptr) {
    // limit is the field's own bound, the other that of a full value buffer. A smaller buffer
    // depends on limit alone: FormatSelector passes 26 for its 28 bytes.
    while (n < limit && n < kValueTextSize - 1 && text[n] != '\0') {
      out[n] = text[n];
      ++n;
    }
  }
  out[n] = '\0';
}

// The connected systems, each written relative to the one before it,
// cut with " >" when the line is longer than 58 columns.
void FormatConnected(const NodeAddress* list, int count, char* out) {
  char line[512];
  std::size_t used = 0;
  line[0] = '\0';
  const NodeAddress* previous = nullptr;
  // A zone of 0 ends the list early. used is at most 479 here, so a blank, the 31 characters part
  // can hold and the NUL just fit into 512 bytes.
  for (int k = 0; k < count && list[k].zone != 0 && used < sizeof line - 32; ++k) {
    const NodeAddress& a = list[k];
    char part[32];
    // Only what differs from the previous address is written: after 2:310/5, the address 2:310/7
    // becomes 7, and 2:311/4 after that becomes 311/4.
    if (previous == nullptr || previous->zone != a.zone) {
      FormatAddressTo(part, sizeof part, a);
    } else if (previous->net != a.net) {
      // With point 0 the shorter format leaves the last argument unused, which printf allows.
      std::snprintf(part, sizeof part, a.point ? "%u/%u.%u" : "%u/%u", a.net, a.node, a.point);
    } else if (previous->node != a.node) {
      std::snprintf(part, sizeof part, a.point ? "%u.%u" : "%u", a.node, a.point);
    } else {
      // Zone, net and node are equal, so the point alone remains, as in .3; a repeated address
      // with point 0 shows as .0.
      std::snprintf(part, sizeof part, ".%u", a.point);
    }
    used += static_cast<std::size_t>(
        std::snprintf(line + used, sizeof line - used, "%s%s", used ? " " : "", part));
    previous = &a;
  }
  if (used > static_cast<std::size_t>(kConnectedWidth)) {
    // Whole addresses up to the last blank that leaves room for " >".
    std::size_t cut = kConnectedWidth - 2;
    while (cut > 0 && line[cut] != ' ') --cut;
    // The third byte is the NUL. A blank found at 56 gives 58 characters, exactly the width of the
    // field.
    std::memcpy(line + cut, " >", 3);
  }
  CopyText(out, line, kValueTextSize - 1);
}

void FormatSelector(const Selector& s, char* out) {
  out[0] = '\0';
  if (s.value == nullptr) return;
  switch (s.view) {
    case kSelectGroup: {
      const std::uint32_t mask = *static_cast<const std::uint32_t*>(s.value);
      // Runs from the top down and stops at the first set bit, so the highest group is shown: mask
      // 5 gives C. Mask 0 leaves the text empty.
      for (int n = static_cast<int>(kGroupCount) - 1; n >= 0; --n) {
        if (mask & (1u << n)) {
          char description[28];
          CopyText(description, gConfig.groupDescription[n], 26);
          std::snprintf(out, kValueTextSize, "%c  %s", 'A' + n, description);
          break;
        }
      }
      break;
    }
    case kSelectGroupSet: {
      const std::uint32_t mask = *static_cast<const std::uint32_t*>(s.value);
      for (int n = 0; n < static_cast<int>(kGroupCount); ++n) {
        // Each group keeps its own position: mask 5 gives "A C" and then blanks.
        out[n] = (mask & (1u << n)) ? static_cast<char>('A' + n) : ' ';
      }
      out[kGroupCount] = '\0';
      break;
    }
    case kSelectOwnAddresses: {
      static constexpr char kMarks[] = "M123456789ABCDEF";
      const std::uint16_t mask = *static_cast<const std::uint16_t*>(s.value);
      // Bit 0 is M and bit n the nth mark after it: mask 5 gives "M 2" and then 13 blanks.
      for (int n = 0; n < 16; ++n) out[n] = (mask & (1u << n)) ? kMarks[n] : ' ';
      out[16] = '\0';
      break;
    }
    case kSelectBoard:
    default: {
      const unsigned board = *static_cast<const std::uint16_t*>(s.value);
      if (board == 0) {
        std::snprintf(out, kValueTextSize, "None");
      } else {
        std::snprintf(out, kValueTextSize, "%-4u", board);
      }
      break;
    }
  }
}

}  // namespace

Menu* NewMenu(const char* title) {
  // A failed allocation yields nullptr, which callers have to test.
  Menu* menu = new (std::nothrow) Menu;
  if (menu != nullptr) menu->title = title;
  return menu;
}

void FreeMenu(Menu* menu) { delete menu; }

void InitMenu(Menu& menu, const char* title) {
  // Assigning a fresh Menu drops the items and also the widths and row count, which AddMenuItem
  // can only raise.
  menu = Menu{};
  menu.title = title;
}

int ValueWidth(const MenuItem& item) {
  switch (item.type & kFieldTypeMask) {
    case kFieldText: case kFieldWord: case kFieldLetters: case kFieldLettersStar:
    case kFieldDirectory: case kFieldFilePath: case kFieldJamBase: case kFieldFileName:
    case kFieldRule: case kFieldNumber: case kFieldNumberFrom1:
      return item.width;
    // The largest 32-bit number, 4294967295, has ten digits.
    case kFieldNumber32: return 10;
    case kFieldYesNo: return 3;
    case kFieldPickList: return PickListWidth(item);
    case kFieldFlags: return 9;
    // The six extra columns hold the '-' and up to five digits of a 16-bit fakeNet.
    case kFieldAddress: return item.width == 1 ? 29 : 23;
    case kFieldSelector: {
      const auto* s = static_cast<const Selector*>(item.data);
      if (s == nullptr) return 3;
      switch (s->view) {
        case kSelectGroup: return 32;
        case kSelectGroupSet: return 26;
        case kSelectOwnAddresses: return 16;
        default: return 3;
      }
    }
    case kFieldConnected: return kConnectedWidth;
    default: return 0;
  }
}

int AddMenuItem(Menu& menu, std::uint16_t type, const char* label, int column, void* data,
                int width, int maximum, const char* help) {
  // A full menu is left unchanged.
  if (menu.count >= kMaxMenuItems) return -1;
  MenuItem& item = menu.items[menu.count++];
  item.type = type;
  item.label = label;
  item.hotkey = 0;
  // The first ASCII capital becomes the hotkey, wherever it stands: "eXit" gives X. Without one it
  // stays 0.
  for (int k = 0; label != nullptr && label[k] != '\0'; ++k) {
    if (label[k] >= 'A' && label[k] <= 'Z') {
      item.hotkey = label[k];
      break;
    }
  }
  item.column = static_cast<std::uint8_t>(column < 0 ? 0 : (column > 255 ? 255 : column));
  item.data = data;
  item.width = static_cast<std::uint16_t>(width);
  item.maximum = static_cast<std::uint16_t>(maximum);
  item.help = help;
  const int labelLength = TextLength(label);
  const int valueWidth = ValueWidth(item);
  // An item with a column shares the row of the item before it and needs its full extent from the
  // left edge: label 4, value 3 and column 20 need 4 + 3 + 20 + 6 = 33.
  if (item.column > 0) {
    const int need = labelLength + valueWidth + item.column + (valueWidth > 0 ? 6 : 4);
    if (need > menu.width) menu.width = need;
  } else {
    // The longest label and the widest value may belong to different items, so each keeps its own
    // maximum. A label of 4 with a value of 10 gives value column 8, widest value 12 and width 20.
    if (valueWidth + 2 > menu.widestValue) menu.widestValue = valueWidth + 2;
    if (labelLength + 4 > menu.valueColumn) menu.valueColumn = labelLength + 4;
    if (menu.valueColumn + menu.widestValue > menu.width) {
      menu.width = menu.valueColumn + menu.widestValue;
    }
    // Connected systems are drawn on the current row, as LayoutMenu places them, and so add none.
    if ((type & kFieldTypeMask) != kFieldConnected) ++menu.rows;
  }
  return 0;
}

void FormatItemValue(const MenuItem& item, char* out) {
  out[0] = '\0';
  if (item.data == nullptr) return;
  switch (item.type & kFieldTypeMask) {
    case kFieldText: case kFieldWord: case kFieldLetters: case kFieldLettersStar:
    case kFieldDirectory: case kFieldFilePath: case kFieldJamBase: case kFieldFileName:
    case kFieldRule:
      CopyText(out, static_cast<const char*>(item.data), item.width);
      break;
    case kFieldNumber: {
      auto* value = static_cast<std::uint16_t*>(item.data);
      // The correction goes into the caller's data, so merely drawing the menu changes it: 300
      // with maximum 255 is stored as 255.
      if (*value > item.maximum) *value = item.maximum;
      std::snprintf(out, kValueTextSize, "%u", static_cast<unsigned>(*value));
      break;
    }
    case kFieldNumberFrom1: {
      auto* value = static_cast<std::uint16_t*>(item.data);
      // Stored back as well: 0 becomes 1 in the caller's data.
      if (*value == 0) *value = 1;
      std::snprintf(out, kValueTextSize, "%u", static_cast<unsigned>(*value));
      break;
    }
    case kFieldNumber32:
      std::snprintf(out, kValueTextSize, "%lu",
                    static_cast<unsigned long>(*static_cast<const std::uint32_t*>(item.data)));
      break;
    case kFieldYesNo:
      // For this type width is a bit mask, not a width, so several yes/no items can share one
      // word.
      std::snprintf(out, kValueTextSize, "%s",
                    (*static_cast<const std::uint16_t*>(item.data) & item.width) ? "Yes" : "No");
      break;
    case kFieldPickList: {
      auto* list = static_cast<PickList*>(item.data);
      const int current = PickListValue(*list);
      // A negative value means the list has no variable attached; the text stays empty.
      if (current < 0 || item.maximum == 0) break;
      const int count = item.maximum < kMaxPickOptions ? item.maximum : kMaxPickOptions;
      int match = -1;
      for (int k = 0; k < count && match < 0; ++k) {
        if (list->values[k] == current) match = k;
      }
      // A stored value that no option has is replaced by the first option's, in the variable too.
      if (match < 0) {
        match = 0;
        SetPickListValue(*list, list->values[0]);
      }
      CopyText(out, list->options[match], kValueTextSize - 1);
      break;
    }
    case kFieldFlags: {
      const std::uint8_t flags = *static_cast<const std::uint8_t*>(item.data);
      // Bit 0 shows as 1: flags 0x05 give "1-3-----".
      for (int bit = 0; bit < 8; ++bit) out[bit] = (flags & (1u << bit)) ? static_cast<char>('1' + bit) : '-';
      out[8] = '\0';
      break;
    }
    case kFieldAddress: {
      const auto* address = static_cast<const NodeAddress*>(item.data);
      if (address->zone == 0) break;
      std::size_t n = FormatAddressTo(out, kValueTextSize, *address);
      // Width 1 marks the data as an AkaEntry. The same pointer was read as a NodeAddress above,
      // so the address must stay at the start of AkaEntry.
      if (item.width == 1) {
        const std::uint16_t fakeNet = static_cast<const AkaEntry*>(item.data)->fakeNet;
        if (fakeNet != 0) std::snprintf(out + n, kValueTextSize - n, "-%u", fakeNet);
      }
      break;
    }
    case kFieldSelector:
      FormatSelector(*static_cast<const Selector*>(item.data), out);
      break;
    case kFieldConnected:
      // maximum is the number of addresses in the list here.
      FormatConnected(static_cast<const NodeAddress*>(item.data), item.maximum, out);
      break;
    default:
      break;
  }
}

// places needs room for menu.count entries.
void LayoutMenu(const Menu& menu, int x, int y, ItemPlace* places) {
  // The first item with column 0 moves this to row 0.
  int row = -1;
  for (int k = 0; k < menu.count; ++k) {
    const MenuItem& item = menu.items[k];
    ItemPlace& p = places[k];
    const int labelLength = TextLength(item.label);
    if ((item.type & kFieldTypeMask) == kFieldConnected) {
      if (row < 0) row = 0;
      p.row = row;
      p.labelX = x + menu.valueColumn;
      p.valueX = x + menu.valueColumn;
      // -1 on both sides says that there is no bar for this item.
      p.barLeft = p.barRight = -1;
    } else if (item.column == 0) {
      ++row;
      p.row = row;
      p.labelX = x + 2;
      p.valueX = x + menu.valueColumn;
      p.barLeft = x + 1;
      // The bar covers the label and one column on each side: x 10 and a label of 4 give the label
      // 12 to 15 and the bar 11 to 16.
      p.barRight = x + 2 + labelLength;
    } else {
      if (row < 0) row = 0;
      p.row = row;
      p.labelX = x + item.column + 2;
      // The value follows the label directly instead of using the shared value column, so any gap
      // must be part of the label.
      p.valueX = p.labelX + labelLength;
      p.barLeft = x + item.column + 1;
      p.barRight = x + item.column + 2 + labelLength;
    }
    p.screenRow = y + 1 + p.row;
  }
}

void DrawMenuItem(const Menu& menu, const MenuItem& item, const ItemPlace& place, bool hotkeys) {
  (void)menu;
  const bool inactive = (item.type & kItemInactive) != 0;
  const int back = Color(kColWindow);
  const bool connected = (item.type & kFieldTypeMask) == kFieldConnected;
  if (!connected && item.label != nullptr && item.label[0] != '\0') {
    const int labelColour = inactive ? kDimForeground : Color(kColLabel);
    PutText(item.label, place.labelX, place.screenRow, labelColour, back, kMonoNormal);
    if (hotkeys && !inactive && item.hotkey != 0) {
      // AddMenuItem took the hotkey from this label as its first capital, so strchr finds that
      // letter. If the label's text changes later it must still contain it, or hot is null.
      const char* hot = std::strchr(item.label, item.hotkey);
      PutChar(static_cast<std::uint8_t>(item.hotkey),
              place.labelX + static_cast<int>(hot - item.label), place.screenRow,
              Color(kColHotkey), back, kMonoBright);
    }
  }
  const int width = ValueWidth(item);
  if (width == 0) return;
  char value[kValueTextSize];
  FormatItemValue(item, value);
  int length = static_cast<int>(std::strlen(value));
  // Filling up to the field's width wipes what a longer earlier value left behind.
  if (length < width) length = width;
  PutField(value, ' ', length, place.valueX, place.screenRow,
           inactive ? kDimForeground : Color(kColValue), back, kMonoBright);
}

void DrawMenu(Menu& menu, int x, int y, bool hotkeys) {
  // Large enough for any menu, since AddMenuItem stops at the same limit.
  ItemPlace places[kMaxMenuItems];
  LayoutMenu(menu, x, y, places);
  for (int k = 0; k < menu.count; ++k) DrawMenuItem(menu, menu.items[k], places[k], hotkeys);
}

int PickListValue(const PickList& list) {
  // word goes before value when both are set; SetPickListValue uses the same order, so reading and
  // writing meet the same variable.
  if (list.word != nullptr) return *list.word;
  if (list.value != nullptr) return *list.value;
  return -1;
}

void SetPickListValue(PickList& list, std::uint8_t value) {
  if (list.word != nullptr) {
    *list.word = value;
  } else if (list.value != nullptr) {
    *list.value = value;
  }
}

void SetRuleCheck(RuleCheck check) { gRuleCheck = check; }
RuleCheck CurrentRuleCheck() { return gRuleCheck; }
void SetJamBaseChanged(JamBaseChanged hook) { gJamBaseChanged = hook; }
JamBaseChanged CurrentJamBaseChanged() { return gJamBaseChanged; }
void SetItemChanged(ItemChanged hook) { gItemChanged = hook; }
ItemChanged CurrentItemChanged() { return gItemChanged; }

}  // namespace morvo::ui
