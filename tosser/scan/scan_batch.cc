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
  std::uint32_t keysMark = 0;  // the ring's write position when it was passed on
};

Batch gBatch;         // filling
Batch gPassed;        // passed on: its barrier and record run on the journal's worker
bool gPassedOn = false;
MarkSet gCarried;  // changes of finished batches that could not be made
// Identities by the path spelled (ECHOMAIL.JAM repeats a few paths often).
std::unordered_map<std::string, std::string> gIdentities;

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
  gPassed = Batch{};
  gPassedOn = false;
  gCarried = MarkSet{};
  gIdentities.clear();
}

void CountBatchMessage(std::uint64_t textBytes) {
  ++gBatch.messages;
  gBatch.bytes += textBytes;
}

void AddHudsonMark(const HudsonMark& mark) { gBatch.marks.Add(mark); }

void AddJamMark(const std::string& base, const JamSentMark& mark) { gBatch.marks.Add(base, mark); }

bool HudsonMarkPending(std::uint32_t position) {
  for (const MarkSet* set : {&gBatch.marks, &gPassed.marks, &gCarried})
    if (set->positions.count(position) != 0) return true;
  return false;
}

bool JamMarkPending(const std::string& base, std::uint32_t msgNum) {
  for (const MarkSet* set : {&gBatch.marks, &gPassed.marks, &gCarried}) {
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

JournalMarks PendingScanMarks() {
  JournalMarks out;
  if (const HudsonOptions* o = ScanPieces().hudsonOptions) {
    out.hudsonDir = o->baseDir;
    out.hudsonSharing = o->sharing;
  }
  // The batch still filling has no record yet: its changes are not named.
  for (const MarkSet* set : {&gCarried, &gPassed.marks}) {
    out.hudson.insert(out.hudson.end(), set->hudson.begin(), set->hudson.end());
    out.jam.insert(out.jam.end(), set->jam.begin(), set->jam.end());
  }
  if (out.hudson.empty()) out.hudsonDir.clear();
  return out;
}

namespace {

// A record that cannot be made: the packets may hold the batch already,
// and the next run's recovery cuts them back to the record before.
int CannotMakePermanent() {
  HoldJournal();
  gTossError |= kTossErrorDisk;
  LogMessage("Can't make the exported messages permanent", kLogError, kExitDiskError);
  return 1;
}

// Passes the filling batch on: its outbound packets committed, what is
// committed set aside for its record, the barrier and the record started
// on the journal's worker while the next batch fills.
int PassOn() {
  if (gBatch.messages == 0 && gBatch.marks.Empty()) return 0;
  RunNodeList* nodes = ScanRunNodes();
  if (nodes != nullptr && CommitPackets(*nodes) != 0) {
    // Nothing of the batch is sent: its messages stay outgoing.
    gTossError |= kTossErrorDisk;
    AbandonScanBatch();
    return 1;
  }
  if (nodes != nullptr) SealCommittedPackets(*nodes);
  MarkTemporaryMessagesCommitted();
  SealTemporaryMessages();
  gPassed = std::move(gBatch);
  gBatch = Batch{};
  gPassedOn = true;
  gPassed.keysMark = RunDuplicateMark();
  // The record names the changes of the batch passed on (PendingScanMarks).
  if (JournalRunStartCommitGroup({}, gPassed.keysMark, JournalPendingJamCount(), {}) != 0)
    return CannotMakePermanent();
  return 0;
}

// Completes the batch passed on once its barrier and record are made: the
// packets committed whole handed on, the temporaries renamed, the header
// changes made (with those carried from earlier batches), the keys
// committed.
int Complete() {
  if (!gPassedOn) return 0;
  if (JournalWaitCommitGroup() != 0) return CannotMakePermanent();
  gPassedOn = false;
  RunNodeList* nodes = ScanRunNodes();
  if (nodes != nullptr) HandOnCommittedPackets(*nodes);
  int rc = 0;
  if (CommitSealedTemporaryMessages() != 0) {
    // The record names them: the next run's recovery finishes the renames,
    // and no later record may replace it.
    HoldJournal();
    gTossError |= kTossErrorDisk;
    rc = 1;
  }
  MarkSet changes = std::move(gCarried);
  gCarried = MarkSet{};
  for (const HudsonMark& m : gPassed.marks.hudson) changes.Add(m);
  for (const JournalJamMarks& j : gPassed.marks.jam)
    for (const JamSentMark& m : j.marks) changes.Add(j.base, m);
  const std::uint32_t keysMark = gPassed.keysMark;
  gPassed = Batch{};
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
  CommitRunDuplicatesUpTo(keysMark);
  return rc;
}

}  // namespace

int FinishScanBatch() {
  if (Complete() != 0) return 1;
  return PassOn();
}

int SettleScanBatches() {
  if (Complete() != 0 || PassOn() != 0 || Complete() != 0) return 1;
  RunNodeList* nodes = ScanRunNodes();
  if (nodes != nullptr && FreeDiskSpaceIfLow(*nodes) != 0) {
    gTossError |= kTossErrorDisk;
    return 1;
  }
  return 0;
}

void EndScanBatches() {
  if (gTossError != 0) {
    // An export failed: the batch passed on is good, the filling one not.
    (void)Complete();
    AbandonScanBatch();
    return;
  }
  (void)SettleScanBatches();
}

const std::string& JamBaseIdentity(std::string_view jamPath) {
  auto [it, added] = gIdentities.try_emplace(std::string(jamPath));
  if (!added) return it->second;
  std::string real;
  std::string jhr(jamPath);
  jhr += ".jhr";
  if (plat::RealPath(jhr, real) != plat::kDosOk || real.size() < 4) {
    it->second = jamPath;
  } else {
    real.resize(real.size() - 4);
    it->second = std::move(real);
  }
  return it->second;
}

}  // namespace morvo
