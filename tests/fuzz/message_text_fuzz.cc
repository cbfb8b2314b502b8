// Fuzzes the readers of outside message text: SEEN-BY and PATH parsing and
// merging, the netmail kludge readers, line-end cleaning, the address
// parser and the Hudson date texts. Traps when a result breaks its bounds.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>

#include "common/config_record.h"
#include "common/hudson_date.h"
#include "common/kludges.h"
#include "common/message_record.h"
#include "common/node_address.h"
#include "common/seen_by_path.h"
#include "common/text_lines.h"

namespace {

using namespace morvo;

// Passed to MergeSeenByPath as its node array, with only a destination address and a fakenet value
// for a node.
struct FuzzNode {
  NodeAddress packetDest;
  std::uint16_t fakenet = 0;
};

// The trap ends the process at once, so the fuzzer records the input; unlike assert, it also works
// in builds with NDEBUG.
void Check(bool ok) {
  if (!ok) __builtin_trap();
}

// Searches only the field's own bytes for the NUL, so an unterminated text is caught without
// reading beyond it, as strlen would.
void CheckText(const char* text, std::size_t room) { Check(std::memchr(text, 0, room) != nullptr); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static std::unique_ptr<MessageRecord> m = std::make_unique<MessageRecord>();
  static std::unique_ptr<SeenByPathLists> lists = std::make_unique<SeenByPathLists>();
  // A fresh configuration for every input keeps settings from an earlier run out of the result.
  gConfig = ConfigRecord{};
  gConfig.akaList[0].address = {2, 280, 1, 5};
  gConfig.akaList[0].fakeNet = 30001;
  gConfig.akaList[1].address = {2, 281, 1, 0};
  gConfig.akaList[1].fakeNet = 30002;

  // The first byte steers the options; the rest is the text.
  std::uint8_t steer = size > 0 ? data[0] : 0;
  const char* input = reinterpret_cast<const char*>(data) + (size > 0 ? 1 : 0);
  std::size_t length = size > 0 ? size - 1 : 0;
  // Leaves one byte of the text field for the NUL written below.
  if (length > sizeof m->text - 1) length = sizeof m->text - 1;

  std::memcpy(m->text, input, length);
  m->text[length] = '\0';
  FuzzNode nodes[4] = {{{2, 280, 2, 0}, 0}, {{2, 30001, 7, 0}, 1}, {{2, 282, 1, 3}, 0},
                       {{2, 281, 9, 0}, 0}};
  // The steering byte splits into a forward mask (bits 0-3), the origin AKA (bit 4), useSeenBy
  // (bit 5) and the extra AKAs (bit 6). For example, 0x35 gives mask 0x05, AKA 1, useSeenBy on and
  // no extra AKAs.
  std::uint8_t forward[1] = {static_cast<std::uint8_t>(steer & 0x0F)};
  SeenByArea area;
  area.originAka = static_cast<std::uint8_t>((steer >> 4) & 1);
  area.useSeenBy = (steer & 0x20) != 0;
  area.extraAkas = (steer & 0x40) ? 0x0003 : 0;
  MergeSeenByPath(*m, *lists, nodes, 4, forward, area);
  CheckText(m->text, sizeof m->text);
  CheckText(m->seenBy, sizeof m->seenBy);
  CheckText(m->tinySeenBy, sizeof m->tinySeenBy);
  CheckText(m->path, sizeof m->path);
  Check(lists->seenBy.count <= kSeenByCapacity && lists->path.count <= kPathCapacity &&
        lists->tiny.count <= kTinySeenByCapacity);

  // What the writer produced reads back as the same pairs when it all fit.
  char again[sizeof m->seenBy];
  std::size_t written = WriteNodeList(false, again, sizeof again, lists->seenBy);
  // A shorter count means the buffer filled up first, and then the lists cannot be compared.
  if (written == lists->seenBy.count) {
    NetNode copy[kSeenByCapacity];
    // The pairs are saved first because ParseNodeList reads back into the same list.
    std::memcpy(copy, lists->seenBy.pairs, written * sizeof(NetNode));
    ParseNodeList(false, again, lists->seenBy);
    Check(lists->seenBy.count == written &&
          std::memcmp(copy, lists->seenBy.pairs, written * sizeof(NetNode)) == 0);
    // Parsing must also have taken every line out of the buffer.
    Check(again[0] == '\0');
  }

  // Netmail kludges on the same text.
  std::memcpy(m->text, input, length);
  m->text[length] = '\0';
  // Both zones start at 0 so that the zone lookup has something to resolve, and net 30001 is the
  // fakeNet of akaList[0].
  m->origin = {0, 280, 1, 0};
  m->destination = {0, 30001, 7, 0};
  (void)ResolveNetmailZones(*m);
  CheckText(m->text, sizeof m->text);
  FakenetPoints(*m);
  (void)AddIntlIfMissing(*m);
  (void)AppendVia(m->text, sizeof m->text, 0, 0);
  CheckText(m->text, sizeof m->text);
  (void)IsEmptyText(m->text);
  std::size_t cleaned = NormalizeLineEnds(m->text);
  // The returned length must match the text as it stands after the line ends were changed in
  // place.
  Check(cleaned == std::strlen(m->text));
  (void)StripReplyPrefix(m->text);

  NodeAddress address;
  std::uint16_t fakeNet = 0;
  (void)ParseNodeAddress(std::string_view(input, length), {2, 280, 1, 0}, address, &fakeNet);

  std::span<const std::uint8_t> bytes(data, size);
  HudsonDateTime when;
  // The two texts take 6 and 9 bytes, so a shorter input would put the subspans out of range.
  if (size >= 15) (void)ParseHudsonDateTime(bytes.subspan(0, 6), bytes.subspan(6, 9), when);
  return 0;
}
