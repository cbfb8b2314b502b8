// SEEN-BY and PATH lines: parsing them out of a message text into sorted
// (SEEN-BY) or ordered (PATH) lists of net/node pairs, inserting pairs,
// writing the lists back as lines, and the merge applied to every echomail
// message that is forwarded or scanned out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "common/message_record.h"
#include "common/node_address.h"

namespace morvo {

struct NetNode {
  std::uint16_t net = 0;
  std::uint16_t node = 0;
  friend constexpr bool operator==(const NetNode&, const NetNode&) = default;
};

inline constexpr std::size_t kSeenByCapacity = 1000;
inline constexpr std::size_t kTinySeenByCapacity = 80;
inline constexpr std::size_t kPathCapacity = 200;

// A list of pairs in a fixed buffer of `capacity` pairs; nothing is ever
// written past it.
struct NodeList {
  NetNode* pairs = nullptr;
  std::size_t count = 0;
  std::size_t capacity = 0;
};

// The three lists of a run (SEEN-BY, tiny SEEN-BY, PATH), set up once and
// reused for every message.
struct SeenByPathLists {
  NetNode seenByPairs[kSeenByCapacity];
  NetNode tinyPairs[kTinySeenByCapacity];
  NetNode pathPairs[kPathCapacity];
  NodeList seenBy{seenByPairs, 0, kSeenByCapacity};
  NodeList tiny{tinyPairs, 0, kTinySeenByCapacity};
  NodeList path{pathPairs, 0, kPathCapacity};

  SeenByPathLists() = default;
  SeenByPathLists(const SeenByPathLists&) = delete;
  SeenByPathLists& operator=(const SeenByPathLists&) = delete;
};

// Empties `list` and reads the SEEN-BY lines ("SEEN-BY: ") or, with
// `isPath`, the PATH lines (SOH "PATH: ") of `text` into it, in text order,
// then removes those lines from the text. The search starts at the
// " * Origin: " line when there is one; all consecutive keyword lines from
// the first one are read. "net/node" sets the current net, which carries
// over to the following bare nodes; point entries (net/node.point) are
// skipped; a pair is taken only with a net not 0 and while the list has
// room (further pairs are dropped). Blanks between entries are skipped; an
// entry that is no number ends the reading of its line, whose rest is
// removed with it. Never reads past the text's NUL.
void ParseNodeList(bool isPath, char* text, NodeList& list);

enum class NodeInsert { Present, Inserted, Full };

// Inserts (net, node) into `list`, kept sorted by net and then node.
// Returns Present (list unchanged) when the pair is there already,
// Inserted, or Full (list unchanged) when a new pair would pass the
// capacity.
NodeInsert InsertNode(NodeList& list, std::uint16_t net, std::uint16_t node);

// Appends (net, node) at the end of `list` (PATH order). False, with the
// list unchanged, when it is at its capacity.
bool AppendNode(NodeList& list, std::uint16_t net, std::uint16_t node);

// Writes `list` into `out` (`size` bytes) as SEEN-BY or, with `isPath`,
// PATH lines: each line begins with the keyword of ParseNodeList and a full
// "net/node"; further pairs follow after a blank, only the node when the
// net equals the previous pair's. A new line is begun before a pair once
// the current line holds 68 characters or more (a line after the first
// counted from the CR that ended its predecessor). Every line ends with CR;
// a NUL follows the last one. Lines are written whole: when the next line
// would not fit, the output ends before it. An empty list writes an empty
// text. Returns the number of pairs written (list.count when all fit).
// Precondition: size >= 1.
std::size_t WriteNodeList(bool isPath, char* out, std::size_t size, const NodeList& list);

// What the merge needs to know of the message's area.
struct SeenByArea {
  std::uint8_t originAka = 0;   // own address index used by the area; above 15: undefined
  std::uint16_t extraAkas = 0;  // bit n: own address n is added to the SEEN-BY lines
  bool useSeenBy = false;       // "Use SeenBy": a node found in SEEN-BY is not sent the message
};

// A forward set: bit i (byte i / 8, bit i % 8) names node i of the run's
// node list.
[[nodiscard]] inline bool ForwardBit(std::span<const std::uint8_t> set, std::size_t i) {
  return (set[i >> 3] >> (i & 7)) & 1;
}
inline void ClearForwardBit(std::span<std::uint8_t> set, std::size_t i) {
  set[i >> 3] = static_cast<std::uint8_t>(set[i >> 3] & ~(1u << (i & 7)));
}
inline void SetForwardBit(std::span<std::uint8_t> set, std::size_t i) {
  set[i >> 3] = static_cast<std::uint8_t>(set[i >> 3] | (1u << (i & 7)));
}

namespace seen_by_detail {
struct MergeState {
  std::uint16_t ownNet = 0, ownNode = 0;
  bool fakenetMode = false;
};
// Steps before the forward nodes are added: the own address of the area,
// fakenet mode, the SEEN-BY lines parsed out of the text and fakenet nets
// removed from them.
MergeState BeginMerge(MessageRecord& message, SeenByPathLists& lists, const SeenByArea& area,
                      bool fakenetTarget);
// Steps after: the area's further own addresses and the own address, the
// SEEN-BY outputs, the PATH lines parsed, extended and written.
void FinishMerge(MessageRecord& message, SeenByPathLists& lists, const SeenByArea& area,
                 const MergeState& state);
}  // namespace seen_by_detail

// The SEEN-BY and PATH rules for an echomail message about to be forwarded
// to the nodes of `forwardSet`. `nodes` is the run's node list (`nodeCount`
// records; bits beyond it or beyond the set are ignored); each node has `packetDest` (a NodeAddress: the pair its SEEN-BY entry shows) and
// `fakenet` (not 0 when the node expects fakenet addressing).
// - Fakenet mode is on when the area's own address is a point with a
//   fakenet net and a node of the forward set expects fakenet addressing;
//   this system then shows as fakenet-net/point.
// - The SEEN-BY lines of the text are parsed (and removed); pairs on the
//   fakenet net of any own address are dropped; every forward node that
//   expects no fakenet and is no point is added to the SEEN-BY and the tiny
//   list; with "Use SeenBy" a node whose pair was there already is taken out
//   of `forwardSet`. The area's further own addresses (in use, with a net,
//   not points) are added to both, and the own net/node when fakenet mode
//   is off or the SEEN-BY list is still empty.
// - The PATH lines are parsed (and removed); the own net/node is appended
//   when the PATH is empty, or, with fakenet mode off, when its last pair
//   differs.
// The lists go to message.seenBy, message.tinySeenBy and message.path.
// A pair that would pass a list's capacity is not added; such a node stays
// in the forward set. Reads the own addresses from gConfig.
template <class Node>
void MergeSeenByPath(MessageRecord& message, SeenByPathLists& lists, const Node* nodes,
                     std::size_t nodeCount, std::span<std::uint8_t> forwardSet,
                     const SeenByArea& area) {
  const std::size_t n = nodeCount < forwardSet.size() * 8 ? nodeCount : forwardSet.size() * 8;
  bool fakenetTarget = false;
  for (std::size_t i = 0; i < n && !fakenetTarget; ++i)
    if (ForwardBit(forwardSet, i) && nodes[i].fakenet != 0) fakenetTarget = true;
  seen_by_detail::MergeState state =
      seen_by_detail::BeginMerge(message, lists, area, fakenetTarget);
  for (std::size_t i = 0; i < n; ++i) {
    if (forwardSet[i >> 3] == 0) {  // a whole byte without targets
      i |= 7;
      continue;
    }
    if (!ForwardBit(forwardSet, i)) continue;
    const Node& target = nodes[i];
    if (target.fakenet != 0 || target.packetDest.point != 0) continue;
    NodeInsert r = InsertNode(lists.seenBy, target.packetDest.net, target.packetDest.node);
    if (area.useSeenBy && r == NodeInsert::Present) ClearForwardBit(forwardSet, i);
    (void)InsertNode(lists.tiny, target.packetDest.net, target.packetDest.node);
  }
  seen_by_detail::FinishMerge(message, lists, area, state);
}

}  // namespace morvo
