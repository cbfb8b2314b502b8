// SEEN-BY and PATH parsing, insertion, writing and merging.
#include "common/seen_by_path.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "common/config_record.h"
#include "common/text_lines.h"

namespace morvo {
namespace {

constexpr std::string_view kSeenByKeyword = "SEEN-BY: ";
constexpr std::string_view kPathKeyword = "\x01PATH: ";
constexpr std::string_view kOriginLine = " * Origin: ";
// A line is ended before a pair once it holds this many characters.
constexpr std::size_t kLineBreakAt = 68;

std::string_view KeywordOf(bool isPath) { return isPath ? kPathKeyword : kSeenByKeyword; }

bool StartsWith(const char* p, std::string_view prefix) {
  for (char c : prefix) {
    if (*p != c) return false;
    ++p;
  }
  return true;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLineEnd(char c) { return c == kCr || c == kLf || static_cast<unsigned char>(c) == kSoftCr; }

// Reads the digits at p; `value` is above 0xFFFF when the number is too
// large for a net or node.
char* ReadNumber(char* p, std::uint32_t& value) {
  std::uint32_t v = 0;
  while (IsDigit(*p)) {
    if (v <= 0xFFFF) v = v * 10 + static_cast<std::uint32_t>(*p - '0');
    ++p;
  }
  value = v;
  return p;
}

// Decimal digits of a 16-bit value.
std::size_t DigitCount(unsigned value) {
  return value >= 10000 ? 5 : value >= 1000 ? 4 : value >= 100 ? 3 : value >= 10 ? 2 : 1;
}

// Writes `value` in its `digits` decimal digits at `out`.
void PutDecimal(char* out, unsigned value, std::size_t digits) {
  for (std::size_t i = digits; i-- > 0; value /= 10) out[i] = static_cast<char>('0' + value % 10);
}

// Length of " net/node", "net/node" or " node".
std::size_t PairLength(const NetNode& pair, bool blank, bool withNet) {
  return (blank ? 1 : 0) + (withNet ? DigitCount(pair.net) + 1 : 0) + DigitCount(pair.node);
}

// Writes the pair as PairLength counts it, straight into the output.
void PutPair(char* out, const NetNode& pair, bool blank, bool withNet) {
  if (blank) *out++ = ' ';
  if (withNet) {
    const std::size_t n = DigitCount(pair.net);
    PutDecimal(out, pair.net, n);
    out += n;
    *out++ = '/';
  }
  PutDecimal(out, pair.node, DigitCount(pair.node));
}

}  // namespace

void ParseNodeList(bool isPath, char* text, NodeList& list) {
  const std::string_view keyword = KeywordOf(isPath);
  list.count = 0;
  char* from = FindLine(text, kOriginLine);
  if (from == nullptr) from = text;
  char* first = FindLine(from, keyword);
  if (first == nullptr) return;
  char* p = first;
  std::uint32_t net = 0;
  while (StartsWith(p, keyword)) {
    p += keyword.size();
    bool point = false;
    for (;;) {
      while (*p == ' ') ++p;
      if (!IsDigit(*p)) break;
      std::uint32_t value = 0;
      p = ReadNumber(p, value);
      char after = *p;
      if (after == '/') {
        net = value <= 0xFFFF ? value : 0;  // an impossible net drops its nodes
      } else if (after == '.') {
        point = true;
      } else {
        if (!point && net != 0 && value <= 0xFFFF && list.count < list.capacity)
          list.pairs[list.count++] = {static_cast<std::uint16_t>(net),
                                      static_cast<std::uint16_t>(value)};
        point = false;
      }
      if (after == '\0' || IsLineEnd(after)) break;
      ++p;
    }
    // Whatever is left of the line is no entry: it goes with the line.
    while (*p != '\0' && !IsLineEnd(*p)) ++p;
    while (IsLineEnd(*p)) ++p;
  }
  std::memmove(first, p, std::strlen(p) + 1);
}

NodeInsert InsertNode(NodeList& list, std::uint16_t net, std::uint16_t node) {
  const NetNode pair{net, node};
  auto less = [](const NetNode& a, const NetNode& b) {
    return a.net != b.net ? a.net < b.net : a.node < b.node;
  };
  NetNode* end = list.pairs + list.count;
  NetNode* at = std::lower_bound(list.pairs, end, pair, less);
  if (at != end && *at == pair) return NodeInsert::Present;
  if (list.count >= list.capacity) return NodeInsert::Full;
  std::memmove(at + 1, at, static_cast<std::size_t>(end - at) * sizeof(NetNode));
  *at = pair;
  ++list.count;
  return NodeInsert::Inserted;
}

bool AppendNode(NodeList& list, std::uint16_t net, std::uint16_t node) {
  if (list.count >= list.capacity) return false;
  list.pairs[list.count++] = {net, node};
  return true;
}

std::size_t WriteNodeList(bool isPath, char* out, std::size_t size, const NodeList& list) {
  const std::string_view keyword = KeywordOf(isPath);
  std::size_t pos = 0;        // next byte to write
  std::size_t lineStart = 0;  // where the current line is counted from
  std::size_t whole = 0;      // end of the last complete line (its CR written)
  std::size_t wholePairs = 0;
  out[0] = '\0';
  // Room for `n` more bytes and the CR and NUL that close the line.
  auto fits = [&](std::size_t n) { return pos + n + 2 <= size; };
  for (std::size_t i = 0; i < list.count; ++i) {
    const NetNode& pair = list.pairs[i];
    bool newLine = i == 0 || pos - lineStart >= kLineBreakAt;
    bool blank = false, withNet = true;
    if (newLine) {
      if (i != 0) {
        out[pos] = kCr;
        lineStart = pos;
        ++pos;
        whole = pos;
        wholePairs = i;
      }
      if (!fits(keyword.size())) break;
      std::memcpy(out + pos, keyword.data(), keyword.size());
      pos += keyword.size();
    } else {
      blank = true;
      withNet = pair.net != list.pairs[i - 1].net;
    }
    const std::size_t n = PairLength(pair, blank, withNet);
    if (!fits(n)) {
      pos = whole;  // the line would not fit: end before it
      out[pos] = '\0';
      return wholePairs;
    }
    PutPair(out + pos, pair, blank, withNet);
    pos += n;
  }
  if (pos == whole) {  // empty list, or the keyword of a line did not fit
    out[pos] = '\0';
    return wholePairs;
  }
  out[pos++] = kCr;
  out[pos] = '\0';
  return list.count;
}

namespace seen_by_detail {

MergeState BeginMerge(MessageRecord& message, SeenByPathLists& lists, const SeenByArea& area,
                      bool fakenetTarget) {
  MergeState state;
  AkaEntry own{};
  if (area.originAka < kAkaCount) own = gConfig.akaList[area.originAka];
  state.ownNet = own.address.net;
  state.ownNode = own.address.node;
  if (own.address.point != 0 && own.fakeNet != 0 && fakenetTarget) {
    state.ownNet = own.fakeNet;
    state.ownNode = own.address.point;
    state.fakenetMode = true;
  }
  lists.tiny.count = 0;
  ParseNodeList(false, message.text, lists.seenBy);
  if (lists.seenBy.count != 0) {
    std::uint16_t fakeNets[kAkaCount];
    std::size_t fakeCount = 0;
    for (const AkaEntry& aka : gConfig.akaList)
      if (aka.address.zone != 0 && aka.fakeNet != 0) fakeNets[fakeCount++] = aka.fakeNet;
    if (fakeCount != 0) {
      NodeList& list = lists.seenBy;
      std::size_t kept = 0;
      for (std::size_t i = 0; i < list.count; ++i) {
        bool drop = std::find(fakeNets, fakeNets + fakeCount, list.pairs[i].net) !=
                    fakeNets + fakeCount;
        if (!drop) list.pairs[kept++] = list.pairs[i];
      }
      list.count = kept;
    }
  }
  return state;
}

void FinishMerge(MessageRecord& message, SeenByPathLists& lists, const SeenByArea& area,
                 const MergeState& state) {
  for (std::size_t i = 0; i < kAkaCount; ++i) {
    if (!(area.extraAkas & (1u << i))) continue;
    const NodeAddress& aka = gConfig.akaList[i].address;
    if (aka.zone == 0 || aka.net == 0 || aka.point != 0) continue;
    (void)InsertNode(lists.seenBy, aka.net, aka.node);
    (void)InsertNode(lists.tiny, aka.net, aka.node);
  }
  if (lists.seenBy.count == 0 || !state.fakenetMode) {
    (void)InsertNode(lists.seenBy, state.ownNet, state.ownNode);
    (void)InsertNode(lists.tiny, state.ownNet, state.ownNode);
  }
  (void)WriteNodeList(false, message.seenBy, sizeof message.seenBy, lists.seenBy);
  (void)WriteNodeList(false, message.tinySeenBy, sizeof message.tinySeenBy, lists.tiny);

  NodeList& path = lists.path;
  ParseNodeList(true, message.text, path);
  const NetNode own{state.ownNet, state.ownNode};
  if (path.count == 0 || (!state.fakenetMode && !(path.pairs[path.count - 1] == own)))
    (void)AppendNode(path, own.net, own.node);
  (void)WriteNodeList(true, message.path, sizeof message.path, path);
}

}  // namespace seen_by_detail
}  // namespace morvo
