// The system directory builder.
#include "testing/system_builder.h"

#include <array>

#include "common/area_record.h"
#include "common/bytes.h"
#include "common/record_file.h"
#include "common/record_file_header.h"
#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "platform/dos_names.h"
#include "platform/dos_system.h"

namespace morvo::testing {

bool WriteConfigFile(std::string_view dir, const ConfigRecord& config) {
  std::array<std::uint8_t, kConfigSize> image{};
  // The image has a fixed size and starts zeroed, so bytes the encoder does not set are written as
  // 0.
  EncodeConfig(config, image);
  return plat::WriteWholeFileAtomic(plat::JoinPath(dir, "MORVO.CFG"), image, 0600) == plat::kDosOk;
}

bool WriteEmptyRecordFile(std::string_view dir, std::string_view name, int kind) {
  std::array<std::uint8_t, kRecordFileHeaderSize> image{};
  // The file consists of this header alone, stamped with the current time cut to 32 bits.
  EncodeRecordFileHeader(NewRecordFileHeader(kind, static_cast<std::uint32_t>(plat::Now())), image);
  const unsigned mode = kind == kNodeFile ? 0600 : 0644;  // node records hold passwords
  return plat::WriteWholeFileAtomic(plat::JoinPath(dir, name), image, mode) == plat::kDosOk;
}

ConfigRecord BuildSystem(std::string_view dir, const SystemOptions& options) {
  (void)plat::MakeDirectory(dir);
  // base is what the configuration will say, while dir is where things are created. For "/tmp/t"
  // the message path becomes "/tmp/t/msgbase/", or just "msgbase/" with relativePaths.
  std::string base = options.relativePaths ? std::string() : std::string(dir);
  // Without the slash "/tmp/t" would give "/tmp/tmsgbase/"; an empty base must stay empty, or
  // relative paths would start at the root.
  if (!base.empty() && base.back() != '/') base.push_back('/');
  auto sub = [&](const char* name) {
    (void)plat::MakeDirectory(plat::JoinPath(dir, name));
    return base + name + "/";
  };
  ConfigRecord c;
  // Fills in the defaults, so it has to come before the fields set from the options.
  InitNewConfig(c);
  c.akaList[0].address = options.mainAddress;
  c.netmailBoard[0] = 0;
  c.logStyle = options.logStyle;
  c.logInfo = options.logMask;
  c.mailer = options.mailer;
  SetFixedText(c.sysOpName, sizeof c.sysOpName, options.sysOpName);
  SetFixedText(c.bbsPath, sizeof c.bbsPath, sub("msgbase"));
  SetFixedText(c.netPath, sizeof c.netPath, sub("netmail"));
  SetFixedText(c.inPath, sizeof c.inPath, sub("inbound"));
  SetFixedText(c.outPath, sizeof c.outPath, sub("outbound"));
  // When this is off, semaphorePath keeps what InitNewConfig gave it and no directory is made.
  if (options.semaphoreDirectory)
    SetFixedText(c.semaphorePath, sizeof c.semaphorePath, sub("semaphore"));
  SetFixedText(c.logName, sizeof c.logName, base + "MORVO.LOG");
  (void)WriteConfigFile(dir, c);
  (void)WriteEmptyRecordFile(dir, "MORVO.AR", kAreaFile);
  (void)WriteEmptyRecordFile(dir, "MORVO.NOD", kNodeFile);
  return c;
}

std::vector<NodeAddress> AreaLinksInFile(std::string_view dir, unsigned record) {
  std::vector<NodeAddress> links;
  if (!OpenRecordFile(kAreaFile, dir)) return links;
  // A failed read leaves the list empty but still reaches the close below, which an early return
  // would skip.
  if (ReadRecord(kAreaFile, record)) {
    AreaRecord r;
    DecodeAreaRecord(RecordBuffer(kAreaFile), r);
    for (std::size_t i = 0; i < AreaExportCount(r); ++i) links.push_back(r.exportNodes[i]);
  }
  (void)CloseRecordFile(kAreaFile);
  return links;
}

}  // namespace morvo::testing
