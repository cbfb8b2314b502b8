// The pieces Scan works with, and its part of the crash journal's records.
#include "tosser/scan/export_message.h"
#include "tosser/scan/rescan_area.h"
#include "tosser/scan/scan.h"
#include "tosser/scan/scan_batch.h"
#include "tosser/scan/scan_state.h"

namespace morvo {
namespace {

ScanSetup gSetup;

}  // namespace

void SetScanSetup(const ScanSetup& setup) {
  gSetup = setup;
  ResetExportState();
  ResetScanBatch();
}

const ScanSetup& ScanPieces() { return gSetup; }

RunNodeList* ScanRunNodes() { return gSetup.tables != nullptr ? &gSetup.tables->runNodes : nullptr; }

HudsonScan* OpenScanBase() {
  return gSetup.hudson != nullptr && gSetup.hudson->open ? gSetup.hudson : nullptr;
}

void ListScanJournal(JournalSources& sources) {
  sources.marks = PendingScanMarks();
  ListRescanPackets(sources.extraPackets);
}

}  // namespace morvo
