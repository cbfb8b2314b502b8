// Forwarding throughput of the packet writer: one echomail message of a
// typical size forwarded to every node of a forward set, with a commit
// after each "inbound packet" of 100 messages, as the toss does (the
// packet handles stay open from one commit to the next). Prints
// messages and packed messages (message x node) per second.
//   bench_packet_writer [nodes=50] [messages=20000] [directory=/tmp]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "common/config_record.h"
#include "common/message_record.h"
#include "platform/dos_names.h"
#include "platform/dos_system.h"
#include "tosser/packets/open_file.h"
#include "tosser/packets/packet_writer.h"
#include "tosser/tables/run_tables.h"

using namespace morvo;

namespace {
int Discard(const char* path, const NodeAddress&, const NodeAddress&, const NodeRecord&) {
  (void)plat::DeleteFile(path);
  return 0;
}
}  // namespace

int main(int argc, char** argv) {
  const std::size_t nodes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 50;
  const std::size_t messages = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 20000;
  const std::string base = argc > 3 ? argv[3] : "/tmp";
  if (nodes == 0 || nodes > kMaxRunNodes) return 2;
  const std::string dir = base + "/bench-pkt-" + std::to_string(plat::ProcessId()) + "/";
  if (plat::MakeDirectory(dir) != 0) return 2;
  SetFixedText(gConfig.outPath, sizeof gConfig.outPath, dir);
  SetFixedText(gConfig.inPath, sizeof gConfig.inPath, dir);

  std::unique_ptr<RunNode[]> list(new RunNode[nodes]);
  std::unique_ptr<NodeRecord[]> records(new NodeRecord[nodes]);
  RunNodeList run;
  run.nodes = list.get();
  run.count = nodes;
  NodeSet all;
  for (std::size_t i = 0; i < nodes; ++i) {
    records[i].capability = kCapabilityType2Plus;
    records[i].options = kNodeActive;
    list[i].packetOrigin = {2, 280, 1, 0};
    list[i].packetDest = {2, 280, static_cast<std::uint16_t>(10 + i), 0};
    list[i].nodeRecord = &records[i];
    all.Set(i);
  }
  AttachOutboundNodes(&run);
  SetPackPacketHandler(Discard);

  auto m = std::make_unique<MessageRecord>();
  const std::string body = "\x01MSGID: 2:280/5 12345678\r" + std::string(1500, 't') + "\r--- x\r";
  const auto start = std::chrono::steady_clock::now();
  for (std::size_t n = 0; n < messages; ++n) {
    SetFixedText(m->fromName, sizeof m->fromName, "Sender Name");
    SetFixedText(m->toName, sizeof m->toName, "All");
    SetFixedText(m->subject, sizeof m->subject, "A subject line of some length");
    SetFixedText(m->dateText, sizeof m->dateText, "03 Jul 95  09:05:00");
    SetFixedText(m->text, sizeof m->text, body);
    SetFixedText(m->seenBy, sizeof m->seenBy, "SEEN-BY: 280/1 5 10 11 12 13 14 15 16 17 18 19\r");
    SetFixedText(m->path, sizeof m->path, "\x01PATH: 280/5 1\r");
    if (ForwardEchomail(run, *m, false, all) != 0) return 1;
    // The handles stay open across commits, as in the toss.
    if (n % 100 == 99 && CommitPackets(run) != 0) return 1;
  }
  if (CommitPackets(run) != 0 || CloseAllPackets(run) != 0) return 1;
  const double s =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%zu messages to %zu nodes in %.3f s: %.0f messages/s, %.0f packed/s\n", messages,
              nodes, s, static_cast<double>(messages) / s,
              static_cast<double>(messages * nodes) / s);
  AttachOutboundNodes(nullptr);
  (void)plat::RemoveDirectory(dir);
  return 0;
}
