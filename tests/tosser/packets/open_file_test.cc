// OpenFile and ReleaseFileHandle under a real, low open-file limit, each
// in a child process (death-test style) so the limit never reaches the
// other tests.
#include "tosser/packets/open_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/dos_error.h"
#include "tests/tosser/packets/packet_writer_test_util.h"

namespace morvo {
namespace {

using testing::AllNodes;
using testing::MakeEcho;
using testing::OutboundFixture;
using testing::LeaveSpareDescriptors;
using testing::ReadTestPacket;
using testing::TestPacket;

using testing::ChildFail;

[[noreturn]] void Pass() { testing::ChildPass("all delivered"); }

// 50 nodes receive mail through 6 free descriptors: handles are released
// and packets reopened over and over, and still every message arrives, in
// order, in its node's packet, and only committed ones.
void FiftyNodesThroughSixHandles() {
  constexpr std::size_t kNodes = 50;
  OutboundFixture fx(kNodes);
  LeaveSpareDescriptors(6);
  int sent = 0;
  for (int inbound = 0; inbound < 4; ++inbound) {
    for (int k = 0; k < 10; ++k) {
      // Alternate forward sets so that the counts differ between nodes.
      NodeSet set = AllNodes(kNodes);
      if (k % 3 == 1)
        for (std::size_t i = 0; i < kNodes; i += 2) set.Clear(i);
      auto m = MakeEcho("Message " + std::to_string(sent) + "\r");
      if (ForwardEchomail(fx.list(), *m, false, set) != 0)
        ChildFail("forward " + std::to_string(sent));
      ++sent;
      std::size_t open = 0;
      for (std::size_t i = 0; i < kNodes; ++i) open += fx.node(i).handle.IsOpen() ? 1 : 0;
      if (open > 6) ChildFail("more handles open than the limit allows");
    }
    CloseOpenPackets(fx.list());
    if (inbound < 3 && CommitPackets(fx.list()) != 0) ChildFail("commit");
  }
  std::vector<std::string> paths;
  for (std::size_t i = 0; i < kNodes; ++i) paths.push_back(fx.node(i).packetPath);
  if (CloseAllPackets(fx.list()) != 0) ChildFail("close all");
  for (std::size_t i = 0; i < kNodes; ++i) {
    TestPacket pkt;
    const std::string err = ReadTestPacket(OutboundFixture::Read(paths[i]), pkt);
    if (!err.empty()) ChildFail("node " + std::to_string(i) + ": " + err);
    std::vector<std::string> want;
    for (int n = 0; n < 30; ++n) {  // the last inbound packet was never committed
      if (n % 10 % 3 == 1 && i % 2 == 0) continue;
      want.push_back("Message " + std::to_string(n) + "\r");
    }
    if (pkt.messages.size() != want.size())
      ChildFail("node " + std::to_string(i) + " has " + std::to_string(pkt.messages.size()) +
           " messages, wants " + std::to_string(want.size()));
    for (std::size_t n = 0; n < want.size(); ++n)
      if (pkt.messages[n].text.compare(0, want[n].size(), want[n]) != 0)
        ChildFail("node " + std::to_string(i) + " message " + std::to_string(n));
  }
  Pass();
}

TEST(OpenFileDeathTest, FiftyNodesReceiveEveryMessageWithFewHandles) {
  EXPECT_EXIT(FiftyNodesThroughSixHandles(), ::testing::ExitedWithCode(0), "all delivered");
}

// The release order: smallest pendingSent first, ties to the later node;
// with no packet handle left an open fails with "too many open files".
void ReleaseOrder() {
  OutboundFixture fx(4);
  const std::uint32_t counts[4] = {5, 3, 7, 3};
  LeaveSpareDescriptors(4);
  for (int i = 0; i < 4; ++i) {
    if (CreatePacket(fx.node(i)) != 0) ChildFail("create " + std::to_string(i));
    fx.node(i).pendingSent = counts[i];
  }
  const int expectedClosed[4] = {3, 1, 0, 2};
  std::vector<plat::DosFile> others(5);
  for (int step = 0; step < 4; ++step) {
    const std::string name = fx.dir().Sub("other" + std::to_string(step));
    if (OpenFile(name, plat::kOpenReadWrite | plat::kOpenCreate, plat::Share::DenyNone,
                 others[static_cast<std::size_t>(step)]) != plat::kDosOk)
      ChildFail("open at step " + std::to_string(step));
    for (int i = 0; i < 4; ++i) {
      const bool shouldBeOpen = [&] {
        for (int s = 0; s <= step; ++s)
          if (expectedClosed[s] == i) return false;
        return true;
      }();
      if (fx.node(i).handle.IsOpen() != shouldBeOpen)
        ChildFail("step " + std::to_string(step) + " node " + std::to_string(i));
      if (fx.node(i).packetPath[0] == '\0') ChildFail("a released node keeps its packet");
    }
  }
  if (OpenFile(fx.dir().Sub("one-too-many"), plat::kOpenReadWrite | plat::kOpenCreate,
               plat::Share::DenyNone, others[4]) != plat::kTooManyOpenFiles)
    ChildFail("an open without any packet handle to release must fail");
  if (ReleaseFileHandle() != 0) ChildFail("nothing left to release");
  Pass();
}

TEST(OpenFileDeathTest, ReleasesLeastBusyNodeFirst) {
  EXPECT_EXIT(ReleaseOrder(), ::testing::ExitedWithCode(0), "all delivered");
}

}  // namespace
}  // namespace morvo
