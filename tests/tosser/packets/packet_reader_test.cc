// Packet header codec and kinds, OpenPacket's checks and renames, the
// packed-message reader with its resynchronisation, and the date parser.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/own_address.h"
#include "common/packet_header.h"
#include "platform/dos_error.h"
#include "tests/tosser/packets/packet_fixture.h"
#include "tosser/packets/packet_reader.h"
#include "tosser/packets/product_names.h"

namespace morvo {
namespace {

using testing::Captured;
using testing::Message;
using testing::PacketTest;
using testing::SeenMessage;
using testing::TestPacket;
using testing::TestPacketHeader;
using testing::Type22Header;
using testing::Type2Header;
using testing::Type2PlusHeader;

// Puts a header and messages together into the bytes of a packet file. With `terminated` false the
// closing zero word is left out, so a test can append bytes of its own and end the packet itself.
// BuildTestPacket is found through the namespace of its argument, as EncodeTestHeader is further
// down.
std::string Build(const TestPacketHeader& h, std::vector<testing::TestPackedMessage> messages = {},
                  bool terminated = true) {
  TestPacket p;
  p.header = h;
  p.messages = std::move(messages);
  p.terminated = terminated;
  return BuildTestPacket(p);
}

// The step of 7 gives 58 different bytes, none of them 0, so two swapped fields or a lost byte
// change the result. The first two are 0x80 and 0x87, which read low byte first make origNode
// 0x8780.
TEST(PacketHeaderCodec, RoundTripKeepsEveryByte) {
  std::uint8_t image[kPacketHeaderSize];
  for (std::size_t i = 0; i < sizeof image; ++i) image[i] = static_cast<std::uint8_t>(0x80 + i * 7);
  PacketHeader h;
  DecodePacketHeader(image, h);
  EXPECT_EQ(h.origNode, 0x8780);
  EXPECT_EQ(h.productLow, image[0x18]);
  EXPECT_EQ(h.capWord, image[0x2C] | image[0x2D] << 8);
  // The target starts as zeros. Since no byte of the image is 0, a position the encoder leaves out
  // shows up in the memcmp.
  std::uint8_t again[kPacketHeaderSize] = {};
  EncodePacketHeader(h, again);
  EXPECT_EQ(0, std::memcmp(image, again, sizeof image));
}

// Takes headers through the same path as a real file: encoded to bytes, decoded into a
// PacketHeader, then interpreted. The expected addresses show which header fields count for a
// kind, as zones and points are dropped for plain type 2.
TEST(PacketHeaderCodec, Kinds) {
  struct Case {
    const char* what;
    TestPacketHeader header;
    PacketKind kind;
    NodeAddress origin, destination;
    int capability;
    std::uint16_t product;
  };
  // The validation copy is the capability word with its bytes swapped: 0x0001 goes with 0x0100.
  // Here 0x0300 swaps back to 0x0003, which differs from 0x0001, so the header counts as type 2
  // and its capability is reported as 0.
  TestPacketHeader badCopy = Type2PlusHeader({2, 280, 5, 0}, {2, 280, 1, 0});
  badCopy.capValid = 0x0300;
  badCopy.productLow = 0x40;
  // Differs from badCopy in the product code alone, so it is the product that turns the kind into
  // type 2+. The capability stays 0, because the copy still does not match.
  TestPacketHeader noCapFrontDoor = badCopy;
  noCapFrontDoor.productLow = 12;
  // The copy 0x0100 swaps to 0x0001, and 0x8001 without its top bit is 0x0001 too, so they match.
  // The reported capability nevertheless keeps the whole word, 0x8001.
  TestPacketHeader highBitOnly = Type2PlusHeader({2, 280, 5, 0}, {2, 280, 1, 0});
  highBitOnly.capWord = 0x8001;  // only the low 15 bits are compared
  highBitOnly.capValid = 0x0100;
  TestPacketHeader product = Type2PlusHeader({2, 280, 5, 0}, {2, 280, 1, 0});
  product.productLow = 0x34;
  product.productHigh = 0x12;
  // Type2Header leaves the zone fields alone, so one is set by hand. The expected origin still has
  // zone 0: a zone found in a plain type 2 header must not be used.
  TestPacketHeader type2WithZones = Type2Header({1, 280, 5, 0}, {1, 280, 1, 0});
  type2WithZones.qOrigZone = 2;
  const Case cases[] = {
      {"type 2+", Type2PlusHeader({2, 280, 5, 0}, {2, 280, 1, 3}), PacketKind::Type2Plus,
       {2, 280, 5, 0}, {2, 280, 1, 3}, 1, 0xFE},
      {"type 2+ from a point: net -1 takes the auxiliary net",
       Type2PlusHeader({2, 280, 1, 7}, {2, 280, 1, 0}), PacketKind::Type2Plus, {2, 280, 1, 7},
       {2, 280, 1, 0}, 1, 0xFE},
      {"capability copy does not match: type 2", badCopy, PacketKind::Type2, {0, 280, 5, 0},
       {0, 280, 1, 0}, 0, 0x40},
      {"product 12 without a valid capability word: type 2+", noCapFrontDoor,
       PacketKind::Type2Plus, {2, 280, 5, 0}, {2, 280, 1, 0}, 0, 12},
      {"capability bit 15 not compared", highBitOnly, PacketKind::Type2Plus, {2, 280, 5, 0},
       {2, 280, 1, 0}, 0x8001, 0xFE},
      {"product code high byte", product, PacketKind::Type2Plus, {2, 280, 5, 0}, {2, 280, 1, 0}, 1,
       0x1234},
      {"type 2.2", Type22Header({2, 280, 1, 4}, {2, 280, 1, 0}), PacketKind::Type22,
       {2, 280, 1, 4}, {2, 280, 1, 0}, -1, 0x4D},
      {"type 2: zones and points 0", type2WithZones, PacketKind::Type2, {0, 280, 5, 0},
       {0, 280, 1, 0}, 0, 0x0D},
  };
  for (const Case& c : cases) {
    // Runs for the product 12 case alone; other cases leave at the first pass. It repeats that
    // header, with its invalid capability copy, for products 26, 63 and 69, which must be taken as
    // type 2+ as well.
    for (std::uint8_t low : {std::uint8_t{26}, std::uint8_t{63}, std::uint8_t{69}}) {  // the other products without capability word
      if (c.header.productLow != 12) break;
      TestPacketHeader h = c.header;
      h.productLow = low;
      PacketHeader ph;
      const std::string bytes = EncodeTestHeader(h);
      DecodePacketHeader({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, ph);
      EXPECT_EQ(InterpretPacketHeader(ph).kind, PacketKind::Type2Plus) << int(low);
    }
    // The string needs a name because the decoder is given a pointer into it; a temporary would be
    // gone before the decoder read it.
    const std::string bytes = EncodeTestHeader(c.header);
    PacketHeader ph;
    DecodePacketHeader({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, ph);
    const PacketHeaderView v = InterpretPacketHeader(ph);
    EXPECT_EQ(v.kind, c.kind) << c.what;
    EXPECT_EQ(v.origin, c.origin) << c.what;
    EXPECT_EQ(v.destination, c.destination) << c.what;
    EXPECT_EQ(v.capability, c.capability) << c.what;
    EXPECT_EQ(v.productCode, c.product) << c.what;
  }
}

// A code without a name is shown as four upper-case hexadecimal digits, so 0x81 becomes "0081"
// with leading zeros. The caller provides the buffer, which has to outlive the use of the returned
// pointer.
TEST(ProductNames, ListAndHexadecimalFallback) {
  char buffer[kProductNameSize];
  EXPECT_STREQ(ProductName(0x00, buffer), "Fido");
  EXPECT_STREQ(ProductName(0x0C, buffer), "FrontDoor");
  EXPECT_STREQ(ProductName(0x07, buffer), "WPL Library");  // underscore stands for a blank
  EXPECT_STREQ(ProductName(0x81, buffer), "0081");         // no name in the list
  EXPECT_STREQ(ProductName(0xFE, buffer), "00FE");
  EXPECT_STREQ(ProductName(0x1234, buffer), "1234");
  EXPECT_STREQ(ProductName(0xFFFF, buffer), "FFFF");
}

// --- OpenPacket -----------------------------------------------------------

TEST_F(PacketTest, ShortHeaderIsRenamedToErr) {
  // 57 bytes is one short of the 58-byte header. The file is renamed, not deleted, and the
  // comparison with the ERR file proves that its bytes are kept for inspection.
  const std::string full = Build(Type2PlusHeader({2, 280, 5, 0}, {2, 280, 1, 0}));
  const std::string path = Put("0000ABCD.PKT", full.substr(0, 57));
  EXPECT_EQ(OpenPacket(path, false), kPacketUnreadable);
  EXPECT_FALSE(Exists("0000ABCD.PKT"));
  EXPECT_EQ(dir_.ReadFile("in/0000ABCD.ERR"), full.substr(0, 57));
  // A file that is not there is unreadable and nothing is renamed.
  EXPECT_EQ(OpenPacket(dir_.Sub("in/MISSING.PKT"), false), kPacketUnreadable);
  EXPECT_FALSE(Exists("MISSING.ERR"));
  // Exactly 58 bytes is a packet without messages.
  const std::string path2 = Put("HEADER.PKT", full.substr(0, 58));
  // The closing zero word is missing here too. Opening still succeeds, and the reader reports the
  // end with -1 as it would for a terminated packet.
  EXPECT_EQ(OpenPacket(path2, false), kPacketAccepted);
  EXPECT_EQ(ReadPackedMessage(*message_), -1);
}

TEST_F(PacketTest, DestinationMatching) {
  // Own addresses by index: 0 is 2:280/1 from SetUp, 1 is the point 2:280/1.5 with fakenet 30001,
  // and 2 is 21:1/100. The `aka` column of the cases refers to these positions.
  gConfig.akaList[1].address = {2, 280, 1, 5};
  gConfig.akaList[1].fakeNet = 30001;
  gConfig.akaList[2].address = {21, 1, 100, 0};
  struct Case {
    const char* what;
    TestPacketHeader header;
    bool checkDest;
    int result, aka;
    NodeAddress destination;
  };
  // A packet to 2:280/1.5 gives index 0, not 1, because the main address already covers the points
  // of its node. In fakenet form, 30001/5 turns into point 5 of the address with that fakenet,
  // giving 2:280/1.5 and index 1. A type 2 match on net and node, such as 1/100 with 21:1/100,
  // finds index 2 but leaves the destination's zone at 0.
  const Case cases[] = {
      {"own main address", Type2PlusHeader({2, 280, 5, 0}, {2, 280, 1, 0}), true, kPacketAccepted,
       0, {2, 280, 1, 0}},
      {"a point of an own node address", Type2PlusHeader({2, 280, 5, 0}, {2, 280, 1, 9}), true,
       kPacketAccepted, 0, {2, 280, 1, 9}},
      {"the own point itself", Type2PlusHeader({2, 280, 5, 0}, {2, 280, 1, 5}), true,
       kPacketAccepted, 0, {2, 280, 1, 5}},
      {"fakenet form of the own point", Type2PlusHeader({2, 280, 5, 0}, {2, 30001, 5, 0}), true,
       kPacketAccepted, 1, {2, 280, 1, 5}},
      {"other zone", Type2PlusHeader({2, 280, 5, 0}, {3, 280, 1, 0}), true, kPacketNotForUs, 0,
       {3, 280, 1, 0}},
      {"other zone, check off", Type2PlusHeader({2, 280, 5, 0}, {3, 280, 1, 0}), false,
       kPacketAccepted, 0, {3, 280, 1, 0}},
      {"type 2.2 to a point of an own node", Type22Header({2, 280, 5, 0}, {2, 280, 1, 3}), true,
       kPacketAccepted, 0, {2, 280, 1, 3}},
      {"type 2.2 to another node", Type22Header({2, 280, 5, 0}, {2, 280, 2, 0}), true,
       kPacketNotForUs, 0, {2, 280, 2, 0}},
      {"type 2 matches net and node in any zone", Type2Header({0, 1, 5, 0}, {0, 1, 100, 0}), true,
       kPacketAccepted, 2, {0, 1, 100, 0}},
      {"type 2 to the fakenet address", Type2Header({0, 280, 5, 0}, {0, 30001, 5, 0}), true,
       kPacketAccepted, 1, {2, 280, 1, 5}},
      {"type 2 to another node", Type2Header({0, 280, 5, 0}, {0, 280, 3, 0}), true,
       kPacketNotForUs, 0, {0, 280, 3, 0}},
  };
  int n = 0;
  for (const Case& c : cases) {
    gConfig.mailOptions = c.checkDest ? kMailCheckPktDest : 0;
    // Each case gets a file name of its own, since a refused packet stays behind under the
    // extension DST and would confuse the check for the next case.
    const std::string name = "P" + std::to_string(n++) + ".PKT";
    const std::string path = Put(name, Build(c.header, {Message("x")}));
    EXPECT_EQ(OpenPacket(path, false), c.result) << c.what;
    EXPECT_EQ(gPacketInfo.destination, c.destination) << c.what;
    // The index is compared for accepted packets alone; the 0 in the rows of refused ones is a
    // filler.
    if (c.result == kPacketAccepted) {
      EXPECT_EQ(gPacketInfo.ownAka, c.aka) << c.what;
    }
    const std::string renamed = name.substr(0, name.size() - 3) + "DST";
    EXPECT_EQ(Exists(renamed), c.result == kPacketNotForUs) << c.what;
    ClosePacket();
  }
  // The "Local PKTs" directory is never refused for its destination.
  gConfig.mailOptions = kMailCheckPktDest;
  // 3:9/9 matches none of the own addresses, and the check is switched on. The second argument,
  // true, marks the local directory, so the packet is accepted and falls back to the main address,
  // index 0.
  const std::string path = Put("LOCAL.PKT", Build(Type2PlusHeader({2, 280, 5, 0}, {3, 9, 9, 0})));
  EXPECT_EQ(OpenPacket(path, true), kPacketAccepted);
  EXPECT_EQ(gPacketInfo.ownAka, 0);
}

// Net 30001 is the fakenet of own address 2:280/1, so the sender's node number 7 is really a point
// number and the origin becomes 2:280/1.7. Without this step the packet would seem to come from an
// unrelated node 30001/7.
TEST_F(PacketTest, OriginFromFakenetBecomesThePoint) {
  gConfig.akaList[0].fakeNet = 30001;
  const std::string path = Put("P.PKT", Build(Type2Header({0, 30001, 7, 0}, {0, 280, 1, 0})));
  ASSERT_EQ(OpenPacket(path, false), kPacketAccepted);
  EXPECT_EQ(gPacketInfo.origin, (NodeAddress{2, 280, 1, 7}));
}

TEST_F(PacketTest, Passwords) {
  // The three nodes cover the ways a table entry can treat a password: one demands it, one has a
  // password but ignores what is received, and one has none set.
  AddNode({2, 280, 5, 0}, "SECRET");
  AddNode({2, 280, 6, 0}, "SECRET", kNodeIgnorePwd);
  AddNode({2, 280, 7, 0}, "");
  struct Case {
    const char* what;
    NodeAddress from;
    const char* password;
    bool local;
    int result, state;
    const char* logged;  // a text the output must hold, or ""
  };
  // The state is separate from the result: a missing password gives kPacketNoPassword whether the
  // packet is refused or accepted. "SECRETXY" starts with the right password and must still fail,
  // so the comparison may not stop at the end of the expected text.
  const Case cases[] = {
      {"matching", {2, 280, 5, 0}, "SECRET", false, kPacketAccepted, kPacketPasswordMatched, ""},
      {"lower case matches", {2, 280, 5, 0}, "secret", false, kPacketAccepted,
       kPacketPasswordMatched, ""},
      {"wrong", {2, 280, 5, 0}, "GUESS", false, kPacketBadPassword, kPacketPasswordUnchecked,
       "Received password \"****\" from node 2:280/5, not the expected one"},
      {"missing", {2, 280, 5, 0}, "", false, kPacketBadPassword, kPacketNoPassword,
       "Received password \"\" from node 2:280/5"},
      {"longer", {2, 280, 5, 0}, "SECRETXY", false, kPacketBadPassword, kPacketPasswordUnchecked,
       "Received password \"****\""},
      {"Ignore", {2, 280, 6, 0}, "WHATEVER", false, kPacketAccepted, kPacketPasswordUnchecked, ""},
      {"node without packet password", {2, 280, 7, 0}, "HELLO", false, kPacketAccepted,
       kPacketPasswordUnchecked, "Unexpected packet password \"****\" from node 2:280/7"},
      {"unknown node with a password", {2, 280, 8, 0}, "HELLO", false, kPacketAccepted,
       kPacketPasswordUnchecked, "Unexpected packet password"},
      {"unknown node without one", {2, 280, 8, 0}, "", false, kPacketAccepted, kPacketNoPassword,
       ""},
      {"Local PKTs bypass the check", {2, 280, 5, 0}, "GUESS", true, kPacketAccepted,
       kPacketPasswordUnchecked, ""},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string name = "S" + std::to_string(n++) + ".PKT";
    const std::string path = Put(name, Build(Type2PlusHeader(c.from, {2, 280, 1, 0}, c.password)));
    int result = -1;
    const std::string out = Captured([&] { result = OpenPacket(path, c.local); });
    EXPECT_EQ(result, c.result) << c.what;
    EXPECT_EQ(gPacketInfo.passwordState, c.state) << c.what;
    // An empty `logged` is found in any output, so those rows do not demand silence; they just add
    // no requirement.
    EXPECT_NE(out.find(c.logged), std::string::npos) << c.what << ": " << out;
    // Mend: no password ever reaches the output.
    EXPECT_EQ(out.find("SECRET"), std::string::npos) << c.what;
    // Searching for an empty password would succeed at position 0 of any output. A control byte
    // that the messages do not hold stands in for it, so the row without a password can pass.
    EXPECT_EQ(out.find(c.password[0] != '\0' ? c.password : "\x01"), std::string::npos) << c.what;
    const std::string sec = name.substr(0, name.size() - 3) + "SEC";
    // The refused file moves from PKT to SEC, so exactly one of the two names exists after each
    // case. This keeps it out of a later search for packets without losing it.
    EXPECT_EQ(Exists(sec), c.result == kPacketBadPassword) << c.what;
    EXPECT_EQ(Exists(name), c.result != kPacketBadPassword) << c.what;
    ClosePacket();
  }
}

// A packet without zones is from the zone of the own address it was sent
// to: a node of that zone without a password never passes as a protected
// node of another zone with the same net/node, nor the other way round.
TEST_F(PacketTest, APacketWithoutZonesComesFromTheZoneItWasSentTo) {
  // Both own addresses are now 280/1, in zones 2 and 1. A type 2 packet to 280/1 fits either one,
  // and the main address at index 0 wins, which makes zone 2 the zone the packet was sent to.
  gConfig.akaList[1].address = {1, 280, 1, 0};
  AddNode({1, 280, 2, 0}, "");  // sorted first: the one the net/node alone finds
  AddNode({2, 280, 2, 0}, "SECRET");
  AddNode({1, 280, 3, 0}, "");
  struct Case {
    const char* what;
    NodeAddress from, to;
    const char* password;
    int result;
    NodeAddress origin;
  };
  // The rows show the order of choice for the origin's zone. 280/2 is known in both zones and
  // takes zone 2, so its password is demanded. 280/3 is known in zone 1 alone and takes that
  // entry. 280/4 is in no entry and simply gets zone 2.
  const Case cases[] = {
      {"to zone 2, no password for the protected 2:280/2", {0, 280, 2, 0}, {0, 280, 1, 0}, "",
       kPacketBadPassword, {2, 280, 2, 0}},
      {"to zone 2 with its password", {0, 280, 2, 0}, {0, 280, 1, 0}, "SECRET", kPacketAccepted,
       {2, 280, 2, 0}},
      {"a node known only in zone 1", {0, 280, 3, 0}, {0, 280, 1, 0}, "", kPacketAccepted,
       {1, 280, 3, 0}},
      {"a node known nowhere", {0, 280, 4, 0}, {0, 280, 1, 0}, "", kPacketAccepted, {2, 280, 4, 0}},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string path = Put("Z" + std::to_string(n++) + ".PKT",
                                 Build(Type2Header(c.from, c.to, c.password)));
    int result = -1;
    (void)Captured([&] { result = OpenPacket(path, false); });
    EXPECT_EQ(result, c.result) << c.what;
    // The origin is compared for the refused packet too, since it shows which node's password was
    // demanded.
    EXPECT_EQ(gPacketInfo.origin, c.origin) << c.what;
    ClosePacket();
  }
}

TEST_F(PacketTest, PacketDetails) {
  const std::string bytes = Build(Type2PlusHeader({2, 280, 5, 0}, {2, 280, 1, 0}),
                                  {Message(std::string(3000, 'a'))});
  const std::string path = Put("D.PKT", bytes);
  ASSERT_EQ(OpenPacket(path, false), kPacketAccepted);
  // The size is rounded to the nearest kilobyte: the text of 3000 characters and its headers come
  // to a little over 3 KB, which gives 3.
  EXPECT_EQ(gPacketInfo.sizeKb, (bytes.size() + 512) / 1024);
  EXPECT_EQ(gPacketInfo.revisionMajor, 1);
  EXPECT_EQ(gPacketInfo.revisionMinor, 2);
  EXPECT_GE(gPacketInfo.fileYear, 126u);  // years since 1900
  EXPECT_GE(gPacketInfo.fileMonth, 1u);
  // A packet without messages would round to 0, since (60 + 512) / 1024 is 0 in integer
  // arithmetic. The expected 1 shows that the size has a lower bound.
  const std::string tiny = Put("T.PKT", Build(Type2PlusHeader({2, 280, 5, 0}, {2, 280, 1, 0})));
  ASSERT_EQ(OpenPacket(tiny, false), kPacketAccepted);
  EXPECT_EQ(gPacketInfo.sizeKb, 1u);
}

// --- ReadPackedMessage ------------------------------------------------------

TEST_F(PacketTest, ReadsEveryField) {
  // The values sit at the limits: 35 characters for a name and 71 for a subject are the longest
  // accepted, and 0xFFFF and 0x8001 would come out negative if net or node were read as signed
  // 16-bit numbers.
  testing::TestPackedMessage m = Message("Line one\rLine two\r");
  m.origNode = 0xFFFF;
  m.destNet = 0x8001;
  m.cost = 0x1234;
  m.from = std::string(35, 'F');
  m.to = "\x8E\x99 high bytes";
  m.subject = std::string(71, 'S');
  const std::string path =
      Put("R.PKT", Build(Type2PlusHeader({2, 280, 5, 0}, {2, 280, 1, 0}), {m, Message("second")}));
  ASSERT_EQ(OpenPacket(path, false), kPacketAccepted);
  // The same record is reused for message after message. Filling these fields with 'x' imitates
  // leftovers of an earlier message, which the reader has to clear: the first byte of seenBy and
  // dateOut, and the whole of headRoom.
  std::memset(message_->seenBy, 'x', sizeof message_->seenBy);
  std::memset(message_->headRoom, 'x', sizeof message_->headRoom);
  std::memset(message_->dateOut, 'x', sizeof message_->dateOut);
  ASSERT_EQ(ReadPackedMessage(*message_), 0);
  const MessageRecord& r = *message_;
  EXPECT_STREQ(r.fromName, m.from.c_str());
  EXPECT_STREQ(r.toName, m.to.c_str());
  EXPECT_STREQ(r.subject, m.subject.c_str());
  EXPECT_STREQ(r.text, m.text.c_str());
  EXPECT_STREQ(r.dateText, "03 Jul 95  09:05:07");
  EXPECT_EQ(r.origin, (NodeAddress{0, 280, 0xFFFF, 0}));
  EXPECT_EQ(r.destination, (NodeAddress{0, 0x8001, 1, 0}));
  EXPECT_EQ(r.attribute, 0x0101);
  EXPECT_EQ(r.cost, 0x1234);
  EXPECT_EQ(r.year, 1995);
  EXPECT_EQ(r.month, 7);
  EXPECT_EQ(r.day, 3);
  EXPECT_EQ(r.second, 7);
  EXPECT_EQ(r.seenBy[0], 0);
  EXPECT_EQ(r.dateOut[0], 0);
  for (std::uint8_t b : r.headRoom) ASSERT_EQ(b, 0);
  ASSERT_EQ(ReadPackedMessage(*message_), 0);
  // `r` refers to the record that was just read again, so it now shows the second message. The end
  // is then asked for twice, because reading on after -1 must give -1 again.
  EXPECT_STREQ(r.text, "second");
  EXPECT_EQ(ReadPackedMessage(*message_), -1);
  EXPECT_EQ(ReadPackedMessage(*message_), -1);
}

// Each damaged message is skipped up to the next message start; the
// messages around it are read whole.
TEST_F(PacketTest, GarbageIsSkipped) {
  struct Case {
    const char* what;
    testing::TestPackedMessage bad;
  };
  // The damaged fields are just past their limits: names of 36 characters where 35 fit, a subject
  // of 72 where 71 fit, a date of 14 where 15 is the least, and a text of 47104 where 47103 is the
  // most.
  testing::TestPackedMessage longFrom = Message("bad"), longTo = Message("bad"),
                             longSubject = Message("bad"), shortDate = Message("bad"),
                             longDate = Message("bad"), longText = Message(std::string(47104, 't'));
  longFrom.from = std::string(36, 'F');
  longTo.to = std::string(36, 'T');
  longSubject.subject = std::string(72, 'S');
  shortDate.date = "3 Jul 95 09:05";  // 14 characters
  longDate.date = "03 Jul 95  09:05:07 x";  // 21 characters: no NUL within 21 bytes
  const Case cases[] = {{"sender name of 36 characters", longFrom},
                        {"addressee of 36 characters", longTo},
                        {"subject of 72 characters", longSubject},
                        {"date text of 14 characters", shortDate},
                        {"date text without NUL within its field", longDate},
                        {"text of 47104 characters", longText}};
  int n = 0;
  for (const Case& c : cases) {
    const std::string name = "G" + std::to_string(n++) + ".PKT";
    const std::string path = Put(name, Build(Type2PlusHeader({2, 280, 5, 0}, {2, 280, 1, 0}),
                                             {Message("first"), c.bad, Message("last")}));
    ASSERT_EQ(OpenPacket(path, false), kPacketAccepted);
    std::vector<SeenMessage> seen;
    const std::string out = Captured([&] { seen = ReadAll(); });
    // The damaged message stands between two good ones. Losing "last" would mean that the search
    // for the next start ran too far, and a third entry that part of the damaged message was taken
    // as mail.
    ASSERT_EQ(seen.size(), 2u) << c.what;
    EXPECT_EQ(seen[0].text, "first") << c.what;
    EXPECT_EQ(seen[1].text, "last") << c.what;
    // Comparing the whole output demands exactly one notice for the damaged message, however many
    // bytes are skipped.
    EXPECT_EQ(out, "\nSkipping garbage in PKT file...\n") << c.what;
  }
}

TEST_F(PacketTest, LongestTextAndBytesBetweenMessages) {
  // The packet is built without its closing zero word, which would otherwise end the reading
  // before the bytes appended below.
  std::string bytes = Build(Type2PlusHeader({2, 280, 5, 0}, {2, 280, 1, 0}),
                            {Message(std::string(47103, 'L'))}, false);
  // Garbage: bytes before a message start are passed over silently; a
  // false message start (0x02 0x00 and a 5-character date) is skipped.
  bytes += std::string("\xFF\x01\x02\x03junk\x00\x02", 10);
  // The literal is split after \x00 because the letters a to f are hexadecimal digits and would
  // become part of the escape. The 2 + 12 bytes form a message head, and "short" with its NUL is
  // the date: 20 bytes in all, a length that must be given since the text holds zeros. The junk
  // before ends in 0x02, so the search meets 02 02 and then 02 00 and has to advance byte by byte.
  bytes += std::string("\x02\x00" "abcdefghijkl" "short\x00", 20);
  bytes += testing::EncodeTestMessage(Message("after"));
  bytes += std::string(2, '\0');
  const std::string path = Put("L.PKT", bytes);
  ASSERT_EQ(OpenPacket(path, false), kPacketAccepted);
  std::vector<SeenMessage> seen;
  const std::string out = Captured([&] { seen = ReadAll(); });
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].text.size(), 47103u);
  EXPECT_EQ(seen[1].text, "after");
  // Two stretches were passed over but one notice is printed: it comes from the false start, whose
  // date is too short.
  EXPECT_EQ(out, "\nSkipping garbage in PKT file...\n");
  // A packet ending in the zero word shows no garbage.
  const std::string clean = Put("C.PKT", Build(Type2PlusHeader({2, 280, 5, 0}, {2, 280, 1, 0}),
                                               {Message("a"), Message("b")}));
  ASSERT_EQ(OpenPacket(clean, false), kPacketAccepted);
  EXPECT_EQ(Captured([&] { EXPECT_EQ(ReadAll().size(), 2u); }), "");
}

TEST_F(PacketTest, MessagesAcrossBufferRefills) {
  // Texts of odd lengths so that message starts and field ends fall on
  // every kind of position relative to the 32000-byte buffer.
  std::vector<testing::TestPackedMessage> messages;
  // Lengths run from 997 to 13906 characters, about 298000 in total, so the 32000-byte buffer is
  // refilled at least nine times. Neighbouring messages use different letters, so text carried
  // over from one to the next would show.
  for (int i = 0; i < 40; ++i) messages.push_back(Message(std::string(static_cast<std::size_t>(997 + i * 331), static_cast<char>('a' + i % 26))));
  const std::string path = Put("B.PKT", Build(Type2PlusHeader({2, 280, 5, 0}, {2, 280, 1, 0}), messages));
  ASSERT_EQ(OpenPacket(path, false), kPacketAccepted);
  const std::vector<SeenMessage> seen = ReadAll();
  ASSERT_EQ(seen.size(), messages.size());
  for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i].text, messages[i].text) << i;
}

// A valid packet cut at every length: the header part gives ERR, beyond it
// every message that is complete is read exactly, and nothing else.
TEST_F(PacketTest, TruncationAtEveryLength) {
  std::vector<testing::TestPackedMessage> messages = {Message("one\r"), Message("two two\r"),
                                                      Message(std::string(300, 'x'))};
  const std::string full = Build(Type2PlusHeader({2, 280, 5, 0}, {2, 280, 1, 0}), messages);
  // Where each message's text NUL lies.
  std::vector<std::size_t> ends;
  // The messages begin right after the header. Each entry of `ends` is the offset just past a
  // message's text NUL, which is also the shortest file length that holds the message whole.
  std::size_t at = kPacketHeaderSize;
  for (const auto& m : messages) {
    at += testing::EncodeTestMessage(m).size();
    ends.push_back(at);
  }
  // The range includes both ends: an empty file, and the full packet. It also covers cuts inside
  // the closing zero word, where all three messages must still be read.
  for (std::size_t length = 0; length <= full.size(); ++length) {
    const std::string name = "CUT.PKT";
    const std::string path = Put(name, full.substr(0, length));
    int result = -1;
    std::vector<SeenMessage> seen;
    (void)Captured([&] {
      result = OpenPacket(path, false);
      if (result == kPacketAccepted) seen = ReadAll();
      ClosePacket();
    });
    if (length < kPacketHeaderSize) {
      ASSERT_EQ(result, kPacketUnreadable) << length;
      ASSERT_TRUE(Exists("CUT.ERR")) << length;
      // Removes the renamed file, so that the Exists check of the next length cannot be met by the
      // result of this one.
      ASSERT_EQ(plat::DeleteFile(dir_.Sub("in/CUT.ERR")), plat::kDosOk);
      continue;
    }
    ASSERT_EQ(result, kPacketAccepted) << length;
    // Counts the messages that fit whole. The first takes 65 bytes, so ends[0] is 58 + 65 = 123: a
    // cut at 122 loses its text NUL and gives no message, a cut at 123 gives one.
    std::size_t complete = 0;
    while (complete < ends.size() && ends[complete] <= length) ++complete;
    ASSERT_EQ(seen.size(), complete) << length;
    for (std::size_t i = 0; i < complete; ++i) ASSERT_EQ(seen[i].text, messages[i].text) << length;
  }
}

TEST_F(PacketTest, ShortDateWithStrayControlByte) {
  // A 15-character date whose writer put a control byte after its NUL.
  std::string bytes = EncodeTestHeader(Type2PlusHeader({2, 280, 5, 0}, {2, 280, 1, 0}));
  testing::TestPackedMessage m = Message("text");
  // The final x brings the date to 15 characters, the shortest length accepted; with 14 the
  // message would be skipped as garbage before the stray byte mattered.
  m.date = "3 Jul 95 09:05x";
  std::string packed = testing::EncodeTestMessage(m);
  // The offset just after the date's NUL, where the addressee normally starts. If the reader did
  // not pass over the byte inserted there, the name would come out as 0x1A followed by "All".
  const std::size_t dateEnd = kPackedMessageHeadSize + m.date.size() + 1;
  packed.insert(dateEnd, 1, '\x1A');
  bytes += packed + std::string(2, '\0');
  const std::string path = Put("D.PKT", bytes);
  ASSERT_EQ(OpenPacket(path, false), kPacketAccepted);
  const std::vector<SeenMessage> seen = ReadAll();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].to, "All");
  EXPECT_EQ(seen[0].text, "text");
}

TEST(PackedDate, Forms) {
  struct Case {
    const char* text;
    bool ok;
    std::uint16_t year, month, day, hour, minute, second;
  };
  // A field out of range falls back alone: day 32 becomes 1 while the time 12:34:56 is kept.
  // Two-digit years from 80 belong to the 1900s and smaller ones to the 2000s, so 80 is 1980 and
  // 79 is 2079. Month names are matched at steps of three letters in a joined list, so "Ju" finds
  // Jun before Jul. When the form is not recognised the result is false, and the record holds 1
  // January 1980, 00:00:00.
  const Case cases[] = {
      {"03 Jul 95  09:05:07", true, 1995, 7, 3, 9, 5, 7},
      {"Mon  3 Jul 95 09:05", true, 1995, 7, 3, 9, 5, 0},  // weekday name in front
      {" 3 Jul 95 09:05:00", true, 1995, 7, 3, 9, 5, 0},
      {"31 dec 79 23:59:59", true, 2079, 12, 31, 23, 59, 59},
      {"01-02-03 04:05:06", true, 2003, 2, 1, 4, 5, 6},   // numeric form: day-month-year
      {"01-02-03 04:05", true, 2003, 2, 1, 4, 5, 0},
      {"01 Jan 2026 10:00:00", true, 1980, 1, 1, 10, 0, 0},  // year of 100 or more
      {"00 Foo 80 24:60:61", true, 1980, 1, 1, 0, 0, 0},     // every field out of range
      {"32 Feb 99 12:34:56", true, 1999, 2, 1, 12, 34, 56},
      {"01 Ju 95 01:02:03", true, 1995, 6, 1, 1, 2, 3},      // prefix of a name: first aligned match
      {"01 ANF 95 01:02:03", true, 1995, 1, 1, 1, 2, 3},     // "ANF" only at an unaligned position
      {"99999 Jul 95 99999:99999", true, 1995, 7, 1, 0, 0, 0},  // bounded conversions
      {"-1 Jul 95 10:00:00", false, 1980, 1, 1, 0, 0, 0},     // no signs
      {"Today at noon, really", false, 1980, 1, 1, 0, 0, 0},
      {"03 Jul 95", false, 1980, 1, 1, 0, 0, 0},
  };
  for (const Case& c : cases) {
    // The record includes a text field of more than 47000 bytes, so it is put on the heap. A new
    // one for each case keeps a date from carrying over to the next.
    MessageRecord* m = new MessageRecord;
    EXPECT_EQ(ParsePackedDate(c.text, *m), c.ok) << c.text;
    EXPECT_EQ(m->year, c.year) << c.text;
    EXPECT_EQ(m->month, c.month) << c.text;
    EXPECT_EQ(m->day, c.day) << c.text;
    EXPECT_EQ(m->hour, c.hour) << c.text;
    EXPECT_EQ(m->minute, c.minute) << c.text;
    EXPECT_EQ(m->second, c.second) << c.text;
    delete m;
  }
}

TEST_F(PacketTest, UnreadableDateIsShownEscaped) {
  testing::TestPackedMessage m = Message("text");
  // These 17 characters are within the 15 to 20 that the date field allows, so the message is not
  // skipped as garbage and the text reaches the date parser.
  m.date = "no date \x1B[2J here";
  const std::string path = Put("E.PKT", Build(Type2PlusHeader({2, 280, 5, 0}, {2, 280, 1, 0}), {m}));
  ASSERT_EQ(OpenPacket(path, false), kPacketAccepted);
  std::vector<SeenMessage> seen;
  const std::string out = Captured([&] { seen = ReadAll(); });
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].year, 1980);
  // The message is still delivered, with the fallback year 1980. The escape byte is printed as ^[
  // so that a date taken from a packet cannot send control sequences to the console; the second
  // bracket belongs to the text itself.
  EXPECT_EQ(out, " Error in date: no date ^[[2J here");
}

}  // namespace
}  // namespace morvo
