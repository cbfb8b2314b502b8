// The packet reader tests' system: a temp inbound directory, own
// addresses, a small node table, a recording toss engine and recording
// commit steps.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "common/config_record.h"
#include "common/node_record.h"
#include "common/run_state.h"
#include "common/run_stats.h"
#include "platform/console.h"
#include "platform/dos_names.h"
#include "testing/packet_builder.h"
#include "testing/temp_dir.h"
#include "tosser/packets/packet_reader.h"
#include "tosser/recovery/packet_commit.h"
#include "tosser/tables/node_table.h"

namespace morvo::testing {

// A message as the recording toss engine saw it.
struct SeenMessage {
  std::string from, to, subject, date, text;
  NodeAddress origin, destination;
  std::uint16_t attribute = 0, cost = 0;
  std::uint16_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  bool fromLocalDir = false;
  NodeAddress packetOrigin;
};

inline std::vector<SeenMessage> gSeen;
inline std::vector<std::string> gEvents;  // the commit steps in the order they ran
inline int gFailStep = -1;                // index of the commit step that fails
inline void (*gAfterToss)(const MessageRecord&) = nullptr;

inline void RecordToss(MessageRecord& m, const PacketInfo& p, bool local, bool) {
  SeenMessage s{m.fromName, m.toName, m.subject, m.dateText, m.text, m.origin, m.destination,
                m.attribute, m.cost, m.year, m.month, m.day, m.hour, m.minute, m.second, local,
                p.origin};
  gSeen.push_back(s);
  if (gAfterToss != nullptr) gAfterToss(m);
}

inline int Step(int index, const char* name) {
  gEvents.push_back(name);
  return gFailStep == index ? 1 : 0;
}

inline PacketCommitHooks RecordingCommitHooks() {
  PacketCommitHooks h;
  h.flushHudsonBuffers = [] { return Step(0, "flush"); };
  h.commitPackets = [] { return Step(1, "packets"); };
  h.commitHudsonPacket = [] { return Step(2, "hudson"); };
  h.commitTemporaryMessages = [] { return Step(3, "netmail"); };
  h.markTemporaryMessages = [] { gEvents.push_back("mark"); };
  h.sealTemporaryMessages = [] { gEvents.push_back("seal"); };
  h.duplicateMark = []() -> std::uint32_t { return 0; };
  h.commitDuplicates = [](std::uint32_t) { gEvents.push_back("dupes"); };
  h.promoteCounts = [] { gEvents.push_back("promote"); };
  h.closeOpenPackets = [] { gEvents.push_back("close"); };
  return h;
}

// The header of a type 2+ packet (FSC-0048: a point origin writes net -1
// and its net in the auxiliary field).
inline TestPacketHeader Type2PlusHeader(NodeAddress from, NodeAddress to,
                                        std::string password = "") {
  TestPacketHeader h;
  h.origNode = from.node;
  h.destNode = to.node;
  h.origNet = from.point != 0 ? 0xFFFF : from.net;
  h.auxNet = from.point != 0 ? from.net : 0;
  h.destNet = to.net;
  h.qOrigZone = from.zone;
  h.qDestZone = to.zone;
  h.origZone = from.zone;
  h.destZone = to.zone;
  h.origPoint = from.point;
  h.destPoint = to.point;
  h.capWord = 0x0001;
  h.capValid = 0x0100;
  h.productLow = 0xFE;
  h.revMajor = 1;
  h.revMinor = 2;
  h.year = 2026;
  h.password = std::move(password);
  return h;
}

inline TestPacketHeader Type2Header(NodeAddress from, NodeAddress to, std::string password = "") {
  TestPacketHeader h;
  h.origNode = from.node;
  h.destNode = to.node;
  h.origNet = from.net;
  h.destNet = to.net;
  h.productLow = 0x0D;
  h.year = 1995;
  h.password = std::move(password);
  return h;
}

inline TestPacketHeader Type22Header(NodeAddress from, NodeAddress to) {
  TestPacketHeader h;
  h.origNode = from.node;
  h.destNode = to.node;
  h.year = from.point;   // 0x04 origin point
  h.month = to.point;    // 0x06 destination point
  h.baud = 2;            // sub-version
  h.origNet = from.net;
  h.destNet = to.net;
  h.qOrigZone = from.zone;
  h.qDestZone = to.zone;
  h.productLow = 0x4D;
  return h;
}

inline TestPackedMessage Message(std::string text, std::string subject = "Subject") {
  TestPackedMessage m;
  m.origNode = 5;
  m.origNet = 280;
  m.destNode = 1;
  m.destNet = 280;
  m.attribute = 0x0101;
  m.date = "03 Jul 95  09:05:07";
  m.to = "All";
  m.from = "Sysop of five";
  m.subject = std::move(subject);
  m.text = std::move(text);
  return m;
}

class PacketTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gConfig = ConfigRecord{};
    gConfig.akaList[0].address = {2, 280, 1, 0};
    dir_.MakeDir("in");
    SetFixedText(gConfig.inPath, sizeof gConfig.inPath, dir_.Sub("in"));
    gTossError = 0;
    gStopFlag = 0;
    ResetPacketReaderForTest();
    gSeen.clear();
    gEvents.clear();
    ResetRunStats();
    gFailStep = -1;
    gAfterToss = nullptr;
    message_ = std::make_unique<MessageRecord>();
    PacketTossHooks hooks;
    hooks.message = message_.get();
    hooks.tossMessage = RecordToss;
    nodeTable_ = NodeTable{};
    SetDefaultNodeRecord(nodeTable_);
    hooks.nodeTable = &nodeTable_;
    SetPacketTossHooks(hooks);
    SetPacketCommitHooks(RecordingCommitHooks());
  }
  void TearDown() override {
    ResetPacketReaderForTest();
    SetPacketTossHooks({});
    SetPacketCommitHooks({});
    gConfig = ConfigRecord{};
    gTossError = 0;
    gStopFlag = 0;
    ResetRunStats();
  }

  // Adds a node record to the node table (at most 8 in these tests).
  void AddNode(NodeAddress address, const char* packetPwd, std::uint16_t options = 0) {
    NodeRecord& n = nodeRecords_[nodeTable_.count];
    n = NodeRecord{};
    n.node = address;
    n.options = options;
    SetFixedText(n.packetPwd, sizeof n.packetPwd, packetPwd);
    nodeTable_.records = nodeRecords_;
    ++nodeTable_.count;
  }

  // Writes `bytes` as `name` into the inbound directory; returns its path.
  std::string Put(const std::string& name, const std::string& bytes) {
    dir_.WriteFile("in/" + name, bytes);
    return dir_.Sub("in/" + name);
  }
  [[nodiscard]] bool Exists(const std::string& name) const {
    return plat::FileExists(dir_.Sub("in/" + name));
  }

  // Reads every message of the open packet with the real record.
  std::vector<SeenMessage> ReadAll() {
    std::vector<SeenMessage> out;
    while (ReadPackedMessage(*message_) == 0) {
      const MessageRecord& m = *message_;
      out.push_back({m.fromName, m.toName, m.subject, m.dateText, m.text, m.origin, m.destination,
                     m.attribute, m.cost, m.year, m.month, m.day, m.hour, m.minute, m.second, false,
                     {}});
    }
    return out;
  }

  TempDir dir_;
  std::unique_ptr<MessageRecord> message_;
  NodeRecord nodeRecords_[8];
  NodeTable nodeTable_;
};

// Runs `f` with the console captured (not a terminal) and returns what it
// printed.
template <typename F>
std::string Captured(F f) {
  std::string out;
  plat::SetConsoleCapture(&out, false);
  f();
  plat::FlushConsole();
  plat::SetConsoleCapture(nullptr, false);
  return out;
}

// The console form of the system's own text (code page 437 to UTF-8).
inline std::string Own(std::string_view text) {
  std::string out;
  plat::Cp437ToUtf8(text, false, out);
  return out;
}

// The console form of a logged line: LogMessage shows its text as data.
inline std::string Logged(std::string_view text) {
  std::string out;
  plat::Cp437ToUtf8(text, true, out);
  return out;
}

}  // namespace morvo::testing
