// The in-memory screen backend.
#include "setup/ui/memory_screen.h"

#include <cstdio>
#include <cstdlib>

#include "platform/bios_keys.h"

namespace morvo::ui {

// Plays queued keys back and records the screen last shown as each one is taken. Once the queue is
// empty ReadKey answers Esc, which lets open screens close one by one. It never waits, so the
// timeout has no effect.
void MemoryScreen::PushKeys(std::initializer_list<int> keys) {
  for (int key : keys) PushKey(key);
}

void MemoryScreen::PushText(std::string_view text) {
  // The cast keeps characters above 127 positive where char is signed.
  for (char c : text) PushKey(static_cast<unsigned char>(c));
}

int MemoryScreen::ReadKey(int timeoutMs) {
  (void)timeoutMs;
  if (keys_.empty()) {
    // The screen after the last queued key is kept too.
    if (escapesWhenEmpty_ == 0) atKey_.push_back(shown_);
    // Read 1001 in a row on an empty queue aborts; PushKey starts the count afresh.
    if (++escapesWhenEmpty_ > kMaxEscapesWhenEmpty) {
      std::fprintf(stderr, "MemoryScreen: the screen still reads keys after %d Esc\n",
                   kMaxEscapesWhenEmpty);
      std::abort();
    }
    return plat::kKeyEscape;
  }
  atKey_.push_back(shown_);
  const int key = keys_.front();
  keys_.pop_front();
  return key;
}

std::string ImageText(const plat::ScreenImage& image, int column, int row, int length) {
  std::string out;
  for (int c = column; c < column + length && c < plat::kScreenColumns; ++c) {
    // Cells off the screen are skipped, not padded: column -2 with length 5 gives three
    // characters.
    if (row >= 0 && row < plat::kScreenRows && c >= 0) {
      out.push_back(static_cast<char>(image.cells[row][c].ch));
    }
  }
  return out;
}

std::string ImageRow(const plat::ScreenImage& image, int row) {
  std::string out = ImageText(image, 0, row, plat::kScreenColumns);
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

}  // namespace morvo::ui
