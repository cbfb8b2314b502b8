// The batches of Scan and the bad-board retoss.
#include "tosser/scan/scan_batch.h"

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "common/dupe_db.h"
#include "common/exit_codes.h"
#include "common/log.h"
#include "common/run_state.h"
#include "common/run_stats.h"
#include "platform/dos_error.h"
#include "platform/dos_names.h"
#include "recovery/journal_steps.h"
#include "tosser/netmail/netmail_dir.h"
#include "tosser/packets/packet_writer.h"
#include "tosser/scan/scan_state.h"

namespace morvo {
namespace {

struct MarkSet {
  std::vector<HudsonMark> hudson;
  std::unordered_set<std::uint32_t> positions;
  // Per base, in the order first marked.
  std::vector<JournalJamMarks> jam;
  std::unordered_map<std::string, std::size_t> jamIndex;
  std::unordered_map<std::string, std::unordered_set<std::uint32_t>> jamNumbers;

  void Add(const HudsonMark& m) {
    hudson.push_back(m);
    positions.insert(m.position);
  }
  void Add(const std::string& base, const JamSentMark& m) {
    auto [it, added] = jamIndex.emplace(base, jam.size());
    if (added) jam.push_back(JournalJamMarks{base, {}});
    jam[it->second].marks.push_back(m);
    jamNumbers[base].insert(m.msgNum);
  }
  [[nodiscard]] bool Empty() const { return hudson.empty() && jam.empty(); }
};

struct Batch {
  MarkSet marks;
  std::size_t messages = 0;
  std::uint64_t bytes = 0;
};

Batch gBatch;
MarkSet gCarried;  // changes of finished batches that could not be made

void LogBase(const char* text, std::string_view path) {
  std::string line = text;
  line.append(path);
  LogMessage(line, kLogError);
}

// The Hudson changes of the batch and the carried ones.
int MakeHudsonChanges(const std::vector<HudsonMark>& marks) {
  const ScanSetup& s = ScanPieces();
  if (marks.empty() || s.hudsonOptions == nullptr) return 0;
  HudsonCountChange change;
  std::uint32_t sent = 0;
  const int rc = ApplyHudsonMarks(*s.hudsonOptions, marks, false, &change, &sent);
  gRunStats.reported.hudsonMessages += sent;
  if (HudsonScan* scan = OpenScanBase()) {
    // The changes went through other handles: the read-ahead copies are old.
    scan->cacheCount = 0;
    scan->exported += sent;
  }
  HudsonToss* toss = s.toss;
  if (toss != nullptr && toss->open &&
      plat::EqualCaseBlind(plat::ResolvePath(toss->infoPath),
                           plat::ResolvePath(HudsonRealPath(*s.hudsonOptions, "MSGINFO")))) {
    // The Toss keeps MSGINFO.BBS in memory and writes it back at its commits.
    for (HudsonInfo* info : {&toss->working, &toss->committed}) {
      for (int b = 0; b < kHudsonBoards; ++b) {
        const std::int32_t v = info->activeMsgs[b] + change.active[b];
        info->activeMsgs[b] = static_cast<std::uint16_t>(v < 0 ? 0 : v);
      }
      const std::int32_t t = info->totalMsgs + change.total;
      info->totalMsgs = static_cast<std::uint16_t>(t < 0 ? 0 : t);
    }
  }
  return rc;
}

}  // namespace

void ResetScanBatch() {
  gBatch = Batch{};
  gCarried = MarkSet{};
}

void CountBatchMessage(std::uint64_t textBytes) {
  ++gBatch.messages;
  gBatch.bytes += textBytes;
}

void AddHudsonMark(const HudsonMark& mark) { gBatch.marks.Add(mark); }

void AddJamMark(const std::string& base, const JamSentMark& mark) { gBatch.marks.Add(base, mark); }

bool HudsonMarkPending(std::uint32_t position) {
  return gBatch.marks.positions.count(position) != 0 || gCarried.positions.count(position) != 0;
}

bool JamMarkPending(const std::string& base, std::uint32_t msgNum) {
  for (const MarkSet* set : {&gBatch.marks, &gCarried}) {
    const auto it = set->jamNumbers.find(base);
    if (it != set->jamNumbers.end() && it->second.count(msgNum) != 0) return true;
  }
  return false;
}

bool ScanBatchFull() {
  return gBatch.messages >= kScanBatchMessages || gBatch.bytes >= kScanBatchBytes;
}

void AbandonScanBatch() {
  DiscardTemporaryMessages();
  gBatch = Batch{};
}

void EndScanBatches() {
  if (gTossError != 0) AbandonScanBatch();
  else (void)FinishScanBatch();
}

JournalMarks PendingScanMarks() {
  JournalMarks out;
  if (const HudsonOptions* o = ScanPieces().hudsonOptions) {
    out.hudsonDir = o->baseDir;
    out.hudsonSharing = o->sharing;
  }
  for (const MarkSet* set : {&gCarried, &gBatch.marks}) {
    out.hudson.insert(out.hudson.end(), set->hudson.begin(), set->hudson.end());
    out.jam.insert(out.jam.end(), set->jam.begin(), set->jam.end());
  }
  if (out.hudson.empty()) out.hudsonDir.clear();
  return out;
}

int FinishScanBatch() {
  if (gBatch.messages == 0 && gBatch.marks.Empty()) return 0;
  RunNodeList* nodes = ScanRunNodes();
  if (nodes != nullptr && CommitPackets(*nodes) != 0) {
    // Nothing of the batch is sent: its messages stay outgoing.
    gTossError |= kTossErrorDisk;
    DiscardTemporaryMessages();
    gBatch = Batch{};
    return 1;
  }
  if (nodes != nullptr) SealCommittedPackets(*nodes);
  MarkTemporaryMessagesCommitted();
  SealTemporaryMessages();
  if (JournalRunCommit("", true) != 0) {
    // The packets may hold the batch already: the next run's recovery cuts
    // them back to the record before.
    HoldJournal();
    LogMessage("Can't make the exported messages permanent", kLogError, kExitDiskError);
    return 1;
  }
  if (nodes != nullptr) HandOnCommittedPackets(*nodes);
  int rc = 0;
  if (CommitSealedTemporaryMessages() != 0) {
    gTossError |= kTossErrorDisk;
    rc = 1;
  }
  // The changes of this batch and those left over from earlier ones.
  MarkSet changes = std::move(gCarried);
  gCarried = MarkSet{};
  for (const HudsonMark& m : gBatch.marks.hudson) changes.Add(m);
  for (const JournalJamMarks& j : gBatch.marks.jam)
    for (const JamSentMark& m : j.marks) changes.Add(j.base, m);
  gBatch = Batch{};
  if (MakeHudsonChanges(changes.hudson) != 0) {
    const HudsonOptions* o = ScanPieces().hudsonOptions;
    LogBase("Can't mark the exported messages of the message base in ", o ? o->baseDir : "");
    for (const HudsonMark& m : changes.hudson) gCarried.Add(m);
    gTossError |= kTossErrorDisk;
    rc = 1;
  }
  for (const JournalJamMarks& j : changes.jam) {
    if (MarkJamMessagesSent(j.base.c_str(), j.marks)) continue;
    LogBase("Can't mark the exported messages of JAM base ", j.base);
    for (const JamSentMark& m : j.marks) gCarried.Add(j.base, m);
    gTossError = kTossErrorJam;
    rc = 1;
  }
  CommitDuplicates();
  if (nodes != nullptr && FreeDiskSpaceIfLow(*nodes) != 0) {
    gTossError |= kTossErrorDisk;
    rc = 1;
  }
  return rc;
}

std::string JamBaseIdentity(std::string_view jamPath) {
  std::string real;
  std::string jhr(jamPath);
  jhr += ".jhr";
  if (plat::RealPath(jhr, real) != plat::kDosOk || real.size() < 4) return std::string(jamPath);
  real.resize(real.size() - 4);
  return real;
}

}  // namespace morvo
