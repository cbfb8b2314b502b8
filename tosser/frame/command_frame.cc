// The tosser's command frame.
#include "tosser/frame/command_frame.h"

#include <cstdio>
#include <cstring>
#include <iterator>
#include <list>
#include <string>
#include <vector>

#include "common/build_info.h"
#include "common/bytes.h"
#include "common/config_record.h"
#include "common/exit_codes.h"
#include "common/file_helpers.h"
#include "common/lock_file.h"
#include "common/log.h"
#include "common/msgid_serial.h"
#include "common/own_address.h"
#include "common/read_config.h"
#include "common/run_paths.h"
#include "common/run_state.h"
#include "common/run_stats.h"
#include "common/shared_buffers.h"
#include "common/switches.h"
#include "common/unknown_areas.h"
#include "platform/console.h"
#include "platform/descriptors.h"
#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "platform/dos_names.h"
#include "platform/dos_system.h"
#include "platform/system_info.h"
#include "recovery/journal_steps.h"
#include "tosser/bundles/archivers.h"
#include "tosser/bundles/bundles_in.h"
#include "tosser/bundles/bundles_out.h"
#include "tosser/engine/toss_engine.h"
#include "tosser/frame/base_steps.h"
#include "tosser/frame/journal_sources.h"
#include "tosser/frame/steps.h"
#include "tosser/frame/toss_command.h"
#include "tosser/frame/toss_summary.h"
#include "tosser/netmail/attach_names.h"
#include "tosser/scan/scan_jam.h"
#include "tosser/packets/open_file.h"
#include "tosser/tables/area_table.h"
#include "tosser/tables/node_table.h"

namespace morvo {
namespace {

// Filled from the system directory by RunToss, handed to the toss pieces there and saved at the
// end of the toss when it holds any entry.
UnknownAreaList gUnknownAreas;

const char kGeneralUsage[] =
    "Usage:\n\n   Morvo <command> [parameters]\n\nCommands:\n\n"
    "   Scan     Scan the message base for outgoing messages\n"
    "   Toss     Toss and forward incoming mailbundles\n"
    "   Import   Import netmail messages into the message base\n"
    "   Pack     Pack and compress outgoing netmail found in the netmail directory\n"
    "   Mgr      Only process AreaMgr requests\n\n"
    "Enter 'Morvo <command> ?' for more information about [parameters]\n";

const char kTossUsage[] =
    "Usage:\n\n    Morvo Toss [/A] [/B]\n\nSwitches:\n\n"
    "    /A   Do not process AreaMgr requests\n"
    "    /B   Also scan bad message directory for valid echomail messages\n";
const char kScanUsage[] =
    "Usage:\n\n    Morvo Scan [/A] [/E] [/N] [/S]\n\nSwitches:\n\n"
    "    /A   Do not process AreaMgr requests\n"
    "    /E   Scan for echomail messages only\n"
    "    /N   Scan for netmail messages only\n"
    "    /H   Scan Hudson base only\n"
    "    /J   Scan JAM bases only\n"
    "    /S   Scan the entire message base (ignore EchoMail.BBS/JAM and NetMail.BBS)\n";
const char kImportUsage[] =
    "Usage:\n\n    Morvo Import [/A]\n\nSwitches:\n\n"
    "    /A   Do not process AreaMgr requests\n";
const char kPackUsage[] =
    "Usage:\n\n    Morvo Pack [<node> [<node> ...] [VIA <node>] [/A] [/C] [/H] [/O] [/I] [/L]]\n\n"
    "Switches:\n\n"
    "    /A   Do not process AreaMgr requests\n\n"
    "    /C   Include messages with Crash status\n"
    "    /H   Include messages with Hold status\n"
    "    /O   Include orphaned messages\n\n"
    "    /I   Only pack messages that are in transit\n"
    "    /L   Only pack messages that originated on your system\n";
const char kMgrUsage[] = "Usage:\n\n    Morvo Mgr\n\nSwitches:\n\n    None\n";

// One row per command word. FindTosserCommand also accepts the first letter of `name` alone and
// takes the first row that fits, so a new command needs a first letter no other row has.
struct CommandInfo {
  TosserCommand command;
  const char* name;        // as tested, upper case
  // Mask of the switch letters ParseSwitches is given as valid, one bit per letter from A in bit
  // 0. Toss has 0x00003, bits 0 and 1, for /A and /B. A switch added to a usage text needs its bit
  // here too.
  std::uint32_t allowed;
  const char* usage;
};

// In the order the dispatch tests them.
const CommandInfo kCommands[] = {
    {TosserCommand::About, "ABOUT", 0, nullptr},
    {TosserCommand::Toss, "TOSS", 0x00003, kTossUsage},
    {TosserCommand::Scan, "SCAN", 0x42291, kScanUsage},
    {TosserCommand::Import, "IMPORT", 0x00001, kImportUsage},
    {TosserCommand::Pack, "PACK", 0x04985, kPackUsage},
    {TosserCommand::Mgr, "MGR", 0x00000, kMgrUsage},
};

// Returns nullptr for a command without a row, such as None, so a caller must test the result or
// know that the command came out of the table.
const CommandInfo* Info(TosserCommand command) {
  for (const CommandInfo& c : kCommands)
    if (c.command == command) return &c;
  return nullptr;
}

// Configuration fields are fixed arrays, so the length is bounded by the field size. The view
// points into the field itself: it is no copy and shows later changes to the bytes.
std::string_view Text(const char* field, std::size_t size) {
  return std::string_view(field, FixedLength(field, size));
}
// Works for array members only, because sizeof has to give the size of the field.
#define FIELD_TEXT(f) Text(gConfig.f, sizeof gConfig.f)

bool Has(std::uint32_t mask, char letter) { return (mask & SwitchBit(letter)) != 0; }

// Scan's pieces: the command's tables and Hudson settings, and the open
// append state (Toss) or read state (Scan).
void InstallScanPieces(HudsonToss* toss, HudsonScan* scan) {
  ScanSetup setup;
  setup.tables = &TosserTables();
  setup.hudsonOptions = &TosserHudsonOptions();
  setup.toss = toss;
  setup.hudson = scan;
  SetScanSetup(setup);
}

// The banner: a double-line box on a terminal, two plain lines elsewhere.
void PaintBanner() {
  const char* const description = " - FidoNet mail tosser";
  const char* const notice = "Run 'morvox' without a command for the list of commands";
  plat::ClearScreen();
  if (!plat::ConsoleIsTerminal()) {
    std::string line = kTosserEdition;
    line += description;
    line += '\n';
    line += notice;
    line += "\n\n";
    plat::PrintText(line);
    return;
  }
  plat::SetColour(14, 4, 15);
  auto boxLine = [](char left, char fill, char right, const std::string& text) {
    std::string line(1, left);
    line += text;
    if (line.size() < 78) line.append(78 - line.size(), fill);
    line.push_back(right);
    plat::PrintText(line);
    // Back to the normal colours before the line break, so that the break is not made with the box
    // colours in force.
    plat::SetColour(7, 0, 7);
    plat::NewLine();
    plat::SetColour(14, 4, 15);
  };
  const char top = '\xC9', horiz = '\xCD', topRight = '\xBB', side = '\xBA', bottom = '\xC8',
             bottomRight = '\xBC';
  boxLine(top, horiz, topRight, "");
  boxLine(side, ' ', side, std::string("  ") + kTosserEdition + description);
  boxLine(side, ' ', side, std::string("  ") + notice);
  boxLine(bottom, horiz, bottomRight, "");
  plat::SetColour(7, 0, 7);
  plat::GotoXY(0, 5);
}

void ShowAbout() {
  char text[512];
  std::snprintf(text, sizeof text,
                "About Morvo:\n\n"
                "    Version          : %s\n"
                "    Operating system : %s\n"
                "    Processor        : %s\n"
                "    Compiled on      : %s\n"
                "    Max. areas       : %u\n"
                "    Max. nodes       : %u\n",
                kTosserEdition, plat::OperatingSystemName().c_str(), plat::ProcessorFamily(),
                kBuildDate, static_cast<unsigned>(kMaxAreas),
                static_cast<unsigned>(kMaxNodeRecords));
  plat::PrintText(text);
}

// An open that finds no file descriptor left first closes the outbound
// packet of the least busy node, then the JAM base used least recently
// (the toss's, then Scan's).
bool ReleaseTossDescriptor() {
  // The first release that succeeds ends the expression, so one call gives up no more than it
  // must. False means that none of the three had anything to close.
  return ReleaseLeastBusyPacket() != 0 || ReleaseTossJamBase() || ReleaseScanJamBase();
}

// The preparation shared by Toss, Scan, Import, Pack and Mgr.
void Prepare(TosserCommand command, const char* name, std::uint32_t mask) {
  // Everything after this relies on the configuration: the tables and the directory scan work with
  // its settings. The command name and switch mask go along with the call.
  ReadConfig(name, mask);
  if (!AllocatePacketBuffer()) LogMessage("Not enough memory available", kLogError, kExitNoMemory);
  LoadNodeTable(TosserTables().nodes, SystemDirectory());
  (void)LoadAreaTable(TosserTables(), SystemDirectory(), &WriteLocalNetmail);
  AttachOutboundNodes(&TosserTables().runNodes);
  plat::SetDescriptorReleaser(&ReleaseTossDescriptor);
  // Mgr needs only the tables and skips recovery, bundle work and the base update. Its one netmail
  // scan is made by RunTosser after this returns.
  if (command == TosserCommand::Mgr) return;
  SetJournalRunSources(&TosserJournalSources);
  // What an interrupted run left is dealt with before this run scans netmail or writes its own
  // first journal record, which the command's Run function does later.
  RecoverInterruptedRun();
  RecoverJamPacksOfAreas();
  // What a killed archiver run left: its parameter file and unpack
  // directories (a compression is finished by the retry step below).
  RemoveLeftParameterFile();
  RecoverUnpackDirectories();
  // The scan fills the pending bundle table and ends with the outbound housekeeping.
  InstallBundleHooks();
  ScanNetmailDirectory(Has(mask, 'A'));
  RetryPendingCompression();
  const int update = UpdateMessageBaseFiles();
  // The result becomes the exit code in CommonEnding. Toss leaves it unset here because it updates
  // the base files again after its own messages are stored, and that later result counts.
  if (command != TosserCommand::Toss) gUpdateResult = update;
}

// Toss step 6: the received bundles, oldest first, each unpacked and tossed.
void TossBundles(bool noAreaMgr) {
  const std::string_view inPath = FIELD_TEXT(inPath);
  // The list is made once, before the first bundle is unpacked, so a bundle arriving during the
  // loop waits for the next run. It is empty when an error or a stop is already pending.
  for (const plat::DirEntry& entry : FindInboundBundles(inPath)) {
    plat::StartNewLine();
    (void)UnpackBundle(plat::JoinPath(inPath, entry.name), entry);
    // False marks these packets as not coming from the local packet directory, so the security
    // check applies to them. Errors are ORed in, so a later good bundle cannot hide an earlier
    // failure.
    gTossError |= TossPackets(false, noAreaMgr);
  }
}

// Toss step 8: tells the sysop that personal mail arrived.
void WritePersonalMailNotice() {
  // The notice is built in the shared message record and overwrites whatever the last toss left
  // there. It therefore has to come before RunToss frees the shared buffers.
  if (gMessage == nullptr) return;
  MessageRecord& m = *gMessage;
  std::memset(m.fromName, 0, sizeof m.fromName);
  SetFixedText(m.fromName, sizeof m.fromName, "Morvo");
  SetFixedText(m.toName, sizeof m.toName, FIELD_TEXT(sysOpName));
  SetFixedText(m.subject, sizeof m.subject, "New messages");
  m.dateText[0] = 0;
  m.dateOut[0] = 0;
  m.origin = gConfig.akaList[0].address;
  m.destination = gConfig.akaList[0].address;
  m.attribute = 0x0001;
  m.cost = 0;
  SetFixedText(m.text, sizeof m.text,
               "New personal netmail and/or echomail messages have arrived on your system!\r\r--- ");
  // The limit is the free space less one byte for the terminator, which strncat writes in addition
  // to its count. A text that does not fit is cut, not written past the field.
  std::strncat(m.text, kTosserEdition, sizeof m.text - std::strlen(m.text) - 1);
  std::strncat(m.text, "\r", sizeof m.text - std::strlen(m.text) - 1);
  // The record still holds the control lines of the message processed before; emptied here, they
  // do not end up in the notice.
  m.tinySeenBy[0] = m.seenBy[0] = m.path[0] = 0;
  (void)WriteLocalNetmail(m);
}

// The Toss Summary rows from the area table and the run node list.
void CollectTossSummary(TossSummary& summary) {
  const AreaTable& areas = TosserTables().areas;
  for (std::size_t i = 0; i < areas.count; ++i) {
    const AreaEntry& a = areas.entries[i];
    SummaryArea row;
    row.board = a.board;
    row.hasJam = a.jamPath[0] != 0;
    // The tag is copied into a string of its own, and its length is bounded because the table
    // field may be filled to the last byte.
    row.tag = std::string(a.tag, FixedLength(a.tag, sizeof a.tag));
    row.messages = a.messages;
    row.dupes = a.dupes;
    summary.areas.push_back(std::move(row));
  }
  const RunNodeList& nodes = TosserTables().runNodes;
  for (std::size_t i = 0; i < nodes.count; ++i) {
    const RunNode& n = nodes.nodes[i];
    summary.nodes.push_back({n.address, n.received, n.duplicates, n.securityViolations, n.sent});
  }
}

// Runs in three stages: open and install everything, toss the bad board, local packets and
// bundles, then close, report, sort and link. The errors of the first two stages gather in
// gTossError, which stops further tossing but not the closing stage, so tables and duplicates are
// saved after a failure too.
int RunToss(std::uint32_t mask) {
  const bool noAreaMgr = Has(mask, 'A');
  RecordHudsonBaseSize();
  LoadDupeDatabase();
  LoadUnknownAreas(SystemDirectory(), gUnknownAreas);
  gTossError |= OpenHudsonForNewMessages();
  // Installed only once the tables, duplicates, unknown areas and Hudson append state are ready,
  // since tossing works on them through these pieces.
  InstallTossPieces(TosserTables(), gUnknownAreas);
  InstallScanPieces(&TosserHudsonToss(), nullptr);
  // From this record on the run's outbound packets, temporaries and JAM
  // appends are journalled; the retoss comes after it for its JAM appends.
  gTossError |= JournalRunCommit("", true);
  if (Has(mask, 'B') && gTossError == 0) {
    plat::PrintText("Tossing messages from bad message board...\n\n");
    RetossBadBoard();
  }
  if (gTossError == 0 && !gStopFlag) {
    plat::PrintText("Tossing messages...\n");
    // Packets from the local directory go first, with true to mark their origin. The outbound
    // packets are closed after the bundles, as both sources may add to them.
    gTossError |= TossPackets(true, noAreaMgr);
    TossBundles(noAreaMgr);
    gTossError |= CloseOutboundPackets();
  }
  if (gUnknownAreas.count > 0) (void)SaveUnknownAreas(SystemDirectory(), gUnknownAreas);
  if ((gConfig.mailOptions & kMailNewMailWarning) && gRunStats.reported.personalWritten != 0)
    WritePersonalMailNotice();
  CloseHudsonBase();
  (void)EndRunJournal();
  (void)SaveNodeTable(TosserTables().nodes, SystemDirectory());
  SaveDupeDatabase();
  FreePacketBuffer();
  FreeSharedBuffers();

  // The counters live in gRunStats and outlast the buffers freed above. The area table is still
  // needed: the summary below reads its per-area counts, so FreeAreaTable has to stay behind it.
  const RunCounters& r = gRunStats.reported;
  const std::string_view summaryName = FIELD_TEXT(summaryLogName);
  if ((r.baseEchomail != 0 || r.baseDupes != 0 || r.baseBad != 0) && !summaryName.empty()) {
    TossSummary summary;
    CollectTossSummary(summary);
    (void)WriteTossSummary(summaryName, summary, r, gConfig.badBoard, RunStartTime());
  }
  if ((gConfig.mbOptions & kMbUpdateReplyChains) && r.jamMessages != 0) {
    LinkJamReplyChains();
    plat::StartNewLine();
  }
  FreeAreaTable(TosserTables());

  // Without sharing, one pass sorts and links before the base files are updated. With sharing,
  // linking is put off until after the update. With sort, link and sharing all on, the first pass
  // only sorts, the update follows, and the second pass only links. With link and sharing alone,
  // the first pass is skipped.
  bool deferredLink = false;
  auto on = [](std::uint16_t bit) { return (gConfig.mbOptions & bit) != 0; };
  if ((on(kMbSortNew) || on(kMbUpdateReplyChains)) && r.hudsonMessages != 0 && !gStopFlag) {
    if (on(kMbSharing)) {
      deferredLink = on(kMbUpdateReplyChains);
      // The bit is changed in gConfig itself because SortAndLinkHudson refills its settings from
      // there; a local flag would not reach the sort.
      gConfig.mbOptions = static_cast<std::uint16_t>(gConfig.mbOptions & ~kMbUpdateReplyChains);
    }
    if (on(kMbSortNew) || on(kMbUpdateReplyChains))
      SortAndLinkHudson(gRunStats.hudsonBaseSize, false);
  }
  plat::StartNewLine();
  gUpdateResult = UpdateMessageBaseFiles();
  // A failed update cancels the deferred linking, and the result stays in gUpdateResult for the
  // exit code.
  if (gUpdateResult == 0 && deferredLink) {
    gConfig.mbOptions =
        static_cast<std::uint16_t>((gConfig.mbOptions & ~(kMbSharing | kMbSortNew)) | kMbUpdateReplyChains);
    // True tells the sort that the base files have been updated already, unlike the first pass.
    SortAndLinkHudson(gRunStats.hudsonBaseSize, true);
    plat::StartNewLine();
  }
  return CommonEnding();
}

int RunScan(std::uint32_t mask) {
  RecordHudsonBaseSize();
  LoadDupeDatabase();
  gTossError |= OpenHudsonForInput();
  // Scan reads the base and appends nothing, so it passes the read state and no append state, the
  // reverse of RunToss.
  InstallScanPieces(nullptr, &TosserHudsonScan());
  // A killed Scan's packets and temporaries after this record are removed
  // by the next recovery; each batch of exports gets its own record.
  gTossError |= JournalRunCommit("", true);
  // /H and /N both leave out the JAM bases, and /J leaves out the Hudson base. Given together, /H
  // and /J scan neither.
  if (!Has(mask, 'H') && !Has(mask, 'N')) ScanJamBases(mask);
  if (!Has(mask, 'J')) ScanHudsonBase(mask);
  gTossError |= CloseOutboundPackets();
  (void)EndRunJournal();
  CloseHudsonBase();
  (void)SaveNodeTable(TosserTables().nodes, SystemDirectory());
  SaveDupeDatabase();
  return CommonEnding();
}

// The length is tested first, so a text shorter than the prefix is refused and substr stays within
// the text.
bool StartsCaseBlind(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && plat::EqualCaseBlind(text.substr(0, prefix.size()), prefix);
}

// A netmail file name: a decimal number other than 0, then ".MSG".
bool IsNetmailNumber(std::string_view name, unsigned long& number) {
  const std::size_t dot = name.find('.');
  // Up to ten digits may stand before the dot. "12.MSG" gives 12, while ".MSG", "0.MSG" and
  // "12A.MSG" are refused. The extension is not looked at, as the caller's search pattern already
  // fixes it.
  if (dot == 0 || dot == std::string_view::npos || dot > 10) return false;
  number = 0;
  for (std::size_t i = 0; i < dot; ++i) {
    if (name[i] < '0' || name[i] > '9') return false;
    number = number * 10 + static_cast<unsigned long>(name[i] - '0');
  }
  return number != 0;
}

// Each stored netmail passes a row of filters, is added to the board of its destination address,
// and is then committed, journalled and deleted in that order. A failure at any of these steps
// leaves the file where it is and goes on with the next one.
int RunImport() {
  RecordHudsonBaseSize();
  gTossError |= OpenHudsonForNewMessages();
  gTossError |= JournalRunCommit("", false);
  plat::PrintText("Importing netmail messages\n\n");
  const std::string_view netPath = FIELD_TEXT(netPath);
  const std::string_view inPath = FIELD_TEXT(inPath);
  const std::string_view sysop = FIELD_TEXT(sysOpName);
  std::vector<plat::DirEntry> files;
  (void)plat::FindFiles(netPath, "*.MSG", files);
  unsigned imported = 0;
  // Compared as prefixes, so "AllFix Helper" counts as ALLFIX. Mail to these names stays in the
  // netmail directory for the program it is meant for.
  static const char* const kRobots[] = {"ALLFIX", "FILEFIX", "FILEMGR", "RAID", "FFGATE"};
  for (const plat::DirEntry& e : files) {
    if (gMessage == nullptr || gStopFlag) break;
    unsigned long number = 0;
    if (!IsNetmailNumber(e.name, number)) continue;
    // A file with any attribute besides archive, such as a read-only one, is left alone.
    if ((e.attributes & ~plat::kAttrArchive) != 0) continue;
    const std::string path = plat::JoinPath(netPath, e.name);
    MessageRecord& m = *gMessage;
    if (ReadStoredMessage(path, m) != 0) continue;
    const std::string_view to(m.toName, FixedLength(m.toName, sizeof m.toName));
    if (plat::EqualCaseBlind(to, "SysOp")) SetFixedText(m.toName, sizeof m.toName, sysop);
    // Taken again because the name may just have been replaced by one of another length. From here
    // on, mail to "SysOp" and mail to the configured name are treated alike.
    const std::string_view addressee(m.toName, FixedLength(m.toName, sizeof m.toName));
    if (FindOwnAka(m.destination) < 0) continue;
    bool robot = false;
    for (const char* r : kRobots) robot = robot || StartsCaseBlind(addressee, r);
    if (robot) continue;
    if (!(gConfig.mbOptions & kMbImportNetmailToSysop) && plat::EqualCaseBlind(addressee, sysop))
      continue;
    const int boardOf = NetmailBoardOf(m.destination);
    if (boardOf <= 0) continue;
    const unsigned board = static_cast<unsigned>(boardOf);
    if (m.attribute & 0x0010) {
      const std::size_t len = FixedLength(m.subject, sizeof m.subject);
      const std::string_view subject(m.subject, len);
      if ((m.attribute & 0x0100) == 0) {
        // From elsewhere: every name bare under the inbound directory.
        const std::string names = AttachNamesUnder(subject, inPath, sizeof m.subject - 1);
        SetFixedText(m.subject, sizeof m.subject, names);
      } else if (subject.find_first_of("/\\") == std::string_view::npos &&
                 len + inPath.size() < 72) {
        std::string full(inPath);
        full.append(subject);
        SetFixedText(m.subject, sizeof m.subject, full);
      }
    }
    if (gConfig.mailOptions & kMailSetPvtOnImport) m.attribute |= 0x0001;
    const int added = AddHudsonMessage(board, m);
    gTossError |= added;
    if (added != 0) continue;
    // The stored message goes only once its copy in the base is permanent.
    const int committed = CommitHudsonMessages();
    gTossError |= committed;
    if (committed != 0) continue;
    const int journalled = JournalRunCommit(path, false);
    gTossError |= journalled;
    if (journalled != 0) continue;
    // The counters are promoted only now that the message is committed and journalled, so a
    // message that failed on the way is not reported.
    PromotePendingStats();
    if (plat::DeleteFile(path) != plat::kDosOk) continue;
    char text[160];
    char from[32];
    char dest[32];
    (void)FormatAddressTo(from, sizeof from, m.origin);
    (void)FormatAddressTo(dest, sizeof dest, m.destination);
    std::snprintf(text, sizeof text, "Importing msg #%lu from %s to %s (board #%u)", number, from,
                  dest, board);
    LogMessage(text, kLogNetmailImport, 0);
    ++gRunStats.reported.baseNetmail;
    ++imported;
  }
  if (imported > 0) plat::StartNewLine();
  CloseHudsonBase();
  (void)EndRunJournal();
  (void)SaveNodeTable(TosserTables().nodes, SystemDirectory());
  FreePacketBuffer();
  FreeAreaTable(TosserTables());
  FreeSharedBuffers();
  gUpdateResult = UpdateMessageBaseFiles();
  if ((gConfig.mbOptions & kMbUpdateReplyChains) && gRunStats.reported.hudsonMessages != 0 &&
      !gStopFlag) {
    // Read before the next line clears the bit, because it is passed on as the sign that the base
    // files were updated before linking. Sorting is cleared as well, so Import only links.
    const bool sharing = (gConfig.mbOptions & kMbSharing) != 0;
    gConfig.mbOptions = static_cast<std::uint16_t>(gConfig.mbOptions & ~(kMbSharing | kMbSortNew));
    SortAndLinkHudson(gRunStats.hudsonBaseSize, sharing);
    plat::StartNewLine();
  }
  return CommonEnding();
}

}  // namespace

// Searches once per weekday, with patterns such as "*.SU?", and merges the finds into one list
// ordered by file time. Read-only files are skipped, and a search that fails or finds nothing only
// loses its own day.
std::vector<plat::DirEntry> FindInboundBundles(std::string_view inPath) {
  static const char* const kDays[] = {"SU", "MO", "TU", "WE", "TH", "FR", "SA"};
  std::list<plat::DirEntry> bundles;
  for (const char* day : kDays) {
    if (gTossError != 0 || gStopFlag) break;
    std::vector<plat::DirEntry> found;
    std::string pattern = "*.";
    pattern += day;
    pattern += '?';
    if (plat::FindFiles(inPath, pattern, found) != plat::kDosOk) continue;
    for (plat::DirEntry& e : found) {
      if (e.attributes & plat::kAttrReadOnly) continue;
      // Before the first entry that is not older: equal times end up in
      // the reverse of the order the search returned them.
      auto at = bundles.begin();
      while (at != bundles.end() && at->modTime < e.modTime) ++at;
      // A list allows insertion in the middle without moving its entries. With times 10 and 30
      // present, a new 20 goes before the 30.
      bundles.insert(at, std::move(e));
    }
  }
  return std::vector<plat::DirEntry>(std::make_move_iterator(bundles.begin()),
                                     std::make_move_iterator(bundles.end()));
}

UnknownAreaList& TosserUnknownAreas() { return gUnknownAreas; }

TosserCommand FindTosserCommand(std::string_view word) {
  for (const CommandInfo& c : kCommands) {
    if (plat::EqualCaseBlind(word, c.name)) return c.command;
    // A single letter in either case is enough: "s" gives Scan.
    if (word.size() == 1 && plat::FoldCase(static_cast<unsigned char>(word[0])) == c.name[0])
      return c.command;
  }
  return TosserCommand::None;
}

std::uint32_t AllowedSwitches(TosserCommand command) {
  const CommandInfo* c = Info(command);
  return c != nullptr ? c->allowed : 0;
}

void WriteMailerSemaphores() {
  const std::string_view semDir = FIELD_TEXT(semaphorePath);
  const RunCounters& r = gRunStats.reported;
  // The rescan files tell the mailer that the netmail directory changed, so they are left out when
  // no message was written, removed or moved there.
  if (!semDir.empty() && (r.netDirChanges != 0 || gNetmailMoved != 0)) {
    switch (gConfig.mailer) {
      case kMailerFrontDoor:
        CreateSemaphore(semDir, "FDRESCAN.NOW", "");
        CreateSemaphore(semDir, "FMRESCAN.NOW", "");
        break;
      case kMailerInterMail:
        CreateSemaphore(semDir, "IERESCAN.NOW", "");
        CreateSemaphore(semDir, "IMRESCAN.NOW", "");
        break;
      case kMailerDBridge:
        CreateSemaphore(semDir, "DBRIDGE.RSN", "");
        break;
      case kMailerMainDoor:
        CreateSemaphore(semDir, "MDRESCAN.NOW", "");
        break;
      default:
        break;
    }
  }
  // Separate from the switch above: these flags depend on messages stored in the Hudson base or
  // netmail for the sysop, and are written even when the netmail directory did not change.
  if (gConfig.mailer == kMailerDBridge) {
    // Without a semaphore directory the two flags go to the system directory.
    const std::string flagDir = semDir.empty() ? SystemDirectory() : std::string(semDir);
    if (r.hudsonMessages != 0) CreateSemaphore(flagDir, "DBRIDGE.EMW", "Mail");
    if (r.sysopNetmail != 0) CreateSemaphore(flagDir, "DBRIDGE.NMW", "");
  }
}

// Shared end of all the commands that went through Prepare. Statistics and semaphores come before
// the error checks, so the mailer also hears of the mail handled by a run that failed or was
// stopped. The lock is released last, when nothing more is to be written.
int CommonEnding() {
  // MSGIDs given out in this run must lie behind the clock before the lock
  // goes, or the next run, starting from its own clock, could repeat them.
  WaitSerialClock();
  const RunCounters& r = gRunStats.reported;
  char line[160];
  std::snprintf(line, sizeof line, "Netmail: %u,  Personal: %u,  Hudson: %u,  JAMbase: %u",
                static_cast<unsigned>(r.netmailWritten), static_cast<unsigned>(r.personalWritten),
                static_cast<unsigned>(r.hudsonMessages), static_cast<unsigned>(r.jamMessages));
  LogMessage(line, kLogStatistics, 0);
  std::snprintf(line, sizeof line, "Msgbase net: %u, echo: %u, dup: %u, bad: %u",
                static_cast<unsigned>(r.baseNetmail), static_cast<unsigned>(r.baseEchomail),
                static_cast<unsigned>(r.baseDupes), static_cast<unsigned>(r.baseBad));
  LogMessage(line, kLogStatistics, 0);
  WriteMailerSemaphores();
  // Tested before the stop flag, so a run with both is reported as an error first. JAM failures
  // carry a code of their own; any other value is named disk-related.
  if (gTossError != 0) {
    plat::StartNewLine();
    LogMessage(gTossError == kTossErrorJam ? "JAM-related error" : "Disk-related error", kLogError,
               kExitDiskError);
  }
  if (gStopFlag) {
    plat::StartNewLine();
    if (gMailBombStop)
      LogMessage("Mail bomb protection", kLogError, kExitMailBomb);
    else
      LogMessage("Control-break pressed", kLogError, kExitCtrlBreak);
  }
  LogActiveTime();
  plat::RestoreConsole();
  ReleaseLock();
  return gUpdateResult != 0 ? kExitBaseUpdate : kExitOk;
}

int RunTosser(int argc, const char* const* argv) {
  plat::PinLocalZone();
  plat::StartConsole();
  PaintBanner();
  ResetRunStats();
  // Has to come before Prepare, since the tables and the duplicate database are found through
  // SystemDirectory.
  SetRunDirectories(plat::OwnExecutableDirectory(), FindSystemDirectory(DefaultSystemDirectory()));
  SetFatalHook(&SaveDupeDatabase);

  const TosserCommand command = argc >= 2 ? FindTosserCommand(argv[1]) : TosserCommand::None;
  if (command == TosserCommand::None) {
    // The help exits return before Prepare and never reach CommonEnding, so each restores the
    // console itself.
    plat::PrintText(kGeneralUsage);
    plat::RestoreConsole();
    return kExitOk;
  }
  if (command == TosserCommand::About) {
    ShowAbout();
    plat::RestoreConsole();
    return kExitOk;
  }
  // The result can be used untested: None has returned above, and every other command found comes
  // from a table row. About, the one row without a usage text, has returned too.
  const CommandInfo& info = *Info(command);
  // Accepts "?" as well as any one character followed by it, such as "/?" or "-?". The second
  // character is read only when the first is not the terminator.
  if (argc >= 3 && argv[2] != nullptr && (argv[2][0] == '?' || (argv[2][0] != 0 && argv[2][1] == '?'))) {
    plat::PrintText(info.usage);
    plat::RestoreConsole();
    return kExitOk;
  }
  // The arguments passed on begin with the command word, not the program name. Pack gets the same
  // list again, for its nodes and VIA.
  int count = argc - 1;
  const char* const* args = argv + 1;
  const std::uint32_t mask = ParseSwitches(count, args, info.allowed);
  Prepare(command, info.name, mask);
  switch (command) {
    case TosserCommand::Toss:
      return RunToss(mask);
    case TosserCommand::Scan:
      return RunScan(mask);
    case TosserCommand::Import:
      return RunImport();
    case TosserCommand::Pack:
      PackNetmail(count, args, mask);
      (void)SaveNodeTable(TosserTables().nodes, SystemDirectory());
      return CommonEnding();
    case TosserCommand::Mgr:
      // False lets the AreaMgr run, which is the whole purpose of this command. For the others
      // Prepare has made this scan already.
      ScanNetmailDirectory(false);
      (void)SaveNodeTable(TosserTables().nodes, SystemDirectory());
      return CommonEnding();
    default:
      return kExitOk;
  }
}

}  // namespace morvo
