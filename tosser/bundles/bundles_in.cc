// Unpacking one received bundle into a private directory.
#include "tosser/bundles/bundles_in.h"

#include <cstdio>
#include <ctime>
#include <vector>

#include "common/archiver_table.h"
#include "common/bytes.h"
#include "common/config_record.h"
#include "common/log.h"
#include "platform/dos_error.h"
#include "platform/dos_system.h"
#include "platform/private_dir.h"
#include "tosser/bundles/archivers.h"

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

// A free name for a packet in `inbound`: `name` itself, else its first
// four characters and four hexadecimal digits.
bool FreePacketName(const std::string& inbound, const std::string& name, std::string& out) {
  if (!plat::FileExists(plat::JoinPath(inbound, name))) {
    out = name;
    return true;
  }
  const std::string head = name.substr(0, std::min<std::size_t>(4, name.find('.')));
  for (unsigned n = 0; n <= 0xFFFF; ++n) {
    char candidate[16];
    std::snprintf(candidate, sizeof candidate, "%.4s%04X.PKT", head.c_str(), n);
    if (!plat::FileExists(plat::JoinPath(inbound, candidate))) {
      out = candidate;
      return true;
    }
  }
  return false;
}

// Moves the regular *.PKT files of `workDir` into `inbound` without
// replacing anything. On a failure the packets moved so far are taken
// out again and -1 is returned; else the number moved.
int MovePackets(const std::string& workDir, const std::string& inbound) {
  std::vector<plat::DirEntry> found;
  if (plat::FindFiles(workDir, "*.PKT", found) != plat::kDosOk) return -1;
  std::vector<std::string> moved;
  for (const plat::DirEntry& e : found) {
    int rc = plat::kFileExists;
    std::string target;
    for (int attempt = 0; attempt < 4 && rc == plat::kFileExists; ++attempt) {
      if (!FreePacketName(inbound, e.name, target)) break;
      rc = plat::RenameFile(plat::JoinPath(workDir, e.name), plat::JoinPath(inbound, target));
    }
    if (rc != plat::kDosOk) {
      for (const std::string& m : moved) (void)plat::DeleteFile(m);
      return -1;
    }
    moved.push_back(plat::JoinPath(inbound, target));
  }
  return static_cast<int>(moved.size());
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
  if (plat::MakePrivateDirectory(inbound, kUnpackDirPrefix, workDir) != plat::kDosOk) {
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
  if (RunArchiver(method, program, arguments, path, fileArg, workDir) != 0) {
    LogMessage("Cannot unpack bundle " + path, kLogError);
  } else {
    if (uc2) fileArg.erase(fileArg.begin());
    RunHook(gConfig.postUnarc, "Post-Unpack", path, fileArg, workDir);
    const int moved = MovePackets(workDir, inbound);
    if (moved < 0) {
      LogMessage("Cannot unpack bundle " + path, kLogError);
    } else if (moved == 0) {
      LogMessage(std::string("No PKT file(s) found after un") + method + "ing file " + path,
                 kLogError);
    } else {
      (void)plat::DeleteFile(path);
      result = 0;
    }
  }
  (void)plat::RemoveDirectoryTree(workDir);
  return result;
}

}  // namespace morvo
