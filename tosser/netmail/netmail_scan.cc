// The netmail directory scan every command runs first.
#include "tosser/netmail/netmail_scan.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "common/config_record.h"
#include "common/log.h"
#include "common/own_address.h"
#include "common/run_state.h"
#include "common/run_stats.h"
#include "common/shared_buffers.h"
#include "common/text_lines.h"
#include "platform/console.h"
#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "platform/dos_names.h"
#include "tosser/netmail/netmail_dir.h"

namespace morvo {
namespace {

NetmailScanHooks gHooks;

// What the scan reads of one file: the header and up to 255 text bytes.
constexpr std::size_t kPeekText = 255;

struct Peek {
  StoredHeader header;
  char text[kPeekText + 1] = {};
  std::size_t textRead = 0;
};

bool PeekStoredMessage(const std::string& path, Peek& peek) {
  plat::DosFile f;
  if (plat::DosFile::Open(path, plat::kOpenRead, plat::Share::DenyNone, f) != plat::kDosOk)
    return false;
  std::uint8_t image[smh::kSize];
  if (f.Read(image) != static_cast<std::int64_t>(smh::kSize)) return false;
  DecodeStoredHeader(image, peek.header);
  const std::int64_t got =
      f.Read(std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(peek.text), kPeekText));
  peek.textRead = got > 0 ? static_cast<std::size_t>(got) : 0;
  peek.text[peek.textRead] = 0;
  return true;
}

// Fewer than 255 text bytes, none of them in a line but kludges.
bool HasNoText(const Peek& peek) { return peek.textRead < kPeekText && IsEmptyText(peek.text); }

std::string_view HeaderText(const std::uint8_t* field, std::size_t size) {
  return std::string_view(reinterpret_cast<const char*>(field), FixedLength(field, size));
}

void LogKilled(const char* format, std::uint32_t number) {
  char text[96];
  std::snprintf(text, sizeof text, format, static_cast<unsigned long>(number));
  LogMessage(text, kLogMoveSentRcvd, 0);
  if (gNetmailMoved == 0) gNetmailMoved = 1;
}

// Steps 1 to 7 for one directory entry. Adds AreaMgr requests to `requests`.
void ScanEntry(const plat::DirEntry& e, bool noAreaMgr, std::vector<std::uint32_t>& requests) {
  std::uint32_t number = 0;
  if (!ParseStoredMessageName(e.name, number)) return;
  if ((e.attributes & ~plat::kAttrArchive) != 0) return;
  const std::string path = plat::JoinPath(NetmailDirectory(), e.name);
  Peek peek;
  if (!PeekStoredMessage(path, peek)) return;
  const std::uint16_t attribute = peek.header.attribute;

  if ((gConfig.mailOptions & kMailKillEmptyNetmail) && (attribute & kKeepEmptyMask) == 0 &&
      HasNoText(peek) && plat::DeleteFile(path) == plat::kDosOk) {
    LogKilled("Killing empty netmail message #%lu", number);
    return;
  }
  if (!SentNetmailDirectory().empty() && (attribute & kMsgSent)) {
    MoveStoredMessage(path, SentNetmailDirectory());
    return;
  }
  if (attribute & kMsgReceived) {
    MoveStoredMessage(path, ReceivedNetmailDirectory());
    return;
  }
  const std::string_view subject = HeaderText(peek.header.subject, sizeof peek.header.subject);
  if ((gConfig.mailOptions & kMailKillBadArcmail) && (attribute & kMsgFileAttached) &&
      HeaderText(peek.header.fromName, sizeof peek.header.fromName) == "ARCmail" &&
      !plat::FileExists(subject) && HasNoText(peek) && plat::DeleteFile(path) == plat::kDosOk) {
    LogKilled("Attached file not found, killing ARCmail message #%lu", number);
    return;
  }
  // Only an attach written here can announce one of our bundles.
  if ((attribute & kMsgFileAttached) && (attribute & kMsgLocal) &&
      gHooks.registerPendingBundle != nullptr &&
      gHooks.registerPendingBundle(peek.header, number, path))
    return;
  if (requests.size() < kMaxAreaMgrRequests && !(attribute & kMsgReceived) && !noAreaMgr &&
      gHooks.isAreaMgrAddressee != nullptr &&
      gHooks.isAreaMgrAddressee(HeaderText(peek.header.toName, sizeof peek.header.toName)))
    requests.push_back(number);
}

// Deletes the temporary stored messages a broken run left in `directory`:
// numbered *.MRV files only, so that the Hudson base's temporary files
// (MSGHDR.MRV and its kin) survive a netmail directory that is also the
// message base directory.
void DeleteLeftovers(std::string_view directory) {
  std::vector<plat::DirEntry> entries;
  if (plat::FindFiles(directory, "*.MRV", entries) != plat::kDosOk) return;
  for (const plat::DirEntry& e : entries) {
    std::uint32_t number = 0;
    if (ParseStoredMessageName(e.name, number))
      (void)plat::DeleteFile(plat::JoinPath(directory, e.name));
  }
}

void RunAreaMgrRequest(std::uint32_t number, MessageRecord& msg) {
  if (ReadStoredMessage(number, msg) != 0) return;
  if (FindOwnAka(msg.destination) < 0) return;
  const std::string path = StoredMessagePath(NetmailDirectory(), number);
  {
    plat::DosFile f;
    if (plat::DosFile::Open(path, plat::kOpenReadWrite, plat::Share::DenyNone, f) !=
        plat::kDosOk)
      return;
  }
  if (gNetmailMoved != 0) {
    gNetmailMoved = 2;
    plat::StartNewLine();
  }
  const std::uint16_t attribute = msg.attribute;
  if (gHooks.processAreaMgrRequest(msg) != 0) {
    // The request stays to be run again: its replies must not go out twice.
    DiscardTemporaryMessages();
  } else {
    if (gConfig.mgrOptions & kMgrKeepRequests)
      (void)SetStoredAttribute(static_cast<std::uint16_t>(attribute | kMsgReceived), number);
    else
      (void)plat::DeleteFile(path);
    (void)CommitTemporaryMessages();
  }
  plat::StartNewLine();
}

}  // namespace

void SetNetmailScanHooks(const NetmailScanHooks& hooks) { gHooks = hooks; }
const NetmailScanHooks& GetNetmailScanHooks() { return gHooks; }

void ScanNetmailDirectory(bool noAreaMgr) {
  plat::PrintText("Scanning netmail directory...\n\n");
  const std::string_view netPath = NetmailDirectory();
  DeleteLeftovers(netPath);
  if (!PersonalDirectory().empty()) DeleteLeftovers(PersonalDirectory());
  ResetNetmailDirectoryState();
  // Every temporary file a packet writes from here on is committed with it.
  InstallNetmailCommitHook();
  if (gHooks.clearPendingBundles != nullptr) gHooks.clearPendingBundles();

  std::vector<plat::DirEntry> entries;
  (void)plat::FindFiles(netPath, "*.MSG", entries);
  std::vector<std::uint32_t> requests;
  for (const plat::DirEntry& e : entries) {
    if (gStopFlag) break;
    ScanEntry(e, noAreaMgr, requests);
  }
  if (gNetmailMoved != 0) plat::StartNewLine();

  if (!requests.empty() && gHooks.processAreaMgrRequest != nullptr) {
    std::unique_ptr<MessageRecord> own;
    MessageRecord* msg = gMessage;
    if (msg == nullptr) {
      own.reset(new (std::nothrow) MessageRecord());
      if (!own) LogMessage("Not enough memory available", kLogError, 2);
      msg = own.get();
    }
    for (const std::uint32_t number : requests) {
      if (gStopFlag) break;
      RunAreaMgrRequest(number, *msg);
    }
  }
  if (gHooks.cleanOutbound != nullptr) gHooks.cleanOutbound();
}

}  // namespace morvo
