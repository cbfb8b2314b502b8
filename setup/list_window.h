// A framed window showing a list of lines, one of them selected, that
// scrolls as the selection moves: the area list, the connected-systems
// editor and the address and group choosers of the Area Manager are built
// on it. The caller reads the keys and gives the movement keys to
// MoveInList.
#pragma once

#include <cstddef>

namespace morvo::setup {

struct ListWindow {
  const char* title = nullptr;
  int left = 0, top = 0, right = 0, bottom = 0;  // the frame's corners
  std::size_t count = 0;    // lines
  std::size_t current = 0;  // the selected line (below count, or 0)
  std::size_t first = 0;    // the line on the first row
  // Writes line `i` into `out` (`size` bytes, NUL-terminated).
  void (*text)(const void* data, std::size_t i, char* out, std::size_t size) = nullptr;
  // Marked lines are shown bright (nullptr: none is).
  bool (*marked)(const void* data, std::size_t i) = nullptr;
  const void* data = nullptr;
  const char* emptyText = "Empty";  // shown on the first row when there is no line
};

// Rows inside the frame.
[[nodiscard]] int ListRows(const ListWindow& list);

// Opens the window (0) or gives 1 when it does not open.
[[nodiscard]] int OpenList(const ListWindow& list);

// Keeps `current` in range and on the screen, then draws every row, the
// selected one highlighted.
void DrawList(ListWindow& list);

// Up, Down, PgUp, PgDn, Home, End, Ctrl-PgUp and Ctrl-PgDn move the
// selection (no wrapping). Returns true when `key` was one of them.
bool MoveInList(ListWindow& list, int key);

}  // namespace morvo::setup
