// Tosses 10,000 echomail messages of about 1 KB (20 packets of 500, from
// one link, for 50 Hudson areas with five links each) with the real morvox
// on a fresh system directory and reports the time of the whole run: the
// packet reading, duplicate checks, SEEN-BY/PATH merges, Hudson storing,
// forwarding to four links and the ZIP bundles at the end.
//
//   bench_toss [bin directory]   (default: $MORVO_BIN_DIR, else ../bin
//                                 next to this program)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/area_record.h"
#include "common/config_record.h"
#include "common/node_record.h"
#include "common/record_file.h"
#include "platform/dos_names.h"
#include "platform/dos_system.h"
#include "testing/child_process.h"
#include "testing/packet_builder.h"
#include "testing/system_builder.h"
#include "testing/temp_dir.h"

using namespace morvo;

int main(int argc, char** argv) {
  std::string bin = argc > 1 ? argv[1] : "";
  if (bin.empty() && std::getenv("MORVO_BIN_DIR") != nullptr) bin = std::getenv("MORVO_BIN_DIR");
  // No slash is added here, so this relies on the executable directory ending in one.
  if (bin.empty()) bin = plat::OwnExecutableDirectory() + "../bin";
  const std::string morvox = plat::JoinPath(bin, "morvox");
  if (!plat::FileExists(morvox)) {
    std::fprintf(stderr, "bench_toss: %s not found\n", morvox.c_str());
    return 2;
  }

  testing::TempDir dir;
  ConfigRecord config = testing::BuildSystem(dir.path());
  // Boards 90 and 91 lie above the area boards 1 to 50, so bad and duplicate messages do not mix
  // with the stored echomail.
  config.badBoard = 90;
  config.dupBoard = 91;
  // An assignment rather than |=, so duplicate detection is the one mail option left on, whatever
  // BuildSystem had set.
  config.mailOptions = kMailDupeDetection;
  if (!testing::WriteConfigFile(dir.path(), config)) return 1;

  constexpr int kAreas = 50, kPackets = 20, kPerPacket = 500;
  if (OpenRecordFile(kAreaFile, dir.path()) != 1) return 1;
  for (int a = 0; a < kAreas; ++a) {
    AreaRecord r;
    r.signature = kAreaSignature;
    char tag[16];
    std::snprintf(tag, sizeof tag, "BENCH.%02d", a);
    SetFixedText(r.areaName, sizeof r.areaName, tag);
    SetFixedText(r.originLine, sizeof r.originLine, "Bench");
    r.options = kAreaActive;
    r.board = static_cast<std::uint16_t>(a + 1);
    // Nodes 2:280/10 to 2:280/14. The first is the sender of the packets, which leaves four links
    // to forward to.
    for (std::uint16_t k = 0; k < 5; ++k) r.exportNodes[k] = {2, 280, static_cast<std::uint16_t>(10 + k), 0};
    ClearRecordBuffer(kAreaFile);
    EncodeAreaRecord(r, RecordBuffer(kAreaFile));
    if (InsertRecord(kAreaFile, static_cast<unsigned>(a)) != 1) return 1;
  }
  (void)CloseRecordFile(kAreaFile);
  if (OpenRecordFile(kNodeFile, dir.path()) != 1) return 1;
  // The same five addresses as in the export lists, so that each link has a node record.
  for (std::uint16_t k = 0; k < 5; ++k) {
    NodeRecord r;
    r.signature = kNodeSignature;
    r.node = {2, 280, static_cast<std::uint16_t>(10 + k), 0};
    r.capability = kCapabilityType2Plus;
    r.options = kNodeActive;
    r.archiver = 1;
    ClearRecordBuffer(kNodeFile);
    EncodeNodeRecord(r, RecordBuffer(kNodeFile));
    if (InsertRecord(kNodeFile, k) != 1) return 1;
  }
  (void)CloseRecordFile(kNodeFile);

  const std::string body(900, 'x');
  // Runs on across the packets, so the 10,000 MSGIDs and subjects differ and no message repeats
  // another.
  int serial = 0;
  for (int p = 0; p < kPackets; ++p) {
    testing::TestPacket pkt;
    pkt.header.origNode = 10;
    pkt.header.destNode = 1;
    pkt.header.origNet = pkt.header.destNet = 280;
    pkt.header.qOrigZone = pkt.header.qDestZone = pkt.header.origZone = pkt.header.destZone = 2;
    // The validation word is the capability word with its bytes swapped, 0x0100 against 0x0001; a
    // type 2+ header is recognized by that pair.
    pkt.header.capValid = 0x0100;
    pkt.header.capWord = 0x0001;
    for (int i = 0; i < kPerPacket; ++i, ++serial) {
      testing::TestPackedMessage m;
      m.origNode = 10;
      m.destNode = 1;
      m.origNet = m.destNet = 280;
      m.date = "20 Nov 26  10:00:00";
      m.to = "All";
      m.from = "Bench Writer";
      m.subject = "Subject " + std::to_string(serial);
      char head[64];
      // The 500 messages of a packet go round the 50 areas, ten to each, so an area gets 200 in
      // the whole run.
      std::snprintf(head, sizeof head, "AREA:BENCH.%02d\r\x01MSGID: 2:280/10 %08x\r", serial % kAreas,
                    static_cast<unsigned>(serial));
      // The SEEN-BY line names 280/10 but not 280/11 to 280/14, so the four other links still
      // count as not having seen the message.
      m.text = head + body + "\r--- bench\r * Origin: Bench (2:280/10)\r"
               "SEEN-BY: 280/10 100 101 102 103 104 105 106 107 108 109\r\x01PATH: 280/10\r";
      pkt.messages.push_back(std::move(m));
    }
    char name[32];
    std::snprintf(name, sizeof name, "inbound/%08X.PKT", static_cast<unsigned>(p + 1));
    dir.WriteFile(name, testing::BuildTestPacket(pkt));
  }

  // The packets are built by now; the time covers the child process from start to exit. It learns
  // of the system directory through the MORVO variable, as it shares no memory with this program.
  const auto start = std::chrono::steady_clock::now();
  const testing::ProcessResult r = testing::RunProcess({morvox, "toss"}, {"MORVO=" + dir.path()});
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // A failed run prints the child's output and gives no rate, since the count below assumes that
  // the messages were tossed.
  if (r.exitCode != 0) {
    std::fprintf(stderr, "morvox toss ended with %d\n%s", r.exitCode, r.output.c_str());
    return 1;
  }
  const int messages = kPackets * kPerPacket;
  std::printf("tossed %d messages (%d packets) into %d areas, forwarded to 4 links: %.2f s, %.0f messages/s\n",
              messages, kPackets, kAreas, seconds, messages / seconds);
  return 0;
}
