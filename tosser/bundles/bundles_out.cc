// Packing finished packets into bundles for the mailer.
#include "tosser/bundles/bundles_out.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "common/archiver_table.h"
#include "common/bytes.h"
#include "common/config_record.h"
#include "common/crc32.h"
#include "common/log.h"
#include "common/message_record.h"
#include "common/own_address.h"
#include "common/run_state.h"
#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "platform/dos_names.h"
#include "platform/dos_system.h"
#include "tosser/bundles/archivers.h"
#include "tosser/bundles/flow_files.h"
#include "tosser/bundles/pending_bundles.h"
#include "tosser/netmail/netmail_dir.h"
#include "tosser/netmail/netmail_scan.h"
#include "tosser/packets/packet_writer.h"
#include "tosser/tables/node_table.h"
#include "tosser/tables/run_tables.h"

namespace morvo {
namespace {

std::string ConfigText(const char* field, std::size_t size) {
  return std::string(field, FixedLength(field, size));
}

std::string WithExtension(std::string_view path, const char* ext) {
  std::string out(path);
  const std::size_t slash = out.find_last_of("/\\");
  const std::size_t dot = out.rfind('.');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) out.resize(dot);
  out += '.';
  out += ext;
  return out;
}

std::string NameOf(std::string_view path) {
  const std::size_t slash = path.find_last_of("/\\");
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::uint64_t SizeOf(const std::string& path) {
  std::uint64_t size = 0;
  return plat::GetFileSize(path, size) == plat::kDosOk ? size : 0;
}

bool Extended() { return (gConfig.mailOptions & kMailExtendedBundleNames) != 0; }

// Below the maximum bundle size (always, without one).
bool BelowLimit(std::uint64_t size) {
  return gConfig.maxBundleSize == 0 || size / 1024 < gConfig.maxBundleSize;
}

void LogPair(const char* what, const NodeAddress& origin, const NodeAddress& dest) {
  std::string text = what;
  text += FormatAddress(origin);
  text += " to ";
  text += FormatAddress(dest);
  LogMessage(text, kLogOutbound);
}

// Puts the packet back under ".QQQ" and gives 1.
int BackToQqq(const std::string& pktPath) {
  const std::string qqq = WithExtension(pktPath, "QQQ");
  if (plat::RenameFile(pktPath, qqq) != plat::kDosOk) {
    LogMessage("ERROR: Cannot rename " + pktPath, kLogError);
  }
  return 1;
}

unsigned char Upper(char c) { return plat::FoldCase(static_cast<unsigned char>(c)); }

// Chooses the name of a new bundle in `dir` for `base` on `day`.
std::string ChooseBundleName(const std::string& dir, const std::string& base,
                             const std::string& day) {
  const bool extended = Extended();
  const bool binkley = gConfig.mailer == kMailerBinkley;
  char highest = '0';
  char open = 0;  // Binkley: the highest non-empty bundle within the limit
  std::vector<plat::DirEntry> found;
  (void)plat::FindFiles(dir, base + "." + day + "?", found);
  for (const plat::DirEntry& e : found) {
    const char last = static_cast<char>(Upper(e.name.back()));
    if (static_cast<unsigned char>(last) > static_cast<unsigned char>(highest)) highest = last;
    if (binkley && e.size != 0 && BelowLimit(e.size) &&
        static_cast<unsigned char>(last) > static_cast<unsigned char>(open))
      open = last;
    if (e.size == 0 && last == EndOfCycle(extended)) (void)plat::DeleteFile(plat::JoinPath(dir, e.name));
  }
  const std::string prefix = base + "." + day;
  for (std::size_t i = 0; i < PendingBundleCount(); ++i) {
    const std::string_view name = PendingBundleAt(i).name;
    if (name.size() == 12 && plat::EqualCaseBlind(name.substr(0, 11), prefix)) {
      const char last = static_cast<char>(Upper(name[11]));
      if (static_cast<unsigned char>(last) > static_cast<unsigned char>(highest)) highest = last;
    }
  }
  const char seq = (binkley && open != 0) ? open : NextSequenceChar(highest, extended);
  return prefix + seq;
}

// Writes the ARCmail attach message for a new bundle; true when written.
bool WriteAttachMessage(const std::string& bundlePath, const NodeAddress& origin,
                        const NodeAddress& dest, const NodeRecord& record) {
  auto m = std::make_unique<MessageRecord>();
  SetFixedText(m->fromName, sizeof m->fromName, "ARCmail");
  const std::string sysop = ConfigText(record.sysopName, sizeof record.sysopName);
  SetFixedText(m->toName, sizeof m->toName, sysop.empty() ? "SysOp" : sysop);
  if (bundlePath.size() >= sizeof m->subject) return false;
  SetFixedText(m->subject, sizeof m->subject, bundlePath);
  m->origin = origin;
  m->destination = dest;
  std::uint16_t attr = 0x0191;
  if (record.outStatus == 1 || record.outStatus == 3) attr |= 0x0200;
  if (record.outStatus == 2 || record.outStatus == 4) attr |= 0x0002;
  m->attribute = attr;
  const bool direct = record.outStatus >= 3 && record.outStatus <= 5;
  std::snprintf(m->text, sizeof m->text, "\x01" "FLAGS TFS%s\r", direct ? " DIR" : "");
  if (WriteLocalNetmail(*m) != 1) return false;
  LogPair("Sending new mail from ", origin, dest);
  return true;
}

}  // namespace

std::string BundleBaseName(const NodeAddress& origin, const NodeAddress& dest,
                           const NodeRecord& record, const NodeAddress& main) {
  char base[16];
  const bool crcName = origin.point != 0 || dest.point != 0 ||
                       (dest.zone != main.zone && (gConfig.mailOptions & kMailArcmailCompat) == 0 &&
                        record.capability == kCapabilityType2Plus);
  if (crcName) {
    char text[kAddressTextSize + 8];
    std::snprintf(text, sizeof text, "%hu:%hu/%hu.%hu", dest.zone,
                  static_cast<std::uint16_t>(dest.net + main.point),
                  static_cast<std::uint16_t>(dest.node - main.net),
                  static_cast<std::uint16_t>(dest.point + main.node));
    std::snprintf(base, sizeof base, "%08lX", static_cast<unsigned long>(CrcUpperText(text)));
  } else {
    std::snprintf(base, sizeof base, "%04hX%04hX", static_cast<std::uint16_t>(origin.net - dest.net),
                  static_cast<std::uint16_t>(origin.node - dest.node));
  }
  return base;
}

char NextSequenceChar(char highest, bool extended) {
  const auto h = static_cast<unsigned char>(highest);
  if (!extended) return h >= '9' ? '9' : static_cast<char>(h < '0' ? '1' : h + 1);
  if (h < '0') return '1';
  if (h < '9') return static_cast<char>(h + 1);
  if (h == '9') return 'A';
  if (h >= 'Z') return 'Z';
  return h + 1 == 'T' ? 'U' : static_cast<char>(h + 1);
}

std::string RunDayCode() {
  const std::tm t = plat::LocalTime(RunStartTime());
  const int d = (t.tm_wday >= 0 && t.tm_wday < 7) ? t.tm_wday : 0;
  return std::string(kDayCodes + 2 * d, 2);
}

int PackPacket(const char* path, const NodeAddress& originIn, const NodeAddress& destIn,
               const NodeRecord& recordIn) {
  NodeAddress origin = originIn, dest = destIn;
  NodeRecord record = recordIn;
  // 1. Via routing.
  if (record.viaNode.zone != 0) {
    dest = record.viaNode;
    record = FindNodeRecord(TosserTables().nodes, dest);
    origin = gConfig.akaList[SelectAka(dest, record.useAka)].address;
  }
  // 2. The packet carries ".PKT" while it is being compressed.
  const std::string pktPath = WithExtension(path, "PKT");
  if (pktPath != path && plat::RenameFile(path, pktPath) != plat::kDosOk) {
    (void)LeavePacketForRetry(path, origin, dest, record);
    return 1;
  }
  const NodeAddress& main = gConfig.akaList[0].address;
  const std::string outbound = ConfigText(gConfig.outPath, sizeof gConfig.outPath);
  const bool binkley = gConfig.mailer == kMailerBinkley;

  // 3. Busy check of the mailers that keep flags in the semaphore directory.
  MailerBusy mailerBusy;
  const std::string semaphores = ConfigText(gConfig.semaphorePath, sizeof gConfig.semaphorePath);
  if ((gConfig.mailer == kMailerFrontDoor || gConfig.mailer == kMailerInterMail) &&
      !semaphores.empty() &&
      !mailerBusy.Acquire(semaphores, gConfig.mailer, dest,
                          (gConfig.mailOptions & kMailBusyFlags) != 0)) {
    LogMessage(std::string("Node ") + FormatAddress(dest) + " is on line: cannot compress mail",
               kLogError);
    return BackToQqq(pktPath);
  }
  // 4. The bundle directory; Binkley-style outbounds hold the node's busy
  // file beside its flow file while both are written.
  std::string dir = binkley ? BinkleyBundleDirectory(outbound, dest, main.zone)
                            : plat::ResolvePath(outbound);
  if (dir.empty() || (dir.back() != '/' && dir.back() != '\\')) dir += '/';
  BinkleyBusy binkleyBusy;
  if (binkley && !binkleyBusy.Acquire(dir, dest)) {
    LogMessage(std::string("Node ") + FormatAddress(dest) + " is on line: cannot compress mail",
               kLogError);
    return BackToQqq(pktPath);
  }

  // 5. A bundle of this run for the same pair is added to.
  int method = -1;
  std::string bundlePath;
  std::size_t reused = PendingBundleCount();
  for (std::size_t i = 0; i < PendingBundleCount(); ++i) {
    const PendingBundle& e = PendingBundleAt(i);
    if (!(e.origin == origin) || !(e.destination == dest)) continue;
    const std::string candidate = plat::ResolvePath(dir + e.name);
    const int type = DetectArchiveType(candidate);
    if (type >= 0) {
      method = type;
      bundlePath = candidate;
      reused = i;
      break;
    }
  }
  // 6. Otherwise a new name.
  if (bundlePath.empty()) {
    method = record.archiver;
    const std::string name =
        ChooseBundleName(dir, BundleBaseName(origin, dest, record, main), RunDayCode());
    bundlePath = plat::ResolvePath(dir + name);
  }
  const bool isNew = reused == PendingBundleCount();

  // 7. The compression command.
  std::string program, arguments;
  if (method < 0 || method > 9) {
    LogMessage("Unknown archiving utility requested", kLogError);
    return BackToQqq(pktPath);
  }
  const std::string_view command = CommandText(CompressionEntry(gConfig, method));
  if (command.empty() || SplitCommand(command, program, arguments) != 0) {
    LogMessage(std::string("Archive compression program for ") + ArchiveMethodName(method) +
                   " method not found",
               kLogError);
    return BackToQqq(pktPath);
  }
  // 8-10. Pre-Pack, the compression, Post-Pack.
  const auto hook = [&](const ArchiverEntry& entry, const char* name) {
    std::string hp, ha;
    if (CommandText(&entry).empty() || SplitCommand(CommandText(&entry), hp, ha) != 0) return;
    (void)RunArchiver(name, hp, ha, bundlePath, pktPath, dir);
  };
  hook(gConfig.preArc, "Pre-Pack");
  const std::uint64_t before = SizeOf(bundlePath);
  if (RunArchiver(ArchiveMethodName(method), program, arguments, bundlePath, pktPath, dir) != 0)
    return BackToQqq(pktPath);
  hook(gConfig.postArc, "Post-Pack");
  mailerBusy.Release();
  // 11. The bundle must exist and have grown: an archiver that exits 0
  // without taking the packet has not packed it.
  bundlePath = plat::ResolvePath(bundlePath);
  const std::uint64_t size = SizeOf(bundlePath);
  if (size <= before) {
    LogMessage(std::string("Archiving utility for ") + ArchiveMethodName(method) +
                   " method did not add " + pktPath + " to " + bundlePath,
               kLogError);
    return BackToQqq(pktPath);
  }

  if (!isNew) {
    // 12. Bookkeeping of a bundle reused from the table.
    if (!BelowLimit(size)) RemovePendingBundle(reused);
    LogPair("Mail bundle already going from ", origin, dest);
  } else if (!binkley) {
    // 13. The attach message.
    if (!WriteAttachMessage(bundlePath, origin, dest, record)) return BackToQqq(pktPath);
  } else {
    // 14. The flow file.
    const std::string flow = plat::JoinPath(
        dir, FlowBaseName(dest) + "." + FlowFileLetter(record.outStatus) + "LO");
    const int rc = AppendFlowLine(flow, bundlePath);
    if (rc < 0) return BackToQqq(pktPath);
    LogPair(rc == 1 ? "Mail bundle already going from " : "Sending new mail from ", origin, dest);
  }
  // 15. A new bundle can take more packets of this run.
  if (isNew && BelowLimit(size)) (void)AddPendingBundle(NameOf(bundlePath), origin, dest);
  binkleyBusy.Release();
  // 16. The packet is in the bundle.
  (void)plat::DeleteFile(pktPath);
  return 0;
}

void AttachBundlePacker() { SetPackPacketHandler(&PackPacket); }

void InstallBundleHooks() {
  NetmailScanHooks hooks = GetNetmailScanHooks();
  hooks.clearPendingBundles = &ClearPendingBundles;
  hooks.registerPendingBundle = [](const StoredHeader&, std::uint32_t, std::string_view path) {
    return RegisterAttachMessageFile(path);
  };
  hooks.cleanOutbound = &CleanOutbound;
  SetNetmailScanHooks(hooks);
}

void RetryPendingPackets() {
  const std::string outbound = ConfigText(gConfig.outPath, sizeof gConfig.outPath);
  std::vector<plat::DirEntry> found;
  if (plat::FindFiles(outbound, "*.QQQ", found) != plat::kDosOk || found.empty()) return;
  LogMessage("Retrying to compress outgoing mailpacket(s)", kLogOutbound);
  for (const plat::DirEntry& e : found) {
    if (gStopFlag) break;
    if (e.attributes & plat::kAttrReadOnly) continue;
    const std::string path = plat::JoinPath(outbound, e.name);
    std::array<std::uint8_t, kPacketHeaderSize> h{};
    {
      plat::DosFile f;
      if (plat::DosFile::Open(path, plat::kOpenRead, plat::Share::DenyWrite, f) != plat::kDosOk)
        continue;
      if (f.Read(h) != static_cast<std::int64_t>(h.size())) continue;
    }
    const Bytes b(h);
    const NodeAddress origin{GetWord(b, 46), GetWord(b, 20), GetWord(b, 0), GetWord(b, 50)};
    const NodeAddress dest{GetWord(b, 48), GetWord(b, 22), GetWord(b, 2), GetWord(b, 52)};
    NodeAddress lookup = dest;
    (void)FakenetToPoint(lookup);
    const NodeRecord record = FindNodeRecord(TosserTables().nodes, lookup);
    (void)PackPacket(path.c_str(), origin, dest, record);
  }
}

// The command frame's step before any packet is closed: from here on
// closed packets go into bundles.
void RetryPendingCompression() {
  AttachBundlePacker();
  RetryPendingPackets();
}

void CleanBundleDirectory(std::string_view directory) {
  const std::string today = RunDayCode();
  const bool dbridge = gConfig.mailer == kMailerDBridge;
  for (int d = 0; d < 7; ++d) {
    const std::string day(kDayCodes + 2 * d, 2);
    std::vector<plat::DirEntry> found;
    if (plat::FindFiles(directory, "*." + day + "?", found) != plat::kDosOk) continue;
    for (const plat::DirEntry& e : found) {
      if (e.attributes & plat::kAttrReadOnly) continue;
      const std::string path = plat::JoinPath(directory, e.name);
      if (day != today) {
        if (e.size == 0 || (dbridge && !IsPendingBundleName(e.name))) (void)plat::DeleteFile(path);
      } else if (dbridge && !IsPendingBundleName(e.name) && e.size != 0) {
        plat::DosFile f;
        if (plat::DosFile::Open(path, plat::kOpenWrite | plat::kOpenTruncate, plat::Share::DenyWrite, f) == plat::kDosOk)
          (void)f.Close();
      }
    }
  }
}

void CleanOutbound() {
  const std::string outbound = ConfigText(gConfig.outPath, sizeof gConfig.outPath);
  if (gConfig.mailer != kMailerBinkley) {
    CleanBundleDirectory(outbound);
    return;
  }
  std::string base = plat::ResolvePath(outbound);
  while (base.size() > 1 && (base.back() == '/' || base.back() == '\\')) base.pop_back();
  const std::size_t slash = base.find_last_of('/');
  const std::string parent = slash == std::string::npos ? std::string() : base.substr(0, slash + 1);
  std::string last = slash == std::string::npos ? base : base.substr(slash + 1);
  const std::size_t dot = last.rfind('.');
  if (dot != std::string::npos && dot > 0) last.resize(dot);
  std::vector<std::string> dirs{base};
  std::vector<plat::DirEntry> found;
  if (plat::FindFiles(parent.empty() ? "." : parent, last + ".*", found, true) == plat::kDosOk)
    for (const plat::DirEntry& e : found) {
      const std::string p = parent + e.name;
      if ((e.attributes & plat::kAttrDirectory) && p != base) dirs.push_back(p);
    }
  for (const std::string& dir : dirs) {
    CleanBundleDirectory(dir);
    std::vector<plat::DirEntry> points;
    if (plat::FindFiles(dir, "*.PNT", points, true) != plat::kDosOk) continue;
    for (const plat::DirEntry& p : points) {
      if (!(p.attributes & plat::kAttrDirectory)) continue;
      const std::string sub = plat::JoinPath(dir, p.name);
      CleanBundleDirectory(sub);
      (void)plat::RemoveDirectory(sub);
    }
  }
}

}  // namespace morvo
