// Any bytes as an inbound packet: OpenPacket must give one of its four
// results, and ReadPackedMessage must end, reading only messages whose
// fields are NUL-terminated within their sizes and whose dates are in
// range, never more messages than the bytes can hold.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "common/bytes.h"
#include "common/config_record.h"
#include "common/run_state.h"
#include "platform/console.h"
#include "platform/dos_names.h"
#include "testing/temp_dir.h"
#include "tosser/packets/packet_reader.h"
#include "tosser/tables/node_table.h"

namespace {

void Require(bool ok) {
  if (!ok) std::abort();
}

bool Terminated(const char* text, std::size_t size) { return std::memchr(text, 0, size) != nullptr; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace morvo;
  static const testing::TempDir dir;
  static std::string console;
  static std::unique_ptr<MessageRecord> message(new MessageRecord);
  static NodeRecord nodes[1];
  static NodeTable table;
  static bool ready = false;
  if (!ready) {
    gConfig.akaList[0].address = {2, 280, 1, 0};
    gConfig.akaList[1].address = {2, 280, 1, 5};
    gConfig.akaList[1].fakeNet = 30001;
    nodes[0].node = {2, 280, 5, 0};
    SetFixedText(nodes[0].packetPwd, sizeof nodes[0].packetPwd, "SECRET");
    table.records = nodes;
    table.count = 1;
    SetDefaultNodeRecord(table);
    PacketTossHooks hooks;
    hooks.message = message.get();
    hooks.nodeTable = &table;
    SetPacketTossHooks(hooks);
    plat::SetConsoleCapture(&console, false);
    ready = true;
  }
  console.clear();
  // The first byte chooses the checks, the rest is the packet.
  const bool local = size > 0 && (data[0] & 1) != 0;
  gConfig.mailOptions = size > 0 && (data[0] & 2) != 0 ? kMailCheckPktDest : 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + (size > 0 ? 1 : 0),
                               size > 0 ? size - 1 : 0);
  const std::string path = dir.Sub("FUZZ.PKT");
  dir.WriteFile("FUZZ.PKT", bytes);

  const int opened = OpenPacket(path, local);
  Require(opened >= kPacketAccepted && opened <= kPacketBadPassword);
  if (opened != kPacketAccepted) {
    Require(bytes.size() >= kPacketHeaderSize || opened == kPacketUnreadable);
    for (const char* name : {"FUZZ.ERR", "FUZZ.DST", "FUZZ.SEC"})
      (void)plat::DeleteFile(dir.Sub(name));
    return 0;
  }
  Require(bytes.size() >= kPacketHeaderSize);
  // The smallest message: 14 head bytes, a 15-character date and four NULs.
  const std::size_t most = (bytes.size() - kPacketHeaderSize) / (kPackedMessageHeadSize + 16 + 4);
  std::size_t count = 0;
  MessageRecord& m = *message;
  while (ReadPackedMessage(m) == 0) {
    ++count;
    Require(count <= most);
    Require(Terminated(m.toName, sizeof m.toName) && Terminated(m.fromName, sizeof m.fromName) &&
            Terminated(m.subject, sizeof m.subject) && Terminated(m.dateText, sizeof m.dateText));
    Require(std::strlen(m.dateText) >= 15);
    Require(Terminated(m.text, kPacketTextLimit));
    Require(m.month >= 1 && m.month <= 12 && m.day >= 1 && m.day <= 31 && m.hour <= 23 &&
            m.minute <= 59 && m.second <= 59 && m.year >= 1980 && m.year <= 2079);
    Require(m.origin.zone == 0 && m.origin.point == 0 && m.seenBy[0] == 0 && m.headRoom[0] == 0);
  }
  Require(ReadPackedMessage(m) == -1);
  ClosePacket();
  return 0;
}
