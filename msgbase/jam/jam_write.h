// Turning one message of the shared message record into a JAM message and
// appending it to the open base of a JamContext.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/message_record.h"
#include "msgbase/jam/jam_base.h"

namespace morvo {

// Maps a message attribute word (packet / stored-message bits) onto JAM
// attribute bits; `echomail` adds the echomail type bit, else the netmail one.
[[nodiscard]] std::uint32_t JamAttributeOf(std::uint16_t attribute, bool echomail);

// Appends `message` to the base open in `jam` (the caller gave JamInit a
// work buffer, 4096 bytes everywhere). Subfields: sender, addressee,
// subject (enclosed-file subject with the file-attach bit), then one per
// kludge line of the text in text order (MSGID, REPLY, PID, SEEN-BY, PATH,
// FLAGS, TZUTC by id, INTL/FMPT/TOPT dropped, any other whole as an FTS
// kludge), then the lines of `message.seenBy` (only with `keepSeenBy`) and
// of `message.path` (those buffers hold "SEEN-BY: " and "PATH: " lines,
// with or without SOH, CR-ended), then for netmail the origin and
// destination addresses. The kludge lines are cut out of `message.text` in
// place. A subfield that does not fit the work buffer is left out with
// "WARNING: Work buffer for subfields to small" on the console.
//
// Stores under the .jhr lock (`jam.lockAttempts` tries, `jam.lockPauseMs`
// apart): the index record at the number the .jdx size gives, the header
// and subfields (one write) at the end of .jhr, the text at the end of
// .jdt, then the header info with the active count raised. Sizes come from
// the files; no header is read. All writes are positional.
//
// Held mode (`jam.holdLock`): the first message takes the lock, the header
// info and the file sizes as above and keeps them (JamStartHold); every
// further message appends at the sizes the earlier ones left, without
// locking, reading or sizing again, and leaves the header info to
// JamEndHold, which writes it once and releases the lock.
//
// Returns true when the message was stored. False after "Unable to get
// lock on messagebase, try loading SHARE.EXE" or one of the "Error
// writing ..." lines (console only; the caller logs its own failure); a
// failed write cuts .jdx, .jhr and .jdt back to their lengths before the
// message, so the base holds no partial message. After a failed write the
// lock stays held until JamClose (in held mode: until JamEndHold, the
// messages before it still counted).
[[nodiscard]] bool WriteJamMessage(JamContext& jam, MessageRecord& message, bool echomail,
                                   bool keepSeenBy = false);

// Told by WriteJamMessage, under the lock and before the first byte of a
// message is written, which number the message gets, how long .jdx, .jhr
// and .jdt were before it and the header it is about to write (without
// number and signature), so that a message of a toss that is never
// committed can be withdrawn later and told apart from one another program
// stored at the same place. False refuses the message: nothing is written
// and WriteJamMessage fails with "Error writing JAMIDXREC: 10".
using JamAppendObserver = bool (*)(const char* basePath, std::uint32_t msgNum,
                                   std::uint64_t idxSize, std::uint64_t hdrSize,
                                   std::uint64_t txtSize, const JamMessageHeader& header);
// Installs the observer of every later WriteJamMessage (nullptr: none).
void SetJamAppendObserver(JamAppendObserver observer);

}  // namespace morvo
