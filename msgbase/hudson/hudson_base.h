// The tosser's append path into the Hudson base: messages are buffered in
// runs of 104 headers and 200 text blocks, made permanent per packet by
// CommitHudsonPacket and withdrawn back to the last commit by
// CloseHudsonForToss. Works on the files HudsonPath names: the temporary
// base (.MRV) while sharing is on, the real files otherwise.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "common/message_record.h"
#include "msgbase/hudson/hudson_options.h"
#include "msgbase/hudson/hudson_records.h"
#include "msgbase/hudson/hudson_text.h"
#include "platform/dos_file.h"

namespace morvo {

// The number of headers in HudsonPath("MSGHDR"), 0 when missing: the
// caller's hudsonBaseSize.
[[nodiscard]] std::uint32_t MeasureHudsonBase(const HudsonOptions& options);

// Told before the append path writes to its files: how many headers and
// text blocks the files hold at most once the write is done and, when it
// writes MSGINFO (or at the open, for what it holds then), the CRC of the
// record it writes. The crash journal records it, so that its recovery can
// tell what a killed run appended from what another program stored after
// it (which changes MSGINFO too). A false answer (not recorded) fails the
// write.
struct HudsonAppendNote {
  std::uint32_t headers = 0, blocks = 0;
  bool info = false;
  std::uint32_t infoCrc = 0;  // CrcExactCounted of the 406-byte record
};
using HudsonAppendObserver = bool (*)(const HudsonAppendNote& note);
void SetHudsonAppendObserver(HudsonAppendObserver observer);

// State of the append path, one per run.
struct HudsonToss {
  const HudsonOptions* options = nullptr;
  bool open = false;
  std::string infoPath;  // HudsonPath("MSGINFO") at the open: the files stay those of the open
  HudsonInfo working, committed;
  plat::DosFile hdr, txt, idx, toIdx;
  std::unique_ptr<std::uint8_t[]> headerBuf, idxBuf, toIdxBuf;  // 104 records each
  std::size_t headerCount = 0;  // headers buffered
  HudsonTextSink text;          // 200 blocks
  std::uint64_t rollbackHeaders = 0, rollbackBlocks = 0;  // file sizes at the last commit
  std::uint32_t provisionalMessages = 0;  // added since the last commit
  std::uint32_t messages = 0;             // made permanent in this run
  std::uint64_t writeCalls = 0;           // writes issued to the four files
  std::uint64_t fileHeaders = 0;          // headers written to MSGHDR
  std::uint64_t notedHeaders = 0, notedBlocks = 0;  // the extent told to the observer
  // HudsonHeaderPrint of the newest header added, and of the newest
  // committed one (hasPrint: there is one).
  std::uint32_t lastPrint = 0, committedPrint = 0;
  bool hasLast = false, hasCommitted = false;
};

// A fingerprint of a header's fields that stay as written when a reader
// marks it read or received: number, blocks, board, date and sender.
[[nodiscard]] std::uint32_t HudsonHeaderPrint(Bytes image);

// Reads HudsonPath("MSGINFO") (zero when missing or short) as the working
// and committed info, allocates the buffers and opens MSGHDR, MSGTXT,
// MSGTOIDX and MSGIDX (read/write, created, deny-none) at their ends. The
// roll-back point is their present size. `options` must outlive the state.
// Fatal: "Not enough memory to allocate message base file buffers"
// (errorlevel 2), "Can't open message base files for output" (errorlevel 1).
void OpenHudsonForToss(const HudsonOptions& options, HudsonToss& toss);

// Buffers one message on `board` and counts it in the pending
// hudsonMessages of gRunStats. Board 0 stores nothing and returns 0.
// Without `keepSeenBy` the message's seenBy output is emptied first. The
// AREA line is stored only on the bad and the duplicate board. With
// "Remove 'Re:'" the message's subject loses its reply prefixes. Returns 0,
// or 1 (logged): message number beyond 32767, block number beyond 65535, a
// short write, the path not open.
[[nodiscard]] int AddHudsonMessage(HudsonToss& toss, MessageRecord& message, unsigned board,
                                   bool keepSeenBy);

// Writes the buffered headers, MSGIDX and MSGTOIDX entries, then the text
// blocks. Returns 0, or 1 when a write was short.
[[nodiscard]] int FlushHudsonBuffers(HudsonToss& toss);

// Makes everything added so far permanent: writes what is still buffered,
// flushes the four files to disk, and unless "Quick toss" is on writes the
// committed info to HudsonPath("MSGINFO") (fatal "Can't open file
// MsgInfo.BBS for output", errorlevel 1); then the roll-back point moves to
// the present sizes and options.promoteCounters runs. Returns 0, or 1 when a
// write or the flush failed (nothing is committed then).
[[nodiscard]] int CommitHudsonPacket(HudsonToss& toss);

// Cuts the four files back to the roll-back point, closes them, frees the
// buffers and writes the committed info (fatal as in commit). Withdraws
// whatever was added after the last commit. Nothing happens when not open.
void CloseHudsonForToss(HudsonToss& toss);

// Writes `info` to `path` (created when missing) at offset 0 and, with
// `flush`, flushes it. Returns 0 or 1.
[[nodiscard]] int WriteHudsonInfoFile(const HudsonOptions& options, const std::string& path,
                                      const HudsonInfo& info, bool flush = true);
// Reads `path` into `info`: all zero when missing or short. Returns 0, or
// 1 on a read error.
[[nodiscard]] int ReadHudsonInfoFile(const HudsonOptions& options, const std::string& path,
                                     HudsonInfo& info);

// Fills the names, subject and the netmail fields of `h` from `message`:
// msgAttr gets 0x08 for a private message; a netmail also 0x04, netAttr
// from kill/sent, crash and file attach (plus `netAttrBase`), the six
// address fields and the cost. Names and subject are length-prefixed and
// zero-filled. Does not touch number, blocks, date or board.
void FillHudsonHeaderFields(const MessageRecord& message, bool netmail, std::uint8_t netAttrBase,
                            HudsonHeader& h);

// Appends one header with its MSGIDX and MSGTOIDX entries to three open
// files. Returns 0, or 1 on a short write.
[[nodiscard]] int WriteHudsonHeaderRecords(plat::DosFile& hdr, plat::DosFile& idx,
                                           plat::DosFile& toIdx, const HudsonHeader& h);

}  // namespace morvo
