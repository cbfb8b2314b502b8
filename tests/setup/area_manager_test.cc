// The Area Manager on the memory backend with real files: its checks and
// questions, the order of the table, boards and board codes, searching and
// the group filter, the global changes, the new areas of MORVO.BDE, the
// JAM files of a deleted area, and files it must not save over.
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/switch_over.h"
#include "common/unknown_areas.h"
#include "msgbase/jam/jam_pack.h"
#include "platform/dos_names.h"
#include "setup/area_file.h"
#include "setup/ui/colors.h"
#include "tests/setup/area_fixture.h"

namespace morvo::setup {
namespace {

// Drives the Area Manager with scripted keys and checks what it showed and what it saved. A test
// writes MORVO.AR, gives Run a flat key list built with Text and Keys, and looks at the screens by
// key index: screen k is what stood there when key k, counted from 0, was read, so it shows the
// effect of the keys before it. A key added to a list therefore shifts the indexes after it. Run
// starts with a fresh screen, so Seen covers the last run only, while the files, gSetup and
// gConfig carry over between the runs of one test.
std::vector<int> Text(const std::string& s) { return std::vector<int>(s.begin(), s.end()); }

// Joins the parts in order. Screen indexes count in the joined list, where a name takes one key
// for each letter.
std::vector<int> Keys(std::initializer_list<std::vector<int>> parts) {
  std::vector<int> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// Enter on the current area, a new name typed into "Area name", the window left.
std::vector<int> Rename(const std::string& name) {
  // The first Enter opens the window and the second the name field, where typing replaces the old
  // name. The name checks come with the final Esc. That makes four keys plus the length of the
  // name.
  return Keys({{kKeyEnter, kKeyEnter}, Text(name), {kKeyEnter, kKeyEscape}});
}

TEST_F(AreaManagerTest, NameChecksAfterAnEdit) {
  WriteAreas({Area("AAA"), Area("BBB")});
  // BBB renamed AAA: 'N' returns to the window with the typed name, 'Y' drops it.
  Run(Keys({{kKeyRight}, Rename("AAA"), {'n', kKeyEscape, 'y', kKeyF10}}));
  EXPECT_TRUE(Seen("Area name is already in use. Discard changes ?"));
  // Right is key 0, Rename("AAA") keys 1 to 7 and 'n' key 8, so screen 9 is the first one after
  // the answer.
  const std::size_t back = 9;  // the key read after 'n'
  EXPECT_TRUE(ShownAt(back, "Area name    AAA")) << Screen(back);
  EXPECT_TRUE(ShownAt(back, "Name of the area (echo tag)")) << Screen(back);
  EXPECT_EQ(SavedNames(), (std::vector<std::string>{"AAA", "BBB"}));

  // A name emptied with Ctrl-Y.
  Run({kKeyEnter, kKeyEnter, ui::kKeyCtrlY, kKeyEnter, kKeyEscape, 'y', kKeyEscape});
  EXPECT_TRUE(Seen("Area name field is empty. Discard changes ?"));
  EXPECT_FALSE(Seen("Save changes in area setup ?")) << "nothing was changed";

  // ZZZ renamed AAB moves between AAA and BBB and stays current.
  WriteAreas({Area("AAA"), Area("BBB"), Area("ZZZ")});
  Run(Keys({{kKeyEnd}, Rename("aab"), {kKeyF10}}));
  // End is key 0 and the renaming keys 1 to 7, so screen 8 is the table after the move. The tag
  // typed as aab is shown and saved in upper case.
  EXPECT_TRUE(ShownAt(8, " 2/3 ")) << Screen(8);
  EXPECT_TRUE(ShownAt(8, "Area name    AAB")) << Screen(8);
  EXPECT_EQ(SavedNames(), (std::vector<std::string>{"AAA", "AAB", "BBB"}));
  // ... and AAB renamed A0 goes to the front.
  Run(Keys({{kKeyRight}, Rename("A0"), {kKeyF10}}));
  EXPECT_TRUE(ShownAt(7, " 1/3 ")) << Screen(7);
  EXPECT_EQ(SavedNames(), (std::vector<std::string>{"A0", "AAA", "BBB"}));
}

TEST_F(AreaManagerTest, NewAreasTakeTheLowestFreeBoard) {
  gSetup.defaults.record.board = 1;  // "Board type" Hudson
  gSetup.defaults.record.days = 30;
  gConfig.badBoard = 4;
  AreaRecord jam = Area("JAM.AREA");
  SetFixedText(jam.jamPath, sizeof jam.jamPath, "/srv/jam/area");
  jam.boardNumRA = 300;
  WriteAreas({Area("AREA1", 1), Area("AREA2", 2), Area("AREA3", 3), jam});
  // The 1 in the defaults only chooses the type; the number is looked up when the area is made.
  // The 30 days stand nowhere but in the defaults, so they show that the new area is filled from
  // there.
  Run(Keys({{kKeyIns, kKeyEnter}, Text("NEW"), {kKeyEnter, kKeyEscape, kKeyF10}}));
  std::vector<AreaRecord> saved = Saved();
  ASSERT_EQ(saved.size(), 5u);
  EXPECT_STREQ(saved[4].areaName, "NEW");
  EXPECT_EQ(saved[4].board, 5) << "1-3 areas, 4 the bad board";
  EXPECT_EQ(saved[4].options, kAreaActive | kAreaSecurity);
  EXPECT_EQ(saved[4].days, 30);
  EXPECT_EQ(saved[4].group, 1u);

  // Copies: of a Hudson area a free board, of a JAM area none, and never the board code.
  Run(Keys({{kKeyHome, kKeyF6, kKeyEnter}, Text("COPY1"), {kKeyEnter, kKeyEscape}, {'J'},
            {kKeyF6, kKeyEnter}, Text("COPY2"), {kKeyEnter, kKeyEscape, kKeyF10}}));
  saved = Saved();
  ASSERT_EQ(saved.size(), 7u);
  EXPECT_STREQ(saved[3].areaName, "COPY1");
  // Boards 1 to 3 and the bad board 4 are taken, and NEW got 5 in the run before.
  EXPECT_EQ(saved[3].board, 6);
  EXPECT_STREQ(saved[4].areaName, "COPY2");
  EXPECT_EQ(saved[4].board, 0);
  // Code 300 stays with JAM.AREA. Two areas must not share a code, though the copy does keep the
  // same path.
  EXPECT_EQ(saved[4].boardNumRA, 0);
  EXPECT_STREQ(saved[4].jamPath, "/srv/jam/area");

  // A deleted area's board is free again.
  Run(Keys({{kKeyRight, kKeyDel, 'y', kKeyIns, kKeyEnter}, Text("AGAIN"), {kKeyEnter, kKeyEscape, kKeyF10}}));
  saved = Saved();
  ASSERT_EQ(saved.size(), 7u);
  EXPECT_STREQ(saved[0].areaName, "AGAIN");
  // The board is free as soon as the area is deleted, before any save: deleting and inserting
  // happen in one run.
  EXPECT_EQ(saved[0].board, 2) << "AREA2's";
}

TEST_F(AreaManagerTest, TypingSearchesByPrefix) {
  struct Case {
    const char* what;
    std::vector<AreaRecord> areas;
    const char* shown;
  };
  // For the prefix COO, COMMON is too small because M sorts before O, so COOK is the first match.
  // Without a match CORE is taken, the first tag greater than COO, and when no tag is greater the
  // last area.
  const Case cases[] = {
      {"an area beginning COO", {Area("ALPHA"), Area("COMMON"), Area("COOK"), Area("COOL"), Area("DELTA")}, "COOK"},
      {"none: the next greater", {Area("ALPHA"), Area("COMMON"), Area("CORE"), Area("DELTA")}, "CORE"},
      {"all smaller: the last", {Area("ALPHA"), Area("BRAVO")}, "BRAVO"},
  };
  for (const Case& c : cases) {
    WriteAreas(c.areas);
    Run({'c', 'o', 'O', kKeyEscape});
    EXPECT_TRUE(ShownAt(3, std::string("Area name    ") + c.shown)) << c.what << "\n" << Screen(3);
  }
  // Any other key starts a new prefix.
  WriteAreas({Area("ALPHA"), Area("COOK"), Area("OBOE")});
  Run({'c', kKeyLeft, 'o', kKeyEscape});
  // Had Left not ended the prefix, the letters would have made CO and shown COOK.
  EXPECT_TRUE(ShownAt(3, "Area name    OBOE")) << Screen(3);
}

TEST_F(AreaManagerTest, GlobalChangesCountWhatReallyChanged) {
  // Groups are bits: 1 is A, 2 is B and 4 is C.
  AreaRecord a1 = Area("A.ONE", 0, 1), b1 = Area("B.ONE", 0, 2), b2 = Area("B.TWO", 0, 2), c1 = Area("C.ONE", 0, 4);
  b1.writeLevel = 100;
  a1.exportNodes[0] = NodeAddress{2, 280, 5, 0};
  b2.exportNodes[0] = NodeAddress{2, 280, 5, 0};
  WriteAreas({a1, b1, b2, c1});
  // Write level 100 for groups A and B: one of the three has it already.
  Run(Keys({{kKeyF3, 'w', kKeyEnter}, Text("100"), {kKeyEnter, '-', 'a', 'B', kKeyEnter, kKeyEscape, kKeyEscape, kKeyF10}}));
  // A.ONE, B.ONE and B.TWO are selected, and B.ONE had level 100 before, which leaves 2 of 3. All
  // groups are chosen at first, as the last run of this test shows, so '-' has to clear them
  // before the letters pick A and B.
  EXPECT_TRUE(Seen("2 of 3 selected records changed"));
  std::vector<AreaRecord> saved = Saved();
  ASSERT_EQ(saved.size(), 4u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(saved[i].writeLevel, 100) << saved[i].areaName;
  EXPECT_EQ(saved[3].writeLevel, 0) << "group C not chosen";

  // Replacing a node that no area has changes nothing; one that two have, two.
  auto replace = [](const char* from, const char* to) {
    // The Enter after the second address accepts all groups. The three Esc lead back to the Area
    // Manager but not out of it, so the caller adds the key that ends the run: Esc or F10.
    return Keys({{kKeyF3, 'e', kKeyEnter, 'r', kKeyEnter}, Text(from), {kKeyEnter}, Text(to),
                 {kKeyEnter, kKeyEnter, kKeyEscape, kKeyEscape, kKeyEscape}});
  };
  Run(Keys({replace("2:280/99", "2:280/98"), {kKeyEscape}}));
  EXPECT_TRUE(Seen("0 of 4 selected records changed"));
  EXPECT_FALSE(Seen("Save changes in area setup ?"));
  Run(Keys({replace("2:280/5", "2:280/6"), {kKeyF10}}));
  EXPECT_TRUE(Seen("2 of 4 selected records changed"));
  saved = Saved();
  EXPECT_EQ(saved[0].exportNodes[0], (NodeAddress{2, 280, 6, 0}));
  EXPECT_EQ(saved[2].exportNodes[0], (NodeAddress{2, 280, 6, 0}));

  // A switch reset in every group; Esc at the groups changes nothing.
  Run({kKeyF3, kKeyEnter, kKeyEnter, 'r', kKeyEscape, kKeyEscape, kKeyEscape, kKeyEscape});
  EXPECT_FALSE(Seen("selected records changed"));
  Run({kKeyF3, kKeyEnter, kKeyEnter, 'r', kKeyEnter, kKeyEscape, kKeyEscape, kKeyEscape, kKeyF10});
  EXPECT_TRUE(Seen("4 of 4 selected records changed"));
  for (const AreaRecord& r : Saved()) EXPECT_EQ(r.options & kAreaActive, 0) << r.areaName;
}

TEST_F(AreaManagerTest, NewAreasOfMorvoBde) {
  UnknownAreaList list;
  // The last argument is the place of the AKA in gConfig.akaList. NEW.TWO has 1, which SetUp
  // filled with 2:280/1.5, the origin AKA its window has to show.
  ASSERT_EQ(AddUnknownArea(list, "new.one", NodeAddress{2, 280, 10, 0}, 0), 1);
  ASSERT_EQ(AddUnknownArea(list, "BAD\"TAG", NodeAddress{2, 280, 11, 0}, 0), 1);
  ASSERT_EQ(AddUnknownArea(list, "NEW.TWO", NodeAddress{2, 280, 20, 0}, 1), 1);
  WriteAreas({Area("OLD")});
  const std::string before = dir.ReadFile("MORVO.AR");
  ASSERT_EQ(SaveUnknownAreas(dir.path(), list), 1);

  // Two windows, the last entry's first, and Esc without saving loses both.
  Run({kKeyEscape, kKeyEscape, kKeyEscape, kKeyEscape, 'n'}, &list);
  // The list is worked from its end. Screen 0 is the window of NEW.TWO, 1 the message about the
  // bad tag, 2 the window of NEW.ONE, 3 the Area Manager and 4 the question that 'n' answers.
  EXPECT_TRUE(ShownAt(0, "Area name    NEW.TWO")) << Screen(0);
  EXPECT_TRUE(ShownAt(0, "Export       2:280/20")) << Screen(0);
  EXPECT_TRUE(ShownAt(0, "Origin AKA   2:280/1.5")) << Screen(0);
  EXPECT_TRUE(ShownAt(1, "unusable area tag: BAD\"TAG")) << Screen(1);
  EXPECT_TRUE(ShownAt(2, "Area name    NEW.ONE")) << Screen(2);
  EXPECT_TRUE(ShownAt(4, "Save changes in area setup ?")) << Screen(4);
  EXPECT_EQ(dir.ReadFile("MORVO.AR"), before);
  // The file goes even when the new areas are not saved, so it has to be written again for the
  // second run.
  EXPECT_FALSE(plat::FileExists(dir.Sub("MORVO.BDE")));

  // Saved: each with its tag upper-cased, its first link and origin AKA.
  ASSERT_EQ(SaveUnknownAreas(dir.path(), list), 1);
  Run({kKeyEscape, kKeyEscape, kKeyEscape, kKeyEscape, 'y'}, &list);
  const std::vector<AreaRecord> saved = Saved();
  ASSERT_EQ(saved.size(), 3u);
  EXPECT_STREQ(saved[0].areaName, "NEW.ONE");
  EXPECT_EQ(saved[0].exportNodes[0], (NodeAddress{2, 280, 10, 0}));
  EXPECT_EQ(saved[0].exportNodes[1].zone, 0);
  EXPECT_EQ(saved[0].originAka, 0);
  EXPECT_STREQ(saved[1].areaName, "NEW.TWO");
  EXPECT_EQ(saved[1].originAka, 1);
  EXPECT_EQ(saved[1].options & kAreaActive, kAreaActive);
  EXPECT_FALSE(plat::FileExists(dir.Sub("MORVO.BDE")));
}

TEST_F(AreaManagerTest, KeysThatCannotActAreDimmed) {
  std::vector<AreaRecord> full;
  for (unsigned i = 0; i < kMaxAreas; ++i) {
    char tag[16];
    std::snprintf(tag, sizeof tag, "AREA.%04u", i);
    full.push_back(Area(tag));
  }
  struct Case {
    const char* what;
    std::size_t areas;
    const char* position;
    std::vector<std::string> dimmed, lit;
  };
  // The space after each key name matters: without it "F1" would also be found in "F10".
  const Case cases[] = {
      {"no areas", 0, " 0/0 ", {"F1 ", "F3 ", "F5 ", "F6 ", "Del "}, {"F4 ", "Ins "}},
      {"4096 areas", kMaxAreas, "   1/4096 ", {"F6 ", "Ins "}, {"F1 ", "F3 ", "F4 ", "F5 ", "Del "}},
  };
  for (const Case& c : cases) {
    WriteAreas(std::vector<AreaRecord>(full.begin(), full.begin() + static_cast<long>(c.areas)));
    Run({kKeyIns, kKeyF6, kKeyEscape, kKeyEscape});
    const plat::ScreenImage& shown = screen.AtKey(0);
    const std::string help = ui::ImageRow(shown, ui::kHelpRow);
    // The place found in the row's text serves as the column of the cell, and the low four bits of
    // its attribute are the foreground colour. A key that is not on the help line fails the test
    // here and does not count as dimmed.
    auto dim = [&](const std::string& key) {
      const std::size_t at = help.find(key);
      EXPECT_NE(at, std::string::npos) << c.what << ": " << key << " in " << help;
      return at != std::string::npos && (shown.cells[ui::kHelpRow][at].attr & 0x0F) == ui::kDimForeground;
    };
    for (const std::string& k : c.dimmed) EXPECT_TRUE(dim(k)) << c.what << ": " << k;
    for (const std::string& k : c.lit) EXPECT_FALSE(dim(k)) << c.what << ": " << k;
    EXPECT_TRUE(ShownAt(0, c.position)) << c.what << "\n" << Screen(0);
    if (c.areas == kMaxAreas) {
      // Screen 0 stood before Ins was pressed. With a full table neither Ins nor F6 may open the
      // window, and nothing may count as changed.
      for (std::size_t k = 1; k < screen.KeysRead(); ++k) EXPECT_FALSE(ShownAt(k, "Name of the area")) << k;
      EXPECT_FALSE(Seen("Save changes in area setup ?"));
    }
  }
}

TEST_F(AreaManagerTest, EditingAnAutomaticallyDisconnectedArea) {
  AreaRecord gone = Area("GONE.ECHO");
  MarkAreaAutoDisconnected(gone);
  WriteAreas({gone});
  const std::string before = dir.ReadFile("MORVO.AR");
  Run({kKeyEnter, kKeyEscape, kKeyEscape});
  EXPECT_EQ(dir.ReadFile("MORVO.AR"), before) << "looked at, not edited";
  // The keys touch a single item of the window. That the area is active again and its comment
  // empty comes from editing a disconnected area at all, which is why merely looking at one, as
  // above, must leave the file alone.
  Run({kKeyEnter, 'S', kKeyEnter, kKeyEscape, kKeyF10});
  const std::vector<AreaRecord> saved = Saved();
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].options, kAreaActive | kAreaSecurity);
  EXPECT_STREQ(saved[0].comment, "");
}

TEST_F(AreaManagerTest, BoardCodes) {
  AreaRecord jamA = Area("JAM.A"), jamB = Area("JAM.B");
  SetFixedText(jamA.jamPath, sizeof jamA.jamPath, "/srv/jam/a");
  SetFixedText(jamB.jamPath, sizeof jamB.jamPath, "/srv/jam/b");
  jamA.boardNumRA = 301;
  jamB.boardNumRA = 302;
  WriteAreas({Area("HUDSON", 5), jamA, jamB, Area("PASS.THRU")});
  // Enter, BBS info (the second 'B'), its "Board code".
  const std::vector<int> code = {kKeyEnter, 'b', 'b', kKeyEnter, kKeyRight, kKeyEnter};
  // The first pass is on HUDSON, which has a board; End then leads to PASS.THRU, which has neither
  // board nor path. After each refusal three Esc close the message, the BBS info and the area
  // window.
  Run(Keys({code, {kKeyEscape, kKeyEscape, kKeyEscape, kKeyEnd}, code, {kKeyEscape, kKeyEscape, kKeyEscape}}));
  EXPECT_TRUE(Seen("Board codes can only be used for non-Hudson areas"));
  EXPECT_TRUE(Seen("Board codes cannot be used for pass-through areas"));

  // JAM.A: the free codes around 301, 302 (JAM.B's) passed over.
  Run(Keys({{kKeyRight}, code, {kKeyDown, kKeyEnter, kKeyEscape, kKeyEscape, kKeyF10}}));
  const std::size_t window = 7;  // the key read with the window open
  // The current code stands on row 12 with the free ones around it. Below 301 comes 303, so a
  // single Down and Enter takes 303.
  EXPECT_EQ(ui::ImageText(screen.AtKey(window), 62, 12, 4), " 301") << Screen(window);
  EXPECT_EQ(ui::ImageText(screen.AtKey(window), 62, 11, 4), " 300");
  EXPECT_EQ(ui::ImageText(screen.AtKey(window), 62, 13, 4), " 303");
  std::vector<AreaRecord> saved = Saved();
  ASSERT_EQ(saved.size(), 4u);
  EXPECT_EQ(saved[1].boardNumRA, 303);
  // JAM.B may now take 301, freed by JAM.A.
  Run(Keys({{kKeyRight, kKeyRight}, code, {kKeyUp, kKeyEnter, kKeyEscape, kKeyEscape, kKeyF10}}));
  // JAM.B starts from its own 302. One step up is 301, free since JAM.A was saved with 303.
  EXPECT_EQ(Saved()[2].boardNumRA, 301);
  // A board picked for a JAM area drops its code.
  Run({kKeyRight, kKeyEnter, 'b', kKeyEnter, kKeyHome, kKeyEnter, kKeyEscape, kKeyF10});
  saved = Saved();
  // Board 1 is the first free one, as HUDSON has 5. An area has a board or a code, not both, so
  // 303 must go.
  EXPECT_EQ(saved[1].board, 1);
  EXPECT_EQ(saved[1].boardNumRA, 0);
}

TEST_F(AreaManagerTest, NetmailBoardPickerPassesOverTakenBoards) {
  AreaRecord jam = Area("JAM.AREA");
  SetFixedText(jam.jamPath, sizeof jam.jamPath, "/srv/jam/area");
  jam.boardNumRA = 3;
  WriteAreas({Area("ONE", 1), Area("TWO", 2), jam});
  gConfig.badBoard = 4;
  gConfig.netmailBoard[1] = 5;
  gConfig.netmailBoard[2] = 9;
  screen = ui::MemoryScreen();
  screen.PushKeys({'B', kKeyEnter, kKeyHome, kKeyEnter, kKeyEscape});
  // Called directly, without the Area Manager having run, so boards 1 to 3 can be known as taken
  // only from MORVO.AR. Home goes to the first free board, and the 9 set before is replaced.
  EXPECT_EQ(EditNetmailBoard(2), 1);
  EXPECT_EQ(gConfig.netmailBoard[2], 6) << "1-2 areas, 3 a code, 4 bad, 5 AKA 1";
  EXPECT_TRUE(gSetup.autoExportNeeded);
}

TEST_F(AreaManagerTest, GroupFilterAndAreaList) {
  AreaRecord one = Area("ONE", 0, 2), three = Area("THREE", 0, 1), two = Area("TWO", 0, 2);
  SetFixedText(one.comment, sizeof one.comment, "Zulu talk");
  SetFixedText(three.comment, sizeof three.comment, "Alpha talk");
  WriteAreas({one, three, two});
  Run({kKeyF4, 'b', kKeyRight, kKeyLeft, kKeyF4, 'x', kKeyEscape, kKeyEscape});
  EXPECT_TRUE(ShownAt(2, " Group B ")) << Screen(2);
  EXPECT_TRUE(ShownAt(3, "Area name    TWO")) << "THREE is passed over\n" << Screen(3);
  EXPECT_TRUE(ShownAt(4, "Area name    ONE")) << Screen(4);
  EXPECT_TRUE(Seen("No areas found in group X."));
  EXPECT_TRUE(ShownAt(7, " All groups ")) << Screen(7);
  // 0 stands for all groups. Group X has no areas, so the filter falls back to all and does not
  // leave an empty view; the first Esc closes the message and the second ends the run.
  EXPECT_EQ(gSetup.areaGroupFilter, 0);

  // The list: names, then comments; a letter finds the next entry beginning with it.
  Run({kKeyF5, 't', 't', kKeyRight, 'z', kKeyEnter, kKeyEscape});
  EXPECT_TRUE(ShownAt(1, " ONE ")) << Screen(1);
  EXPECT_TRUE(ShownAt(4, " Zulu talk ")) << Screen(4);
  EXPECT_TRUE(ShownAt(4, " Alpha talk ")) << Screen(4);
  // The letter 't' goes to THREE and then to TWO. Right changes to the comments, where 'z' finds
  // "Zulu talk", and Enter makes its area, ONE, the current one.
  EXPECT_TRUE(ShownAt(6, "Area name    ONE")) << Screen(6);
  EXPECT_EQ(gSetup.areaListComments, 1) << "kept for the next list";

  // A new area under a filter takes its group.
  Run(Keys({{kKeyF4, 'b', kKeyIns, kKeyEnter}, Text("FOUR"), {kKeyEnter, kKeyEscape, kKeyF10}}));
  const std::vector<AreaRecord> saved = Saved();
  ASSERT_EQ(saved.size(), 4u);
  EXPECT_STREQ(saved[0].areaName, "FOUR");
  EXPECT_EQ(saved[0].group, 2u);
}

TEST_F(AreaManagerTest, BbsInfoFollowsTheBbsProgram) {
  WriteAreas({Area("AREA")});
  struct Case {
    std::uint16_t program;
    const char* title;
    const char* present;
    const char* absent;
  };
  // Programs 0, 4 and 5 share one title, so only the fields tell them apart: each case names one
  // that must be in the window and one that must not.
  const Case cases[] = {
      {0, " RemoteAccess Info ", "Net reply", "Rep stat"}, {1, " SuperBBS info ", "Rep stat", "Group RA"},
      {2, " QuickBBS info ", "Aliases", "QWK name"},       {3, " TAG info ", "QWK name", "A flag"},
      {4, " RemoteAccess Info ", "Alt Group 3", "Template"}, {5, " RemoteAccess Info ", "EchoInfo", "Aliases"},
  };
  for (const Case& c : cases) {
    gConfig.bbsProgram = c.program;
    Run({kKeyEnter, 'b', 'b', kKeyEnter, kKeyEscape, kKeyEscape, kKeyEscape});
    EXPECT_TRUE(ShownAt(4, c.title)) << c.program << "\n" << Screen(4);
    EXPECT_TRUE(ShownAt(4, c.present)) << c.program;
    EXPECT_FALSE(ShownAt(4, c.absent)) << c.program;
  }
  // "Users" in the bits of attrRA: "Handles only" sets 0x08 and 0x20.
  gConfig.bbsProgram = 0;
  Run({kKeyEnter, 'b', 'b', kKeyEnter, kKeyDown, kKeyEnter, kKeyDown, kKeyEnter, kKeyEscape, kKeyEscape, kKeyF10});
  EXPECT_EQ(Saved()[0].attrRA, kAttrRAUsersAlias | kAttrRAUsersHandles);
}

TEST_F(AreaManagerTest, DeletedAreasJamFilesGoOnlyWithTheSave) {
  // The base as a BBS left it, in lower case, with a decided pack waiting:
  // the work header is to replace area.jhr.
  const char* kFiles[] = {"jam/area.jhr", "jam/area.jdt", "jam/area.jdx", "jam/area.jlr", "jam/area.$hr"};
  for (const char* f : kFiles) dir.WriteFile(f, "x");
  const std::vector<SwitchStep> steps = {{SwitchKind::kReplace, dir.Sub("jam/area.$hr"), dir.Sub("jam/area.jhr")}};
  const std::vector<std::uint8_t> intent = EncodeSwitchIntent(steps);
  dir.WriteFile("jam/area.$sw", std::string(intent.begin(), intent.end()));
  AreaRecord jam = Area("JAM.ECHO");
  // The path differs from the names on disk in case, so the files are found only by a search that
  // ignores case.
  SetFixedText(jam.jamPath, sizeof jam.jamPath, dir.Sub("JAM/Area"));
  WriteAreas({Area("HUDSON", 3), jam});

  Run({kKeyRight, kKeyDel, 'y', 'y', 'y', kKeyEscape, 'n'});
  EXPECT_TRUE(Seen(dir.Sub("jam/area.jhr") + " " + dir.Sub("jam/area.jdt"))) << "the real names";
  EXPECT_TRUE(Seen("Delete JAM files of this area ?"));
  EXPECT_TRUE(Seen("Delete empty path ?"));
  // The three 'y' agree to deleting the area, its files and the directory, yet 'n' at the save
  // question undoes it all. The work header is still there too, so the waiting pack was not
  // carried out either.
  for (const char* f : kFiles) EXPECT_TRUE(plat::FileExists(dir.Sub(f))) << f << ": not saved, not deleted";

  Run({kKeyRight, kKeyDel, 'y', 'y', 'y', kKeyF10});
  EXPECT_EQ(SavedNames(), std::vector<std::string>{"HUDSON"});
  EXPECT_FALSE(plat::DirectoryExists(dir.Sub("jam"))) << "files, the pack's leftovers and the directory";

  // A base another area still names stays.
  for (const char* f : kFiles) dir.WriteFile(f, "x");
  AreaRecord twin = jam;
  SetFixedText(twin.areaName, sizeof twin.areaName, "JAM.TWIN");
  // The two paths differ only in case. The look for other users of the base has to treat them as
  // one, or deleting JAM.ECHO would take the messages of JAM.TWIN with it.
  SetFixedText(twin.jamPath, sizeof twin.jamPath, dir.Sub("jam/area"));
  WriteAreas({jam, twin});
  Run({kKeyDel, 'y', 'y', 'n', kKeyF10});
  EXPECT_EQ(SavedNames(), std::vector<std::string>{"JAM.TWIN"});
  EXPECT_TRUE(plat::FileExists(dir.Sub("jam/area.jhr")));
}

TEST_F(AreaManagerTest, FilesItMustNotSaveOver) {
  struct Case {
    const char* what;
    std::string file;
    const char* message;
  };
  std::string headerless(3 * 768, '\0');
  std::memcpy(headerless.data() + 2, "OLD.TAG", 7);
  const std::string two = AreaFileBytes({Area("A"), Area("B")});
  const Case cases[] = {
      {"the older layout", headerless, "Morvo.Ar has an older or unknown layout that cannot be converted"},
      {"cut inside a record", two.substr(0, two.size() - 10), "Morvo.Ar ends inside its records"},
  };
  for (const Case& c : cases) {
    dir.WriteFile("MORVO.AR", c.file);
    Run({kKeyF10, kKeyIns, kKeyF10});
    EXPECT_TRUE(Seen(c.message)) << c.what;
    EXPECT_EQ(dir.ReadFile("MORVO.AR"), c.file) << c.what;
    // The message uses up the first F10 and the manager ends. Were it to go on with an empty
    // table, Ins and the second F10 would put a new file over the areas that could not be read.
    EXPECT_EQ(screen.KeysRead(), 1u) << c.what << ": the Area Manager ended at the message";
  }
  // A file that cannot be replaced: the manager says so and stays.
  WriteAreas({Area("A")});
  const std::string before = dir.ReadFile("MORVO.AR");
  // Read-only for its owner as well. Renaming a new file over this one would depend on the
  // directory's permissions and not on these, so the save has to respect the mode of the old file
  // itself.
  ASSERT_EQ(chmod(dir.Sub("MORVO.AR").c_str(), 0444), 0);
  Run(Keys({{kKeyIns, kKeyEnter}, Text("B"), {kKeyEnter, kKeyEscape, kKeyF10, kKeyEscape, kKeyEscape, 'n'}}));
  EXPECT_TRUE(Seen("Can't write to Morvo.Ar"));
  // F10 fails and brings the message, one Esc closes it, and the next asks about saving. The
  // question shows that B still counts as an unsaved change.
  EXPECT_TRUE(Seen("Save changes in area setup ?")) << "still in the Area Manager";
  EXPECT_EQ(dir.ReadFile("MORVO.AR"), before);
}

}  // namespace
}  // namespace morvo::setup
