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
#include "common/packet_header.h"
#include "common/run_paths.h"
#include "common/run_state.h"
#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "platform/dos_names.h"
#include "platform/dos_system.h"
#include "tosser/bundles/archivers.h"
#include "tosser/bundles/flow_files.h"
#include "tosser/bundles/pack_record.h"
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

// Writes the ARCmail attach message for a new bundle, to the node's sysop
// (`sysop`, "SysOp" when empty) with its attach status; true when written.
bool WriteAttachMessage(const std::string& bundlePath, const NodeAddress& origin,
                        const NodeAddress& dest, std::uint8_t outStatus, const std::string& sysop) {
  auto m = std::make_unique<MessageRecord>();
  SetFixedText(m->fromName, sizeof m->fromName, "ARCmail");
  SetFixedText(m->toName, sizeof m->toName, sysop.empty() ? "SysOp" : sysop);
  if (bundlePath.size() >= sizeof m->subject) return false;
  SetFixedText(m->subject, sizeof m->subject, bundlePath);
  m->origin = origin;
  m->destination = dest;
  std::uint16_t attr = 0x0191;
  if (outStatus == 1 || outStatus == 3) attr |= 0x0200;
  if (outStatus == 2 || outStatus == 4) attr |= 0x0002;
  m->attribute = attr;
  const bool direct = outStatus >= 3 && outStatus <= 5;
  std::snprintf(m->text, sizeof m->text, "\x01" "FLAGS TFS%s\r", direct ? " DIR" : "");
  if (WriteLocalNetmail(*m) != 1) return false;
  LogPair("Sending new mail from ", origin, dest);
  return true;
}

// Set when a bundle that took its packet could not be announced: later
// packets of the run are left for the next run, which finishes that one
// first.
bool gPackUnfinished = false;

// Copies the bundle `from` to the new file `to` (its working copy). True
// when the copy is whole; else nothing of it is left.
bool CopyBundle(const std::string& from, const std::string& to) {
  plat::DosFile in, out;
  if (plat::DosFile::Open(from, plat::kOpenRead, plat::Share::DenyWrite, in) != plat::kDosOk ||
      plat::DosFile::Open(to, plat::kOpenWrite | plat::kOpenNew | plat::kOpenExactName,
                          plat::Share::DenyNone, out) != plat::kDosOk)
    return false;
  std::vector<std::uint8_t> buf(64 * 1024);
  bool ok = true;
  for (;;) {
    const std::int64_t n = in.Read(buf);
    if (n < 0) ok = false;
    if (n <= 0) break;
    if (!out.Write(std::span<const std::uint8_t>(buf.data(), static_cast<std::size_t>(n)))) {
      ok = false;
      break;
    }
  }
  if (out.Close() != plat::kDosOk) ok = false;
  if (!ok) (void)plat::DeleteFile(to);
  return ok;
}

// Tells the mailer of a bundle that took a packet (steps 12-15 of the
// packing): a bundle reused from the pending table (`reused` its entry)
// leaves the table at the size limit; a new one gets its attach message
// (unless one names it already) or its flow line, and enters the table
// below the limit. 0, or 1 when the mailer could not be told (reported).
int AnnounceBundle(const PackRecord& rec, const std::size_t* reused) {
  const std::uint64_t size = SizeOf(rec.bundle);
  if (reused != nullptr) {
    if (!BelowLimit(size)) RemovePendingBundle(*reused);
    LogPair("Mail bundle already going from ", rec.origin, rec.dest);
    return 0;
  }
  if (rec.flow.empty()) {
    if (!IsAnnouncedBundle(rec.bundle)) {
      if (!WriteAttachMessage(rec.bundle, rec.origin, rec.dest, rec.outStatus, rec.sysop)) {
        LogMessage("Cannot write the attach message of " + rec.bundle, kLogError);
        return 1;
      }
      NoteAnnouncedBundle(rec.bundle);
    }
  } else {
    // The mailer opens the line as written, from its own directory.
    std::string real;
    const int rc = plat::RealPath(rec.bundle, real) == plat::kDosOk ? AppendFlowLine(rec.flow, real) : -1;
    if (rc < 0) {
      LogMessage("Cannot write flow file " + rec.flow, kLogError);
      return 1;
    }
    LogPair(rc == 1 ? "Mail bundle already going from " : "Sending new mail from ", rec.origin,
            rec.dest);
  }
  if (BelowLimit(size)) (void)AddPendingBundle(NameOf(rec.bundle), rec.origin, rec.dest);
  return 0;
}

// The temporary files zip (zi??????) and arj (ARJTEMP.$??) make beside an
// archive they update, left in `dir` by an archiver that was killed: those
// made since `since` (the compression's start).
void RemoveArchiverTemporaries(const std::string& dir, std::int64_t since) {
  for (const char* pattern : {"zi??????", "ARJTEMP.$??"}) {
    std::vector<plat::DirEntry> found;
    if (plat::FindFiles(dir, pattern, found) != plat::kDosOk) continue;
    for (const plat::DirEntry& e : found) {
      const bool zipName = e.name.size() == 8 && e.name.compare(0, 2, "zi") == 0;
      const bool arjName = e.name.size() == 11 && e.name.compare(0, 9, "ARJTEMP.$") == 0;
      if ((zipName || arjName) && e.modTime >= since)
        (void)plat::DeleteFile(plat::JoinPath(dir, e.name));
    }
  }
}

// The directories a Binkley-style outbound keeps flow files and bundles
// in: the outbound itself, its zone siblings ("<outbound>.*") and the point
// directories (*.PNT) in each.
std::vector<std::string> BinkleyDirectories(std::vector<std::string>* pointDirs = nullptr) {
  const std::string outbound = ConfigText(gConfig.outPath, sizeof gConfig.outPath);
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
  std::vector<std::string> points;
  for (const std::string& dir : dirs) {
    std::vector<plat::DirEntry> pnt;
    if (plat::FindFiles(dir, "*.PNT", pnt, true) != plat::kDosOk) continue;
    for (const plat::DirEntry& p : pnt)
      if (p.attributes & plat::kAttrDirectory) points.push_back(plat::JoinPath(dir, p.name));
  }
  if (pointDirs != nullptr) *pointDirs = points;
  else dirs.insert(dirs.end(), points.begin(), points.end());
  return dirs;
}

// A packet file of this system in the outbound directory: eight
// hexadecimal digits and the extension, with a packet header of ours.
bool IsOwnOutboundPacket(const std::string& path, const std::string& name) {
  if (name.size() != 12 || name[8] != '.') return false;
  for (std::size_t i = 0; i < 8; ++i)
    if (std::strchr("0123456789ABCDEFabcdef", name[i]) == nullptr) return false;
  std::array<std::uint8_t, kPacketHeaderSize> h{};
  plat::DosFile f;
  if (plat::DosFile::Open(path, plat::kOpenRead, plat::Share::DenyNone, f) != plat::kDosOk ||
      f.Read(h) != static_cast<std::int64_t>(h.size()))
    return false;
  const std::uint8_t product = h[pkt_hdr::productLow.off];
  return GetWord(h, pkt_hdr::packetType.off) == 2 &&
         (product == kProductCode || product == kProductCodeTwist);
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
  // A compression whose bundle could not be announced waits for the next
  // run, which finishes it first.
  if (gPackUnfinished) return LeavePacketForRetry(path, originIn, destIn, recordIn);
  NodeAddress origin = originIn, dest = destIn;
  NodeRecord record = recordIn;
  // 1. Via routing.
  if (record.viaNode.zone != 0) {
    dest = record.viaNode;
    record = FindNodeRecord(TosserTables().nodes, dest);
    origin = gConfig.akaList[SelectAka(dest, record.useAka)].address;
  }
  const auto leave = [&] { return LeavePacketForRetry(path, origin, dest, record); };
  const NodeAddress& main = gConfig.akaList[0].address;
  const std::string outbound = ConfigText(gConfig.outPath, sizeof gConfig.outPath);
  const bool binkley = gConfig.mailer == kMailerBinkley;

  // 2. The bundle directory; Binkley-style outbounds hold the node's busy
  // file beside its flow file while both are written.
  std::string dir = binkley ? BinkleyBundleDirectory(outbound, dest, main.zone)
                            : plat::ResolvePath(outbound);
  if (dir.empty() || (dir.back() != '/' && dir.back() != '\\')) dir += '/';
  BinkleyBusy binkleyBusy;
  if (binkley && !binkleyBusy.Acquire(dir, dest)) {
    LogMessage(std::string("Node ") + FormatAddress(dest) + " is on line: cannot compress mail",
               kLogError);
    return leave();
  }
  // 3. Busy check of the mailers that keep flags in the semaphore directory.
  MailerBusy mailerBusy;
  const std::string semaphores = ConfigText(gConfig.semaphorePath, sizeof gConfig.semaphorePath);
  if ((gConfig.mailer == kMailerFrontDoor || gConfig.mailer == kMailerInterMail) &&
      !semaphores.empty() &&
      !mailerBusy.Acquire(semaphores, gConfig.mailer, dest,
                          (gConfig.mailOptions & kMailBusyFlags) != 0)) {
    LogMessage(std::string("Node ") + FormatAddress(dest) + " is on line: cannot compress mail",
               kLogError);
    return leave();
  }

  // 4. A bundle of this run for the same pair is added to.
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
  // 5. Otherwise a new name.
  if (bundlePath.empty()) {
    method = record.archiver;
    const std::string name =
        ChooseBundleName(dir, BundleBaseName(origin, dest, record, main), RunDayCode());
    bundlePath = plat::ResolvePath(dir + name);
  }
  const bool isNew = reused == PendingBundleCount();

  // 6. The compression command.
  std::string program, arguments;
  if (method < 0 || method > 9) {
    LogMessage("Unknown archiving utility requested", kLogError);
    return leave();
  }
  const std::string_view command = CommandText(CompressionEntry(gConfig, method));
  if (command.empty() || SplitCommand(command, program, arguments) != 0) {
    LogMessage(std::string("Archive compression program for ") + ArchiveMethodName(method) +
                   " method not found",
               kLogError);
    return leave();
  }
  const std::string pktPath = WithExtension(path, "PKT");
  const auto hook = [&](const ArchiverEntry& entry, const char* name) {
    std::string hp, ha;
    if (CommandText(&entry).empty() || SplitCommand(CommandText(&entry), hp, ha) != 0) return;
    (void)RunArchiver(name, hp, ha, bundlePath, pktPath, dir);
  };
  // 7. Pre-Pack sees the bundle as it is.
  hook(gConfig.preArc, "Pre-Pack");

  // 8. The record of the compression, then the packet carries ".PKT".
  PackRecord rec;
  rec.packet = plat::ResolvePath(pktPath);
  rec.bundle = bundlePath;
  rec.work = dir + kBundleWorkName;
  rec.before = plat::IdentifyFile(bundlePath);
  rec.isNew = isNew;
  if (binkley)
    rec.flow = plat::JoinPath(dir, FlowBaseName(dest) + "." + FlowFileLetter(record.outStatus) + "LO");
  rec.origin = origin;
  rec.dest = dest;
  rec.outStatus = record.outStatus;
  rec.sysop = ConfigText(record.sysopName, sizeof record.sysopName);
  rec.started = plat::Now();
  if (!WritePackRecord(rec)) {
    LogMessage("Cannot write " + SystemFile(kPackRecordName), kLogError);
    return leave();
  }
  if (pktPath != path && plat::RenameFile(path, pktPath) != plat::kDosOk) {
    RemovePackRecord();
    return leave();
  }
  // 9. The archiver works on a copy of the bundle; the copy takes the
  // bundle's place only once it holds the packet.
  const auto failed = [&] {
    (void)plat::DeleteFile(rec.work);
    (void)BackToQqq(pktPath);
    RemovePackRecord();
    return 1;
  };
  (void)plat::DeleteFile(rec.work);
  if (rec.before.exists && !CopyBundle(bundlePath, rec.work)) {
    LogMessage("Cannot copy " + bundlePath + " to " + rec.work, kLogError);
    return failed();
  }
  if (RunArchiver(ArchiveMethodName(method), program, arguments, rec.work, pktPath, dir) != 0)
    return failed();
  // 10. The copy must exist and have grown: an archiver that exits 0
  // without taking the packet has not packed it.
  const plat::FileIdentity packed = plat::IdentifyFile(rec.work);
  if (!packed.exists || packed.size <= rec.before.size) {
    LogMessage(std::string("Archiving utility for ") + ArchiveMethodName(method) +
                   " method did not add " + pktPath + " to " + bundlePath,
               kLogError);
    return failed();
  }
  if (plat::ReplaceFile(rec.work, bundlePath) != plat::kDosOk) {
    LogMessage("Cannot rename " + rec.work + " to " + bundlePath, kLogError);
    return failed();
  }
  // The packet is in the bundle now.
  hook(gConfig.postArc, "Post-Pack");
  mailerBusy.Release();
  if (AnnounceBundle(rec, isNew ? nullptr : &reused) != 0) {
    // The packet stays in the bundle and under ".PKT" with its record: the
    // next run announces the bundle before it compresses anything else.
    gPackUnfinished = true;
    return 1;
  }
  binkleyBusy.Release();
  (void)plat::DeleteFile(pktPath);
  RemovePackRecord();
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
  TakeUpLeftPackets();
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
  std::vector<std::string> points;
  for (const std::string& dir : BinkleyDirectories(&points)) CleanBundleDirectory(dir);
  for (const std::string& sub : points) {
    CleanBundleDirectory(sub);
    (void)plat::RemoveDirectory(sub);
  }
}

void FinishInterruptedPack() {
  gPackUnfinished = false;
  PackRecord rec;
  const int read = ReadPackRecord(rec);
  if (read < 0) {
    // Cut short while it was written: nothing was done after it.
    RemovePackRecord();
    return;
  }
  if (read == 0) return;
  (void)plat::DeleteFile(rec.work);
  const std::string dir = rec.bundle.substr(0, rec.bundle.find_last_of('/') + 1);
  if (plat::FileExists(rec.packet)) {
    if (plat::IdentifyFile(rec.bundle) == rec.before) {
      // The bundle was never replaced: the packet is not in it.
      (void)BackToQqq(rec.packet);
    } else {
      // The packet is in the bundle: the mailer is told as the packing
      // would have told it, and the packet goes.
      LogMessage("Finishing the compression of " + rec.packet + " into " + rec.bundle,
                 kLogOutbound);
      BinkleyBusy busy;
      if (!rec.flow.empty() && !busy.Acquire(dir, rec.dest)) {
        LogMessage(std::string("Node ") + FormatAddress(rec.dest) + " is on line: cannot compress mail",
                   kLogError);
        gPackUnfinished = true;
        return;
      }
      if (rec.isNew && AnnounceBundle(rec, nullptr) != 0) {
        gPackUnfinished = true;
        return;
      }
      busy.Release();
      (void)plat::DeleteFile(rec.packet);
    }
  }
  RemoveArchiverTemporaries(dir, rec.started);
  RemovePackRecord();
}

void TakeUpLeftPackets() {
  FinishInterruptedPack();
  if (gPackUnfinished) return;
  // A packet under ".PKT" that no record names was never compressed: it
  // waits as ".QQQ" again.
  const std::string outbound = ConfigText(gConfig.outPath, sizeof gConfig.outPath);
  std::vector<plat::DirEntry> found;
  if (plat::FindFiles(outbound, "*.PKT", found) == plat::kDosOk)
    for (const plat::DirEntry& e : found) {
      const std::string path = plat::JoinPath(outbound, e.name);
      if (!(e.attributes & plat::kAttrReadOnly) && IsOwnOutboundPacket(path, e.name))
        (void)BackToQqq(path);
    }
  // Busy files and flags of ours whose process is gone.
  std::vector<std::string> dirs;
  if (gConfig.mailer == kMailerBinkley) dirs = BinkleyDirectories();
  const std::string semaphores = ConfigText(gConfig.semaphorePath, sizeof gConfig.semaphorePath);
  if ((gConfig.mailer == kMailerFrontDoor || gConfig.mailer == kMailerInterMail) && !semaphores.empty())
    dirs.push_back(semaphores);
  for (const std::string& dir : dirs)
    for (const char* pattern : {"*.BSY", "*.?MV", ".mrvx-busy-*"}) {
      std::vector<plat::DirEntry> busy;
      if (plat::FindFiles(dir, pattern, busy) != plat::kDosOk) continue;
      for (const plat::DirEntry& e : busy) {
        const std::string path = plat::JoinPath(dir, e.name);
        if (IsStaleOwnBusyFile(path) || IsStaleBusyTemporary(e.name)) (void)plat::DeleteFile(path);
      }
    }
}

}  // namespace morvo
