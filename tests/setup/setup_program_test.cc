// sarvekx on the memory backend: start-up (switches, new and older
// configurations, MORVO.BDE, the lock), leaving (the save question,
// saving, its failures), the colour set, the board pickers, the uplink
// editor, the note on "Local PKTs" and the screens that are not built yet.
#include "setup/setup_program.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/area_record.h"
#include "common/lock_file.h"
#include "common/record_file.h"
#include "common/unknown_areas.h"
#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "platform/dos_names.h"
#include "setup/board_pickers.h"
#include "setup/setup_state.h"
#include "setup/ui/pick_board.h"
#include "setup/config_files.h"
#include "setup/uplink_editor.h"
#include "tests/setup/setup_fixture.h"

namespace morvo::setup {
namespace {

using ui::kKeyDown, ui::kKeyEnd, ui::kKeyEnter, ui::kKeyEscape, ui::kKeyUp;

// Keys of one text typed into a field.
std::vector<int> Typed(std::string_view text) { return std::vector<int>(text.begin(), text.end()); }

// Keys are appended to those already queued, so a test can build one session from several calls
// before it starts the program with an empty key list.
void Push(ui::MemoryScreen& screen, const std::vector<int>& keys) {
  for (int k : keys) screen.PushKey(k);
}

// A listing that fails is itself reported as a test failure, so it can't pass for an empty
// directory.
std::vector<std::string> Names(const testing::TempDir& dir) {
  std::vector<std::string> names;
  EXPECT_EQ(plat::ListNames(dir.path(), names), plat::kDosOk);
  return names;
}

// Only the permission bits are kept, without the file type. A file that can't be examined gives 0,
// so a missing file fails a comparison with 0600 instead of passing unnoticed.
unsigned Mode(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}

// Enter on Miscellaneous, Mgr options, Enter on "Keep requests", back to
// the main menu and Esc: the smallest edit, then the answer to the question.
std::vector<int> ToggleKeepRequests(int answer) {
  // The first Esc leaves the Mgr options, the second Miscellaneous and the third the main menu,
  // which brings up the question because the toggle counts as a change. The answer must therefore
  // stay last.
  return {kKeyEnter, kKeyDown, kKeyDown, kKeyDown, kKeyEnter, kKeyEnter,
          kKeyEscape, kKeyEscape, kKeyEscape, answer};
}

// Walking through menus and opening an information window edits nothing, so the run must end
// without a question. The empty listing at the end covers every kind of file the program could
// have created, not just the configuration.
TEST_F(SetupTest, EmptyDirectoryShowsANewConfigurationAndLeavingWritesNothing) {
  // System info, Decompression: the Debian archivers of a new configuration.
  const SetupEnd end = Run({'s', kKeyEnter, kKeyEnd, kKeyEnter});
  EXPECT_EQ(end.errorlevel, 0);
  EXPECT_EQ(end.message, "");
  EXPECT_TRUE(Seen("ZIP   unzip -o -j -qq %a -d %f"));
  EXPECT_TRUE(Seen("GUS   7z e -y -bd -o%f %a"));
  EXPECT_FALSE(Seen("Save changes ?"));
  EXPECT_TRUE(Names(dir).empty()) << "no configuration, no defaults, no lock file";
}

TEST_F(SetupTest, OnlyTheFirstArgumentChoosesTheScreen) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    bool colourDisplay;
    // This is the option stored in the configuration before the run; the next field is the result
    // expected on the screen.
    bool monochromeSet;
    bool monochrome;
  };
  const Case cases[] = {
      {"/m first", {"/m"}, true, false, true},
      {"/m second", {"x", "/m"}, true, false, false},
      {"/M in capitals", {"/M"}, true, false, true},
      {"/c on a monochrome display", {"/c"}, false, false, false},
      {"automatic on a monochrome display", {}, false, false, true},
      {"\"Monochrome\" in the configuration wins over /C", {"/C"}, true, true, true},
  };
  for (const Case& c : cases) {
    // Each case starts from a fresh basic configuration, so the monochrome option of one case
    // can't leak into another. The file must be written before the run, which reads it at
    // start-up.
    ConfigRecord cfg = BasicConfig();
    if (c.monochromeSet) cfg.genOptions |= kGenMonochrome;
    WriteConfig(cfg);
    screen = ui::MemoryScreen(c.colourDisplay);
    (void)Run({}, c.args);
    // The banner: yellow on red, or the bright monochrome attribute.
    EXPECT_EQ(screen.AtKey(0).cells[1][3].attr, c.monochrome ? 0x0F : 0x4E) << c.what;
  }
  // /OS2 (any case) offers the duplicate records instead of "Use EMS".
  for (const char* arg : {"/os2", "/m"}) {
    // The configuration left by the last case above still has the monochrome option set. That does
    // no harm here, because these checks look for text and not for colours.
    screen = ui::MemoryScreen();
    (void)Run({kKeyEnter, kKeyDown, kKeyDown, kKeyEnter}, {arg});
    // Exactly one of the two items may appear for an argument: with "/os2" the first check expects
    // true and the second false, with "/m" the other way round. A menu showing both, or neither,
    // fails.
    EXPECT_EQ(Seen("Dup recs (x1024)"), std::strcmp(arg, "/os2") == 0) << arg;
    EXPECT_EQ(Seen("Use EMS"), std::strcmp(arg, "/os2") != 0) << arg;
  }
}

// Both halves of the version count: minor 94 is accepted with major 0 but refused with major 1. An
// accepted older version makes the program ask on leaving even without an edit, and only a save
// raises the number on disk.
TEST_F(SetupTest, VersionRules) {
  struct Case {
    const char* what;
    std::uint8_t major, minor;
    std::vector<int> keys;
    bool asked;
    bool refused;
    // This is the minor version expected in the file after the run. It equals the one written
    // beforehand except in the case answered with 'y', where 93 becomes 94.
    std::uint8_t minorOnDisk;
  };
  const Case cases[] = {
      {"0.92 asks with nothing edited; N keeps the file", 0, 92, {kKeyEscape, 'n'}, true, false, 92},
      {"0.93 asks; Y writes 94", 0, 93, {kKeyEscape, 'y'}, true, false, 94},
      {"0.94 is not asked about", 0, 94, {}, false, false, 94},
      {"0.91 is refused", 0, 91, {}, false, true, 91},
      {"1.94 is refused", 1, 94, {}, false, true, 94},
  };
  for (const Case& c : cases) {
    ConfigRecord cfg = BasicConfig();
    cfg.versionMajor = c.major;
    cfg.versionMinor = c.minor;
    WriteConfig(cfg);
    // A fresh screen drops what the previous case displayed; otherwise a question or refusal from
    // an earlier case would still be found by the checks below.
    screen = ui::MemoryScreen();
    Push(screen, c.keys);
    const SetupEnd second = Run({});
    // A refusal is reported by its text, on the screen and in the returned message, and not by the
    // errorlevel, which stays 0 in every case.
    EXPECT_EQ(second.errorlevel, 0) << c.what;
    EXPECT_EQ(Seen("Save changes ?"), c.asked) << c.what;
    const char* refusal = "MORVO.CFG was not created by Sarvek version 0.90/0.92/0.94/0.96";
    EXPECT_EQ(Seen(refusal), c.refused) << c.what;
    EXPECT_EQ(second.message, c.refused ? refusal : "") << c.what;
    if (c.refused) {
      EXPECT_FALSE(Seen("Miscellaneous")) << c.what << ": no menu";
    }
    const std::string file = File("MORVO.CFG");
    // The size is asserted first because the next check indexes into the file. It also shows that
    // a refused or declined configuration was not cut short.
    ASSERT_EQ(file.size(), kConfigSize) << c.what;
    EXPECT_EQ(static_cast<std::uint8_t>(file[1]), c.minorOnDisk) << c.what;
  }
}

// Esc on the question is a third answer beside 'y' and 'n': it neither saves nor discards. The
// typed name must survive the return to the main menu and reach the file when the question is
// asked again.
TEST_F(SetupTest, EscOnTheSaveQuestionKeepsTheEdits) {
  // Miscellaneous, General options, SysOp name typed, back out, Esc twice
  // on the question's way: the first returns to the main menu.
  std::vector<int> keys = {kKeyEnter, kKeyEnter, kKeyEnter};
  const std::vector<int> name = Typed("Jane Doe");
  keys.insert(keys.end(), name.begin(), name.end());
  // Keys are numbered from 0, and AtKey(n) is the screen as key n is about to be read. Three
  // Enters and the eight characters of the name give 11, so the question stands at key 15, the
  // main menu at 16 and the second question at 17.
  const std::size_t question = keys.size() + 4;  // Enter, three Esc: then the question
  keys.insert(keys.end(), {kKeyEnter, kKeyEscape, kKeyEscape, kKeyEscape, kKeyEscape, kKeyEscape, 'y'});
  Push(screen, keys);
  const SetupEnd end = Run({});
  EXPECT_EQ(end.errorlevel, 0);
  // The image at question + 2 exists only if that key was read. Asserting it first turns a session
  // that ended early into a clear failure.
  ASSERT_GT(screen.KeysRead(), question + 2);
  EXPECT_NE(ui::ImageRow(screen.AtKey(question), 11).find("Save changes ?"), std::string::npos);
  EXPECT_EQ(ui::ImageRow(screen.AtKey(question + 1), 11).find("Save changes ?"), std::string::npos)
      << "Esc went back to the main menu";
  EXPECT_NE(ui::ImageRow(screen.AtKey(question + 2), 11).find("Save changes ?"), std::string::npos);

  // The new configuration with the edit, and the defaults file, both the owner's only.
  ASSERT_EQ(File("MORVO.CFG").size(), kConfigSize);
  // The expected file is built from a new configuration with one field changed, then compared
  // whole. This catches a lost edit as well as any other byte altered on the way.
  ConfigRecord expected;
  InitNewConfig(expected);
  SetFixedText(expected.sysOpName, sizeof expected.sysOpName, "Jane Doe");
  std::array<std::uint8_t, kConfigSize> image{};
  EncodeConfig(expected, image);
  EXPECT_EQ(File("MORVO.CFG"), std::string(image.begin(), image.end()));
  EXPECT_EQ(Mode(dir.Sub("MORVO.CFG")), 0600u);
  const std::string defaults = File("MORVO.ARD");
  // The defaults file is a 50-byte header followed by one record of 830 bytes. Offsets from 50 on
  // are thus positions inside the record, such as 50 + 0x6A for its options.
  ASSERT_EQ(defaults.size(), 50u + 830u);
  EXPECT_EQ(defaults.substr(0, 24), "Morvo Area File rev. 1.0");
  EXPECT_EQ(defaults[46], 1) << "one record";
  EXPECT_EQ(defaults.substr(50, 2), "AD");
  EXPECT_EQ(defaults[50 + 0x6A], 0x04) << "options: Security";
  EXPECT_EQ(Mode(dir.Sub("MORVO.ARD")), 0600u);
  EXPECT_FALSE(Seen("AutoExport is not built yet")) << "no AutoExport directory: nothing to do";
}

// Only whole records of 61 bytes count, and a remainder is ignored: 60 bytes hold none, 61 and 121
// one, 122 two. Without a whole record the question isn't asked and the file stays. Once asked,
// both 'y' and 'n' delete the file, while Esc keeps it.
TEST_F(SetupTest, NewAreasOfMorvoBde) {
  // Builds the on-disk form of one entry with just its tag set, so that entries can be joined and
  // then cut at any byte.
  auto record = [](const char* tag) {
    UnknownArea u;
    std::snprintf(u.tag, sizeof u.tag, "%s", tag);
    std::string image(kUnknownAreaSize, '\0');
    EncodeUnknownArea(u, MutableBytes(reinterpret_cast<std::uint8_t*>(image.data()), image.size()));
    return image;
  };
  const std::string two = record("NEW.ONE") + record("NEW.TWO");
  struct Case {
    const char* what;
    std::size_t bytes;
    std::vector<int> keys;  // empty: none is read
    bool asked;
    bool kept;
    // Text that must appear once 'y' has opened the Area Manager; null means there is nothing
    // further to look for.
    const char* shown;
  };
  // 'y': each new area's window is left with Esc, then the Area Manager
  // with Esc and 'n' to its save question.
  const Case cases[] = {
      {"61 bytes, N deletes it", 61, {'n'}, true, false, nullptr},
      {"61 bytes, Esc keeps it", 61, {kKeyEscape}, true, true, nullptr},
      {"61 bytes, Y goes to the Area Manager", 61, {'y', kKeyEscape, kKeyEscape, 'n'}, true, false,
       "Save changes in area setup ?"},
      {"60 bytes hold no whole record", 60, {}, false, true, nullptr},
      {"121 bytes hold one", 121, {'y', kKeyEscape, kKeyEscape, 'n'}, true, false, "NEW.ONE"},
      {"122 bytes hold two", 122, {'y', kKeyEscape, kKeyEscape, kKeyEscape, 'n'}, true, false, "NEW.TWO"},
  };
  for (const Case& c : cases) {
    // The file is written anew for each case, since the previous one may have deleted it. Cutting
    // at 121 takes away the last byte of the second record, which is enough to make it not count.
    dir.WriteFile("MORVO.BDE", two.substr(0, c.bytes));
    screen = ui::MemoryScreen();
    Push(screen, c.keys);
    const SetupEnd end = Run({});
    EXPECT_EQ(end.errorlevel, 0) << c.what;
    EXPECT_EQ(Seen("New areas found. Install in AreaManager ?"), c.asked) << c.what;
    EXPECT_EQ(Seen("Install new areas names found by Morvo when it was tossing"), c.asked) << c.what;
    if (c.shown != nullptr) {
      EXPECT_TRUE(Seen(c.shown)) << c.what;
    }
    // After 'y' the file is gone even though the Area Manager's own save question was answered
    // with 'n'. Deletion follows from the answer to the first question, not from areas being
    // saved.
    EXPECT_EQ(plat::FileExists(dir.Sub("MORVO.BDE")), c.kept) << c.what;
    EXPECT_FALSE(plat::FileExists(dir.Sub("MORVO.AR"))) << c.what << ": nothing saved";
    EXPECT_TRUE(Seen("Miscellaneous")) << c.what << ": the menus follow";
  }
}

TEST_F(SetupTest, ColourSetTakesEffectAtTheNextStart) {
  // The main menu's empty first row: interior colours of set 1 "Winter"
  // (light grey background) or 2 "Marine" (cyan).
  constexpr int kWinter = 0x7E, kMarine = 0x3E;
  // System info, Miscellaneous, Color set: Winter -> Marine; saved.
  Push(screen, {'s', kKeyEnter, kKeyEnter, kKeyEnd, kKeyEnter, kKeyDown, kKeyEnter});
  // Three Esc lead from the colour list's parent back to the save question. The save matters,
  // because the second run below learns the new set only from the file.
  Push(screen, {kKeyEscape, kKeyEscape, kKeyEscape, 'y'});
  (void)Run({});
  EXPECT_EQ(screen.AtKey(0).cells[7][20].attr, kWinter);
  // The first group of keys has seven entries, so key 7 is read just after Marine was chosen. The
  // same cell must still show the old colours there.
  EXPECT_EQ(screen.AtKey(7).cells[7][20].attr, kWinter) << "the new set waits for the next start";
  EXPECT_EQ(SavedConfig().colorSet, 2);
  // The second run needs a new screen, so that its key 0 is the first image drawn with the saved
  // set.
  screen = ui::MemoryScreen();
  (void)Run({});
  EXPECT_EQ(screen.AtKey(0).cells[7][20].attr, kMarine);
}

// The picker looks at three sources of used boards: netmail boards, the bad and duplicate boards,
// and both board numbers of each area. The field being edited is left out, or confirming its
// present value would be refused.
TEST_F(SetupTest, BoardPickersRefuseUsedBoardsButTheFieldsOwn) {
  ConfigRecord cfg = BasicConfig();
  cfg.netmailBoard[0] = 7;
  cfg.badBoard = 9;
  cfg.dupBoard = 10;
  WriteConfig(cfg);
  // One area on board 5 with the BBS board number 6.
  ASSERT_TRUE(OpenRecordFile(kAreaFile, dir.path()));
  ASSERT_TRUE(SetRecordCount(kAreaFile, 1));
  ClearRecordBuffer(kAreaFile);
  AreaRecord area;
  SetFixedText(area.areaName, sizeof area.areaName, "AREA.ONE");
  area.board = 5;
  area.boardNumRA = 6;
  EncodeAreaRecord(area, RecordBuffer(kAreaFile));
  ASSERT_TRUE(WriteRecord(kAreaFile, 0));
  ASSERT_TRUE(CloseRecordFile(kAreaFile));
  const std::string areas = File("MORVO.AR");

  struct Case {
    const char* what;
    // A used board takes two Enters, the first moving on to the next free board and the second
    // accepting it. With 5 and 6 held by the area and 7 by netmail, typing 5 ends at 8; from 10 it
    // ends at 11. The field's own 9 is accepted by one Enter.
    std::vector<int> picker;  // keys in the picker
    std::uint16_t board;
    bool changed;
  };
  const Case cases[] = {
      {"an area's boards and a netmail board are passed over", {'5', kKeyEnter, kKeyEnter}, 8, true},
      {"the duplicate board is passed over", {'1', '0', kKeyEnter, kKeyEnter}, 11, true},
      {"the field's own board is taken", {'9', kKeyEnter}, 9, false},
  };
  for (const Case& c : cases) {
    screen = ui::MemoryScreen();
    // Miscellaneous, Message base, Bad message board.
    Push(screen, {kKeyEnter, kKeyDown, kKeyEnter, kKeyDown, kKeyEnter});
    Push(screen, c.picker);
    // Leaving needs an answer only when the board changed. That answer is 'n', so the file keeps
    // bad board 9 and each case starts from the same state.
    if (c.changed) Push(screen, {kKeyEscape, kKeyEscape, kKeyEscape, 'n'});
    (void)Run({});
    EXPECT_TRUE(Seen("Available boardnumbers")) << c.what;
    // The edit is read from memory, where it remains after the run although saving was declined.
    EXPECT_EQ(gConfig.badBoard, c.board) << c.what;
    EXPECT_EQ(Seen("Save changes ?"), c.changed) << c.what;
    // The flag is expected even where the field's own board was confirmed and no save question
    // followed, so it doesn't depend on the value having changed.
    EXPECT_TRUE(gSetup.autoExportNeeded) << c.what;
  }
  EXPECT_EQ(File("MORVO.AR"), areas) << "read, not written";

  // Without MORVO.AR no area board is taken and no file is made.
  ASSERT_EQ(plat::DeleteFile(dir.Sub("MORVO.AR")), plat::kDosOk);
  // The function is called here without a run, so the state it works from, the directory and the
  // configuration, has to be set up by hand first.
  gSetup.systemDir = dir.path() + "/";
  gConfig = cfg;
  std::uint8_t used[kUsedBoardBytes];
  // The address passed names the field being edited, so it must point into gConfig itself and not
  // into the local copy. Duplicate board 10 is then left unmarked while 7 and 9 are marked, and 5
  // and 6 are free again because their area file is gone.
  MarkBoardsInUse(&gConfig.dupBoard, used);
  for (unsigned b = 1; b <= 200; ++b) {
    EXPECT_EQ(ui::BoardMarked(used, b), b == 7 || b == 9) << b;
  }
  EXPECT_FALSE(plat::FileExists(dir.Sub("MORVO.AR")));
}

// Conversion happens in memory at start-up and doesn't count as a change. Each case therefore runs
// twice: once without an edit, when the file must stay byte for byte the same, and once with an
// unrelated edit, whose save carries the converted values along.
TEST_F(SetupTest, OlderValuesAreConvertedAndReachTheFileWithASave) {
  struct Case {
    const char* what;
    std::uint16_t recBoard, bbsProgram, genOptions;
    std::uint16_t recAfter, bbsAfter, genAfter;
  };
  // Recovery boards above 200 become 0. The top bit of the general options is cleared only
  // together with BBS program 0, which then becomes 4: 0xFFFF turns into 0x7FFF. With program 3
  // the same bit is left as it was.
  const Case cases[] = {
      {"recovery board 201", 201, 2, 0x001D, 0, 2, 0x001D},
      {"recovery board 200 stays", 200, 2, 0x001D, 200, 2, 0x001D},
      {"BBS program 0 with the obsolete bit", 0, 0, 0xFFFF, 0, 4, 0x7FFF},
      {"the obsolete bit with another program", 0, 3, 0x8000, 0, 3, 0x8000},
  };
  for (const Case& c : cases) {
    ConfigRecord cfg = BasicConfig();
    cfg.recBoard = c.recBoard;
    cfg.bbsProgram = c.bbsProgram;
    cfg.genOptions = c.genOptions;
    WriteConfig(cfg);
    const std::string before = File("MORVO.CFG");
    screen = ui::MemoryScreen();
    (void)Run({});
    EXPECT_FALSE(Seen("Save changes ?")) << c.what << ": a conversion alone is no change";
    EXPECT_EQ(File("MORVO.CFG"), before) << c.what;
    EXPECT_EQ(gConfig.recBoard, c.recAfter) << c.what;
    screen = ui::MemoryScreen();
    Push(screen, ToggleKeepRequests('y'));
    (void)Run({});
    const ConfigRecord saved = SavedConfig();
    EXPECT_EQ(saved.recBoard, c.recAfter) << c.what;
    EXPECT_EQ(saved.bbsProgram, c.bbsAfter) << c.what;
    EXPECT_EQ(saved.genOptions, c.genAfter) << c.what;
    EXPECT_EQ(saved.mgrOptions, kMgrKeepRequests) << c.what;
  }
}

TEST_F(SetupTest, EveryByteNoItemEditedIsWrittenBackAsRead) {
  // The second size is a file one byte short. It must be accepted, with the missing byte taken as
  // 0, and be saved at full length.
  for (const std::size_t size : {kConfigSize, kConfigSize - 1}) {
    // Every reserved area and field holds a run of all byte values.
    std::string image(kConfigSize, '\0');
    // Since 131 is odd, any 256 consecutive positions hold every byte value once; the run starts
    // 7, 138, 13. A field that is trimmed, cleared or clamped on its way through would therefore
    // show up.
    for (std::size_t i = 0; i < kConfigSize; ++i) image[i] = static_cast<char>((i * 131 + 7) & 0xFF);
    // The pattern must not decide how the program starts, so the bytes that would cause a refusal,
    // a conversion or a lock are overwritten after the fill. The two-byte replacements give their
    // length because they contain a zero byte, where a plain literal would end.
    image[cfg::versionMajor.off] = 0;
    image[cfg::versionMinor.off] = 94;
    image.replace(cfg::recBoard.off, 2, "\x05\x00", 2);    // no conversion
    image.replace(cfg::bbsProgram.off, 2, "\x02\x00", 2);  // no conversion
    image.replace(cfg::bbsPath.off, cfg::bbsPath.size, cfg::bbsPath.size, '\0');  // no lock
    dir.WriteFile("MORVO.CFG", image.substr(0, size));
    screen = ui::MemoryScreen();
    Push(screen, ToggleKeepRequests('y'));
    (void)Run({});
    std::string expected = image;
    if (size < kConfigSize) expected[kConfigSize - 1] = '\0';  // the missing byte read as 0
    // The edit flips one bit, and whether the pattern had it set doesn't matter with an exclusive
    // or. Every other byte must match.
    expected[cfg::mgrOptions.off] = static_cast<char>(expected[cfg::mgrOptions.off] ^ 0x01);
    const std::string saved = File("MORVO.CFG");
    ASSERT_EQ(saved.size(), kConfigSize) << size;
    // Comparing byte by byte stops at the first difference and names its position, which leads
    // straight to the field concerned.
    for (std::size_t i = 0; i < kConfigSize; ++i) {
      ASSERT_EQ(saved[i], expected[i]) << "byte " << i << " of a file of " << size;
    }
  }
}

// The lock file lives in the BBS directory, and an open handle in the test plays the other
// program. The same handle serves the first two runs, so neither way of giving up may disturb it.
TEST_F(SetupTest, LockWindowAndItsTwoEnds) {
  ConfigRecord cfg = BasicConfig();
  dir.MakeDir("msgbase");
  SetFixedText(cfg.bbsPath, sizeof cfg.bbsPath, dir.Sub("msgbase/"));
  WriteConfig(cfg);
  plat::DosFile other;
  ASSERT_EQ(plat::DosFile::Open(dir.Sub("msgbase/MORVO.LOC"), plat::kOpenWrite | plat::kOpenCreate,
                                plat::Share::DenyWrite, other),
            plat::kDosOk);
  const char* timeUp = "Another copy did not finish within 30 seconds. Exiting...";

  // Esc gives up: the program ends quietly.
  SetupEnd end = Run({kKeyEscape});
  EXPECT_EQ(end.errorlevel, 0);
  EXPECT_EQ(end.message, "");
  EXPECT_TRUE(Seen("Waiting for another copy of Morvo, Kelpin or Sarvek to finish"));
  EXPECT_FALSE(Seen("Miscellaneous"));
  // The two ends differ in what they say: giving up with Esc must not show the time-out text,
  // which the next run expects in this row from column 3 on.
  EXPECT_EQ(ui::RowText(2).find(timeUp), std::string::npos);
  EXPECT_FALSE(LockHeld());

  // The time is up: said over the header line and to the console.
  screen = ui::MemoryScreen();
  // The last argument, 0, lets the waiting time run out at once, so no key is needed and the test
  // doesn't wait for real.
  end = Run({}, {}, 0);
  EXPECT_EQ(end.errorlevel, 0);
  EXPECT_EQ(end.message, timeUp);
  EXPECT_EQ(ui::RowText(2).substr(3, std::strlen(timeUp)), timeUp);
  EXPECT_FALSE(Seen("Miscellaneous"));

  // Once the other program is gone the lock is taken and held until the end.
  ASSERT_EQ(other.Close(), plat::kDosOk);
  screen = ui::MemoryScreen();
  (void)Run({});
  EXPECT_TRUE(Seen("Miscellaneous"));
  EXPECT_FALSE(Seen("Waiting for another copy"));
  EXPECT_FALSE(LockHeld());
  // An exclusive open succeeds only if no handle is left on the file, which backs up the LockHeld
  // check with the file itself.
  EXPECT_EQ(plat::DosFile::Open(dir.Sub("msgbase/MORVO.LOC"), plat::kOpenWrite, plat::Share::Exclusive,
                                other),
            plat::kDosOk);
}

TEST_F(SetupTest, UplinkEditorAddressLabelAndAFileNameWithoutPath) {
  WriteConfig(BasicConfig());
  // Uplink manager, uplink 1: its address, then "Areas file name" typed with a '/'.
  std::vector<int> keys = {'u', kKeyEnter, kKeyEnter, kKeyEnter};
  for (int k : Typed("2:280/5")) keys.push_back(k);
  // Six rows lie between the address and the file name. In the name typed next, only the '/' is
  // dropped and the letters around it are kept, so "up/link.lst" becomes "uplink.lst" and not
  // "link.lst".
  keys.insert(keys.end(), {kKeyEnter, kKeyDown, kKeyDown, kKeyDown, kKeyDown, kKeyDown, kKeyDown, kKeyEnter});
  for (int k : Typed("up/link.lst")) keys.push_back(k);
  keys.insert(keys.end(), {kKeyEnter, kKeyEscape, kKeyEscape, kKeyEscape, 'n'});
  Push(screen, keys);
  (void)Run({});
  EXPECT_EQ(gConfig.uplinks[0].node, (NodeAddress{2, 280, 5, 0}));
  EXPECT_STREQ(gConfig.uplinks[0].fileName, "uplink.lst") << "no directory part, the case as typed";
  EXPECT_TRUE(Seen(" System 1 "));
  EXPECT_TRUE(Seen(" 1  2:280/5")) << "the label is rebuilt";
  // Labels are padded to 27 characters: 11 of text and 16 spaces here, 2 and 25 for the uplink
  // without an address. The edits are visible in memory although the save was declined.
  EXPECT_EQ(std::string(UplinkLabel(0)), " 1  2:280/5" + std::string(16, ' '));
  EXPECT_EQ(std::string(UplinkLabel(1)), " 2" + std::string(25, ' '));
}

// The check must compare where the paths lead and not how they are spelled, so the cases reach the
// inbound through a symbolic link, a backslash and a directory that doesn't exist. The sibling
// directory shows that an ordinary path keeps its normal help text.
TEST_F(SetupTest, LocalPktsInsideTheInboundGetsANote) {
  const char* note = "Note: inside the inbound directory, packets put here by others skip every check";
  const char* help = "Used for local programs that generate PKT files with bad address info (optional)";
  dir.MakeDir("in/local");
  dir.MakeDir("local");
  ASSERT_EQ(symlink(dir.Sub("in/local").c_str(), dir.Sub("link").c_str()), 0);
  struct Case {
    const char* what;
    const char* local;
    const char* shown;
  };
  const Case cases[] = {
      {"below the inbound", "in/local/", note},
      {"beside it", "local/", help},
      {"a link into it", "link", note},
      {"the inbound itself, spelled with '\\'", "in\\", note},
      {"a missing directory below it", "in/missing/", note},
  };
  // System info, Directories, four rows down: "Local PKTs".
  const std::vector<int> toLocal = {'s', kKeyEnter, 'd', kKeyEnter, kKeyDown, kKeyDown, kKeyDown, kKeyDown};
  for (const Case& c : cases) {
    ConfigRecord cfg = BasicConfig();
    SetFixedText(cfg.inPath, sizeof cfg.inPath, dir.Sub("in/"));
    SetFixedText(cfg.localPktPath, sizeof cfg.localPktPath, dir.Sub(c.local));
    WriteConfig(cfg);
    screen = ui::MemoryScreen();
    Push(screen, toLocal);
    (void)Run({});
    // All the keys of toLocal have been handled when the key with that number is read, so this
    // image has the cursor on "Local PKTs" with its line in the help row.
    EXPECT_EQ(ui::ImageRow(screen.AtKey(toLocal.size()), ui::kHelpRow), c.shown) << c.what;
  }
  // Edited into the inbound: the note follows at once.
  ConfigRecord cfg = BasicConfig();
  SetFixedText(cfg.inPath, sizeof cfg.inPath, dir.Sub("in/"));
  WriteConfig(cfg);
  screen = ui::MemoryScreen();
  Push(screen, toLocal);
  screen.PushKey(kKeyEnter);
  Push(screen, Typed(dir.Sub("in/local")));
  screen.PushKey(kKeyEnter);
  // Nothing has been read yet, so the number of keys queued so far is also the index of the next
  // one, the first Esc. It has to be taken before the leaving keys are added.
  const std::size_t after = screen.KeysLeft();
  Push(screen, {kKeyEscape, kKeyEscape, kKeyEscape, 'n'});
  (void)Run({});
  EXPECT_EQ(ui::ImageRow(screen.AtKey(toLocal.size()), ui::kHelpRow), help);
  EXPECT_EQ(ui::ImageRow(screen.AtKey(after), ui::kHelpRow), note);
  // The path was typed without a final slash, and the field stores it with one.
  EXPECT_EQ(std::string(gConfig.localPktPath), dir.Sub("in/local/"));
}

// Choosing an unfinished screen must count neither as an edit nor as a write: no question follows
// and the file stays identical.
TEST_F(SetupTest, ScreensNotBuiltYetSaySoAndChangeNothing) {
  WriteConfig(BasicConfig());
  const std::string before = File("MORVO.CFG");
  struct Case {
    const char* what;
    std::vector<int> keys;
    const char* message;
  };
  const Case cases[] = {
      {"Node manager", {'n', kKeyEnter}, "The Node Manager is not built yet"},
      {"Pack manager", {'p', kKeyEnter}, "The Pack Manager is not built yet"},
      {"a listing", {'i', kKeyEnter, kKeyEnter}, "Listing the configuration is not built yet"},
      {"an import", {'i', kKeyEnter, kKeyEnd, kKeyUp, kKeyEnter, kKeyEnter},
       "Importing other programs' files is not built yet"},
  };
  for (const Case& c : cases) {
    screen = ui::MemoryScreen();
    Push(screen, c.keys);
    (void)Run({});
    EXPECT_TRUE(Seen(c.message)) << c.what;
    EXPECT_FALSE(Seen("Save changes ?")) << c.what;
    EXPECT_EQ(File("MORVO.CFG"), before) << c.what;
  }
  // AutoExport, run on leaving after a change, has area files to write.
  ConfigRecord cfg = BasicConfig();
  // With a directory set for its output AutoExport has something to do, and so gives its message.
  // It appears although the save is answered with 'n', since the change alone is enough to start
  // it.
  SetFixedText(cfg.autoAreasBBSPath, sizeof cfg.autoAreasBBSPath, dir.path() + "/");
  WriteConfig(cfg);
  screen = ui::MemoryScreen();
  Push(screen, ToggleKeepRequests('n'));
  (void)Run({});
  EXPECT_TRUE(Seen("AutoExport is not built yet: no area file was written"));
}

// The area window from the menus: the AreaMgr defaults reach MORVO.ARD,
// a netmail board's fields its place in MORVO.CFG, and the uplink's
// groups come from the group window.
TEST_F(SetupTest, AreaWindowsOfTheMenus) {
  WriteConfig(BasicConfig());
  auto text = [](const char* s) { return std::vector<int>(s, s + std::strlen(s)); };
  // One session edits three places and is saved by the single 'y' at its end. Letters jump to a
  // menu row, so 'M' and 'D' select their fields without counting rows, while the netmail board
  // and the uplink's groups are reached with cursor keys that depend on the order of the rows.
  std::vector<int> keys = {kKeyEnter, kKeyEnd, kKeyEnter, 'M', kKeyEnter};  // AreaMgr defaults, # Messages
  for (int k : text("250")) keys.push_back(k);
  for (int k : {kKeyEnter, kKeyEscape, ui::kKeyHome, kKeyDown, kKeyEnter, kKeyEnter, kKeyDown, kKeyDown, kKeyEnter, kKeyEnter})
    keys.push_back(k);  // Message base, Netmail boards, AKA 2, its Comment
  for (int k : text("Board two")) keys.push_back(k);
  for (int k : {kKeyEnter, static_cast<int>('D'), kKeyEnter}) keys.push_back(k);  // # Days old
  for (int k : text("30")) keys.push_back(k);
  for (int k : {kKeyEnter, kKeyEscape, kKeyEscape, kKeyEscape, kKeyEscape}) keys.push_back(k);
  for (int k : {static_cast<int>('u'), kKeyEnter, kKeyEnter, kKeyDown, kKeyDown, kKeyDown, kKeyDown, kKeyEnter,
                static_cast<int>('c'), static_cast<int>('E'), kKeyEnter, kKeyEscape, kKeyEscape, kKeyEscape,
                static_cast<int>('y')})
    keys.push_back(k);  // Uplink 1, Authorized groups: C and E
  Push(screen, keys);
  (void)Run({});
  EXPECT_TRUE(Seen(" AreaMgr defaults "));
  EXPECT_TRUE(Seen("Netmail AKA 2"));
  const ConfigRecord c = SavedConfig();
  EXPECT_EQ(c.netmailBoardInfo[2].days, 30);
  EXPECT_STREQ(c.netmailBoardInfo[2].comment, "Board two");
  // The neighbouring entry must be untouched, which shows that the window wrote to the board that
  // was chosen.
  EXPECT_EQ(c.netmailBoardInfo[1].days, 0);
  // Each group is one bit counted from A as 0, so C and E give 4 + 16 = 20. The keys were 'c' and
  // 'E', so either case of a letter is accepted.
  EXPECT_EQ(c.uplinks[0].groups, (1u << 2) | (1u << 4));
  AreaDefaults d;
  LoadAreaDefaults(dir.path() + "/", d);
  EXPECT_EQ(d.record.msgs, 250);
  // Typing a message count must leave the other defaults alone, here the Security option that a
  // new defaults record starts with.
  EXPECT_EQ(d.record.options, kAreaSecurity);
  EXPECT_FALSE(plat::FileExists(dir.Sub("MORVO.AR"))) << "the Area Manager was not opened";
}

TEST_F(SetupTest, FilesThatCannotBeReadOrWritten) {
  // A MORVO.CFG that cannot be read is never replaced by a new configuration.
  dir.MakeDir("MORVO.CFG");
  SetupEnd end = Run({});
  EXPECT_EQ(end.message, "Can't read Morvo.CFG");
  EXPECT_TRUE(plat::DirectoryExists(dir.Sub("MORVO.CFG")));
  // The name has to be free again before the cases below write a real configuration there.
  ASSERT_EQ(plat::RemoveDirectory(dir.Sub("MORVO.CFG")), plat::kDosOk);

  struct Case {
    const char* what;
    const char* readOnly;
    const char* message;
    // The file that must still be saved when the other one fails, whichever of the two it is.
    const char* written;
  };
  const Case cases[] = {
      {"MORVO.CFG read-only", "MORVO.CFG", "Can't write to Morvo.Cfg", "MORVO.ARD"},
      {"MORVO.ARD read-only", "MORVO.ARD", "Can't write to Morvo.ARD", "MORVO.CFG"},
  };
  for (const Case& c : cases) {
    WriteConfig(BasicConfig());
    AreaDefaults defaults;
    defaults.record.options = kAreaSecurity;
    // Both files must exist beforehand, one to be made read-only and the other to have old
    // contents to compare with.
    ASSERT_TRUE(SaveAreaDefaults(dir.path(), defaults));
    const std::string kept = File(c.readOnly);
    ASSERT_EQ(chmod(dir.Sub(c.readOnly).c_str(), 0400), 0);
    const std::string other = File(c.written);
    // No area default is edited, so without a later time the saved MORVO.ARD could equal the old
    // one and the check for a difference would fail. MORVO.CFG differs anyway through the toggled
    // option.
    plat::SetFixedClock(1750000100);  // a later save stamps the defaults file differently
    screen = ui::MemoryScreen();
    Push(screen, ToggleKeepRequests('y'));
    end = Run({});
    // A failed save is shown on the screen but doesn't change the errorlevel.
    EXPECT_EQ(end.errorlevel, 0) << c.what;
    EXPECT_TRUE(Seen(c.message)) << c.what;
    EXPECT_EQ(File(c.readOnly), kept) << c.what;
    EXPECT_NE(File(c.written), other) << c.what << ": the other file is still saved";
    // Write permission is given back because the next case writes both files again.
    ASSERT_EQ(chmod(dir.Sub(c.readOnly).c_str(), 0600), 0);
  }
}

}  // namespace
}  // namespace morvo::setup
