// Turning one message of the shared message record into a JAM message and
// appending it to the open base of a JamContext.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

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
// Buffered held mode (also `jam.bufferAppends`): a held message is not
// written but put into the context's append buffers with the number and
// offsets it would get written at once (the sizes advance as if written,
// the active count is raised); a message that does not fit into what is
// left of a buffer writes the buffered ones out first (JamFlushAppends;
// when that fails, this message is not stored either), and one larger than
// a buffer is then written at once as in held mode.
//
// Returns true when the message was stored (or buffered). False after
// "Unable to get lock on messagebase, try loading SHARE.EXE" or one of the
// "Error writing ..." lines (console only; the caller logs its own
// failure); a failed write cuts .jdx, .jhr and .jdt back to their lengths
// before the message, so the base holds no partial message. After a failed
// write the lock stays held until JamClose (in held mode: until
// JamEndHold, the messages before it still counted).
[[nodiscard]] bool WriteJamMessage(JamContext& jam, MessageRecord& message, bool echomail,
                                   bool keepSeenBy = false);

// Writes out the buffered appends of `jam` (buffered held mode), in this
// order: the observer is told of all of them in one call, then their index
// records, headers with subfields and texts go out in one write per file.
// True when nothing was buffered or all was written. False after "Error
// writing JAMIDXREC: 10" (also when the observer refused the batch),
// "Error writing JAMHDR: 10" or "Error writing message text: 10" on the
// console (code 10): the three files are cut back to their lengths before
// the batch, its messages are taken out of the active count and the hold
// goes on at those lengths.
[[nodiscard]] bool JamFlushAppends(JamContext& jam);
// Forgets the buffered appends of `jam` after the marked ones without
// writing anything: the hold goes on at the file lengths after the marked
// ones and the forgotten ones are no longer counted.
void JamDropAppends(JamContext& jam);
// Tells the observer, in one call, of the buffered appends it was not told
// of yet (their bytes stay buffered). False when it refused them (they
// stay untold).
[[nodiscard]] bool JamJournalAppends(JamContext& jam);
// Marks every buffered append as kept: JamDropAppends no longer takes it back.
void JamMarkAppends(JamContext& jam);

// Told by WriteJamMessage (or JamFlushAppends, for all the messages of a
// batch in one call), under the lock and before the first byte of a
// message is written, the JamAppendNote of each message, so that a message
// of a toss that is never committed can be withdrawn later and told apart
// from one another program stored at the same place. False refuses the
// messages: nothing of them is written and WriteJamMessage (or the write
// out) fails with "Error writing JAMIDXREC: 10".
using JamAppendObserver = bool (*)(const char* basePath, std::span<const JamAppendNote> notes);
// Installs the observer of every later append (nullptr: none).
void SetJamAppendObserver(JamAppendObserver observer);

}  // namespace morvo
