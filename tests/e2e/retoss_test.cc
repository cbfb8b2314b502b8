// The real morvox Toss /B: messages that landed on the bad-message board
// go to the areas that exist for them now (a Hudson board, a JAM base),
// those of a pass-through area are deleted without being forwarded, those
// parked for a security violation stay, and one already stored in its
// area is deleted rather than stored twice.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "testing/base_checks.h"
#include "testing/kill_loop.h"
#include "tests/e2e/scan_system.h"

namespace morvo {
namespace {

using namespace scan_e2e;

// Known as a node but not among the links of SECURE.ECHO, which makes its message to that area a
// security violation.
const NodeAddress kTwelve = Addr(2, 280, 12);

// The MSGID and text depend only on the tag and id, so a second call with the same arguments
// yields a duplicate of the first message. The origin, SEEN-BY and PATH lines name 2:280/10 even
// when `from` is another node.
testing::TestPackedMessage Echo(const std::string& tag, const std::string& id, NodeAddress from = kTen) {
  return Packed(from, kUs, "All", "Subject " + id,
                "AREA:" + tag + "\r\x01MSGID: 2:280/10 " + id + "\rBody " + id +
                    "\r--- test\r * Origin: Ten (2:280/10)\rSEEN-BY: 280/10\r\x01PATH: 280/10\r");
}

// Problems in the base are reported as non-fatal failures, so callers still get the texts, in the
// order the checker lists them.
std::vector<std::string> JamTexts(const std::string& base) {
  std::vector<std::string> texts;
  EXPECT_EQ(testing::JamBaseProblems(base, &texts), "");
  return texts;
}

TEST(RetossBadBoard, MessagesGoToTheirNewAreasOrStay) {
  TossSystem sys;
  PrepareScanSystem(sys);
  const std::string jamBase = sys.dir.Sub("msgbase/newjam");
  AreaRecord secure = EchoArea("SECURE.ECHO", {kTen, kEleven}, 6, kAreaActive | kAreaSecurity);
  // Only the secure area exists for the first toss. The four NEW.* messages find no area and the
  // fifth breaks the security rule, hence five on board 90.
  sys.Areas({secure});
  sys.Nodes(UncompressedLinks({kTen, kEleven, kTwelve}));
  testing::TestPacket pkt{Header(kTen, kUs), {}, true};
  pkt.messages = {Echo("NEW.HUD", "1"), Echo("NEW.JAM", "2"), Echo("NEW.PASS", "3"), Echo("NEW.JAM", "4")};
  sys.Inbound("00000001.PKT", pkt);
  testing::TestPacket foreign{Header(kTwelve, kUs), {}, true};
  foreign.messages = {Echo("SECURE.ECHO", "5", kTwelve)};
  sys.Inbound("00000002.PKT", foreign);
  ASSERT_EQ(sys.Morvox({"toss"}).exitCode, 0);
  ASSERT_EQ(sys.Board(90).size(), 5u);

  // The areas are set up afterwards; message 4 arrives again and is tossed
  // into its area, so its bad-board copy is a duplicate now.
  AreaRecord hud = EchoArea("NEW.HUD", {kTen}, 7);
  // Board 0 with a JAM path makes a JAM area; NEW.PASS below has board 0 and no path, which makes
  // it pass-through.
  AreaRecord jam = EchoArea("NEW.JAM", {kTen}, 0);
  SetFixedText(jam.jamPath, sizeof jam.jamPath, jamBase);
  AreaRecord pass = EchoArea("NEW.PASS", {kTen, kEleven}, 0);
  // The secure area is written again along with the new ones, so message 5 stays because of its
  // violation and not because its area is undefined.
  sys.Areas({hud, jam, pass, secure});
  testing::TestPacket again{Header(kTen, kUs), {}, true};
  again.messages = {Echo("NEW.JAM", "4")};
  sys.Inbound("00000003.PKT", again);
  ASSERT_EQ(sys.Morvox({"toss"}).exitCode, 0);
  // Counted after the second toss, so that packets from ordinary tossing are not blamed on the /B
  // run.
  const std::size_t packetsBefore = sys.Outbound().size();

  const testing::ProcessResult r = sys.Morvox({"toss", "/B"});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_TRUE(Has(r.output, "Tossing messages from bad message board...")) << r.output;
  EXPECT_TRUE(Has(r.output, "to Hudson area NEW.HUD\n")) << r.output;
  EXPECT_TRUE(Has(r.output, "to JAM area NEW.JAM\n")) << r.output;
  EXPECT_TRUE(Has(r.output, "for pass through area NEW.PASS\n")) << r.output;

  const auto bad = sys.Board(90);
  ASSERT_EQ(bad.size(), 1u) << "the security violation stays";
  EXPECT_EQ(bad[0].subject, "Subject 5");
  const auto moved = sys.Board(7);
  ASSERT_EQ(moved.size(), 1u);
  EXPECT_EQ(moved[0].subject, "Subject 1");
  const std::vector<std::string> texts = JamTexts(jamBase);
  ASSERT_EQ(texts.size(), 2u) << "message 2 moved, message 4 once";
  // Message 4 comes first because the ordinary toss stored it before /B moved message 2. With a
  // start of 0, rfind matches only at the beginning, so nothing may stand before the body.
  EXPECT_EQ(texts[0].rfind("Body 4", 0), 0u);
  EXPECT_EQ(texts[1].rfind("Body 2", 0), 0u) << "the AREA line goes";
  EXPECT_EQ(sys.Outbound().size(), packetsBefore) << "nothing forwarded";
  const std::string info = sys.dir.ReadFile("msgbase/MSGINFO.BBS");
  HudsonInfo counts;
  DecodeHudsonInfo(Bytes(reinterpret_cast<const std::uint8_t*>(info.data()), info.size()), counts);
  // activeMsgs is indexed by board number less one. The total is 2, the violation and the moved
  // Hudson message, since JAM messages are not counted here.
  EXPECT_EQ(counts.activeMsgs[90 - 1], 1);
  EXPECT_EQ(counts.activeMsgs[7 - 1], 1);
  EXPECT_EQ(counts.totalMsgs, 2);

  // Nothing to do a second time.
  const testing::ProcessResult second = sys.Morvox({"toss", "/B"});
  // The violation is still on the board, so this also shows that a second run does not try to move
  // it.
  ASSERT_EQ(second.exitCode, 0) << second.output;
  EXPECT_FALSE(Has(second.output, "Moving message")) << second.output;
  EXPECT_EQ(JamTexts(jamBase).size(), 2u);
}

// Toss /B killed at random points, a Toss without /B recovering after each
// kill: every bad-board message is on the board or in its area, once, and
// none is ever forwarded; the last Toss /B empties the board.
TEST(RetossBadBoardKill, EachMessageOnceOnTheBoardOrInItsArea) {
  TossSystem sys;
  PrepareScanSystem(sys);
  const std::string jamBase = sys.dir.Sub("msgbase/newjam");
  AreaRecord hud = EchoArea("NEW.HUD", {kTen}, 7);
  AreaRecord jam = EchoArea("NEW.JAM", {kTen}, 0);
  SetFixedText(jam.jamPath, sizeof jam.jamPath, jamBase);
  AreaRecord pass = EchoArea("NEW.PASS", {kTen, kEleven}, 0);
  sys.Areas({hud, jam, pass});
  sys.Nodes(UncompressedLinks({kTen, kEleven}));
  const char* const tags[] = {"NEW.HUD", "NEW.JAM", "NEW.PASS"};
  // The tags rotate with n % 3, which gives each of the three areas 500 messages.
  constexpr int kMessages = 1500;
  LocalHudsonBase base;
  for (int n = 0; n < kMessages; ++n) {
    const std::string id = std::to_string(n);
    // Written straight to the board without a toss. The subject "Bad n" and the body "Body n"
    // carry the same number, which lets the check follow a message into either kind of base.
    base.AddReceived(90, "Bad " + id,
                     std::string("AREA:") + tags[n % 3] + "\r\x01_SOURCE: 2:280/10\r\x01_DEST: 2:280/1\r"
                     "\x01MSGID: 2:280/10 " + id + "\rBody " + id + "\r * Origin: Ten (2:280/10)\r");
  }
  base.Write(sys);

  // Shared by reference between the two lambdas: `left` reports it and `check` updates it, but
  // only on reaching its end, so after a failure it keeps the older count.
  std::size_t onBad = kMessages;
  auto left = [&] { return onBad; };
  auto check = [&](const testing::KillRound& run) {
    // This toss without /B must come before any counting, since a killed run may have left a move
    // half done.
    const testing::ProcessResult toss = sys.Morvox({"toss"});
    EXPECT_EQ(toss.exitCode, 0) << toss.output;
    const std::string when = "after kill " + std::to_string(run.kills);
    std::map<std::string, int> bad, moved, stored;
    for (const BaseMessage& m : sys.Hudson()) {
      if (m.board == 90) ++bad[m.subject];
      else if (m.board == 7) ++moved[m.subject];
      else ADD_FAILURE() << when << ": " << m.subject << " on board " << m.board;
    }
    std::vector<std::string> texts;
    EXPECT_EQ(testing::JamBaseProblems(jamBase, &texts), "") << when;
    // Turns a JAM text back into its subject: for "Body 17\r..." the characters from 5 up to the
    // first \r are "17", giving the key "Bad 17".
    for (const std::string& t : texts) ++stored["Bad " + t.substr(5, t.find('\r') - 5)];
    for (int n = 0; n < kMessages; ++n) {
      const std::string s = "Bad " + std::to_string(n);
      const int places = bad[s] + moved[s] + stored[s];
      // A pass-through message is either still on the board or deleted, so 0 or 1 is right. The
      // others must be in exactly one place: 0 means lost, 2 means stored twice.
      if (n % 3 == 2) EXPECT_LE(places, 1) << when << ": " << s;
      else EXPECT_EQ(places, 1) << when << ": " << s;
      // Stops at the first bad message rather than reporting up to 1500 of them.
      if (::testing::Test::HasFailure()) return false;
    }
    EXPECT_TRUE(sys.Outbound().empty()) << when << ": nothing is forwarded";
    const std::string info = sys.dir.ReadFile("msgbase/MSGINFO.BBS");
    HudsonInfo counts;
    DecodeHudsonInfo(Bytes(reinterpret_cast<const std::uint8_t*>(info.data()), info.size()), counts);
    std::size_t onBoard = 0, onSeven = 0;
    // The lookups above inserted zero entries for absent subjects, so the values are summed; the
    // size of the map would be too large.
    for (const auto& [s, k] : bad) onBoard += static_cast<std::size_t>(k);
    for (const auto& [s, k] : moved) onSeven += static_cast<std::size_t>(k);
    EXPECT_EQ(counts.activeMsgs[90 - 1], onBoard) << when;
    EXPECT_EQ(counts.activeMsgs[7 - 1], onSeven) << when;
    EXPECT_EQ(counts.totalMsgs, onBoard + onSeven) << when;
    onBad = onBoard;
    return !::testing::Test::HasFailure();
  };
  // The fixed seed repeats the random sequence, though where a kill lands in the program still
  // depends on timing.
  std::mt19937 engine(20261231u);
  testing::KillLoopOptions options;
  options.argv = {testing::BuiltProgram("morvox"), "toss", "/B"};
  options.env = {"MORVO=" + sys.dir.path()};
  options.budgetSeconds = 20;
  const testing::KillLoopResult loop = testing::RunKillLoop(options, engine, left, check);
  ASSERT_FALSE(loop.startFailed);
  // A failed round leaves nothing worth finishing, so the final run is skipped.
  if (::testing::Test::HasFailure()) return;
  const testing::ProcessResult last = sys.Morvox({"toss", "/B"});
  EXPECT_EQ(last.exitCode, 0) << last.output;
  (void)check(testing::KillRound{});
  // Meaningful only after the check above, which refreshes the count. Each tag has its area here,
  // so nothing may remain on the board.
  EXPECT_EQ(onBad, 0u);
  std::printf("kill points: %d runs killed, %d ran to their end\n", loop.kills, loop.finished);
  // Without a minimum, the test could pass with hardly any run interrupted.
  EXPECT_GE(loop.kills, 5);
}

}  // namespace
}  // namespace morvo
