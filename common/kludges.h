// Netmail kludge lines: INTL, the zones and points of a netmail taken from
// a packet (MSGID, INTL, FMPT, TOPT), the fakenet form of points, and Via
// lines. Every routine works on a MessageRecord and never lets its text
// pass the record's text room; each returns false when a line it had to
// add did not fit (the text is then left without that line).
#pragma once

#include <cstdint>

#include "common/message_record.h"

namespace morvo {

// Without an SOH "INTL" line, puts SOH "INTL dz:dn/df oz:on/of" CR at the
// start of the text (destination, then origin).
[[nodiscard]] bool AddIntlIfMissing(MessageRecord& message);

// For a netmail read from a packet, whose header gives only net, node and
// point: both zones become the main address's zone; then the zone of an
// SOH "MSGID: " line (its leading number, when not 0); then the INTL line
// sets the destination zone when its first address has a zone not 0 and
// the destination's net and node, and the origin zone likewise from its
// second address. The INTL line stays. Then NormalizePoints.
[[nodiscard]] bool ResolveNetmailZones(MessageRecord& message);

// Takes the origin point from an SOH "FMPT" line (removed), converts the
// origin from fakenet form (FakenetToPoint), and puts SOH "FMPT n" CR at
// the start of the text when the origin is then a point. The same for
// SOH "TOPT" and the destination, so a message between points starts with
// the TOPT line followed by the FMPT line. A number that is missing or
// above 65535 reads as point 0.
[[nodiscard]] bool NormalizePoints(MessageRecord& message);

// For netmail to points of this system: an SOH "FMPT" line's number
// becomes the origin point; when the origin is then turned into fakenet
// form (PointToFakenet) the line is removed. The same for SOH "TOPT" and
// the destination. Never makes the text longer.
void FakenetPoints(MessageRecord& message);

// The program named in Via lines, and the mark after it.
inline constexpr const char* kViaProgram = "MorvoX 1.02";
inline constexpr const char* kViaMark = "+";

// Ends the text with CR when it does not end with CR (or CR LF), then
// appends SOH "Via <own address aka> @YYYYMMDD.HHMMSS MorvoX 1.02+" CR
// with the local date and time of `runStart` (seconds since 1970). `room`
// is the size of the text buffer. False, with the text unchanged, when the
// line does not fit or `aka` is above 15.
[[nodiscard]] bool AppendVia(char* text, std::size_t room, int aka, std::int64_t runStart);

}  // namespace morvo
