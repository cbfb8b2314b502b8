// A screen backend in memory, for tests: keys are queued beforehand, every
// presented screen is kept, and the screen at each key read can be looked
// at afterwards.
#pragma once

#include <cstddef>
#include <deque>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "platform/screen_backend.h"

namespace morvo::ui {

class MemoryScreen final : public plat::ScreenBackend {
 public:
  // `colour`: what HasColour reports (the automatic mode's choice).
  explicit MemoryScreen(bool colour = true) : colour_(colour) {}

  // Queues key words, or every character of `text` as its key.
  void PushKeys(std::initializer_list<int> keys);
  void PushKey(int key) {
    keys_.push_back(key);
    escapesWhenEmpty_ = 0;
  }
  void PushText(std::string_view text);
  [[nodiscard]] std::size_t KeysLeft() const { return keys_.size(); }

  // The last screen presented (a blank one before any).
  [[nodiscard]] const plat::ScreenImage& Shown() const { return shown_; }
  // The screen as it stood when key `n` (0 the first queued) was read;
  // the one after the last queued key is the next, once it was waited for.
  [[nodiscard]] const plat::ScreenImage& AtKey(std::size_t n) const { return atKey_.at(n); }
  [[nodiscard]] std::size_t KeysRead() const { return atKey_.size(); }
  // How often the backend left and re-entered full-screen mode.
  [[nodiscard]] int Suspensions() const { return suspensions_; }

  // Once the queue is empty every read returns Esc, so that any screen
  // can be left; after this many such reads the test is stuck and the
  // process aborts with a message.
  static constexpr int kMaxEscapesWhenEmpty = 1000;

  [[nodiscard]] bool HasColour() const override { return colour_; }
  void Show(const plat::ScreenImage& image) override { shown_ = image; }
  [[nodiscard]] int ReadKey(int timeoutMs) override;
  void Suspend() override { ++suspensions_; }
  void Resume() override {}

 private:
  bool colour_;
  std::deque<int> keys_;
  plat::ScreenImage shown_;
  std::vector<plat::ScreenImage> atKey_;
  int suspensions_ = 0;
  int escapesWhenEmpty_ = 0;
};

// The characters of `length` cells of `image` from (column, row), code page 437.
[[nodiscard]] std::string ImageText(const plat::ScreenImage& image, int column, int row, int length);
// A whole row of `image` without its trailing blanks.
[[nodiscard]] std::string ImageRow(const plat::ScreenImage& image, int row);

}  // namespace morvo::ui
