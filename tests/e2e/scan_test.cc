// The real morvox Scan on a system whose BBS wrote local messages: what
// leaves for the links and the netmail directory, how it is dressed, what
// is marked sent, which export lists go and which stay.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dos_error.h"
#include "platform/dos_names.h"
#include "tests/e2e/scan_system.h"

namespace morvo {
namespace {

using namespace scan_e2e;

// A BBS that has not made its Hudson base yet: Scan takes it as empty and
// sends what the JAM bases hold.
TEST(Scan, ASystemWithoutHudsonFilesHasAnEmptyBase) {
  ScanFixture f;
  TossSystem& sys = f.sys;
  ASSERT_TRUE(sys.Files("msgbase/", "MSG*.BBS").empty());
  (void)StoreLocalJam(sys, f.jamBase, "Jam", "Hello\r");
  const testing::ProcessResult r = sys.Morvox({"scan"});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_TRUE(Has(r.output, "Scanning Hudson message base for outgoing messages...\nNo new outgoing messages"))
      << r.output;
  EXPECT_EQ(SentTo(sys, 10).size(), 1u);
}

// A Scan stopped by an error keeps every export list for the next one.
TEST(Scan, AnErrorKeepsTheExportLists) {
  ScanFixture f;
  TossSystem& sys = f.sys;
  PostLocal(sys, kEchoBoard, "Echo", "Hello\r");
  (void)StoreLocalJam(sys, f.jamBase, "Jam", "Hello\r");
  const std::string jhr = sys.dir.Sub("msgbase/jamecho.jhr");
  ASSERT_EQ(plat::SetReadOnly(jhr, true), plat::kDosOk);  // the base cannot be opened for writing
  const testing::ProcessResult r = sys.Morvox({"scan"});
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_TRUE(Has(r.output, "Unable to open the JAM messagebase")) << r.output;
  EXPECT_TRUE(Has(r.output, "JAM-related error")) << r.output;
  EXPECT_TRUE(SentTo(sys, 10).empty());
  EXPECT_FALSE(sys.Files("msgbase/", "ECHOMAIL.JAM").empty());
  EXPECT_FALSE(sys.Files("msgbase/", "ECHOMAIL.BBS").empty());

  ASSERT_EQ(plat::SetReadOnly(jhr, false), plat::kDosOk);
  ASSERT_EQ(sys.Morvox({"scan"}).exitCode, 0);
  EXPECT_EQ(SentTo(sys, 10).size(), 2u);
  EXPECT_TRUE(sys.Files("msgbase/", "ECHOMAIL.*").empty());
}

std::size_t Occurrences(const std::string& hay, const std::string& needle) {
  std::size_t n = 0;
  for (std::size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) ++n;
  return n;
}

TEST(Scan, LocalMessagesLeaveDressedAndAreMarkedSent) {
  ScanFixture f;
  TossSystem& sys = f.sys;
  PostLocal(sys, kEchoBoard, "Hudson echo", "Hello from the BBS\r");
  PostLocal(sys, kNetBoard, "A netmail", "Hello Ten\r", true, kTen, "Ten Sysop");
  PostLocal(sys, kNetBoard, "Far netmail", "Hello far away\r", true, Addr(3, 1, 1), "Far Sysop");
  const std::uint32_t jamNumber = StoreLocalJam(sys, f.jamBase, "JAM echo", "Hello from JAM\r");

  const testing::ProcessResult r = sys.Morvox({"scan"});
  ASSERT_EQ(r.exitCode, 0) << r.output;

  EXPECT_TRUE(Has(r.output, "Scanning JAM message bases for outgoing messages...")) << r.output;
  EXPECT_TRUE(Has(r.output, "Scanning Hudson message base for outgoing messages...")) << r.output;
  EXPECT_TRUE(Has(r.output, "Msgbase net: 2, echo: 2")) << r.output;
  EXPECT_TRUE(Has(r.output, "JAMbase: 1")) << r.output;

  for (std::uint16_t node : {std::uint16_t{10}, std::uint16_t{11}}) {
    const auto sent = SentTo(sys, node);
    ASSERT_EQ(sent.size(), 2u) << node;
    for (const auto& m : sent) {
      const bool jam = m.subject == "JAM echo";
      const std::string area = jam ? "AREA:JAM.ECHO\r" : "AREA:HUD.ECHO\r";
      const std::string body = jam ? "Hello from JAM\r" : "Hello from the BBS\r";
      EXPECT_EQ(m.text.rfind(area, 0), 0u) << Escaped(m.text);
      EXPECT_TRUE(Has(m.text, body + "--- MorvoX 1.02+\r * Origin: The test system (2:280/1)\r"
                                     "SEEN-BY: 280/1 10 11\r\x01PATH: 280/1\r"))
          << Escaped(m.text);
    }
  }

  // Netmail: into the netmail directory (kill/sent: "Keep exported
  // netmail" is off), with a MSGID, and an INTL to the other zone.
  std::vector<std::string> netmail;
  for (const std::string& n : sys.Files("netmail/", "*.MSG")) netmail.push_back(sys.dir.ReadFile("netmail/" + n));
  ASSERT_EQ(netmail.size(), 2u);
  for (const std::string& data : netmail) {
    EXPECT_TRUE(Has(data, "\x01MSGID: 2:280/1 ")) << Escaped(data);
    EXPECT_EQ(Has(data, "\x01INTL 3:1/1 2:280/1\r"), Has(data, "Hello far away")) << Escaped(data);
    EXPECT_EQ(GetWord(Bytes(reinterpret_cast<const std::uint8_t*>(data.data()) + 186, 2), 0) & 0x0180,
              0x0180);
  }
  EXPECT_TRUE(sys.Files("netmail/", "*.MRV").empty());

  // Marked: no longer waiting; the netmail also "sent".
  EXPECT_EQ(HudsonHeaderAt(sys, 0).msgAttr & 0x20, 0);
  for (std::size_t at : {std::size_t{1}, std::size_t{2}}) {
    EXPECT_EQ(HudsonHeaderAt(sys, at).msgAttr & 0x02, 0);
    EXPECT_NE(HudsonHeaderAt(sys, at).netAttr & kHudsonSent, 0);
  }
  EXPECT_NE(JamAttributeAt(f.jamBase, jamNumber) & kJamSent, 0u);
  EXPECT_TRUE(sys.Files("msgbase/", "ECHOMAIL.*").empty());
  EXPECT_TRUE(sys.Files("msgbase/", "NETMAIL.BBS").empty());
  EXPECT_EQ(testing::HudsonBaseProblems(sys.dir.Sub("msgbase")), "");

  // Nothing is sent twice.
  const testing::ProcessResult again = sys.Morvox({"scan", "/S"});
  ASSERT_EQ(again.exitCode, 0) << again.output;
  EXPECT_TRUE(Has(again.output, "Rescanning all JAM areas")) << again.output;
  EXPECT_EQ(SentTo(sys, 10).size(), 2u);
  EXPECT_EQ(sys.Files("netmail/", "*.MSG").size(), 2u);
}

// Two Scans right after each other, each giving a netmail its MSGID: the
// first waits for the serial clock before it ends, so the second, starting
// from its own clock, never repeats the first one's serial.
TEST(Scan, MsgIdSerialsNeverRepeatBetweenRunsInOneSecond) {
  ScanFixture f;
  TossSystem& sys = f.sys;
  std::vector<std::string> ids;
  for (int run = 0; run < 3; ++run) {
    PostLocal(sys, kNetBoard, "Netmail " + std::to_string(run), "Hello Ten\r", true, kTen, "Ten Sysop");
    const testing::ProcessResult r = sys.Morvox({"scan"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
  }
  for (const std::string& n : sys.Files("netmail/", "*.MSG")) {
    const std::string data = sys.dir.ReadFile("netmail/" + n);
    const std::size_t at = data.find("\x01MSGID: ");
    ASSERT_NE(at, std::string::npos);
    ids.push_back(data.substr(at, data.find('\r', at) - at));
  }
  ASSERT_EQ(ids.size(), 3u);
  EXPECT_NE(ids[0], ids[1]);
  EXPECT_NE(ids[1], ids[2]);
  EXPECT_NE(ids[0], ids[2]);
}

// A Scan /S that finds nothing to send reads headers and indexes only: it
// goes through with every message text gone.
TEST(Scan, NothingToSendReadsNoText) {
  ScanFixture f;
  TossSystem& sys = f.sys;
  for (int n = 0; n < 20; ++n) {
    PostLocal(sys, kEchoBoard, "Echo " + std::to_string(n), "Hello\r");
    (void)StoreLocalJam(sys, f.jamBase, "Jam " + std::to_string(n), "Hello\r");
  }
  ASSERT_EQ(sys.Morvox({"scan"}).exitCode, 0);
  ASSERT_EQ(SentTo(sys, 10).size(), 40u);
  sys.dir.WriteFile("msgbase/MSGTXT.BBS", "");
  sys.dir.WriteFile("msgbase/jamecho.jdt", "");
  const testing::ProcessResult r = sys.Morvox({"scan", "/S"});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(Occurrences(r.output, "No new outgoing messages"), 2u) << r.output;
  EXPECT_EQ(SentTo(sys, 10).size(), 40u);
}

// The Hudson export lists: what is read, what is sent, which list stays.
TEST(Scan, HudsonListsStaleEntriesAndSwitches) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    bool stale;  // ECHOMAIL.BBS names only a message sent by an earlier Scan
    std::size_t echoSent, netmailSent;
    bool echoListStays, netListStays;
  };
  const Case cases[] = {
      {"a stale ECHOMAIL.BBS entry scans the whole base", {"scan"}, true, 1, 1, false, false},
      {"/E leaves NETMAIL.BBS unread and undeleted", {"scan", "/E"}, false, 1, 0, false, true},
      {"/N leaves ECHOMAIL.BBS unread and undeleted", {"scan", "/N"}, false, 0, 1, true, false},
  };
  for (const Case& c : cases) {
    ScanFixture f;
    TossSystem& sys = f.sys;
    if (c.stale) {
      PostLocal(sys, kEchoBoard, "Sent before", "Old\r");
      ASSERT_EQ(sys.Morvox({"scan"}).exitCode, 0) << c.what;
      ASSERT_EQ(SentTo(sys, 10).size(), 1u) << c.what;
    }
    PostLocal(sys, kEchoBoard, "Echo", "Hello\r");
    PostLocal(sys, kNetBoard, "Net", "Hello Ten\r", true, kTen, "Ten Sysop");
    if (c.stale) sys.dir.WriteFile("msgbase/ECHOMAIL.BBS", std::string("\0\0", 2));
    const std::size_t before = SentTo(sys, 10).size();
    const testing::ProcessResult r = sys.Morvox(c.args);
    ASSERT_EQ(r.exitCode, 0) << c.what << "\n" << r.output;
    EXPECT_EQ(SentTo(sys, 10).size() - before, c.echoSent) << c.what;
    EXPECT_EQ(SentTo(sys, 11).size() - before, c.echoSent) << c.what;
    EXPECT_EQ(sys.Files("netmail/", "*.MSG").size(), c.netmailSent) << c.what;
    EXPECT_EQ(!sys.Files("msgbase/", "ECHOMAIL.BBS").empty(), c.echoListStays) << c.what;
    EXPECT_EQ(!sys.Files("msgbase/", "NETMAIL.BBS").empty(), c.netListStays) << c.what;
  }
}

// ECHOMAIL.JAM lines naming messages sent already: each of their areas is
// scanned in full, under one "Rescanning selected JAM areas".
TEST(Scan, JamListEntriesSentAlreadyRescanTheirAreas) {
  ScanFixture f;
  TossSystem& sys = f.sys;
  const std::string other = sys.dir.Sub("msgbase/other");
  AreaRecord hud = EchoArea("HUD.ECHO", {kTen, kEleven}, kEchoBoard);
  AreaRecord jam = EchoArea("JAM.ECHO", {kTen, kEleven}, 0);
  SetFixedText(jam.jamPath, sizeof jam.jamPath, f.jamBase);
  AreaRecord jam2 = EchoArea("OTHER.ECHO", {kTen}, 0);
  SetFixedText(jam2.jamPath, sizeof jam2.jamPath, other);
  sys.Areas({hud, jam, jam2});
  const std::uint32_t first = StoreLocalJam(sys, f.jamBase, "First", "One\r");
  const std::uint32_t firstOther = StoreLocalJam(sys, other, "First other", "One\r");
  ASSERT_EQ(sys.Morvox({"scan"}).exitCode, 0);
  ASSERT_EQ(SentTo(sys, 10).size(), 2u);
  // Written by a program that did not list them; the old lines come back.
  (void)StoreLocalJam(sys, f.jamBase, "Second", "Two\r", false);
  (void)StoreLocalJam(sys, other, "Second other", "Two\r", false);
  sys.dir.WriteFile("msgbase/ECHOMAIL.JAM", f.jamBase + " " + std::to_string(first) + "\n" + other + " " +
                                                std::to_string(firstOther) + "\n");
  const testing::ProcessResult r = sys.Morvox({"scan"});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(Occurrences(r.output, "Rescanning selected JAM areas\n"), 1u) << r.output;
  EXPECT_TRUE(Has(r.output, "Scanning JAM area JAM.ECHO...\n")) << r.output;
  EXPECT_TRUE(Has(r.output, "Scanning JAM area OTHER.ECHO...\n")) << r.output;
  EXPECT_FALSE(Has(r.output, "Scanning JAM area HUD.ECHO")) << r.output;
  EXPECT_EQ(SentTo(sys, 10).size(), 4u);
  EXPECT_TRUE(sys.Files("msgbase/", "ECHOMAIL.JAM").empty());
}

// ECHOMAIL.JAM is written by other programs: another letter case for the
// base, CR LF line ends, a 0x1A at the end, blank and unusable lines.
TEST(Scan, JamListLinesFromOtherPrograms) {
  ScanFixture f;
  TossSystem& sys = f.sys;
  std::string upper = f.jamBase;
  const std::size_t name = upper.rfind('/');
  for (std::size_t i = name; i < upper.size(); ++i) upper[i] = static_cast<char>(std::toupper(upper[i]));
  upper.replace(upper.rfind("/msgbase/"), 9, "/MSGBASE/");
  (void)StoreLocalJam(sys, f.jamBase, "Listed", "One\r", true, upper, "\r\n");
  ASSERT_EQ(sys.Morvox({"scan"}).exitCode, 0);
  ASSERT_EQ(SentTo(sys, 10).size(), 1u) << "named in another letter case, ended by CR LF";
  EXPECT_TRUE(sys.Files("msgbase/", "ECHOMAIL.JAM").empty());

  // A line that cannot be read names no message: every JAM area is scanned.
  const std::uint32_t n = StoreLocalJam(sys, f.jamBase, "Second", "Two\r", false);
  (void)StoreLocalJam(sys, f.jamBase, "Third", "Three\r", false);
  sys.dir.WriteFile("msgbase/ECHOMAIL.JAM", "\r\n" + f.jamBase + "-without-a-number\r\n" + f.jamBase + " " +
                                                std::to_string(n) + "\r\n\x1A" + f.jamBase + " 1\r\n");
  const testing::ProcessResult r = sys.Morvox({"scan"});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_TRUE(Has(r.output, "Rescanning selected JAM areas")) << r.output;
  EXPECT_EQ(SentTo(sys, 10).size(), 3u) << r.output;
}

// The tear line of each "Tearline" kind and "ReTear" over an editor's.
TEST(Scan, TearLinesTidAndReTear) {
  struct Case {
    const char* what;
    std::uint8_t kind;
    bool reTear;
    const char* text;    // as the editor wrote it
    const char* front;   // how the exported text begins after the AREA line
    const char* end;     // and what it ends with before the SEEN-BY lines
  };
  const char* kOrigin = " * Origin: The test system (2:280/1)\r";
  const Case cases[] = {
      {"0 Default", 0, false, "Body\r", "Body\r", "Body\r--- MorvoX 1.02+\r"},
      {"1 Custom", 1, false, "Body\r", "Body\r", "Body\r--- My own tear\r"},
      {"2 Empty", 2, false, "Body\r", "Body\r", "Body\r--- \r"},
      {"3 Empty + TID", 3, false, "Body\r", "\x01TID: MorvoX 1.02+\rBody\r", "Body\r--- \r"},
      {"4 Absent", 4, false, "Body\r", "Body\r", "Body\r"},
      {"5 Absent + TID", 5, false, "\x01TID: Old 1\rBody\r", "\x01TID: MorvoX 1.02+\rBody\r", "Body\r"},
      {"ReTear over \"--- editor\"", 0, true, "Body\r--- GoldWriter 3\r * Origin: Mine (2:280/1)\r", "Body\r",
       "Body\r--- MorvoX 1.02+\r * Origin: Mine (2:280/1)\r"},
      {"ReTear keeps \"-----\"", 0, true, "Body\r-----\r\r * Origin: Mine (2:280/1)\r", "Body\r",
       "Body\r-----\r\r--- MorvoX 1.02+\r * Origin: Mine (2:280/1)\r"},
      {"ReTear off leaves the text", 0, false, "Body\r--- GoldWriter 3\r * Origin: Mine (2:280/1)\r", "Body\r",
       "Body\r--- GoldWriter 3\r * Origin: Mine (2:280/1)\r"},
  };
  for (const Case& c : cases) {
    ScanFixture f;
    TossSystem& sys = f.sys;
    sys.config.tearType = c.kind;
    SetFixedText(sys.config.tearLine, sizeof sys.config.tearLine, "My own tear");
    if (c.reTear) sys.config.mbOptions |= kMbReTear;
    sys.SaveConfig();
    PostLocal(sys, kEchoBoard, "Tear", c.text);
    ASSERT_EQ(sys.Morvox({"scan"}).exitCode, 0) << c.what;
    const auto sent = SentTo(sys, 10);
    ASSERT_EQ(sent.size(), 1u) << c.what;
    const std::string& text = sent[0].text;
    EXPECT_EQ(text.rfind(std::string("AREA:HUD.ECHO\r") + c.front, 0), 0u) << c.what << ": " << Escaped(text);
    const bool hasOrigin = std::string(c.text).find(" * Origin:") != std::string::npos;
    const std::string end = hasOrigin ? c.end : std::string(c.end) + kOrigin;
    EXPECT_TRUE(Has(text, end + "SEEN-BY: ")) << c.what << ": " << Escaped(text);
    EXPECT_EQ(Occurrences(text, "TID:"), c.kind == 3 || c.kind == 5 ? 1u : 0u) << c.what;
  }
}

std::string Subfield(std::uint16_t id, const std::string& data) {
  std::string s(8, '\0');
  s[0] = static_cast<char>(id & 0xFF);
  s[1] = static_cast<char>(id >> 8);
  for (int i = 0; i < 4; ++i) s[4 + i] = static_cast<char>((data.size() >> (8 * i)) & 0xFF);
  return s + data;
}

// A JAM base of one local echomail whose subfields (`subfields`) and text
// are given as bytes, as another program may have written it.
void WriteRawJam(TossSystem& sys, const std::string& name, const std::string& subfields,
                 const std::string& text) {
  JamHeaderInfo info{};
  std::memcpy(info.signature, kJamSignature, 4);
  info.activeMsgs = 1;
  info.baseMsgNum = 1;
  info.passwordCrc = kJamNoCrc;
  std::uint8_t infoImage[jhi::kSize];
  EncodeJamHeaderInfo(info, infoImage);
  JamMessageHeader h{};
  std::memcpy(h.signature, kJamSignature, 4);
  h.revision = 1;
  h.subfieldLen = static_cast<std::uint32_t>(subfields.size());
  h.msgIdCrc = h.replyCrc = h.passwordCrc = kJamNoCrc;
  h.dateWritten = 1795687200;  // 2026-11-26 10:00:00
  h.msgNum = 1;
  h.attribute = kJamTypeEcho | kJamLocal;
  h.txtLen = static_cast<std::uint32_t>(text.size());
  std::uint8_t headerImage[jmh::kSize];
  EncodeJamMessageHeader(h, headerImage);
  const JamIndexRecord index{kJamNoCrc, jhi::kSize};
  std::uint8_t indexImage[jix::kSize];
  EncodeJamIndexRecord(index, indexImage);
  auto bytes = [](const std::uint8_t* p, std::size_t n) { return std::string(reinterpret_cast<const char*>(p), n); };
  sys.dir.WriteFile("msgbase/" + name + ".jhr", bytes(infoImage, sizeof infoImage) +
                                                    bytes(headerImage, sizeof headerImage) + subfields);
  sys.dir.WriteFile("msgbase/" + name + ".jdt", text);
  sys.dir.WriteFile("msgbase/" + name + ".jdx", bytes(indexImage, sizeof indexImage));
  sys.dir.WriteFile("msgbase/" + name + ".jlr", "");
}

// Subfields larger than the text room: the text keeps its room, a kludge
// line made of a subfield is bounded, and the message goes out.
TEST(Scan, JamSubfieldsLargerThanTheTextRoom) {
  ScanFixture f;
  TossSystem& sys = f.sys;
  const std::string subfields = Subfield(kJamSfSubject, "Big one") + Subfield(kJamSfMsgId, "2:280/1 0000abcd") +
                                Subfield(kJamSfFlags, std::string(60000, 'F')) +
                                Subfield(kJamSfPath2d, "280/1");
  ASSERT_GT(subfields.size(), kMessageTextRoom);
  WriteRawJam(sys, "jamecho", subfields, "Body of the big one\r");
  sys.dir.WriteFile("msgbase/ECHOMAIL.JAM", f.jamBase + " 1\n");
  const testing::ProcessResult r = sys.Morvox({"scan"});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  const auto sent = SentTo(sys, 10);
  ASSERT_EQ(sent.size(), 1u) << r.output;
  const std::string& text = sent[0].text;
  EXPECT_EQ(sent[0].subject, "Big one");
  EXPECT_TRUE(Has(text, "\x01MSGID: 2:280/1 0000abcd\r")) << Escaped(text.substr(0, 200));
  EXPECT_TRUE(Has(text, "Body of the big one\r--- MorvoX 1.02+\r")) << Escaped(text.substr(0, 200));
  const std::size_t flags = text.find("\x01" "FLAGS ");
  ASSERT_NE(flags, std::string::npos);
  EXPECT_LE(text.find('\r', flags) - flags, 1100u) << "a bounded kludge line";
  EXPECT_NE(JamAttributeAt(f.jamBase, 1) & kJamSent, 0u);
}

}  // namespace
}  // namespace morvo
