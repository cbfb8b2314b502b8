// Binkley-style directories, flow files, busy files and busy flags.
#include "tosser/bundles/flow_files.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

#include "common/crc32.h"
#include "platform/dos_error.h"
#include "platform/dos_names.h"
#include "platform/dos_system.h"

namespace morvo {
namespace {

// Works out the directory and file names under which a mailer finds a node's bundles, and holds
// the busy files that mark the node as taken while those change. BinkleyBusy and MailerBusy follow
// one pattern: Acquire first releases what the object held, looks for flags of others, then makes
// its own through MakeOwnBusyFile, and Release deletes only a path that Acquire stored. The
// process id and host name written into a busy file let IsStaleOwnBusyFile tell a left-over from a
// live one. AppendFlowLine enters a finished bundle in the flow file.
std::string WithSeparator(std::string path) {
  if (path.empty() || (path.back() != '/' && path.back() != '\\')) path.push_back('/');
  return path;
}

// `path` as it exists (any spelling), else created as given.
std::string UseOrCreateDirectory(const std::string& path) {
  const std::string resolved = plat::ResolvePath(path);
  // The result of the creation is dropped, so the caller gets a path even when no directory could
  // be made. Resolving again afterwards picks up the spelling that now exists.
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
    // Status 0 and everything above 5 end up here as well.
    default: return 'F';
  }
}

std::string FlowBaseName(const NodeAddress& dest) {
  char name[16];
  // The point number alone is enough, because the directory of a point already names its net and
  // node: for net 5020, node 1042, point 7 the directory is "139c0412.pnt" and the base name
  // "00000007", while the node itself has "139C0412".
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
  // Zone 0 counts as the main zone and stays in the plain outbound.
  if (dest.zone != 0 && dest.zone != mainZone) {
    // The separator has to go before the extension is added, so that it extends the directory's
    // own name: "/out/" with zone 2 becomes "/out.002/", not "/out/.002/".
    std::string zoneDir = dir.substr(0, dir.size() - 1);
    char ext[8];
    std::snprintf(ext, sizeof ext, ".%03x", static_cast<unsigned>(dest.zone));
    zoneDir += ext;
    dir = WithSeparator(UseOrCreateDirectory(zoneDir));
  }
  // Since `dir` may already be the zone's directory, a point of another zone gets its subdirectory
  // inside that one.
  if (dest.point != 0) {
    char pnt[16];
    std::snprintf(pnt, sizeof pnt, "%04x%04x.pnt", static_cast<unsigned>(dest.net),
                  static_cast<unsigned>(dest.node));
    dir = WithSeparator(UseOrCreateDirectory(dir + pnt));
  }
  return dir;
}

// IsStaleOwnBusyFile compares against this exact text, so the two must change together.
std::string OwnBusyText() {
  return std::to_string(plat::ProcessId()) + " morvox " + plat::HostName() + "\n";
}

bool IsStaleOwnBusyFile(std::string_view path) {
  plat::DosFile f;
  std::array<std::uint8_t, 300> buf{};
  if (plat::DosFile::Open(path, plat::kOpenRead, plat::Share::DenyNone, f) != plat::kDosOk) return false;
  const std::int64_t n = f.Read(buf);
  // A read that fills the buffer may have cut the text, so such a file is treated as somebody
  // else's, as is an empty or unreadable one.
  if (n <= 0 || n == static_cast<std::int64_t>(buf.size())) return false;
  const std::string text(reinterpret_cast<const char*>(buf.data()), static_cast<std::size_t>(n));
  std::size_t digits = 0;
  while (digits < text.size() && digits < 10 && text[digits] >= '0' && text[digits] <= '9') ++digits;
  if (digits == 0) return false;
  const int pid = std::atoi(text.substr(0, digits).c_str());
  // The host name must match because a process id means something only on its own machine. An
  // eleventh digit would stay in the remainder and fail this comparison too.
  if (text.substr(digits) != " morvox " + plat::HostName() + "\n") return false;
  return pid != plat::ProcessId() && !plat::ProcessIsRunning(pid);
}

bool IsStaleBusyTemporary(std::string_view name) {
  const std::string_view prefix = kBusyTemporaryPrefix;
  if (name.size() <= prefix.size() || name.substr(0, prefix.size()) != prefix) return false;
  int pid = 0;
  for (char c : name.substr(prefix.size())) {
    // The limit is tested before the next digit is added, which keeps `pid` within an int:
    // 123456789 is accepted, but a tenth digit finds it above 99999999 and the name is refused.
    if (c < '0' || c > '9' || pid > 99999999) return false;
    pid = pid * 10 + (c - '0');
  }
  return pid != plat::ProcessId() && !plat::ProcessIsRunning(pid);
}

namespace {

// Makes the busy file `path` holding OwnBusyText in one step, so that no
// busy file of ours is ever seen without the process id: written under a
// temporary name in its directory, then renamed without replacing. kDosOk,
// kFileExists when `path` exists, else the DOS error.
int MakeOwnBusyFile(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  // The temporary name lies in the target's own directory, so the rename stays within one
  // directory. The process id keeps two running processes on a host from sharing the name.
  const std::string temp = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) +
                           kBusyTemporaryPrefix + std::to_string(plat::ProcessId());
  const std::string text = OwnBusyText();
  plat::DosFile f;
  int rc = plat::DosFile::Open(
      temp, plat::kOpenWrite | plat::kOpenCreate | plat::kOpenTruncate | plat::kOpenNoFollow,
      plat::Share::DenyNone, f);
  if (rc != plat::kDosOk) return rc;
  const bool wrote = f.Write(std::span<const std::uint8_t>(
      reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  // Close stands first so that the file is closed even after a failed write, and before the
  // rename.
  if (f.Close() != plat::kDosOk || !wrote) rc = plat::kWriteFault;
  if (rc == plat::kDosOk) rc = plat::RenameFile(temp, path);
  // This also covers a rename refused with kFileExists, so no failure path keeps the temporary
  // file on purpose.
  if (rc != plat::kDosOk) (void)plat::DeleteFile(temp);
  return rc;
}

}  // namespace

bool BinkleyBusy::Acquire(std::string_view directory, const NodeAddress& dest) {
  Release();
  const std::string base = plat::JoinPath(directory, FlowBaseName(dest));
  if (plat::FileExists(base + ".BSY")) {
    // A left-over must be deleted here, since the rename in MakeOwnBusyFile does not replace and
    // would otherwise report kFileExists.
    if (!IsStaleOwnBusyFile(base + ".BSY") || plat::DeleteFile(base + ".BSY") != plat::kDosOk)
      return false;
  }
  if (plat::FileExists(base + ".CSY")) return false;
  const int rc = MakeOwnBusyFile(plat::ResolvePath(base + ".BSY"));
  if (rc == plat::kFileExists) return false;
  // The path is stored only when the file is ours; after another failure it stays empty and
  // Release deletes nothing.
  if (rc == plat::kDosOk) path_ = plat::ResolvePath(base + ".BSY");
  return true;
}

void BinkleyBusy::Release() {
  if (!path_.empty()) (void)plat::DeleteFile(path_);
  path_.clear();
}

// Mailer 0 takes the checksum of the formatted address and uses all eight digits as the base. Any
// other value takes it over zone, net, node and point as 16-bit numbers, low byte first, and
// splits the digits: 1A2B3C4D gives base "X1A2B3C4" and first character 'D', so the own flag is
// "X1A2B3C4.DMV".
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
  // The own flag must be gone before the search below, whose pattern would match it and report the
  // mailer on line.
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
  // A flag that cannot be made does not stop the compression: the result is still true, with
  // nothing held.
  if (create && MakeOwnBusyFile(plat::ResolvePath(own)) == plat::kDosOk) {
    path_ = plat::ResolvePath(own);
    (void)plat::DosFile::Open(path_, plat::kOpenRead, plat::Share::DenyNone, file_);
  }
  return true;
}

void MailerBusy::Release() {
  // The handle that Acquire keeps open is closed before the file is deleted.
  if (file_.IsOpen()) (void)file_.Close();
  if (!path_.empty()) (void)plat::DeleteFile(path_);
  path_.clear();
}

// The search and the append happen under one open with DenyWrite, so that other writers are kept
// from adding a line between them. Any failure to open, measure or read returns -1 before anything
// is written.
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
  // A line names the bundle when it is its path after an optional '#' or
  // '^'; a line the mailer marked sent ('~') does not.
  for (std::size_t at = 0; at < content.size();) {
    // CR and LF each end a line, so a CR LF pair yields an empty line in between, which matches no
    // bundle path.
    std::size_t end = content.find_first_of("\r\n", at);
    if (end == std::string::npos) end = content.size();
    std::string_view line(content.data() + at, end - at);
    at = end + 1;
    if (!line.empty() && (line[0] == '#' || line[0] == '^')) line.remove_prefix(1);
    if (line == bundlePath) return 1;
  }
  // A last line without its end gets one first, so the lines stay apart.
  std::string line = (!content.empty() && content.back() != '\n') ? "\r\n#" : "#";
  line.append(bundlePath);
  line += "\r\n";
  // Reading moved the file position, and the new line belongs after everything already there.
  if (f.Seek(0, plat::Whence::End) < 0 ||
      !f.Write(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(line.data()), line.size())))
    return -1;
  // The line counts as appended only once the close has succeeded too.
  return f.Close() == plat::kDosOk ? 0 : -1;
}

}  // namespace morvo
