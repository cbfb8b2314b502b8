// MORVO.CFG and MORVO.ARD as the setup program reads and saves them: the
// defaults file's forms, what a later version stored beyond the known
// bytes, and a kill while MORVO.CFG is saved.
#include "setup/config_files.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/area_record.h"
#include "common/record_file_header.h"
#include "platform/dos_error.h"
#include "platform/dos_names.h"
#include "platform/dos_system.h"
#include "testing/temp_dir.h"

namespace morvo::setup {
namespace {

// Writes configuration and area-defaults files of known bytes into a temporary directory, loads
// them, saves them again, and checks both the record in memory and the bytes on disk. The first
// two helpers build an encoded header and record, which the defaults tests join into a whole file,
// then cut or lengthen to get each form. The configuration tests start instead from a short image
// or from two encoded configurations. The last test forks a child that saves without pause, kills
// it, and compares the file with both complete images.
std::string Header(int kind, std::uint16_t headerSize, std::uint16_t recordSize, std::uint16_t records) {
  RecordFileHeader h = NewRecordFileHeader(kind, 1000);
  h.headerSize = headerSize;
  h.recordSize = recordSize;
  h.totalRecords = records;
  std::string image(headerSize, '\0');
  EncodeRecordFileHeader(h, MutableBytes(reinterpret_cast<std::uint8_t*>(image.data()), image.size()));
  // Bytes past the known header get 0xA0 + i, so a 64-byte header holds 0xD2 at offset 50 and 0xDF
  // at offset 63, and a save that zeroed or shifted them would show.
  for (std::size_t i = kRecordFileHeaderSize; i < headerSize; ++i) image[i] = static_cast<char>(0xA0 + i);
  return image;
}

// A defaults record of `size` bytes: known fields set, the tail a pattern.
std::string Record(std::size_t size) {
  std::string image(size, '\0');
  for (std::size_t i = kAreaRecordSize; i < size; ++i) image[i] = static_cast<char>(i * 7);
  AreaRecord r;
  r.signature = kAreaDefaultsSignature;
  // The active bit is set besides security because a load that falls back to the defaults gives
  // security alone, so the options word tells the two outcomes apart.
  r.options = kAreaActive | kAreaSecurity;
  r.days = 30;
  SetFixedText(r.originLine, sizeof r.originLine, "Defaults origin");
  EncodeAreaRecord(r, MutableBytes(reinterpret_cast<std::uint8_t*>(image.data()), image.size()));
  return image;
}

TEST(AreaDefaultsFile, FormsOfTheFile) {
  struct Case {
    const char* what;
    std::string file;       // "" : no file
    bool kept;              // still there after loading
    std::uint16_t options;  // of the record loaded
  };
  const std::string header = Header(kAreaDefaultsFile, 50, 830, 1);
  const Case cases[] = {
      {"no file", "", false, kAreaSecurity},
      {"a valid file", header + Record(830), true, kAreaActive | kAreaSecurity},
      {"no record yet", Header(kAreaDefaultsFile, 50, 830, 0), true, kAreaSecurity},
      {"its record cut short", header + Record(830).substr(0, 400), true, kAreaSecurity},
      {"an area file under the name", Header(kAreaFile, 50, 830, 1) + Record(830), false, kAreaSecurity},
      {"records too small", Header(kAreaDefaultsFile, 50, 800, 1) + Record(830).substr(0, 800), false, kAreaSecurity},
      {"shorter than a header", header.substr(0, 30), false, kAreaSecurity},
  };
  for (const Case& c : cases) {
    testing::TempDir dir;
    // Written in lower case while the check below asks for MORVO.ARD, so a kept file must be found
    // without regard to case.
    if (!c.file.empty()) dir.WriteFile("morvo.ard", c.file);
    AreaDefaults d;
    LoadAreaDefaults(dir.path(), d);
    EXPECT_EQ(d.record.options, c.options) << c.what;
    EXPECT_EQ(plat::FileExists(dir.Sub("MORVO.ARD")), c.kept) << c.what;
    // Saved again: one whole record under a valid header, in the spelling found.
    plat::SetFixedClock(2000);
    ASSERT_TRUE(SaveAreaDefaults(dir.path(), d)) << c.what;
    plat::SetFixedClock(-1);
    // A kept file is saved under its lower-case name, while one gone after loading is replaced by
    // a new file in upper case.
    const std::string saved = dir.ReadFile(c.kept ? "morvo.ard" : "MORVO.ARD");
    ASSERT_EQ(saved.size(), 50u + 830u) << c.what;
    RecordFileHeader h;
    DecodeRecordFileHeader(Bytes(reinterpret_cast<const std::uint8_t*>(saved.data()), 50), h);
    EXPECT_EQ(CheckRecordFileHeader(kAreaDefaultsFile, h), 1) << c.what;
    EXPECT_EQ(h.totalRecords, 1) << c.what;
    EXPECT_EQ(h.lastModified, 2000u) << c.what;
    EXPECT_EQ(saved.substr(50, 2), "AD") << c.what;
  }
}

TEST(AreaDefaultsFile, WhatALaterVersionStoredSurvives) {
  testing::TempDir dir;
  const std::string header = Header(kAreaDefaultsFile, 64, 900, 2);
  const std::string record = Record(900);
  dir.WriteFile("MORVO.ARD", header + record + Record(900));
  AreaDefaults d;
  LoadAreaDefaults(dir.path(), d);
  EXPECT_STREQ(d.record.originLine, "Defaults origin");
  EXPECT_EQ(d.record.days, 30);
  d.record.days = 45;
  ASSERT_TRUE(SaveAreaDefaults(dir.path(), d));
  const std::string saved = dir.ReadFile("MORVO.ARD");
  ASSERT_EQ(saved.size(), 64u + 900u) << "one record";
  EXPECT_EQ(saved.substr(50, 14), header.substr(50, 14)) << "the longer header's bytes";
  EXPECT_EQ(saved[46], 1);
  std::string expected = record;
  // Only this byte may differ from the record first written: 30 becomes 45, and the tail past the
  // known fields has to come through the load and the save unchanged.
  expected[area_rec::days.off] = 45;
  EXPECT_EQ(saved.substr(64), expected) << "the known fields and the unknown tail";
}

TEST(ConfigFile, ShortAndEmptyFiles) {
  testing::TempDir dir;
  ConfigRecord c;
  EXPECT_EQ(LoadConfigFile(dir.path(), c), kConfigNew);
  EXPECT_STREQ(c.unZip.command, "unzip -o -j -qq %a -d %f");
  dir.WriteFile("Morvo.Cfg", "");
  EXPECT_EQ(LoadConfigFile(dir.path(), c), kConfigNew) << "empty";
  std::string image(kConfigSize - 1, '\x41');
  // The other bytes are 0x41, so 94 read back as the minor version shows that offset 1 was taken
  // from the file.
  image[1] = 94;
  dir.WriteFile("Morvo.Cfg", image);
  EXPECT_EQ(LoadConfigFile(dir.path(), c), kConfigLoaded);
  EXPECT_EQ(c.versionMinor, 94);
  EXPECT_EQ(c.uplinks[15].reserved[8], 0) << "the missing last byte";
  EXPECT_EQ(c.uplinks[15].reserved[7], 0x41);
  // Saved over the file in the spelling found, the owner's only.
  ASSERT_TRUE(SaveConfigFile(dir.path(), c));
  EXPECT_EQ(dir.ReadFile("Morvo.Cfg").size(), kConfigSize);
  std::vector<std::string> names;
  ASSERT_EQ(plat::ListNames(dir.path(), names), plat::kDosOk);
  EXPECT_EQ(names, std::vector<std::string>{"Morvo.Cfg"}) << "no second file, no temporary left";
  // A first setup's system directory is made when it is saved.
  ASSERT_TRUE(SaveConfigFile(dir.Sub("new/system/"), c));
  EXPECT_EQ(dir.ReadFile("new/system/MORVO.CFG").size(), kConfigSize);
}

// A kill at any moment of saving leaves MORVO.CFG as it was or as it was
// to become, never a mixture or a part.
TEST(ConfigFile, AKillWhileSavingLeavesTheOldOrTheNewFile) {
  testing::TempDir dir;
  ConfigRecord a, b;
  InitNewConfig(a);
  InitNewConfig(b);
  // The two configurations differ across this whole block, so a file joined from both of them
  // inside it would match neither image.
  for (std::size_t i = 0; i < sizeof b.reserved1200; ++i) b.reserved1200[i] = 0xB5;
  SetFixedText(b.sysOpName, sizeof b.sysOpName, "Second");
  std::array<std::uint8_t, kConfigSize> imageA{}, imageB{};
  EncodeConfig(a, imageA);
  EncodeConfig(b, imageB);
  // A complete file has to be there before the first kill, since a child stopped early in its
  // first save may have changed nothing yet.
  ASSERT_TRUE(SaveConfigFile(dir.path(), a));
  std::mt19937 random(12345);
  int sawA = 0, sawB = 0;
  for (int round = 0; round < 20; ++round) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The child starts with b, as n is 0, and then alternates. It leaves this loop only by being
      // killed, so it never reaches the parent's assertions or the destructor of dir.
      for (unsigned n = 0;; ++n) (void)SaveConfigFile(dir.path(), n % 2 ? a : b);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 20000));
    ASSERT_EQ(kill(child, SIGKILL), 0);
    int status = 0;
    // Waiting for the child's end before reading makes sure that no save is still under way while
    // the file is compared.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    const std::string file = dir.ReadFile("MORVO.CFG");
    const bool isA = file == std::string(imageA.begin(), imageA.end());
    const bool isB = file == std::string(imageB.begin(), imageB.end());
    EXPECT_TRUE(isA || isB) << "round " << round << ": " << file.size() << " bytes";
    sawA += isA;
    sawB += isB;
  }
  EXPECT_GT(sawA + sawB, 0);
}

}  // namespace
}  // namespace morvo::setup
