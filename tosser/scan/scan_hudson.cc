// The Hudson scan: ECHOMAIL.BBS, NETMAIL.BBS and the whole base.
#include "common/bytes.h"
#include "common/config_record.h"
#include "common/own_address.h"
#include "common/run_state.h"
#include "common/shared_buffers.h"
#include "common/switches.h"
#include "msgbase/hudson/hudson_read.h"
#include "platform/console.h"
#include "tosser/scan/export_message.h"
#include "tosser/scan/scan.h"
#include "tosser/scan/scan_batch.h"
#include "tosser/scan/scan_list.h"
#include "tosser/scan/scan_state.h"

namespace morvo {
namespace {

// Failures of an export and of a batch both end up in gTossError, so this one test, repeated
// before each step, ends the lists and the whole-base pass alike.
bool Stopped() { return gTossError != 0 || gStopFlag != 0; }

// Exports one message read from `board`; `exported` counts the calls.
void Export(MessageRecord& m, int board, unsigned& exported) {
  gTossError |= ExportMessage(m, static_cast<unsigned>(board), -1);
  ++exported;
  // After a failed export the batch must stay unfinished, so that EndScanBatches can give it up.
  // The result is dropped because a failure here also sets gTossError.
  if (gTossError == 0 && ScanBatchFull()) (void)FinishScanBatch();
}

}  // namespace

// Unless a whole scan is asked for, the lists are worked through first. A single entry counted as
// a problem, even a repeated one, then has the whole base read as well.
void ScanHudsonBase(std::uint32_t mask) {
  plat::PrintText("Scanning Hudson message base for outgoing messages...\n");
  const bool echoOnly = (mask & SwitchBit('E')) != 0, netOnly = (mask & SwitchBit('N')) != 0;
  const bool all = (gConfig.mbOptions & kMbScanAlways) || (mask & SwitchBit('S'));
  unsigned problems = 0, exported = 0;
  HudsonScan* scan = OpenScanBase();
  MessageRecord* m = gMessage;
  if (scan != nullptr && m != nullptr) {
    if (!all) {
      struct ListKind {
        const char* name;
        bool netmail;
        bool skipped;
      };
      const ListKind kinds[] = {{"ECHOMAIL.BBS", false, netOnly}, {"NETMAIL.BBS", true, echoOnly}};
      for (const ListKind& kind : kinds) {
        ExportList list;
        if (kind.skipped || Stopped() || !ReadExportList(kind.name, list)) continue;
        const Bytes entries(reinterpret_cast<const std::uint8_t*>(list.data.data()), list.data.size());
        // Entries are two bytes each, and an odd last byte is ignored: 5 bytes give the entries at
        // 0 and 2.
        for (std::size_t at = 0; at + 2 <= entries.size() && !Stopped(); at += 2) {
          const std::uint16_t position = GetWord(entries, at);
          // A position listed twice is sent once.
          if (HudsonMarkPending(position)) {
            ++problems;
            continue;
          }
          const int board = ReadHudsonMessage(*scan, position, *m, kHudsonReadOutgoing);
          if (board <= 0 || IsNetmailBoard(static_cast<unsigned>(board)) != kind.netmail) {
            ++problems;
            continue;
          }
          Export(*m, board, exported);
        }
        // The list goes only once the marks of its last batch are made.
        if (!Stopped()) (void)SettleScanBatches();
        // Tested again because settling can itself set gTossError; the list then stays on disk.
        if (!Stopped()) DeleteExportList(list);
      }
    }
    if (problems != 0 || all) {
      for (std::uint32_t position = 0; !Stopped(); ++position) {
        const int board = ReadHudsonMessage(*scan, position, *m, kHudsonReadOutgoing);
        // Zero ends the base, while a negative result only skips this position.
        if (board == 0) break;
        // A message exported from a list may still wait for its header mark, and would go out
        // twice without this test.
        if (board < 0 || HudsonMarkPending(position)) continue;
        const bool netmail = IsNetmailBoard(static_cast<unsigned>(board));
        if ((echoOnly && netmail) || (netOnly && !netmail)) continue;
        Export(*m, board, exported);
      }
      plat::StartNewLine();
    }
  }
  // Needed after the whole-base pass too, whose last batch is usually not full.
  EndScanBatches();
  if (exported == 0) {
    plat::SetColumn(0);
    plat::PrintText("No new outgoing messages\n\n");
  }
}

}  // namespace morvo
