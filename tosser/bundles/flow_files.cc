// Binkley-style directories, flow files, busy files and busy flags.
#include "tosser/bundles/flow_files.h"

#include <cstdio>
#include <vector>

#include "common/crc32.h"
#include "platform/dos_error.h"
#include "platform/dos_names.h"

namespace morvo {
namespace {

std::string WithSeparator(std::string path) {
  if (path.empty() || (path.back() != '/' && path.back() != '\\')) path.push_back('/');
  return path;
}

// `path` as it exists (any spelling), else created as given.
std::string UseOrCreateDirectory(const std::string& path) {
  const std::string resolved = plat::ResolvePath(path);
  if (!plat::DirectoryExists(resolved)) (void)plat::MakeDirectory(path);
  return plat::ResolvePath(path);
}

}  // namespace

char FlowFileLetter(std::uint8_t attachStatus) {
  switch (attachStatus) {
    case 1: return 'H';
    case 2: return 'C';
    case 3:
    case 4:
    case 5: return 'D';
    default: return 'F';
  }
}

std::string FlowBaseName(const NodeAddress& dest) {
  char name[16];
  if (dest.point != 0)
    std::snprintf(name, sizeof name, "%08X", static_cast<unsigned>(dest.point));
  else
    std::snprintf(name, sizeof name, "%04X%04X", static_cast<unsigned>(dest.net),
                  static_cast<unsigned>(dest.node));
  return name;
}

std::string BinkleyBundleDirectory(std::string_view outbound, const NodeAddress& dest,
                                   std::uint16_t mainZone) {
  std::string dir = WithSeparator(plat::ResolvePath(outbound));
  if (dest.zone != 0 && dest.zone != mainZone) {
    std::string zoneDir = dir.substr(0, dir.size() - 1);
    char ext[8];
    std::snprintf(ext, sizeof ext, ".%03x", static_cast<unsigned>(dest.zone));
    zoneDir += ext;
    dir = WithSeparator(UseOrCreateDirectory(zoneDir));
  }
  if (dest.point != 0) {
    char pnt[16];
    std::snprintf(pnt, sizeof pnt, "%04x%04x.pnt", static_cast<unsigned>(dest.net),
                  static_cast<unsigned>(dest.node));
    dir = WithSeparator(UseOrCreateDirectory(dir + pnt));
  }
  return dir;
}

bool BinkleyBusy::Acquire(std::string_view directory, const NodeAddress& dest) {
  Release();
  const std::string base = plat::JoinPath(directory, FlowBaseName(dest));
  if (plat::FileExists(base + ".BSY") || plat::FileExists(base + ".CSY")) return false;
  plat::DosFile f;
  const int rc = plat::DosFile::Open(base + ".BSY", plat::kOpenWrite | plat::kOpenNew,
                                     plat::Share::DenyNone, f);
  if (rc == plat::kFileExists) return false;
  if (rc == plat::kDosOk) path_ = f.Path();
  return true;
}

void BinkleyBusy::Release() {
  if (!path_.empty()) (void)plat::DeleteFile(path_);
  path_.clear();
}

MailerBusyName MailerBusyFlagName(std::uint16_t mailer, const NodeAddress& dest) {
  MailerBusyName out;
  char hex[16];
  if (mailer == 0) {
    std::snprintf(hex, sizeof hex, "%08lX", static_cast<unsigned long>(CrcUpperText(FormatAddress(dest))));
    out.base = hex;
    out.first = '`';
  } else {
    const std::uint8_t record[8] = {
        static_cast<std::uint8_t>(dest.zone), static_cast<std::uint8_t>(dest.zone >> 8),
        static_cast<std::uint8_t>(dest.net),  static_cast<std::uint8_t>(dest.net >> 8),
        static_cast<std::uint8_t>(dest.node), static_cast<std::uint8_t>(dest.node >> 8),
        static_cast<std::uint8_t>(dest.point), static_cast<std::uint8_t>(dest.point >> 8)};
    std::snprintf(hex, sizeof hex, "%08lX", static_cast<unsigned long>(CrcUpperCounted(record, 8)));
    out.base = std::string("X") + std::string(hex, 7);
    out.first = hex[7];
  }
  return out;
}

bool MailerBusy::Acquire(std::string_view semaphoreDir, std::uint16_t mailer,
                         const NodeAddress& dest, bool create) {
  Release();
  const MailerBusyName name = MailerBusyFlagName(mailer, dest);
  const std::string own = plat::JoinPath(semaphoreDir, name.base + "." + name.first + "MV");
  (void)plat::DeleteFile(own);
  std::vector<plat::DirEntry> found;
  if (plat::FindFiles(semaphoreDir, name.base + "." + name.first + "*", found, true) ==
          plat::kDosOk &&
      !found.empty())
    return false;
  // A name that begins with the extension's first character and nothing
  // more ("X.`") is a flag too.
  if (plat::FileExists(plat::JoinPath(semaphoreDir, name.base + "." + name.first)) ||
      plat::DirectoryExists(plat::JoinPath(semaphoreDir, name.base + "." + name.first)))
    return false;
  if (create &&
      plat::DosFile::Open(own, plat::kOpenWrite | plat::kOpenCreate | plat::kOpenTruncate,
                          plat::Share::DenyNone, file_) == plat::kDosOk)
    path_ = file_.Path();
  return true;
}

void MailerBusy::Release() {
  if (file_.IsOpen()) (void)file_.Close();
  if (!path_.empty()) (void)plat::DeleteFile(path_);
  path_.clear();
}

int AppendFlowLine(std::string_view flowPath, std::string_view bundlePath) {
  plat::DosFile f;
  if (plat::DosFile::Open(flowPath, plat::kOpenReadWrite | plat::kOpenCreate,
                          plat::Share::DenyWrite, f) != plat::kDosOk)
    return -1;
  const std::int64_t size = f.Size();
  if (size < 0) return -1;
  std::string content(static_cast<std::size_t>(size), '\0');
  if (size > 0 &&
      f.Read(std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(content.data()), content.size())) != size)
    return -1;
  if (content.find(bundlePath) != std::string::npos) return 1;
  // A last line without its end gets one first, so the lines stay apart.
  std::string line = (!content.empty() && content.back() != '\n') ? "\r\n#" : "#";
  line.append(bundlePath);
  line += "\r\n";
  if (f.Seek(0, plat::Whence::End) < 0 ||
      !f.Write(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(line.data()), line.size())))
    return -1;
  return f.Close() == plat::kDosOk ? 0 : -1;
}

}  // namespace morvo
