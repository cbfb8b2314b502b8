// morvo-mkdemo: turns a fresh system directory (morvo-mksystem) into the
// demo system and shows what a toss made of it.
//   morvo-mkdemo DIR          areas, links and a sample inbound packet
//   morvo-mkdemo --show DIR   the message base, the outbound and the netmail
// The sample packet is built here at demo time: echomail for a Hudson and a
// JAM area, a duplicate, a message for an unknown area, one from a system
// that is not linked to a secured area, a netmail to the sysop and one in
// transit.
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/area_record.h"
#include "common/bytes.h"
#include "common/config_record.h"
#include "common/node_record.h"
#include "common/record_file.h"
#include "msgbase/hudson/hudson_read.h"
#include "msgbase/jam/jam_base.h"
#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "platform/dos_names.h"
#include "testing/packet_builder.h"
#include "testing/system_builder.h"

namespace {

using morvo::NodeAddress;
namespace t = morvo::testing;

// Build and Show are the two halves of the demo, run before and after a toss, and share nothing
// but the directory. Build takes the configuration from BuildSystem, adjusts it, replaces the area
// and node files and then writes two packets into the inbound directory. Show only prints what it
// finds there, so it also works on a system where nothing was tossed yet. The addresses here tie
// the parts together: the same nodes appear in the area links, the node records and the packet
// headers.
const NodeAddress kUs{2, 280, 1, 0}, kHub{2, 280, 10, 0}, kDown{2, 280, 11, 0},
    kStranger{2, 280, 99, 0};

// Links fill exportNodes from slot 0 without a bounds check, so `links` must not hold more entries
// than that array. Board 0 is passed for the area that lives in a JAM base instead of on a Hudson
// board.
morvo::AreaRecord Area(const char* tag, std::vector<NodeAddress> links, std::uint16_t board,
                       std::uint16_t options = morvo::kAreaActive) {
  morvo::AreaRecord r;
  r.signature = morvo::kAreaSignature;
  morvo::SetFixedText(r.areaName, sizeof r.areaName, tag);
  morvo::SetFixedText(r.originLine, sizeof r.originLine, "The Morvo demo system");
  r.options = options;
  r.board = board;
  for (std::size_t i = 0; i < links.size(); ++i) r.exportNodes[i] = links[i];
  return r;
}

morvo::NodeRecord Link(NodeAddress a, const char* sysop) {
  morvo::NodeRecord r;
  r.signature = morvo::kNodeSignature;
  r.node = a;
  r.capability = morvo::kCapabilityType2Plus;
  r.options = morvo::kNodeActive;
  r.archiver = 1;  // ZIP
  morvo::SetFixedText(r.sysopName, sizeof r.sysopName, sysop);
  return r;
}

// Replaces the record file `name` of `kind` with `records`, in their order. The old file is
// deleted first so that no earlier records remain. The record functions report success as 1.
template <class Record, class Encode>
bool WriteRecords(int kind, const std::string& dir, const char* name,
                  const std::vector<Record>& records, Encode encode) {
  (void)morvo::plat::DeleteFile(morvo::plat::JoinPath(dir, name));
  if (morvo::OpenRecordFile(kind, dir) != 1) return false;
  for (std::size_t i = 0; i < records.size(); ++i) {
    // One buffer per kind serves every record, so it is cleared before each encode; otherwise
    // bytes the encoder does not set could carry over from the record before.
    morvo::ClearRecordBuffer(kind);
    encode(records[i], morvo::RecordBuffer(kind));
    if (morvo::InsertRecord(kind, static_cast<unsigned>(i)) != 1) return false;
  }
  return morvo::CloseRecordFile(kind) == 1;
}

// The packed header holds net and node but no zone, which is why the netmails below carry their
// full addresses in an INTL line. `from` sets only the address; the sender's name is the same for
// all messages.
t::TestPackedMessage Message(NodeAddress to, const char* toName, const char* subject,
                             std::string text, NodeAddress from = kHub) {
  t::TestPackedMessage m;
  m.origNode = from.node;
  m.origNet = from.net;
  m.destNode = to.node;
  m.destNet = to.net;
  m.date = "20 Dec 26  09:30:00";
  m.from = "Hubert Hub";
  m.to = toName;
  m.subject = subject;
  m.text = std::move(text);
  return m;
}

// Builds the text of an echomail: the AREA line first, then control lines marked by \x01, the
// body, and the tear, origin, SEEN-BY and PATH lines, each ended by \r. Tag DEMO.ECHO with id
// 00000001 begins "AREA:DEMO.ECHO", then "\x01MSGID: 2:280/10 00000001". A control line whose name
// starts with A to F needs a split literal, since \x would take those letters as hex digits.
std::string Echo(const char* tag, const char* id, const char* body, const char* origin = "2:280/10") {
  return std::string("AREA:") + tag + "\r\x01MSGID: " + origin + " " + id + "\r" + body +
         "\r\r--- demo\r * Origin: The hub (" + origin + ")\rSEEN-BY: 280/10 50\r\x01PATH: 280/10\r";
}

t::TestPacketHeader Header(NodeAddress from) {
  t::TestPacketHeader h;
  h.origNode = from.node;
  h.origNet = from.net;
  h.destNode = kUs.node;
  h.destNet = kUs.net;
  h.year = 2026;
  // Packet months count from 0, so 11 is December and agrees with the "20 Dec 26" in the messages.
  h.month = 11;
  h.day = 20;
  h.hour = 9;
  h.minute = 30;
  h.packetType = 2;
  h.productLow = 0xFE;
  // The zones go into both pairs of header fields, so that a reader finds them whichever pair it
  // uses.
  h.qOrigZone = h.origZone = from.zone;
  h.qDestZone = h.destZone = kUs.zone;
  // capValid is capWord with its two bytes swapped, the check a type 2+ reader makes before it
  // believes the capability word; change both together.
  h.capValid = 0x0100;
  h.capWord = 0x0001;
  return h;
}

bool WritePacket(const std::string& path, const t::TestPacket& packet) {
  const std::string bytes = t::BuildTestPacket(packet);
  return morvo::plat::WriteWholeFileAtomic(path,
                                           std::span<const std::uint8_t>(
                                               reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                               bytes.size()),
                                           0644) == morvo::plat::kDosOk;
}

int Build(const std::string& dir) {
  morvo::testing::SystemOptions options;
  options.relativePaths = true;
  morvo::ConfigRecord c = t::BuildSystem(dir, options);
  // These boards differ from boards 1 and 2 of the demo areas, so bad and duplicate messages do
  // not mix with the regular ones in the listing.
  c.badBoard = 90;
  c.dupBoard = 91;
  c.mailOptions = morvo::kMailDupeDetection;
  morvo::SetFixedText(c.summaryLogName, sizeof c.summaryLogName, "SUMMARY.LOG");
  // The changes above were made to the record in memory; this call puts them into the file.
  if (!t::WriteConfigFile(dir, c)) return 1;
  morvo::AreaRecord jam = Area("DEMO.JAM", {kHub, kDown}, 0);
  // Show opens the same path under the system directory, so the two must change together.
  morvo::SetFixedText(jam.jamPath, sizeof jam.jamPath, "msgbase/demojam");
  const std::vector<morvo::AreaRecord> areas = {
      Area("DEMO.ECHO", {kHub, kDown}, 1), jam,
      Area("DEMO.SECURE", {kHub}, 2, morvo::kAreaActive | morvo::kAreaSecurity)};
  if (!WriteRecords(morvo::kAreaFile, dir, "MORVO.AR", areas,
                    [](const morvo::AreaRecord& r, auto out) { morvo::EncodeAreaRecord(r, out); }))
    return 1;
  const std::vector<morvo::NodeRecord> nodes = {Link(kHub, "Hubert Hub"), Link(kDown, "Dora Down")};
  if (!WriteRecords(morvo::kNodeFile, dir, "MORVO.NOD", nodes,
                    [](const morvo::NodeRecord& r, auto out) { morvo::EncodeNodeRecord(r, out); }))
    return 1;

  t::TestPacket fromHub{Header(kHub), {}, true};
  // The third message repeats the first one exactly, MSGID included, to give the duplicate
  // detection switched on above something to find.
  fromHub.messages = {
      Message(kUs, "All", "Welcome to the demo echo",
              Echo("DEMO.ECHO", "00000001", "This echomail is stored on Hudson board 1\r"
                                            "and forwarded to 2:280/11.")),
      Message(kUs, "All", "A JAM area", Echo("DEMO.JAM", "00000002", "This one goes into a JAM base.")),
      Message(kUs, "All", "Welcome to the demo echo",
              Echo("DEMO.ECHO", "00000001", "This echomail is stored on Hudson board 1\r"
                                            "and forwarded to 2:280/11.")),
      Message(kUs, "All", "Nobody carries this", Echo("NO.SUCH.ECHO", "00000003", "Unknown area.")),
      Message(kUs, "Sysop", "Hello sysop", "\x01INTL 2:280/1 2:280/10\rA netmail for you.\r"),
      Message(NodeAddress{2, 280, 2, 0}, "Somebody Else", "Passing through",
              "\x01INTL 2:280/2 2:280/10\rA netmail in transit.\r"),
  };
  t::TestPacket fromStranger{Header(kStranger), {}, true};
  // The sender is given explicitly because Message defaults to the hub. 2:280/99 is neither among
  // the links of DEMO.SECURE nor in the node file.
  fromStranger.messages = {Message(kUs, "All", "Let me in",
                                   Echo("DEMO.SECURE", "00000004", "Not linked.", "2:280/99"),
                                   kStranger)};
  // A packet header names a single sending system, so the hub and the stranger each need a packet
  // and a file name of their own.
  if (!WritePacket(morvo::plat::JoinPath(dir, "inbound/0A1B2C3D.PKT"), fromHub) ||
      !WritePacket(morvo::plat::JoinPath(dir, "inbound/0A1B2C3E.PKT"), fromStranger))
    return 1;
  std::printf("Demo areas, links and two inbound packets written into %s\n", dir.c_str());
  return 0;
}

// Stops at the first \r or after 60 characters and shows control characters as '^': "\x01INTL
// 2:280/2" prints as "^INTL 2:280/2". The cast keeps characters above 0x7F, negative where char is
// signed, from being taken for control characters.
std::string FirstLine(const char* text) {
  std::string s;
  for (const char* p = text; *p != 0 && *p != '\r' && s.size() < 60; ++p)
    s += (static_cast<unsigned char>(*p) < 0x20) ? '^' : *p;
  return s;
}

int Show(const std::string& dir) {
  morvo::HudsonOptions options;
  options.baseDir = morvo::plat::JoinPath(dir, "msgbase/");
  std::printf("== Hudson message base (%s)\n", options.baseDir.c_str());
  if (morvo::plat::FileExists(morvo::plat::JoinPath(options.baseDir, "MSGHDR.BBS"))) {
    morvo::HudsonScan scan;
    morvo::OpenHudsonForScan(options, scan);
    auto m = std::make_unique<morvo::MessageRecord>();
    for (std::uint32_t pos = 0;; ++pos) {
      // A result of 0 ends the scan; a negative one only skips this position, so later messages
      // are still listed.
      const int board = morvo::ReadHudsonMessage(scan, pos, *m, morvo::kHudsonReadRaw);
      if (board == 0) break;
      if (board < 0) continue;
      std::printf("board %3d  %-20.20s -> %-14.14s  %-26.26s  %s\n", board, m->fromName, m->toName,
                  m->subject, FirstLine(m->text).c_str());
    }
    morvo::CloseHudsonForScan(scan);
  }
  morvo::JamContext jam;
  const std::string jamBase = morvo::plat::JoinPath(dir, "msgbase/demojam");
  // JamOpen runs only after JamInit succeeded. When either fails, the JAM line is left out and
  // Show goes on.
  if (morvo::JamInit(jam, jamBase.c_str(), morvo::kJamWorkBufferSize) && morvo::JamOpen(jam))
    std::printf("== JAM base %s: %u message(s)\n", jamBase.c_str(),
                static_cast<unsigned>(jam.info.activeMsgs));
  (void)morvo::JamDeinit(jam);
  for (const char* sub : {"outbound", "netmail"}) {
    std::printf("== %s/\n", sub);
    std::vector<morvo::plat::DirEntry> files;
    (void)morvo::plat::FindFiles(morvo::plat::JoinPath(dir, sub), "*", files);
    // A directory without files, or one that could not be listed, shows just its heading.
    for (const morvo::plat::DirEntry& e : files)
      std::printf("%-14s %8llu bytes\n", e.name.c_str(), static_cast<unsigned long long>(e.size));
  }
  return 0;
}

}  // namespace

// Exit status 2 means wrong usage, 1 that Build could not write something.
int main(int argc, char** argv) {
  if (argc == 3 && std::string_view(argv[1]) == "--show") return Show(argv[2]);
  if (argc == 2) return Build(argv[1]);
  std::fprintf(stderr, "usage: morvo-mkdemo DIR | morvo-mkdemo --show DIR\n");
  return 2;
}
