// The early close on low disk space, on a real small file system (a 64 KB
// tmpfs mounted for the test; skipped where mounting is not allowed).
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <string>

#include "tests/tosser/packets/packet_writer_test_util.h"

namespace morvo {
namespace {

using testing::AllNodes;
using testing::MakeEcho;
using testing::OutboundFixture;
using testing::PackedPackets;
using testing::TempDir;

// Runs the packet writer against a mounted tmpfs, so that running out of space is real and not
// simulated. SmallDisk mounts in its constructor and detaches in its destructor body, before its
// temp directory member is destroyed; a failed mount leaves mounted() false and the tests skip.
// Both tests declare the disk before the OutboundFixture, so the fixture closes its packet handles
// before the unmount. The first test follows packets through commit, sealing and hand-on at low
// space, the second through a failed write.
class SmallDisk {
 public:
  SmallDisk() {
    dir_.MakeDir("small");
    mounted_ = ::mount("none", dir_.Sub("small").c_str(), "tmpfs", 0, "size=64k") == 0;
    if (mounted_) {
      dir_.MakeDir("small/out");
      dir_.MakeDir("small/in");
    }
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(dir_.Sub("small").c_str(), MNT_DETACH);
  }
  [[nodiscard]] bool mounted() const { return mounted_; }
  [[nodiscard]] std::string Sub(std::string_view name) const {
    return dir_.Sub(std::string("small/") + std::string(name));
  }

 private:
  TempDir dir_;
  bool mounted_ = false;
};

TEST(PacketWriterDisk, LowSpaceOnTheInboundFileSystemClosesAllPackets) {
  struct Case {
    const char* what;
    bool inboundOnSmallDisk;
    std::size_t expectPacked;
  };
  const Case cases[] = {
      {"outbound and inbound share the full file system", true, 3},
      {"inbound elsewhere: no early close", false, 0},
  };
  for (const Case& c : cases) {
    SmallDisk disk;
    if (!disk.mounted()) GTEST_SKIP() << "cannot mount a small tmpfs here";
    TempDir other;
    // The outbound directory is on the small disk in both cases and only the inbound one moves, so
    // a different outcome comes from the space left where inbound files live.
    OutboundFixture fx(3, disk.Sub("out/"), c.inboundOnSmallDisk ? disk.Sub("in/") : other.path());
    // About 16 KB per packet: the 48 KB of packets exceed what is left free.
    for (int k = 0; k < 8; ++k) {
      auto m = MakeEcho(std::string(2000, 'z') + "\r");
      ASSERT_EQ(ForwardEchomail(fx.list(), *m, false, AllNodes(3)), 0) << c.what;
    }
    CloseOpenPackets(fx.list());
    ASSERT_EQ(CommitPackets(fx.list()), 0) << c.what;
    EXPECT_EQ(OutboundLowOnDisk(), c.expectPacked != 0) << c.what;
    EXPECT_TRUE(PackedPackets().empty()) << "nothing handed on before the commit is durable";
    SealCommittedPackets(fx.list());
    HandOnCommittedPackets(fx.list());
    ASSERT_EQ(FreeDiskSpaceIfLow(fx.list()), 0) << c.what;
    EXPECT_FALSE(OutboundLowOnDisk());
    EXPECT_EQ(PackedPackets().size(), c.expectPacked) << c.what;
    for (int i = 0; i < 3; ++i) {
      // An early close empties packetPath; without one the packet stays current and can take more
      // mail.
      EXPECT_EQ(fx.node(i).packetPath[0] == '\0', c.expectPacked != 0) << c.what;
      EXPECT_EQ(fx.node(i).sent, 8u) << c.what;
    }
    ASSERT_EQ(CloseAllPackets(fx.list()), 0);
    // Both cases end at three: packets handed on early must not be handed on again, and the others
    // are handed on only now.
    EXPECT_EQ(PackedPackets().size(), 3u) << c.what;
  }
}

// A disk that fills up in the middle of an inbound packet: the forward
// fails, and closing the packets leaves the committed mail, terminated.
TEST(PacketWriterDisk, FullDiskFailsTheForwardAndKeepsCommittedMail) {
  SmallDisk disk;
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a small tmpfs here";
  TempDir other;
  OutboundFixture fx(1, disk.Sub("out/"), other.path());
  auto first = MakeEcho("Committed\r");
  ASSERT_EQ(ForwardEchomail(fx.list(), *first, false, AllNodes(1)), 0);
  ASSERT_EQ(CommitPackets(fx.list()), 0);
  const std::uint32_t committed = fx.node(0).committedLength;
  const std::string path = fx.node(0).packetPath;
  int result = 0;
  // Two texts of 40000 bytes already exceed the 65536 bytes of the disk, so the bound of 200 only
  // ends the loop if no write ever fails.
  for (int k = 0; k < 200 && result == 0; ++k) {
    auto m = MakeEcho(std::string(40000, 'f') + "\r");
    result = ForwardEchomail(fx.list(), *m, false, AllNodes(1));
  }
  EXPECT_EQ(result, 1) << "a short write must fail the forward";
  ASSERT_EQ(CloseAllPackets(fx.list()), 0);
  const std::string data = OutboundFixture::Read(path);
  // The two extra bytes are the zero word that ends a packet; the partly written message is gone.
  EXPECT_EQ(data.size(), committed + 2u);
  testing::TestPacket pkt;
  ASSERT_EQ(testing::ReadTestPacket(data, pkt), "");
  ASSERT_EQ(pkt.messages.size(), 1u);
  EXPECT_EQ(pkt.messages[0].text.substr(0, 10), "Committed\r");
}

}  // namespace
}  // namespace morvo
