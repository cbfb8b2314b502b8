// The node table, the default node record and run node preparation.
#include "tosser/node_table.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "common/config_record.h"
#include "common/log.h"
#include "common/record_file.h"
#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "platform/dos_names.h"
#include "platform/dos_system.h"

namespace morvo {
namespace {

// The first own address whose net and node equal `address`'s, when the
// address is a point and that own address has a fakenet net: the address
// becomes zone/fakenet/point.0. Returns the own address index or -1.
int ToFakenet(NodeAddress& address) {
  for (std::size_t i = 0; i < kAkaCount; ++i) {
    const AkaEntry& own = gConfig.akaList[i];
    // An own address with zone 0 is an empty slot, and one without a fakenet net has nothing to
    // map to, so neither can end the search.
    if (own.address.zone == 0 || own.fakeNet == 0) continue;
    if (address.net == own.address.net && address.node == own.address.node && address.point != 0) {
      // The zone comes from the own entry and the point number moves into the node field. With own
      // address 2:280/464 and fakenet 30000, 2:280/464.5 becomes 2:30000/5.0. The point is then 0,
      // which InitRunNode takes as the sign that the mapping worked.
      address = NodeAddress{own.address.zone, own.fakeNet, address.point, 0};
      return static_cast<int>(i);
    }
  }
  return -1;
}

// `preferred` 1-16 names own address preferred-1 when it is in use;
// otherwise the first own address with the same zone, net and node, then
// the same zone and net, then the same zone; else the main address.
int ChooseAka(const NodeAddress& address, std::uint8_t preferred) {
  if (preferred >= 1 && preferred <= kAkaCount && AkaInUse(gConfig, preferred - 1u)) {
    return preferred - 1;
  }
  // Each pass goes through the whole list before the match is loosened, so a closer match further
  // down beats a looser one above it. For 2:280/5 with own addresses 2:500/1 and 2:280/9, the
  // second pass returns index 1 although index 0 shares the zone.
  for (int pass = 0; pass < 3; ++pass) {
    for (std::size_t i = 0; i < kAkaCount; ++i) {
      const NodeAddress& own = gConfig.akaList[i].address;
      if (own.zone == 0 || own.zone != address.zone) continue;
      if (pass < 2 && own.net != address.net) continue;
      if (pass < 1 && own.node != address.node) continue;
      return static_cast<int>(i);
    }
  }
  return 0;
}

// Puts a terminator in the last byte of each text, so that a field filled to its end in the file
// can still be used as a C string; such a text loses its last character.
void CutTexts(NodeRecord& record) {
  record.sysopName[sizeof record.sysopName - 1] = 0;
  record.password[sizeof record.password - 1] = 0;
  record.packetPwd[sizeof record.packetPwd - 1] = 0;
}

// Callers go on as if this never returns, so LogMessage must end the run when its last argument is
// 1.
[[noreturn]] void BadNodeFile() {
  LogMessage("Bad or old node file", kLogError, 1);
  __builtin_unreachable();
}

}  // namespace

// The node address stays as initialised, with the zone 0 by which IsDefaultNodeRecord knows this
// record. The archiver is copied from gConfig, so the configuration must be read first.
void SetDefaultNodeRecord(NodeTable& table) {
  table.defaultRecord = NodeRecord{};
  table.defaultRecord.options = kNodeActive;
  table.defaultRecord.capability = kCapabilityType2Plus;
  table.defaultRecord.archiver = static_cast<std::uint8_t>(gConfig.defaultArc);
}

// Replaces whatever the table held. References handed out by FindNodeRecord before this call,
// including those kept in a RunNode, point into freed memory afterwards.
void LoadNodeTable(NodeTable& table, std::string_view systemDir) {
  FreeNodeTable(table);
  if (!OpenRecordFile(kNodeFile, systemDir)) BadNodeFile();
  const RecordFileHeader* header = RecordHeader(kNodeFile);
  std::size_t count = header->totalRecords;
  if (count > kMaxNodeRecords) count = kMaxNodeRecords;
  table.recordSize = header->recordSize;
  table.records = new (std::nothrow) NodeRecord[count ? count : 1];
  // The raw bytes are kept beside the decoded records, so that SaveNodeTable can write back
  // whatever EncodeNodeRecord does not set.
  table.images = new (std::nothrow) std::uint8_t[(count ? count : 1) * table.recordSize];
  if (table.records == nullptr || table.images == nullptr) {
    LogMessage("Not enough memory available", kLogError, 2);
  }
  MutableBytes buffer = RecordBuffer(kNodeFile);
  for (std::size_t i = 0; i < count; ++i) {
    if (!ReadRecord(kNodeFile, static_cast<unsigned>(i))) {
      (void)CloseRecordFile(kNodeFile);
      BadNodeFile();
    }
    // The next ReadRecord reuses the same buffer, so the bytes must be copied out before the loop
    // goes on.
    std::memcpy(table.images + i * table.recordSize, buffer.data(), table.recordSize);
    DecodeNodeRecord(buffer, table.records[i]);
    CutTexts(table.records[i]);
    table.count = i + 1;
  }
  (void)CloseRecordFile(kNodeFile);
  SetDefaultNodeRecord(table);
  table.loaded = true;
}

// Patches the table into the file as it is on disk now, not as it was when loaded. Returns 1 once
// written; each earlier way out returns 0 with the file untouched.
int SaveNodeTable(const NodeTable& table, std::string_view systemDir) {
  if (!table.loaded) return 0;
  const RecordFileKindInfo* kind = RecordFileKindOf(kNodeFile);
  const std::string path = plat::JoinPath(systemDir, kind->fileName);
  std::string old;
  if (plat::ReadWholeFile(path, old) != plat::kDosOk) return 0;
  std::vector<std::uint8_t> image(old.begin(), old.end());
  if (image.size() < kRecordFileHeaderSize) return 0;
  RecordFileHeader header;
  DecodeRecordFileHeader(image, header);
  if (!CheckRecordFileHeader(kNodeFile, header)) return 0;
  // The images are laid out at table.recordSize, so they only fit slots of that size. An empty
  // table has none to place.
  if (header.recordSize != table.recordSize && table.count != 0) return 0;

  const std::size_t recordSize = header.recordSize;
  // The record count never shrinks: 8 in the table and 10 in the file give 10, while 12 in the
  // table give 12.
  const std::size_t total = table.count > header.totalRecords ? table.count : header.totalRecords;
  const std::size_t end = header.headerSize + total * recordSize;
  // Records past the table keep their bytes; the file is cut only where it
  // runs on beyond its last record.
  if (image.size() > end) image.resize(end);
  const std::size_t tableEnd = header.headerSize + table.count * recordSize;
  if (image.size() < tableEnd) image.resize(tableEnd, 0);
  for (std::size_t i = 0; i < table.count; ++i) {
    MutableBytes slot(image.data() + header.headerSize + i * recordSize, recordSize);
    // The order matters: the old bytes first, the decoded fields over them, then the signature,
    // which is set whatever the image held.
    std::memcpy(slot.data(), table.images + i * recordSize, recordSize);
    EncodeNodeRecord(table.records[i], slot);
    PutWord(slot, node_rec::signature.off, kind->signature);
  }
  header.totalRecords = static_cast<std::uint16_t>(total);
  header.lastModified = static_cast<std::uint32_t>(plat::Now());
  EncodeRecordFileHeader(header, image);
  return plat::WriteWholeFileAtomic(path, image, 0600) == plat::kDosOk ? 1 : 0;
}

void FreeNodeTable(NodeTable& table) {
  delete[] table.records;
  delete[] table.images;
  table.records = nullptr;
  table.images = nullptr;
  table.count = 0;
  table.loaded = false;
}

// The first match wins, and zone 0 in `address` matches any zone. The result is never missing, so
// callers tell an unknown node by IsDefaultNodeRecord.
NodeRecord& FindNodeRecord(NodeTable& table, const NodeAddress& address) {
  for (std::size_t i = 0; i < table.count; ++i) {
    const NodeAddress& n = table.records[i].node;
    if (n.net == address.net && n.node == address.node && n.point == address.point &&
        (address.zone == 0 || n.zone == address.zone)) {
      return table.records[i];
    }
  }
  return table.defaultRecord;
}

bool IsDefaultNodeRecord(const NodeRecord& record) { return record.node.zone == 0; }

// A negative `aka` leaves the choice to ChooseAka, which needs the node record's useAka, so the
// record is looked up first. Returns the number of warnings logged, 0 to 2.
int InitRunNode(NodeTable& table, RunNode& node, int aka, const NodeAddress& address) {
  int warnings = 0;
  node = RunNode{};
  node.address = address;
  node.packetDest = address;
  node.nodeRecord = &FindNodeRecord(table, address);
  if (aka < 0) aka = ChooseAka(address, node.nodeRecord->useAka);
  node.aka = static_cast<std::uint16_t>(aka);
  if (static_cast<std::size_t>(aka) < kAkaCount) {
    node.packetOrigin = gConfig.akaList[aka].address;
  }
  char line[96];
  if (IsDefaultNodeRecord(*node.nodeRecord)) {
    std::snprintf(line, sizeof line, "Warning: Node %s is not defined in the node manager",
                  FormatAddress(address));
    LogMessage(line, kLogError);
    ++warnings;
  }
  // Such a node keeps its real addresses, points included. The default record has this capability
  // too, so an undefined node also stops here.
  if ((node.nodeRecord->capability & kCapabilityType2Plus) != 0) return warnings;
  (void)ToFakenet(node.packetOrigin);
  if (ToFakenet(node.packetDest) >= 0) node.fakenet = 1;
  // A point still set here found no fakenet in ToFakenet.
  if (node.packetOrigin.point != 0 || node.packetDest.point != 0) {
    if (node.aka != 0) {
      std::snprintf(line, sizeof line, "Warning: Fakenet not defined but required for AKA %u",
                    static_cast<unsigned>(node.aka));
    } else {
      std::snprintf(line, sizeof line,
                    "Warning: Fakenet not defined but required for the main node number");
    }
    LogMessage(line, kLogError);
    ++warnings;
  }
  return warnings;
}

}  // namespace morvo
