// The Area Manager's small windows: groups, own addresses, prompts.
#include "setup/area_pickers.h"

#include <cstdio>
#include <cstring>

#include "common/config_record.h"
#include "common/node_address.h"
#include "setup/area_manager.h"
#include "setup/list_window.h"
#include "setup/ui/colors.h"
#include "setup/ui/dialogs.h"
#include "setup/ui/edit_field.h"
#include "setup/ui/keyboard.h"
#include "setup/ui/menu.h"
#include "setup/ui/screen.h"
#include "setup/ui/window.h"

namespace morvo::setup {
namespace {

// Small modal windows that let the operator pick groups or own addresses, or type a number or a
// text. Each works on a local copy or waits for a final key, and writes to the caller's variable
// only when the choice is accepted. Esc and a window that cannot be opened both leave that
// variable alone, and callers see the same result for both. The group windows share DrawGroups and
// GroupOfKey, the address windows share OwnList and its callbacks, and the prompts for a number
// and a text share AskField.
constexpr std::uint32_t kAllGroups = (1u << kGroupCount) - 1;
constexpr int kGroupLeft = 8, kGroupTop = 6, kGroupRight = 71, kGroupBottom = 20;
// Letters per column: with 26 groups, A to M stand on the left and N to Z on the right.
constexpr int kHalf = static_cast<int>(kGroupCount) / 2;

// The 26 letters and their descriptions, those of `mask` bright.
void DrawGroups(std::uint32_t mask) {
  for (int n = 0; n < static_cast<int>(kGroupCount); ++n) {
    const int column = n < kHalf ? kGroupLeft + 2 : kGroupLeft + 33;
    // N, with n = 13, starts the right column again at row 7, and Z, with n = 25, ends it at row
    // 19, just above the frame.
    const int row = kGroupTop + 1 + n % kHalf;
    // Two bytes longer than the 26 copied and zero-filled, so the text is ended even when the
    // description fills its field.
    char description[28] = {};
    std::memcpy(description, gConfig.groupDescription[n], 26);
    char line[40];
    std::snprintf(line, sizeof line, "%c  %-26s", 'A' + n, description);
    const bool on = (mask & (1u << n)) != 0;
    ui::PutText(line, column, row, on ? 15 : ui::kDimForeground, ui::Color(ui::kColWindow),
                on ? ui::kMonoBright : ui::kMonoNormal);
  }
}

// Gives 0 to 25 for a letter in either case, or -1 for any other key.
int GroupOfKey(int key) {
  if (key >= 'a' && key <= 'z') return key - 'a';
  if (key >= 'A' && key <= 'Z') return key - 'A';
  return -1;
}

// What the list callbacks need through their untyped data pointer. Without `withMarks` the same
// list serves to choose a single address.
struct OwnList {
  std::uint16_t mask = 0;
  bool withMarks = false;
};

void OwnLine(const void* data, std::size_t i, char* out, std::size_t size) {
  const auto* own = static_cast<const OwnList*>(data);
  char address[32] = {};
  // An address with zone 0 is not defined; its line then shows the label alone.
  if (gConfig.akaList[i].address.zone != 0) FormatAddressTo(address, sizeof address, gConfig.akaList[i].address);
  const char mark = own->withMarks && (own->mask & (1u << i)) ? '\xFB' : ' ';
  if (i == 0) {
    std::snprintf(out, size, "%c Main   : %s", mark, address);
  } else {
    std::snprintf(out, size, "%c AKA %2zu : %s", mark, i, address);
  }
}

bool OwnMarked(const void* data, std::size_t i) {
  const auto* own = static_cast<const OwnList*>(data);
  return own->withMarks && (own->mask & (1u << i)) != 0;
}

ListWindow OwnWindow(const char* title, OwnList& own) {
  ListWindow list;
  list.title = title;
  list.left = 20;
  list.top = 4;
  list.right = 59;
  // Rows 4 to 21 less the two frame rows leave 16, one for each own address.
  list.bottom = 21;
  list.count = kAkaCount;
  list.text = OwnLine;
  list.marked = OwnMarked;
  // The list keeps a pointer to `own`, which therefore has to outlive the returned window.
  list.data = &own;
  return list;
}

// A window of one field at row 12: the label-less field of `length` bytes.
int AskField(const char* title, char* text, int length, int type) {
  // The length counts the ending zero: for 4 characters it is 5 and the width 8, made up of two
  // frame cells, a blank on each side and the characters.
  const int width = length + 3;
  const int left = (ui::kColumns - width) / 2;
  if (ui::OpenWindow(title, left, 11, left + width - 1, 13) != 0) return 0;
  const int key = ui::EditField(text, length, left + 2, 12, type);
  ui::CloseWindow();
  return key == ui::kKeyEnter ? 1 : 0;
}

}  // namespace

void OwnAddressOption(std::size_t k, char* out, std::size_t size) {
  const NodeAddress& a = gConfig.akaList[k].address;
  if (a.zone != 0) {
    FormatAddressTo(out, size, a);
  } else if (k == 0) {
    std::snprintf(out, size, "Main (not defined)");
  } else {
    std::snprintf(out, size, "AKA %2zu (not defined)", k);
  }
}

int SelectGroups(std::uint32_t& mask) {
  if (ui::OpenWindow(" Groups ", kGroupLeft, kGroupTop, kGroupRight, kGroupBottom) != 0) return 0;
  ui::ShowHelpLine("A-Z toggles a group, + or Ins selects all, - or Del none, Enter accepts");
  // Bits that stand for no letter are dropped here, so they are also gone from `mask` after Enter.
  std::uint32_t chosen = mask & kAllGroups;
  int result = -1;
  while (result < 0) {
    DrawGroups(chosen);
    const int key = ui::GetKey();
    const int n = GroupOfKey(key);
    if (n >= 0) {
      // Flips one bit: with A and C chosen (5), typing C gives 1, and typing it again gives 5.
      chosen ^= 1u << n;
    } else if (key == '+' || key == ui::kKeyIns) {
      chosen = kAllGroups;
    } else if (key == '-' || key == ui::kKeyDel) {
      chosen = 0;
    } else if (key == ui::kKeyEnter) {
      result = 1;
    } else if (key == ui::kKeyEscape) {
      result = 0;
    }
  }
  ui::CloseWindow();
  ui::ShowHelpLine(nullptr);
  // An empty choice accepted with Enter is a valid result: 1 is returned and `mask` becomes 0.
  if (result == 1) mask = chosen;
  return result;
}

int SelectOneGroup(std::uint32_t& group) {
  if (ui::OpenWindow(" Groups ", kGroupLeft, kGroupTop, kGroupRight, kGroupBottom) != 0) return 0;
  ui::ShowHelpLine("Type the letter of the group the area belongs to");
  std::uint32_t shown = 1;
  // Highlights one letter even if several bits are set, taking the highest: 5, for A and C, shows
  // C. With no bit set it shows A.
  for (int n = static_cast<int>(kGroupCount) - 1; n >= 0; --n) {
    if (group & (1u << n)) {
      shown = 1u << n;
      break;
    }
  }
  DrawGroups(shown);
  int result = -1;
  while (result < 0) {
    const int key = ui::GetKey();
    const int n = GroupOfKey(key);
    if (n >= 0) {
      // The letter is the answer at once, without Enter, and replaces the whole mask by its single
      // bit.
      group = 1u << n;
      result = 1;
    } else if (key == ui::kKeyEscape) {
      result = 0;
    }
  }
  ui::CloseWindow();
  ui::ShowHelpLine(nullptr);
  return result;
}

int SelectOwnAddresses(const char* title, std::uint16_t& mask) {
  OwnList own{mask, true};
  ListWindow list = OwnWindow(title, own);
  if (OpenList(list) != 0) return 0;
  ui::ShowHelpLine("Space toggles an AKA, + or Ins selects all, - or Del none, Enter accepts");
  int result = -1;
  while (result < 0) {
    DrawList(list);
    const int key = ui::GetKey();
    // Keys that move the bar are used up here; the next turn draws the list again.
    if (MoveInList(list, key)) continue;
    if (key == ' ') {
      own.mask = static_cast<std::uint16_t>(own.mask ^ (1u << list.current));
    } else if (key == '+' || key == ui::kKeyIns) {
      for (std::size_t k = 0; k < kAkaCount; ++k) {
        // Adds the defined addresses to the set without clearing others, so an undefined one
        // marked with Space stays marked.
        if (gConfig.akaList[k].address.zone != 0) own.mask = static_cast<std::uint16_t>(own.mask | (1u << k));
      }
    } else if (key == '-' || key == ui::kKeyDel) {
      own.mask = 0;
    } else if (key == ui::kKeyEnter) {
      result = 1;
    } else if (key == ui::kKeyEscape) {
      result = 0;
    }
  }
  ui::CloseWindow();
  ui::ShowHelpLine(nullptr);
  if (result == 1) mask = own.mask;
  return result;
}

int ChooseOwnAddress(int& index) {
  OwnList own;
  ListWindow list = OwnWindow(" Origin address ", own);
  // An index out of range leaves the bar where the list starts by default.
  if (index >= 0 && index < static_cast<int>(kAkaCount)) list.current = static_cast<std::size_t>(index);
  if (OpenList(list) != 0) return 0;
  int result = -1;
  while (result < 0) {
    DrawList(list);
    const int key = ui::GetKey();
    if (MoveInList(list, key)) continue;
    if (key == ui::kKeyEnter) result = 1;
    if (key == ui::kKeyEscape) result = 0;
  }
  ui::CloseWindow();
  if (result == 1) index = static_cast<int>(list.current);
  return result;
}

int AskNumber(const char* title, unsigned& value, unsigned maximum, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "%u", value);
  if (!AskField(title, text, digits + 1, ui::kFieldNumber)) return 0;
  unsigned long typed = 0;
  for (const char* p = text; *p >= '0' && *p <= '9'; ++p) {
    typed = typed * 10 + static_cast<unsigned>(*p - '0');
    // Held at the maximum after each digit, so a long input cannot overflow: with a maximum of
    // 200, "2500" runs 2, 25, 200, 200. An empty field gives 0.
    if (typed > maximum) typed = maximum;
  }
  value = static_cast<unsigned>(typed);
  return 1;
}

int AskText(const char* title, char* text, int size) {
  // Editing goes on in this copy, so Esc leaves `text` untouched. A larger `size` is cut to the
  // 128 bytes of the copy.
  char edited[128] = {};
  if (size > static_cast<int>(sizeof edited)) size = sizeof edited;
  std::snprintf(edited, static_cast<std::size_t>(size), "%s", text);
  if (!AskField(title, edited, size, ui::kFieldText)) return 0;
  std::snprintf(text, static_cast<std::size_t>(size), "%s", edited);
  return 1;
}

int AskSetOrReset() {
  constexpr char kQuestion[] = "(S)et or (R)eset ?";
  const int width = static_cast<int>(sizeof kQuestion) - 1 + 6;
  const int left = (ui::kColumns - width) / 2;
  // If the window cannot be opened, the answer is the same as for Esc, so the caller treats it as
  // a cancel.
  if (ui::OpenWindow(nullptr, left, 10, left + width - 1, 12) != 0) return ui::kKeyEscape;
  ui::PutText(kQuestion, left + 3, 11, ui::Color(ui::kColQuestion), ui::Color(ui::kColWindow), ui::kMonoBright);
  int answer = 0;
  while (answer == 0) {
    const int key = ui::GetKey();
    if (key == 's' || key == 'S') answer = 'S';
    if (key == 'r' || key == 'R') answer = 'R';
    if (key == ui::kKeyEscape) answer = ui::kKeyEscape;
  }
  ui::CloseWindow();
  return answer;
}

}  // namespace morvo::setup
