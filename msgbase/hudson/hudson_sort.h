// Sorting the messages added to a Hudson base in a run by board, (subject)
// and date, renumbering them, and rebuilding the reply chains of the whole
// base from the subjects. Used by the tosser after Toss and Import and by
// the maintenance tool's Sort and Maint.
#pragma once

#include <cstdint>

#include "msgbase/hudson/hudson_options.h"

namespace morvo {

// Works on HudsonPath("MSGHDR") as options.sortNew, useSubject,
// updateReplyChains and sharing stand at the call. The first
// `hudsonBaseSize` headers are old: they keep their places and numbers;
// the headers after them are sorted and renumbered (sortNew). With
// updateReplyChains every header's prevReply and nextReply are set anew.
//
// With sorting the three files MSGHDR, MSGIDX and MSGTOIDX are written in
// the new order under temporary names (MSGHDR.!!!, MSGIDX.!!!,
// MSGTOIDX.!!!), flushed and checked, and only then put in place of the
// base's files; on any failure the temporaries are removed and the base is
// as before ("Can't create sorted/linked message files"). Once the intent
// of the switch-over is on disk the new set is decided: a failure after
// that ("Can't finish switching to the sorted message base files") is
// completed by RecoverHudsonSort. Less free space
// than the three files need skips the sort ("Not enough free diskspace to
// sort new messages"), and sortNew is switched off in `options` for the
// rest of the run; linking is still done then.
//
// Linking alone rewrites the links in place, 248 headers at a time, under
// the sharing lock (with `afterUpdate` options.sharing is switched on first,
// for the rest of the run), and stops as soon as MBUNLOCK.NOW asks for the
// base: the headers not reached keep their old links. A header file that
// cannot be opened for that is fatal ("Can't create purged/packed message
// files", errorlevel 1).
//
// Progress goes to the console; "New messages have been sorted" and "Reply
// chains have been updated" are logged (message base info) when done.
void SortAndLink(HudsonOptions& options, std::uint32_t hudsonBaseSize, bool afterUpdate);

// What a kill during the sort's writing leaves in the base directory, put
// right before the base is used again: a switch-over whose intent
// (MSGHDR.SWI) was written is completed, so all three files are the new
// ones; a new set without it is deleted, so all three stay the old ones.
// Returns 0 (also when there was nothing to do), or 1 when a file could not
// be renamed or deleted ("Can't finish switching to the sorted message base
// files" logged as an error; the intent stays for the next run). Logs
// "Finished switching to the sorted message base files" or "Removed
// unfinished sorted message base files" (message base info) when it did
// something. SortAndLink and the Hudson opens run it.
[[nodiscard]] int RecoverHudsonSort(const HudsonOptions& options);

}  // namespace morvo
