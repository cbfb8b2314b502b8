// A system directory for the Toss end-to-end and peer tests: the
// configuration, areas and nodes written through our record layer, inbound
// packets from our packet builder, the real morvox run on it, and readers
// for what a sysop looks at afterwards (Hudson boards, outbound packets,
// stored messages, files).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "common/area_record.h"
#include "common/config_record.h"
#include "common/node_record.h"
#include "common/record_file.h"
#include "msgbase/hudson/hudson_post.h"
#include "msgbase/hudson/hudson_read.h"
#include "platform/dos_names.h"
#include "testing/child_process.h"
#include "testing/packet_builder.h"
#include "testing/system_builder.h"
#include "testing/temp_dir.h"

namespace morvo::toss_e2e {

inline NodeAddress Addr(std::uint16_t z, std::uint16_t n, std::uint16_t f, std::uint16_t p = 0) {
  return NodeAddress{z, n, f, p};
}

inline AreaRecord EchoArea(const char* tag, const std::vector<NodeAddress>& links,
                           std::uint16_t board, std::uint16_t options = kAreaActive) {
  AreaRecord r;
  SetFixedText(r.areaName, sizeof r.areaName, tag);
  SetFixedText(r.originLine, sizeof r.originLine, "The test system");
  r.options = options;
  r.board = board;
  for (std::size_t i = 0; i < links.size(); ++i) r.exportNodes[i] = links[i];
  return r;
}

inline NodeRecord Link(NodeAddress address, const char* packetPwd = "") {
  NodeRecord r;
  r.node = address;
  r.capability = kCapabilityType2Plus;
  r.options = kNodeActive;
  r.archiver = 1;  // ZIP
  SetFixedText(r.packetPwd, sizeof r.packetPwd, packetPwd);
  return r;
}

// A type 2+ packet header from `from` to `to`.
inline testing::TestPacketHeader Header(NodeAddress from, NodeAddress to, const char* pwd = "") {
  testing::TestPacketHeader h;
  h.origNode = from.node;
  h.destNode = to.node;
  h.origNet = from.net;
  h.destNet = to.net;
  h.year = 2026;
  h.month = 11;
  h.day = 20;
  h.hour = 10;
  h.packetType = 2;
  h.productLow = 0xFE;
  h.password = pwd;
  h.qOrigZone = from.zone;
  h.qDestZone = to.zone;
  h.capValid = 0x0100;
  h.capWord = 0x0001;
  h.origZone = from.zone;
  h.destZone = to.zone;
  h.origPoint = from.point;
  h.destPoint = to.point;
  return h;
}

inline testing::TestPackedMessage Packed(NodeAddress from, NodeAddress to, std::string toName,
                                         std::string subject, std::string text,
                                         std::string fromName = "Al Sender") {
  testing::TestPackedMessage m;
  m.origNode = from.node;
  m.destNode = to.node;
  m.origNet = from.net;
  m.destNet = to.net;
  m.date = "20 Nov 26  10:00:00";
  m.to = std::move(toName);
  m.from = std::move(fromName);
  m.subject = std::move(subject);
  m.text = std::move(text);
  return m;
}

struct BaseMessage {
  int board = 0;
  std::string from, to, subject, text;
};

struct OutPacket {
  std::string name;
  testing::TestPacket packet;
};

// The source tree: MORVO_SOURCE_DIR when set, else found from this file's
// own path.
inline std::string SourceDir() {
  const char* s = std::getenv("MORVO_SOURCE_DIR");
  if (s != nullptr && *s != 0) return s;
  const std::string self = __FILE__;
  const std::string tail = "/tests/e2e/toss_system.h";
  if (self.size() > tail.size() && self.compare(self.size() - tail.size(), tail.size(), tail) == 0)
    return self.substr(0, self.size() - tail.size());
  return "";
}

class TossSystem {
 public:
  explicit TossSystem(testing::SystemOptions options = {}) {
    config = testing::BuildSystem(dir.path(), options);
    config.badBoard = 90;
    config.dupBoard = 91;
    config.mailOptions = kMailDupeDetection;
    SetFixedText(config.summaryLogName, sizeof config.summaryLogName, dir.Sub("SUMMARY.LOG"));
    SaveConfig();
  }

  void SaveConfig() { ASSERT_TRUE(testing::WriteConfigFile(dir.path(), config)); }

  // Areas must be given in tag order (the order the setup program keeps).
  void Areas(const std::vector<AreaRecord>& areas) { Write(kAreaFile, "MORVO.AR", areas); }
  void Nodes(const std::vector<NodeRecord>& nodes) { Write(kNodeFile, "MORVO.NOD", nodes); }

  void Inbound(const std::string& name, const testing::TestPacket& packet,
               const std::string& subdir = "inbound") {
    dir.WriteFile(subdir + "/" + name, testing::BuildTestPacket(packet));
  }

  // Runs morvox with MORVO set, from `cwd` when given.
  testing::ProcessResult Morvox(const std::vector<std::string>& args, const std::string& cwd = "") {
    std::vector<std::string> argv = {testing::BuiltProgram("morvox")};
    argv.insert(argv.end(), args.begin(), args.end());
    return testing::RunProcess(argv, {"MORVO=" + dir.path()}, cwd);
  }

  // Every message of the Hudson base in header order.
  std::vector<BaseMessage> Hudson() {
    std::vector<BaseMessage> found;
    if (dir.ReadFile("msgbase/MSGHDR.BBS").empty()) return found;  // opening would be fatal
    HudsonOptions options;
    options.baseDir = dir.Sub("msgbase/");
    HudsonScan scan;
    OpenHudsonForScan(options, scan);
    auto m = std::make_unique<MessageRecord>();
    for (std::uint32_t pos = 0;; ++pos) {
      const int board = ReadHudsonMessage(scan, pos, *m, kHudsonReadRaw);
      if (board == 0) break;
      if (board > 0) found.push_back({board, m->fromName, m->toName, m->subject, m->text});
    }
    CloseHudsonForScan(scan);
    return found;
  }

  std::vector<BaseMessage> Board(int board) {
    std::vector<BaseMessage> all = Hudson(), on;
    for (const BaseMessage& m : all)
      if (m.board == board) on.push_back(m);
    return on;
  }

  // The packets in the outbound directory, by destination node: loose
  // packets and those inside the bundles (unpacked with unzip, as the
  // other side would); flow files and the like are left out.
  std::vector<OutPacket> Outbound() {
    std::vector<plat::DirEntry> files;
    (void)plat::FindFiles(dir.Sub("outbound/"), "*.*", files);
    std::vector<OutPacket> out;
    auto add = [&](const std::string& name, const std::string& data) {
      if (data.size() < 60) return;
      OutPacket p{name, {}};
      EXPECT_EQ(testing::ReadTestPacket(data, p.packet), "") << name;
      out.push_back(std::move(p));
    };
    for (const plat::DirEntry& e : files) {
      const std::string data = dir.ReadFile("outbound/" + e.name);
      if (data.rfind("PK\x03\x04", 0) != 0) {
        if (plat::EqualCaseBlind(e.name.substr(e.name.size() > 4 ? e.name.size() - 4 : 0), ".PKT") ||
            plat::EqualCaseBlind(e.name.substr(e.name.size() > 4 ? e.name.size() - 4 : 0), ".QQQ"))
          add(e.name, data);
        continue;
      }
      testing::TempDir unpacked;
      const testing::ProcessResult r = testing::RunProcess(
          {"/usr/bin/unzip", "-o", "-j", "-qq", dir.Sub("outbound/" + e.name), "-d", unpacked.path()});
      EXPECT_EQ(r.exitCode, 0) << e.name << r.output;
      std::vector<plat::DirEntry> inside;
      (void)plat::FindFiles(unpacked.path(), "*.*", inside);
      for (const plat::DirEntry& p : inside) add(e.name + ":" + p.name, unpacked.ReadFile(p.name));
    }
    std::sort(out.begin(), out.end(), [](const OutPacket& a, const OutPacket& b) {
      return a.packet.header.destNode < b.packet.header.destNode;
    });
    return out;
  }

  std::vector<std::string> Files(const std::string& subdir, const std::string& pattern) {
    std::vector<plat::DirEntry> files;
    (void)plat::FindFiles(dir.Sub(subdir), pattern, files);
    std::vector<std::string> names;
    for (const plat::DirEntry& e : files) names.push_back(e.name);
    std::sort(names.begin(), names.end());
    return names;
  }

  testing::TempDir dir;
  ConfigRecord config;

 private:
  template <class Record>
  void Write(int kind, const char* name, const std::vector<Record>& records) {
    (void)plat::DeleteFile(plat::JoinPath(dir.path(), name));
    ASSERT_EQ(OpenRecordFile(kind, dir.path()), 1);
    for (std::size_t i = 0; i < records.size(); ++i) {
      ClearRecordBuffer(kind);
      Record r = records[i];
      if constexpr (std::is_same_v<Record, AreaRecord>) {
        r.signature = kAreaSignature;
        EncodeAreaRecord(r, RecordBuffer(kind));
      } else {
        r.signature = kNodeSignature;
        EncodeNodeRecord(r, RecordBuffer(kind));
      }
      ASSERT_EQ(InsertRecord(kind, static_cast<unsigned>(i)), 1);
    }
    ASSERT_EQ(CloseRecordFile(kind), 1);
  }
};

inline std::string Join(const std::vector<std::string>& names) {
  std::string s;
  for (const std::string& n : names) s += n + ' ';
  return s;
}

// `text` with CR as "\\r" and SOH as "^A", for failure messages.
inline std::string Escaped(const std::string& text) {
  std::string s;
  for (char c : text) {
    if (c == '\r') s += "\\r";
    else if (c == '\x01') s += "^A";
    else s += c;
  }
  return s;
}

// A BBS stores a local message with `text` on `board` of the real Hudson
// base, under the sharing lock, as BBS programs do.
inline void BbsPostsToHudson(TossSystem& sys, unsigned board, const std::string& text) {
  HudsonOptions bbs;
  bbs.baseDir = sys.dir.Sub("msgbase/");
  bbs.sharing = true;
  HudsonPostFiles files;
  ASSERT_EQ(OpenHudsonForPost(bbs, files), 0);
  auto m = std::make_unique<MessageRecord>();
  SetFixedText(m->fromName, sizeof m->fromName, "Local User");
  SetFixedText(m->toName, sizeof m->toName, "All");
  SetFixedText(m->subject, sizeof m->subject, "From the BBS");
  SetFixedText(m->text, sizeof m->text, text);
  ASSERT_EQ(PostHudsonMessage(bbs, files, *m, board, false), 0);
  CloseHudsonForPost(files);
}

inline bool Has(const std::string& hay, const std::string& needle) {
  return hay.find(needle) != std::string::npos;
}

}  // namespace morvo::toss_e2e
