// JAM bases against independent programs: the fidonet-jam parser (npm)
// reads what we wrote and follows the threads of a base we packed;
// crashmail (Debian) tosses a packet we built into a base that our layer
// then reads, also one we packed; and the .jhr lock holds between us and
// crashmail in both directions.
#include <poll.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "msgbase/jam/jam_pack.h"
#include "msgbase/jam/jam_withdraw.h"
#include "msgbase/jam/jam_write.h"
#include "platform/console.h"
#include "platform/dos_system.h"
#include "testing/base_checks.h"
#include "tests/msgbase/jam/jam_pack_support.h"
#include "tests/msgbase/jam/jam_test_support.h"

namespace morvo {
namespace {

using jamtest::NewMessage;

// Directories of PATH are tried in order and the first one holding an executable `name` wins. An
// empty entry, as in "/bin::/usr/bin", means the current directory, so it becomes "./name". An
// empty result tells the callers to skip their test.
std::string FindProgram(const char* name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

// The source tree: MORVO_SOURCE_DIR when set, else found from this file's
// own path (the build compiles it by its absolute name).
std::string SourceDir() {
  const char* s = std::getenv("MORVO_SOURCE_DIR");
  if (s != nullptr && *s != 0) return s;
  const std::string self = __FILE__;
  const std::string tail = "/tests/msgbase/jam/jam_peer_test.cc";
  // The size check comes first because `self.size() - tail.size()` is unsigned and would wrap for
  // a short path. "/src/tests/msgbase/jam/jam_peer_test.cc" gives "/src"; a path with another
  // ending falls through to "".
  if (self.size() > tail.size() && self.compare(self.size() - tail.size(), tail.size(), tail) == 0)
    return self.substr(0, self.size() - tail.size());
  return "";
}

// Starts `argv` with standard output into a pipe (when `out` is given).
pid_t Start(const std::vector<std::string>& argv, int* out) {
  int fds[2] = {-1, -1};
  if (out != nullptr && pipe(fds) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    int devnull = open("/dev/null", O_RDWR);
    dup2(devnull, 0);
    dup2(out != nullptr ? fds[1] : devnull, 1);
    dup2(devnull, 2);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    // execv finds the end of the argument list by this null pointer.
    args.push_back(nullptr);
    execv(args[0], args.data());
    // Reached only when execv fails. 127 is the shell's status for a command that could not be
    // run, and _exit leaves without running the exit handlers and stream flushes inherited from
    // the test process.
    _exit(127);
  }
  if (out != nullptr) {
    // The parent must drop its copy of the write end: read() reports end of file only once every
    // write end is closed, so RunProgram's loop would otherwise hang after the child is gone.
    close(fds[1]);
    *out = fds[0];
  }
  return pid;
}

// Waits up to `ms` for `pid`; returns its exit status, or -1 when it is
// still running (it is then killed) or ended by a signal.
int WaitFor(pid_t pid, int ms) {
  const std::int64_t end = plat::MonotonicMs() + ms;
  for (;;) {
    int status = 0;
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (plat::MonotonicMs() > end) {
      kill(pid, SIGKILL);
      // After SIGKILL a blocking wait is short, and it reaps the child so that no zombie is left
      // behind.
      waitpid(pid, &status, 0);
      return -1;
    }
    plat::SleepMs(10);
  }
}

// Runs `argv` to its end (at most 60 s) and returns its standard output.
std::string RunProgram(const std::vector<std::string>& argv, int* status) {
  int fd = -1;
  pid_t pid = Start(argv, &fd);
  std::string out;
  char buf[65536];
  // The pipe is drained before the wait. A child that prints more than the pipe can hold blocks
  // until someone reads, so waiting for its exit first would stall both sides.
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  close(fd);
  *status = WaitFor(pid, 60000);
  return out;
}

// Makes any byte string fit on one line of a dump, whatever control or 8-bit characters it holds.
// The loop variable is unsigned char so that a byte such as 0x94 indexes digits 9 and 4; as a
// signed char its shift would give a negative index.
std::string Hex(std::string_view s) {
  static const char* digits = "0123456789abcdef";
  std::string h;
  for (unsigned char c : s) {
    h += digits[c >> 4];
    h += digits[c & 15];
  }
  return h;
}

// The expected dumps hold message text with LF where our bases store CR, so the expected text is
// converted before it is compared.
std::string CrToLf(std::string s) {
  for (char& c : s)
    if (c == '\r') c = '\n';
  return s;
}

// ---------------------------------------------------------------------
// fidonet-jam reads our base.

// Why the fidonet-jam tests cannot run here ("" when they can).
std::string FidonetJamMissing(const std::string& node) {
  if (node.empty()) return "node is not installed";
  if (SourceDir().empty() ||
      access((SourceDir() + "/tests/js/node_modules/fidonet-jam/package.json").c_str(), R_OK) != 0)
    return "fidonet-jam is not installed in tests/js (run .ci/setup.d/jam.sh)";
  return "";
}

// One message as the test wants it read back. `msgid`, `reply`, `seenBy` and `path` hold bare
// values; the write loop adds the control-line prefixes. The last three members have defaults, so
// the initialisers of echomail messages can leave them out; the addresses are compared only when
// `netmail` is set.
struct Written {
  std::string from, to, subject, msgid, reply, text;
  std::vector<std::string> seenBy, path;
  bool netmail = false;
  std::string origAddr = {}, destAddr = {};
};

// Writes 304 messages, has the script dump what the parser sees, and compares line by line per
// message. The comparison is exact: a missing, extra or reordered field or subfield fails, not
// just a wrong value.
TEST(JamPeer, FidonetJamReadsEveryFieldOfOurBase) {
  const std::string node = FindProgram("node");
  const std::string script = SourceDir() + "/tests/js/dump_jam.js";
  const std::string missing = FidonetJamMissing(node);
  if (!missing.empty()) GTEST_SKIP() << missing;

  testing::TempDir dir;
  const std::string base = dir.Sub("ours");
  JamContext jam;
  ASSERT_TRUE(JamInit(jam, base.c_str(), kJamWorkBufferSize));
  ASSERT_TRUE(JamCreate(jam));

  std::vector<Written> all;
  // Two SEEN-BY and two PATH values check that each control line becomes a subfield of its own,
  // and the tearline and origin line must stay in the text.
  all.push_back({"Bob Sender", "Alice Reader", "Re: greetings", "2:280/1 1a2b3c4d",
                 "2:280/9 00ff00ff", "Hello\rSecond line\r\r--- tester\r * Origin: here (2:280/1)\r",
                 {"280/1 2 9", "281/5"}, {"280/1", "280/2"}});
  // 8-bit characters must pass unchanged, and so must the space at the end of this MSGID. The
  // literal "\xE1" "e" is split because a hex escape takes in every hex digit after it, so "\xE1e"
  // would be read as one oversized character.
  all.push_back({"J\x94rg M\x81ller", "Fran\x87ois", "\x8E\x99 und \xE1", "2:280/1 00000002 ",
                 "", "Gr\x81\xE1" "e\r", {}, {"280/1"}});
  // Netmail without MSGID and REPLY: both CRCs must then read as absent, and the two addresses
  // must appear as subfields.
  all.push_back({"Sysop", "Point User", "Netmail subject", "", "", "Private words\r", {}, {},
                 true, "2:280/1", "2:280/2.5"});
  // A message with no text at all, which must still produce a "text" line with nothing after it.
  all.push_back({"Empty", "Text", "Nothing", "2:280/1 00000004", "", "", {}, {}});
  // Bulk, so that offsets and index positions are checked well beyond the first records. The ids
  // run from 00001000 to 0000112b; messages with odd `i` carry a REPLY equal to their own MSGID,
  // the even ones have none.
  for (int i = 0; i < 300; ++i) {
    char id[32];
    std::snprintf(id, sizeof id, "2:280/1 %08x", 0x1000 + i);
    all.push_back({"Sender " + std::to_string(i), "Reader " + std::to_string(i % 7),
                   "Subject " + std::to_string(i), id, i % 2 ? id : "",
                   "Message number " + std::to_string(i) + "\r", {"280/1"}, {"280/1"}});
  }

  for (const Written& w : all) {
    std::string text;
    // The control lines go in ahead of the body, as they would arrive in a message. The expected
    // "text" line is built from `w.text` alone, so WriteJamMessage has to take these lines out of
    // the stored text.
    if (!w.msgid.empty()) text += "\x01MSGID: " + w.msgid + "\r";
    if (!w.reply.empty()) text += "\x01REPLY: " + w.reply + "\r";
    if (w.netmail) text += "\x01INTL 2:280/2 2:280/1\r\x01TOPT 5\r";
    text += w.text;
    auto m = NewMessage(w.from, w.to, w.subject, text);
    std::string seen, path;
    // Each value gets its own CR-ended line, the form in which the message record holds SEEN-BY
    // and PATH; the expected subfields carry the value without the prefix.
    for (const std::string& s : w.seenBy) seen += "SEEN-BY: " + s + "\r";
    for (const std::string& p : w.path) path += "\x01PATH: " + p + "\r";
    SetFixedText(m->seenBy, sizeof m->seenBy, seen);
    SetFixedText(m->path, sizeof m->path, path);
    m->origin = {2, 280, 1, 0};
    m->destination = {2, 280, 2, 5};
    ASSERT_TRUE(WriteJamMessage(jam, *m, !w.netmail, true));
  }
  // The base is closed before the script starts, so the other process reads finished files.
  ASSERT_TRUE(JamClose(jam));

  int status = 0;
  const std::string dump = RunProgram({node, script, base}, &status);
  ASSERT_EQ(status, 0) << dump;

  std::map<std::size_t, std::vector<std::string>> lines;  // per message, in order
  std::size_t count = 0;
  std::istringstream in(dump);
  std::string line;
  // Apart from "count N", each dump line is a kind, a zero-based message index and the rest. The
  // index picks the list and is dropped: "field 0 from 426f62" is stored under 0 as "field from
  // 426f62". `rest` keeps its leading space, which separates it from the kind.
  while (std::getline(in, line)) {
    std::istringstream l(line);
    std::string kind;
    l >> kind;
    if (kind == "count") {
      l >> count;
      continue;
    }
    std::size_t i = 0;
    l >> i;
    std::string rest;
    std::getline(l, rest);
    lines[i].push_back(kind + rest);
  }
  ASSERT_EQ(count, all.size());

  for (std::size_t i = 0; i < all.size(); ++i) {
    const Written& w = all[i];
    std::vector<std::string> expected;
    // A stored CRC and the parser's own CRC of the value; "none" when the
    // message has no such value (its CRC field then holds 0xFFFFFFFF).
    auto crcs = [](const std::string& v, bool present) {
      char r[32];
      const std::uint32_t c = JamCrc(v.data(), v.size());
      if (present)
        std::snprintf(r, sizeof r, " %x %x", c, c);
      else
        std::snprintf(r, sizeof r, " ffffffff none");
      return std::string(r);
    };
    // The CRCs come in the order receiver, MSGID, REPLY. The number is `i + 1` because a base made
    // by JamCreate here numbers its messages from 1 while the dump's index starts at 0.
    std::string head = "msg " + std::to_string(i + 1) + crcs(w.to, true);
    head += crcs(w.msgid, !w.msgid.empty()) + crcs(w.reply, !w.reply.empty());
    expected.push_back(head);
    expected.push_back("field from " + Hex(w.from));
    expected.push_back("field to " + Hex(w.to));
    expected.push_back("field subj " + Hex(w.subject));
    if (!w.msgid.empty()) expected.push_back("field msgid " + Hex(w.msgid));
    if (!w.reply.empty()) expected.push_back("field replyid " + Hex(w.reply));
    if (w.netmail) {
      expected.push_back("field origAddr " + Hex(w.origAddr));
      expected.push_back("field toAddr " + Hex(w.destAddr));
    }
    // Subfields are expected in their stored order: sender, receiver, subject, MSGID, REPLY, then
    // one for each SEEN-BY and PATH line, and the netmail addresses last. A change of the writer's
    // order shows up here even if the parser still finds every field.
    expected.push_back("sub 2 " + Hex(w.from));
    expected.push_back("sub 3 " + Hex(w.to));
    expected.push_back("sub 6 " + Hex(w.subject));
    if (!w.msgid.empty()) expected.push_back("sub 4 " + Hex(w.msgid));
    if (!w.reply.empty()) expected.push_back("sub 5 " + Hex(w.reply));
    for (const std::string& s : w.seenBy) expected.push_back("sub 2001 " + Hex(s));
    for (const std::string& p : w.path) expected.push_back("sub 2002 " + Hex(p));
    if (w.netmail) {
      expected.push_back("sub 0 " + Hex(w.origAddr));
      expected.push_back("sub 1 " + Hex(w.destAddr));
    }
    expected.push_back("text " + Hex(CrToLf(w.text)));
    // operator[] makes an empty list for a message the dump did not mention, which the next check
    // reports by its index.
    std::vector<std::string> got = lines[i];
    ASSERT_FALSE(got.empty()) << "message " << i;
    EXPECT_EQ(got, expected) << "message " << i;
  }
}

// Packs `base` by `switches` with the console's lines kept out of the test
// output.
int PackQuietly(const AreaRecord& area, std::uint32_t switches) {
  std::string console;
  plat::SetConsoleCapture(&console, false);
  std::uint64_t saved = 0;
  const int rc = PackJamBase(area, switches, saved);
  // The capture must end before `console` goes out of scope, since the console layer was given a
  // pointer to it. The collected lines are shown only if packing fails.
  plat::SetConsoleCapture(nullptr, false);
  EXPECT_EQ(rc, 0) << console;
  return rc;
}

TEST(JamPeer, FidonetJamFollowsTheThreadsOfABaseWePacked) {
  const std::string node = FindProgram("node");
  const std::string script = SourceDir() + "/tests/js/jam_threads.js";
  const std::string missing = FidonetJamMissing(node);
  if (!missing.empty()) GTEST_SKIP() << missing;

  testing::TempDir dir;
  const std::string base = dir.Sub("ours");
  // 2, 6, 8 and 9 reply to 5 (9 a copy of 8), 7 to a message not here;
  // 10 is deleted, 3 has no MSGID; the base numbers from 50.
  std::vector<jampack::Msg> m = jampack::Numbered(10);
  // Index `i` stands for message i + 1, so `i == 2` is message 3 and the reply loop's 1, 5, 7, 8
  // are messages 2, 6, 8 and 9.
  for (int i = 0; i < 10; ++i) m[i].msgid = i == 2 ? "" : "2:1/1 " + std::to_string(i + 1);
  m[8].msgid = m[7].msgid;
  for (int i : {1, 5, 7, 8}) m[i].reply = "2:1/1 5";
  m[6].reply = "2:1/1 77";
  jampack::WriteBase(base, m);
  jampack::MarkDeleted(base, 10);
  jampack::SetBaseNumber(base, 50);
  // With the base numbering from 50, 53 is the fourth message and 59 the tenth, the deleted one.
  // Both marks must be moved along when the pack renumbers from 1.
  jampack::WriteLastRead(base, {{1, 7, 53, 59}});
  ASSERT_EQ(PackQuietly(jampack::Area(base), kJamPackPurge), 0);

  int status = 0;
  const std::string dump = RunProgram({node, script, base}, &status);
  ASSERT_EQ(status, 0) << dump;
  // Base number 1 and nine messages: the purge took out the deleted tenth and the rest were
  // renumbered from 1.
  std::string expected = "info 1 9\n";
  // Per message, the one it replies to and then the replies found by following the links down.
  // Message 7 shows 0 because its parent is not in the base. Message 9 points up to 5, yet 5 lists
  // 2, 6 and 8 without it, since 9 shares its MSGID with 8.
  const char* const threads[] = {"0 -", "5 -", "0 -", "0 -", "0 2,6,8", "5 -", "0 -", "5 -", "5 -"};
  for (int i = 1; i <= 9; ++i) {
    expected += "msg " + std::to_string(i) + " " + threads[i - 1] + " " +
                Hex("Body " + std::to_string(i) + "\n") + "\n";
  }
  // For user 7 the mark 53 became 4; 59 pointed at the purged message and falls back to 9, the
  // last one left.
  expected += "lastread 7 4 9\n";
  EXPECT_EQ(dump, expected);
}

// ---------------------------------------------------------------------
// crashmail.

// An FTS-0001 packet from 2:280/1 to 2:280/2 with `count` echomail
// messages of area TEST.AREA, message i saying "Hello i".
std::string BuildPacket(int count, int firstSerial) {
  std::string p(58, '\0');
  // Packet words are little-endian whatever the host: 2026 is 0x07EA and is stored as EA 07. Words
  // not set below stay zero.
  auto word = [&](std::size_t off, unsigned v) {
    p[off] = static_cast<char>(v & 0xFF);
    p[off + 1] = static_cast<char>((v >> 8) & 0xFF);
  };
  word(0, 1);      // origin node
  word(2, 2);      // destination node
  word(4, 2026);   // year
  word(6, 11);     // month 0-11
  word(8, 20);     // day
  word(10, 3);     // hour
  word(18, 2);     // packet type
  word(20, 280);   // origin net
  word(22, 280);   // destination net
  word(34, 2);     // origin zone
  word(36, 2);     // destination zone
  for (int i = 0; i < count; ++i) {
    // Each message starts with seven words: type, origin and destination node, origin and
    // destination net, then two left at zero.
    std::string m(14, '\0');
    auto mword = [&](std::size_t off, unsigned v) {
      m[off] = static_cast<char>(v & 0xFF);
      m[off + 1] = static_cast<char>((v >> 8) & 0xFF);
    };
    mword(0, 2);
    mword(2, 1);
    mword(4, 2);
    mword(6, 280);
    mword(8, 280);
    // The date field is exactly 20 bytes, 19 characters and a NUL. The NULs are appended as single
    // characters, because a string literal would end at them and add nothing.
    m += std::string("20 Dec 26  03:10:00", 19) + '\0';
    // The receiver's name precedes the sender's in a packed message, which is why ScanAll later
    // has to find "Writer i" as the sender.
    m += "Reader " + std::to_string(i) + '\0';
    m += "Writer " + std::to_string(i) + '\0';
    m += "Subject " + std::to_string(i) + '\0';
    char id[64];
    std::snprintf(id, sizeof id, "2:280/1 %08x", firstSerial + i);
    m += "AREA:TEST.AREA\r\x01MSGID: " + std::string(id) + "\rHello " + std::to_string(i) +
         "\r--- test\r * Origin: test (2:280/1)\rSEEN-BY: 280/1 2\r\x01PATH: 280/1\r";
    m += '\0';
    p += m;
  }
  // A zero word where the next message's type would stand ends the packet.
  p += std::string(2, '\0');
  return p;
}

// Gives each test its own directory with a complete crashmail setup, so bases, logs and the dupe
// file are not shared between tests. The usual path is PutPacket, then Toss, or StartToss where
// the test must act while crashmail runs, then ScanAll and ExpectTossed.
class CrashmailTest : public ::testing::Test {
 protected:
  void SetUp() override {
    crashmail_ = FindProgram("crashmail");
    // A skip in SetUp also keeps the test body from running, so the tests need no check of their
    // own.
    if (crashmail_.empty()) GTEST_SKIP() << "crashmail is not installed";
    for (const char* d : {"inb", "outb", "tmp", "msg"}) dir_.MakeDir(d);
    const std::string t = dir_.path();
    // The addresses must fit BuildPacket: the AKA 2:280/2 is the packets' destination and the node
    // 2:280/1 their origin. The area tag TEST.AREA ties the messages to msg/test, the base that
    // `base_` names without an extension.
    dir_.WriteFile("cm.prefs",
                   "SYSOP \"Test Sysop\"\n"
                   "LOGFILE \"" + t + "/cm.log\"\nLOGLEVEL 3\n"
                   "DUPEFILE \"" + t + "/dupes\" 200\nDUPEMODE IGNORE\nDEFAULTZONE 2\n"
                   "INBOUND \"" + t + "/inb\"\nOUTBOUND \"" + t + "/outb\"\n"
                   "TEMPDIR \"" + t + "/tmp\"\nCREATEPKTDIR \"" + t + "/tmp\"\n"
                   "PACKETDIR \"" + t + "/outb\"\nSTATSFILE \"" + t + "/stats\"\n"
                   "AKA 2:280/2.0\nDOMAIN \"FidoNet\"\nNODE 2:280/1.0 \"\" \"\"\n"
                   "NETMAIL \"NETMAIL\" 2:280/2.0 JAM \"" + t + "/msg/netmail\"\n"
                   "AREA \"BAD\" 2:280/2.0 JAM \"" + t + "/msg/bad\"\n"
                   "AREA \"TEST.AREA\" 2:280/2.0 JAM \"" + t + "/msg/test\"\n"
                   "EXPORT 2:280/1.0\n");
    base_ = dir_.Sub("msg/test");
  }

  void PutPacket(const std::string& name, int count, int firstSerial) {
    dir_.WriteFile("inb/" + name, BuildPacket(count, firstSerial));
  }
  // The output is discarded, so the tests that print a reason for a failed toss take it from
  // cm.log. The caller must pass the pid to WaitFor or waitpid.
  pid_t StartToss() {
    return Start({crashmail_, "SETTINGS", dir_.Sub("cm.prefs"), "TOSS"}, nullptr);
  }
  int Toss() { return WaitFor(StartToss(), 60000); }

  // Every message our scan finds, with its sender, MSGID and text.
  struct Found {
    std::uint32_t number;
    std::string from, msgid, text;
  };
  std::vector<Found> ScanAll() {
    std::vector<Found> found;
    JamContext jam;
    EXPECT_TRUE(JamInit(jam, base_.c_str(), kJamWorkBufferSize));
    EXPECT_TRUE(JamOpen(jam));
    std::uint32_t from = jam.info.baseMsgNum;
    // The callback returns 0 for every message, so nothing is filtered here. Each round starts one
    // past the message just found, which also works for a base that does not number from 1.
    while (JamScan(jam, from, true, [](JamContext&, void*) { return 0; })) {
      Found f{jam.currentMsg, {}, {}, {}};
      std::size_t pos = 0;
      JamSubfieldView sf{};
      // The subfields of the current message lie in the work buffer, `workFill` bytes of it. The
      // values are copied into strings because the buffer is reused as the scan goes on.
      while (JamNextSubfield({jam.workBuffer.get(), jam.workFill}, pos, sf)) {
        std::string v(reinterpret_cast<const char*>(sf.data), sf.length);
        if (sf.id == kJamSfSenderName) f.from = v;
        if (sf.id == kJamSfMsgId) f.msgid = v;
      }
      // One byte more than the text keeps the buffer non-empty for a message without text; the
      // string is then built from `got`, the length actually read.
      std::vector<std::uint8_t> buf(jam.header.txtLen + 1);
      std::uint32_t got = 0;
      EXPECT_TRUE(JamReadText(jam, buf.data(), static_cast<std::uint32_t>(buf.size()), true, &got));
      f.text.assign(reinterpret_cast<char*>(buf.data()), got);
      found.push_back(f);
      from = jam.currentMsg + 1;
    }
    EXPECT_EQ(jam.jamError, kJamReadFailed);  // the end of the index
    JamDeinit(jam);
    return found;
  }

  // Checks that `found` holds the crashmail messages [first, first+count)
  // of packets built with serial base `serial`, at positions from `at`.
  static void ExpectTossed(const std::vector<Found>& found, std::size_t at, int count,
                           int serial) {
    // A failed ASSERT leaves this helper only, not the calling test; it is here to keep the index
    // below within `found`.
    ASSERT_GE(found.size(), at + static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
      const Found& f = found[at + static_cast<std::size_t>(i)];
      char id[64];
      std::snprintf(id, sizeof id, "2:280/1 %08x", serial + i);
      EXPECT_EQ(f.from, "Writer " + std::to_string(i)) << f.number;
      EXPECT_EQ(f.msgid, id) << f.number;
      // rfind with position 0 tests for a prefix. The CR belongs to it, or "Hello 1" would also
      // accept "Hello 10". As the text must begin with "Hello", the AREA and MSGID lines may not
      // have been left in it.
      EXPECT_EQ(f.text.rfind("Hello " + std::to_string(i) + "\r", 0), 0u) << f.number << f.text;
    }
  }

  testing::TempDir dir_;
  std::string crashmail_;
  std::string base_;
};

TEST_F(CrashmailTest, OurScanReadsEveryMessageOfATossedBase) {
  PutPacket("00000001.pkt", 300, 0x100);
  ASSERT_EQ(Toss(), 0) << dir_.ReadFile("cm.log");
  std::vector<Found> found = ScanAll();
  ASSERT_EQ(found.size(), 300u) << dir_.ReadFile("cm.log");
  for (std::size_t i = 0; i < found.size(); ++i) EXPECT_EQ(found[i].number, i + 1);
  ExpectTossed(found, 0, 300, 0x100);

  // Our append continues the base from its file sizes, whatever its
  // header-info counts say.
  JamContext jam;
  ASSERT_TRUE(JamInit(jam, base_.c_str(), kJamWorkBufferSize));
  ASSERT_TRUE(JamOpen(jam));
  auto m = NewMessage("Our Writer", "Someone", "Ours", "\x01MSGID: 2:280/2 1\rOur text\r");
  ASSERT_TRUE(WriteJamMessage(jam, *m, true));
  JamDeinit(jam);
  found = ScanAll();
  ASSERT_EQ(found.size(), 301u);
  EXPECT_EQ(found.back().number, 301u);
  EXPECT_EQ(found.back().from, "Our Writer");
  EXPECT_EQ(found.back().text, "Our text\r");
}

// crashmail tosses into a base we packed (purged to "# Messages" and
// renumbered), and our scan finds every message after it.
TEST_F(CrashmailTest, CrashmailTossesIntoABaseWePacked) {
  PutPacket("00000001.pkt", 40, 0x100);
  ASSERT_EQ(Toss(), 0) << dir_.ReadFile("cm.log");
  ASSERT_EQ(ScanAll().size(), 40u);
  // Of 40 messages the limit of 25 drops the oldest 15. The first one kept has serial 0x100 + 15 =
  // 0x10f and becomes number 1; the last has 0x127 and becomes 25.
  AreaRecord area = jampack::Area(base_, 25);
  ASSERT_EQ(PackQuietly(area, kJamPackByRules | kJamPackPurge), 0);
  std::vector<Found> found = ScanAll();
  ASSERT_EQ(found.size(), 25u);
  for (std::size_t i = 0; i < 25; ++i) {
    char id[64];
    std::snprintf(id, sizeof id, "2:280/1 %08x", 0x100 + 15 + static_cast<int>(i));
    EXPECT_EQ(found[i].number, i + 1);
    EXPECT_EQ(found[i].msgid, id);
  }

  PutPacket("00000002.pkt", 20, 0x200);
  ASSERT_EQ(Toss(), 0) << dir_.ReadFile("cm.log");
  found = ScanAll();
  // 25 kept and 20 new. The new ones must continue at number 26, index 25, which shows that
  // crashmail accepts the renumbered index and header as its starting point.
  ASSERT_EQ(found.size(), 45u);
  for (std::size_t i = 0; i < found.size(); ++i) EXPECT_EQ(found[i].number, i + 1);
  ExpectTossed(found, 25, 20, 0x200);
  // crashmail keeps counts and CRCs of its own; the structure and the
  // links must hold.
  EXPECT_EQ(testing::JamBaseProblems(base_, nullptr, testing::kJamCheckLinks), "");
}

TEST_F(CrashmailTest, CrashmailWaitsWhileWeHoldTheLock) {
  // A first toss creates the base, so that there is a .jhr file to lock.
  PutPacket("00000001.pkt", 1, 0x10);
  ASSERT_EQ(Toss(), 0);
  const jamtest::BaseImage before = jamtest::Snapshot(dir_, "msg/test");

  JamContext jam;
  ASSERT_TRUE(JamInit(jam, base_.c_str(), kJamWorkBufferSize));
  ASSERT_TRUE(JamOpen(jam));
  ASSERT_TRUE(JamLock(jam, true));
  PutPacket("00000002.pkt", 20, 0x20);
  const pid_t toss = StartToss();
  ASSERT_GT(toss, 0);
  // Long enough for crashmail to start, read its packet and reach the lock; a return of 0 from
  // waitpid then means it is still running.
  plat::SleepMs(1500);
  int status = 0;
  EXPECT_EQ(waitpid(toss, &status, WNOHANG), 0) << "crashmail did not wait for our lock";
  // Waiting must also mean not writing: the base still equals the image taken before we locked it.
  EXPECT_TRUE(jamtest::Snapshot(dir_, "msg/test") == before);
  ASSERT_TRUE(JamUnlock(jam, false));
  EXPECT_EQ(WaitFor(toss, 20000), 0);
  JamDeinit(jam);

  std::vector<Found> found = ScanAll();
  ASSERT_EQ(found.size(), 21u);
  ExpectTossed(found, 1, 20, 0x20);
}

TEST_F(CrashmailTest, WeWaitWhileCrashmailHoldsTheLock) {
  PutPacket("00000001.pkt", 1, 0x10);
  ASSERT_EQ(Toss(), 0);
  // A large packet makes the toss last long enough to be caught in the middle of it.
  const int count = 20000;
  PutPacket("00000002.pkt", count, 0x100000);
  const pid_t toss = StartToss();
  ASSERT_GT(toss, 0);

  // Catch crashmail while it holds the byte: stop it, look, go on.
  bool caught = false;
  const std::int64_t give_up = plat::MonotonicMs() + 20000;
  while (!caught && plat::MonotonicMs() < give_up) {
    plat::SleepMs(1);
    // A stopped process keeps its file locks, so the state seen by the lock check cannot change
    // under it. waitpid with WUNTRACED returns once the stop has taken effect; if it reports an
    // exit instead, the toss is over and the loop ends. When caught, crashmail is left stopped.
    kill(toss, SIGSTOP);
    int status = 0;
    if (waitpid(toss, &status, WUNTRACED) != toss || !WIFSTOPPED(status)) break;
    caught = !jamtest::ClassicLockFree(base_ + ".jhr");
    if (!caught) kill(toss, SIGCONT);
  }
  if (!caught) {
    kill(toss, SIGCONT);
    (void)WaitFor(toss, 60000);
    GTEST_SKIP() << "crashmail ended before it could be caught holding the lock";
  }

  JamContext jam;
  ASSERT_TRUE(JamInit(jam, base_.c_str(), kJamWorkBufferSize));
  ASSERT_TRUE(JamOpen(jam));
  // 15 attempts 200 ms apart allow about 3 s. The test looks after 600 ms, when the writer must
  // still be waiting, and then lets crashmail go on with most of that time left.
  jam.lockAttempts = 15;
  jam.lockPauseMs = 200;
  std::atomic<bool> done{false};
  bool stored = false;
  auto m = NewMessage("Our Writer", "Someone", "Ours", "Written while crashmail tossed\r");
  // The write blocks on the lock, so it needs its own thread while this one wakes crashmail.
  // `done` is atomic because it is read while the writer runs; the plain `stored` is read only
  // after join().
  std::thread writer([&] {
    stored = WriteJamMessage(jam, *m, true);
    done = true;
  });
  plat::SleepMs(600);
  // An ASSERT must not be used between starting the thread and join(): returning with a joinable
  // std::thread ends the whole process.
  EXPECT_FALSE(done.load()) << "we did not wait for crashmail's lock";
  kill(toss, SIGCONT);
  writer.join();
  EXPECT_TRUE(stored);
  JamDeinit(jam);
  EXPECT_EQ(WaitFor(toss, 60000), 0);

  // Every message is whole: crashmail's and ours, in some order.
  std::vector<Found> found = ScanAll();
  // 20000 from the big packet, one from the first toss and ours.
  ASSERT_EQ(found.size(), static_cast<std::size_t>(count) + 2);
  int ours = 0;
  std::vector<Found> theirs;
  // Index 0 is the first toss's message. Ours can land anywhere among crashmail's, so it is taken
  // out and the others are checked as one unbroken run.
  for (std::size_t i = 1; i < found.size(); ++i) {
    if (found[i].from == "Our Writer") {
      ++ours;
      EXPECT_EQ(found[i].text, "Written while crashmail tossed\r");
    } else {
      theirs.push_back(found[i]);
    }
  }
  EXPECT_EQ(ours, 1);
  ExpectTossed(theirs, 0, count, 0x100000);
}

// Buffered holds, as a toss keeps them for each packet: crashmail waits for
// the lock while our messages are still buffered, tosses between two holds,
// and our next hold goes on after its messages.
TEST_F(CrashmailTest, CrashmailTossesBetweenTwoOfOurBufferedHolds) {
  PutPacket("00000001.pkt", 1, 0x10);
  ASSERT_EQ(Toss(), 0);
  JamContext jam;
  ASSERT_TRUE(JamInit(jam, base_.c_str(), kJamWorkBufferSize));
  ASSERT_TRUE(JamOpen(jam));
  // With `holdLock` the lock outlives a single write and stays until JamEndHold; `bufferAppends`
  // keeps the messages in memory meanwhile. Both stay set, so the first write after a JamEndHold
  // begins a new hold.
  jam.holdLock = true;
  jam.bufferAppends = true;
  auto write = [&](const std::string& text) {
    auto m = NewMessage("Our Writer", "Someone", "Ours", text + "\r");
    return WriteJamMessage(jam, *m, true);
  };
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(write("First hold " + std::to_string(i)));
  PutPacket("00000002.pkt", 20, 0x20);
  const pid_t toss = StartToss();
  ASSERT_GT(toss, 0);
  plat::SleepMs(1500);
  int status = 0;
  EXPECT_EQ(waitpid(toss, &status, WNOHANG), 0) << "crashmail did not wait for our hold";
  // Ending the hold must put the three buffered messages in the base before crashmail gets the
  // lock, or its messages would not follow them.
  ASSERT_TRUE(JamEndHold(jam));
  EXPECT_EQ(WaitFor(toss, 20000), 0);
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(write("Second hold " + std::to_string(i)));
  ASSERT_TRUE(JamEndHold(jam));
  JamDeinit(jam);

  const std::vector<Found> found = ScanAll();
  // By index: 0 is the first toss, 1 to 3 the first hold, 4 to 23 the second packet, 24 and 25 the
  // second hold, 26 in all.
  ASSERT_EQ(found.size(), 26u);
  for (std::size_t i = 0; i < found.size(); ++i) EXPECT_EQ(found[i].number, i + 1);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(found[1 + static_cast<std::size_t>(i)].text, "First hold " + std::to_string(i) + "\r");
  ExpectTossed(found, 4, 20, 0x20);
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(found[24 + static_cast<std::size_t>(i)].text, "Second hold " + std::to_string(i) + "\r");
  // Opened anew, so the count is taken from what the holds and crashmail left on disk and not from
  // the writing context.
  JamContext counted;
  ASSERT_TRUE(JamInit(counted, base_.c_str(), kJamWorkBufferSize));
  ASSERT_TRUE(JamOpen(counted));
  EXPECT_EQ(CountActiveJamMessages(counted), 26);
  JamDeinit(counted);
}

}  // namespace
}  // namespace morvo
