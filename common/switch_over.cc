// The switch-over of a rewritten file set: intent file, replacing renames,
// completion after a kill.
#include "common/switch_over.h"

#include <cstring>

#include "common/bytes.h"
#include "common/crc32.h"
#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "platform/dos_names.h"

namespace morvo {
namespace {

// Intent file: magic, step count (word), per step its kind (byte) and two
// counted paths (word length, bytes), then the exact CRC-32 of everything
// before it (dword).
constexpr std::uint8_t kMagic[8] = {'M', 'R', 'V', 'S', 'W', 'I', '0', '1'};
constexpr std::size_t kMaxSteps = 64;
constexpr std::size_t kMaxPath = 4095;

SwitchOverProbe gProbe = nullptr;

void Probe() {
  if (gProbe != nullptr) gProbe();
}

std::string TempIntentPath(std::string_view intentPath) {
  return std::string(intentPath) + ".new";
}

std::string DirOf(std::string_view path) {
  std::string p(path);
  for (char& c : p) {
    if (c == '\\') c = '/';
  }
  const std::size_t slash = p.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return p.substr(0, slash);
}

void PutCounted(std::vector<std::uint8_t>& out, std::string_view s) {
  out.push_back(static_cast<std::uint8_t>(s.size() & 0xFF));
  out.push_back(static_cast<std::uint8_t>(s.size() >> 8));
  out.insert(out.end(), s.begin(), s.end());
}

bool GetCounted(std::span<const std::uint8_t> in, std::size_t& at, std::string& s) {
  if (in.size() - at < 2) return false;
  const std::size_t n = static_cast<std::size_t>(in[at] | in[at + 1] << 8);
  at += 2;
  if (n == 0 || n > kMaxPath || in.size() - at < n) return false;
  s.assign(reinterpret_cast<const char*>(in.data() + at), n);
  at += n;
  return true;
}

// Flushes the file at `path` (a work file the caller wrote).
int FlushFile(const std::string& path) {
  plat::DosFile f;
  const int rc = plat::DosFile::Open(path, plat::kOpenRead, plat::Share::DenyNone, f);
  if (rc != plat::kDosOk) return rc;
  if (!f.Flush()) return f.LastError();
  return f.Close();
}

// A copy of `from` at `to` (replacing), by a hard link where the file
// system has them, else by copying the bytes; flushed and synced.
int MakeBackup(const std::string& from, const std::string& to) {
  const std::string tmp = to + ".new";
  (void)plat::DeleteFile(tmp);
  Probe();
  int rc = plat::LinkFile(from, tmp);
  if (rc == plat::kNotSupported) {
    std::string data;
    rc = plat::ReadWholeFile(from, data);
    if (rc != plat::kDosOk) return rc;
    plat::DosFile f;
    rc = plat::DosFile::Open(tmp, plat::kOpenWrite | plat::kOpenNew, plat::Share::Exclusive, f);
    if (rc != plat::kDosOk) return rc;
    if (!f.Write(std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size())) ||
        !f.Flush()) {
      rc = f.LastError();
      (void)f.Close();
      (void)plat::DeleteFile(tmp);
      return rc;
    }
    rc = f.Close();
  }
  if (rc != plat::kDosOk) return rc;
  Probe();
  rc = plat::ReplaceFile(tmp, to);
  // A backup made before the kill is the same file as `tmp`: the rename
  // then does nothing and leaves `tmp` behind.
  if (plat::FileExists(tmp)) (void)plat::DeleteFile(tmp);
  return rc;
}

// Runs the steps not yet done: a replace whose work file is gone was done;
// a backup is made only while its base file's replace is still to come.
int RunSteps(std::span<const SwitchStep> steps) {
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const SwitchStep& s = steps[i];
    if (s.kind == SwitchKind::kBackup) {
      bool pending = false;
      for (std::size_t j = i + 1; j < steps.size(); ++j) {
        if (steps[j].kind == SwitchKind::kReplace && plat::EqualCaseBlind(steps[j].to, s.from) &&
            plat::FileExists(steps[j].from)) {
          pending = true;
        }
      }
      if (!pending) continue;
      const int rc = MakeBackup(s.from, s.to);
      if (rc != plat::kDosOk) return rc;
      continue;
    }
    if (!plat::FileExists(s.from)) continue;
    Probe();
    const int rc = plat::ReplaceFile(s.from, s.to);
    if (rc != plat::kDosOk) return rc;
  }
  return plat::kDosOk;
}

int RemoveIntent(std::string_view intentPath) {
  Probe();
  const int rc = plat::DeleteFile(intentPath);
  if (rc != plat::kDosOk && rc != plat::kFileNotFound) return rc;
  return plat::SyncDirectory(DirOf(intentPath));
}

}  // namespace

std::vector<std::uint8_t> EncodeSwitchIntent(std::span<const SwitchStep> steps) {
  std::vector<std::uint8_t> out(kMagic, kMagic + sizeof kMagic);
  out.push_back(static_cast<std::uint8_t>(steps.size() & 0xFF));
  out.push_back(static_cast<std::uint8_t>(steps.size() >> 8));
  for (const SwitchStep& s : steps) {
    out.push_back(static_cast<std::uint8_t>(s.kind));
    PutCounted(out, s.from);
    PutCounted(out, s.to);
  }
  const std::uint32_t crc = CrcExactCounted(out.data(), out.size());
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(crc >> (8 * i)));
  return out;
}

bool DecodeSwitchIntent(std::span<const std::uint8_t> image, std::vector<SwitchStep>& steps) {
  steps.clear();
  if (image.size() < sizeof kMagic + 2 + 4) return false;
  if (std::memcmp(image.data(), kMagic, sizeof kMagic) != 0) return false;
  const std::size_t body = image.size() - 4;
  if (CrcExactCounted(image.data(), body) != GetDword(image, body)) return false;
  const std::span<const std::uint8_t> in = image.first(body);
  std::size_t at = sizeof kMagic;
  const std::size_t count = GetWord(in, at);
  at += 2;
  if (count == 0 || count > kMaxSteps) return false;
  for (std::size_t i = 0; i < count; ++i) {
    if (at >= in.size()) return false;
    SwitchStep s;
    const std::uint8_t kind = in[at++];
    if (kind != static_cast<std::uint8_t>(SwitchKind::kReplace) &&
        kind != static_cast<std::uint8_t>(SwitchKind::kBackup)) {
      return false;
    }
    s.kind = static_cast<SwitchKind>(kind);
    if (!GetCounted(in, at, s.from) || !GetCounted(in, at, s.to)) return false;
    steps.push_back(std::move(s));
  }
  if (at != in.size()) {
    steps.clear();
    return false;
  }
  return true;
}

int RunSwitchOver(std::string_view intentPath, std::span<const SwitchStep> steps, bool* decided) {
  if (decided != nullptr) *decided = false;
  if (steps.empty() || steps.size() > kMaxSteps) return plat::kAccessDenied;
  // The steps name real paths, so that a later run started from another
  // directory still finds every file.
  std::vector<SwitchStep> real(steps.begin(), steps.end());
  for (SwitchStep& s : real) {
    std::string from, to;
    int rc = plat::RealPath(s.from, from);
    if (rc == plat::kDosOk) rc = plat::RealPath(s.to, to);
    if (rc != plat::kDosOk) return rc;
    if (from.size() > kMaxPath || to.size() > kMaxPath) return plat::kAccessDenied;
    s.from = std::move(from);
    s.to = std::move(to);
  }
  for (const SwitchStep& s : real) {
    if (s.kind != SwitchKind::kReplace) continue;
    const int rc = FlushFile(s.from);
    if (rc != plat::kDosOk) return rc;
  }
  if (SwitchOverPending(intentPath)) return plat::kFileExists;

  const std::vector<std::uint8_t> image = EncodeSwitchIntent(real);
  const std::string tmp = TempIntentPath(intentPath);
  {
    plat::DosFile f;
    Probe();
    int rc = plat::DosFile::Open(tmp, plat::kOpenWrite | plat::kOpenNew, plat::Share::Exclusive, f);
    if (rc != plat::kDosOk) return rc;
    if (!f.Write(image) || !f.Flush()) {
      rc = f.LastError();
      (void)f.Close();
      (void)plat::DeleteFile(tmp);
      return rc;
    }
    rc = f.Close();
    Probe();
    if (rc == plat::kDosOk) rc = plat::RenameFile(tmp, intentPath);
    if (rc != plat::kDosOk) {
      (void)plat::DeleteFile(tmp);
      return rc;
    }
  }
  if (plat::SyncDirectory(DirOf(intentPath)) != plat::kDosOk) {
    // Not durable yet; whatever a cut leaves, recovery sees the intent
    // whole or not at all, and the base files are still the old ones.
  }
  if (decided != nullptr) *decided = true;
  const int rc = RunSteps(real);
  if (rc != plat::kDosOk) return rc;
  return RemoveIntent(intentPath);
}

SwitchRecovery FinishSwitchOver(std::string_view intentPath, int* error) {
  if (error != nullptr) *error = plat::kDosOk;
  const std::string tmp = TempIntentPath(intentPath);
  bool removed = false;
  if (plat::FileExists(tmp)) {
    (void)plat::DeleteFile(tmp);
    removed = true;
  }
  std::string image;
  if (plat::ReadWholeFile(intentPath, image) != plat::kDosOk) {
    if (removed) (void)plat::SyncDirectory(DirOf(intentPath));
    return removed ? SwitchRecovery::kFinished : SwitchRecovery::kNothing;
  }
  std::vector<SwitchStep> steps;
  const bool whole = DecodeSwitchIntent(
      std::span(reinterpret_cast<const std::uint8_t*>(image.data()), image.size()), steps);
  int rc = whole ? RunSteps(steps) : plat::kDosOk;
  if (rc == plat::kDosOk) rc = RemoveIntent(intentPath);
  if (rc != plat::kDosOk) {
    if (error != nullptr) *error = rc;
    return SwitchRecovery::kFailed;
  }
  return SwitchRecovery::kFinished;
}

void SetSwitchOverProbe(SwitchOverProbe probe) { gProbe = probe; }

bool SwitchOverPending(std::string_view intentPath) {
  return plat::FileExists(intentPath) || plat::FileExists(TempIntentPath(intentPath));
}

bool DiscardWorkFiles(std::span<const std::string> paths) {
  bool clean = true;
  for (const std::string& p : paths) {
    if (!plat::FileExists(p)) continue;
    if (plat::DeleteFile(p) != plat::kDosOk) clean = false;
  }
  return clean;
}

}  // namespace morvo
