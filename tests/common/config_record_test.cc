// The configuration image: every byte survives a round trip, fields land at
// their offsets, new and older configurations follow their rules.
#include "common/config_record.h"

#include <array>
#include <cstring>
#include <random>
#include <string>

#include <gtest/gtest.h>

namespace morvo {
namespace {

using Image = std::array<std::uint8_t, kConfigSize>;

TEST(ConfigRecord, AnyImageRoundTripsByteForByte) {
  std::mt19937 rng(7);
  for (int round = 0; round < 4; ++round) {
    Image in;
    // Round 0 sets the top bit of each byte, so a field that is sign-extended on its way through
    // the record would spoil its neighbours. The other rounds use plain random bytes; the fixed
    // seed keeps a failure repeatable.
    for (auto& b : in) b = static_cast<std::uint8_t>(rng() | (round == 0 ? 0x80 : 0));
    ConfigRecord c;
    DecodeConfig(in, c);
    // Starts as zeros, so a byte that EncodeConfig leaves out differs from the input wherever the
    // input is not 0.
    Image out{};
    EncodeConfig(c, out);
    ASSERT_EQ(std::memcmp(in.data(), out.data(), kConfigSize), 0) << "round " << round;
  }
}

TEST(ConfigRecord, FieldsLandAtTheirOffsets) {
  ConfigRecord c;
  c.versionMinor = 94;
  c.mgrOptions = 0x8001;
  c.akaList[0].address = {2, 280, 1, 0};
  c.akaList[15].fakeNet = 0xFEDC;
  c.netmailBoard[1] = 0x00C8;
  c.genOptions = 0x0002;
  c.mbOptions = kMbSharing | kMbQuickToss;
  c.mailOptions = kMailDupeDetection;
  c.logInfo = 0x0040;
  c.logStyle = 3;
  SetFixedText(c.sysOpName, sizeof c.sysOpName, "Sysop \x8E");
  SetFixedText(c.bbsPath, sizeof c.bbsPath, "/mb/");
  SetFixedText(c.autoGoldEdAreasPath, sizeof c.autoGoldEdAreasPath, "G");
  SetFixedText(c.unArc.command, sizeof c.unArc.command, "A");
  c.customArc.memRequired = 0x1234;
  c.netmailBoardInfo[10].options = 0xC000;
  c.netmailBoardInfo[1].altGroupRA[2] = 0x0507;
  SetFixedText(c.netmailBoardInfo[10].comment, sizeof c.netmailBoardInfo[10].comment, "Z");
  c.netmailBoardInfo[2].flagsSysRA[3] = 0xFF;
  SetFixedText(c.groupDescription[25], 27, "Y");
  SetFixedText(c.pmUsers[7].name, 36, "P");
  SetFixedText(c.rar.command, sizeof c.rar.command, "R");
  c.uplinks[15].options = 0x0011;
  c.uplinks[0].groups = 0x80000001u;
  Image b{};
  EncodeConfig(c, b);
  struct Case { const char* what; std::size_t off; std::uint8_t value; };
  // Offsets are written as base + index * stride + byte. The fields of netmailBoardInfo lie in
  // separate arrays, not board by board: the options of board 10 are at 0x853 + 10 * 2, with + 1
  // for the high byte, and its comment at 0xDCF + 10 * 51. Words are stored low byte first, so net
  // 280 (0x118) shows 0x18 at 0x030.
  const Case cases[] = {
      {"versionMinor", 0x001, 94},       {"mgrOptions high", 0x02D, 0x80},
      {"main zone", 0x02E, 2},           {"main net low", 0x030, 280 & 0xFF},
      {"aka 15 fakenet", 0x0CC, 0xDC},   {"aka 15 fakenet high", 0x0CD, 0xFE},
      {"netmail board 1", 0x0D0, 0xC8},  {"genOptions", 0x0EE, 0x02},
      {"mbOptions high", 0x0F1, 0x14},   {"mailOptions high", 0x0F3, 0x01},
      {"logInfo", 0x108, 0x40},          {"logStyle", 0x10A, 3},
      {"sysOpName", 0x152, 'S'},         {"sysOpName high byte", 0x158, 0x8E},
      {"bbsPath", 0x200, '/'},           {"AREAS.GLD path", 0x4D0, 'G'},
      {"unArc", 0x500, 'A'},             {"customArc mem", 0x7FE, 0x34},
      {"nb 10 options", 0x853 + 20 + 1, 0xC0},
      {"nb 1 alt group 3", 0x8E2 + 6 + 4, 0x07},
      {"nb 10 comment", 0xDCF + 510, 'Z'},
      {"nb 2 sysop flag D", 0xD77 + 8 + 3, 0xFF},
      {"group Z", 0xA00 + 25 * 27, 'Y'}, {"pm user 8", 0x1000 + 7 * 64, 'P'},
      {"rar", 0x1AB0, 'R'},              {"uplink 16 options", 0x1C00 + 15 * 64 + 0x35, 0x11},
      {"uplink 1 groups top", 0x1C00 + 0x33, 0x80},
  };
  for (const Case& k : cases) EXPECT_EQ(b[k.off], k.value) << k.what;
}

TEST(ConfigRecord, ShortImageReadsMissingBytesAsZero) {
  Image full;
  full.fill(0xAA);
  ConfigRecord c;
  // The uplinks end the image: 0x1C00 + 16 * 64 = 8192. With 8191 bytes just the last one is
  // missing, which is reserved[8] of uplink 15, while reserved[7] still comes from the input.
  DecodeConfig(std::span<const std::uint8_t>(full.data(), 8191), c);
  EXPECT_EQ(c.uplinks[15].reserved[8], 0);
  EXPECT_EQ(c.uplinks[15].reserved[7], 0xAA);
}

TEST(ConfigRecord, NewConfigurationDefaults) {
  ConfigRecord c;
  InitNewConfig(c);
  EXPECT_EQ(c.versionMajor, 0);
  EXPECT_EQ(c.versionMinor, 94);
  EXPECT_EQ(c.colorSet, 1);
  EXPECT_EQ(c.mailOptions, 0x0104);
  EXPECT_EQ(c.genOptions, 0x001D);
  EXPECT_EQ(c.logInfo, 0x007F);
  EXPECT_STREQ(c.unZip.command, "unzip -o -j -qq %a -d %f");
  EXPECT_STREQ(c.rar.command, "");
  EXPECT_STREQ(c.unGus.command, "7z e -y -bd -o%f %a");
  EXPECT_STREQ(c.customArc.command, "");
  EXPECT_EQ(c.zip.memRequired, 0);
  EXPECT_EQ(c.akaList[0].address.zone, 0);
}

TEST(ConfigRecord, OlderFileConversions) {
  ConfigRecord c;
  // Board 201 is the first value past the limit and is cleared; record d below holds the limit
  // itself, 200, and keeps it.
  c.recBoard = 201;
  c.bbsProgram = 0;
  c.genOptions = 0xFFFF;
  ConvertOlderConfig(c);
  EXPECT_EQ(c.recBoard, 0);
  EXPECT_EQ(c.bbsProgram, 4);
  EXPECT_EQ(c.genOptions, 0x7FFF);

  ConfigRecord d;
  d.recBoard = 200;
  d.bbsProgram = 2;
  // The top bit of genOptions does not go unconditionally: 0xFFFF above lost it, while 0x8000 in
  // this record stays.
  d.genOptions = 0x8000;
  ConvertOlderConfig(d);
  EXPECT_EQ(d.recBoard, 200);
  EXPECT_EQ(d.bbsProgram, 2);
  EXPECT_EQ(d.genOptions, 0x8000);

  // With recoveryBoard false the board number is left alone, although 250 is over the limit of
  // 200.
  ConfigRecord e;
  e.recBoard = 250;
  ConvertOlderConfig(e, /*recoveryBoard=*/false);
  EXPECT_EQ(e.recBoard, 250);
}

TEST(ConfigRecord, SetupVersionRule) {
  struct Case { std::uint8_t major, minor; int result; std::uint8_t after; };
  // Minor versions 92 and 93 are raised to 94, and 94 is taken as it is. A refused record must
  // come back unchanged, so `after` repeats its own minor version. A major version other than 0 is
  // refused even when the minor one would do.
  const Case cases[] = {
      {0, 94, kConfigVersionCurrent, 94}, {0, 92, kConfigVersionRaised, 94},
      {0, 93, kConfigVersionRaised, 94},  {0, 91, kConfigVersionRefused, 91},
      {0, 95, kConfigVersionRefused, 95}, {0, 36, kConfigVersionRefused, 36},
      {1, 94, kConfigVersionRefused, 94}, {1, 92, kConfigVersionRefused, 92},
  };
  for (const Case& c : cases) {
    ConfigRecord r;
    r.versionMajor = c.major;
    r.versionMinor = c.minor;
    // This call may change the record, so the two version checks have to come after it.
    EXPECT_EQ(AcceptConfigVersion(r), c.result) << int(c.major) << "." << int(c.minor);
    EXPECT_EQ(r.versionMinor, c.after) << int(c.major) << "." << int(c.minor);
    EXPECT_EQ(r.versionMajor, c.major);
  }
}

}  // namespace
}  // namespace morvo
