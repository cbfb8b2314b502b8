// Reading an AreaMgr request: the switch in its subject, its lines (area
// lines and % commands) and the tag of an area line. Everything read here
// is outside input: a tag is used only when every byte of it may be one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "tosser/areamgr/areamgr_request.h"
#include "tosser/tables/run_tables.h"

namespace morvo {

// The compression method of a name "ARC", "ZIP", "LZH", "PAK", "ZOO",
// "ARJ", "SQZ", "UC2" or "RAR" (ignoring case): 0-6, 8 or 9; -1 otherwise.
[[nodiscard]] int CompressionMethodByName(std::string_view name);

// The tag for an area line: at most 50 bytes of `line`, upper-cased, cut
// at the first blank or control character. None (false) when that is
// empty or holds a byte outside 0x21-0x7E, a '"', '?' or '*'. A tag an area
// of `areas` has (ignoring case) gives that area's tag; any other is looked
// up in the request's unlisted tags and added while there are fewer than
// kMaxUnlistedTags, else it gives kUnknownAreaTag.
[[nodiscard]] bool NormaliseRequestTag(AreaMgrRequest& request, const AreaTable& areas,
                                       std::string_view line, std::string& tag);

// The second word of the subject (after the password), when it begins with
// '-' or '/': a compression name selects that method ("Allow %COMPRESSION"
// in `mgrOptions`); otherwise a single H, L, Q or U asks for %HELP, %LIST,
// %QUERY or %UNLINKED. Anything else is ignored.
void ReadSubjectSwitch(AreaMgrRequest& request, std::string_view word, std::uint16_t mgrOptions);

// Reads the lines of `text` (upper-cased; lines end at CR, LF or the soft
// CR 0x8D, empty ones fall away) up to the first that begins with "---" or
// "...": % commands change the request state (and the password fields of
// request.node); other lines become items. Lines that are empty after
// their leading blanks, or begin with SOH, ';' or '>', are skipped. A
// command that is switched off or unknown is logged as "Bad command:
// "<the first ten characters after the %>"" (LogAreaMgr), with only the
// command word of a password command, never its value.
void ReadRequestLines(AreaMgrRequest& request, const AreaTable& areas, std::string_view text,
                      std::uint16_t mgrOptions);

}  // namespace morvo
