// Reading and writing stored messages on a real directory: the bytes on
// disk, damaged and oversized files, numbering (LASTREAD, racing writers),
// temporary files and their commit, attribute changes and moves, local
// netmail and the "Route point" redirection.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <set>

#include "common/msgid_serial.h"
#include "common/node_record.h"
#include "tests/tosser/netmail/netmail_test_util.h"
#include "tosser/tables/run_tables.h"

namespace morvo::netmail_test {
namespace {

using Dir = NetmailTest;

TEST_F(Dir, WrittenFileHasTheHeaderReadersExpectAndTextWithoutNul) {
  MessageRecord m = Message();
  m.attribute = kMsgPrivate | kMsgKillSent;
  m.text[20] = static_cast<char>(0xE4);  // a byte of the sender's code page stays
  ASSERT_EQ(WriteStoredMessage(m, kTargetNetmail, kWriteStored), 1);
  const std::string bytes = dir.ReadFile(Net("1.MSG"));
  ASSERT_EQ(bytes.size(), smh::kSize + std::strlen(m.text));
  EXPECT_EQ(bytes.substr(0, 13), std::string("Alice Sender\0", 13));
  EXPECT_EQ(bytes.substr(36, 13), std::string("Bob Receiver\0", 13));
  EXPECT_EQ(bytes.substr(72, 10), std::string("Greetings\0", 10));
  EXPECT_EQ(bytes.substr(144, 20), std::string("05 Jun 95  12:30:08\0", 20));
  auto word = [&](std::size_t o) {
    return static_cast<unsigned>(static_cast<std::uint8_t>(bytes[o]) |
                                 static_cast<std::uint8_t>(bytes[o + 1]) << 8);
  };
  EXPECT_EQ(word(164), 0u);  // times read
  EXPECT_EQ(word(166), 1u);  // destination node
  EXPECT_EQ(word(168), 5u);  // origin node
  EXPECT_EQ(word(172), 280u);
  EXPECT_EQ(word(174), 280u);
  EXPECT_EQ(word(176), 5u | 6u << 5 | 15u << 9);
  EXPECT_EQ(word(178), 4u | 30u << 5 | 12u << 11);
  EXPECT_EQ(word(186), 0x0081u);
  EXPECT_EQ(bytes.substr(smh::kSize), std::string(m.text));
  EXPECT_EQ(gRunStats.pending.netmailWritten, 1u);
  EXPECT_EQ(gRunStats.reported.netDirChanges, 1u);

  MessageRecord r;
  ASSERT_EQ(ReadStoredMessage(1, r), 0);
  EXPECT_STREQ(r.fromName, "Alice Sender");
  EXPECT_STREQ(r.toName, "Bob Receiver");
  EXPECT_STREQ(r.subject, "Greetings");
  EXPECT_STREQ(r.dateText, "05 Jun 95  12:30:08");
  EXPECT_EQ(r.year, 1995);
  EXPECT_EQ(r.second, 8);
  EXPECT_EQ(r.attribute, 0x0081);
  EXPECT_EQ(r.origin, Addr(2, 280, 5));
  EXPECT_EQ(r.destination, Addr(2, 280, 1));
  EXPECT_STREQ(r.text, m.text);
}

TEST_F(Dir, FieldsWithoutTheirNulAreCutToFit) {
  StoredFile f;
  f.from = std::string(36, 'F');
  f.to = std::string(36, 'T');
  f.subject = std::string(72, 'S');
  f.date = "05 Jun 95  12:30:08X";  // all 20 bytes used
  f.text = "\x01INTL 3:50/2 4:60/3\r\x01" "FMPT 9\r\x01TOPT 4\rbody\r";
  f.origNet = 60;
  f.origNode = 3;
  f.destNet = 50;
  f.destNode = 2;
  dir.WriteFile(Net("12.MSG"), f.Bytes());
  MessageRecord r;
  ASSERT_EQ(ReadStoredMessage(12, r), 0);
  EXPECT_EQ(std::string(r.fromName), std::string(35, 'F'));
  EXPECT_EQ(std::string(r.toName), std::string(35, 'T'));
  EXPECT_EQ(std::string(r.subject), std::string(71, 'S'));
  EXPECT_STREQ(r.dateText, "05 Jun 95  12:30:08");
  EXPECT_EQ(r.minute, 30);
  EXPECT_EQ(r.destination, Addr(3, 50, 2, 4));
  EXPECT_EQ(r.origin, Addr(4, 60, 3, 9));
}

TEST_F(Dir, ShortMissingAndOversizedFiles) {
  StoredFile f;
  dir.WriteFile(Net("2.MSG"), f.Bytes().substr(0, smh::kSize - 1));
  MessageRecord r;
  EXPECT_EQ(ReadStoredMessage(2, r), -1);
  EXPECT_EQ(Shown(), "");  // a short file gives no message

  EXPECT_EQ(ReadStoredMessage(3, r), -1);
  EXPECT_NE(Shown().find("Can't open file "), std::string::npos);

  // Several hundred kilobytes: the text area takes what fits, NUL-ended.
  f.text = std::string(400 * 1024, 'x');
  dir.WriteFile(Net("4.MSG"), f.Bytes());
  ASSERT_EQ(ReadStoredMessage(4, r), 0);
  EXPECT_EQ(std::strlen(r.text), kStoredTextLimit);
  EXPECT_STREQ(r.fromName, "Alice Sender");

  // The text ends at a NUL; a header alone gives an empty text.
  f.text = std::string("first\r\0second\r", 14);
  dir.WriteFile(Net("5.MSG"), f.Bytes());
  ASSERT_EQ(ReadStoredMessage(5, r), 0);
  EXPECT_STREQ(r.text, "first\r");
  f.text.clear();
  dir.WriteFile(Net("6.MSG"), f.Bytes());
  ASSERT_EQ(ReadStoredMessage(6, r), 0);
  EXPECT_STREQ(r.text, "");
}

TEST_F(Dir, BadDateIsShownAndReplaced) {
  StoredFile f;
  f.date = "yesterday\x1b[2J";
  dir.WriteFile(Net("7.MSG"), f.Bytes());
  MessageRecord r;
  ASSERT_EQ(ReadStoredMessage(7, r), 0);
  EXPECT_EQ(r.year, 1980);
  EXPECT_EQ(r.month, 1);
  EXPECT_EQ(r.day, 1);
  EXPECT_NE(Shown().find("\nError in date: yesterday"), std::string::npos) << Shown();
  EXPECT_EQ(Shown().find('\x1b'), std::string::npos);  // outside text never drives the terminal
}

TEST_F(Dir, NumberedAboveLastReadAndTheHighestFile) {
  MessageRecord m = Message();
  dir.WriteFile(Net("17.MSG"), StoredFile{}.Bytes());
  dir.WriteFile(Net("LASTREAD"), std::string("\xFA\x00", 2));  // 250
  EXPECT_EQ(WriteStoredMessage(m, kTargetNetmail, kWriteStored), 251);
  dir.WriteFile(Net("LASTREAD"), std::string("\x05\x00", 2));
  EXPECT_EQ(WriteStoredMessage(m, kTargetNetmail, kWriteStored), 252);
  // LASTREAD is read at every write: a reader that moved it on is obeyed.
  dir.WriteFile(Net("LASTREAD"), std::string("\x2C\x01", 2));  // 300
  EXPECT_EQ(WriteStoredMessage(m, kTargetNetmail, kWriteStored), 301);
  // Files another program wrote since the listing are stepped over.
  for (int n = 302; n <= 340; ++n) dir.WriteFile(Net(std::to_string(n) + ".MSG"), "theirs");
  EXPECT_EQ(WriteStoredMessage(m, kTargetNetmail, kWriteStored), 342);
  EXPECT_EQ(dir.ReadFile(Net("340.MSG")), "theirs");
  // More of them than the attempts reach: a fresh listing, then above it.
  for (int n = 343; n <= 600; ++n) dir.WriteFile(Net(std::to_string(n) + ".MSG"), "theirs");
  EXPECT_EQ(WriteStoredMessage(m, kTargetNetmail, kWriteStored), 601);

  // 32-bit numbers; leading zeros count as the number they spell.
  ResetNetmailDirectoryState();  // the next run lists the directory again
  dir.WriteFile(Net("0000070000.MSG"), StoredFile{}.Bytes());
  EXPECT_EQ(WriteStoredMessage(m, kTargetNetmail, kWriteStored), 70001);
  // A locked message is read-only; targets: personal and unknown.
  const std::int64_t locked = WriteStoredMessage(m, kTargetNetmail, kWriteLocked);
  std::uint8_t attr = 0;
  ASSERT_EQ(plat::GetAttributes(dir.Sub(Net("70002.MSG")), attr), 0);
  EXPECT_EQ(locked, 70002);
  EXPECT_TRUE(attr & plat::kAttrReadOnly);
  EXPECT_EQ(WriteStoredMessage(m, kTargetPersonal, kWriteStored), 1);
  EXPECT_EQ(gRunStats.pending.personalWritten, 1u);
  EXPECT_EQ(WriteStoredMessage(m, -3, kWriteStored), -1);
  EXPECT_EQ(WriteStoredMessage(m, kTargetSentEcho, kWriteStored), -1);  // not configured
}

TEST_F(Dir, ANumberTakenMeanwhileIsNeverReplaced) {
  // Two processes write into one directory at once, as a mail reader may
  // while the tosser runs: each file is created exclusively.
  constexpr int kEach = 150;
  MessageRecord m = Message();
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  const char* who = child == 0 ? "child" : "parent";
  for (int i = 0; i < kEach; ++i) {
    std::snprintf(m.text, sizeof m.text, "%s %d\r", who, i);
    if (WriteStoredMessage(m, kTargetNetmail, kWriteStored) < 0) {
      if (child == 0) _exit(1);
      ADD_FAILURE() << "parent write " << i;
    }
  }
  if (child == 0) _exit(0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const std::vector<std::string> names = Names("net", "*.MSG");
  ASSERT_EQ(names.size(), 2u * kEach);
  std::set<std::string> texts;
  for (const std::string& n : names) texts.insert(dir.ReadFile(Net(n)).substr(smh::kSize));
  EXPECT_EQ(texts.size(), 2u * kEach);  // every message kept, none overwritten
}

TEST_F(Dir, ExistingFilesAreSkippedWithGrowingSteps) {
  MessageRecord m = Message();
  // Temporary numbers go on from the last one written; files that appeared
  // since are stepped over, ten times by one, then by ten.
  ASSERT_EQ(WriteStoredMessage(m, kTargetNetmail, kWriteTemporary), 1);
  for (int n = 2; n <= 12; ++n) dir.WriteFile(Net(std::to_string(n) + ".MRV"), "x");
  // The next number is 2: 2 to 12 are tried, then 22.
  EXPECT_EQ(WriteStoredMessage(m, kTargetNetmail, kWriteTemporary), 22);
  EXPECT_EQ(dir.ReadFile(Net("12.MRV")), "x");
}

TEST_F(Dir, TemporaryFilesBecomeMessagesOnlyWhenCommitted) {
  MessageRecord m = Message();
  dir.WriteFile(Net("40.MSG"), StoredFile{}.Bytes());
  ASSERT_EQ(WriteStoredMessage(m, kTargetNetmail, kWriteTemporary), 1);
  ASSERT_EQ(WriteStoredMessage(m, kTargetNetmail, kWriteTemporary), 2);
  ASSERT_EQ(WriteStoredMessage(m, kTargetPersonal, kWriteTemporary), 1);
  ++gRunStats.pending.sysopNetmail;
  EXPECT_EQ((Names("net", "*.MSG")), (std::vector<std::string>{"40.MSG"}));
  EXPECT_EQ((Names("net", "*.MRV")), (std::vector<std::string>{"1.MRV", "2.MRV"}));
  EXPECT_EQ(gRunStats.reported.netmailWritten, 0u);

  EXPECT_EQ(CommitTemporaryMessages(), 0);
  EXPECT_EQ((Names("net")), (std::vector<std::string>{"40.MSG", "41.MSG", "42.MSG"}));
  EXPECT_EQ((Names("pmail")), (std::vector<std::string>{"1.MSG"}));
  EXPECT_EQ(gRunStats.reported.netmailWritten, 2u);
  EXPECT_EQ(gRunStats.reported.personalWritten, 1u);
  EXPECT_EQ(gRunStats.reported.sysopNetmail, 1u);
  EXPECT_EQ(gRunStats.pending.netmailWritten, 0u);

  // A packet that is not committed: its temporary file is discarded, and
  // one left by a failed run goes with the next scan. Temporary numbers
  // go on through the run.
  ASSERT_EQ(WriteStoredMessage(m, kTargetNetmail, kWriteTemporary), 3);
  DiscardTemporaryMessages();
  EXPECT_TRUE(Names("net", "*.MRV").empty());
  EXPECT_EQ(gRunStats.pending.netmailWritten, 0u);
  ASSERT_EQ(WriteStoredMessage(m, kTargetNetmail, kWriteTemporary), 4);
  ASSERT_EQ(WriteStoredMessage(m, kTargetPersonal, kWriteTemporary), 2);
  ResetRunStats();  // the run broke off; the next one scans first
  ScanNetmailDirectory(true);
  EXPECT_TRUE(Names("net", "*.MRV").empty());
  EXPECT_TRUE(Names("pmail", "*.MRV").empty());
  EXPECT_EQ(CommitTemporaryMessages(), 0);
  EXPECT_EQ((Names("net")), (std::vector<std::string>{"40.MSG", "41.MSG", "42.MSG"}));
}

TEST_F(Dir, ACommitUnderWayRenamesOnlyTheFilesSetAsideForIt) {
  MessageRecord m = Message();
  ASSERT_EQ(WriteStoredMessage(m, kTargetNetmail, kWriteTemporary), 1);
  MarkTemporaryMessagesCommitted();
  SealTemporaryMessages();  // a group passed on
  ASSERT_EQ(WriteStoredMessage(m, kTargetNetmail, kWriteTemporary), 2);
  MarkTemporaryMessagesCommitted();  // a packet of the next group
  ASSERT_EQ(WriteStoredMessage(m, kTargetNetmail, kWriteTemporary), 3);
  EXPECT_EQ(TemporaryMessagePaths().size(), 3u) << "the journal lists all three";
  EXPECT_EQ(CommitSealedTemporaryMessages(), 0);
  EXPECT_EQ((Names("net")), (std::vector<std::string>{"1.MSG", "2.MRV", "3.MRV"}));
  DiscardTemporaryMessages();  // the packet in progress fails
  EXPECT_EQ((Names("net")), (std::vector<std::string>{"1.MSG", "2.MRV"}));
  EXPECT_EQ(CommitTemporaryMessages(), 0);
  EXPECT_EQ((Names("net")), (std::vector<std::string>{"1.MSG", "2.MSG"}));
}

TEST_F(Dir, CommitNeverRenamesOntoATakenName) {
  MessageRecord m = Message();
  ASSERT_EQ(WriteStoredMessage(m, kTargetNetmail, kWriteTemporary), 1);
  ASSERT_EQ(WriteStoredMessage(m, kTargetNetmail, kWriteTemporary), 2);
  dir.WriteFile(Net("5.MSG"), StoredFile{}.Bytes());
  // A name the listing of messages does not see (here a directory) but
  // that is taken all the same: the rename steps over it.
  dir.MakeDir(Net("6.msg"));
  EXPECT_EQ(CommitTemporaryMessages(), 0);
  EXPECT_EQ((Names("net")), (std::vector<std::string>{"5.MSG", "7.MSG", "8.MSG"}));
  EXPECT_EQ(dir.ReadFile(Net("5.MSG")), StoredFile{}.Bytes());
}

TEST_F(Dir, CommitStepsOverAMessageWrittenMeanwhileInAnySpelling) {
  MessageRecord m = Message();
  // The run has listed the directory (for 1.MSG) before another program
  // writes 2.msg in lower case.
  ASSERT_EQ(WriteStoredMessage(m, kTargetNetmail, kWriteStored), 1);
  ASSERT_EQ(WriteStoredMessage(m, kTargetNetmail, kWriteTemporary), 1);
  dir.WriteFile(Net("2.msg"), "theirs");
  EXPECT_EQ(CommitTemporaryMessages(), 0);
  EXPECT_EQ((Names("net")), (std::vector<std::string>{"1.MSG", "2.msg", "3.MSG"}));
  EXPECT_EQ(dir.ReadFile(Net("2.msg")), "theirs");
}

TEST_F(Dir, FileAttachSubjects) {
  struct Case {
    const char* what;
    std::uint16_t attribute;
    const char* subject;
    std::string want;  // "<in>" stands for the inbound directory
  };
  const Case cases[] = {
      {"local bare name", kMsgFileAttached | kMsgLocal, "NODELIST.ZIP", "<in>NODELIST.ZIP"},
      {"local path kept", kMsgFileAttached | kMsgLocal, "/srv/files/a.zip", "/srv/files/a.zip"},
      {"local DOS path kept", kMsgFileAttached | kMsgLocal, "C:\\FILES\\A.ZIP", "C:\\FILES\\A.ZIP"},
      {"no attach", kMsgLocal, "a.zip", "a.zip"},
      {"remote names bare under inbound", kMsgFileAttached, "../../etc/passwd C:\\X\\Y.ZIP",
       "<in>passwd <in>Y.ZIP"},
      {"remote dot-dot refused", kMsgFileAttached, ".. ./ a.txt", "<in>a.txt"},
  };
  for (const Case& c : cases) {
    MessageRecord m = Message();
    m.attribute = c.attribute;
    SetFixedText(m.subject, sizeof m.subject, c.subject);
    const std::int64_t n = WriteStoredMessage(m, kTargetNetmail, kWriteStored);
    ASSERT_GT(n, 0) << c.what;
    MessageRecord r;
    ASSERT_EQ(ReadStoredMessage(static_cast<std::uint32_t>(n), r), 0);
    std::string want = c.want;
    for (std::size_t at; (at = want.find("<in>")) != std::string::npos;)
      want.replace(at, 4, dir.Sub("in") + "/");
    EXPECT_EQ(std::string(r.subject), want) << c.what;
  }
  // An inbound path that leaves no room keeps a local subject as it is.
  SetFixedText(gConfig.inPath, sizeof gConfig.inPath, std::string(47, 'i'));
  MessageRecord m = Message();
  m.attribute = kMsgFileAttached | kMsgLocal;
  SetFixedText(m.subject, sizeof m.subject, std::string(30, 'n'));
  MessageRecord r;
  ASSERT_EQ(ReadStoredMessage(static_cast<std::uint32_t>(
                                  WriteStoredMessage(m, kTargetNetmail, kWriteStored)),
                              r),
            0);
  EXPECT_EQ(std::string(r.subject), std::string(30, 'n'));
}

TEST_F(Dir, AttributeChangesMoveToSentAndReceived) {
  UseSentAndReceived();
  dir.WriteFile("sent/9.MSG", "old");
  for (const char* n : {"1.MSG", "2.MSG", "3.MSG", "4.MSG"})
    dir.WriteFile(Net(n), StoredFile{}.Bytes());
  ASSERT_EQ(SetStoredAttribute(kMsgReceived | kMsgPrivate, 1), 0);
  ASSERT_EQ(SetStoredAttribute(kMsgSent, 2), 0);
  ASSERT_EQ(SetStoredAttribute(kMsgSent | kMsgKillSent, 3), 0);
  ASSERT_EQ(SetStoredAttribute(kMsgPrivate, 4), 0);  // stays
  EXPECT_EQ((Names("net")), (std::vector<std::string>{"4.MSG"}));
  EXPECT_EQ((Names("rcvd")), (std::vector<std::string>{"1.MSG"}));
  EXPECT_EQ((Names("sent")), (std::vector<std::string>{"10.MSG", "11.MSG", "9.MSG"}));
  const std::string moved = dir.ReadFile("rcvd/1.MSG");
  EXPECT_EQ(static_cast<std::uint8_t>(moved[186]), kMsgReceived | kMsgPrivate);
  EXPECT_EQ(static_cast<std::uint8_t>(dir.ReadFile("sent/11.MSG")[186]), kMsgSent | kMsgKillSent);
  EXPECT_EQ(static_cast<std::uint8_t>(dir.ReadFile(Net("4.MSG"))[186]), kMsgPrivate);
  EXPECT_NE(Shown().find("Moving " + dir.Sub("net/1.MSG") + " to " + dir.Sub("rcvd/1.MSG")),
            std::string::npos);
  EXPECT_EQ(gNetmailMoved, 1);
  EXPECT_EQ(gRunStats.reported.netDirChanges, 4u);

  // Missing and read-only files are reported.
  EXPECT_EQ(SetStoredAttribute(kMsgSent, 8), -1);
  EXPECT_NE(Shown().find("Can't update file " + dir.Sub("net/8.MSG")), std::string::npos);
  ASSERT_EQ(plat::SetReadOnly(dir.Sub(Net("4.MSG")), true), 0);
  EXPECT_EQ(SetStoredAttribute(kMsgSent, 4), -1);
}

TEST_F(Dir, LocalNetmailGetsDateLocalBitAndKludgesInOrder) {
  StartMsgIdSerials(0x12345678 / 16);
  MessageRecord m{};
  SetFixedText(m.fromName, sizeof m.fromName, "Morvo");
  SetFixedText(m.toName, sizeof m.toName, "Point Sysop");
  SetFixedText(m.subject, sizeof m.subject, "Notice");
  m.origin = Addr(2, 280, 1, 3);
  m.destination = Addr(1, 100, 200, 4);
  m.attribute = kMsgPrivate;
  SetFixedText(m.text, sizeof m.text, "Body\r");
  const std::int64_t n = WriteLocalNetmailTo(m, kTargetNetmail, kWriteStored);
  ASSERT_EQ(n, 1);
  const std::string bytes = dir.ReadFile(Net("1.MSG"));
  EXPECT_EQ(bytes.substr(smh::kSize),
            "\x01INTL 1:100/200 2:280/1\r\x01TOPT 4\r\x01" "FMPT 3\r"
            "\x01MSGID: 2:280/1.3 12345670\r\x01PID: MorvoX 1.02\rBody\r");
  EXPECT_EQ(static_cast<std::uint8_t>(bytes[187]), kMsgLocal >> 8);
  MessageRecord r;
  ASSERT_EQ(ReadStoredMessage(1, r), 0);
  EXPECT_GE(r.year, 2020);
  EXPECT_EQ(r.origin, Addr(2, 280, 1, 3));
  EXPECT_EQ(r.destination, Addr(1, 100, 200, 4));

  // The writer the area table uses for its automatic-disconnection mail.
  MessageRecord plain{};
  SetFixedText(plain.toName, sizeof plain.toName, "AreaFix");
  plain.origin = Addr(2, 280, 1);
  plain.destination = Addr(2, 280, 2);
  SetFixedText(plain.text, sizeof plain.text, "-TAG\r");
  EXPECT_EQ(WriteLocalNetmail(plain), 1);
  EXPECT_NE(dir.ReadFile(Net("2.MSG")).find("\x01INTL 2:280/2 2:280/1\r"), std::string::npos);
}

TEST_F(Dir, RoutePointSendsMailForTheBossToThePoint) {
  NodeRecord nodes[3];
  nodes[0].node = Addr(2, 280, 1, 5);  // a point, but not marked
  SetFixedText(nodes[0].sysopName, sizeof nodes[0].sysopName, "Pat Point");
  nodes[1].node = Addr(2, 280, 1, 6);
  nodes[1].options = kNodeRoutePoint;
  SetFixedText(nodes[1].sysopName, sizeof nodes[1].sysopName, "Pat Point");
  nodes[2].node = Addr(2, 280, 1, 8);
  nodes[2].options = kNodeRoutePoint;
  SetFixedText(nodes[2].sysopName, sizeof nodes[2].sysopName, "Someone Else");
  NodeTable& table = TosserTables().nodes;
  table.records = nodes;
  table.count = 3;

  StoredFile f;
  f.to = "PAT POINT";
  f.text = "\x01INTL 2:280/1 2:280/5\rHi\r";
  dir.WriteFile(Net("1.MSG"), f.Bytes());
  f.to = "Nobody";
  dir.WriteFile(Net("2.MSG"), f.Bytes());
  f.to = "Pat Point";
  f.destNode = 9;  // not an own address
  f.text = "\x01INTL 2:280/9 2:280/5\rHi\r";
  dir.WriteFile(Net("3.MSG"), f.Bytes());

  MessageRecord r;
  ASSERT_EQ(ReadStoredMessage(1, r), 0);
  EXPECT_EQ(r.destination, Addr(2, 280, 1, 6));
  EXPECT_EQ(std::string(r.text).substr(0, 8), "\x01TOPT 6\r");
  ASSERT_EQ(ReadStoredMessage(2, r), 0);
  EXPECT_EQ(r.destination, Addr(2, 280, 1));
  ASSERT_EQ(ReadStoredMessage(3, r), 0);
  EXPECT_EQ(r.destination, Addr(2, 280, 9));
  EXPECT_EQ(std::string(r.text).find("TOPT"), std::string::npos);
  table.records = nullptr;
  table.count = 0;
}

}  // namespace
}  // namespace morvo::netmail_test

namespace morvo::netmail_test {
namespace {

// Runs `body` in a child process whose files may grow to `limit` bytes.
template <typename Body>
int WithFileSizeLimit(rlim_t limit, Body body) {
  const pid_t child = fork();
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit rl = {limit, limit};
    if (setrlimit(RLIMIT_FSIZE, &rl) != 0) _exit(90);
    _exit(body());
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST_F(Dir, AFailedWriteLeavesNoPartOfTheFile) {
  struct Case {
    int target, mode;
    int tossError;  // what gTossError becomes
  };
  const Case cases[] = {
      {kTargetNetmail, kWriteTemporary, kTossErrorDisk},  // a tossed netmail keeps its packet
      {kTargetNetmail, kWriteStored, 0},
      {kTargetPersonal, kWriteTemporary, 0},  // personal copies are best effort
  };
  for (const Case& c : cases) {
    const int code = WithFileSizeLimit(1000, [&] {
      MessageRecord m = Message();
      SetFixedText(m.text, sizeof m.text, std::string(5000, 't'));
      gTossError = 0;
      if (WriteStoredMessage(m, c.target, c.mode) != -1) return 1;
      if (gTossError != c.tossError) return 2;
      plat::FlushConsole();
      if (console.find("Can't write to output file.\n") == std::string::npos) return 3;
      return 0;
    });
    EXPECT_EQ(code, 0) << c.target << " " << c.mode;
    EXPECT_TRUE(Names("net").empty());
    EXPECT_TRUE(Names("pmail").empty());
  }
}

}  // namespace
}  // namespace morvo::netmail_test
