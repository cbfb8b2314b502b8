// What the retoss reads from a bad-board message: the packet addresses of
// the lines right after the AREA line, and the security-violation mark.
#include "tosser/scan/bad_board.h"

#include <gtest/gtest.h>

#include "common/node_address.h"

namespace morvo {
namespace {

// Feeds message texts to two readers of bad-board messages, BadBoardPacketFacts and
// ParkedForSecurity, and checks what they make of them. Both work on the text alone, so no message
// base or fixture is needed.
TEST(BadBoard, PacketAddressesOnlyFromTheLinesAfterTheAreaLine) {
  struct Case {
    const char* what;
    const char* text;
    NodeAddress origin, destination;
  };
  // The split literal "\x01" "AREA:X" is needed because A is a hex digit and would be read as part
  // of the escape. An address that is incomplete or has a number above 65535, such as 70000,
  // counts as absent and leaves zeros.
  const Case cases[] = {
      {"as the toss engine writes them", "AREA:X\r\x01_SOURCE: 2:280/10\r\x01_DEST: 2:280/1.5\rBody\r",
       {2, 280, 10, 0}, {2, 280, 1, 5}},
      {"SOH AREA line", "\x01" "AREA:X\r\x01_SOURCE: 1:2/3.4\r\x01_DEST: 5:6/7\r", {1, 2, 3, 4}, {5, 6, 7, 0}},
      {"lines further down are text", "AREA:X\rBody\r\x01_SOURCE: 9:9/9\r\x01_DEST: 9:9/9\r", {}, {}},
      {"after the first other line", "AREA:X\r\x01_SOURCE: 2:280/10\rBody\r\x01_DEST: 9:9/9\r",
       {2, 280, 10, 0}, {}},
      {"fewer than three numbers", "AREA:X\r\x01_SOURCE: 2:280\r\x01_DEST: 2/3\r", {}, {}},
      {"numbers out of range", "AREA:X\r\x01_SOURCE: 70000:1/1\r", {}, {}},
      {"no line end at all", "AREA:X", {}, {}},
  };
  for (const Case& c : cases) {
    // Compared as formatted text, so a failure shows readable addresses.
    const TossPacketFacts f = BadBoardPacketFacts(c.text);
    const std::string origin = FormatAddress4D(f.origin), wantOrigin = FormatAddress4D(c.origin);
    EXPECT_EQ(origin, wantOrigin) << c.what;
    const std::string dest = FormatAddress4D(f.destination), wantDest = FormatAddress4D(c.destination);
    EXPECT_EQ(dest, wantDest) << c.what;
  }
}

TEST(BadBoard, SecurityViolationsAreRecognised) {
  EXPECT_TRUE(ParkedForSecurity("AREA:X\r\x01_SOURCE: 2:280/12\r\x01MORVO BAD: 2:280/12 is not connected to this area\r"));
  // Without the SOH the words are ordinary text that somebody may have quoted.
  EXPECT_FALSE(ParkedForSecurity("AREA:X\rMORVO BAD: quoted without its SOH\r"));
}

}  // namespace
}  // namespace morvo
