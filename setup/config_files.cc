// Reading and saving MORVO.CFG and MORVO.ARD.
#include "setup/config_files.h"

#include <array>
#include <cstdint>
#include <string>

#include "common/bytes.h"
#include "common/record_file_header.h"
#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "platform/dos_names.h"
#include "platform/dos_system.h"
#include "platform/path_tools.h"

namespace morvo::setup {
namespace {

// Moves the configuration and the defaults for new areas between disk and memory. Loading first
// gives the caller a usable record and then reads the file over it, so a failure still leaves
// defaults behind. Saving makes sure the directory exists, builds the whole file in memory and
// replaces the old one in one atomic write. AreaDefaults carries the raw header and record along
// with the decoded fields, so undecoded bytes go back to disk.
constexpr char kConfigName[] = "MORVO.CFG";
constexpr unsigned kOwnerOnly = 0600;
constexpr unsigned kSystemDirMode = 0750;

std::string DefaultsPath(std::string_view systemDir) {
  return plat::JoinPath(systemDir, RecordFileKindOf(kAreaDefaultsFile)->fileName);
}

// The system directory of a first setup may not exist yet.
bool SystemDirReady(std::string_view systemDir) {
  // An empty name counts as ready, and the tree is made only when the directory is missing.
  return systemDir.empty() || plat::DirectoryExists(systemDir) ||
         plat::MakeDirectoryTree(systemDir, kSystemDirMode) == plat::kDosOk;
}

std::uint32_t NowStamp() { return static_cast<std::uint32_t>(plat::Now()); }

}  // namespace

int LoadConfigFile(std::string_view systemDir, ConfigRecord& cfg) {
  // Done before opening, so each early return below leaves a new configuration.
  InitNewConfig(cfg);
  plat::DosFile file;
  const int rc = plat::DosFile::Open(plat::JoinPath(systemDir, kConfigName), plat::kOpenRead,
                                     plat::Share::DenyNone, file);
  if (rc == plat::kFileNotFound) return kConfigNew;
  if (rc != plat::kDosOk) return kConfigUnreadable;
  std::array<std::uint8_t, kConfigSize> image{};
  const std::int64_t got = file.Read(image);
  if (got < 0) return kConfigUnreadable;
  if (got == 0) return kConfigNew;
  // Only the bytes really read are decoded, not the rest of the image.
  DecodeConfig(Bytes(image.data(), static_cast<std::size_t>(got)), cfg);
  return kConfigLoaded;
}

int SaveConfigFile(std::string_view systemDir, const ConfigRecord& cfg) {
  if (!SystemDirReady(systemDir)) return 0;
  std::array<std::uint8_t, kConfigSize> image{};
  EncodeConfig(cfg, image);
  return plat::WriteWholeFileAtomic(plat::JoinPath(systemDir, kConfigName), image, kOwnerOnly) ==
                 plat::kDosOk
             ? 1
             : 0;
}

void LoadAreaDefaults(std::string_view systemDir, AreaDefaults& out) {
  out = AreaDefaults{};
  out.record.options = kAreaSecurity;
  const std::string path = DefaultsPath(systemDir);
  std::string file;
  // Missing, or not readable at all: nothing to take over, nothing to delete.
  if (plat::ReadWholeFile(path, file) != plat::kDosOk || file.empty()) return;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(file.data());
  RecordFileHeader header;
  // A shorter file leaves the header at its defaults; the size test that comes first below then
  // rejects it unread.
  if (file.size() >= kRecordFileHeaderSize) DecodeRecordFileHeader(Bytes(bytes, file.size()), header);
  if (file.size() < kRecordFileHeaderSize || file.size() < header.headerSize ||
      !CheckRecordFileHeader(kAreaDefaultsFile, header)) {
    (void)plat::DeleteFile(path);
    return;
  }
  out.header.assign(bytes, bytes + header.headerSize);
  // Zeros of the file's own record size, so a file without a complete record still keeps that size
  // when saved.
  out.image.assign(header.recordSize, 0);
  const std::size_t end = static_cast<std::size_t>(header.headerSize) + header.recordSize;
  // Record 0 only when the header counts it and every byte of it is there.
  if (header.totalRecords >= 1 && file.size() >= end) {
    out.image.assign(bytes + header.headerSize, bytes + end);
    DecodeAreaRecord(out.image, out.record);
  }
}

int SaveAreaDefaults(std::string_view systemDir, const AreaDefaults& d) {
  if (!SystemDirReady(systemDir)) return 0;
  const std::uint32_t now = NowStamp();
  std::vector<std::uint8_t> header = d.header;
  RecordFileHeader h;
  if (header.size() >= kRecordFileHeaderSize) {
    DecodeRecordFileHeader(header, h);
  } else {
    h = NewRecordFileHeader(kAreaDefaultsFile, now);
    header.assign(kRecordFileHeaderSize, 0);
  }
  std::vector<std::uint8_t> record = d.image;
  // Too short for the encoder, as when no file was loaded. Nothing is lost, because the known
  // fields come from d.record below.
  if (record.size() < kAreaRecordSize) record.assign(kAreaRecordSize, 0);
  // Must match the bytes appended: the loader finds the record's end from headerSize plus
  // recordSize.
  h.recordSize = static_cast<std::uint16_t>(record.size());
  h.totalRecords = 1;
  h.lastModified = now;
  EncodeRecordFileHeader(h, header);
  AreaRecord rec = d.record;
  // Set on a copy, because the caller's defaults are const.
  rec.signature = kAreaDefaultsSignature;
  EncodeAreaRecord(rec, record);
  std::vector<std::uint8_t> file = header;
  file.insert(file.end(), record.begin(), record.end());
  return plat::WriteWholeFileAtomic(DefaultsPath(systemDir), file, kOwnerOnly) == plat::kDosOk
             ? 1
             : 0;
}

}  // namespace morvo::setup
