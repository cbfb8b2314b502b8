// The scrolling list window.
#include "setup/list_window.h"

#include <cstdio>

#include "setup/ui/colors.h"
#include "setup/ui/keyboard.h"
#include "setup/ui/screen.h"
#include "setup/ui/window.h"

namespace morvo::setup {

// Draws a framed list and moves its selection, with all state in the caller's ListWindow.
// MoveInList changes only the numbers; DrawList brings them into range and paints, so a key shows
// only after a draw. The frame uses the top and bottom lines: top 3 and bottom 10 leave 6 rows.
int ListRows(const ListWindow& list) { return list.bottom - list.top - 1; }

int OpenList(const ListWindow& list) {
  return ui::OpenWindow(list.title, list.left, list.top, list.right, list.bottom);
}

void DrawList(ListWindow& list) {
  const auto rows = static_cast<std::size_t>(ListRows(list));
  if (list.count == 0) {
    list.current = list.first = 0;
  } else {
    // The caller may have removed lines since the last draw.
    if (list.current >= list.count) list.current = list.count - 1;
    if (list.current < list.first) list.first = list.current;
    // Scrolls just far enough: with 6 rows and first 0, current 6 gives first 1.
    if (list.current >= list.first + rows) list.first = list.current - rows + 1;
  }
  const int width = list.right - list.left - 1;
  for (std::size_t r = 0; r < rows; ++r) {
    const int row = list.top + 1 + static_cast<int>(r);
    const std::size_t i = list.first + r;
    // One blank before every line, as in the menus.
    char line[96] = " ";
    if (list.count == 0 && r == 0) {
      std::snprintf(line, sizeof line, " %s", list.emptyText);
    } else if (i < list.count) {
      // Starts after the leading blank, so the callback gets one byte less.
      list.text(list.data, i, line + 1, sizeof line - 1);
    } else {
      line[0] = '\0';
    }
    // Tested before the mark, so a marked line under the selection looks selected.
    if (i < list.count && i == list.current) {
      ui::PutField(line, ' ', width, list.left + 1, row, ui::Color(ui::kColSelected),
                   ui::Color(ui::kColSelectedBack), ui::kMonoReverse);
    } else if (i < list.count && list.marked != nullptr && list.marked(list.data, i)) {
      ui::PutField(line, ' ', width, list.left + 1, row, 15, ui::Color(ui::kColWindow), ui::kMonoBright);
    } else {
      ui::PutField(line, ' ', width, list.left + 1, row, ui::Color(ui::kColLabel),
                   ui::Color(ui::kColWindow), ui::kMonoNormal);
    }
  }
}

bool MoveInList(ListWindow& list, int key) {
  const auto rows = static_cast<std::size_t>(ListRows(list));
  // An unsigned count - 1 would wrap on an empty list.
  const std::size_t last = list.count == 0 ? 0 : list.count - 1;
  switch (key) {
    case ui::kKeyUp:
      if (list.current > 0) --list.current;
      return true;
    case ui::kKeyDown:
      if (list.current < last) ++list.current;
      return true;
    case ui::kKeyPgUp:
      list.current = list.current > rows ? list.current - rows : 0;
      list.first = list.first > rows ? list.first - rows : 0;
      return true;
    case ui::kKeyPgDn:
      // With 6 rows and last 9, current 2 goes to 8 and then to 9.
      list.current = list.current + rows < last ? list.current + rows : last;
      list.first += rows;
      // Near the end a full page could put the top row past the selection.
      if (list.first > list.current) list.first = list.current;
      return true;
    case ui::kKeyHome:
    case ui::kKeyCtrlPgUp:
      list.current = 0;
      return true;
    case ui::kKeyEnd:
    case ui::kKeyCtrlPgDn:
      list.current = last;
      return true;
    default:
      return false;
  }
}

}  // namespace morvo::setup
