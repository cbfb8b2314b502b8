// The memory backend set up for a test of the screen framework: colour
// set 0, no clock, no hooks, an empty configuration.
#pragma once

#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "common/config_record.h"
#include "platform/screen_backend.h"
#include "setup/ui/colors.h"
#include "setup/ui/keyboard.h"
#include "setup/ui/memory_screen.h"
#include "setup/ui/menu.h"
#include "setup/ui/screen.h"

namespace morvo::ui {

class UiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetScreen();
    ApplyColorSet(0);
    SetClockShown(false);
    SetRuleCheck(nullptr);
    SetJamBaseChanged(nullptr);
    SetItemChanged(nullptr);
    gConfig = ConfigRecord{};
    SetScreenBackend(&screen);
    InitScreen(kScreenColour);
  }
  void TearDown() override {
    SetScreenBackend(nullptr);
    ResetScreen();
  }

  MemoryScreen screen;
};

// True when some row of `image` holds `text`.
inline bool ImageHas(const plat::ScreenImage& image, std::string_view text) {
  for (int row = 0; row < kRows; ++row) {
    if (ImageRow(image, row).find(text) != std::string::npos) return true;
  }
  return false;
}

// Every screen the test saw, one after the other: true when one holds `text`.
inline bool AnyScreenHas(const MemoryScreen& screen, std::string_view text) {
  for (std::size_t k = 0; k < screen.KeysRead(); ++k) {
    if (ImageHas(screen.AtKey(k), text)) return true;
  }
  return false;
}

}  // namespace morvo::ui
