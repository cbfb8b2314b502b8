// One message read out of a base on its way out: netmail of a Hudson
// netmail board becomes a temporary stored message of the netmail
// directory; echomail gets tear line, origin, TID, AREA, SEEN-BY and PATH
// and goes into the outbound packets of its area's nodes, with a copy
// into "Sent echomail" and its key in the duplicate ring. Everything waits
// for the batch (scan_batch.h), which marks the message sent.
#pragma once

#include <cstdint>

#include "common/message_record.h"

namespace morvo {

// Forgets the tear line built for the run (the start of a run).
void ResetExportState();

// The tear line of the run (built at the first call from "Tearline" and
// the custom text): "" for the kinds without one. `tid`: the TID line, ""
// for the kinds without one.
[[nodiscard]] const char* ExportTearLine();
[[nodiscard]] const char* ExportTidLine();

// Exports `message`: a Hudson message read from board `board` (the last
// message ReadHudsonMessage returned), or with `board` 0 a JAM message of
// area `area`. A Hudson message gets its sent mark in the batch (also an
// echomail of a board no area has, which is logged as an error so that it
// is not found again); an echomail of an area that is not "Active" or is
// "Local" is not sent and gets none. Returns 0, or 1 when writing the
// netmail, storing the text anew or forwarding failed.
[[nodiscard]] int ExportMessage(MessageRecord& message, unsigned board, int area);

// The area of the first entry with Hudson board `board`, or -1.
[[nodiscard]] int AreaOfBoard(unsigned board);

}  // namespace morvo
