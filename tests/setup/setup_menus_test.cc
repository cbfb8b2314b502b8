// The menu tree against the configuration's layout: every item of every
// menu in its order, with its label, its kind of field and the bytes of
// MORVO.CFG it changes (found by changing the item's data and encoding the
// record); and every submenu opens on the screen where it is reached.
#include "setup/setup_menus.h"

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/config_record.h"
#include "setup/setup_state.h"
#include "setup/ui/colors.h"
#include "setup/ui/keyboard.h"
#include "setup/ui/memory_screen.h"
#include "setup/ui/screen.h"
#include "setup/uplink_editor.h"

namespace morvo::setup {
namespace {

using namespace morvo::ui;

// Checks the menus built by BuildSetupMenus and BuildUplinkEditor against tables of labels, kinds
// and record offsets, then opens each submenu reachable from the main menu on an in-memory screen.
// Measure finds a field's offset by writing through the item's data into gConfig and encoding the
// record before and after; CheckMenu compares the changed range with the table. The reach test
// walks the menus recursively to work out the keys that lead to each submenu, then replays them.
// Menus and configuration are globals, so the fixture resets and rebuilds them before each test.
#define MID "\xCC\xCD\x10 "
// Both prefixes are part of the label text and are joined to it at compile time. MID marks an item
// with another one below it in the same branch, LAST the item that closes the branch. The blank at
// the end also stops the hex escape before it.
#define LAST "\xC8\xCD\x10 "

// One item as the layout gives it: its label, its kind ('T' text, 'W'
// text without blanks, 'D' directory, 'F' file name with a path, 'N' file
// name only, '#' number, 'Y' Yes/No, 'P' pick list, 'A' address, 'S'
// selector, '>' submenu, '!' action, '-' inactive), and for fields the
// first byte, the size, and for Yes/No the bit.
struct Expected {
  const char* label;
  char kind;
  std::size_t off = 0, size = 0;
  std::uint16_t bit = 0;
};

char KindOf(const MenuItem& item) {
  // Tested before the type, so an inactive item gives '-' whatever field type its other bits hold.
  if (item.type & kItemInactive) return '-';
  switch (item.type & kFieldTypeMask) {
    case kFieldText: return 'T';
    case kFieldWord: return 'W';
    case kFieldDirectory: return 'D';
    case kFieldFilePath: return 'F';
    case kFieldFileName: return 'N';
    case kFieldNumber: return '#';
    case kFieldYesNo: return 'Y';
    case kFieldPickList: return 'P';
    case kFieldAddress: return 'A';
    case kFieldSelector: return 'S';
    case kFieldSubmenu: return '>';
    case kFieldAction: case kFieldActionArg: return '!';
    default: return '?';
  }
}

std::string Trimmed(const char* label) {
  std::string s = label == nullptr ? "" : label;
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// The bytes of the image an item changes: [first, last], and the image.
struct Footprint {
  long first = -1, last = -1;
  std::array<std::uint8_t, kConfigSize> image{};
};

// The item's data has to point into gConfig, directly or through a PickList or Selector. gConfig
// is assigned in place, so its address and the pointers held by the menus stay valid, and it is
// cleared again at the end so that one item's marks do not stay behind for the next.
Footprint Measure(const MenuItem& item) {
  gConfig = ConfigRecord{};
  std::array<std::uint8_t, kConfigSize> before{};
  EncodeConfig(gConfig, before);
  void* data = item.data;
  switch (KindOf(item)) {
    case 'T': case 'W': case 'D': case 'F': case 'N': {
      // The first character and the place of the NUL of a full text.
      auto* text = static_cast<char*>(data);
      text[0] = 'Q';
      // Setting the place of the NUL tests the width too. SysOp name is expected at 0x152 with 36
      // bytes, so its width must be 35 and its last changed byte 0x152 + 35 = 0x175.
      text[item.width] = 'Q';
      break;
    }
    // 0xFFFF makes both bytes of the word differ from the zeroed record; a value such as 1 would
    // change one byte and the field would measure too short.
    case '#': *static_cast<std::uint16_t*>(data) = 0xFFFF; break;
    // For a Yes/No item the width holds the bit mask, not a length, so the flip on a zero word
    // sets just the bits the item controls.
    case 'Y': *static_cast<std::uint16_t*>(data) ^= item.width; break;
    case 'P': {
      // A list edits either a word or a single byte, and word is null in the second case. Mailer
      // is expected to measure 2 bytes by the first path, Tearline 1 by the second.
      auto* list = static_cast<PickList*>(data);
      if (list->word != nullptr) {
        *list->word = 0xFFFF;
      } else {
        *list->value = 0xFF;
      }
      break;
    }
    case 'A':
      // Width 1 marks an AkaEntry, 10 bytes with fakeNet at its end; otherwise the data is a plain
      // NodeAddress of 8 bytes. Setting the first and the last member is enough to find both ends:
      // Main must run from 0x02E to 0x037.
      if (item.width == 1) {
        static_cast<AkaEntry*>(data)->address.zone = 0xFFFF;
        static_cast<AkaEntry*>(data)->fakeNet = 0xFFFF;
      } else {
        static_cast<NodeAddress*>(data)->zone = 0xFFFF;
        static_cast<NodeAddress*>(data)->point = 0xFFFF;
      }
      break;
    case 'S': {
      auto* s = static_cast<Selector*>(data);
      // The two group views edit a 32-bit value, the other views a 16-bit one, and the cast has to
      // match or the write would run past the word. Authorized groups thus measures 4 bytes, Bad
      // message board 2.
      if (s->view == kSelectGroupSet || s->view == kSelectGroup) {
        *static_cast<std::uint32_t*>(s->value) = 0xFFFFFFFF;
      } else {
        *static_cast<std::uint16_t*>(s->value) = 0xFFFF;
      }
      break;
    }
    default: break;
  }
  Footprint f;
  EncodeConfig(gConfig, f.image);
  for (std::size_t i = 0; i < kConfigSize; ++i) {
    if (f.image[i] != before[i]) {
      if (f.first < 0) f.first = static_cast<long>(i);
      f.last = static_cast<long>(i);
    }
  }
  gConfig = ConfigRecord{};
  return f;
}

void CheckMenu(const char* name, const Menu& menu, const std::vector<Expected>& expected) {
  // The loop below indexes expected by k, so the counts must agree first. A failure returns from
  // this function only, and the caller goes on to the next menu.
  ASSERT_EQ(menu.count, static_cast<int>(expected.size())) << name;
  for (int k = 0; k < menu.count; ++k) {
    const MenuItem& item = menu.items[k];
    const Expected& e = expected[k];
    const std::string where = std::string(name) + " item " + std::to_string(k) + " " + e.label;
    EXPECT_EQ(Trimmed(item.label), e.label) << where;
    EXPECT_EQ(KindOf(item), e.kind) << where;
    EXPECT_NE(item.help != nullptr && item.help[0] != '\0', e.kind == '-') << where << ": help";
    if (e.size == 0) continue;
    const Footprint f = Measure(item);
    if (e.kind == 'Y') {
      // Only the bit, in the word at the offset.
      EXPECT_EQ(f.image[e.off] | f.image[e.off + 1] << 8, e.bit) << where;
      // A range, not an exact match, because one bit changes one byte: 0x8000 in the word at 0x0F0
      // changes only 0x0F1, while 0x0001 changes only 0x0F0.
      EXPECT_GE(f.first, static_cast<long>(e.off)) << where;
      EXPECT_LE(f.last, static_cast<long>(e.off + 1)) << where;
    } else {
      EXPECT_EQ(f.first, static_cast<long>(e.off)) << where;
      EXPECT_EQ(f.last, static_cast<long>(e.off + e.size - 1)) << where;
    }
  }
}

constexpr std::size_t kGen = 0x0EE, kMb = 0x0F0, kMail = 0x0F2, kMgr = 0x02C, kLog = 0x108;

class SetupMenusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gConfig = ConfigRecord{};
    gSetup = SetupState{};
    // Has to be set before the build, which chooses the fifth mail item by it: Dup recs when true,
    // Use EMS when false.
    gSetup.os2 = true;
    BuildSetupMenus();
  }
  void TearDown() override {
    SetItemChanged(nullptr);
    gConfig = ConfigRecord{};
  }
};

TEST_F(SetupMenusTest, EveryItemOnItsFieldAtItsOffset) {
  CheckMenu("main", gMenus.main,
            {{"", '-'}, {"Miscellaneous", '>'}, {"System info", '>'}, {"Import/export", '>'},
             {"Uplink manager", '>'}, {"Pack manager", '!'}, {"Node manager", '!'},
             {"Area manager", '!'}, {"", '-'}});
  CheckMenu("miscellaneous options", gMenus.miscOptions,
            {{"", '-'}, {"General options", '>'}, {"Message base", '>'}, {"Mail options", '>'},
             {"Mgr options", '>'}, {"Personal mail", '>'}, {"", '-'}, {"Addresses", '>'},
             {"Group names", '>'}, {"AreaMgr defaults", '!'}});
  CheckMenu("general", gMenus.general,
            {{"SysOp name", 'T', 0x152, 36}, {"", '-'}, {"Mailer", 'P', 0x0F8, 2},
             {LAST "Busy flags", 'Y', kMail, 2, 0x0010}, {"BBS program", 'P', 0x0FA, 2}, {"", '-'},
             {"Tearline", 'P', 0x190, 1}, {LAST "Custom", 'T', 0x191, 25},
             {"ReTear", 'Y', kMb, 2, 0x0008}});
  CheckMenu("message base", gMenus.messageBase,
            {{"Netmail boards", '>'},
             {"Bad message board", 'S', 0x1DC, 2}, {"Imp. netmail to SysOp", 'Y', kMb, 2, 0x8000},
             {"Duplicate message board", 'S', 0x1DE, 2}, {"Remove 'Re:'", 'Y', kMb, 2, 0x0040},
             {"Recovery board", 'S', 0x1DA, 2}, {"Remove lf/soft cr", 'Y', kMb, 2, 0x0080},
             {"AutoRenumber", '#', 0x100, 2}, {"Update text after Scan", 'Y', kMb, 2, 0x0200},
             {"", '-'},
             {"Update reply chains", 'Y', kMb, 2, 0x0004}, {"Message base sharing", 'Y', kMb, 2, 0x0400},
             {"Sort new messages", 'Y', kMb, 2, 0x0001}, {"Scan always", 'Y', kMb, 2, 0x0100},
             {LAST "Use subject", 'Y', kMb, 2, 0x0002}, {"Quick toss", 'Y', kMb, 2, 0x1000}});
  std::vector<Expected> boards = {{"", '-'}, {"Netmail board Main", '!'}};
  for (int k = 1; k <= 10; ++k) {
    // Expected keeps only the pointer, so the text must outlive this pass of the loop, and static
    // storage gives it that.
    static char labels[10][24];
    std::snprintf(labels[k - 1], sizeof labels[k - 1], "Netmail board AKA %2d", k);
    boards.push_back({labels[k - 1], '!'});
  }
  CheckMenu("netmail boards", gMenus.netmailBoards, boards);
  for (int k = 0; k <= 10; ++k) EXPECT_EQ(gMenus.netmailBoards.items[k + 1].width, k) << "argument";
  CheckMenu("mail", gMenus.mail,
            {{"Dupe detection", 'Y', kMail, 2, 0x0100}, {"ARCmail compatibility", 'Y', kMail, 2, 0x0400},
             {MID "Ignore MSGID", 'Y', kMail, 2, 0x0200}, {"Extended bundle names", 'Y', kMail, 2, 0x0800},
             {LAST "Dup recs (x1024)", '#', 0x0F6, 2}, {"Check PKT dest", 'Y', kMail, 2, 0x0004},
             {"", '-'},
             {"Max PKT size (kb)", '#', 0x0F4, 2}, {"Max net msgs", '#', 0x106, 2},
             {"Max bundle size (kb)", '#', 0x0FC, 2}, {"Keep exported netmail", 'Y', kMail, 2, 0x4000},
             {"Kill empty netmail", 'Y', kMail, 2, 0x8000},
             {"Remove netmail kludges", 'Y', kMail, 2, 0x0001},
             {"Kill bad ARCmail msg", 'Y', kMail, 2, 0x0080}, {"Set Pvt on import", 'Y', kMail, 2, 0x2000}});
  CheckMenu("mgr options", gMenus.mgrOptions,
            {{"", '-'}, {"Keep requests", 'Y', kMgr, 2, 0x0001}, {"Keep receipts", 'Y', kMgr, 2, 0x0002},
             {"Allow %PASSWORD", 'Y', kMgr, 2, 0x1000}, {"Allow %PKTPWD", 'Y', kMgr, 2, 0x2000},
             {"Allow %ACTIVE", 'Y', kMgr, 2, 0x0400}, {"Allow %COMPRESSION", 'Y', kMgr, 2, 0x8000},
             {"Allow %NOTIFY", 'Y', kMgr, 2, 0x4000}, {"Allow %+ALL", 'Y', kMgr, 2, 0x0200},
             {"Auto-disconnect", 'Y', kMgr, 2, 0x0010}});
  CheckMenu("personal mail", gMenus.personalMail,
            {{"Pers. mail path", 'D', 0x3E0, 48}, {MID "Topic 1", 'T', 0x1E0, 16},
             {LAST "Topic 2", 'T', 0x1F0, 16}, {"Include netmail", 'Y', kMail, 2, 0x1000},
             {"New mail warning", 'Y', kMail, 2, 0x0040}, {"Users", '>'}});
  std::vector<Expected> users;
  for (std::size_t k = 0; k < 8; ++k) {
    static const char* labels[] = {" 1", " 2", " 3", " 4", " 5", " 6", " 7", " 8"};
    users.push_back({labels[k], 'T', 0x1000 + 64 * k, 36});
  }
  CheckMenu("users", gMenus.users, users);
  std::vector<Expected> addresses = {{"Main", 'A', 0x02E, 10}};
  for (std::size_t k = 1; k < 16; ++k) {
    static char labels[15][8];
    std::snprintf(labels[k - 1], sizeof labels[k - 1], "AKA %2zu", k);
    addresses.push_back({labels[k - 1], 'A', 0x02E + 10 * k, 10});
  }
  CheckMenu("addresses", gMenus.addresses, addresses);
  std::vector<Expected> groups;
  for (std::size_t r = 0; r < 13; ++r) {
    static char labels[26][2];
    // The two columns are filled row by row, so the items run A, N, B, O while the offsets follow
    // the alphabet: A is at 0xA00 and N at 0xA00 + 27 * 13 = 0xB5F. The static array starts as
    // zeros, which ends each one-letter label.
    labels[r][0] = static_cast<char>('A' + r);
    labels[r + 13][0] = static_cast<char>('N' + r);
    groups.push_back({labels[r], 'T', 0xA00 + 27 * r, 27});
    groups.push_back({labels[r + 13], 'T', 0xA00 + 27 * (r + 13), 27});
  }
  CheckMenu("group names", gMenus.groupNames, groups);

  CheckMenu("system info", gMenus.systemInfo,
            {{"", '-'}, {"Miscellaneous", '>'}, {"Directories", '>'}, {"Log files", '>'},
             {"Swapping", '-'}, {"", '-'}, {"Compression", '>'}, {"Decompression", '>'}});
  CheckMenu("system miscellaneous", gMenus.systemMisc,
            {{"", '-'}, {"Extra handles", '#', 0x0FE, 2}, {"Ctrl-Break", 'Y', kGen, 2, 0x0002},
             {"Buffer size", '-'}, {"FT buf size", '-'}, {"", '-'},
             {"Monochrome", 'Y', kGen, 2, 0x0040}, {"Color set", 'P', 0x150, 2}});
  CheckMenu("directories", gMenus.directories,
            {{"Message base", 'D', 0x200, 48}, {"Netmail", 'D', 0x230, 48},
             {"Incoming mail", 'D', 0x2C0, 48}, {"Outgoing mail", 'D', 0x2F0, 48}, {"", '-'},
             {"Local PKTs", 'D', 0x320, 48}, {"Semaphore", 'D', 0x3B0, 48},
             {"Sent netmail", 'D', 0x260, 48}, {"Received netmail", 'D', 0x290, 48},
             {"Sent echomail", 'D', 0x1810, 48}});
  CheckMenu("log files", gMenus.logFiles,
            {{"Log style", 'P', 0x10A, 2}, {"Log file name", 'F', 0x350, 48}, {"", '-'},
             {"Inbound activities", 'Y', kLog, 2, 0x0001}, {"Unexpected pwd", 'Y', kLog, 2, 0x0010},
             {"Outbound activities", 'Y', kLog, 2, 0x0002}, {"Moving Sent/Rcvd mail", 'Y', kLog, 2, 0x0020},
             {"Pack routing", 'Y', kLog, 2, 0x0080}, {"Outbound echomail", 'Y', kLog, 2, 0x0200},
             {"Netmail import", 'Y', kLog, 2, 0x0400}, {"Netmail export", 'Y', kLog, 2, 0x0800},
             {"Morvo statistics", 'Y', kLog, 2, 0x0040}, {"Message base info", 'Y', kLog, 2, 0x0100},
             {"Inbound packet info", 'Y', kLog, 2, 0x0004}, {"Program execution", 'Y', kLog, 2, 0x2000},
             {LAST "Extended info", 'Y', kLog, 2, 0x0008}, {"DEBUG: log all", 'Y', kLog, 2, 0x8000},
             {"", '-'}, {"AreaMgr log", 'F', 0x410, 48}, {"Toss summary", 'F', 0x1AA, 48}});
  // Each command is a 46-byte text followed by an inactive Mem row. ARC at 0x680 and ZIP at 0x6B0
  // are 48 bytes apart, so the last 2 bytes of that step must stay unchanged.
  auto archivers = [](std::vector<std::pair<const char*, std::size_t>> list, bool withDef) {
    std::vector<Expected> out;
    if (withDef) out.push_back({"Def", 'P', 0x176, 2});
    for (const auto& [label, off] : list) {
      out.push_back({label, 'T', off, 46});
      out.push_back({"Mem", '-'});
    }
    return out;
  };
  CheckMenu("compression", gMenus.compression,
            archivers({{"ARC", 0x680}, {"ZIP", 0x6B0}, {"LZH", 0x6E0}, {"PAK", 0x710}, {"ZOO", 0x740},
                       {"ARJ", 0x770}, {"SQZ", 0x7A0}, {"UC2", 0x1A80}, {"RAR", 0x1AB0},
                       {"-?-", 0x7D0}, {"Pre", 0x18A0}, {"Post", 0x18D0}},
                      true));
  CheckMenu("decompression", gMenus.decompression,
            archivers({{"ARC", 0x500}, {"ZIP", 0x530}, {"LZH", 0x560}, {"PAK", 0x590}, {"ZOO", 0x5C0},
                       {"ARJ", 0x5F0}, {"SQZ", 0x620}, {"UC2", 0x1900}, {"RAR", 0x1930},
                       {"GUS", 0x650}, {"Pre", 0x1840}, {"Post", 0x1870}},
                      false));
  // The Def row comes first in this menu, which puts the commands at odd indexes and their Mem
  // rows at even ones, from 2 on.
  for (int k = 2; k < gMenus.compression.count; k += 2) {
    EXPECT_EQ(gMenus.compression.items[k].column, 52) << "Mem at column 52";
  }

  CheckMenu("import/export", gMenus.importExport,
            {{"", '-'}, {"List area config", '!'}, {"List node config", '!'}, {"List pack config", '!'},
             {"List groups", '!'}, {"List member", '!'}, {"List boards", '!'}, {"List PT areas", '!'},
             {"List general info", '!'}, {"", '-'}, {"Import config", '>'}, {"AutoExport", '>'}});
  CheckMenu("import config", gMenus.importConfig,
            {{"", '-'}, {"Import Areas.BBS", '!'}, {"Import Folder.FD", '!'}, {"Import RA info", '!'},
             {"", '-'}, {"Import AreaFile.FD", '!'}, {"Import NodeFile.FD", '!'}, {"", '-'},
             {"Import IMAIL.Ar", '!'}, {"Import IMAIL.Nd", '!'}});
  CheckMenu("autoexport", gMenus.autoExport,
            {{"* WARNING *", '>'}, {"", '-'}, {"Areas.BBS path", 'D', 0x4A0, 48},
             {LAST "Include PT", 'Y', kGen, 2, 0x0100}, {"", '-'},
             {"Folder.FD/IM path", 'D', 0x470, 48}, {LAST "Use comment", 'Y', kGen, 2, 0x0080},
             {"", '-'}, {"Areas.GLD path", 'D', 0x4D0, 48}, {"", '-'},
             {"BBS area file path", 'D', 0x440, 48}, {MID "Include B/D/R", 'Y', kGen, 2, 0x0800},
             {LAST "Use comment", 'Y', kGen, 2, 0x0200}});
  CheckMenu("warning", gMenus.warning,
            {{"Sarvek's AutoExport feature overwrites existing", '-'},
             {"area configuration files! Any information stored", '-'},
             {"in those files not present in Sarvek's Area Manager", '-'},
             {"will be lost.                Press ESC to continue.", '-'}});
  ASSERT_EQ(gMenus.uplinkManager.count, 16);
  for (int k = 0; k < 16; ++k) {
    EXPECT_EQ(KindOf(gMenus.uplinkManager.items[k]), '!');
    EXPECT_EQ(gMenus.uplinkManager.items[k].width, k) << "argument";
  }

  UplinkEditor editor;
  BuildUplinkEditor(3, editor);
  EXPECT_STREQ(editor.menu.title, " System 4 ");
  // Uplinks are counted from 0 here and from 1 in the title, so index 3 is System 4, and its
  // 64-byte record starts at 0x1C00 + 192 = 0x1CC0.
  const std::size_t u = 0x1C00 + 3 * 64;
  CheckMenu("uplink 4", editor.menu,
            {{"Uplink system", 'A', u, 8}, {"AreaFix program", 'W', u + 0x08, 9},
             {"AreaFix password", 'W', u + 0x11, 17}, {"Add '+' prefix", 'Y', u + 0x35, 2, 0x0001},
             {"Authorized groups", 'S', u + 0x30, 4}, {"Unconditional", 'Y', u + 0x35, 2, 0x0010},
             {"Areas file name", 'N', u + 0x22, 13}, {"Areas file type", 'P', u + 0x2F, 1},
             {"Origin address", 'P', u + 0x34, 1}});
}

TEST_F(SetupMenusTest, UseEmsIsAnInactiveLabelWithoutOs2) {
  gSetup.os2 = false;
  // SetUp built the menus with os2 true, and changing the flag alone would leave them as they are,
  // so they are built again.
  BuildSetupMenus();
  const MenuItem& item = gMenus.mail.items[4];
  EXPECT_EQ(Trimmed(item.label), LAST "Use EMS");
  EXPECT_EQ(KindOf(item), '-');
  EXPECT_EQ(item.data, nullptr);
}

// Enter on every submenu item, reached from the main menu at (3, 6) with
// Home and Right: the submenu must open (a menu that does not fit the
// screen would not), with its title and its first label shown.
struct Reach {
  std::vector<int> keys;
  const Menu* menu;
};

// Stores the full key path from the main menu for each submenu, parents before children. Users,
// for example, takes Home Enter, then Home, four Rights and Enter, then Home, five Rights and
// Enter: 15 keys. The recursion ends only because no submenu leads back to a menu above it.
void CollectSubmenus(const Menu& menu, std::vector<int> keys, std::vector<Reach>& out) {
  int selectable = 0;
  for (int k = 0; k < menu.count; ++k) {
    const MenuItem& item = menu.items[k];
    // Right is counted over selectable items only; counting a spacer or an inactive row as a step
    // would send the path to a wrong item.
    const bool canSelect = !(item.type & kItemInactive) && item.label != nullptr && item.label[0] != '\0';
    if (!canSelect) continue;
    if ((item.type & kFieldTypeMask) == kFieldSubmenu) {
      std::vector<int> path = keys;
      // Home makes the count start at the first selectable item, wherever the cursor stands when
      // the menu opens.
      path.push_back(kKeyHome);
      for (int r = 0; r < selectable; ++r) path.push_back(kKeyRight);
      path.push_back(kKeyEnter);
      const Menu& sub = *static_cast<const Menu*>(item.data);
      out.push_back({path, &sub});
      CollectSubmenus(sub, path, out);
    }
    ++selectable;
  }
}

TEST_F(SetupMenusTest, EverySubmenuOpensOnTheScreen) {
  std::vector<Reach> reaches;
  CollectSubmenus(gMenus.main, {}, reaches);
  // The main menu has 4, Miscellaneous 7, System info 5, Import/export 2, and Message base,
  // Personal mail and AutoExport one each: 4 + 7 + 5 + 2 + 3 = 21. A submenu added or removed
  // changes this number.
  ASSERT_EQ(reaches.size(), 21u);
  for (const Reach& r : reaches) {
    MemoryScreen screen;
    SetScreenBackend(&screen);
    ResetScreen();
    SetClockShown(false);
    ApplyColorSet(1);
    InitScreen(kScreenColour);
    for (int k : r.keys) screen.PushKey(k);
    (void)RunMenu(gMenus.main, kMainMenuColumn, kMainMenuRow, nullptr);
    // The path's own keys have indexes 0 to keys.size() - 1, so this is the screen at the next key
    // read, after the last Enter was handled and the submenu drawn.
    const plat::ScreenImage& shown = screen.AtKey(r.keys.size());
    bool title = false, label = false;
    const char* first = nullptr;
    for (int k = 0; k < r.menu->count && first == nullptr; ++k) {
      if (r.menu->items[k].label != nullptr && r.menu->items[k].label[0] != '\0') first = r.menu->items[k].label;
    }
    for (int row = 0; row < kRows; ++row) {
      const std::string text = ImageRow(shown, row);
      if (text.find(r.menu->title) != std::string::npos) title = true;
      if (first != nullptr && text.find(first) != std::string::npos) label = true;
    }
    EXPECT_TRUE(title) << r.menu->title;
    EXPECT_TRUE(label) << r.menu->title << ": " << first;
    // The local screen ends with this pass of the loop, so the global backend must let go of it
    // first.
    SetScreenBackend(nullptr);
    ResetScreen();
  }
}

#undef MID
#undef LAST

}  // namespace
}  // namespace morvo::setup
