// Finding the uplink that can supply an area the system does not carry:
// the 16 "Uplink manager" entries of the configuration and their areas
// files in the system directory. Each areas file is read once per request
// and searched in memory.
#pragma once

#include <string>
#include <string_view>

#include "common/node_record.h"

namespace morvo {

// The first uplink entry (0-15) that serves `tag` for `node`, or -1. None
// when the node lacks "Forw.requests". An entry is skipped when its
// "Origin address" is above 15 ("Bad origin AKA defined for Uplink #%u",
// logged as an error), when its zone is 0, when its "Authorized groups"
// share no group with the node's, or when its "Areas file name" is not a
// bare file name ("Bad areas file name defined for Uplink #%u", an error).
// An "Unconditional" entry serves every tag (no description). Otherwise
// the tag must stand in its areas file (found case-blind in the system
// directory; "Uplink areas file %s not found in Morvo system dir" through
// LogAreaMgr when it cannot be read) as a whole word, compared ignoring
// case: white space (blank, tab, CR, LF, VT, FF), the start or the end of
// the file on both sides; in a file of type 1 the word must also begin a
// line, and `description` (when given) gets the rest of that line after
// the blanks behind the tag, up to the first control character and at
// most 50 bytes. Each message is given once per request.
[[nodiscard]] int FindUplink(std::string_view tag, const NodeRecord& node,
                             std::string* description = nullptr);

// Forgets the areas files read and the messages given: the start and the
// end of a request.
void ResetUplinkSearch();

}  // namespace morvo
