// The Area Manager run in-process on the memory backend, on a MORVO.AR of
// the test's own in a temporary system directory.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "common/area_record.h"
#include "common/config_record.h"
#include "common/record_file_header.h"
#include "platform/dos_system.h"
#include "setup/area_manager.h"
#include "setup/setup_state.h"
#include "setup/ui/colors.h"
#include "setup/ui/keyboard.h"
#include "setup/ui/memory_screen.h"
#include "setup/ui/screen.h"
#include "testing/temp_dir.h"

namespace morvo::setup {

using ui::kKeyDel, ui::kKeyDown, ui::kKeyEnd, ui::kKeyEnter, ui::kKeyEscape, ui::kKeyF1, ui::kKeyF10;
using ui::kKeyHome, ui::kKeyIns, ui::kKeyLeft, ui::kKeyRight, ui::kKeyUp;
inline constexpr int kKeyF3 = kKeyF1 + 0x200, kKeyF4 = kKeyF1 + 0x300, kKeyF5 = kKeyF1 + 0x400,
                     kKeyF6 = kKeyF1 + 0x500;

inline AreaRecord Area(const char* tag, std::uint16_t board = 0, std::uint32_t group = 1) {
  AreaRecord r;
  SetFixedText(r.areaName, sizeof r.areaName, tag);
  r.board = board;
  r.group = group;
  r.options = kAreaActive;
  return r;
}

// The bytes of MORVO.AR holding `areas` as given (no order imposed), with
// a header of `headerSize` bytes and records of `recordSize`; the bytes
// beyond the known ones of header and records are a pattern.
inline std::string AreaFileBytes(const std::vector<AreaRecord>& areas, std::uint16_t headerSize = 50,
                                 std::uint16_t recordSize = 830) {
  RecordFileHeader h = NewRecordFileHeader(kAreaFile, 1000);
  h.headerSize = headerSize;
  h.recordSize = recordSize;
  h.totalRecords = static_cast<std::uint16_t>(areas.size());
  std::string file(headerSize + areas.size() * recordSize, '\0');
  auto* bytes = reinterpret_cast<std::uint8_t*>(file.data());
  EncodeRecordFileHeader(h, MutableBytes(bytes, kRecordFileHeaderSize));
  for (std::size_t i = kRecordFileHeaderSize; i < headerSize; ++i) file[i] = static_cast<char>(0xA0 + i);
  for (std::size_t n = 0; n < areas.size(); ++n) {
    const MutableBytes record(bytes + headerSize + n * recordSize, recordSize);
    for (std::size_t i = kAreaRecordSize; i < recordSize; ++i) record[i] = static_cast<std::uint8_t>(n * 31 + i);
    AreaRecord r = areas[n];
    r.signature = kAreaSignature;
    EncodeAreaRecord(r, record);
  }
  return file;
}

// MORVO.AR decoded (empty when missing or too short for its header).
inline std::vector<AreaRecord> DecodeAreaFile(const std::string& file) {
  std::vector<AreaRecord> out;
  if (file.size() < kRecordFileHeaderSize) return out;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(file.data());
  RecordFileHeader h;
  DecodeRecordFileHeader(Bytes(bytes, file.size()), h);
  for (std::size_t n = 0; n < h.totalRecords; ++n) {
    const std::size_t at = h.headerSize + n * h.recordSize;
    if (at + h.recordSize > file.size()) break;
    AreaRecord r;
    DecodeAreaRecord(Bytes(bytes + at, h.recordSize), r);
    out.push_back(r);
  }
  return out;
}

class AreaManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::SetFixedClock(1750000000);
    ui::ResetScreen();
    ui::SetScreenBackend(&screen);
    ui::ApplyColorSet(1);
    gSetup = SetupState{};
    gSetup.systemDir = dir.path() + "/";
    gSetup.defaults.record = FreshAreaDefaults();
    InitNewConfig(gConfig);
    gConfig.akaList[0].address = NodeAddress{2, 280, 1, 0};
    gConfig.akaList[1].address = NodeAddress{2, 280, 1, 5};
  }
  void TearDown() override {
    ui::SetScreenBackend(nullptr);
    ui::ResetScreen();
    plat::SetFixedClock(-1);
    gSetup = SetupState{};
    gConfig = ConfigRecord{};
  }

  void WriteAreas(const std::vector<AreaRecord>& areas) { dir.WriteFile("MORVO.AR", AreaFileBytes(areas)); }
  std::vector<AreaRecord> Saved() const { return DecodeAreaFile(dir.ReadFile("MORVO.AR")); }
  std::vector<std::string> SavedNames() const {
    std::vector<std::string> names;
    for (const AreaRecord& r : Saved()) names.emplace_back(r.areaName);
    return names;
  }

  // Runs the Area Manager on `keys` (then Esc for ever) with a fresh screen.
  void Run(const std::vector<int>& keys, const UnknownAreaList* newAreas = nullptr) {
    screen = ui::MemoryScreen();
    for (int k : keys) screen.PushKey(k);
    (void)RunAreaManager(newAreas);
  }

  // Every screen a key was read on: true when a row holds `text`.
  bool Seen(std::string_view text) const {
    for (std::size_t k = 0; k < screen.KeysRead(); ++k) {
      if (ShownAt(k, text)) return true;
    }
    return false;
  }
  bool ShownAt(std::size_t key, std::string_view text) const {
    for (int row = 0; row < ui::kRows; ++row) {
      if (ui::ImageRow(screen.AtKey(key), row).find(text) != std::string::npos) return true;
    }
    return false;
  }
  // The screen at key `k` as text, for failure messages.
  std::string Screen(std::size_t k) const {
    std::string s;
    for (int row = 0; row < ui::kRows; ++row) s += ui::ImageRow(screen.AtKey(k), row) + "\n";
    return s;
  }

  testing::TempDir dir;
  ui::MemoryScreen screen;
};

}  // namespace morvo::setup
