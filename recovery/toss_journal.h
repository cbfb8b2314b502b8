// The crash journal: MORVO.JNL in the system directory, our own file, read
// by no other program. Each commit of an inbound packet (and each netmail
// Import makes permanent) appends a commit record naming everything that
// the commit made permanent: the Hudson files' committed lengths and their
// MSGINFO record, the committed length of every outbound packet still open,
// the duplicate keys of the packet and the input it came from. Before a
// message is appended to a JAM base a JAM record names the base, the
// message number and the lengths of the three files before it.
//
// After a process dies at any point, the next command's recovery makes the
// files agree with the last whole commit record: the Hudson files are cut
// back to it, every outbound packet is cut to its committed length,
// terminated and handed on as ".QQQ" (or deleted when nothing of it was
// committed), the temporary stored messages of the commit become *.MSG
// (those of no commit are deleted), the JAM messages written after it are withdrawn (marked
// deleted: see jam_withdraw.h), the duplicate keys of the committed packets
// are saved and an input whose commit is recorded is deleted.
//
// File layout (little-endian): records one after another, each
//   kind (1 byte: 'C' commit, 'J' JAM append, 'W' JAM append carried over
//   by a recovery that could not withdraw it), 0 (1 byte),
//   payload length (4 bytes), payload, CRC-32 of the bytes before (4 bytes).
// A record that is cut short or fails its CRC ends the file. Texts in a
// payload are a 2-byte length and the bytes.
//   'C': flags (1 byte: 1 tossing, 2 Hudson open, 4 the run's clean end), input count (4) and per
//        input its path text, size (8) and modification time (8, seconds),
//        the count of JAM records it commits (4), outbound directory text;
//        with Hudson open: MSGHDR, MSGTXT, MSGIDX, MSGTOIDX and MSGINFO path
//        texts, headers (4), text blocks (4), the 406-byte MSGINFO record;
//        packet count (4) and per packet its path text and committed
//        length (4); key count (4) and the keys (4 each); temporary
//        stored message count (4) and their path texts; directory count
//        (4) and their path texts; with Hudson open, whether there is a
//        committed header (1) and the fingerprint of the last one (4);
//        the second keys of the keys (count (4), 8 bytes each); then,
//        only when it names marks: the Hudson
//        directory text, sharing (1), Hudson mark count (4) and per mark
//        position (4), message number (2), kind (1), board (1), new text
//        (1), start block (2), blocks (2); JAM base count (4) and per base
//        its path text, mark count (4) and per mark the message number,
//        subfield length, text length, date written, MSGID CRC and header
//        offset (4 each).
//   'J': base path text, message number (4), .jdx, .jhr and .jdt lengths
//        before the message (4 each), then of its header the subfield
//        length, text length, dates written and processed, attribute,
//        MSGID and REPLY CRCs (4 each).
//   'H': the Hudson files of the toss are about to reach this many
//        headers and text blocks (4 each) at most; then whether MSGINFO
//        is written (1) and the CRC-32 of the record written (4).
//   'U': an update from the Hudson temporary base begins: message base
//        directory text, whole headers and blocks of the real files before
//        (4 each), headers and text bytes of the temporary base (4 each),
//        MSGINFO.BBS before and after (406 bytes each).
//   'V': that update's copy and final MSGINFO.BBS are on disk (no payload).
//   'E': that update ended (no payload).
// 'J' records after the last commit record (beyond the count it commits)
// and every 'W' record belong to no commit: they are withdrawn. A 'U'
// record without its 'E' is an update to finish or undo; the Hudson state
// of a commit record before it is past (the toss closed its base first).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/bytes.h"
#include "common/dupe_db.h"
#include "msgbase/hudson/hudson_base.h"
#include "msgbase/hudson/hudson_marks.h"
#include "msgbase/hudson/hudson_records.h"
#include "msgbase/hudson/hudson_temp.h"
#include "msgbase/jam/jam_mark.h"
#include "msgbase/jam/jam_withdraw.h"

namespace morvo {

inline constexpr char kJournalFileName[] = "MORVO.JNL";
inline constexpr std::uint32_t kAllJamRecords = 0xFFFFFFFFu;

struct JournalPacket {
  std::string path;
  std::uint32_t committedLength = 0;
};

struct JournalJam {
  std::string base;  // path and name, no extension
  std::uint32_t msgNum = 0;
  std::uint32_t idx = 0, hdr = 0, txt = 0;  // file lengths before the message
  JamFingerprint fingerprint;
};

struct JournalHudson {
  bool open = false;
  std::string hdr, txt, idx, toIdx, info;
  std::uint32_t headers = 0, blocks = 0;
  std::array<std::uint8_t, kHudsonInfoSize> infoImage{};
  bool hasPrint = false;       // a committed header, with
  std::uint32_t lastPrint = 0; // HudsonHeaderPrint of the last
};

// An input (inbound packet or stored message) whose content a commit made
// permanent: deleted by the recovery when it is still the very same file.
struct JournalInput {
  std::string path;
  std::uint64_t size = 0;
  std::int64_t time = 0;
};

// The changes to message base headers a commit record names: the sent
// marks of exported messages and the moves and deletions of the bad-board
// retoss. The run makes them right after the record; the recovery makes
// those of the last record again (each is made once, whatever came first).
struct JournalJamMarks {
  std::string base;  // path and name, no extension
  std::vector<JamSentMark> marks;
};
struct JournalMarks {
  std::string hudsonDir;       // the Hudson base directory of `hudson`
  bool hudsonSharing = false;  // "Message base sharing": the marks take the sharing lock
  std::vector<HudsonMark> hudson;
  std::vector<JournalJamMarks> jam;
  [[nodiscard]] bool Empty() const { return hudson.empty() && jam.empty(); }
};

struct JournalCommit {
  // Outbound packets of the journal's directory not named in the record
  // hold nothing committed (a toss writes them).
  bool tossing = false;
  // The last record of a run that ended: nothing was interrupted.
  bool ended = false;
  // The inputs made permanent (a toss commits several packets at once).
  std::vector<JournalInput> inputs;
  // How many of the JAM records since the previous commit record this one
  // commits, oldest first; those after them stay pending (a packet that
  // failed after the committed ones).
  std::uint32_t jamCovered = kAllJamRecords;
  std::string outDir;
  JournalHudson hudson;
  std::vector<JournalPacket> packets;
  std::vector<std::uint32_t> keys;
  std::vector<std::uint64_t> confirms;  // their second keys, 0 not known
  // Temporary stored messages (*.MRV) committed by the record, and the
  // directories they are written to.
  std::vector<std::string> temps, tempDirs;
  JournalMarks marks;
};

// What a journal file holds.
struct JournalContent {
  bool committed = false;           // a whole commit record was found
  JournalCommit last;               // the last one
  std::vector<std::uint32_t> keys;  // the keys of all commit records, in order
  std::vector<std::uint64_t> confirms;  // their second keys (0 not known), as many
  std::vector<JournalJam> pending;  // JAM appends of no commit, in file order
  // The most the Hudson files of the toss were to reach ('H' records), and
  // the CRCs of the last two MSGINFO records it wrote (the file holds one
  // of them unless another program wrote it).
  std::uint32_t hudsonHeaders = 0, hudsonBlocks = 0;
  int hudsonInfos = 0;  // how many of the two are known
  std::uint32_t hudsonInfoCrc[2] = {};  // the last, the one before
  // An update from the Hudson temporary base that began and did not end.
  bool updateOpen = false;
  bool updateInfoWritten = false;  // its 'V' record was found
  HudsonUpdateNote update;
};

// Appends one record to `out`.
void EncodeJournalCommit(const JournalCommit& commit, std::vector<std::uint8_t>& out);
// `carried`: a record an earlier recovery could not withdraw, pending
// wherever it stands.
void EncodeJournalJam(const JournalJam& jam, std::vector<std::uint8_t>& out, bool carried = false);
// The record of one stage of an update from the Hudson temporary base.
void EncodeJournalUpdate(HudsonUpdateStage stage, const HudsonUpdateNote& note,
                         std::vector<std::uint8_t>& out);
// Reads the whole records of a journal image, up to the first bad one:
// pending are the carried records, then the JAM records after the last
// commit record.
// Returns the number of bytes they take.
std::size_t DecodeJournal(Bytes image, JournalContent& out);

// Reads MORVO.JNL of `systemDir` (empty content when missing) and makes
// the files agree with it (the marks of the last commit record made
// again; Hudson counts then counted anew), then starts the journal for this run: the file
// keeps only JAM records that could not be withdrawn now (a base still
// locked). The observer of JAM appends is installed by the first commit
// point; the observer of Hudson updates here, for the rest of the process
// (an update after EndJournal appends its records to the closed journal;
// after a journal that was kept for the next run it is refused). `dupes` are the
// run's duplicate settings (the keys are saved only with detection on).
// Messages: "Recovering from an interrupted run" (logged) when a run was
// interrupted (the journal does not end with a run's clean end and what
// followed it to its end). Returns 0, or 1 when the journal cannot be read or
// written or a file could not be put right (logged; the journal keeps what
// is still to be done).
[[nodiscard]] int RecoverFromJournal(const std::string& systemDir, const DuplicateSettings& dupes);

// The JAM appends of no commit that MORVO.JNL of `systemDir` holds (those
// an earlier recovery or the end of this run could not withdraw), as the
// next recovery would find them: after this process's run ended its
// journal, from memory; else read from the file. For a rewrite of a base
// after the run's journal has ended: renumbering it first would hide such
// a message from its withdrawal. False (logged) when the file cannot be
// read.
[[nodiscard]] bool ReadPendingJamRecords(const std::string& systemDir,
                                         std::vector<JournalJam>& out);
// Withdraws the records of `pending` that belong to the base `basePath`
// (compared case-blind), newest first. Returns 0 when none of them is left
// to do, 1 when one could not be withdrawn (logged; it stays in the journal
// for the next recovery).
[[nodiscard]] int WithdrawPendingJamOf(const std::vector<JournalJam>& pending,
                                       std::string_view basePath);

// True between RecoverFromJournal and EndJournal.
[[nodiscard]] bool JournalActive();

// The state a commit record is taken from. Every pointer may be nullptr.
struct JournalSources {
  const HudsonToss* hudson = nullptr;    // closed when not open
  // The outbound packets a commit names: those still open or not handed
  // on yet, each with its committed length.
  std::vector<JournalPacket> packets;
  const DuplicateRing* ring = nullptr;   // the keys entered since its last commit
  std::vector<std::string> temps;        // temporary stored messages to commit
  std::vector<std::string> tempDirs;     // where they are written
  bool tossing = false;
  bool ended = false;  // the run's last record: it ended cleanly
  std::string outDir;
  // Further inputs made permanent with the one given to JournalCommitPoint.
  std::vector<std::string> inputs;
  // The ring's write position the keys go up to (the keys of packets that
  // are committed); without it, every key entered.
  bool keysEndSet = false;
  std::uint32_t keysEnd = 0;
  // How many of the JAM appends noted since the last commit record it
  // commits (the rest stay pending); kAllJamRecords: all.
  std::size_t jamCovered = kAllJamRecords;
  // Outbound packets of run nodes outside the run node list (the netmail
  // packet of an AreaMgr rescan), named beside `packets`.
  std::vector<JournalPacket> extraPackets;
  // The header changes to be made after the record.
  JournalMarks marks;
};

// JAM appends told to the journal between these two calls are recorded
// with one write, at JournalEndJamBatch (false when that write failed: the
// journal takes no further commit). The messages must not be written
// before it returns.
void JournalBeginJamBatch();
[[nodiscard]] bool JournalEndJamBatch();

// The JAM appends noted since the last commit record: a commit that covers
// only the packets committed so far takes this count at each of them.
[[nodiscard]] std::size_t JournalPendingJamCount();

// Appends a commit record of `sources` and of `input` (with its size and
// time) and flushes it to disk. Clears the pending JAM records. Returns 0
// (also when the journal is not active), or 1 when the record could not be
// written whole (then nothing of it stays in the file and later commit
// points of the run are refused too).
[[nodiscard]] int JournalCommitPoint(std::string_view input, const JournalSources& sources);

// A commit point made while the toss goes on, for a group of packets:
// the record of `sources` (nullptr, or the journal not active: the barrier
// alone) is built now and its pending JAM records are taken; the sync
// barrier of everything written so far and then the record are made on a
// worker thread. One group at a time: a group still running is waited for
// first. `removeFirst`: the inputs of a group made durable before, which
// the worker deletes ahead of the barrier (the record no longer lists
// them; a crash before it leaves them to the recovery from the record that
// does). Returns 0, or 1 when the group before failed (reported) or the
// journal refuses commit points.
[[nodiscard]] int JournalStartCommitGroup(const JournalSources* sources,
                                          std::vector<std::string> removeFirst = {});
// Waits for the group started last: 0 when its barrier and record were
// made (or none runs), 1 when one failed ("Can't flush the files of a
// commit to disk" or "Can't write to the crash journal" is logged; a failed
// record leaves nothing of itself and the journal refuses later commit
// points). Every other commit point and the end of the journal wait too.
[[nodiscard]] int JournalWaitCommitGroup();

// After the wait: the inputs the worker could not delete (once each).
[[nodiscard]] std::vector<std::string> JournalTakeNotRemoved();

// The same made at once, for the last group of a run of groups: the
// barrier runs here while the group before's runs on the worker; then that
// one's record and this one's follow. Returns 0, or 1 when either failed
// (reported as by JournalWaitCommitGroup).
[[nodiscard]] int JournalCommitGroupNow(const JournalSources* sources);

// Keeps the journal as it stands for the next run's recovery: later commit
// points of this run are refused and EndJournal only closes it.
void HoldJournal();

// The end of the journalled part of a run: withdraws the JAM messages
// written since the last commit (a packet that failed or was stopped),
// writes a last commit record of the state left (not tossing, Hudson
// closed, no keys) and closes the journal. Returns 0, or 1 when something could not be done
// (the journal keeps it for the next run).
[[nodiscard]] int EndJournal(const JournalSources& sources);

// For tests: forgets the run state without writing anything, as a killed
// process would.
void AbandonJournalForTest();

}  // namespace morvo
