// The write buffers of the open packets on a real temp directory: a toss
// written through them gives the same packets, byte for byte, as one
// written a message at a time, also with few file handles, commits, the
// size limit and a stopped toss; a write that fails at any of the points
// where a buffer goes out (a file size limit, SIGXFSZ ignored) fails the
// packet and keeps everything committed. Each case runs in a child process
// (death-test style), so the limits never reach the other tests.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "common/run_state.h"
#include "tests/tosser/packets/packet_writer_test_util.h"
#include "tosser/tables/packet_buffer.h"

namespace morvo {
namespace {

using testing::MakeEcho;
using testing::OutboundFixture;
using testing::PackedPackets;
using testing::LeaveSpareDescriptors;
using testing::ReadTestPacket;
using testing::TestPacket;

using testing::ChildFail;

[[noreturn]] void Pass() { testing::ChildPass("all kept"); }

constexpr std::size_t kNodes = 12;

// The packets one toss hands on, per destination node in order, with the
// creation time in the header blanked (two runs differ in it).
using HandedOn = std::map<std::uint16_t, std::vector<std::string>>;

// A fixed toss of 5 inbound packets over 12 nodes: texts from 40 bytes to
// beyond a buffer, changing forward sets, a commit after each inbound
// packet but the last (a stopped toss), "Max PKT size (kb)" 60. With
// `buffered` false every buffer is taken beforehand, so that each message
// goes out on its own, as without buffers.
HandedOn FixedToss(bool buffered) {
  std::vector<PacketBuffer> taken(buffered ? 0 : kPacketBufferLimit);
  for (PacketBuffer& b : taken)
    if (!b.Take()) ChildFail("cannot take every buffer");
  OutboundFixture fx(kNodes);
  gConfig.maxPktSize = 60;
  const std::size_t sizes[] = {40, 900, 1500, 3000, 31000, 40000, 700, 12000};
  std::uint32_t random = 12345;
  int sent = 0;
  for (int inbound = 0; inbound < 5; ++inbound) {
    for (int k = 0; k < 30; ++k, ++sent) {
      random = random * 1103515245u + 12345u;
      NodeSet set;
      for (std::size_t i = 0; i < kNodes; ++i)
        if (((random >> (i + 8)) & 3u) != 0) set.Set(i);
      std::string text = "Message " + std::to_string(sent) + " ";
      text.append(sizes[(random >> 4) % std::size(sizes)], static_cast<char>('a' + sent % 26));
      auto m = MakeEcho(text + "\r");
      if (ForwardEchomail(fx.list(), *m, false, set) != 0)
        ChildFail("forward " + std::to_string(sent));
      std::size_t open = 0;
      for (std::size_t i = 0; i < kNodes; ++i) open += fx.node(i).handle.IsOpen() ? 1 : 0;
      if (buffered && PacketBuffersInUse() != open)
        ChildFail("buffers must follow the open handles: " + std::to_string(PacketBuffersInUse()) +
             " for " + std::to_string(open));
    }
    if (inbound < 4 && CommitPackets(fx.list()) != 0) ChildFail("commit");
  }
  if (CloseAllPackets(fx.list()) != 0) ChildFail("close all");
  if (PacketBuffersInUse() != taken.size()) ChildFail("buffers left after closing");
  HandedOn out;
  for (const testing::PackedPacket& p : PackedPackets()) {
    std::string data = OutboundFixture::Read(p.path);
    if (data.size() < kPacketHeaderSize) ChildFail("short packet " + p.path);
    for (std::size_t at = 4; at < 16; ++at) data[at] = 0;  // year to second
    out[p.dest.node].push_back(std::move(data));
  }
  return out;
}

void BufferedTossMatchesUnbuffered() {
  LeaveSpareDescriptors(4);
  const HandedOn plain = FixedToss(false);
  const HandedOn buffered = FixedToss(true);
  if (plain.size() != kNodes) ChildFail("every node has mail");
  std::size_t split = 0, messages = 0;
  for (const auto& [node, packets] : plain) {
    const auto it = buffered.find(node);
    if (it == buffered.end() || it->second.size() != packets.size())
      ChildFail("node " + std::to_string(node) + ": packet count differs");
    split += packets.size() > 1 ? 1 : 0;
    for (std::size_t n = 0; n < packets.size(); ++n) {
      if (it->second[n] != packets[n])
        ChildFail("node " + std::to_string(node) + " packet " + std::to_string(n) + " differs");
      TestPacket pkt;
      const std::string err = ReadTestPacket(packets[n], pkt);
      if (!err.empty()) ChildFail("node " + std::to_string(node) + ": " + err);
      messages += pkt.messages.size();
    }
  }
  if (split == 0) ChildFail("the size limit never split a packet");
  if (messages == 0) ChildFail("no messages");
  Pass();
}

TEST(PacketBufferDeathTest, BufferedTossWritesTheSamePacketsWithFewHandles) {
  EXPECT_EXIT(BufferedTossMatchesUnbuffered(), ::testing::ExitedWithCode(0), "all kept");
}

enum class FailAt { Forward, Commit, Release, SizeLimit };

// One committed message, then the file size limit just above it; the
// next write of buffered data fails where `where` says. The failure must
// be reported, and closing leaves exactly the committed message,
// terminated.
void WriteFailureKeepsCommittedPart(FailAt where) {
  std::signal(SIGXFSZ, SIG_IGN);
  OutboundFixture fx(1);
  auto first = MakeEcho("Committed\r");
  if (ForwardEchomail(fx.list(), *first, false, testing::AllNodes(1)) != 0) ChildFail("first");
  if (CommitPackets(fx.list()) != 0) ChildFail("first commit");
  const std::uint32_t committed = fx.node(0).committedLength;
  const std::string path = fx.node(0).packetPath;
  rlimit lim{committed + 600u, RLIM_INFINITY};
  if (::setrlimit(RLIMIT_FSIZE, &lim) != 0) std::_Exit(3);
  if (where == FailAt::SizeLimit) gConfig.maxPktSize = 2;  // reached by the 2nd message
  // Small messages that stay in the buffer (they cross the file size limit
  // together), or one larger than a buffer, which goes out at once.
  const std::size_t size = where == FailAt::Forward ? 40000 : 1000;
  int forwarded = 0;
  for (int k = 0; k < 3; ++k) {
    auto m = MakeEcho(std::string(size, 'x') + "\r");
    forwarded |= ForwardEchomail(fx.list(), *m, false, testing::AllNodes(1));
  }
  switch (where) {
    case FailAt::Forward:
    case FailAt::SizeLimit:
      if (forwarded != 1) ChildFail("the failed write must fail the forward");
      break;
    case FailAt::Commit:
      if (forwarded != 0) ChildFail("buffered messages must not fail yet");
      if (CommitPackets(fx.list()) != 1) ChildFail("the failed write must fail the commit");
      if (fx.node(0).committedLength != committed) ChildFail("a failed commit moved the length");
      break;
    case FailAt::Release:
      if (forwarded != 0) ChildFail("buffered messages must not fail yet");
      gTossError = 0;
      if (ReleaseFileHandle() != 1) ChildFail("release");
      if ((gTossError & kTossErrorDisk) == 0) ChildFail("the failed write must fail the packet");
      break;
  }
  lim.rlim_cur = RLIM_INFINITY;
  if (::setrlimit(RLIMIT_FSIZE, &lim) != 0) std::_Exit(3);
  if (CloseAllPackets(fx.list()) != 0) ChildFail("close all");
  std::vector<std::string> paths{path};
  // A packet closed at the size limit holds the committed message too.
  for (const testing::PackedPacket& p : PackedPackets())
    if (p.path != path) paths.push_back(p.path);
  std::size_t kept = 0;
  for (const std::string& p : paths) {
    const std::string data = OutboundFixture::Read(p);
    if (data.empty()) continue;
    TestPacket pkt;
    const std::string err = ReadTestPacket(data, pkt);
    if (!err.empty()) ChildFail(p + ": " + err);
    if (data.size() != committed + 2u) ChildFail(p + ": not cut back to the committed length");
    if (pkt.messages.size() != 1 || pkt.messages[0].text.compare(0, 10, "Committed\r") != 0)
      ChildFail(p + ": the committed message is not all it holds");
    ++kept;
  }
  if (kept != 1) ChildFail("the committed message must be handed on once");
  Pass();
}

TEST(PacketBufferDeathTest, FailedWriteOfABufferKeepsTheCommittedPart) {
  struct Case {
    const char* what;
    FailAt where;
  };
  const Case cases[] = {
      {"a message larger than the buffer goes out with it and fails", FailAt::Forward},
      {"the commit writes out the buffer and fails", FailAt::Commit},
      {"a released handle writes out its buffer and fails", FailAt::Release},
      {"the size limit writes out the buffer and fails", FailAt::SizeLimit},
  };
  for (const Case& c : cases) {
    EXPECT_EXIT(WriteFailureKeepsCommittedPart(c.where), ::testing::ExitedWithCode(0), "all kept")
        << c.what;
  }
}

}  // namespace
}  // namespace morvo
