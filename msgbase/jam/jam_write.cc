// WriteJamMessage: header fields, subfields from the kludge lines, CRCs,
// attribute mapping, and the append under the .jhr lock with roll-back.
#include "msgbase/jam/jam_write.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <span>
#include <string_view>
#include <vector>

#include "common/bytes.h"
#include "common/log.h"
#include "common/node_address.h"
#include "platform/dos_system.h"

namespace morvo {
namespace {

constexpr std::uint8_t kSoh = 0x01;
constexpr std::uint8_t kCr = 0x0D;
constexpr std::uint8_t kLf = 0x0A;
constexpr std::uint8_t kSoftCr = 0x8D;
constexpr std::size_t kKludgeMax = 255;   // bytes of a kludge line turned into a subfield
constexpr std::size_t kKeywordMax = 31;

// Message attribute bits of the packet and stored-message formats.
enum MessageAttribute : std::uint16_t {
  kMsgPrivate = 0x0001,
  kMsgCrash = 0x0002,
  kMsgReceived = 0x0004,
  kMsgSent = 0x0008,
  kMsgFileAttached = 0x0010,
  kMsgKillSent = 0x0080,
  kMsgLocal = 0x0100,
  kMsgReturnReceipt = 0x1000,
};

void Console(const char* text) { LogMessage(text, 0); }

void AddField(JamContext& jam, std::uint16_t id, const std::uint8_t* data, std::size_t length) {
  if (length > 0xFFFFFFFFu ||
      !JamAddSubfield(jam, id, data, static_cast<std::uint32_t>(length), jam.fill)) {
    Console("WARNING: Work buffer for subfields to small");
  }
}

void AddText(JamContext& jam, std::uint16_t id, const char* text, std::size_t size) {
  AddField(jam, id, reinterpret_cast<const std::uint8_t*>(text), FixedLength(text, size));
}

bool IsKeyword(const std::uint8_t* kw, std::size_t n, std::string_view name) {
  return n == name.size() && std::memcmp(kw, name.data(), n) == 0;
}

// One kludge line (the bytes after SOH, without CR) into its subfield.
void HandleKludge(JamContext& jam, const std::uint8_t* line, std::size_t len) {
  std::size_t kwEnd = 0;
  while (kwEnd < len && line[kwEnd] != ':' && line[kwEnd] != ' ') ++kwEnd;
  std::size_t v = kwEnd;
  while (v < len && (line[v] == ':' || line[v] == ' ')) ++v;
  const std::uint8_t* value = line + v;
  const std::size_t valueLen = len - v;
  const std::size_t kwLen = kwEnd < kKeywordMax ? kwEnd : kKeywordMax;

  if (IsKeyword(line, kwLen, "INTL") || IsKeyword(line, kwLen, "FMPT") ||
      IsKeyword(line, kwLen, "TOPT")) {
    return;
  }
  if (IsKeyword(line, kwLen, "MSGID")) {
    jam.header.msgIdCrc = JamCrc(value, valueLen);
    AddField(jam, kJamSfMsgId, value, valueLen);
  } else if (IsKeyword(line, kwLen, "REPLY")) {
    jam.header.replyCrc = JamCrc(value, valueLen);
    AddField(jam, kJamSfReplyId, value, valueLen);
  } else if (IsKeyword(line, kwLen, "PID")) {
    AddField(jam, kJamSfPid, value, valueLen);
  } else if (IsKeyword(line, kwLen, "SEEN-BY")) {
    AddField(jam, kJamSfSeenBy2d, value, valueLen);
  } else if (IsKeyword(line, kwLen, "PATH")) {
    AddField(jam, kJamSfPath2d, value, valueLen);
  } else if (IsKeyword(line, kwLen, "FLAGS")) {
    AddField(jam, kJamSfFlags, value, valueLen);
  } else if (IsKeyword(line, kwLen, "TZUTC")) {
    AddField(jam, kJamSfTzUtc, value, valueLen);
  } else {
    AddField(jam, kJamSfFtsKludge, line, len);
  }
}

// Cuts the kludge lines out of the text in place, turning each into its
// subfield. Returns the length of what is left. A kludge line begins with
// SOH where a line begins: at the start of the text, after a CR and the
// CR, LF and soft CR bytes that follow it, or right after a cut kludge
// line (whose CR and following LFs go with it). Kept bytes move down only
// once something has been cut before them.
std::size_t CutKludges(JamContext& jam, std::uint8_t* t, std::size_t len) {
  std::size_t w = 0;       // end of the text kept so far, moved into place
  std::size_t kept = 0;    // start of the kept bytes not yet moved down to w
  std::size_t r = 0;       // where the search goes on
  bool lineStart = true;   // r lies in the line breaks before a line
  auto keep = [&](std::size_t end) {
    if (w != kept) std::memmove(t + w, t + kept, end - kept);
    w += end - kept;
  };
  while (r < len) {
    const void* hit = std::memchr(t + r, kSoh, len - r);
    if (hit == nullptr) break;
    const std::size_t s = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - t);
    // Back over the LF and soft CR bytes before the SOH: a CR before them
    // (or, with none before them, r at a line start) makes it a line start.
    std::size_t q = s;
    while (q > r && (t[q - 1] == kLf || t[q - 1] == kSoftCr)) --q;
    if (!(q > r ? t[q - 1] == kCr : lineStart)) {
      r = s + 1;  // an SOH inside a line is text
      lineStart = false;
      continue;
    }
    keep(s);
    r = s;
    while (r < len && t[r] == kSoh) {
      const void* cr = r + 1 < len ? std::memchr(t + r + 1, kCr, len - r - 1) : nullptr;
      const std::size_t end =
          cr != nullptr ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(cr) - t) : len;
      const std::size_t n = end - (r + 1);
      // The subfield is built before anything is moved over the line:
      // the write position never passes the read position.
      HandleKludge(jam, t + r + 1, n < kKludgeMax ? n : kKludgeMax);
      r = end;
      if (r < len) {
        ++r;
        while (r < len && t[r] == kLf) ++r;
      }
    }
    kept = r;
    lineStart = true;  // r is where the line after the cut ones begins
  }
  keep(len);
  if (w < len) t[w] = 0;
  return w;
}

// The lines of a SEEN-BY or PATH output buffer, each with or without SOH.
void AddKludgeBlock(JamContext& jam, const char* block, std::size_t size) {
  const auto* b = reinterpret_cast<const std::uint8_t*>(block);
  const std::size_t len = FixedLength(b, size);
  std::size_t p = 0;
  while (p < len) {
    while (p < len && (b[p] == kCr || b[p] == kLf || b[p] == kSoh)) ++p;
    if (p == len) break;
    const void* cr = std::memchr(b + p, kCr, len - p);
    std::size_t end = cr != nullptr ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(cr) - b) : len;
    const void* lf = std::memchr(b + p, kLf, end - p);
    if (lf != nullptr) end = static_cast<std::size_t>(static_cast<const std::uint8_t*>(lf) - b);
    const std::size_t n = end - p;
    HandleKludge(jam, b + p, n < kKludgeMax ? n : kKludgeMax);
    p = end;
  }
}

JamAppendObserver gAppendObserver = nullptr;

struct BaseSizes {
  std::uint64_t idx, hdr, txt;
};

// Cuts the three files back to their lengths before the message.
void CutBack(JamContext& jam, const BaseSizes& before) {
  bool ok = jam.ops->truncate(jam, kJamIdxFile, before.idx);
  ok = jam.ops->truncate(jam, kJamHdrFile, before.hdr) && ok;
  ok = jam.ops->truncate(jam, kJamTxtFile, before.txt) && ok;
  if (!ok) Console("Error cutting the JAM messagebase back after a failed write");
}

bool FailStep(JamContext& jam, const BaseSizes& before, const char* what) {
  char line[96];
  std::snprintf(line, sizeof line, "%s: %d", what, jam.jamError);
  Console(line);
  int code = jam.jamError;
  CutBack(jam, before);
  jam.jamError = code;
  return false;
}

// Takes the lock (`jam.lockAttempts` tries, `jam.lockPauseMs` apart) with
// the header info and the three file sizes, unless held mode holds them
// already. In held mode a lock this process holds on the same base through
// another context is given up first: it would refuse ours.
bool BeginAppend(JamContext& jam, BaseSizes& sizes) {
  if (jam.holding) {
    sizes = {jam.heldIdxSize, jam.heldHdrSize, jam.heldTxtSize};
    return true;
  }
  if (jam.holdLock) (void)JamEndHolds(jam.basePath);
  bool locked = false;
  for (int attempt = 0; attempt < jam.lockAttempts; ++attempt) {
    if (attempt > 0 && jam.lockPauseMs > 0) plat::SleepMs(jam.lockPauseMs);
    if (JamLock(jam, true)) {
      locked = true;
      break;
    }
    if (jam.jamError == kJamNotOpen) break;  // no retry makes a closed base open
  }
  if (!locked) {
    Console("Unable to get lock on messagebase, try loading SHARE.EXE");
    return false;
  }
  const std::int64_t idxSize = jam.ops->size(jam, kJamIdxFile);
  const std::int64_t hdrSize = jam.ops->size(jam, kJamHdrFile);
  const std::int64_t txtSize = jam.ops->size(jam, kJamTxtFile);
  if (idxSize < 0 || hdrSize < 0 || txtSize < 0) {
    // Not a write yet: nothing to cut back. Held mode keeps no lock it
    // could not use.
    if (jam.holdLock) {
      JamStartHold(jam);
      (void)JamEndHold(jam);
    }
    jam.jamError = kJamSeekFailed;
    char line[64];
    std::snprintf(line, sizeof line, "Error writing JAMIDXREC: %d", jam.jamError);
    Console(line);
    return false;
  }
  sizes = {static_cast<std::uint64_t>(idxSize), static_cast<std::uint64_t>(hdrSize),
           static_cast<std::uint64_t>(txtSize)};
  if (jam.holdLock) JamStartHold(jam);
  return true;
}

// Writes the index record, the header with its subfields (one gather
// write) and the text of message `msgNum` at the places `before` gives.
// On a failure the files are cut back to `before`.
bool AppendAt(JamContext& jam, std::uint32_t msgNum, const BaseSizes& before,
              const std::uint8_t* text) {
  if (!JamWriteIndex(jam, msgNum)) return FailStep(jam, before, "Error writing JAMIDXREC");
  jam.header.msgNum = msgNum;
  std::memcpy(jam.header.signature, kJamSignature, sizeof kJamSignature);
  jam.header.revision = 1;
  std::uint8_t image[jmh::kSize];
  EncodeJamMessageHeader(jam.header, image);
  const std::span<const std::uint8_t> parts[2] = {{image, sizeof image},
                                                  {jam.workBuffer.get(), jam.fill}};
  if (!jam.ops->writeGatherAt(jam, kJamHdrFile, before.hdr, {parts, jam.fill > 0 ? 2u : 1u})) {
    jam.jamError = kJamWriteFailed;
    // Which of the two went wrong, by how far the file got.
    const std::int64_t reached = jam.ops->size(jam, kJamHdrFile);
    if (jam.fill > 0 && reached >= static_cast<std::int64_t>(before.hdr + jmh::kSize)) {
      Console("Error writing SubFields");
      CutBack(jam, before);
      jam.jamError = kJamWriteFailed;
      return false;
    }
    return FailStep(jam, before, "Error writing JAMHDR");
  }
  if (jam.header.txtLen > 0 &&
      !jam.ops->writeAt(jam, kJamTxtFile, before.txt, text, jam.header.txtLen)) {
    jam.jamError = kJamWriteFailed;
    return FailStep(jam, before, "Error writing message text");
  }
  jam.jamError = kJamOk;
  return true;
}

// Held mode goes on from what the files hold after a cut-back to `before`.
void ResumeHeldAt(JamContext& jam, const BaseSizes& before) {
  const std::int64_t sizes[3] = {jam.ops->size(jam, kJamIdxFile), jam.ops->size(jam, kJamHdrFile),
                                 jam.ops->size(jam, kJamTxtFile)};
  jam.heldIdxSize = sizes[0] < 0 ? before.idx : static_cast<std::uint64_t>(sizes[0]);
  jam.heldHdrSize = sizes[1] < 0 ? before.hdr : static_cast<std::uint64_t>(sizes[1]);
  jam.heldTxtSize = sizes[2] < 0 ? before.txt : static_cast<std::uint64_t>(sizes[2]);
}

// What the observer is told of the message in `jam` (number `msgNum`, at
// the places `before` gives).
JamAppendNote NoteOf(const JamContext& jam, std::uint32_t msgNum, const BaseSizes& before) {
  JamAppendNote note;
  note.msgNum = msgNum;
  note.idxSize = before.idx;
  note.hdrSize = before.hdr;
  note.txtSize = before.txt;
  note.header = jam.header;
  return note;
}

bool Fits(const std::vector<std::uint8_t>& buffer, std::size_t more, std::uint32_t size) {
  return buffer.size() + more <= size;
}

// Puts the message of `jam` (number `msgNum`, at the places `before`
// gives) into the append buffers. False when it does not fit.
bool BufferAppend(JamContext& jam, std::uint32_t msgNum, const BaseSizes& before,
                  const std::uint8_t* text) {
  const std::uint32_t size = jam.appendBufferSize;
  if (!jam.appends) {
    jam.appends.reset(new (std::nothrow) JamAppendBuffer);
    if (!jam.appends) return false;
    // Full size at once: a buffer never grows past it (Fits), so it is
    // never moved while it fills.
    jam.appends->idx.reserve(size);
    jam.appends->hdr.reserve(size);
    jam.appends->txt.reserve(size);
  }
  JamAppendBuffer& b = *jam.appends;
  const std::size_t hdrBytes = jmh::kSize + jam.fill;
  if (!Fits(b.idx, jix::kSize, size) || !Fits(b.hdr, hdrBytes, size) ||
      !Fits(b.txt, jam.header.txtLen, size))
    return false;
  if (b.notes.empty()) {
    b.idxAt = static_cast<std::uint64_t>(msgNum - jam.info.baseMsgNum) * jix::kSize;
    b.idxSize = before.idx;
    b.hdrSize = before.hdr;
    b.txtSize = before.txt;
  }
  b.notes.push_back(NoteOf(jam, msgNum, before));
  std::uint8_t index[jix::kSize];
  EncodeJamIndexRecord(jam.index, index);
  b.idx.insert(b.idx.end(), index, index + sizeof index);
  jam.header.msgNum = msgNum;
  std::memcpy(jam.header.signature, kJamSignature, sizeof kJamSignature);
  jam.header.revision = 1;
  std::uint8_t image[jmh::kSize];
  EncodeJamMessageHeader(jam.header, image);
  b.hdr.insert(b.hdr.end(), image, image + sizeof image);
  b.hdr.insert(b.hdr.end(), jam.workBuffer.get(), jam.workBuffer.get() + jam.fill);
  b.txt.insert(b.txt.end(), text, text + jam.header.txtLen);
  return true;
}

// Empties the buffers and takes their messages out of the counts.
void ForgetBuffered(JamContext& jam) {
  JamAppendBuffer& b = *jam.appends;
  const auto count = static_cast<std::uint32_t>(b.notes.size());
  if (b.marked > 0) jam.lostMarked = true;
  jam.info.activeMsgs -= count;
  jam.heldAppends -= count;
  b.idx.clear();
  b.hdr.clear();
  b.txt.clear();
  b.notes.clear();
  b.journalled = b.marked = b.markIdx = b.markHdr = b.markTxt = 0;
}

// Tells the observer of notes[journalled..].
bool TellObserver(JamContext& jam) {
  JamAppendBuffer& b = *jam.appends;
  if (b.journalled >= b.notes.size()) return true;
  const std::span<const JamAppendNote> notes(b.notes.data() + b.journalled,
                                             b.notes.size() - b.journalled);
  if (gAppendObserver != nullptr && !gAppendObserver(jam.basePath, notes)) return false;
  b.journalled = b.notes.size();
  return true;
}

}  // namespace

void SetJamAppendObserver(JamAppendObserver observer) { gAppendObserver = observer; }

bool JamFlushAppends(JamContext& jam) {
  if (!jam.appends || jam.appends->notes.empty()) return true;
  JamAppendBuffer& b = *jam.appends;
  const BaseSizes before{b.idxSize, b.hdrSize, b.txtSize};
  const char* what = nullptr;
  jam.jamError = kJamWriteFailed;
  if (!TellObserver(jam)) {
    // Refused: nothing was written.
    Console("Error writing JAMIDXREC: 10");
    jam.heldIdxSize = before.idx;
    jam.heldHdrSize = before.hdr;
    jam.heldTxtSize = before.txt;
    ForgetBuffered(jam);
    return false;
  }
  if (!jam.ops->writeAt(jam, kJamIdxFile, b.idxAt, b.idx.data(), b.idx.size()))
    what = "Error writing JAMIDXREC";
  else if (!jam.ops->writeAt(jam, kJamHdrFile, b.hdrSize, b.hdr.data(), b.hdr.size()))
    what = "Error writing JAMHDR";
  else if (!b.txt.empty() &&
           !jam.ops->writeAt(jam, kJamTxtFile, b.txtSize, b.txt.data(), b.txt.size()))
    what = "Error writing message text";
  if (what != nullptr) {
    (void)FailStep(jam, before, what);
    ResumeHeldAt(jam, before);
    ForgetBuffered(jam);
    jam.jamError = kJamWriteFailed;
    return false;
  }
  b.idx.clear();
  b.hdr.clear();
  b.txt.clear();
  b.notes.clear();
  b.journalled = b.marked = b.markIdx = b.markHdr = b.markTxt = 0;
  jam.jamError = kJamOk;
  return true;
}

void JamDropAppends(JamContext& jam) {
  if (!jam.appends || jam.appends->notes.size() <= jam.appends->marked) return;
  JamAppendBuffer& b = *jam.appends;
  const auto count = static_cast<std::uint32_t>(b.notes.size() - b.marked);
  jam.info.activeMsgs -= count;
  jam.heldAppends -= count;
  b.notes.resize(b.marked);
  b.idx.resize(b.markIdx);
  b.hdr.resize(b.markHdr);
  b.txt.resize(b.markTxt);
  if (b.journalled > b.marked) b.journalled = b.marked;
  jam.heldIdxSize = b.marked > 0 ? b.idxAt + b.markIdx : b.idxSize;
  jam.heldHdrSize = b.hdrSize + b.markHdr;
  jam.heldTxtSize = b.txtSize + b.markTxt;
}

bool JamJournalAppends(JamContext& jam) { return !jam.appends || TellObserver(jam); }

void JamMarkAppends(JamContext& jam) {
  if (!jam.appends) return;
  JamAppendBuffer& b = *jam.appends;
  b.marked = b.notes.size();
  b.markIdx = b.idx.size();
  b.markHdr = b.hdr.size();
  b.markTxt = b.txt.size();
}

std::uint32_t JamAttributeOf(std::uint16_t attribute, bool echomail) {
  std::uint32_t a = echomail ? kJamTypeEcho : kJamTypeNet;
  if (attribute & kMsgPrivate) a |= kJamPrivate;
  if (attribute & kMsgReceived) a |= kJamRead;
  if (attribute & kMsgLocal) a |= kJamLocal;
  if (attribute & kMsgKillSent) a |= kJamKillSent;
  if (attribute & kMsgSent) a |= kJamSent;
  if (attribute & kMsgFileAttached) a |= kJamFileAttach;
  if (attribute & kMsgCrash) a |= kJamCrash;
  if (attribute & kMsgReturnReceipt) a |= kJamReceiptReq;
  return a;
}

bool WriteJamMessage(JamContext& jam, MessageRecord& message, bool echomail, bool keepSeenBy) {
  // Header.
  jam.index.userCrc = kJamNoCrc;
  jam.index.hdrOffset = 0;
  jam.header = JamMessageHeader{};
  jam.header.msgIdCrc = kJamNoCrc;
  jam.header.replyCrc = kJamNoCrc;
  jam.header.passwordCrc = kJamNoCrc;
  jam.fill = 0;

  AddText(jam, kJamSfSenderName, message.fromName, sizeof message.fromName);
  const std::size_t toLen = FixedLength(message.toName, sizeof message.toName);
  jam.index.userCrc = JamCrc(message.toName, toLen);
  AddText(jam, kJamSfReceiverName, message.toName, sizeof message.toName);
  AddText(jam, (message.attribute & kMsgFileAttached) ? kJamSfEnclosedFile : kJamSfSubject,
          message.subject, sizeof message.subject);

  jam.header.dateWritten = JamTime(static_cast<int>(message.year) - 1900,
                                   static_cast<int>(message.month) - 1, message.day, message.hour,
                                   message.minute, message.second);
  jam.header.dateProcessed = JamTimeNow();
  jam.header.attribute = JamAttributeOf(message.attribute, echomail);

  // Kludges out of the text, then the SEEN-BY and PATH output.
  auto* text = reinterpret_cast<std::uint8_t*>(message.text);
  const std::size_t txtLen = CutKludges(jam, text, FixedLength(text, sizeof message.text));
  if (keepSeenBy) AddKludgeBlock(jam, message.seenBy, sizeof message.seenBy);
  AddKludgeBlock(jam, message.path, sizeof message.path);

  if (!echomail) {
    char address[kAddressTextSize];
    (void)FormatAddressTo(address, sizeof address, message.origin);
    AddField(jam, kJamSfOrigAddress, reinterpret_cast<const std::uint8_t*>(address),
             std::strlen(address));
    (void)FormatAddressTo(address, sizeof address, message.destination);
    AddField(jam, kJamSfDestAddress, reinterpret_cast<const std::uint8_t*>(address),
             std::strlen(address));
  }

  // Storing, under the lock.
  BaseSizes before{};
  if (!BeginAppend(jam, before)) return false;
  const std::uint64_t number = before.idx / jix::kSize + jam.info.baseMsgNum;
  if (number > 0xFFFFFFFFu || before.hdr > 0xFFFFFFFEu || before.txt + txtLen > 0xFFFFFFFFu) {
    jam.jamError = kJamSeekFailed;
    char line[64];
    std::snprintf(line, sizeof line, "Error writing JAMIDXREC: %d", jam.jamError);
    Console(line);
    return false;
  }
  const auto msgNum = static_cast<std::uint32_t>(number);
  jam.index.hdrOffset = static_cast<std::uint32_t>(before.hdr);
  jam.header.txtOffset = static_cast<std::uint32_t>(before.txt);
  jam.header.txtLen = static_cast<std::uint32_t>(txtLen);
  jam.header.subfieldLen = jam.fill;
  bool buffered = false;
  if (jam.holding && jam.bufferAppends) {
    buffered = BufferAppend(jam, msgNum, before, text);
    if (!buffered && jam.appends && !jam.appends->notes.empty()) {
      // Full: the buffered messages go out first, at the places before
      // this one, which then starts the next batch.
      if (!JamFlushAppends(jam)) return false;
      buffered = BufferAppend(jam, msgNum, before, text);
    }
  }
  if (!buffered) {
    const JamAppendNote note = NoteOf(jam, msgNum, before);
    if (gAppendObserver != nullptr && !gAppendObserver(jam.basePath, {&note, 1})) {
      jam.jamError = kJamWriteFailed;
      Console("Error writing JAMIDXREC: 10");
      return false;
    }
    if (!AppendAt(jam, msgNum, before, text)) {
      if (jam.holding) ResumeHeldAt(jam, before);
      return false;
    }
  }

  ++jam.info.activeMsgs;
  if (jam.holding) {
    // The header info waits for JamEndHold.
    ++jam.heldAppends;
    jam.heldIdxSize = (before.idx / jix::kSize + 1) * jix::kSize;
    jam.heldHdrSize = before.hdr + jmh::kSize + jam.fill;
    jam.heldTxtSize = before.txt + txtLen;
  } else if (!JamUnlock(jam, true) && jam.jamError != kJamLockFailed) {
    // The header info was not written (a failed release alone leaves the
    // message stored, and JamClose releases the lock).
    --jam.info.activeMsgs;
    (void)FailStep(jam, before, "Error writing JAM header info");
    // Put the record as it was back over a partly written one.
    int code = jam.jamError;
    (void)JamWriteInfo(jam);
    jam.jamError = code;
    return false;
  }
  jam.header = JamMessageHeader{};
  return true;
}

}  // namespace morvo
