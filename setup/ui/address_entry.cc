// ParseAddress and AskAddress.
#include "setup/ui/address_entry.h"

#include <cstdint>

#include "common/config_record.h"
#include "setup/ui/dialogs.h"
#include "setup/ui/edit_field.h"
#include "setup/ui/keyboard.h"
#include "setup/ui/menu.h"
#include "setup/ui/screen.h"
#include "setup/ui/window.h"

namespace morvo::ui {
namespace {

// One number of 1-5 digits up to 65535 at *p.
bool Number(const char*& p, std::uint16_t& value) {
  std::uint32_t v = 0;
  int digits = 0;
  while (*p >= '0' && *p <= '9') {
    v = v * 10 + static_cast<std::uint32_t>(*p++ - '0');
    // Checked after each digit, so v cannot overflow: "65536" fails at its fifth digit, and
    // "000001" at its sixth although its value is 1.
    if (++digits > 5 || v > 0xFFFF) return false;
  }
  value = static_cast<std::uint16_t>(v);
  return digits > 0;
}

bool Expect(const char*& p, char c) {
  if (*p != c) return false;
  ++p;
  return true;
}

// "[.point]" and the end of the text.
bool PointAndEnd(const char*& p, NodeAddress& a) {
  // Cleared first so that an own address's point is not inherited: "5/6" with own address 2:3/4.7
  // gives 2:5/6.
  a.point = 0;
  // The comma steps past the dot before the number is read; a dot without digits fails.
  if (*p == '.' && !(++p, Number(p, a.point))) return false;
  return *p == '\0';
}

bool ReadFull(const char* p, NodeAddress& a) {
  // Parts are stored as they are read, so a failed attempt can leave the address half filled.
  return Number(p, a.zone) && Expect(p, ':') && Number(p, a.net) && Expect(p, '/') &&
         Number(p, a.node) && PointAndEnd(p, a);
}

bool ReadNetNode(const char* p, NodeAddress& a) {
  return Number(p, a.net) && Expect(p, '/') && Number(p, a.node) && PointAndEnd(p, a);
}

bool ReadNode(const char* p, NodeAddress& a) { return Number(p, a.node) && PointAndEnd(p, a); }

bool ReadPoint(const char* p, NodeAddress& a) {
  return Expect(p, '.') && Number(p, a.point) && *p == '\0';
}

}  // namespace

int ParseAddress(const char* text, int ownIndex, NodeAddress& out) {
  out = NodeAddress{};
  if (text == nullptr || text[0] == '\0') return 1;
  NodeAddress a;
  // Tried before own addresses are looked up, so a complete address works when none is defined.
  if (ReadFull(text, a)) {
    out = a;
    return 1;
  }
  const AkaEntry* own = nullptr;
  // An index out of range or an entry with zone 0 falls back to entry 0.
  if (ownIndex >= 0 && ownIndex < static_cast<int>(kAkaCount) &&
      gConfig.akaList[ownIndex].address.zone != 0) {
    own = &gConfig.akaList[ownIndex];
  } else if (gConfig.akaList[0].address.zone != 0) {
    own = &gConfig.akaList[0];
  }
  if (own == nullptr) {
    MessageBox(" No default zone/net/node available");
    return 0;
  }
  a = own->address;
  // Each further form restarts from the own address, because a failed one may have overwritten
  // parts: for "12", ReadNetNode stores 12 as the net before it misses the '/'.
  if (ReadNetNode(text, a) || (a = own->address, ReadNode(text, a)) ||
      (a = own->address, ReadPoint(text, a))) {
    out = a;
    return 1;
  }
  MessageBox("Invalid node number");
  return 0;
}

NodeAddress AskAddress(const char* title, int column, int row, int ownIndex) {
  constexpr int kWidth = 24 + 4;
  // With 80 columns, column 60 moves to 52 and the window ends at column 79.
  if (column + kWidth - 1 >= kColumns) column = kColumns - kWidth;
  if (column < 0) column = 0;
  if (row + 2 >= kRows) row = kRows - 3;
  NodeAddress result{};
  if (OpenWindow(title, column, row, column + kWidth - 1, row + 2) != 0) return result;
  char text[25] = {};
  const int key = EditField(text, 25, column + 2, row + 1, kFieldAddress);
  // Parsed while the window is open, so an error message appears over it; other keys leave the
  // result all zero.
  if (key == kKeyEnter) (void)ParseAddress(text, ownIndex, result);
  CloseWindow();
  return result;
}

}  // namespace morvo::ui
