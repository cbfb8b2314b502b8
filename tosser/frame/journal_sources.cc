// The tosser's run state for the crash journal.
#include "tosser/frame/journal_sources.h"

#include <string>
#include <string_view>

#include "common/bytes.h"
#include "common/config_record.h"
#include "common/dupe_db.h"
#include "tosser/frame/base_steps.h"
#include "tosser/netmail/netmail_dir.h"
#include "tosser/packets/packet_writer.h"
#include "tosser/scan/scan.h"
#include "tosser/tables/run_tables.h"

namespace morvo {
namespace {

// The length is bounded by the size of the field, so a path that fills the whole array is still
// taken correctly.
std::string_view OutDir() {
  return std::string_view(gConfig.outPath, FixedLength(gConfig.outPath, sizeof gConfig.outPath));
}

}  // namespace

// The Hudson state and the duplicate ring are handed over as pointers to the run's live objects,
// not as copies, while the outbound directory becomes a string of its own.
JournalSources TosserJournalSources(bool tossing) {
  JournalSources s;
  s.hudson = &TosserHudsonToss();
  ListJournalPackets(TosserTables().runNodes, s.packets);
  s.ring = &RunDuplicates();
  s.temps = TemporaryMessagePaths();
  // A directory that is not set gives an empty view and is left out.
  for (std::string_view dir : {PersonalDirectory(), NetmailDirectory(), SentEchoDirectory()})
    if (!dir.empty()) s.tempDirs.emplace_back(dir);
  s.tossing = tossing;
  s.outDir = std::string(OutDir());
  ListScanJournal(s);
  return s;
}

}  // namespace morvo
