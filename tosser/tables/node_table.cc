// The node table, the default node record and run node preparation.
#include "tosser/tables/node_table.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "common/config_record.h"
#include "common/log.h"
#include "common/own_address.h"
#include "common/record_file.h"
#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "platform/dos_names.h"
#include "platform/dos_system.h"

namespace morvo {
namespace {

// Holds the node file's records in memory and prepares run nodes from them. LoadNodeTable fills
// the table and the default record; FindNodeRecord falls back to that default, so callers always
// get a record, and InitRunNode uses it to choose addresses and packet form. Run nodes point into
// the table, so it must outlive them.
void CutTexts(NodeRecord& record) {
  record.sysopName[sizeof record.sysopName - 1] = 0;
  record.password[sizeof record.password - 1] = 0;
  record.packetPwd[sizeof record.packetPwd - 1] = 0;
}

[[noreturn]] void BadNodeFile() {
  LogMessage("Bad or old node file", kLogError, 1);
  // Holds only because LogMessage with an exit level does not return.
  __builtin_unreachable();
}

}  // namespace

void SetDefaultNodeRecord(NodeTable& table) {
  // The node address stays all zero, which is how IsDefaultNodeRecord recognises this record.
  table.defaultRecord = NodeRecord{};
  table.defaultRecord.options = kNodeActive;
  table.defaultRecord.capability = kCapabilityType2Plus;
  table.defaultRecord.archiver = static_cast<std::uint8_t>(gConfig.defaultArc);
}

void LoadNodeTable(NodeTable& table, std::string_view systemDir) {
  FreeNodeTable(table);
  if (!OpenRecordFile(kNodeFile, systemDir)) BadNodeFile();
  const RecordFileHeader* header = RecordHeader(kNodeFile);
  std::size_t count = header->totalRecords;
  if (count > kMaxNodeRecords) count = kMaxNodeRecords;
  table.recordSize = header->recordSize;
  table.records = new (std::nothrow) NodeRecord[count ? count : 1];
  // The raw bytes of record i are kept at i * recordSize, beside the decoded form, using the
  // record size from the file's header.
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
    std::memcpy(table.images + i * table.recordSize, buffer.data(), table.recordSize);
    DecodeNodeRecord(buffer, table.records[i]);
    CutTexts(table.records[i]);
    // Counts only records that are fully read and decoded.
    table.count = i + 1;
  }
  (void)CloseRecordFile(kNodeFile);
  SetDefaultNodeRecord(table);
  table.loaded = true;
}

NodeRecord& FindNodeRecord(NodeTable& table, const NodeAddress& address) {
  for (std::size_t i = 0; i < table.count; ++i) {
    const NodeAddress& n = table.records[i].node;
    // Zone 0 in the search address matches any zone: 0:280/5 finds 2:280/5 if that is the first
    // such record.
    if (n.net == address.net && n.node == address.node && n.point == address.point &&
        (address.zone == 0 || n.zone == address.zone)) {
      return table.records[i];
    }
  }
  return table.defaultRecord;
}

bool IsDefaultNodeRecord(const NodeRecord& record) { return record.node.zone == 0; }

int InitRunNode(NodeTable& table, RunNode& node, int aka, const NodeAddress& address) {
  int warnings = 0;
  node = RunNode{};
  node.address = address;
  node.packetDest = address;
  // A pointer, not a copy: later changes to the node record show through the run node.
  node.nodeRecord = &FindNodeRecord(table, address);
  if (aka < 0) aka = SelectAka(address, node.nodeRecord->useAka);
  node.aka = static_cast<std::uint16_t>(aka);
  // With an AKA number outside the list, packetOrigin keeps its initial value.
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
  // Type 2+ nodes keep their point addresses, so the fakenet steps below are for other nodes only.
  if ((node.nodeRecord->capability & kCapabilityType2Plus) != 0) return warnings;
  (void)PointToFakenet(node.packetOrigin);
  if (PointToFakenet(node.packetDest) >= 0) node.fakenet = 1;
  // A point still set after the conversion means that no fakenet form could be made for that
  // address.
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
