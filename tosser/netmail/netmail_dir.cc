// Reading and writing stored messages, the temporary files of a packet,
// attribute changes and the moves to the Sent and Received directories.
#include "tosser/netmail/netmail_dir.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "common/config_record.h"
#include "common/kludges.h"
#include "common/log.h"
#include "common/msgid_serial.h"
#include "common/node_address.h"
#include "common/own_address.h"
#include "common/run_state.h"
#include "common/run_stats.h"
#include "common/stored_message.h"
#include "common/text_lines.h"
#include "platform/console.h"
#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "platform/dos_names.h"
#include "platform/dos_system.h"
#include "tosser/netmail/attach_names.h"
#include "tosser/recovery/packet_commit.h"
#include "tosser/tables/run_tables.h"

namespace morvo {
namespace {

template <std::size_t N>
std::string_view ConfigText(const char (&field)[N]) {
  return std::string_view(field, FixedLength(field, N));
}

// The temporary files of one directory written since the last commit, in
// the order written, and the next number to try for the next one (kept
// for the run: numbers never go back, so no listing is needed again).
struct TemporaryFiles {
  std::vector<std::uint32_t> numbers;
  std::size_t marked = 0;  // the first `marked` belong to committed packets
  // Those of a group of committed packets whose commit is under way: they
  // become stored messages once it is durable.
  std::vector<std::uint32_t> sealed;
  std::uint32_t next = 0;  // 0: list the directory first
  // The directory as spelled on disk, found with the listing: the
  // temporary names are the tosser's own and are made there as spelled.
  std::string directory;
};

// The highest *.MSG number of a directory, listed once per run and then
// kept up to date with what this run writes there. Another program may
// have written higher numbers meanwhile: the exclusive creation steps over
// them, and a writer that runs out of attempts lists the directory again.
struct MessageNumbers {
  bool known = false;
  std::uint32_t highest = 0;
};

struct NetmailDirState {
  TemporaryFiles netmail, personal, sentEcho;
  MessageNumbers netmailMsg, personalMsg, sentEchoMsg, sentMsg, receivedMsg;
};

NetmailDirState gState;

MessageNumbers* NumbersOf(std::string_view directory) {
  if (directory.empty()) return nullptr;
  if (directory == NetmailDirectory()) return &gState.netmailMsg;
  if (directory == PersonalDirectory()) return &gState.personalMsg;
  if (directory == SentNetmailDirectory()) return &gState.sentMsg;
  if (directory == ReceivedNetmailDirectory()) return &gState.receivedMsg;
  if (directory == std::string_view(gConfig.sentEchoPath,
                                    FixedLength(gConfig.sentEchoPath, sizeof gConfig.sentEchoPath)))
    return &gState.sentEchoMsg;
  return nullptr;
}

// The highest *.MSG number of `directory`, from its cache when known.
std::uint32_t HighestStored(std::string_view directory) {
  MessageNumbers* cache = NumbersOf(directory);
  if (cache != nullptr && cache->known) return cache->highest;
  const std::uint32_t highest = HighestMessageNumber(directory, "*.MSG");
  if (cache != nullptr) {
    cache->known = true;
    cache->highest = highest;
  }
  return highest;
}

// Notes that `number` was taken in `directory`.
void NoteStored(std::string_view directory, std::uint32_t number) {
  MessageNumbers* cache = NumbersOf(directory);
  if (cache != nullptr && cache->known && number > cache->highest) cache->highest = number;
}

// Forgets the cached number of `directory`, so that it is listed again.
void ForgetStored(std::string_view directory) {
  if (MessageNumbers* cache = NumbersOf(directory)) cache->known = false;
}

std::string_view TargetDirectory(int target) {
  switch (target) {
    case kTargetNetmail: return NetmailDirectory();
    case kTargetPersonal: return PersonalDirectory();
    case kTargetSentEcho: return SentEchoDirectory();
    default: return {};
  }
}

// Copies a NUL-terminated field of the record into a header field, cut so
// that the header field keeps its terminating zero.
template <std::size_t N, std::size_t M>
void PutName(std::uint8_t (&out)[N], const char (&in)[M]) {
  std::size_t n = FixedLength(in, M);
  if (n > N - 1) n = N - 1;
  std::memcpy(out, in, n);
}

// Copies a header text field into the record, cut to `limit` bytes and
// NUL-terminated.
template <std::size_t N, std::size_t M>
void GetName(char (&out)[M], const std::uint8_t (&in)[N], std::size_t limit) {
  std::size_t n = FixedLength(in, N);
  if (n > limit) n = limit;
  std::memcpy(out, in, n);
  out[n] = 0;
}

void BuildHeader(const MessageRecord& msg, StoredHeader& h) {
  h = StoredHeader{};
  PutName(h.fromName, msg.fromName);
  PutName(h.toName, msg.toName);
  const std::string_view subject(msg.subject, FixedLength(msg.subject, sizeof msg.subject));
  const std::string_view inbound = ConfigText(gConfig.inPath);
  if ((msg.attribute & kMsgFileAttached) && !(msg.attribute & kMsgLocal)) {
    const std::string names = AttachNamesUnder(subject, inbound, sizeof h.subject - 1);
    std::memcpy(h.subject, names.data(), names.size());
  } else if ((msg.attribute & kMsgFileAttached) &&
             subject.find_first_of("/\\") == std::string_view::npos &&
             inbound.size() + subject.size() < sizeof h.subject) {
    std::memcpy(h.subject, inbound.data(), inbound.size());
    std::memcpy(h.subject + inbound.size(), subject.data(), subject.size());
  } else {
    PutName(h.subject, msg.subject);
  }
  StoredDate date{msg.year, msg.month, msg.day, msg.hour, msg.minute, msg.second};
  char text[20];
  FormatStoredDate(date, text);
  std::memcpy(h.dateText, text, sizeof text);
  h.dateWritten = PackDosDate(date);
  h.timeWritten = PackDosTime(date);
  h.destNode = msg.destination.node;
  h.destNet = msg.destination.net;
  h.origNode = msg.origin.node;
  h.origNet = msg.origin.net;
  h.attribute = msg.attribute;
}

// The number in LASTREAD of `directory`, 0 when it cannot be read.
std::uint32_t LastReadNumber(std::string_view directory) {
  plat::DosFile f;
  if (plat::DosFile::Open(plat::JoinPath(directory, "LASTREAD"), plat::kOpenRead,
                          plat::Share::DenyNone, f) != plat::kDosOk)
    return 0;
  std::uint8_t b[2];
  if (f.Read(b) != 2) return 0;
  return GetWord(b, 0);
}

TemporaryFiles* TemporaryFilesOf(int target) {
  if (target == kTargetNetmail) return &gState.netmail;
  if (target == kTargetPersonal) return &gState.personal;
  if (target == kTargetSentEcho) return &gState.sentEcho;
  return nullptr;
}

// Redirects a message for an own address to the "Route point" node whose
// sysop it names.
void ApplyRoutePoint(MessageRecord& msg) {
  if (FindAkaByNetNode(msg.destination) < 0) return;
  const NodeTable& table = TosserTables().nodes;
  const std::string_view to(msg.toName, FixedLength(msg.toName, sizeof msg.toName));
  for (std::size_t i = 0; i < table.count; ++i) {
    const NodeRecord& n = table.records[i];
    if (!(n.options & kNodeRoutePoint) || !IsOwnPoint(n.node)) continue;
    if (n.node.zone != msg.destination.zone || n.node.net != msg.destination.net ||
        n.node.node != msg.destination.node)
      continue;
    if (!plat::EqualCaseBlind(to, ConfigText(n.sysopName))) continue;
    char line[16];
    std::snprintf(line, sizeof line, "\x01TOPT %u\r", static_cast<unsigned>(n.node.point));
    // A text that fills the whole text area loses its end to the line.
    const std::size_t need = std::strlen(line);
    std::size_t length = FixedLength(msg.text, sizeof msg.text);
    if (length + need + 1 > sizeof msg.text) {
      length = sizeof msg.text - 1 - need;
      msg.text[length] = 0;
    }
    (void)InsertText(msg.text, sizeof msg.text, line);
    msg.destination.point = n.node.point;
    return;
  }
}

}  // namespace

std::string_view NetmailDirectory() { return ConfigText(gConfig.netPath); }
std::string_view PersonalDirectory() { return ConfigText(gConfig.pmailPath); }
std::string_view SentNetmailDirectory() { return ConfigText(gConfig.sentPath); }
std::string_view ReceivedNetmailDirectory() { return ConfigText(gConfig.rcvdPath); }
std::string_view SentEchoDirectory() { return ConfigText(gConfig.sentEchoPath); }

void ResetNetmailDirectoryState() { gState = NetmailDirState{}; }

std::string StoredMessagePath(std::string_view directory, std::uint32_t number,
                              std::string_view extension) {
  char name[24];
  std::snprintf(name, sizeof name, "%lu", static_cast<unsigned long>(number));
  std::string file(name);
  file.append(extension);
  return plat::JoinPath(directory, file);
}

std::uint32_t HighestMessageNumber(std::string_view directory, std::string_view pattern) {
  std::vector<plat::DirEntry> entries;
  if (plat::FindFiles(directory, pattern, entries) != plat::kDosOk) return 0;
  std::uint32_t highest = 0;
  for (const plat::DirEntry& e : entries) {
    std::uint32_t number = 0;
    if (ParseStoredMessageName(e.name, number) && number > highest) highest = number;
  }
  return highest;
}

int ReadStoredMessage(const std::string& path, MessageRecord& msg) {
  msg = MessageRecord{};
  plat::DosFile f;
  if (plat::DosFile::Open(path, plat::kOpenRead, plat::Share::DenyNone, f) != plat::kDosOk) {
    std::string text = "Can't open file ";
    text.append(path);
    LogMessage(text, kLogError, 0);
    return -1;
  }
  std::uint8_t image[smh::kSize];
  if (f.Read(image) != static_cast<std::int64_t>(smh::kSize)) return -1;
  const std::int64_t got =
      f.Read(std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(msg.text), kStoredTextLimit));
  (void)f.Close();
  const std::size_t length = got > 0 ? static_cast<std::size_t>(got) : 0;
  msg.text[length] = 0;

  StoredHeader h;
  DecodeStoredHeader(image, h);
  GetName(msg.fromName, h.fromName, sizeof msg.fromName - 1);
  GetName(msg.toName, h.toName, sizeof msg.toName - 1);
  GetName(msg.subject, h.subject, sizeof msg.subject - 1);
  GetName(msg.dateText, h.dateText, 19);

  StoredDate date;
  const std::string_view dateText(msg.dateText);
  if (!ParseStoredDate(dateText, date)) {
    plat::PrintText("\nError in date: ");
    plat::PrintData(dateText);
  }
  msg.year = date.year;
  msg.month = date.month;
  msg.day = date.day;
  msg.hour = date.hour;
  msg.minute = date.minute;
  msg.second = date.second;

  msg.attribute = h.attribute;
  msg.origin.net = h.origNet;
  msg.origin.node = h.origNode;
  msg.destination.net = h.destNet;
  msg.destination.node = h.destNode;
  (void)ResolveNetmailZones(msg);
  ApplyRoutePoint(msg);
  return 0;
}

int ReadStoredMessage(std::uint32_t number, MessageRecord& msg) {
  return ReadStoredMessage(StoredMessagePath(NetmailDirectory(), number), msg);
}

std::int64_t WriteStoredMessage(const MessageRecord& msg, int target, int mode) {
  const std::string_view directory = TargetDirectory(target);
  if (directory.empty() || mode < kWriteTemporary || mode > kWriteLocked) return -1;
  StoredHeader h;
  BuildHeader(msg, h);
  std::uint8_t image[smh::kSize];
  EncodeStoredHeader(h, image);

  TemporaryFiles* temporary = mode == kWriteTemporary ? TemporaryFilesOf(target) : nullptr;
  const std::string_view extension = temporary ? ".MRV" : ".MSG";
  plat::DosFile f;
  std::string path;
  bool created = false;
  std::uint64_t number = 0;
  // A second round only after a cached number ran into files that other
  // programs wrote meanwhile: it starts from a fresh listing.
  for (int round = 0; round < 2 && !created; ++round) {
    if (temporary) {
      if (round == 1) temporary->next = 0;
      if (temporary->next == 0) {
        temporary->directory = plat::ResolvePath(directory);
        number = HighestMessageNumber(temporary->directory, "*.MRV");
      } else {
        number = temporary->next - 1u;
      }
    } else {
      if (round == 1) ForgetStored(directory);
      number = LastReadNumber(directory);
      const std::uint32_t highest = HighestStored(directory);
      if (highest > number) number = highest;
    }
    bool taken = true;
    for (int attempt = 1; attempt <= 20 && !created && taken; ++attempt) {
      number += attempt <= 11 ? 1 : 10;
      if (number > 0xFFFFFFFFu) break;
      // A temporary name is made as spelled (nothing else writes *.MRV);
      // a stored message's name is looked up in every spelling.
      path = StoredMessagePath(temporary ? std::string_view(temporary->directory) : directory,
                               static_cast<std::uint32_t>(number), extension);
      const int rc = plat::DosFile::Open(
          path,
          plat::kOpenWrite | plat::kOpenCreate | plat::kOpenNew |
              (temporary ? plat::kOpenExactName : 0u),
          plat::Share::DenyNone, f);
      created = rc == plat::kDosOk;
      taken = rc == plat::kFileExists;  // any other failure: no other number would do better
    }
    if (!taken) break;
  }
  // A netmail of a packet that cannot be stored keeps the packet.
  const bool tossed = temporary == &gState.netmail;
  if (!created) {
    plat::PrintText("Can't open output file.\n");
    if (tossed) gTossError |= kTossErrorDisk;
    return -1;
  }

  const std::size_t length = FixedLength(msg.text, sizeof msg.text);
  const std::span<const std::uint8_t> parts[] = {
      std::span<const std::uint8_t>(image, sizeof image),
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(msg.text), length)};
  // A temporary file stands for a packet that is deleted once committed:
  // the commit's sync barrier puts its bytes on disk before then.
  bool written = f.WriteGather(parts);
  if (f.Close() != plat::kDosOk) written = false;
  if (!written) {
    (void)plat::DeleteFile(path);
    plat::PrintText("Can't write to output file.\n");
    if (tossed) gTossError |= kTossErrorDisk;
    return -1;
  }
  if (mode == kWriteLocked) (void)plat::SetReadOnly(path, true);

  const std::uint32_t result = static_cast<std::uint32_t>(number);
  if (temporary) {
    temporary->numbers.push_back(result);
    temporary->next = result + 1;
  } else {
    NoteStored(directory, result);
  }
  if (target == kTargetNetmail) {
    ++gRunStats.pending.netmailWritten;
    ++gRunStats.reported.netDirChanges;
  } else if (target == kTargetPersonal) {
    ++gRunStats.pending.personalWritten;
  }
  return result;
}

std::int64_t WriteLocalNetmailTo(MessageRecord& msg, int target, int mode) {
  const std::tm now = plat::LocalTime(plat::Now());
  msg.year = static_cast<std::uint16_t>(now.tm_year + 1900);
  msg.month = static_cast<std::uint16_t>(now.tm_mon + 1);
  msg.day = static_cast<std::uint16_t>(now.tm_mday);
  msg.hour = static_cast<std::uint16_t>(now.tm_hour);
  msg.minute = static_cast<std::uint16_t>(now.tm_min);
  msg.second = static_cast<std::uint16_t>(now.tm_sec > 59 ? 59 : now.tm_sec);
  msg.attribute = static_cast<std::uint16_t>(msg.attribute | kMsgLocal);

  char kludges[192];
  const NodeAddress& d = msg.destination;
  const NodeAddress& o = msg.origin;
  int n = std::snprintf(kludges, sizeof kludges, "\x01INTL %u:%u/%u %u:%u/%u\r", d.zone, d.net,
                        d.node, o.zone, o.net, o.node);
  std::size_t used = static_cast<std::size_t>(n);
  if (d.point != 0) {
    n = std::snprintf(kludges + used, sizeof kludges - used, "\x01TOPT %u\r", d.point);
    used += static_cast<std::size_t>(n);
  }
  if (o.point != 0) {
    n = std::snprintf(kludges + used, sizeof kludges - used, "\x01" "FMPT %u\r", o.point);
    used += static_cast<std::size_t>(n);
  }
  char origin[kAddressTextSize];
  (void)FormatAddressTo(origin, sizeof origin, o);
  n = std::snprintf(kludges + used, sizeof kludges - used, "\x01MSGID: %s %08lx\r", origin,
                    static_cast<unsigned long>(NextMsgIdSerial()));
  used += static_cast<std::size_t>(n);
  n = std::snprintf(kludges + used, sizeof kludges - used, "\x01PID: %s\r", kTosserEdition);
  used += static_cast<std::size_t>(n);
  if (InsertText(msg.text, sizeof msg.text, std::string_view(kludges, used)) == nullptr) {
    plat::PrintText("Can't write to output file.\n");
    return -1;
  }
  return WriteStoredMessage(msg, target, mode);
}

int WriteLocalNetmail(MessageRecord& msg) {
  return WriteLocalNetmailTo(msg, kTargetNetmail, kWriteStored) >= 0 ? 1 : 0;
}

namespace {

// The highest *.MSG number among `names` (any spelling), 0 for none.
std::uint32_t HighestListed(const std::vector<std::string>& names) {
  std::uint32_t highest = 0;
  for (const std::string& name : names) {
    std::uint32_t number = 0;
    if (plat::MatchWildcard("*.MSG", name) && ParseStoredMessageName(name, number) &&
        number > highest)
      highest = number;
  }
  return highest;
}

// The highest *.MSG number of `directory` (resolved as `resolved`) for a
// commit: one listing of the directory as it is now, so that a stored
// message another program wrote in any spelling is stepped over without a
// case-blind lookup per rename. Another program that writes one between
// the listing and a rename is caught by the rename's exclusive target.
std::uint32_t HighestForCommit(std::string_view directory, const std::string& resolved) {
  std::vector<std::string> names;
  if (plat::ListNames(resolved, names) != plat::kDosOk) return HighestStored(directory);
  std::uint32_t highest = HighestListed(names);
  MessageNumbers* cache = NumbersOf(directory);
  if (cache != nullptr) {
    if (cache->known && cache->highest > highest) highest = cache->highest;
    cache->known = true;
    cache->highest = highest;
  }
  return highest;
}

// Renames the temporary files of one directory; false when one stayed.
bool CommitDirectory(std::string_view directory, TemporaryFiles& files) {
  bool all = true;
  if (!files.sealed.empty()) {
    const std::string resolved =
        files.directory.empty() ? plat::ResolvePath(directory) : files.directory;
    std::uint64_t number = HighestForCommit(directory, resolved);
    for (const std::uint32_t temp : files.sealed) {
      const std::string from = StoredMessagePath(resolved, temp, ".MRV");
      bool renamed = false;
      for (int round = 0; round < 2 && !renamed; ++round) {
        if (round == 1) number = HighestForCommit(directory, resolved);
        bool taken = true;
        for (int attempt = 1; attempt <= 21 && !renamed && taken; ++attempt) {
          number += attempt <= 11 ? 1 : 10;
          if (number > 0xFFFFFFFFu) break;
          const int rc = plat::RenameExact(
              from, StoredMessagePath(resolved, static_cast<std::uint32_t>(number)));
          renamed = rc == plat::kDosOk;
          taken = rc == plat::kFileExists;
        }
        if (!taken) break;
      }
      if (renamed) NoteStored(directory, static_cast<std::uint32_t>(number));
      if (!renamed) {
        all = false;
        std::string text = "Can't rename file ";
        text.append(from);
        LogMessage(text, kLogError, 0);
      }
    }
  }
  files.sealed.clear();
  return all;
}

void Seal(TemporaryFiles& files) {
  files.sealed.insert(files.sealed.end(), files.numbers.begin(),
                      files.numbers.begin() + static_cast<std::ptrdiff_t>(files.marked));
  files.numbers.erase(files.numbers.begin(),
                      files.numbers.begin() + static_cast<std::ptrdiff_t>(files.marked));
  files.marked = 0;
}

// Deletes the files written after the marked ones.
void DiscardUnmarked(std::string_view directory, TemporaryFiles& files) {
  for (std::size_t i = files.marked; i < files.numbers.size(); ++i)
    (void)plat::DeleteFile(StoredMessagePath(directory, files.numbers[i], ".MRV"));
  files.numbers.resize(files.marked);
}

}  // namespace

void MarkTemporaryMessagesCommitted() {
  for (TemporaryFiles* files : {&gState.personal, &gState.netmail, &gState.sentEcho})
    files->marked = files->numbers.size();
  RunCounters& p = gRunStats.pending;
  RunCounters& r = gRunStats.reported;
  r.netmailWritten += p.netmailWritten;
  r.personalWritten += p.personalWritten;
  r.sysopNetmail += p.sysopNetmail;
  p.netmailWritten = p.personalWritten = p.sysopNetmail = 0;
}

void SealTemporaryMessages() {
  Seal(gState.personal);
  Seal(gState.netmail);
  Seal(gState.sentEcho);
}

int CommitSealedTemporaryMessages() {
  // Goes by the files written rather than by the provisional counts, so
  // a count promoted early can never leave a file behind.
  bool all = CommitDirectory(PersonalDirectory(), gState.personal);
  all = CommitDirectory(NetmailDirectory(), gState.netmail) && all;
  all = CommitDirectory(SentEchoDirectory(), gState.sentEcho) && all;
  return all ? 0 : 1;
}

int CommitTemporaryMessages() {
  MarkTemporaryMessagesCommitted();
  SealTemporaryMessages();
  return CommitSealedTemporaryMessages();
}

void InstallNetmailCommitHook() {
  PacketCommitHooks hooks = GetPacketCommitHooks();
  hooks.commitTemporaryMessages = &CommitSealedTemporaryMessages;
  hooks.markTemporaryMessages = &MarkTemporaryMessagesCommitted;
  hooks.sealTemporaryMessages = &SealTemporaryMessages;
  SetPacketCommitHooks(hooks);
}

std::vector<std::string> TemporaryMessagePaths() {
  std::vector<std::string> paths;
  for (const TemporaryFiles* files : {&gState.personal, &gState.netmail, &gState.sentEcho}) {
    const std::string_view dir = files == &gState.personal ? PersonalDirectory()
                                 : files == &gState.netmail ? NetmailDirectory()
                                                             : SentEchoDirectory();
    for (std::uint32_t n : files->sealed) paths.push_back(StoredMessagePath(dir, n, ".MRV"));
    for (std::uint32_t n : files->numbers) paths.push_back(StoredMessagePath(dir, n, ".MRV"));
  }
  return paths;
}

void DiscardTemporaryMessages() {
  DiscardUnmarked(PersonalDirectory(), gState.personal);
  DiscardUnmarked(NetmailDirectory(), gState.netmail);
  DiscardUnmarked(SentEchoDirectory(), gState.sentEcho);
  RunCounters& p = gRunStats.pending;
  p.netmailWritten = p.personalWritten = p.sysopNetmail = 0;
}

void MoveStoredMessage(std::string_view path, std::string_view directory) {
  if (directory.empty()) return;
  std::uint32_t number = HighestStored(directory);
  if (number == 0xFFFFFFFFu) return;
  ++number;
  // The cache keeps the number also when the rename fails.
  NoteStored(directory, number);
  const std::string to = StoredMessagePath(directory, number);
  if (plat::RenameFile(path, to) != plat::kDosOk) return;
  std::string text = "Moving ";
  text.append(path);
  text.append(" to ");
  text.append(to);
  LogMessage(text, kLogMoveSentRcvd, 0);
  if (gNetmailMoved == 0) gNetmailMoved = 1;
}

int SetStoredAttribute(std::uint16_t attribute, std::uint32_t number) {
  const std::string path = StoredMessagePath(NetmailDirectory(), number);
  bool ok = false;
  {
    plat::DosFile f;
    if (plat::DosFile::Open(path, plat::kOpenReadWrite, plat::Share::DenyNone, f) ==
        plat::kDosOk) {
      std::uint8_t word[2];
      PutWord(word, 0, attribute);
      ok = f.Seek(static_cast<std::int64_t>(smh::attribute.off)) ==
               static_cast<std::int64_t>(smh::attribute.off) &&
           f.Write(word);
      if (f.Close() != plat::kDosOk) ok = false;
    }
  }
  if (!ok) {
    std::string text = "Can't update file ";
    text.append(path);
    LogMessage(text, kLogError, 0);
    return -1;
  }
  if (attribute & kMsgReceived) MoveStoredMessage(path, ReceivedNetmailDirectory());
  else if (attribute & kMsgSent) MoveStoredMessage(path, SentNetmailDirectory());
  ++gRunStats.reported.netDirChanges;
  return 0;
}

}  // namespace morvo
