// The Binkley-style outbound as binkd reads it: our packer writes bundles
// and flow files for a node, one of its points and a node of another zone;
// a real binkd polls a second binkd on 127.0.0.1 and sends them in one
// session; the other side receives exactly the bundles, and the sent
// bundles are truncated as the flow lines' '#' asks. While our busy file
// of the node exists, binkd sends nothing to it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <csignal>
#include <map>
#include <string>
#include <vector>

#include "common/config_record.h"
#include "common/log.h"
#include "common/run_paths.h"
#include "platform/console.h"
#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "platform/dos_names.h"
#include "platform/dos_system.h"
#include "platform/program_runner.h"
#include "testing/child_process.h"
#include "testing/system_builder.h"
#include "testing/temp_dir.h"
#include "tosser/bundles/bundles_out.h"
#include "tosser/bundles/flow_files.h"
#include "tosser/bundles/pending_bundles.h"
#include "tosser/packets/packet_writer.h"
#include "tosser/tables/node_table.h"
#include "tosser/tables/run_tables.h"

namespace morvo {
namespace {

// A port on 127.0.0.1 that nothing listens on right now.
int FreePort() {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  if (s < 0) return -1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  socklen_t len = sizeof a;
  int port = -1;
  if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  close(s);
  return port;
}

std::string BinkdConfig(const std::string& dir, const std::string& name, const std::string& outbound,
                        const std::string& addresses, int listenPort, const std::string& nodeLine) {
  std::string c;
  c += "domain fidonet " + outbound + " 2\n";
  c += "address " + addresses + "\n";
  c += "sysname \"" + name + "\"\nsysop \"" + name + "\"\nlocation \"Test\"\n";
  c += "nodeinfo 115200,TCP,BINKP\n";
  c += "listen 127.0.0.1:" + std::to_string(listenPort) + "\n";
  c += "inbound " + dir + "/" + name + "-in\n";
  c += "inbound-nonsecure " + dir + "/" + name + "-in\n";
  c += "temp-inbound " + dir + "/" + name + "-tmp\n";
  c += "log " + dir + "/" + name + ".log\nloglevel 6\nconlog 3\n";
  c += "pid-file " + dir + "/" + name + ".pid\n";
  c += "try 1\ncall-delay 1\n";
  c += nodeLine;
  return c;
}

TEST(Binkd, SendsTheBundlesOfTheFlowFilesAndTruncatesThem) {
  std::string binkd;
  if (plat::FindProgram("binkd", "", binkd) != plat::kProgramFound &&
      plat::FindProgram("/usr/sbin/binkd", "", binkd) != plat::kProgramFound)
    GTEST_FAIL() << "binkd is not installed (.ci/packages.d/bundles.txt)";

  testing::TempDir dir;
  testing::SystemOptions options;
  options.mailer = kMailerBinkley;
  gConfig = testing::BuildSystem(dir.path(), options);
  SetRunDirectories(dir.path(), dir.path());
  std::string console;
  plat::SetConsoleCapture(&console, false);
  ResetLogForTest();
  ClearPendingBundles();
  TosserTables().nodes = NodeTable{};
  SetDefaultNodeRecord(TosserTables().nodes);

  // Our side packs one packet for each destination.
  const NodeAddress main = gConfig.akaList[0].address;  // 2:280/1
  const NodeAddress dests[] = {{2, 280, 2, 0}, {2, 280, 2, 7}, {3, 100, 5, 0}};
  int n = 0;
  for (const NodeAddress& d : dests) {
    std::array<std::uint8_t, kPacketHeaderSize> h{};
    NodeRecord r = TosserTables().nodes.defaultRecord;
    r.archiver = kArcZip;
    r.outStatus = static_cast<std::uint8_t>(n == 0 ? 0 : (n == 1 ? 2 : 5));
    EncodePacketHeader(main, d, r, plat::LocalTime(plat::Now()), kProductCode, h);
    const std::string name = "0000000" + std::to_string(++n) + ".QQQ";
    dir.WriteFile("outbound/" + name, std::string(h.begin(), h.end()) + std::string(900, 'm') + "\0\0");
    ASSERT_EQ(PackPacket((dir.Sub("outbound/") + name).c_str(), main, d, r), 0) << console;
  }
  plat::SetConsoleCapture(nullptr, false);

  // The bundles as the flow files name them.
  std::map<std::string, std::string> bundles;  // name -> bytes
  std::vector<std::string> bundlePaths;
  const char* flows[] = {"outbound/01180002.FLO", "outbound/01180002.pnt/00000007.CLO",
                         "outbound.003/00640005.DLO"};
  for (const char* flow : flows) {
    const std::string text = dir.ReadFile(flow);
    ASSERT_EQ(text.substr(0, 1), "#") << flow;
    ASSERT_EQ(text.substr(text.size() - 2), "\r\n") << flow;
    const std::string path = text.substr(1, text.size() - 3);
    std::string bytes;
    ASSERT_EQ(plat::ReadWholeFile(path, bytes), plat::kDosOk) << path;
    ASSERT_FALSE(bytes.empty());
    bundles[path.substr(path.rfind('/') + 1)] = bytes;
    bundlePaths.push_back(path);
  }
  ASSERT_EQ(bundles.size(), 3u);

  // Two binkd: theirs answers for all three addresses, ours polls it.
  const int ourPort = FreePort(), theirPort = FreePort();
  ASSERT_GT(ourPort, 0);
  ASSERT_GT(theirPort, 0);
  for (const char* d : {"a-in", "a-tmp", "b-in", "b-tmp", "b-out"}) dir.MakeDir(d);
  dir.WriteFile("a.cfg", BinkdConfig(dir.path(), "a", dir.Sub("outbound"), "2:280/1@fidonet", ourPort,
                                     "node 2:280/2@fidonet 127.0.0.1:" + std::to_string(theirPort) + " -\n"));
  dir.WriteFile("b.cfg", BinkdConfig(dir.path(), "b", dir.Sub("b-out"),
                                     "2:280/2@fidonet 2:280/2.7@fidonet 3:100/5@fidonet", theirPort, ""));
  testing::ChildProcess server;
  ASSERT_TRUE(server.Start({binkd, "-s", dir.Sub("b.cfg")}));
  bool listening = false;
  for (int i = 0; i < 100 && !listening; ++i) {
    listening = dir.ReadFile("b.log").find("listen") != std::string::npos;
    if (!listening) plat::SleepMs(100);
  }
  ASSERT_TRUE(listening) << dir.ReadFile("b.log");
  const auto poll = [&] {
    testing::ChildProcess client;
    if (!client.Start({binkd, "-p", "-P", "2:280/2", dir.Sub("a.cfg")})) return -1;
    return client.Wait(30000);
  };
  // While we hold the node's busy file, binkd leaves its mail alone.
  {
    BinkleyBusy busy;
    ASSERT_TRUE(busy.Acquire(dir.Sub("outbound"), dests[0]));
    ASSERT_TRUE(plat::FileExists(dir.Sub("outbound/01180002.BSY")));
    ASSERT_EQ(poll(), 0) << dir.ReadFile("a.log");
    std::vector<plat::DirEntry> early;
    ASSERT_EQ(plat::FindFiles(dir.Sub("b-in"), "*", early), plat::kDosOk);
    EXPECT_TRUE(early.empty()) << dir.ReadFile("a.log");
  }
  const int clientStatus = poll();
  server.Signal(SIGTERM);
  (void)server.Wait(5000);
  ASSERT_EQ(clientStatus, 0) << dir.ReadFile("a.log");

  // They received exactly our bundles.
  std::vector<plat::DirEntry> received;
  ASSERT_EQ(plat::FindFiles(dir.Sub("b-in"), "*", received), plat::kDosOk);
  std::map<std::string, std::string> got;
  for (const plat::DirEntry& e : received) got[e.name] = dir.ReadFile("b-in/" + e.name);
  EXPECT_EQ(got, bundles) << dir.ReadFile("a.log");
  // Ours are truncated, and the flow files are done.
  for (const std::string& p : bundlePaths) {
    std::uint64_t size = 99;
    EXPECT_EQ(plat::GetFileSize(p, size), plat::kDosOk) << p;
    EXPECT_EQ(size, 0u) << p;
  }
  for (const char* flow : flows) EXPECT_FALSE(plat::FileExists(dir.Sub(flow))) << flow;
  plat::SetFixedClock(-1);
}

}  // namespace
}  // namespace morvo
