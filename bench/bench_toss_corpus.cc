// Writes a tossing benchmark: a corpus of inbound packets from one uplink
// and a system directory that carries its areas.
//   bench_toss_corpus DIR COUNT [--areas A] [--links L] [--hudson] [--seed S]
//                     [--reply-chains] [--base-messages N] [--local N]
// In DIR (which must be short: the configured paths hold 47 characters):
//   corpus/   type 2+ packets of about 250 KB from the uplink 2:280/2 with
//             its packet password, COUNT messages in all: echomail of A
//             areas (default 50) with MSGID, SEEN-BY and PATH lines, sizes
//             around a median of 1.5 KB with a few up to 30 KB, 5% of them
//             repeats of a recent message, 2% netmail to the sysop;
//   system/   the system 2:280/1 with the areas as JAM bases in system/jam/,
//             created empty as a running hub has them (or holding N
//             earlier messages each, with --base-messages),
//             (or, with --hudson, as Hudson boards 1-A, at most 198), each
//             linked to the uplink and L downlinks (default 2) out of a
//             pool of max(8, L) at 2:280/100 up; bad messages go to Hudson
//             board 200, duplicates to 199; no archiver is configured, so
//             the outbound packets are left uncompressed; with
//             --reply-chains "Update reply chains" is on, so that a toss
//             relinks every JAM base it stored into;
//   areas.txt one line per area: the tag, then the linked addresses;
//   with --local N, N messages written on the system, waiting for Scan:
//             local echomail of random areas in their JAM bases, each
//             listed in ECHOMAIL.JAM as an editor lists it (JAM areas only).
// The same seed and arguments give the same bytes.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/area_record.h"
#include "common/bytes.h"
#include "common/config_record.h"
#include "common/message_record.h"
#include "common/node_record.h"
#include "common/record_file.h"
#include "msgbase/jam/jam_base.h"
#include "msgbase/jam/jam_write.h"
#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "platform/dos_names.h"
#include "testing/packet_builder.h"
#include "testing/system_builder.h"

using namespace morvo;

namespace {

constexpr std::uint16_t kOurNet = 280, kOurNode = 1, kUplinkNode = 2, kDownlinkBase = 100;
// Goes into the uplink's node record, the packet headers and nodes.txt; the three have to agree.
constexpr char kUplinkPassword[] = "UPLINKPW";
// A threshold, not a limit: a packet is closed after the message that takes it to 256000 bytes or
// more, so packets end somewhat above it.
constexpr std::size_t kPacketTarget = 250 * 1024;

// splitmix64: a small generator whose output does not depend on the library.
struct Random {
  std::uint64_t state;
  // The state moves by a fixed step and the result is mixed from it; the unsigned arithmetic wraps
  // modulo 2^64 as intended. One draw more or less shifts everything generated after it.
  std::uint64_t Next() {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Gives 0 to n - 1; n must not be 0, as it is the divisor.
  unsigned Below(unsigned n) { return static_cast<unsigned>(Next() % n); }
  // Keeps the top 53 bits, as many as a double holds exactly, and divides by 2^53, so the result
  // is at least 0 and below 1.
  double Unit() { return static_cast<double>(Next() >> 11) / 9007199254740992.0; }
  double Normal() {  // Box-Muller
    // Unit can return 0 but not 1, so u lies above 0 and up to 1 and the logarithm stays finite.
    const double u = 1.0 - Unit(), v = Unit();
    return std::sqrt(-2.0 * std::log(u)) * std::cos(6.283185307179586 * v);
  }
};

// The order and number of the words are part of the output: a changed list gives other texts for
// the same seed.
const char* const kWords[] = {
    "the", "of", "and", "to", "a", "in", "is", "it", "that", "for", "you", "was", "with", "on",
    "as", "have", "but", "be", "they", "at", "one", "this", "from", "by", "not", "or", "what",
    "all", "were", "we", "when", "your", "can", "said", "there", "use", "an", "each", "which",
    "do", "how", "if", "will", "up", "other", "about", "out", "many", "then", "them", "these",
    "so", "some", "would", "make", "like", "into", "time", "has", "look", "two", "more", "write",
    "go", "see", "number", "no", "way", "could", "people", "my", "than", "first", "been", "call",
    "who", "its", "now", "find", "long", "down", "day", "did", "get", "come", "made", "may",
    "modem", "node", "echo", "mailer", "board", "sysop", "packet", "nodelist", "baud", "zone",
    "net", "point", "archive", "bundle", "poll", "crash", "hold", "route", "hub", "uplink",
    "downlink", "tosser", "message", "reply", "quote", "origin", "tagline", "BBS", "door",
    "caller", "upload", "download", "file", "area", "conference", "moderator", "rules",
    "offtopic", "weather", "computer", "disk", "drive", "memory", "printer", "keyboard",
    "screen", "program", "version", "release", "bug", "patch", "config", "setup", "batch",
    "night", "morning", "weekend", "yesterday", "tomorrow", "really", "think", "know", "agree",
    "wrong", "right", "fast", "slow", "cheap", "expensive", "old", "new", "working", "broken"};
constexpr unsigned kWordCount = sizeof kWords / sizeof kWords[0];

const char* const kFirst[] = {"Anna", "Bert", "Carla", "Dirk", "Eva", "Frank", "Greta", "Hans",
                              "Ines", "Jan", "Karin", "Lars", "Mia", "Nils", "Olga", "Piet"};
const char* const kLast[] = {"Berg", "Dahl", "Eriks", "Falk", "Gros", "Holm", "Jansen", "Kraus",
                             "Lind", "Moser", "Nagel", "Ost", "Pohl", "Roth", "Sauer", "Vogel"};

std::string Name(Random& r) {
  return std::string(kFirst[r.Below(16)]) + " " + kLast[r.Below(16)];
}

struct Address {
  std::uint16_t net, node;
};

// Net first, then node, so that sorting brings the systems of one net together, as the shortened
// SEEN-BY form needs.
bool operator<(const Address& a, const Address& b) {
  return a.net != b.net ? a.net < b.net : a.node < b.node;
}
bool operator==(const Address& a, const Address& b) { return a.net == b.net && a.node == b.node; }

// Some 400 systems in nets 5000-5019 that write and carry the echomail.
Address RandomSystem(Random& r) {
  // The braces evaluate from left to right, so the net is drawn before the node and a seed gives
  // the same address with every compiler.
  return Address{static_cast<std::uint16_t>(5000 + r.Below(20)),
                 static_cast<std::uint16_t>(1 + r.Below(20))};
}

// Words in lines of up to 72 characters until `size` bytes; every eighth
// line or so quoted.
void AppendBody(Random& r, std::size_t size, std::string& out) {
  // The size is counted from what `out` already holds, so header lines put there earlier do not
  // shorten the body. Whole lines are added, so the body may end a little beyond it.
  const std::size_t end = out.size() + size;
  while (out.size() < end) {
    std::string line;
    if (r.Below(8) == 0) line = " XY> ";
    // A least length of 40 to 72: words are added until it is reached, and the last one may run
    // past it.
    const std::size_t width = 40 + r.Below(33);
    while (line.size() < width) {
      // The quote mark already ends in a space, so the first word after it gets no second one.
      if (!line.empty() && line.back() != ' ') line.push_back(' ');
      line += kWords[r.Below(kWordCount)];
    }
    out += line;
    out.push_back('\r');
    // One line in six, on average, is followed by an empty one, which breaks the text into
    // paragraphs.
    if (r.Below(6) == 0) out.push_back('\r');
  }
}

// "SEEN-BY: " lines in 2D form (net repeated only when it changes), each
// under 80 characters.
std::string SeenByLines(std::vector<Address> list, const char* prefix) {
  // The list was passed by value, so the caller's order is untouched. Duplicates must be
  // neighbours for unique to drop them, hence the sort first.
  std::sort(list.begin(), list.end());
  list.erase(std::unique(list.begin(), list.end()), list.end());
  std::string out, line;
  std::uint16_t net = 0;
  for (const Address& a : list) {
    char item[16];
    // 280/2, 5000/3 and 5000/7 become "280/2 5000/3 7". The first item of a line carries its net
    // even if the net has not changed.
    if (line.empty() || a.net != net)
      std::snprintf(item, sizeof item, "%u/%u", a.net, a.node);
    else
      std::snprintf(item, sizeof item, "%u", a.node);
    // An item that no longer fits starts a new line and is formatted again with its net, because a
    // bare node number has no net to refer to there.
    if (!line.empty() && line.size() + 1 + std::strlen(item) > 78) {
      out += prefix + line + "\r";
      line.clear();
      std::snprintf(item, sizeof item, "%u/%u", a.net, a.node);
    }
    if (!line.empty()) line.push_back(' ');
    line += item;
    net = a.net;
  }
  if (!line.empty()) out += prefix + line + "\r";
  return out;
}

std::size_t MessageSize(Random& r) {
  if (r.Below(100) == 0) return 8000 + r.Below(22000);  // the long ones, up to 30 KB
  // A log-normal size with a median of 1050 bytes: a normal value of 0 gives 1050, +1 about 2114
  // and -1 about 521. The clamp cuts off the rare extremes. Only the body is meant; the control,
  // origin and SEEN-BY lines come on top.
  const double s = 1050.0 * std::exp(0.7 * r.Normal());
  return static_cast<std::size_t>(std::clamp(s, 200.0, 30000.0));
}

// One second per message, starting on 1 December: i = 90061 gives "02 Dec 26  01:01:01". The day
// goes back to 1 after 19, so no message is dated later than the packet headers, which say 20
// December.
std::string Date(unsigned long i) {
  char d[24];
  std::snprintf(d, sizeof d, "%02lu Dec 26  %02lu:%02lu:%02lu", 1 + (i / 86400) % 19,
                (i / 3600) % 24, (i / 60) % 60, i % 60);
  return d;
}

// Area records, AREA lines and areas.txt take the tag from here, so that they name the same areas.
std::string EchoTag(unsigned a) {
  char tag[24];
  std::snprintf(tag, sizeof tag, "BENCH.ECHO%04u", a);
  return tag;
}

// The packed header runs from the uplink to this system, while MSGID, origin line and the start of
// PATH name the random system that wrote the message. `i` has to differ from call to call, as it
// makes the MSGID unique.
testing::TestPackedMessage Echomail(Random& r, unsigned long i, unsigned area) {
  testing::TestPackedMessage m;
  m.origNet = kOurNet;
  m.origNode = kUplinkNode;
  m.destNet = kOurNet;
  m.destNode = kOurNode;
  m.date = Date(i);
  m.from = Name(r);
  m.to = r.Below(3) == 0 ? std::string("All") : Name(r);
  m.subject = std::string(r.Below(3) == 0 ? "Re: " : "") + kWords[r.Below(kWordCount)] + " " +
              kWords[r.Below(kWordCount)] + " " + kWords[r.Below(kWordCount)];
  const Address from = RandomSystem(r);
  char head[160];
  // The control characters are octal because a hex escape takes in following hex digits: \x01CHRS
  // would swallow the C. The serial starts at 0x10000000, netmail at 0x20000000 and local messages
  // at 0x30000000, which keeps the three ranges apart.
  std::snprintf(head, sizeof head,
                "AREA:%s\r\001MSGID: 2:%u/%u %08lx\r\001TZUTC: 0100\r\001CHRS: LATIN-1 2\r",
                EchoTag(area).c_str(), from.net, from.node, 0x10000000ul + i);
  m.text = head;
  if (m.subject.starts_with("Re: ")) {
    // The address and serial are random and not taken from an earlier message of the corpus.
    std::snprintf(head, sizeof head, "\001REPLY: 2:%u/%u %08x\r", 5000 + r.Below(20),
                  1 + r.Below(20), r.Below(0x7FFFFFFF));
    m.text += head;
  }
  AppendBody(r, MessageSize(r), m.text);
  std::snprintf(head, sizeof head, "--- Bench Editor 1.0\r * Origin: Bench system %u/%u (2:%u/%u)\r",
                from.net, from.node, from.net, from.node);
  m.text += head;
  // The writer and the uplink have seen the message. The others come from nets 5000 to 5019, so
  // this system and its downlinks are not listed and the message still has to be forwarded to
  // them.
  std::vector<Address> seen{from, Address{kOurNet, kUplinkNode}};
  const unsigned extra = 5 + r.Below(30);
  for (unsigned k = 0; k < extra; ++k) seen.push_back(RandomSystem(r));
  m.text += SeenByLines(seen, "SEEN-BY: ");
  std::string path = "\001PATH: ";
  char item[16];
  std::snprintf(item, sizeof item, "%u/%u", from.net, from.node);
  path += item;
  // Up to two systems between writer and uplink. PATH keeps the order of travel with full
  // addresses, so it is built here and not with SeenByLines, which sorts.
  const unsigned hops = r.Below(3);
  for (unsigned k = 0; k < hops; ++k) {
    const Address hop = RandomSystem(r);
    std::snprintf(item, sizeof item, " %u/%u", hop.net, hop.node);
    path += item;
  }
  std::snprintf(item, sizeof item, " %u/%u\r", kOurNet, kUplinkNode);
  m.text += path + item;
  return m;
}

// Without an AREA line the text is netmail. Unlike echomail, the packed header carries the
// writer's own address as origin.
testing::TestPackedMessage Netmail(Random& r, unsigned long i) {
  testing::TestPackedMessage m;
  const Address from = RandomSystem(r);
  m.origNet = from.net;
  m.origNode = from.node;
  m.destNet = kOurNet;
  m.destNode = kOurNode;
  m.attribute = 0x0001;  // private
  m.date = Date(i);
  m.from = Name(r);
  m.to = "Demo Sysop";
  m.subject = "Netmail question";
  char head[160];
  // INTL gives the destination before the origin.
  std::snprintf(head, sizeof head, "\001INTL 2:%u/%u 2:%u/%u\r\001MSGID: 2:%u/%u %08lx\r",
                kOurNet, kOurNode, from.net, from.node, from.net, from.node, 0x20000000ul + i);
  m.text = head;
  AppendBody(r, 300 + r.Below(1500), m.text);
  m.text += "--- Bench Editor 1.0\r";
  return m;
}

NodeAddress Our(std::uint16_t node) { return NodeAddress{2, kOurNet, node, 0}; }

bool WriteRecords(const std::string& dir, int kind, std::size_t count,
                  void (*encode)(std::size_t, MutableBytes, const void*), const void* data) {
  (void)plat::DeleteFile(plat::JoinPath(dir, kind == kAreaFile ? "MORVO.AR" : "MORVO.NOD"));
  // The old file was deleted above, so records left by an earlier and larger run cannot remain
  // behind the new ones.
  if (!OpenRecordFile(kind, dir)) return false;
  bool ok = SetRecordCount(kind, static_cast<std::uint16_t>(count)) == 1;
  for (std::size_t i = 0; ok && i < count; ++i) {
    ClearRecordBuffer(kind);
    encode(i, RecordBuffer(kind), data);
    ok = WriteRecord(kind, static_cast<unsigned>(i)) == 1;
  }
  // The close stands before `&& ok` so that the file is closed even when a record failed.
  return CloseRecordFile(kind) == 1 && ok;
}

struct Layout {
  unsigned areas, links, pool;
  bool hudson;
  // Ends in a slash; file names are appended to it directly.
  std::string system;
};

// Takes `links` neighbours from the pool and wraps at its end: area 7 with 2 links and a pool of 8
// gives 7 and 0, that is 2:280/107 and 2:280/100. They are distinct because main makes the pool at
// least as large as `links`.
std::vector<unsigned> Downlinks(const Layout& l, unsigned area) {
  std::vector<unsigned> out;
  for (unsigned j = 0; j < l.links; ++j) out.push_back((area + j) % l.pool);
  return out;
}

void EncodeArea(std::size_t i, MutableBytes image, const void* data) {
  // WriteRecords passes `data` through untyped, so the caller has to give it a Layout.
  const Layout& l = *static_cast<const Layout*>(data);
  const unsigned a = static_cast<unsigned>(i);
  AreaRecord r;
  r.signature = kAreaSignature;
  SetFixedText(r.areaName, sizeof r.areaName, EchoTag(a));
  SetFixedText(r.comment, sizeof r.comment, "Benchmark area");
  SetFixedText(r.originLine, sizeof r.originLine, "Bench hub");
  r.options = kAreaActive | kAreaSecurity;
  if (l.hudson) {
    r.board = static_cast<std::uint16_t>(a + 1);
  } else {
    char jam[64];
    // The base creation in main, the opening in WriteLocalMessages and the lines of ECHOMAIL.JAM
    // build the same path; a change has to be made in all of them.
    std::snprintf(jam, sizeof jam, "%sjam/E%04u", l.system.c_str(), a);
    SetFixedText(r.jamPath, sizeof r.jamPath, jam);
  }
  // The uplink takes slot 0 and the downlinks follow, so the limit of 63 links fills 64 slots.
  r.exportNodes[0] = Our(kUplinkNode);
  std::size_t k = 1;
  for (unsigned d : Downlinks(l, a))
    r.exportNodes[k++] = Our(static_cast<std::uint16_t>(kDownlinkBase + d));
  EncodeAreaRecord(r, image);
}

void EncodeNode(std::size_t i, MutableBytes image, const void*) {
  NodeRecord r;
  r.signature = kNodeSignature;
  // Record 0 is the uplink and record 1 is 2:280/100, hence the - 1 and the pool size plus one as
  // the record count in main.
  r.node = i == 0 ? Our(kUplinkNode) : Our(static_cast<std::uint16_t>(kDownlinkBase + i - 1));
  r.capability = kCapabilityType2Plus;
  r.options = kNodeActive;
  r.groups = 0xFFFFFFFFu;
  if (i == 0) SetFixedText(r.packetPwd, sizeof r.packetPwd, kUplinkPassword);
  SetFixedText(r.sysopName, sizeof r.sysopName, i == 0 ? "Uplink Sysop" : "Downlink Sysop");
  EncodeNodeRecord(r, image);
}

// Stores `count` earlier messages of area `area` in its base: the traffic
// of the days before.
bool FillBase(JamContext& jam, unsigned area, unsigned long count) {
  if (count == 0) return true;
  // The lock is held and appends are buffered for the whole run of messages; JamEndHold below ends
  // this, and its result decides whether the filling succeeded.
  jam.holdLock = jam.bufferAppends = true;
  // Seeded by the area alone, so the earlier messages are the same whatever --seed says.
  Random r{0xBA5Eull + area};
  auto m = std::make_unique<MessageRecord>();
  for (unsigned long i = 0; i < count; ++i) {
    *m = MessageRecord{};
    SetFixedText(m->fromName, sizeof m->fromName, Name(r));
    SetFixedText(m->toName, sizeof m->toName, "All");
    SetFixedText(m->subject, sizeof m->subject, "Earlier talk");
    m->year = 2026;
    m->month = 12;
    m->day = 1;
    char head[96];
    std::snprintf(head, sizeof head, "\001MSGID: 2:%u/%u %08x\r", 5000 + r.Below(20),
                  1 + r.Below(20), r.Below(0x7FFFFFFF));
    std::string text = head;
    AppendBody(r, MessageSize(r), text);
    text += "--- Bench Editor 1.0\r";
    // Leaves room for the NUL, which the copy below takes along with its size + 1.
    if (text.size() >= sizeof m->text) text.resize(sizeof m->text - 1);
    std::memcpy(m->text, text.data(), text.size() + 1);
    if (!WriteJamMessage(jam, *m, true)) return false;
  }
  return JamEndHold(jam);
}

// `count` local echomail of random areas, stored as a BBS stores them and
// listed in ECHOMAIL.JAM of the message base directory in the order
// written.
bool WriteLocalMessages(const Layout& l, unsigned long count, std::uint64_t seed, std::string& list) {
  // The XOR gives a stream apart from that of the corpus, which starts from the plain seed.
  Random r{seed ^ 0x10CA1ull};
  std::vector<unsigned> order(count);
  // Areas are drawn first and the messages grouped by area, so that each base is opened once.
  // `order` keeps the original sequence for the list written at the end.
  std::vector<std::vector<unsigned long>> byArea(l.areas);
  for (unsigned long i = 0; i < count; ++i) {
    order[i] = r.Below(l.areas);
    byArea[order[i]].push_back(i);
  }
  std::vector<std::uint32_t> number(count);
  auto m = std::make_unique<MessageRecord>();
  for (unsigned a = 0; a < l.areas; ++a) {
    if (byArea[a].empty()) continue;
    char path[64];
    std::snprintf(path, sizeof path, "%sjam/E%04u", l.system.c_str(), a);
    JamContext jam;
    if (!JamInit(jam, path, kJamWorkBufferSize) || !JamOpen(jam)) return false;
    jam.holdLock = jam.bufferAppends = true;
    // A JAM index record has 8 bytes, so the next number is the base number plus the records
    // present: base 1 and 400 bytes give 51. It is read before the writes and then counted along,
    // since buffered appends need not show in the file size yet.
    std::uint32_t next = jam.info.baseMsgNum + static_cast<std::uint32_t>(jam.ops->size(jam, kJamIdxFile) / 8);
    for (unsigned long i : byArea[a]) {
      *m = MessageRecord{};
      SetFixedText(m->fromName, sizeof m->fromName, Name(r));
      SetFixedText(m->toName, sizeof m->toName, r.Below(3) == 0 ? std::string("All") : Name(r));
      SetFixedText(m->subject, sizeof m->subject, std::string(kWords[r.Below(kWordCount)]) + " " +
                                                      kWords[r.Below(kWordCount)]);
      m->year = 2026;
      m->month = 12;
      // Days 1 to 28.
      m->day = 1 + static_cast<std::uint16_t>(i % 28);
      m->attribute = 0x0100;  // local
      char head[96];
      std::snprintf(head, sizeof head, "\001MSGID: 2:%u/%u %08lx\r", kOurNet, kOurNode, 0x30000000ul + i);
      std::string text = head;
      AppendBody(r, MessageSize(r), text);
      // Above the roughly 30 KB that MessageSize allows, so it serves as a bound for the copy
      // rather than as a usual cut.
      if (text.size() >= 40000) text.resize(40000);
      std::memcpy(m->text, text.data(), text.size() + 1);
      if (!WriteJamMessage(jam, *m, true)) return false;
      // Stored under the original index, not in the order of writing, so the list below can pair
      // it with `order`.
      number[i] = next++;
    }
    if (!JamEndHold(jam)) return false;
    (void)JamClose(jam);
    (void)JamDeinit(jam);
  }
  // Goes through the messages in their original order, so areas alternate in the list although the
  // bases were written one after another.
  for (unsigned long i = 0; i < count; ++i) {
    char line[96];
    std::snprintf(line, sizeof line, "%sjam/E%04u %lu\r\n", l.system.c_str(), order[i],
                  static_cast<unsigned long>(number[i]));
    list += line;
  }
  return true;
}

bool WriteText(const std::string& path, const std::string& text) {
  return plat::WriteWholeFileAtomic(
             path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
             0644) == plat::kDosOk;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr,
                 "usage: bench_toss_corpus DIR COUNT [--areas A] [--links L] [--hudson] "
                 "[--seed S] [--reply-chains] [--base-messages N] [--local N]\n");
    return 2;
  }
  std::string dir = argv[1];
  // Subdirectories and files are appended straight to this string, so it has to end in a slash.
  if (dir.back() != '/') dir.push_back('/');
  const unsigned long count = std::strtoul(argv[2], nullptr, 10);
  Layout layout{50, 2, 8, false, dir + "system/"};
  std::uint64_t seed = 20261220;
  bool replyChains = false;
  unsigned long baseMessages = 0, local = 0;
  for (int i = 3; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--hudson") {
      layout.hudson = true;
    } else if (a == "--reply-chains") {
      replyChains = true;
    } else if (i + 1 < argc && a == "--local") {
      local = std::strtoul(argv[++i], nullptr, 10);
    } else if (i + 1 < argc && a == "--base-messages") {
      baseMessages = std::strtoul(argv[++i], nullptr, 10);
    } else if (i + 1 < argc && a == "--areas") {
      layout.areas = static_cast<unsigned>(std::atoi(argv[++i]));
    } else if (i + 1 < argc && a == "--links") {
      layout.links = static_cast<unsigned>(std::atoi(argv[++i]));
    } else if (i + 1 < argc && a == "--seed") {
      seed = std::strtoull(argv[++i], nullptr, 10);
    } else {
      std::fprintf(stderr, "bench_toss_corpus: unknown argument %s\n", argv[i]);
      return 2;
    }
  }
  // Follows the option loop because it depends on the final number of links.
  layout.pool = std::max(8u, layout.links);
  // Negative numbers are caught here too: -1 became 4294967295 in the cast. The limit of 198 keeps
  // Hudson areas below boards 199 and 200, which take duplicates and bad messages.
  if (layout.areas < 1 || layout.areas > 4096 || layout.links > 63 ||
      (layout.hudson && layout.areas > 198) || layout.system.size() > 40 || (layout.hudson && local)) {
    std::fprintf(stderr, "bench_toss_corpus: areas 1-4096 (Hudson 198), links 0-63, short DIR, "
                         "--local for JAM areas\n");
    return 2;
  }

  // The system.
  (void)plat::MakeDirectory(dir);
  testing::SystemOptions options;
  options.mainAddress = Our(kOurNode);
  options.logMask = 0x0001;  // errors and the run statistics only
  ConfigRecord config = testing::BuildSystem(layout.system, options);
  config.badBoard = 200;
  config.dupBoard = 199;
  // No compression: the outbound packets stay as they are, as crashmail's
  // do without a packer, so that both sides do the same work.
  config.arc = ArchiverEntry{};
  if (replyChains) config.mbOptions |= kMbUpdateReplyChains;
  if (!testing::WriteConfigFile(layout.system, config) ||
      plat::MakeDirectory(layout.system + "jam") != 0 ||
      !WriteRecords(layout.system, kAreaFile, layout.areas, &EncodeArea, &layout) ||
      !WriteRecords(layout.system, kNodeFile, 1 + layout.pool, &EncodeNode, nullptr)) {
    std::fprintf(stderr, "bench_toss_corpus: cannot write the system in %s\n",
                 layout.system.c_str());
    return 1;
  }
  if (!layout.hudson) {
    for (unsigned a = 0; a < layout.areas; ++a) {
      char path[64];
      std::snprintf(path, sizeof path, "%sjam/E%04u", layout.system.c_str(), a);
      JamContext jam;
      // JamCreate makes the empty base, and FillBase then adds the earlier messages, or returns at
      // once when none were asked for.
      if (!JamInit(jam, path, kJamWorkBufferSize) || !JamCreate(jam) ||
          !FillBase(jam, a, baseMessages)) {
        std::fprintf(stderr, "bench_toss_corpus: cannot create the JAM base %s\n", path);
        return 1;
      }
      (void)JamClose(jam);
      (void)JamDeinit(jam);
    }
  }
  // Needs the bases created above, and comes after their filling so that the local messages get
  // the numbers behind the earlier ones.
  if (local != 0) {
    std::string list;
    if (!WriteLocalMessages(layout, local, seed, list) ||
        !WriteText(layout.system + "msgbase/ECHOMAIL.JAM", list)) {
      std::fprintf(stderr, "bench_toss_corpus: cannot write the local messages\n");
      return 1;
    }
  }
  std::string areas;
  for (unsigned a = 0; a < layout.areas; ++a) {
    // With the defaults the first line reads "BENCH.ECHO0000 2:280/2 2:280/100 2:280/101".
    areas += EchoTag(a) + " 2:280/2";
    for (unsigned d : Downlinks(layout, a)) areas += " 2:280/" + std::to_string(kDownlinkBase + d);
    areas += "\n";
  }
  std::string nodes = "2:280/2 " + std::string(kUplinkPassword) + "\n";
  for (unsigned d = 0; d < layout.pool; ++d) nodes += "2:280/" + std::to_string(kDownlinkBase + d) + "\n";
  if (!WriteText(dir + "areas.txt", areas) || !WriteText(dir + "nodes.txt", nodes)) return 1;

  // The corpus.
  const std::string corpus = dir + "corpus/";
  (void)plat::MakeDirectory(corpus);
  Random r{seed};
  testing::TestPacketHeader header;
  header.origNode = kUplinkNode;
  header.origNet = kOurNet;
  header.destNode = kOurNode;
  header.destNet = kOurNet;
  header.year = 2026;
  header.month = 11;  // 0-based: December
  header.day = 20;
  header.hour = 3;
  header.packetType = 2;
  header.productLow = 0xFE;
  header.password = kUplinkPassword;
  header.qOrigZone = header.qDestZone = header.origZone = header.destZone = 2;
  header.capValid = 0x0100;
  header.capWord = 0x0001;
  // Encoded once, as every packet begins with the same header.
  const std::string headerImage = testing::EncodeTestHeader(header);

  std::vector<std::string> recent;  // encoded echomail for the repeats
  std::string packet = headerImage;
  unsigned packets = 0;
  unsigned long dupes = 0, netmail = 0, bytes = 0;
  // Ends the packet with a zero word, writes it and starts the next one from the header. The names
  // count up from 0BE00000.PKT, so their order is the order of generation.
  auto flush = [&]() {
    packet.append(2, '\0');
    char name[32];
    std::snprintf(name, sizeof name, "%08X.PKT", 0x0BE00000u + packets++);
    bytes += packet.size();
    const bool ok = WriteText(corpus + name, packet);
    packet = headerImage;
    return ok;
  };
  for (unsigned long i = 0; i < count; ++i) {
    std::string encoded;
    const unsigned roll = r.Below(100);
    // Until 100 echomail messages are at hand, a roll below 5 falls through to the next branch and
    // gives netmail instead of a repeat.
    if (roll < 5 && recent.size() >= 100) {
      // Picks from the whole window, newest to oldest. The encoded bytes are copied as they are,
      // so the repeat has the MSGID and text of the first one.
      encoded = recent[recent.size() - 1 - r.Below(static_cast<unsigned>(recent.size()))];
      ++dupes;
    } else if (roll < 7) {
      encoded = testing::EncodeTestMessage(Netmail(r, i));
      ++netmail;
    } else {
      // The area is drawn before Echomail runs, so its draw precedes those for the message.
      encoded = testing::EncodeTestMessage(Echomail(r, i, r.Below(layout.areas)));
      recent.push_back(encoded);
      // At 1001 entries the oldest 500 go, so a repeat is at most 1000 echomail messages old and
      // the window does not grow with COUNT.
      if (recent.size() > 1000) recent.erase(recent.begin(), recent.begin() + 500);
    }
    packet += encoded;
    if (packet.size() >= kPacketTarget && !flush()) return 1;
  }
  // Writes the last, partly filled packet. If nothing follows the header, as with a COUNT of 0, no
  // file is made.
  if (packet.size() > headerImage.size() && !flush()) return 1;
  std::printf("%lu messages (%lu repeats, %lu netmail) in %u packets, %lu bytes; %u areas, "
              "%u downlinks each; %lu local messages waiting for Scan\n",
              count, dupes, netmail, packets, bytes, layout.areas, layout.links, local);
  return 0;
}
