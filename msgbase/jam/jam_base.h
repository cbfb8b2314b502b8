// The access layer of one JAM message base: open, create, lock, read,
// scan and append through a JamContext. The layer never logs; it reports
// through its results, `jamError` and `osError`. All file access goes
// through the context's file primitives (disk ones by default), which a
// test may replace to inject failures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "msgbase/jam/jam_records.h"
#include "platform/dos_file.h"

namespace morvo {

// The four files of a base, in the order they are opened.
enum JamFile : int { kJamHdrFile = 0, kJamTxtFile = 1, kJamIdxFile = 2, kJamLrdFile = 3 };
inline constexpr int kJamFileCount = 4;

// `jamError` codes.
enum JamError : int {
  kJamOk = 0,
  kJamAlreadyOpen = 4,   // open and create then succeed without doing anything
  kJamNotOpen = 5,
  kJamNotLocked = 6,     // writes need the lock
  kJamSeekFailed = 7,
  kJamReadFailed = 9,    // read failed or short
  kJamWriteFailed = 10,  // write failed or short
  kJamNoCurrent = 12,
  kJamEndOfText = 14,    // a text read then succeeds with nothing read
  kJamLockFailed = 15,
  kJamNoLastRead = 16,
  kJamNoMore = 18,       // no further message in the direction of a scan
  kJamBadSignature = 19,
  kJamBadRevision = 20,
  kJamBelowBase = 21,    // message number below baseMsgNum
};

inline constexpr std::size_t kJamPathMax = 200;
inline constexpr std::uint32_t kJamWorkBufferSize = 4096;  // what every caller gives JamInit
inline constexpr std::size_t kJamIoChunk = 65280;          // largest amount moved per system call
inline constexpr int kJamLockAttempts = 15;
inline constexpr int kJamLockPauseMs = 200;
// Bytes each of the three append buffers of a base holds (one system call
// each when written out).
inline constexpr std::uint32_t kJamAppendBufferSize = kJamIoChunk;

struct JamContext;

// What an append tells the observer (jam_write.h) before the first byte
// of its message is written: the message number, the lengths of .jdx,
// .jhr and .jdt before it, and its header without number and signature.
struct JamAppendNote {
  std::uint32_t msgNum = 0;
  std::uint64_t idxSize = 0, hdrSize = 0, txtSize = 0;
  JamMessageHeader header{};
};

// The appends of a base in buffered held mode not written yet: their index
// records, headers with subfields and texts, each one after another as they
// go into the files, which were `idxSize`, `hdrSize` and `txtSize` bytes
// long before the first of them (its index record goes at `idxAt`).
// The first `journalled` notes were told to the observer already; the
// first `marked` messages (and `markIdx`, `markHdr`, `markTxt` bytes of the
// buffers) belong to packets whose toss is done, so that JamDropAppends
// takes back only what came after them.
struct JamAppendBuffer {
  std::vector<std::uint8_t> idx, hdr, txt;
  std::vector<JamAppendNote> notes;
  std::uint64_t idxAt = 0, idxSize = 0, hdrSize = 0, txtSize = 0;
  std::size_t journalled = 0;
  std::size_t marked = 0, markIdx = 0, markHdr = 0, markTxt = 0;
};

// The file primitives. `file` is a JamFile. Each failing primitive leaves
// the DOS error in the context's `osError`.
struct JamFileOps {
  // Opens (create: creates or truncates) the file of `file`, read/write,
  // deny-none. Returns kDosOk or a DOS error.
  int (*open)(JamContext& jam, int file, bool create);
  void (*close)(JamContext& jam, int file);
  // Bytes read (short at end of file), or -1 on error.
  std::int64_t (*read)(JamContext& jam, int file, std::uint8_t* buf, std::size_t n);
  // True only when all `n` bytes were written.
  bool (*write)(JamContext& jam, int file, const std::uint8_t* buf, std::size_t n);
  bool (*seek)(JamContext& jam, int file, std::uint64_t offset);
  // Size in bytes, or -1.
  std::int64_t (*size)(JamContext& jam, int file);
  bool (*truncate)(JamContext& jam, int file, std::uint64_t length);
  // Takes (take true) or releases the write lock on byte 0 of .jhr without
  // waiting. Returns kDosOk or a DOS error (kLockViolation when held elsewhere).
  int (*lock)(JamContext& jam, bool take);
  // Positional reads and writes: the file position stays where it is.
  // Bytes read (short at end of file) or -1; the writes are true only when
  // every byte was written. The gather write puts `parts` one after
  // another at `offset` in one system call.
  std::int64_t (*readAt)(JamContext& jam, int file, std::uint64_t offset, std::uint8_t* buf,
                         std::size_t n);
  bool (*writeAt)(JamContext& jam, int file, std::uint64_t offset, const std::uint8_t* buf,
                  std::size_t n);
  bool (*writeGatherAt)(JamContext& jam, int file, std::uint64_t offset,
                        std::span<const std::span<const std::uint8_t>> parts);
};

// The primitives on the real files.
extern const JamFileOps kJamDiskOps;

// The handle of one JAM base.
struct JamContext {
  char basePath[kJamPathMax + 1] = {};
  std::unique_ptr<std::uint8_t[]> workBuffer;
  std::uint32_t workSize = 0;
  // Bytes of subfields actually held in the work buffer after a header
  // read or a scan step (at most workSize).
  std::uint32_t workFill = 0;
  plat::DosFile files[kJamFileCount];
  bool isOpen = false;
  bool isLocked = false;
  int osError = 0;
  int jamError = 0;
  std::uint32_t currentMsg = 0;
  JamIndexRecord index{};
  JamMessageHeader header{};
  JamHeaderInfo info{};
  JamLastRead lastRead{};
  std::uint32_t lastReadRecord = 0;
  std::uint32_t textPos = 0;   // bytes of the current text already read
  std::uint32_t fill = 0;      // work-buffer fill while subfields are added
  const JamFileOps* ops = &kJamDiskOps;
  void* opsData = nullptr;     // for replacement primitives
  // Lock attempts of a message write, and the pause between two of them:
  // the lock call never waits, so the pause gives another program holding
  // the byte time to finish, as the DOS lock call's own retries did.
  int lockAttempts = kJamLockAttempts;
  int lockPauseMs = kJamLockPauseMs;
  // Held mode (set `holdLock` before the first append): the lock taken by
  // the first message appended stays held, and the header info read then
  // and the three file sizes are kept and advanced by every further
  // append, until JamEndHold. `holding` while the lock is held that way;
  // `heldAppends` counts the messages appended meanwhile.
  bool holdLock = false;
  bool holding = false;
  std::uint32_t heldAppends = 0;
  std::uint64_t heldIdxSize = 0, heldHdrSize = 0, heldTxtSize = 0;
  JamContext* nextHolding = nullptr;  // the process's list of holding contexts
  // Buffered held mode (set with `holdLock`): the appends of a hold are
  // kept in `appends` (each of its three buffers up to `appendBufferSize`
  // bytes) and written out in one write per file by JamFlushAppends
  // (jam_write.h), which JamEndHold, JamClose and a read of the base through
  // this context call first.
  bool bufferAppends = false;
  std::uint32_t appendBufferSize = kJamAppendBufferSize;
  std::unique_ptr<JamAppendBuffer> appends;
  // Set when a failed write-out took back marked appends (see
  // JamMarkAppends): messages of packets already done are gone from the
  // base. Cleared by the caller.
  bool lostMarked = false;
};

// A scan filter: called when a header and (a piece of) its subfields are in
// the context. Returns 0 to take the message, 1 to ask for the next piece
// of subfields, anything else to go on with the next message.
using JamFilter = int (*)(JamContext& jam, void* user);

// Clears the context, allocates a work buffer of `workSize` bytes, copies
// `basePath` (path and base name, no extension; cut to 200 characters) and
// installs the disk primitives. False when memory is short.
[[nodiscard]] bool JamInit(JamContext& jam, const char* basePath, std::uint32_t workSize);
// Closes the base if open, frees the work buffer, clears the path. True.
bool JamDeinit(JamContext& jam);

// Opens the files of an existing base and reads its header info. True when
// open (also when it already was: code 4). False when the .jhr cannot be
// opened (no code; `osError` 2 = the base does not exist) or read (9), or a
// companion file cannot be opened; a missing .jdt, .jdx or .jlr next to an
// existing .jhr is created empty, so a caller never takes a damaged base for
// a missing one and creates over it. What a pack left beside the base is
// finished or discarded first (RecoverJamPack, jam_pack.h); when that
// cannot be done: false, code 15.
[[nodiscard]] bool JamOpen(JamContext& jam);
// Creates (or truncates) the four files with a fresh header info
// (baseMsgNum 1). True when open (also when it already was: code 4).
// Never over what a pack left: a decided switch-over is finished and the
// base it leaves is opened instead; work files are discarded (false, code
// 15, when that cannot be done).
[[nodiscard]] bool JamCreate(JamContext& jam);
// Releases a held lock (without writing the header info, also in held
// mode: see JamEndHold; buffered appends are written out first) and closes
// the files. True; code 5 when the base
// was not open.
bool JamClose(JamContext& jam);

// Takes the lock on byte 0 of .jhr (when not held yet; 15 when it cannot be
// had: no retry here) and with `readInfo` reads the header info.
[[nodiscard]] bool JamLock(JamContext& jam, bool readInfo);
// With `writeInfo` writes the header info (modCounter raised, taken back
// when the write fails; a failed write keeps the lock), then releases the lock.
[[nodiscard]] bool JamUnlock(JamContext& jam, bool writeInfo);
[[nodiscard]] bool JamReadInfo(JamContext& jam);
[[nodiscard]] bool JamWriteInfo(JamContext& jam);

// Held mode. JamStartHold enters it on an open, locked base (the appender
// does this). JamEndHold leaves it: it writes out buffered appends first
// (JamFlushAppends; a failure there makes it false, code 10, after it has
// done the rest), then with messages appended meanwhile it
// writes the header info once (modCounter raised; the caller's appends
// raised activeMsgs), then releases the lock. When that write fails (false,
// code 10) the record as it was before the hold is put back and the lock
// is released all the same, so that no other program waits on a base this
// process no longer appends to. True when not in
// held mode. A holding context must leave held mode (JamEndHold,
// JamClose or JamDeinit) before it is destroyed.
void JamStartHold(JamContext& jam);
[[nodiscard]] bool JamEndHold(JamContext& jam);
// JamEndHold for every context of this process in held mode whose base is
// `basePath` (case-blind; nullptr: every base). False when a header info
// could not be written. Anything that opens a base with a context of its
// own and locks it calls this first: our own held lock would refuse it.
bool JamEndHolds(const char* basePath = nullptr);

// Reads the index record of `msgNum`, which becomes the current message.
[[nodiscard]] bool JamReadIndex(JamContext& jam, std::uint32_t msgNum);
// Index record, header and (withSubfields) min(subfieldLen, workSize)
// bytes of subfields into the work buffer.
[[nodiscard]] bool JamReadHeader(JamContext& jam, std::uint32_t msgNum, bool withSubfields);
// From `from` on (forward or backward), finds the first message the filter
// takes; it is then the current message. False with 18 (or 9 at the end of
// .jdx going forward) when none is left.
[[nodiscard]] bool JamScan(JamContext& jam, std::uint32_t from, bool forward, JamFilter filter,
                           void* user = nullptr);
// Reads the next piece of the current text: up to `size` bytes into
// `buffer`, `*got` the number read. `fromStart` starts at the text's
// beginning. At the end of the text: true, nothing read, code 14.
[[nodiscard]] bool JamReadText(JamContext& jam, std::uint8_t* buffer, std::uint32_t size,
                               bool fromStart, std::uint32_t* got = nullptr);
// Sets the sent bit and dateProcessed = now in the current header and
// rewrites it.
[[nodiscard]] bool JamMarkProcessed(JamContext& jam);

// Writing (open and locked base): the current index record at `msgNum`;
// a new header for `msgNum` at the index record's hdrOffset; `length` bytes
// of text (with `seek` at the header's txtOffset, else where .jdt stands).
[[nodiscard]] bool JamWriteIndex(JamContext& jam, std::uint32_t msgNum);
[[nodiscard]] bool JamWriteHeader(JamContext& jam, std::uint32_t msgNum);
[[nodiscard]] bool JamWriteText(JamContext& jam, const std::uint8_t* text, std::uint32_t length,
                                bool seek);
// Appends one subfield (8-byte head and `length` bytes) to the work buffer
// at `fill`, advancing it. False, nothing written, when it does not fit.
[[nodiscard]] bool JamAddSubfield(JamContext& jam, std::uint16_t id, const std::uint8_t* data,
                                  std::uint32_t length, std::uint32_t& fill);

// Seconds since 1 January 1970 of a local date and time taken as it is (no
// time-zone correction): year since 1900, month 0-11, day 1-31. Leap years
// are the Gregorian ones; the result is unsigned 32-bit, dates before 1970
// give 0 and dates past 2106-02-07 give 0xFFFFFFFF.
[[nodiscard]] std::uint32_t JamTime(int year, int month, int day, int hour, int minute,
                                    int second);
// JamTime of the current local date and time.
[[nodiscard]] std::uint32_t JamTimeNow();

}  // namespace morvo
