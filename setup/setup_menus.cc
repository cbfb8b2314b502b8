// The menu tree: the main menu and every submenu with its items, fields
// and help texts, the pick lists of the configuration's code fields, and
// the help note of "Local PKTs".
#include "setup/setup_menus.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "common/bytes.h"
#include "common/config_record.h"
#include "platform/dos_error.h"
#include "platform/dos_names.h"
#include "setup/area_manager.h"
#include "setup/auto_export.h"
#include "setup/board_pickers.h"
#include "setup/node_manager.h"
#include "setup/setup_state.h"
#include "setup/uplink_editor.h"

namespace morvo::setup {

// Builds the tree of setup menus over the live configuration. BuildSetupMenus fills the pick
// lists, then runs the Build functions, which add items through a few small helpers. Items carry
// pointers into gConfig, or to lists, selectors and labels kept at file scope, so they stay valid
// after the builders return and edits need no copying back. ItemChanged is registered as the
// change hook and rewrites the one help text that depends on two of the paths.
SetupMenus gMenus;

namespace {

using namespace morvo::ui;

// Labels of options that belong to the line above them: "╠═► " when
// another such line follows, "╚═► " for the last.
#define MORVO_DEPENDENT "\xCC\xCD\x10 "
// Macros and not constants, so that they join the label literal written after them at compile
// time. The bytes are code page 437 characters, one byte per screen cell.
#define MORVO_LAST_DEPENDENT "\xC8\xCD\x10 "

// Field kind and item flag travel in the one type word that AddMenuItem takes.
constexpr std::uint16_t kPath = kFieldDirectory | kItemUpperCase;  // paths keep their case (the framework)
constexpr std::uint16_t kFile = kFieldFilePath | kItemUpperCase;
constexpr int kPathWidth = 47;
constexpr int kCommandWidth = 45;

// At file scope because menu items hold their addresses after the Build functions have returned.
PickList gMailerList, gBbsList, gTearList, gLogStyleList, gColorList, gDefaultArcList;
Selector gBadBoard, gDupBoard, gRecBoard;

// Each size covers the longest label and its NUL: "AKA 10" needs 7 bytes, and a group letter with
// two blanks needs 4.
char gAkaLabels[kAkaCount][8];
char gNetmailBoardLabels[kNetmailBoardInfoCount][24];
char gGroupLabels[kGroupCount][4];
char gUserLabels[kPmUserCount][4];

constexpr char kLocalPktHelp[] =
    "Used for local programs that generate PKT files with bad address info (optional)";
constexpr char kLocalPktNote[] =
    "Note: inside the inbound directory, packets put here by others skip every check";
// Sized for the longer of the two texts; sizeof counts the NUL, so neither is cut when
// RefreshLocalPktHelp copies it in.
char gLocalPktHelp[sizeof kLocalPktHelp > sizeof kLocalPktNote ? sizeof kLocalPktHelp
                                                                 : sizeof kLocalPktNote];

// The meaning of width and maximum depends on the type. A yes/no item carries its bit in width, a
// submenu its column and row offsets in both, an action with an argument that argument in width,
// and a pick list its number of options in maximum. The helpers below hide the first two; the
// others are passed directly, so check the type before changing a number.
void Add(Menu& menu, std::uint16_t type, const char* label, int column, void* data, int width,
         int maximum, const char* help) {
  // Every menu of the tree holds fewer than 36 items.
  (void)AddMenuItem(menu, type, label, column, data, width, maximum, help);
}

// An inactive item without a label, used as a spacer. It counts toward the menu's item limit like
// the others.
void Gap(Menu& menu) { Add(menu, kItemInactive, nullptr, 0, nullptr, 0, 0, nullptr); }

// Has no data behind it. It serves for settings that are named but not offered for editing, for
// the "Mem" captions and for the lines of the warning text.
void Inactive(Menu& menu, const char* label, int column = 0) {
  Add(menu, kItemInactive, label, column, nullptr, 0, 0, nullptr);
}

// A submenu opens `columns` right of this menu's corner and `rows` below
// its item (two and two unless told otherwise).
void Sub(Menu& menu, const char* label, Menu& sub, const char* help, int columns = 2, int rows = 2) {
  // Read before Add, so it counts only what the menu already holds. With menu.rows at 5, row is 3:
  // the default offset gives 1 + 3 + 2 = 6, and an offset of -2 gives 2, four rows higher.
  const int row = menu.rows - 2;  // the row this item takes
  Add(menu, kFieldSubmenu, label, 0, &sub, columns, 1 + row + rows, help);
}

// Many items share one option word, each with its own mask. The word is taken by reference so that
// the item points at the configuration field itself and not at a copy.
void YesNo(Menu& menu, const char* label, int column, std::uint16_t& word, std::uint16_t bit,
           const char* help) {
  Add(menu, kFieldYesNo, label, column, &word, bit, 0, help);
}

// The width must hold the digits of the maximum: 4 for 9999, 5 for 32767. The value is a 16-bit
// field, so a larger maximum than 65535 could not be stored.
void Number(Menu& menu, const char* label, int column, std::uint16_t& value, int width, int maximum,
            const char* help) {
  Add(menu, kFieldNumber, label, column, &value, width, maximum, help);
}

// One line of a pick list: the text shown and the code stored. The two are kept together because
// the display order need not follow the codes.
struct Option {
  const char* text;
  std::uint8_t value;
};

// Pass either word or byte and nullptr for the other, according to the width of the configuration
// field. The list is reset first, so building again leaves no old entries. N comes from the array
// itself, and a table too long for PickList stops the build of the program instead of overrunning
// the arrays.
template <std::size_t N>
void FillList(PickList& list, std::uint16_t* word, std::uint8_t* byte, const Option (&options)[N]) {
  static_assert(N <= kMaxPickOptions);
  list = PickList{};
  list.word = word;
  list.value = byte;
  for (std::size_t k = 0; k < N; ++k) {
    list.options[k] = options[k].text;
    list.values[k] = options[k].value;
  }
}

// The number of options in each table must agree with the maximum given where the list is added to
// a menu, such as 5 for the mailers and 9 for the compression methods. Adding a line here means
// raising that number too.
void FillPickLists() {
  static constexpr Option kMailers[] = {{"FrontDoor", 0}, {"InterMail", 1}, {"D'Bridge", 2},
                                        {"Binkley/Portal of Power", 3}, {"MainDoor", 4}};
  // Codes do not follow the positions: the second line stores 4 and the fourth stores 1. Lines may
  // be moved, but a changed code would give configurations already saved another meaning.
  static constexpr Option kBbs[] = {{"RemoteAccess < 2.00", 0}, {"RemoteAccess 2.00/2.02", 4},
                                    {"RemoteAccess > 2.02", 5},  {"SuperBBS", 1},
                                    {"QuickBBS", 2},             {"TAG", 3}};
  static constexpr Option kTears[] = {{"Default", 0}, {"Custom", 1},  {"Empty", 2},
                                      {"Empty + TID", 3}, {"Absent", 4}, {"Absent + TID", 5}};
  static constexpr Option kLogStyles[] = {{"FrontDoor", 0}, {"QuickBBS", 1}, {"D'Bridge", 2},
                                          {"Binkley", 3}};
  static constexpr Option kColors[] = {{"Summer", 0}, {"Winter", 1}, {"Marine", 2}};
  // The codes jump from 6 to 8, so from UC2 on a line's position and its code differ.
  static constexpr Option kMethods[] = {{"ARC", 0}, {"ZIP", 1}, {"LZH", 2}, {"PAK", 3}, {"ZOO", 4},
                                        {"ARJ", 5}, {"SQZ", 6}, {"UC2", 8}, {"RAR", 9}};
  FillList(gMailerList, &gConfig.mailer, nullptr, kMailers);
  FillList(gBbsList, &gConfig.bbsProgram, nullptr, kBbs);
  // The tear line type is a single byte, hence the byte pointer here where the other lists use the
  // word pointer.
  FillList(gTearList, nullptr, &gConfig.tearType, kTears);
  FillList(gLogStyleList, &gConfig.logStyle, nullptr, kLogStyles);
  FillList(gColorList, &gConfig.colorSet, nullptr, kColors);
  FillList(gDefaultArcList, &gConfig.defaultArc, nullptr, kMethods);
}

// The item actions of the main menu and the menus below it.
int AreaManagerItem() { return RunAreaManager(nullptr); }
// Supplies the record, since the actions of this kind are called without an argument.
// AreaManagerItem does the same with nullptr.
int AreaDefaultsItem() { return EditAreaDefaults(gSetup.defaults.record); }

// A text field of the configuration, which need not hold a NUL.
std::string_view Text(const char* field, std::size_t size) {
  // The view points into the configuration and copies nothing, so it must not be kept across an
  // edit of the field.
  return std::string_view(field, FixedLength(field, size));
}

// Rewrites the buffer in place, because the "Local PKTs" item was given its address. The note
// appears only when both paths are filled in and the local one is the inbound directory or lies
// below it. BuildSetupMenus calls this once for the start, and ItemChanged calls it after that.
void RefreshLocalPktHelp() {
  const std::string_view local = Text(gConfig.localPktPath, kPathFieldSize);
  const std::string_view in = Text(gConfig.inPath, kPathFieldSize);
  const bool inside = !local.empty() && !in.empty() && DirectoryInside(local, in);
  std::snprintf(gLocalPktHelp, sizeof gLocalPktHelp, "%s", inside ? kLocalPktNote : kLocalPktHelp);
}

// The item is not looked at: either of two paths can alter the result, and working it out again
// after an unrelated change gives the same text.
void ItemChanged(const MenuItem&) { RefreshLocalPktHelp(); }

// A directory text as a comparable path: '\' as '/', ending in '/'.
std::string DirectoryText(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  // The closing slash makes a prefix test stop at whole names: "/mail/in/" is no prefix of
  // "/mail/inbound/", while "/mail/in" would be. An empty text stays empty, so it does not turn
  // into the root directory.
  if (!out.empty() && out.back() != '/') out.push_back('/');
  return out;
}

// Resolves the path first, so that two spellings of one directory compare equal. When that fails,
// for example because the directory does not exist yet, the text as typed is used and only its
// spelling counts.
std::string ComparablePath(std::string_view text) {
  std::string real;
  if (plat::RealPath(text, real) == plat::kDosOk) return DirectoryText(real);
  return DirectoryText(text);
}

// Submenus are linked by address and not read here, so this can run before they are filled. Items
// appear in the order they are added.
void BuildMain() {
  Menu& m = gMenus.main;
  InitMenu(m, " Main ");
  Gap(m);
  Sub(m, "Miscellaneous", gMenus.miscOptions, "Miscellaneous options");
  Sub(m, "System info", gMenus.systemInfo, "System related options");
  Sub(m, "Import/export", gMenus.importExport, "Import or export configuration information");
  // The row offset of -2 opens this submenu four rows higher than the default of 2 would.
  Sub(m, "Uplink manager", gMenus.uplinkManager, "Uplink manager configuration", 2, -2);
  Add(m, kFieldAction, "Pack manager", 0, ActionData(RunPackManager), 0, 0,
      "Netmail routing configuration");
  Add(m, kFieldAction, "Node manager", 0, ActionData(RunNodeManager), 0, 0,
      "Connected systems configuration");
  Add(m, kFieldAction, "Area manager", 0, ActionData(AreaManagerItem), 0, 0,
      "Area (conference) configuration");
  Gap(m);
}

// The offsets differ per submenu: "Addresses", with a line for each AKA, uses -4 and so opens six
// rows higher than by default. Adding an item above moves the later submenus down with it, because
// Sub works from the current row.
void BuildMiscOptions() {
  Menu& m = gMenus.miscOptions;
  InitMenu(m, " Miscellaneous ");
  Gap(m);
  Sub(m, "General options", gMenus.general, "General options");
  Sub(m, "Message base", gMenus.messageBase, "Message base related options");
  Sub(m, "Mail options", gMenus.mail, "Mailflow related options");
  Sub(m, "Mgr options", gMenus.mgrOptions, "Mgr related options", 2, -1);
  Sub(m, "Personal mail", gMenus.personalMail, "Personal mail settings");
  Gap(m);
  Sub(m, "Addresses", gMenus.addresses, "Main address and AKA's", 2, -4);
  Sub(m, "Group names", gMenus.groupNames, "Description of groups of echomail conferences", 2, -1);
  Add(m, kFieldAction, "AreaMgr defaults", 0, ActionData(AreaDefaultsItem), 0, 0,
      "Default settings used for new areas: origin line, message base maintenance");
}

void BuildGeneral() {
  Menu& m = gMenus.general;
  InitMenu(m, " General ");
  Add(m, kFieldText, "SysOp name", 0, gConfig.sysOpName, 35, 0, "Name of the SysOp");
  Gap(m);
  Add(m, kFieldPickList, "Mailer", 0, &gMailerList, 0, 5, "Mailer used");
  // The menus group settings by subject and not by where they are stored: this bit lives in
  // mailOptions, while "ReTear" at the end of the same menu lives in mbOptions.
  YesNo(m, MORVO_LAST_DEPENDENT "Busy flags", 0, gConfig.mailOptions, kMailBusyFlags,
        "Create busy flags when mail is being compressed");
  Add(m, kFieldPickList, "BBS program", 0, &gBbsList, 0, 6,
      "BBS program program used (used by AutoExport)");
  Gap(m);
  Add(m, kFieldPickList, "Tearline", 0, &gTearList, 0, 6, "Tearline type");
  Add(m, kFieldText, MORVO_LAST_DEPENDENT "Custom", 0, gConfig.tearLine, 24, 0, "Custom tearline");
  YesNo(m, "ReTear", 0, gConfig.mbOptions, kMbReTear, "Replace an existing tear line");
}

// Items are added in pairs, one at column 0 and then its neighbour at column 32. Keep a pair
// together when inserting a line. The trailing blanks in the right-hand labels give them equal
// length, so their values line up.
void BuildMessageBase() {
  Menu& m = gMenus.messageBase;
  std::uint16_t& mb = gConfig.mbOptions;
  // Each selector must point at the field in gConfig itself. SelectSpecialBoard hands that address
  // to MarkBoardsInUse, which uses it to tell the edited board from the other two; a copy would
  // match none of them, and the field's own board would then be marked as taken.
  gBadBoard = Selector{SelectSpecialBoard, &gConfig.badBoard, kSelectBoard};
  gDupBoard = Selector{SelectSpecialBoard, &gConfig.dupBoard, kSelectBoard};
  gRecBoard = Selector{SelectSpecialBoard, &gConfig.recBoard, kSelectBoard};
  InitMenu(m, " Message base ");
  Sub(m, "Netmail boards", gMenus.netmailBoards, "Netmail boards in the message base", 2, -2);
  Add(m, kFieldSelector, "Bad message board", 0, &gBadBoard, 0, 0, "Where the bad messages are stored");
  YesNo(m, "Imp. netmail to SysOp ", 32, mb, kMbImportNetmailToSysop,
        "Import netmail messages to the SysOp into the message base");
  Add(m, kFieldSelector, "Duplicate message board", 0, &gDupBoard, 0, 0,
      "Where the duplicate messages are stored");
  YesNo(m, "Remove 'Re:'          ", 32, mb, kMbRemoveRe,
        "Remove 'Re:' from subject when importing messages into the message base");
  Add(m, kFieldSelector, "Recovery board", 0, &gRecBoard, 0, 0,
      "Where messages in undefined boards are moved to");
  YesNo(m, "Remove lf/soft cr     ", 32, mb, kMbRemoveLfSoftCr,
        "Remove linefeeds and soft cr's when exporting messages");
  Number(m, "AutoRenumber", 0, gConfig.autoRenumber, 5, 32767,
         "Highest msg number before Kelpin Maint will automatically renumber the msg base");
  YesNo(m, "Update text after Scan", 32, mb, kMbUpdateTextAfterScan,
        "Update the text of a scanned message in the message base with PATH and SEEN-BY");
  Gap(m);
  YesNo(m, "Update reply chains", 0, mb, kMbUpdateReplyChains,
        "Update reply chains after messages have been tossed into the message base");
  YesNo(m, "Message base sharing  ", 32, mb, kMbSharing, "Enable the message base locking system");
  YesNo(m, "Sort new messages", 0, mb, kMbSortNew,
        "Sort the messages that have been tossed into the message base");
  YesNo(m, "Scan always           ", 32, mb, kMbScanAlways, "Do not use ECHOMAIL.BBS or NETMAIL.BBS");
  // The connector refers to "Sort new messages", the line above in the left column, and not to the
  // right-hand item added in between.
  YesNo(m, MORVO_LAST_DEPENDENT "Use subject", 0, mb, kMbUseSubject,
        "Apart from time/date also use the subject to sort");
  YesNo(m, "Quick toss            ", 32, mb, kMbQuickToss,
        "Do not update message base directory entries after tossing a packet");

  Menu& n = gMenus.netmailBoards;
  InitMenu(n, " Netmail boards ");
  Gap(n);
  // The index goes in the width argument and reaches EditNetmailBoard as its argument. Index 0 is
  // the main address, so index 3 is labelled "Netmail board AKA  3"; the padding to two digits
  // keeps the labels aligned.
  for (std::size_t k = 0; k < kNetmailBoardInfoCount; ++k) {
    if (k == 0) {
      std::snprintf(gNetmailBoardLabels[k], sizeof gNetmailBoardLabels[k], "Netmail board Main");
    } else {
      std::snprintf(gNetmailBoardLabels[k], sizeof gNetmailBoardLabels[k], "Netmail board AKA %2zu", k);
    }
    Add(n, kFieldActionArg, gNetmailBoardLabels[k], 0, ActionData(EditNetmailBoard),
        static_cast<int>(k), 0, "Netmail board in the RemoteAccess/SuperBBS/QuickBBS/TAG message base");
  }
}

// The bits come from gConfig.mailOptions, which the general and personal mail menus also use. A
// new option needs a bit that is free in all three menus, not just in this one.
void BuildMail() {
  Menu& m = gMenus.mail;
  std::uint16_t& mail = gConfig.mailOptions;
  InitMenu(m, " Mail ");
  YesNo(m, "Dupe detection", 0, mail, kMailDupeDetection, "Detect and remove duplicate messages");
  YesNo(m, "ARCmail compatibility  ", 28, mail, kMailArcmailCompat,
        "Use ARCmail 0.60 naming convention for out-of-zone mail");
  YesNo(m, MORVO_DEPENDENT "Ignore MSGID", 0, mail, kMailIgnoreMsgid,
        "Do not use MSGIDs for dupe detection");
  YesNo(m, "Extended bundle names  ", 28, mail, kMailExtendedBundleNames,
        "Use 0-Z in stead of only 0-9 for mail bundle name extensions");
  // Decided once, while the menu is built, so gSetup.os2 must be set beforehand. Both branches add
  // exactly one item in the left column, which keeps the pairing with "Check PKT dest" on the
  // right.
  if (gSetup.os2) {
    Number(m, MORVO_LAST_DEPENDENT "Dup recs (x1024)", 0, gConfig.dupRecords, 4, 9999,
           "Number of messages x 1024 of which dup checking information is stored");
  } else {
    Inactive(m, MORVO_LAST_DEPENDENT "Use EMS");
  }
  YesNo(m, "Check PKT dest         ", 28, mail, kMailCheckPktDest,
        "Only toss PKT files that are addressed to one of your AKAs");
  Gap(m);
  // For these size and count limits 0 is a real setting meaning no limit, so it must not be
  // treated as a missing value.
  Number(m, "Max PKT size (kb)", 0, gConfig.maxPktSize, 4, 9999,
         "Maximum size of a PKT file in kilobytes (1-9999, 0 = no maximum)");
  Number(m, "Max net msgs           ", 28, gConfig.maxNetMsgs, 4, 9999,
         "Max allowed number of net msgs in one packet when tossing (1-9999, 0 = no max)");
  Number(m, "Max bundle size (kb)", 0, gConfig.maxBundleSize, 4, 9999,
         "Maximum size of a mail bundle in kilobytes (1-9999, 0 = no maximum)");
  YesNo(m, "Keep exported netmail  ", 28, mail, kMailKeepExportedNetmail,
        "Keep exported .MSG netmail after they have been sent");
  YesNo(m, "Kill empty netmail", 0, mail, kMailKillEmptyNetmail, "Kill empty netmail messages");
  YesNo(m, "Remove netmail kludges ", 28, mail, kMailRemoveNetmailKludges,
        "Remove INTL, FMPT and TOPT kludges from forwarded echomail messages");
  YesNo(m, "Kill bad ARCmail msg", 0, mail, kMailKillBadArcmail,
        "Kill ARCmail messages of which the attached file is missing");
  YesNo(m, "Set Pvt on import      ", 28, mail, kMailSetPvtOnImport,
        "Set private status on all imported netmail messages");
}

// Each item switches one bit of mgrOptions. Several labels and help texts contain a literal
// percent sign, so they must reach printf-like functions as arguments and not as the format
// string.
void BuildMgrOptions() {
  Menu& m = gMenus.mgrOptions;
  std::uint16_t& mgr = gConfig.mgrOptions;
  InitMenu(m, " Mgr options ");
  Gap(m);
  YesNo(m, "Keep requests", 0, mgr, kMgrKeepRequests,
        "Don't kill AreaMgr requests after they have been processed");
  YesNo(m, "Keep receipts", 0, mgr, kMgrKeepReceipts,
        "Don't kill AreaMgr receipts after they have been sent");
  YesNo(m, "Allow %PASSWORD", 0, mgr, kMgrAllowPassword,
        "Allow nodes to use %PASSWORD to change their AreaMgr password");
  YesNo(m, "Allow %PKTPWD", 0, mgr, kMgrAllowPktPwd,
        "Allow nodes to use %PKTPWD to change their packet password");
  YesNo(m, "Allow %ACTIVE", 0, mgr, kMgrAllowActive, "Allow nodes to use %ACTIVE and %PASSIVE");
  YesNo(m, "Allow %COMPRESSION", 0, mgr, kMgrAllowCompression,
        "Allow nodes to use %COMPRESSION to change the compression type");
  YesNo(m, "Allow %NOTIFY", 0, mgr, kMgrAllowNotify, "Allow nodes to use %NOTIFY ON|OFF");
  YesNo(m, "Allow %+ALL", 0, mgr, kMgrAllowPlusAll, "Allow nodes to use %+ALL");
  YesNo(m, "Auto-disconnect", 0, mgr, kMgrAutoDisconnect,
        "Automatically disconnect passthru areas with only one link");
}

void BuildPersonalMail() {
  Menu& m = gMenus.personalMail;
  InitMenu(m, " Personal mail ");
  Add(m, kPath, "Pers. mail path", 0, gConfig.pmailPath, kPathWidth, 0,
      "Where copies of echo messages directed to the SysOp will be stored (optional)");
  // The two topics hang below the path as its dependent lines, the first with the connector that
  // continues and the second with the closing one. A third topic would need the connector of
  // "Topic 2" changed as well.
  Add(m, kFieldText | kItemUpperCase, MORVO_DEPENDENT "Topic 1", 0, gConfig.topic1, 15, 0,
      "Scan subject line of messages for a topic");
  Add(m, kFieldText | kItemUpperCase, MORVO_LAST_DEPENDENT "Topic 2", 0, gConfig.topic2, 15, 0,
      "Scan subject line of messages for a topic");
  // Stored in mailOptions, although it is offered here beside the personal mail path.
  YesNo(m, "Include netmail", 0, gConfig.mailOptions, kMailIncludeNetmail,
        "Also scan netmail messages for personal mail");
  YesNo(m, "New mail warning", 0, gConfig.mailOptions, kMailNewMailWarning,
        "Let Morvo send you a netmail message when new personal messages have arrived");
  Sub(m, "Users", gMenus.users, "Scan netmail messages also for the names of these users");

  Menu& u = gMenus.users;
  InitMenu(u, " Users ");
  for (std::size_t k = 0; k < kPmUserCount; ++k) {
    // Users are numbered from 1 on the screen but from 0 in the record: pmUsers[0] is shown as " 1
    // ". A one-digit number with its blanks and the NUL fills the 4 bytes exactly.
    std::snprintf(gUserLabels[k], sizeof gUserLabels[k], " %zu ", k + 1);
    Add(u, kFieldText, gUserLabels[k], 0, gConfig.pmUsers[k].name, 35, 0, "Name of user");
  }
}

void BuildAddresses() {
  Menu& m = gMenus.addresses;
  InitMenu(m, " Addresses ");
  for (std::size_t k = 0; k < kAkaCount; ++k) {
    if (k == 0) {
      std::snprintf(gAkaLabels[k], sizeof gAkaLabels[k], "Main");
    } else {
      std::snprintf(gAkaLabels[k], sizeof gAkaLabels[k], "AKA %2zu", k);
    }
    // For an address item the last number is the index k and not an upper limit. Entry 0 is the
    // main address and has its own label and help; later entries share the AKA text.
    Add(m, kFieldAddress, gAkaLabels[k], 0, &gConfig.akaList[k], 1, static_cast<int>(k),
        k == 0 ? "Main Address  zone:net/node[.point][-fakenet]"
               : "AKA  zone:net/node[.point][-fakenet]");
  }

  Menu& g = gMenus.groupNames;
  InitMenu(g, " Group names ");
  // Splits the groups into two columns, so the count must be even or the last group gets no line.
  // With 26 groups kHalf is 13, and row 0 shows A on the left and N on the right.
  constexpr std::size_t kHalf = kGroupCount / 2;
  for (std::size_t r = 0; r < kHalf; ++r) {
    std::snprintf(gGroupLabels[r], sizeof gGroupLabels[r], "%c", static_cast<char>('A' + r));
    std::snprintf(gGroupLabels[r + kHalf], sizeof gGroupLabels[r + kHalf], "%c  ",
                  static_cast<char>('A' + kHalf + r));
    // Left and right are added in the same pass, so the description at r and the one at r + kHalf
    // share a row. The letter is derived from the index and never stored.
    Add(g, kFieldText, gGroupLabels[r], 0, gConfig.groupDescription[r], 26, 0,
        "Description of a group of echomail conferences");
    Add(g, kFieldText, gGroupLabels[r + kHalf], 32, gConfig.groupDescription[r + kHalf], 26, 0,
        "Description of a group of echomail conferences");
  }
}

void BuildSystemInfo() {
  Menu& m = gMenus.systemInfo;
  InitMenu(m, " System info ");
  Gap(m);
  Sub(m, "Miscellaneous", gMenus.systemMisc, "File handles, colors, buffer sizes");
  Sub(m, "Directories", gMenus.directories, "Various path and file names");
  // Column offset 0 lines this submenu up with the left corner of its parent, and row offset -1
  // opens it three rows higher than by default.
  Sub(m, "Log files", gMenus.logFiles, "Log file settings", 0, -1);
  Inactive(m, "Swapping");
  Gap(m);
  Sub(m, "Compression", gMenus.compression, "Programs and switches used to compress mailbundles", 2, -1);
  Sub(m, "Decompression", gMenus.decompression,
      "Programs and switches used to decompress mailbundles", 2, -1);

  Menu& s = gMenus.systemMisc;
  InitMenu(s, " Miscellaneous ");
  Gap(s);
  // The limit of 235 together with the 20 standard handles named in the help text makes 255.
  Number(s, "Extra handles", 0, gConfig.extraHandles, 3, 235,
         "Use up to 235 extra file handles in addition to the standard 20 file handles");
  YesNo(s, "Ctrl-Break", 0, gConfig.genOptions, kGenCtrlBreak,
        "Let Morvo check for Ctrl-Break (may effect speed in multi-tasking environments)");
  Inactive(s, "Buffer size");
  Inactive(s, "FT buf size");
  Gap(s);
  YesNo(s, "Monochrome", 0, gConfig.genOptions, kGenMonochrome,
        "Do not use color even if a color card is detected (same as /M switch)");
  // Only the stored code changes here; the list has three entries, matching the maximum of 3.
  Add(s, kFieldPickList, "Color set", 0, &gColorList, 0, 3,
      "Color set used by Sarvek (has no effect in monochrome mode)");
}

// All paths share one field kind and width, so they form a single column. The texts are edited
// directly in the fixed-size fields of gConfig, which is why other code here reads them through
// Text and not as ordinary C strings.
void BuildDirectories() {
  Menu& m = gMenus.directories;
  InitMenu(m, " Directories ");
  Add(m, kPath, "Message base", 0, gConfig.bbsPath, kPathWidth, 0,
      "Where the RemoteAccess/SuperBBS/QuickBBS/TAG message base files are located");
  Add(m, kPath, "Netmail", 0, gConfig.netPath, kPathWidth, 0, "Where the netmail messages are stored");
  Add(m, kPath, "Incoming mail", 0, gConfig.inPath, kPathWidth, 0,
      "Where the incoming mailbundles are stored");
  Add(m, kPath, "Outgoing mail", 0, gConfig.outPath, kPathWidth, 0,
      "Where the outgoing mailbundles are stored");
  Gap(m);
  // Takes the writable buffer instead of a literal, so the help can change while the menu exists.
  // BuildSetupMenus has already filled it by the time this item is added.
  Add(m, kPath, "Local PKTs", 0, gConfig.localPktPath, kPathWidth, 0, gLocalPktHelp);
  Add(m, kPath, "Semaphore", 0, gConfig.semaphorePath, kPathWidth, 0,
      "Where the rescan semphore files of FD/IM should be created (optional)");
  Add(m, kPath, "Sent netmail", 0, gConfig.sentPath, kPathWidth, 0,
      "Where sent netmail messages are moved to (optional)");
  Add(m, kPath, "Received netmail", 0, gConfig.rcvdPath, kPathWidth, 0,
      "Where received netmail messages are moved to (optional)");
  Add(m, kPath, "Sent echomail", 0, gConfig.sentEchoPath, kPathWidth, 0,
      "Where sent echomail messages are copied to (optional)");
}

void BuildLogFiles() {
  Menu& m = gMenus.logFiles;
  std::uint16_t& log = gConfig.logInfo;
  InitMenu(m, " Log files ");
  Add(m, kFieldPickList, "Log style", 0, &gLogStyleList, 0, 4, "Which log file format should be used");
  Add(m, kFile, "Log file name", 0, gConfig.logName, kPathWidth, 0, "Name of the Morvo log file");
  Gap(m);
  // One screen row: two options, each with its own bit and help text. Keeping both halves in one
  // entry makes it impossible to add a left item without its neighbour.
  struct Pair {
    const char* left;
    std::uint16_t leftBit;
    const char* leftHelp;
    const char* right;
    std::uint16_t rightBit;
    const char* rightHelp;
  };
  // Rows are ordered for reading and not by bit; the 14 masks must stay distinct, as they all
  // switch bits in the one logInfo word. 0x1000 and 0x4000 have no line here. "Extended info" has
  // to stay directly below "Inbound packet info", because its connector points at the line above.
  static constexpr Pair kPairs[] = {
      {"Inbound activities", 0x0001, "Log inbound activities such as decompressing files",
       "Unexpected pwd        ", 0x0010, "Log unexpected packet passwords"},
      {"Outbound activities", 0x0002, "Log outbound activities such created and updated mail files",
       "Moving Sent/Rcvd mail ", 0x0020, "Log moving of Sent and Received netmail"},
      {"Pack routing", 0x0080, "Log netmail packing information", "Outbound echomail     ", 0x0200,
       "Log outbound echomail activity"},
      {"Netmail import", 0x0400, "Log netmail import information", "Netmail export        ", 0x0800,
       "Log netmail export information"},
      {"Morvo statistics", 0x0040, "Log Morvo's statistics", "Message base info     ", 0x0100,
       "Log message base information"},
      {"Inbound packet info", 0x0004, "Log inbound mail packet filenames and origin/destination nodes",
       "Program execution     ", 0x2000,
       "Log information about programs being started (e.g. compression programs)"},
      {MORVO_LAST_DEPENDENT "Extended info", 0x0008,
       "Log extended packet info, such as program name, type, size, date and time",
       "DEBUG: log all        ", 0x8000, "Log all information without losing your custom settings"},
  };
  for (const Pair& p : kPairs) {
    YesNo(m, p.left, 0, log, p.leftBit, p.leftHelp);
    YesNo(m, p.right, 32, log, p.rightBit, p.rightHelp);
  }
  Gap(m);
  Add(m, kFieldFilePath, "AreaMgr log", 0, gConfig.areaMgrLogName, kPathWidth, 0,
      "Name of the AreaMgr log file");
  Add(m, kFieldFilePath, "Toss summary", 0, gConfig.summaryLogName, kPathWidth, 0,
      "Name of the Toss Summary log file");
}

// Ties a short label to one command entry in the configuration. The pointer refers to gConfig, so
// the table holding it may disappear after the menu is built.
struct ArchiverItem {
  const char* label;
  ArchiverEntry* entry;
  const char* help;
};

// Adds two items per entry, the command text and an inactive "Mem" caption at column 52. Twelve
// entries therefore take 24 items, and with "Def" the compression menu reaches 25, still below the
// 36 on which Add relies.
void AddArchivers(Menu& m, const ArchiverItem* items, std::size_t count) {
  for (std::size_t k = 0; k < count; ++k) {
    Add(m, kFieldText, items[k].label, 0, items[k].entry->command, kCommandWidth, 0, items[k].help);
    Inactive(m, "Mem", 52);
  }
}

void BuildArchivers() {
  constexpr const char* kPlain = "<program name>.<extension> <switches>";
  Menu& c = gMenus.compression;
  InitMenu(c, " Compression programs ");
  // Chooses among the nine methods of FillPickLists. The extra utility "-?-" in the table below
  // has a command line but no entry in that list.
  Add(c, kFieldPickList, "Def", 0, &gDefaultArcList, 0, 9,
      "Compression program to be used for nodes not listed in the Node Manager");
  // A local array is enough: AddArchivers passes on the label and help literals, which live as
  // long as the program, and addresses inside gConfig, but never the address of a table row.
  const ArchiverItem pack[] = {
      {"ARC", &gConfig.arc, kPlain}, {"ZIP", &gConfig.zip, kPlain}, {"LZH", &gConfig.lzh, kPlain},
      {"PAK", &gConfig.pak, kPlain}, {"ZOO", &gConfig.zoo, kPlain}, {"ARJ", &gConfig.arj, kPlain},
      {"SQZ", &gConfig.sqz, kPlain}, {"UC2", &gConfig.uc2, kPlain}, {"RAR", &gConfig.rar, kPlain},
      {"-?-", &gConfig.customArc, "<program name>.<extension> <switches> of extra compression utility"},
      {"Pre", &gConfig.preArc,
       "<program name>.<extension> <switches> of program called before compression"},
      {"Post", &gConfig.postArc,
       "<program name>.<extension> <switches> of program called after compression"},
  };
  AddArchivers(c, pack, std::size(pack));

  Menu& d = gMenus.decompression;
  InitMenu(d, " Decompression programs ");
  // Follows the order of the compression table, with "GUS" in the place of "-?-". Each method has
  // separate commands for packing and unpacking, so a new method needs a line in both tables.
  const ArchiverItem unpack[] = {
      {"ARC", &gConfig.unArc, kPlain}, {"ZIP", &gConfig.unZip, kPlain},
      {"LZH", &gConfig.unLzh, kPlain}, {"PAK", &gConfig.unPak, kPlain},
      {"ZOO", &gConfig.unZoo, kPlain}, {"ARJ", &gConfig.unArj, kPlain},
      {"SQZ", &gConfig.unSqz, kPlain}, {"UC2", &gConfig.unUc2, kPlain},
      {"RAR", &gConfig.unRar, kPlain},
      {"GUS", &gConfig.unGus, "<program name>.<extension> <switches> of General Unpack Shell"},
      {"Pre", &gConfig.preUnarc,
       "<program name>.<extension> <switches> of program called before decompression"},
      {"Post", &gConfig.postUnarc,
       "<program name>.<extension> <switches> of program called after decompression"},
  };
  AddArchivers(d, unpack, std::size(unpack));
}

void BuildImportExport() {
  Menu& m = gMenus.importExport;
  InitMenu(m, " Import/export ");
  Gap(m);
  // Shared by the listings and the imports. In the imports a null label marks a blank line, and
  // the argument of such a row is not used.
  struct Action {
    const char* label;
    int argument;
    const char* help;
  };
  static constexpr Action kListings[] = {
      {"List area config", kListAreaConfig, "List area configuration"},
      {"List node config", kListNodeConfig, "List node configuration"},
      {"List pack config", kListPackConfig, "List Pack Manager configuration"},
      {"List groups", kListGroups, "List all existing groups and the areas belonging to them"},
      {"List member", kListMember, "List all conferences received by one system"},
      {"List boards", kListBoards, "List Hudson message base boards"},
      {"List PT areas", kListPtAreas, "List all passthrough areas"},
      {"List general info", kListGeneralInfo, "List general configuration"},
  };
  // Every line calls the same RunListing and is told apart by its argument alone. The codes are
  // written out in the table, so moving a row does not change what it starts.
  for (const Action& a : kListings) {
    Add(m, kFieldActionArg, a.label, 0, ActionData(RunListing), a.argument, 0, a.help);
  }
  Gap(m);
  Sub(m, "Import config", gMenus.importConfig,
      "Import FD/IMAIL/Areas.BBS node and area configuration files");
  // Both offsets are -1: the submenu opens one column left of this menu's corner and three rows
  // higher than by default.
  Sub(m, "AutoExport", gMenus.autoExport,
      "Create the area files of GoldEd, FD/IM, RA/SuperBBS/QuickBBS/TAG and Areas.BBS", -1, -1);

  Menu& i = gMenus.importConfig;
  InitMenu(i, " Import config ");
  static constexpr Action kImports[] = {
      {"Import Areas.BBS", kImportAreasBbs, "Convert Areas.BBS into Morvo.Ar"},
      {"Import Folder.FD", kImportFolderFd, "Convert FrontDoor's Folder.FD into Morvo.Ar"},
      {"Import RA info", kImportRaInfo, "Import RA area (security) info into an existing Morvo areas file"},
      {nullptr, 0, nullptr},
      {"Import AreaFile.FD", kImportAreaFileFd, "Convert TosScan's AreaFile.FD into Morvo.Ar"},
      {"Import NodeFile.FD", kImportNodeFileFd, "Convert TosScan's NodeFile.FD into Morvo.Nod"},
      {nullptr, 0, nullptr},
      {"Import IMAIL.Ar", kImportImailAr, "Convert IMAIL's IMAIL.AR into Morvo.Ar (IMAIL 1.40 and up)"},
      {"Import IMAIL.Nd", kImportImailNd, "Convert IMAIL's IMAIL.Nd into Morvo.Nod (IMAIL 1.40 and up)"},
  };
  Gap(i);
  // The blank rows become gaps, so a row's position in the menu is not its ImportAction code;
  // RunImport gets the code from the table.
  for (const Action& a : kImports) {
    if (a.label == nullptr) {
      Gap(i);
    } else {
      Add(i, kFieldActionArg, a.label, 0, ActionData(RunImport), a.argument, 0, a.help);
    }
  }

  // The four directories edited here are the ones RunAutoExport tests, and it returns silently
  // when all of them are empty. Clearing a path is thus how an export is left out, with no
  // separate switch for it.
  Menu& x = gMenus.autoExport;
  std::uint16_t& gen = gConfig.genOptions;
  InitMenu(x, " AutoExport ");
  Sub(x, "* WARNING *", gMenus.warning, "Read this message before using AutoExport !", 6, 3);
  Gap(x);
  Add(x, kFieldDirectory, "Areas.BBS path", 0, gConfig.autoAreasBBSPath, kPathWidth, 0,
      "Directory to create Areas.BBS in");
  YesNo(x, MORVO_LAST_DEPENDENT "Include PT", 0, gen, kGenAutoIncludePt, "Include pass through areas");
  Gap(x);
  Add(x, kFieldDirectory, "Folder.FD/IM path", 0, gConfig.autoFolderFdPath, kPathWidth, 0,
      "Directory to create Folder.FD or IMFolder.CFG in");
  // The two "Use comment" lines look alike but set different bits, this one for the folder file
  // and the later one for the BBS board file.
  YesNo(x, MORVO_LAST_DEPENDENT "Use comment", 0, gen, kGenAutoUseCommentFd,
        "Use comment instead of area tag for Folder.FD or IMFolder.CFG");
  Gap(x);
  Add(x, kFieldDirectory, "Areas.GLD path", 0, gConfig.autoGoldEdAreasPath, kPathWidth, 0,
      "Directory to create GoldEd areas file in");
  Gap(x);
  Add(x, kFieldDirectory, "BBS area file path", 0, gConfig.autoRAPath, kPathWidth, 0,
      "Directory to create MESSAGES.RA / BOARDS.BBS in");
  YesNo(x, MORVO_DEPENDENT "Include B/D/R", 0, gen, kGenAutoIncludeBdr,
        "Include the Bad msg board, the Duplicate msg board and the Recovery board");
  YesNo(x, MORVO_LAST_DEPENDENT "Use comment", 0, gen, kGenAutoUseCommentRa,
        "Use comment instead of area tag for MESSAGES.RA / BOARDS.BBS");

  Menu& w = gMenus.warning;
  // This menu is a page of text: every line is inactive, so there is nothing to select or edit.
  // Spaces within the last line place the key hint on the right.
  InitMenu(w, " WARNING ");
  Inactive(w, "Sarvek's AutoExport feature overwrites existing");
  Inactive(w, "area configuration files! Any information stored");
  Inactive(w, "in those files not present in Sarvek's Area Manager");
  Inactive(w, "will be lost.                Press ESC to continue.");
}

void BuildUplinkManager() {
  Menu& m = gMenus.uplinkManager;
  InitMenu(m, " Uplink Manager ");
  // Runs before the loop, which then takes the finished labels one by one. The same index k
  // selects the label and is passed to EditUplink, so line and edited entry stay in step.
  BuildUplinkLabels();
  for (std::size_t k = 0; k < kUplinkCount; ++k) {
    Add(m, kFieldActionArg, UplinkLabel(static_cast<int>(k)), 0, ActionData(EditUplink),
        static_cast<int>(k), 0, " - Uplink system -");
  }
}

#undef MORVO_DEPENDENT
#undef MORVO_LAST_DEPENDENT

}  // namespace

// Call it after the configuration is loaded and gSetup.os2 is set, because the help text of "Local
// PKTs" and one item of the mail menu are decided from them here. Other items merely point at
// their fields and show later changes by themselves. The change hook is registered last, when
// everything it touches exists.
void BuildSetupMenus() {
  FillPickLists();
  RefreshLocalPktHelp();
  BuildMain();
  BuildMiscOptions();
  BuildGeneral();
  BuildMessageBase();
  BuildMail();
  BuildMgrOptions();
  BuildPersonalMail();
  BuildAddresses();
  BuildSystemInfo();
  BuildDirectories();
  BuildLogFiles();
  BuildArchivers();
  BuildImportExport();
  BuildUplinkManager();
  SetItemChanged(ItemChanged);
}

// Returns the live buffer and not a copy, so the text behind the pointer changes with the next
// refresh.
const char* LocalPktHelp() { return gLocalPktHelp; }

// Tests whether the outer path is a prefix of the inner one after both are made comparable. For
// "/mail/in/local" and "/mail/in" the first 9 characters, "/mail/in/", agree, so the result is
// true; a directory also counts as inside itself. Without the test for empty, an empty outer path
// would match everything. An inner path shorter than the outer one simply compares unequal.
bool DirectoryInside(std::string_view inner, std::string_view outer) {
  const std::string a = ComparablePath(inner), b = ComparablePath(outer);
  return !b.empty() && a.compare(0, b.size(), b) == 0;
}

}  // namespace morvo::setup
