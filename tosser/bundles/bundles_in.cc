// Unpacking one received bundle into a private directory.
#include "tosser/bundles/bundles_in.h"

#include <cstdio>
#include <ctime>
#include <span>
#include <string_view>
#include <vector>

#include "common/archiver_table.h"
#include "common/bytes.h"
#include "common/config_record.h"
#include "common/log.h"
#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "platform/dos_names.h"
#include "platform/dos_system.h"
#include "platform/private_dir.h"
#include "tosser/bundles/archivers.h"
#include "tosser/packets/inbound_names.h"

namespace morvo {
namespace {

std::string_view ConfigText(const char* field, std::size_t size) {
  return std::string_view(field, FixedLength(field, size));
}

void LogBundleLine(const std::string& path, const char* method, const plat::DirEntry& entry) {
  std::string text = "Decompressing " + path + " (" + method + ")";
  LogMessage(text, kLogInbound);
  static const char kMonths[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
  const std::tm t = plat::LocalTime(entry.modTime);
  std::uint64_t kb = (entry.size + 512) / 1024;
  if (kb == 0) kb = 1;
  const int month = (t.tm_mon >= 0 && t.tm_mon < 12) ? t.tm_mon : 0;
  char line[96];
  std::snprintf(line, sizeof line, "              \xC0\xC4 %lluk, %d-%.3s-%d %d:%02d",
                static_cast<unsigned long long>(kb), t.tm_mday, kMonths + month * 3,
                t.tm_year + 1900, t.tm_hour, t.tm_min);
  LogMessage(line, kLogInbound);
}

// Runs an optional Pre-Unpack or Post-Unpack command; its result is ignored.
void RunHook(const ArchiverEntry& entry, const char* methodName, const std::string& bundle,
             const std::string& fileArg, const std::string& workDir) {
  const std::string_view command = CommandText(&entry);
  if (command.empty()) return;
  std::string program, arguments;
  if (SplitCommand(command, program, arguments) != 0) return;
  (void)RunArchiver(methodName, program, arguments, bundle, fileArg, workDir);
}

// Moves the regular *.PKT files of `workDir` into `inbound` without
// replacing anything, each under a usable and free name (one listing of
// the inbound directory for all of them). A member whose name had to be
// changed is said once (`bundle` names where it came from). Returns the
// number moved, or -1 when one could not be moved (the rest stays).
int MovePackets(const std::string& workDir, const std::string& inbound, const std::string& bundle) {
  std::vector<plat::DirEntry> found;
  if (plat::FindFiles(workDir, "*.PKT", found) != plat::kDosOk) return -1;
  DirectoryNames names;
  if (!found.empty() && !names.Load(inbound)) return -1;
  int moved = 0;
  for (const plat::DirEntry& e : found) {
    const std::string usable = UsablePacketName(e.name);
    const std::string to = MoveUnderFreeName(workDir + "/" + e.name, usable, names);
    if (to.empty()) return -1;
    if (usable != e.name)
      LogMessage("Packet " + e.name + " of " + bundle + " is tossed as " + to, kLogInbound);
    ++moved;
  }
  return moved;
}

// The mark of an unpack directory whose unpacker finished: the bundle it
// was unpacked from and the bundle's identity, written before the bundle
// is deleted. A directory with it holds packets of a bundle that is gone.
constexpr char kUnpackedMark[] = "UNPACKED.$$$";

bool WriteUnpackedMark(const std::string& workDir, const std::string& bundle) {
  const plat::FileIdentity id = plat::IdentifyFile(bundle);
  if (!id.exists || bundle.find('\n') != std::string::npos) return false;
  const std::string mark = workDir + "/" + kUnpackedMark;
  (void)plat::DeleteFile(mark);  // a member of the bundle of that name
  char line[128];
  std::snprintf(line, sizeof line, "%llu %llu %lld %lld\n",
                static_cast<unsigned long long>(id.device), static_cast<unsigned long long>(id.inode),
                static_cast<long long>(id.size), static_cast<long long>(id.modNs));
  const std::string text = bundle + "\n" + line;
  plat::DosFile f;
  bool ok = plat::DosFile::Open(mark, plat::kOpenWrite | plat::kOpenNew | plat::kOpenExactName,
                                plat::Share::DenyNone, f) == plat::kDosOk &&
            f.Write(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()),
                                                  text.size()));
  if (f.IsOpen() && f.Close() != plat::kDosOk) ok = false;
  return ok;
}

// True when `workDir` carries the mark and the bundle it names is no
// longer the one it was unpacked from (deleted, or a new one of its name).
bool BundleOfMarkIsGone(const std::string& workDir) {
  std::string text;
  if (plat::ReadWholeFile(workDir + "/" + kUnpackedMark, text) != plat::kDosOk) return false;
  const std::size_t nl = text.find('\n');
  if (nl == std::string::npos || text.back() != '\n') return false;
  unsigned long long device = 0, inode = 0;
  long long size = 0, modNs = 0;
  if (std::sscanf(text.c_str() + nl + 1, "%llu %llu %lld %lld", &device, &inode, &size, &modNs) != 4)
    return false;
  const plat::FileIdentity was{true, device, inode, size, modNs};
  return !(plat::IdentifyFile(text.substr(0, nl)) == was);
}

// The process id in the name of an unpack directory, or 0 (a name
// without one).
int UnpackDirectoryOwner(std::string_view name) {
  name.remove_prefix(std::string_view(kUnpackDirPrefix).size());
  const std::size_t dash = name.find('-');
  if (dash == std::string_view::npos || dash == 0 || dash > 10) return 0;
  int pid = 0;
  for (char c : name.substr(0, dash)) {
    if (c < '0' || c > '9') return 0;
    pid = pid * 10 + (c - '0');
  }
  return pid;
}

}  // namespace

int UnpackBundle(const std::string& path, const plat::DirEntry& entry) {
  const int type = DetectArchiveType(path);
  const ArchiverEntry* command = type >= 0 ? DecompressionEntry(gConfig, type) : nullptr;
  const char* method = type >= 0 ? ArchiveMethodName(type) : "GUS";
  if (CommandText(command).empty()) {
    command = &gConfig.unGus;
    if (CommandText(command).empty()) {
      if (type < 0) {
        LogMessage("Unknown archiving utility used for " + path, kLogError);
      } else {
        LogMessage(std::string("Archive decompression program for ") + method +
                       " method not defined",
                   kLogError);
      }
      return 1;
    }
    method = "GUS";
  }
  std::string program, arguments;
  if (SplitCommand(CommandText(command), program, arguments) != 0) {
    LogMessage(std::string("Archive decompression program for ") + method + " method not found",
               kLogError);
    return 1;
  }
  LogBundleLine(path, method, entry);

  const std::string inbound(ConfigText(gConfig.inPath, sizeof gConfig.inPath));
  std::string workDir;
  const std::string prefix = kUnpackDirPrefix + std::to_string(plat::ProcessId()) + "-";
  if (plat::MakePrivateDirectory(inbound, prefix, workDir) != plat::kDosOk) {
    LogMessage("Cannot unpack bundle " + path, kLogError);
    return 1;
  }
  // ZOO extracts into its working directory (the private one) unless its
  // command names the target with "%f".
  const bool zoo = command == &gConfig.unZoo && arguments.find("%f") == std::string::npos;
  const bool uc2 = command == &gConfig.unUc2;
  std::string fileArg = zoo ? std::string() : workDir + "/";
  RunHook(gConfig.preUnarc, "Pre-Unpack", path, fileArg, workDir);
  if (uc2) fileArg.insert(fileArg.begin(), '#');

  int result = 1;
  bool keep = false;
  if (RunArchiver(method, program, arguments, path, fileArg, workDir) != 0) {
    LogMessage("Cannot unpack bundle " + path, kLogError);
  } else {
    if (uc2) fileArg.erase(fileArg.begin());
    RunHook(gConfig.postUnarc, "Post-Unpack", path, fileArg, workDir);
    std::vector<plat::DirEntry> found;
    (void)plat::FindFiles(workDir, "*.PKT", found);
    // The bundle goes before its packets come out, the directory marked
    // first: a run killed in between leaves either the bundle (unpacked
    // again) or the marked packets (moved in by the next run), never both.
    if (found.empty()) {
      LogMessage(std::string("No PKT file(s) found after un") + method + "ing file " + path,
                 kLogError);
    } else if (!WriteUnpackedMark(workDir, path)) {
      LogMessage("Cannot unpack bundle " + path, kLogError);
    } else if (plat::DeleteFile(path) != plat::kDosOk) {
      LogMessage("Unable to delete bundle " + path, kLogError);
    } else if (MovePackets(workDir, inbound, path) < 0) {
      LogMessage("Cannot move the packets of " + path + " into the inbound directory: " + workDir +
                     " keeps them for the next run",
                 kLogError);
      keep = true;
      result = 0;
    } else {
      result = 0;
    }
  }
  if (!keep) (void)plat::RemoveDirectoryTree(workDir);
  return result;
}

void RecoverUnpackDirectories() {
  const std::string inbound(ConfigText(gConfig.inPath, sizeof gConfig.inPath));
  std::vector<plat::DirEntry> found;
  if (plat::FindFiles(inbound, std::string(kUnpackDirPrefix) + "*", found, true) != plat::kDosOk) return;
  for (const plat::DirEntry& e : found) {
    if (!(e.attributes & plat::kAttrDirectory)) continue;
    const int owner = UnpackDirectoryOwner(e.name);
    if (owner == plat::ProcessId() || plat::ProcessIsRunning(owner)) continue;
    const std::string dir = plat::JoinPath(plat::ResolvePath(inbound), e.name);
    if (BundleOfMarkIsGone(dir)) {
      LogMessage("Moving the packets of an interrupted unpack into the inbound directory: " + dir,
                 kLogInbound);
      if (MovePackets(dir, inbound, dir) < 0) {
        LogMessage("Cannot move the packets of " + dir + " into the inbound directory", kLogError);
        continue;
      }
    }
    (void)plat::RemoveDirectoryTree(dir);
  }
}

}  // namespace morvo
