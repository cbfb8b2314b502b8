// Loading the run tables of a full system: 4096 areas, each linked to 64
// nodes, 512 node records served with two own addresses (1024 run nodes).
// Prints the time of LoadNodeTable + LoadAreaTable.
#include <cstdio>
#include <string>

#include "common/area_record.h"
#include "common/config_record.h"
#include "common/node_record.h"
#include "common/record_file.h"
#include "platform/dos_names.h"
#include "platform/dos_system.h"
#include "tosser/tables/area_table.h"
#include "tosser/tables/node_table.h"

using namespace morvo;

namespace {

bool WriteFiles(const std::string& dir) {
  if (!OpenRecordFile(kNodeFile, dir) || !SetRecordCount(kNodeFile, 512)) return false;
  for (unsigned i = 0; i < 512; ++i) {
    NodeRecord n;
    // Sixty-four nodes per net: record 0 is 2:1000/1 and record 511 is 2:1007/64. The export lists
    // below use the same formula, so that each link has a node record.
    n.node = NodeAddress{2, static_cast<std::uint16_t>(1000 + i / 64),
                         static_cast<std::uint16_t>(i % 64 + 1), 0};
    n.capability = kCapabilityType2Plus;
    n.options = kNodeActive;
    // Successive records go through the same buffer, so it is cleared first to keep bytes of the
    // previous one out of this one.
    ClearRecordBuffer(kNodeFile);
    EncodeNodeRecord(n, RecordBuffer(kNodeFile));
    if (!WriteRecord(kNodeFile, i)) return false;
  }
  if (!CloseRecordFile(kNodeFile)) return false;

  if (!OpenRecordFile(kAreaFile, dir) || !SetRecordCount(kAreaFile, 4096)) return false;
  for (unsigned a = 0; a < 4096; ++a) {
    AreaRecord r;
    std::snprintf(r.areaName, sizeof r.areaName, "BENCH.AREA.%05u", a);
    std::snprintf(r.originLine, sizeof r.originLine, "Bench system, origin %u", a % 7);
    r.options = kAreaActive;
    // The node block repeats after 8 areas: areas 0 and 8 both link nodes 0 to 63, but a / 8 % 2
    // gives 0 for the first and 1 for the second. That makes 512 x 2 = 1024 pairs of node and own
    // address.
    r.originAka = static_cast<std::uint16_t>(a / 8 % 2);  // each node with both
    for (unsigned k = 0; k < 64; ++k) {
      const unsigned n = (a * 64 + k) % 512;
      r.exportNodes[k] = NodeAddress{2, static_cast<std::uint16_t>(1000 + n / 64),
                                     static_cast<std::uint16_t>(n % 64 + 1), 0};
    }
    ClearRecordBuffer(kAreaFile);
    EncodeAreaRecord(r, RecordBuffer(kAreaFile));
    if (!WriteRecord(kAreaFile, a)) return false;
  }
  return CloseRecordFile(kAreaFile) == 1;
}

}  // namespace

int main() {
  const std::string dir = "/tmp/morvo-bench-tables-" + std::to_string(plat::ProcessId());
  if (plat::MakeDirectory(dir) != 0 || !WriteFiles(dir)) {
    std::fprintf(stderr, "cannot prepare %s\n", dir.c_str());
    return 1;
  }
  // The originAka of the areas is 0 or 1 and refers to these two entries, so both are set before
  // the tables are loaded.
  gConfig.akaList[0].address = NodeAddress{2, 280, 1, 0};
  gConfig.akaList[1].address = NodeAddress{2, 281, 1, 0};

  constexpr int kRuns = 20;
  // A best of -1 marks that no run has been timed yet; 0 would not do, as a load can take less
  // than a millisecond.
  std::int64_t best = -1, total = 0;
  std::size_t runNodes = 0, links = 0;
  for (int run = 0; run < kRuns; ++run) {
    RunTables tables;
    const std::int64_t start = plat::MonotonicMs();
    // The nodes go first, because LoadAreaTable receives the whole set of tables and expects to
    // link areas to nodes.
    LoadNodeTable(tables.nodes, dir);
    (void)LoadAreaTable(tables, dir, nullptr);
    const std::int64_t ms = plat::MonotonicMs() - start;
    total += ms;
    if (best < 0 || ms < best) best = ms;
    // The counts are taken after the clock is read and before the tables are freed. Full export
    // lists come to 4096 x 64 = 262144 links.
    runNodes = tables.runNodes.count;
    links = 0;
    for (std::size_t i = 0; i < tables.areas.count; ++i)
      links += tables.areas.entries[i].connectedCount;
    FreeAreaTable(tables);
    FreeNodeTable(tables.nodes);
  }
  std::printf(
      "tables load: 4096 areas, %zu links, %zu run nodes: best %lld ms, mean %.1f ms (%d runs)\n",
      links, runNodes, static_cast<long long>(best), static_cast<double>(total) / kRuns, kRuns);

  (void)plat::DeleteFile(plat::JoinPath(dir, "MORVO.AR"));
  (void)plat::DeleteFile(plat::JoinPath(dir, "MORVO.NOD"));
  (void)plat::RemoveDirectory(dir);
  return 0;
}
