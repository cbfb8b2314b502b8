// The setup program run in-process on the memory backend, in a system
// directory of the test's own.
#pragma once

#include <array>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "common/config_record.h"
#include "platform/dos_system.h"
#include "setup/setup_program.h"
#include "setup/ui/keyboard.h"
#include "setup/ui/memory_screen.h"
#include "setup/ui/screen.h"
#include "testing/system_builder.h"
#include "testing/temp_dir.h"

namespace morvo::setup {

class SetupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::SetFixedClock(1750000000);
    ui::SetScreenBackend(&screen);
  }
  void TearDown() override {
    ui::SetScreenBackend(nullptr);
    ui::ResetScreen();
    plat::SetFixedClock(-1);
  }

  // Runs the program with `args` on `keys` (then Esc for ever) in dir.
  SetupEnd Run(std::initializer_list<int> keys, std::vector<std::string> args = {},
               int lockWaitMs = kLockWaitMs) {
    for (int k : keys) screen.PushKey(k);
    SetupRun run;
    run.args = std::move(args);
    run.systemDir = dir.path() + "/";
    run.lockWaitMs = lockWaitMs;
    return RunSetup(run);
  }

  // Every screen the run read a key on: true when one holds `text`.
  bool Seen(std::string_view text) const {
    for (std::size_t k = 0; k < screen.KeysRead(); ++k) {
      for (int row = 0; row < ui::kRows; ++row) {
        if (ui::ImageRow(screen.AtKey(k), row).find(text) != std::string::npos) return true;
      }
    }
    return false;
  }

  std::string File(std::string_view name) const { return dir.ReadFile(name); }

  void WriteConfig(const ConfigRecord& c) const { ASSERT_TRUE(testing::WriteConfigFile(dir.path(), c)); }

  // MORVO.CFG decoded (a short file's missing bytes as 0).
  ConfigRecord SavedConfig() const {
    const std::string image = File("MORVO.CFG");
    ConfigRecord c;
    DecodeConfig(Bytes(reinterpret_cast<const std::uint8_t*>(image.data()), image.size()), c);
    return c;
  }

  testing::TempDir dir;
  ui::MemoryScreen screen;
};

// A new configuration at version 0.94 with a main address.
inline ConfigRecord BasicConfig() {
  ConfigRecord c;
  InitNewConfig(c);
  c.akaList[0].address = NodeAddress{2, 280, 1, 0};
  return c;
}

}  // namespace morvo::setup
