// Helpers of the bundle tests: a system directory on a temp dir whose
// configuration is the run's gConfig, console capture, packet-like files,
// running the real archivers, and listing directories.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "common/config_record.h"
#include "common/run_paths.h"
#include "platform/console.h"
#include "platform/dos_names.h"
#include "platform/program_runner.h"
#include "testing/system_builder.h"
#include "testing/temp_dir.h"

namespace morvo::bundle_test {

// Runs a real program found in PATH (the test's own tool, not the code
// under test); true when it exited 0.
inline bool RunTool(std::vector<std::string> argv, const std::string& cwd = "") {
  std::string path;
  if (plat::FindProgram(argv[0], "", path) != plat::kProgramFound) return false;
  argv[0] = path;
  return plat::RunProgram(argv, cwd).status == 0;
}

inline bool HaveProgram(const char* name) {
  std::string path;
  return plat::FindProgram(name, "", path) == plat::kProgramFound;
}

// Names in `dir` (regular files and directories), sorted.
inline std::vector<std::string> ListDir(const std::string& dir) {
  std::vector<plat::DirEntry> found;
  (void)plat::FindFiles(dir, "*", found, true);
  std::vector<std::string> names;
  for (const auto& e : found) names.push_back(e.name);
  std::sort(names.begin(), names.end());
  return names;
}

// A packet-like body: a recognisable, compressible text of `size` bytes.
inline std::string PacketBody(const std::string& tag, std::size_t size = 2000) {
  std::string s;
  while (s.size() < size) s += tag + " packet data line\r";
  s.resize(size);
  return s;
}

class BundleFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    config_ = testing::BuildSystem(dir_.path());
    gConfig = config_;
    SetRunDirectories(dir_.path(), dir_.path());
    plat::SetConsoleCapture(&console_, false);
  }
  void TearDown() override { plat::SetConsoleCapture(nullptr, false); }

  void SetCommand(ArchiverEntry& entry, const std::string& command) {
    SetFixedText(entry.command, sizeof entry.command, command);
  }
  [[nodiscard]] std::string Inbound() const { return dir_.Sub("inbound"); }
  [[nodiscard]] std::string Outbound() const { return dir_.Sub("outbound"); }

  testing::TempDir dir_;
  ConfigRecord config_;
  std::string console_;
};

}  // namespace morvo::bundle_test
