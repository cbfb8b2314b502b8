// The real morvox tossing packets built here into a temp system: echomail
// in its Hudson boards and JAM bases, forwarded copies in the outbound
// packets with their SEEN-BY and PATH, duplicates and bad messages on their
// boards with the reason, the unknown-area file, the log, the summary and
// the exit code; and the failures that must keep the inbound packet.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/message_record.h"
#include "msgbase/hudson/hudson_records.h"
#include "msgbase/jam/jam_base.h"
#include "testing/base_checks.h"
#include "tests/e2e/toss_system.h"

namespace morvo {
namespace {

using namespace toss_e2e;

// The expected SEEN-BY and PATH lines below spell out these net and node numbers as text, so a
// change here must be carried into those literals too.
const NodeAddress kUs = Addr(2, 280, 1), kTen = Addr(2, 280, 10), kEleven = Addr(2, 280, 11),
                  kTwelve = Addr(2, 280, 12);

// The id goes into the MSGID line, so two calls with the same arguments give the same text and
// stand for a repeated message. SEEN-BY names 280/20, which is no link here: the tests use it to
// see that entries which came in are kept when this system adds its own.
std::string Echo(const std::string& tag, const std::string& id, const std::string& body) {
  return "AREA:" + tag + "\r\x01MSGID: 2:280/10 " + id + "\r" + body +
         "\r--- test\r * Origin: Ten (2:280/10)\rSEEN-BY: 280/10 20\r\x01PATH: 280/10\r";
}

// The common set-up: three links, a Hudson, a JAM, a local and a Security area.
void BuildLinks(TossSystem& sys) {
  // Board 0 together with a jamPath puts the area in a JAM base; the Hudson areas have a board
  // number and no path.
  AreaRecord jam = EchoArea("JAM.ECHO", {kTen, kEleven}, 0);
  SetFixedText(jam.jamPath, sizeof jam.jamPath, sys.dir.Sub("msgbase/jamecho"));
  // The tags stand in ascending order, as Areas() requires. SECURE lists only 11, so a message
  // from 10 violates its security, and LOCAL.AREA has no links at all.
  sys.Areas({EchoArea("HUD.ECHO", {kTen, kEleven, kTwelve}, 5), jam,
             EchoArea("LOCAL.AREA", {}, 7, kAreaActive | kAreaLocal),
             EchoArea("SECURE", {kEleven}, 8, kAreaActive | kAreaSecurity)});
  // The nodes have to be written as well as the areas: the areas only name the addresses they
  // export to, while these records hold how each link gets its mail.
  sys.Nodes({Link(kTen), Link(kEleven), Link(kTwelve)});
}

// One packet carries a message for each outcome: two good ones, one duplicate and four bad ones.
// All the later figures follow from these seven, so adding a message means recounting the log,
// board, BDE and summary checks.
TEST(TossEndToEnd, EchomailIsFiledForwardedAndReported) {
  TossSystem sys;
  BuildLinks(sys);
  // Longer than the 50 characters MORVO.BDE keeps of a tag, so that the cut there and the uncut
  // text on the bad board can both be checked.
  const std::string tag60(60, 'X');
  testing::TestPacket pkt{Header(kTen, kUs), {}, true};
  // The third message equals the first in every field. It has to come after it, since the first
  // one seen is filed and the later one is the duplicate.
  pkt.messages = {
      Packed(kTen, kUs, "All", "First", Echo("HUD.ECHO", "00000001", "Hello Hudson")),
      Packed(kTen, kUs, "All", "Second", Echo("JAM.ECHO", "00000002", "Hello JAM")),
      Packed(kTen, kUs, "All", "First", Echo("HUD.ECHO", "00000001", "Hello Hudson")),
      Packed(kTen, kUs, "All", "Lost", Echo("UNKNOWN.TAG", "00000003", "Where")),
      Packed(kTen, kUs, "All", "Sneaky", Echo("SECURE", "00000004", "Not linked")),
      Packed(kTen, kUs, "All", "Local", Echo("LOCAL.AREA", "00000005", "Local only")),
      Packed(kTen, kUs, "All", "Long", Echo(tag60, "00000006", "Long tag")),
  };
  sys.Inbound("00000001.PKT", pkt);

  const testing::ProcessResult r = sys.Morvox({"toss"});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_TRUE(sys.Files("inbound/", "*.PKT").empty()) << "the tossed packet is deleted";
  // The messages are numbered from 1 in packet order, so number 3 is the repeated one. Each
  // refusal has to show its own reason, not just that the message was bad.
  for (const char* shown :
       {"Pkt message 1 \xE2\x95\x90\xE2\x95\x90\xE2\x96\xBA HUD.ECHO",
        "Pkt message 3 \xE2\x95\x90\xE2\x95\x90\xE2\x96\xBA HUD.ECHO \xE2\x95\x90\xE2\x95\x90\xE2\x96\xBA Duplicate message",
        "Unknown area: UNKNOWN.TAG \xE2\x95\x90\xE2\x95\x90\xE2\x96\xBA Bad message",
        "SECURE Security violation \xE2\x95\x90\xE2\x95\x90\xE2\x96\xBA Bad message",
        "Area is local: LOCAL.AREA \xE2\x95\x90\xE2\x95\x90\xE2\x96\xBA Bad message"})
    EXPECT_TRUE(Has(r.output, shown)) << shown << "\n" << r.output;
  const std::string log = sys.dir.ReadFile("MORVO.LOG");
  // The Hudson figure counts every message stored in that base, not only the good echomail: 1 on
  // board 5, 1 duplicate and 4 bad make 6.
  EXPECT_TRUE(Has(log, "Netmail: 0,  Personal: 0,  Hudson: 6,  JAMbase: 1")) << log;
  // The echo figure covers both kinds of base: one message in HUD.ECHO and one in JAM.ECHO make 2.
  EXPECT_TRUE(Has(log, "Msgbase net: 0, echo: 2, dup: 1, bad: 4")) << log;

  // Hudson: the echomail without its AREA line, the duplicate and the bad
  // messages with theirs and the reason.
  const auto hud = sys.Board(5);
  // An ASSERT rather than an EXPECT, because the next lines index the vector and must not run on
  // an empty one.
  ASSERT_EQ(hud.size(), 1u);
  EXPECT_EQ(hud[0].subject, "First");
  // The local copy also loses its SEEN-BY line, while the PATH line stays and gains this system's
  // node: "280/10" becomes "280/10 1".
  EXPECT_EQ(hud[0].text,
            "\x01MSGID: 2:280/10 00000001\rHello Hudson\r--- test\r * Origin: Ten (2:280/10)\r"
            "\x01PATH: 280/10 1\r");
  const auto dupes = sys.Board(91);
  ASSERT_EQ(dupes.size(), 1u);
  EXPECT_EQ(dupes[0].text.substr(0, 10), "AREA:HUD.E");
  const auto bad = sys.Board(90);
  // The bad messages are stored in packet order, so 0 to 3 below are the unknown tag, the security
  // violation, the local area and the long tag.
  ASSERT_EQ(bad.size(), 4u);
  // rfind with position 0 can only match at the very start, so a result of 0 means the text begins
  // with this string.
  EXPECT_EQ(bad[0].text.rfind(
                "AREA:UNKNOWN.TAG\r\x01_SOURCE: 2:280/10\r\x01_DEST: 2:280/1\r\x01MSGID: 2:280/10 ", 0),
            0u) << bad[0].text;
  // Here the reason line names the sender, and the MSGID follows it directly; the _SOURCE and
  // _DEST lines of the other bad messages are not present between them.
  EXPECT_EQ(bad[1].text.rfind(
                "AREA:SECURE\r\x01MORVO BAD: 2:280/10 is not connected to this area\r\x01MSGID", 0),
            0u) << bad[1].text;
  EXPECT_TRUE(Has(bad[2].text, "AREA:LOCAL.AREA\r\x01_SOURCE: 2:280/10\r\x01_DEST: 2:280/1\r"));
  EXPECT_TRUE(Has(bad[3].text, "AREA:" + tag60 + "\r\x01_SOURCE:")) << "the text keeps the whole tag";
  // A refused message must be on the bad board only: SECURE and LOCAL.AREA have valid boards of
  // their own, which stay empty.
  EXPECT_TRUE(sys.Board(8).empty());
  EXPECT_TRUE(sys.Board(7).empty());

  // JAM: one message, created on the first.
  JamContext jam;
  // The base is read through the JAM layer itself, after morvox has ended, so the count is the one
  // stored in the file.
  ASSERT_TRUE(JamInit(jam, sys.dir.Sub("msgbase/jamecho").c_str(), kJamWorkBufferSize));
  ASSERT_TRUE(JamOpen(jam));
  EXPECT_EQ(jam.info.activeMsgs, 1u);
  (void)JamClose(jam);
  (void)JamDeinit(jam);

  // Forwarded: HUD.ECHO to 11 and 12, JAM.ECHO to 11; never back to 10.
  const auto out = sys.Outbound();
  // Outbound() sorts by destination node, which makes index 0 the packet for 11 and index 1 the
  // one for 12. A third packet would mean something went back to 10.
  ASSERT_EQ(out.size(), 2u) << Join(sys.Files("outbound/", "*"));
  ASSERT_EQ(out[0].packet.header.destNode, 11);
  // Both areas export to 11, so its two messages share one packet; 12 is linked to HUD.ECHO only.
  ASSERT_EQ(out[0].packet.messages.size(), 2u);
  ASSERT_EQ(out[1].packet.header.destNode, 12);
  ASSERT_EQ(out[1].packet.messages.size(), 1u);
  const std::string& fwd = out[1].packet.messages[0].text;
  // SEEN-BY is the union of what came in (10 and 20), this system (1) and the links (11 and 12),
  // in ascending order. PATH is not sorted: this system is appended at its end, so 10 stands
  // before 1.
  EXPECT_EQ(fwd,
            "AREA:HUD.ECHO\r\x01MSGID: 2:280/10 00000001\rHello Hudson\r--- test\r"
            " * Origin: Ten (2:280/10)\rSEEN-BY: 280/1 10 11 12 20\r\x01PATH: 280/10 1\r");
  EXPECT_EQ(out[0].packet.messages[1].text.substr(0, 14), "AREA:JAM.ECHO\r");
  // Node 12 is missing from this SEEN-BY because JAM.ECHO does not export to it; the list follows
  // the links of the area, not all known nodes.
  EXPECT_TRUE(Has(out[0].packet.messages[1].text, "SEEN-BY: 280/1 10 11 20\r\x01PATH: 280/10 1\r"));
  EXPECT_EQ(out[0].packet.header.origNode, 1);

  // The unknown tags for the setup program, the long one cut to 50.
  const std::string bde = sys.dir.ReadFile("MORVO.BDE");
  // The file is made of 61-byte records, and only the two unknown tags get one; the security and
  // local refusals concern areas that exist.
  ASSERT_EQ(bde.size(), 2u * 61u);
  // The length is given explicitly because a plain literal would end at the null: 11 letters and
  // the terminator make 12 bytes.
  EXPECT_EQ(bde.substr(0, 12), std::string("UNKNOWN.TAG\0", 12));
  // The second record starts at 61. Its 50 kept characters are followed by a null, so 51 bytes are
  // compared, and the 10 characters cut off must not show.
  EXPECT_EQ(bde.substr(61, 51), std::string(50, 'X') + '\0');

  const std::string summary = sys.dir.ReadFile("SUMMARY.LOG");
  // The board lines agree with the counts above: HUD.ECHO has 1 message and 1 duplicate, JAM.ECHO
  // 1 and none. The column widths are part of the expectation.
  for (const char* line :
       {"   90  Bad messages                                            4\n",
        "    5  HUD.ECHO                                                1      1\n",
        "  JAM  JAM.ECHO                                                1      0\n",
        "2:280/10                      2      1      1\n"})
    EXPECT_TRUE(Has(summary, line)) << line << "\n" << summary;
}

// The two runs are separate processes, so this passes only if what is known of earlier messages is
// written to disk by the first and read by the second.
TEST(TossEndToEnd, SecondRunFindsTheDuplicatesOfTheFirst) {
  TossSystem sys;
  BuildLinks(sys);
  testing::TestPacket pkt{Header(kTen, kUs), {}, true};
  pkt.messages = {Packed(kTen, kUs, "All", "One", Echo("HUD.ECHO", "0000000a", "Once"))};
  sys.Inbound("00000001.PKT", pkt);
  ASSERT_EQ(sys.Morvox({"toss"}).exitCode, 0);
  // The first run deleted its packet, so the same content is put in again, under another name.
  sys.Inbound("00000002.PKT", pkt);
  const testing::ProcessResult r = sys.Morvox({"toss"});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(sys.Board(5).size(), 1u);
  EXPECT_EQ(sys.Board(91).size(), 1u);
  const auto out = sys.Outbound();
  // Summing the messages over all packets keeps the check independent of how the two runs divide
  // them into packets and bundles.
  std::size_t forwarded = 0;
  for (const auto& p : out) forwarded += p.packet.messages.size();
  EXPECT_EQ(forwarded, 2u) << "once to 11 and once to 12, the duplicate not again";
}

// The same kind of message, from 10 to SECURE, is refused in the first test when it arrives
// through the ordinary inbound directory; only the directory differs here.
TEST(TossEndToEnd, FromTheLocalPacketDirectoryNoSecurityCheck) {
  TossSystem sys;
  sys.dir.MakeDir("localpkt");
  SetFixedText(sys.config.localPktPath, sizeof sys.config.localPktPath, sys.dir.Sub("localpkt/"));
  // morvox reads its configuration from disk, so a change to sys.config has no effect until it is
  // saved, and that must happen before the run.
  sys.SaveConfig();
  BuildLinks(sys);
  testing::TestPacket pkt{Header(kTen, kUs), {}, true};
  pkt.messages = {Packed(kTen, kUs, "All", "Mine", Echo("SECURE", "0000000b", "Local post"))};
  sys.Inbound("00000001.PKT", pkt, "localpkt");
  const testing::ProcessResult r = sys.Morvox({"toss"});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  // Board 8 is SECURE's own board, so the message was accepted into the area and not merely spared
  // the bad board.
  EXPECT_EQ(sys.Board(8).size(), 1u) << r.output;
  EXPECT_TRUE(sys.Board(90).empty());
}

// The packet is treated as a unit: when one message cannot be stored, those before it have to be
// undone, so that tossing the packet again does not store them twice.
TEST(TossEndToEnd, AJamFailureKeepsThePacketAndEndsWithErrorlevelOne) {
  TossSystem sys;
  AreaRecord jam = EchoArea("JAM.ECHO", {kTen, kEleven}, 0);
  // The directory is missing on purpose, which keeps the base from being created until the test
  // makes the directory further down.
  SetFixedText(jam.jamPath, sizeof jam.jamPath, sys.dir.Sub("nosuchdir/jamecho"));
  sys.Areas({EchoArea("HUD.ECHO", {kTen, kEleven}, 5), jam});
  sys.Nodes({Link(kTen), Link(kEleven)});
  testing::TestPacket pkt{Header(kTen, kUs), {}, true};
  // The order matters: the netmail and the Hudson message come before the failing one, so both
  // have been dealt with when the error occurs and there is something to withdraw.
  pkt.messages = {Packed(kTen, kUs, "Demo Sysop", "Net", "\x01INTL 2:280/1 2:280/10\rNetmail first\r"),
                  Packed(kTen, kUs, "All", "One", Echo("HUD.ECHO", "0000000c", "Before")),
                  Packed(kTen, kUs, "All", "Two", Echo("JAM.ECHO", "0000000d", "Fails"))};
  sys.Inbound("00000001.PKT", pkt);
  const testing::ProcessResult r = sys.Morvox({"toss"});
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_TRUE(Has(r.output, "Unable to open the JAM messagebase")) << r.output;
  EXPECT_TRUE(Has(r.output, "JAM-related error")) << r.output;
  EXPECT_EQ(sys.Files("inbound/", "*.PKT").size(), 1u) << "the packet stays to be tossed again";
  EXPECT_TRUE(sys.Board(5).empty()) << "the Hudson part of the packet was withdrawn";
  EXPECT_TRUE(sys.Outbound().empty()) << "nothing was forwarded";
  EXPECT_TRUE(sys.Files("netmail/", "*").empty()) << "the packet's netmail is written again later";
  const std::string log = sys.dir.ReadFile("MORVO.LOG");
  EXPECT_TRUE(Has(log, "Unable to open the JAM messagebase")) << log;

  // Once the base can be had, the next run stores everything exactly once.
  sys.dir.MakeDir("nosuchdir");
  // Exactly one message on board 5 and one netmail show both sides: the first run left nothing
  // stored, and the kept packet still held everything.
  const testing::ProcessResult again = sys.Morvox({"toss"});
  ASSERT_EQ(again.exitCode, 0) << again.output;
  EXPECT_TRUE(sys.Files("inbound/", "*.PKT").empty());
  EXPECT_EQ(sys.Board(5).size(), 1u);
  std::size_t netmail = 0;
  // A stored netmail file begins with the sender's name, so testing for "Al Sender" at position 0
  // counts only the message from the packet and ignores any netmail of another origin.
  for (const std::string& n : sys.Files("netmail/", "*.MSG"))
    netmail += sys.dir.ReadFile("netmail/" + n).rfind("Al Sender", 0) == 0 ? 1 : 0;
  EXPECT_EQ(netmail, 1u);
  EXPECT_TRUE(sys.Files("netmail/", "*.MRV").empty());
}

// Two different messages sharing the 32-bit duplicate key (their serials
// differ where their subjects' first letters do) are both stored and
// forwarded; the same message again is still a duplicate.
TEST(TossEndToEnd, MessagesSharingTheDuplicateKeyAreNotDuplicates) {
  TossSystem sys;
  BuildLinks(sys);
  testing::TestPacket pkt{Header(kTen, kUs), {}, true};
  // The pair is chosen with care: 'A' (0x41) and 'C' (0x43) differ by 2, and the serials differ by
  // 0x0200, the same bit one byte higher. Another subject or serial may give different keys, and
  // the test would then pass without checking the collision.
  pkt.messages = {Packed(kTen, kUs, "All", "Apple", Echo("HUD.ECHO", "5f3a0001", "First")),
                  Packed(kTen, kUs, "All", "Cherry", Echo("HUD.ECHO", "5f3a0201", "Second")),
                  Packed(kTen, kUs, "All", "Cherry", Echo("HUD.ECHO", "5f3a0201", "Second"))};
  sys.Inbound("00000001.PKT", pkt);
  const testing::ProcessResult r = sys.Morvox({"toss"});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  // Both messages must be there before element 1 is read; the messages come in header order, so it
  // is the second one tossed.
  ASSERT_EQ(sys.Board(5).size(), 2u) << r.output;
  EXPECT_EQ(sys.Board(5)[1].subject, "Cherry");
  EXPECT_EQ(sys.Board(91).size(), 1u) << "the repeated one";
}

// An echomail of the longest text the reader takes goes out with the SEEN-BY
// and PATH of this system added: what is written must still be readable
// by a downlink running this tosser. SEEN-BY lines give way first; only
// a text that leaves no room for this system's PATH is cut, after a line.
TEST(TossEndToEnd, AForwardedMessageStaysReadableByTheDownlink) {
  struct Case {
    const char* what;
    // When these lines are present there is something to give up: dropping "SEEN-BY: 280/10" with
    // its CR frees 16 bytes, while " 1" added to the PATH needs 2.
    bool inboundLines;  // the inbound text ends in SEEN-BY and PATH lines
    // Without SEEN-BY or PATH to drop, the new PATH line of 13 bytes can only fit if the text
    // itself gets shorter. As a cut falls after a whole line, the Origin line at the end is lost.
    bool textCut;
  };
  const Case cases[] = {{"SEEN-BY and PATH came in", true, false},
                        {"no SEEN-BY or PATH came in", false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TossSystem hub;
    hub.Areas({EchoArea("HUD.ECHO", {kTen, kEleven}, 5)});
    hub.Nodes({Link(kTen), Link(kEleven)});
    const std::string head = "AREA:HUD.ECHO\r\x01MSGID: 2:280/10 00000001\r";
    const std::string tail = "--- test\r * Origin: Ten (2:280/10)\r" +
                             std::string(c.inboundLines ? "SEEN-BY: 280/10\r\x01PATH: 280/10\r" : "");
    std::string body;
    // Fills up with whole 70-byte lines (69 letters and a CR) as long as one more fits, which
    // leaves at most 69 bytes for the last line.
    while (head.size() + body.size() + tail.size() + 70 <= kPacketTextLimit - 1)
      body += std::string(69, 'x') + "\r";
    // The last line takes exactly what is left, with one byte of it for the CR: if 30 bytes
    // remain, it is 29 letters and a CR. At least one byte must remain, as the count is unsigned.
    body += std::string(kPacketTextLimit - 1 - head.size() - body.size() - tail.size() - 1, 'y') + "\r";
    const std::string text = head + body + tail;
    ASSERT_EQ(text.size(), kPacketTextLimit - 1) << "the longest text a packet may hold";
    testing::TestPacket pkt{Header(kTen, kUs), {}, true};
    pkt.messages = {Packed(kTen, kUs, "All", "Long", text)};
    hub.Inbound("00000001.PKT", pkt);
    const testing::ProcessResult tossed = hub.Morvox({"toss"});
    ASSERT_EQ(tossed.exitCode, 0) << tossed.output;
    EXPECT_EQ(Has(tossed.output, "Message text cut"), c.textCut) << tossed.output;
    const auto out = hub.Outbound();
    ASSERT_EQ(out.size(), 1u);
    ASSERT_EQ(out[0].packet.messages.size(), 1u);
    const std::string& sent = out[0].packet.messages[0].text;
    EXPECT_LE(sent.size(), kPacketTextLimit - 1);
    // The first form is the incoming PATH extended by this system, the second a PATH line started
    // here because none came in.
    EXPECT_TRUE(Has(sent, "\x01PATH: 280/10 1\r") || Has(sent, "\x01PATH: 280/1\r"))
        << "this system's PATH: " << Escaped(sent.substr(sent.size() - 80));

    testing::SystemOptions downOptions;
    // The second system has to be node 11, the address the hub's packet is made out to, and its
    // area in turn lists the hub as the link the mail comes from.
    downOptions.mainAddress = kEleven;
    TossSystem down(downOptions);
    AreaRecord jam = EchoArea("HUD.ECHO", {kUs}, 0);
    SetFixedText(jam.jamPath, sizeof jam.jamPath, down.dir.Sub("msgbase/hudecho"));
    down.Areas({jam});
    down.Nodes({Link(kUs)});
    // The packet goes in as Outbound() parsed it and is built anew from those fields, so the
    // downlink gets the text exactly as it was sent.
    down.Inbound("00000001.PKT", out[0].packet);
    const testing::ProcessResult received = down.Morvox({"toss"});
    ASSERT_EQ(received.exitCode, 0) << received.output;
    EXPECT_FALSE(Has(received.output, "Skipping garbage")) << received.output;
    std::vector<std::string> stored;
    // The check also fills `stored` with the texts found, which the next two lines use; an empty
    // result string means the base is consistent.
    EXPECT_EQ(testing::JamBaseProblems(down.dir.Sub("msgbase/hudecho"), &stored), "");
    ASSERT_EQ(stored.size(), 1u) << received.output;
    EXPECT_EQ(Has(stored[0], " * Origin: Ten (2:280/10)\r"), !c.textCut) << "the text's last line";
  }
}

// A message base file that cannot be opened is named in the message.
TEST(TossEndToEnd, AHudsonFileThatCannotBeOpenedIsNamed) {
  TossSystem sys;
  BuildLinks(sys);
  // A directory under this name cannot be opened for writing by any user, root included, which
  // file permissions alone would not ensure.
  sys.dir.MakeDir("msgbase/MSGTXT.BBS");  // a directory where the text file belongs
  // No packet is put in the inbound directory: the base files are opened, and the failure
  // reported, even when there is nothing to toss.
  const testing::ProcessResult r = sys.Morvox({"toss"});
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_TRUE(Has(r.output, "Can't open message base files for output: " + sys.dir.Sub("msgbase/MSGTXT.BBS")))
      << r.output;
}

// A packet that fails counts in none of the statistics: its JAM message,
// stored before the failure and withdrawn, is not in "JAMbase:" either.
TEST(TossEndToEnd, AFailedPacketCountsInNoStatistic) {
  TossSystem sys;
  AreaRecord good = EchoArea("JAM.ECHO", {kTen, kEleven}, 0);
  SetFixedText(good.jamPath, sizeof good.jamPath, sys.dir.Sub("msgbase/jamecho"));
  // The broken area's tag sorts last, which keeps the list in tag order, and its message is also
  // the last in the packet, so that a JAM and a Hudson message are stored before the failure.
  AreaRecord broken = EchoArea("ZZ.ECHO", {kTen, kEleven}, 0);
  SetFixedText(broken.jamPath, sizeof broken.jamPath, sys.dir.Sub("nosuchdir/zzecho"));
  sys.Areas({EchoArea("HUD.ECHO", {kTen, kEleven}, 5), good, broken});
  sys.Nodes({Link(kTen), Link(kEleven)});
  testing::TestPacket pkt{Header(kTen, kUs), {}, true};
  pkt.messages = {Packed(kTen, kUs, "All", "One", Echo("JAM.ECHO", "0000000e", "Stored first")),
                  Packed(kTen, kUs, "All", "Two", Echo("HUD.ECHO", "0000000f", "Stored too")),
                  Packed(kTen, kUs, "All", "Three", Echo("ZZ.ECHO", "00000010", "Fails"))};
  sys.Inbound("00000001.PKT", pkt);
  const testing::ProcessResult r = sys.Morvox({"toss"});
  EXPECT_EQ(r.exitCode, 1) << r.output;
  const std::string log = sys.dir.ReadFile("MORVO.LOG");
  // Both figures would be 1 if messages were counted when stored and the counts were kept after
  // the withdrawal.
  EXPECT_TRUE(Has(log, "Netmail: 0,  Personal: 0,  Hudson: 0,  JAMbase: 0")) << log;
  EXPECT_TRUE(Has(log, "Msgbase net: 0, echo: 0, dup: 0, bad: 0")) << log;
}

}  // namespace
}  // namespace morvo

namespace morvo {
namespace {

using namespace toss_e2e;

// The parts of a stored netmail file that the next test looks at.
struct StoredFile {
  std::string to, subject, text;
  std::uint16_t attribute = 0;
};

StoredFile ReadStored(const std::string& data) {
  StoredFile f;
  // The header takes 190 bytes. Shorter data gives an empty record, which then fails the
  // comparisons in the test instead of reading past the end.
  if (data.size() < 190) return f;
  // The fields have a fixed size and are padded after a null, so only the part before the first
  // null counts; a field without one is taken whole.
  auto field = [&](std::size_t off, std::size_t size) {
    std::string s = data.substr(off, size);
    return s.substr(0, s.find('\0'));
  };
  f.to = field(36, 36);
  f.subject = field(72, 72);
  // The attribute word is stored low byte first: bytes B0 00 give 0x00B0. The casts to unsigned
  // char keep a byte of 0x80 or more from being sign-extended into the high bits.
  f.attribute = static_cast<std::uint16_t>(static_cast<unsigned char>(data[186]) |
                                           static_cast<unsigned char>(data[187]) << 8);
  f.text = data.substr(190);
  f.text = f.text.substr(0, f.text.find('\0'));
  return f;
}

TEST(TossEndToEnd, NetmailIsStoredWithPersonalCopyAndNotice) {
  TossSystem sys;
  sys.dir.MakeDir("pmail");
  SetFixedText(sys.config.pmailPath, sizeof sys.config.pmailPath, sys.dir.Sub("pmail/"));
  // The options are added with |= because the constructor has already set duplicate detection in
  // the same field.
  sys.config.mailOptions |= kMailNewMailWarning | kMailIncludeNetmail;
  sys.SaveConfig();
  const NodeAddress us = Addr(2, 280, 1), ten = Addr(2, 280, 10), far = Addr(2, 280, 2);
  sys.Areas({EchoArea("HUD.ECHO", {ten}, 5)});
  sys.Nodes({Link(ten)});
  testing::TestPacket pkt{Header(ten, us), {}, true};
  // The first is for the sysop, with the name in other letter case; the other two are for node 2,
  // so they only pass through. The third has a path for its subject, which matters once it gets
  // the file-attach bit below.
  pkt.messages = {
      Packed(ten, us, "demo SYSOP", "For you", "\x01INTL 2:280/1 2:280/10\rHello sysop\r"),
      Packed(ten, far, "Bo Other", "Passing", "\x01INTL 2:280/2 2:280/10\rHello Bo\r"),
      Packed(ten, far, "Bo Other", "/etc/*.conf", "\x01INTL 2:280/2 2:280/10\rFiles\r"),
  };
  pkt.messages[1].attribute = 0x0102;  // Local and Crash are not taken from elsewhere
  pkt.messages[2].attribute = 0x0010;
  sys.Inbound("00000001.PKT", pkt);
  const testing::ProcessResult r = sys.Morvox({"toss"});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_TRUE(Has(r.output, "NETMAIL (in transit)")) << r.output;
  EXPECT_TRUE(sys.Files("inbound/", "*.PKT").empty());

  const auto names = sys.Files("netmail/", "*.MSG");
  // The notice about new personal mail is itself a netmail in the same directory, which is why
  // there is one more than the packet held.
  ASSERT_EQ(names.size(), 4u) << "three tossed and the notice\n"  << Join(sys.Files("netmail/", "*"));
  std::vector<StoredFile> msgs;
  for (const std::string& n : names) msgs.push_back(ReadStored(sys.dir.ReadFile("netmail/" + n)));
  // The file numbers need not follow the packet order, so the messages are put in order of
  // subject. The rewritten attach subject still sorts first, as its path starts with a slash and
  // the others with letters.
  std::sort(msgs.begin(), msgs.end(), [](const StoredFile& a, const StoredFile& b) {
    return a.subject < b.subject;
  });
  // "/etc/*.conf", "For you", "New messages", "Passing"
  EXPECT_EQ(msgs[0].subject, sys.dir.Sub("inbound/*.conf")) << "a bare name under the inbound";
  // 0x00B0 is the attach bit 0x0010, which is kept from the packet, with in transit (0x0020) and
  // kill/sent (0x0080) added here.
  EXPECT_EQ(msgs[0].attribute & 0x00B0, 0x00B0);
  // The literal is split because a hex escape takes in every hex digit that follows: joined,
  // "\x01F" would be read as one character, since F is a hex digit.
  EXPECT_TRUE(Has(msgs[0].text, "\x01" "FLAGS LOK\r")) << msgs[0].text;
  EXPECT_EQ(msgs[1].to, "Demo Sysop");
  EXPECT_TRUE(Has(msgs[1].text, "Hello sysop\r"));
  EXPECT_EQ(msgs[2].to, "Demo Sysop");
  EXPECT_TRUE(Has(msgs[2].text, "New personal netmail and/or echomail messages have arrived"));
  EXPECT_EQ(msgs[3].to, "Bo Other");
  // The mask picks local 0x0100, kill/sent 0x0080, in transit 0x0020 and crash 0x0002. The packet
  // set the first and the last, and the result 0x00A0 has only the middle two.
  EXPECT_EQ(msgs[3].attribute & 0x01A2, 0x00A0) << "in transit and kill/sent, not local or crash";

  const auto personal = sys.Files("pmail/", "*.MSG");
  // Only the message to the sysop is copied; the two in transit are not personal mail.
  ASSERT_EQ(personal.size(), 1u);
  const StoredFile copy = ReadStored(sys.dir.ReadFile("pmail/" + personal[0]));
  EXPECT_EQ(copy.text.rfind("AREA: Netmail  SOURCE: 2:280/10\r", 0), 0u) << copy.text;
  const std::string log = sys.dir.ReadFile("MORVO.LOG");
  EXPECT_TRUE(Has(log, "Personal: 1,")) << log;
}

}  // namespace
}  // namespace morvo

namespace morvo {
namespace {

using namespace toss_e2e;

// A received ZIP bundle is unpacked and its packet tossed; a read-only
// bundle is left alone.
TEST(TossEndToEnd, MailBundlesAreUnpackedAndTossed) {
  // The bundles are made with the real zip program, so without it there is nothing to test and the
  // case is skipped rather than failed.
  if (::access("/usr/bin/zip", X_OK) != 0) GTEST_SKIP() << "zip is not installed";
  TossSystem sys;
  const NodeAddress us = Addr(2, 280, 1), ten = Addr(2, 280, 10);
  sys.Areas({EchoArea("HUD.ECHO", {ten}, 5)});
  sys.Nodes({Link(ten)});
  testing::TempDir work;
  for (int n = 0; n < 2; ++n) {
    testing::TestPacket pkt{Header(ten, us), {}, true};
    pkt.messages = {Packed(ten, us, "All", "Bundled " + std::to_string(n),
                           "AREA:HUD.ECHO\r\x01MSGID: 2:280/10 0000b00" + std::to_string(n) +
                               "\rIn a bundle\r")};
    const std::string name = "0000000" + std::to_string(n) + ".PKT";
    work.WriteFile(name, testing::BuildTestPacket(pkt));
    // The two bundles differ only in their extension, one for each packet, so that one can be
    // unpacked while the other is held back.
    const std::string bundle = sys.dir.Sub(n == 0 ? "inbound/0000FFF6.MO0" : "inbound/0000FFF6.TU0");
    const testing::ProcessResult z =
        testing::RunProcess({"/usr/bin/zip", "-j", "-q", bundle, work.Sub(name)});
    ASSERT_EQ(z.exitCode, 0) << z.output;
  }
  // The mode is changed only after zip has written the archive.
  ASSERT_EQ(::chmod(sys.dir.Sub("inbound/0000FFF6.TU0").c_str(), 0444), 0);
  const testing::ProcessResult r = sys.Morvox({"toss"});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  const auto stored = sys.Board(5);
  ASSERT_EQ(stored.size(), 1u) << r.output;
  EXPECT_EQ(stored[0].subject, "Bundled 0");
  // The pattern covers every file, so an unpacked packet or a work file that was not removed would
  // show here too.
  EXPECT_EQ(sys.Files("inbound/", "*"), (std::vector<std::string>{"0000FFF6.TU0"}))
      << "the unpacked bundle and its packet are gone, the read-only one stays";
}

// With the paths of the configuration relative to the system directory
// (run from there), the archiver still finds the packet and the bundle.
TEST(TossEndToEnd, RelativePathsForwardIntoABundle) {
  testing::SystemOptions options;
  options.relativePaths = true;
  TossSystem sys(options);
  const NodeAddress us = Addr(2, 280, 1), ten = Addr(2, 280, 10), eleven = Addr(2, 280, 11);
  sys.Areas({EchoArea("HUD.ECHO", {ten, eleven}, 5)});
  sys.Nodes({Link(ten), Link(eleven)});
  testing::TestPacket pkt{Header(ten, us), {}, true};
  pkt.messages = {Packed(ten, us, "All", "Relative", "AREA:HUD.ECHO\r\x01MSGID: 2:280/10 1\rText\r")};
  sys.Inbound("00000001.PKT", pkt);
  // The working directory has to be the system directory, since the configured relative paths are
  // resolved from it.
  const testing::ProcessResult r = sys.Morvox({"toss"}, sys.dir.path());
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_FALSE(Has(r.output, "reported errorlevel")) << r.output;
  // Outbound() also takes loose .QQQ files as packets, so this makes sure that none was left
  // outside the bundle.
  EXPECT_TRUE(sys.Files("outbound/", "*.QQQ").empty()) << r.output;
  const auto out = sys.Outbound();
  ASSERT_EQ(out.size(), 1u) << Join(sys.Files("outbound/", "*"));
  // Outbound() names a packet from a bundle "bundle:packet" and a loose one by its file name
  // alone, so the colon tells the two apart.
  EXPECT_NE(out[0].name.find(':'), std::string::npos) << "inside a bundle: " << out[0].name;
  EXPECT_EQ(out[0].packet.messages.at(0).subject, "Relative");
}

// The journal a clean run leaves reads as clean: no later command says it
// recovers (with sharing on, the update at the end of the toss follows the
// run's last record).
TEST(TossEndToEnd, ACommandAfterACleanRunDoesNotSayItRecovers) {
  for (bool sharing : {false, true}) {
    SCOPED_TRACE(sharing ? "sharing on" : "sharing off");
    TossSystem sys;
    if (sharing) sys.config.mbOptions |= kMbSharing;
    sys.SaveConfig();
    BuildLinks(sys);
    testing::TestPacket pkt{Header(kTen, kUs), {}, true};
    pkt.messages = {Packed(kTen, kUs, "All", "One", Echo("HUD.ECHO", "00000001", "Hudson")),
                    Packed(kTen, kUs, "All", "Two", Echo("JAM.ECHO", "00000002", "JAM"))};
    sys.Inbound("00000001.PKT", pkt);
    const testing::ProcessResult toss = sys.Morvox({"toss"});
    ASSERT_EQ(toss.exitCode, 0) << toss.output;
    ASSERT_EQ(sys.Board(5).size(), 1u);
    // The commands run one after another on the same system, so each also checks what the one
    // before it left; the second toss finds an empty inbound directory.
    for (const char* command : {"scan", "toss", "pack"}) {
      const testing::ProcessResult r = sys.Morvox({command});
      EXPECT_FALSE(Has(r.output, "Recovering from an interrupted run")) << command << "\n" << r.output;
    }
    EXPECT_FALSE(Has(sys.dir.ReadFile("MORVO.LOG"), "Recovering")) << sys.dir.ReadFile("MORVO.LOG");
  }
}

// A Hudson base kept in another directory and reached through symbolic
// links, and a log that is a link: the toss writes through them.
TEST(TossEndToEnd, HudsonFilesAndTheLogMayBeSymbolicLinks) {
  TossSystem sys;
  BuildLinks(sys);
  sys.dir.MakeDir("shared");
  for (const char* name : {"MSGINFO.BBS", "MSGHDR.BBS", "MSGTXT.BBS", "MSGIDX.BBS", "MSGTOIDX.BBS",
                           "MORVO.LOG"}) {
    // The targets are created empty first, so that the links lead to existing files and morvox
    // starts with an empty base.
    sys.dir.WriteFile(std::string("shared/") + name, "");
    // The log belongs in the system directory itself, the base files in msgbase.
    const std::string at = std::string(name) == "MORVO.LOG" ? name : std::string("msgbase/") + name;
    ASSERT_EQ(symlink(sys.dir.Sub(std::string("shared/") + name).c_str(), sys.dir.Sub(at).c_str()), 0);
  }
  testing::TestPacket pkt{Header(kTen, kUs), {}, true};
  pkt.messages = {Packed(kTen, kUs, "All", "Linked", Echo("HUD.ECHO", "00000001", "Through links"))};
  sys.Inbound("00000001.PKT", pkt);
  const testing::ProcessResult r = sys.Morvox({"toss"});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  ASSERT_EQ(sys.Board(5).size(), 1u);
  // The size is read from the target, not through the link: had morvox replaced the link with a
  // new file, this one would still be empty. One message makes exactly one header.
  EXPECT_EQ(sys.dir.ReadFile("shared/MSGHDR.BBS").size(), kHudsonHeaderSize);
  EXPECT_TRUE(Has(sys.dir.ReadFile("shared/MORVO.LOG"), "Hudson: 1")) << sys.dir.ReadFile("shared/MORVO.LOG");
}

}  // namespace
}  // namespace morvo
