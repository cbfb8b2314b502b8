// Fixture pieces for the packet writer tests: a temp outbound and inbound
// directory in the configuration, a run node list of N nodes with their
// node records, a heap message record, and a packer that records what it
// was handed.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/config_record.h"
#include "common/message_record.h"
#include "common/node_record.h"
#include "common/run_paths.h"
#include "testing/packet_builder.h"
#include "testing/temp_dir.h"
#include "tosser/packets/open_file.h"
#include "tosser/packets/packet_serial.h"
#include "tosser/packets/packet_writer.h"
#include "tosser/tables/run_tables.h"

namespace morvo::testing {

struct PackedPacket {
  std::string path;
  NodeAddress origin, dest;
};

inline std::vector<PackedPacket>& PackedPackets() {
  static std::vector<PackedPacket> packed;
  return packed;
}

// Records the packet and leaves it under its name.
inline int RecordingPacker(const char* path, const NodeAddress& origin, const NodeAddress& dest,
                           const NodeRecord&) {
  PackedPackets().push_back({path, origin, dest});
  return 1;
}

class OutboundFixture {
 public:
  explicit OutboundFixture(std::size_t count, std::string_view outDir = "",
                           std::string_view inDir = "")
      : nodes_(new RunNode[count]), records_(new NodeRecord[count]) {
    gConfig = ConfigRecord{};
    out_ = outDir.empty() ? dir_.Sub("out/") : std::string(outDir);
    in_ = inDir.empty() ? dir_.Sub("in/") : std::string(inDir);
    dir_.MakeDir("out");
    dir_.MakeDir("in");
    SetFixedText(gConfig.outPath, sizeof gConfig.outPath, out_);
    SetFixedText(gConfig.inPath, sizeof gConfig.inPath, in_);
    gConfig.akaList[0].address = {2, 280, 1, 0};
    for (std::size_t i = 0; i < count; ++i) {
      NodeRecord& r = records_[i];
      r.capability = kCapabilityType2Plus;
      r.options = kNodeActive;
      r.node = {2, 280, static_cast<std::uint16_t>(10 + i), 0};
      RunNode& n = nodes_[i];
      n.address = r.node;
      n.packetDest = r.node;
      n.packetOrigin = gConfig.akaList[0].address;
      n.nodeRecord = &r;
    }
    list_.nodes = nodes_.get();
    list_.count = count;
    AttachOutboundNodes(&list_);
    // The packet serials (MORVO.SER) are kept in the fixture's directory.
    SetRunDirectories(dir_.path(), dir_.path());
    ResetPacketSerialsForTest();
    PackedPackets().clear();
    SetPackPacketHandler(RecordingPacker);
  }
  ~OutboundFixture() {
    for (std::size_t i = 0; i < list_.count; ++i) {
      (void)nodes_[i].handle.Close();
      while (FinishedPacket* f = nodes_[i].finishedPackets) {
        nodes_[i].finishedPackets = f->next;
        delete f;
      }
    }
    AttachOutboundNodes(nullptr);
    SetPackPacketHandler(nullptr);
  }

  RunNodeList& list() { return list_; }
  RunNode& node(std::size_t i) { return nodes_[i]; }
  NodeRecord& record(std::size_t i) { return records_[i]; }
  const TempDir& dir() const { return dir_; }
  const std::string& outDir() const { return out_; }

  // The whole content of a file by its full path ("" when missing).
  static std::string Read(const std::string& path) {
    std::string data;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return data;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data.append(buf, n);
    std::fclose(f);
    return data;
  }

 private:
  TempDir dir_;
  std::string out_, in_;
  std::unique_ptr<RunNode[]> nodes_;
  std::unique_ptr<NodeRecord[]> records_;
  RunNodeList list_;
};

inline std::unique_ptr<MessageRecord> MakeEcho(std::string_view text, std::string_view to = "All",
                                               std::string_view date = "03 Jul 95  09:05:00") {
  auto m = std::make_unique<MessageRecord>();  // value-initialised: all zero
  SetFixedText(m->fromName, sizeof m->fromName, "Rita Sender");
  SetFixedText(m->toName, sizeof m->toName, to);
  SetFixedText(m->subject, sizeof m->subject, "Hello there");
  SetFixedText(m->dateText, sizeof m->dateText, date);
  m->year = 1995;
  m->month = 7;
  m->day = 3;
  m->hour = 9;
  m->minute = 5;
  m->second = 0;
  m->attribute = 0x0100;
  m->cost = 0;
  m->origin = {2, 280, 5, 0};
  m->destination = {2, 280, 1, 0};
  SetFixedText(m->text, sizeof m->text, text);
  SetFixedText(m->seenBy, sizeof m->seenBy, "SEEN-BY: 280/1 5 10 11 12\r");
  SetFixedText(m->tinySeenBy, sizeof m->tinySeenBy, "SEEN-BY: 280/1\r");
  SetFixedText(m->path, sizeof m->path, "\x01PATH: 280/5 1\r");
  return m;
}

inline NodeSet AllNodes(std::size_t count) {
  NodeSet set;
  for (std::size_t i = 0; i < count; ++i) set.Set(i);
  return set;
}

// Lowers the soft limit and fills the descriptor table with /dev/null
// until exactly `spare` descriptors are free; the fillers stay open.
inline void LeaveSpareDescriptors(int spare) {
  int highest = 2;
  for (int fd = 0; fd < 4096; ++fd)
    if (::fcntl(fd, F_GETFD) >= 0) highest = fd;
  rlimit lim{};
  ::getrlimit(RLIMIT_NOFILE, &lim);
  lim.rlim_cur = static_cast<rlim_t>(highest + 1 + spare + 16);
  if (::setrlimit(RLIMIT_NOFILE, &lim) != 0) std::_Exit(3);
  std::vector<int> fillers;
  for (;;) {
    const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd < 0) break;
    fillers.push_back(fd);
  }
  for (int i = 0; i < spare && !fillers.empty(); ++i) {
    ::close(fillers.back());
    fillers.pop_back();
  }
}

// The ends of a death test's child: a failure with its reason, or success
// with a line saying what held.
[[noreturn]] inline void ChildFail(const std::string& why) {
  std::fprintf(stderr, "FAILED: %s\n", why.c_str());
  std::_Exit(1);
}
[[noreturn]] inline void ChildPass(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::_Exit(0);
}

}  // namespace morvo::testing
