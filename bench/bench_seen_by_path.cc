// The SEEN-BY and PATH merge of one forwarded echomail message: a typical
// message (2 KB of text, 60 SEEN-BY pairs, 8 PATH pairs, 20 of 1024 run
// nodes to forward to) and a heavy one (1000 SEEN-BY pairs, 200 PATH
// pairs). Prints the time per message of restoring the text and
// MergeSeenByPath.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/config_record.h"
#include "common/message_record.h"
#include "common/seen_by_path.h"

using namespace morvo;

namespace {

// MergeSeenByPath is handed an array of this local type, so it has to be a template over the node
// type, and the member names here are what it compiles against.
struct BenchNode {
  NodeAddress packetDest;
  std::uint16_t fakenet = 0;
};

std::string MakeText(int seenByPairs, int pathPairs) {
  std::string text;
  while (text.size() < 2048) text += "A line of message text, as long as lines usually are.\r";
  text += "--- tear\r * Origin: A bench system (2:280/1)\r";
  std::string line;
  for (int i = 0; i < seenByPairs; ++i) {
    // Seven nodes per net, in ascending order and without repeats: 200/1, 200/12 up to 200/67,
    // then 201/1.
    std::string pair = std::to_string(200 + i / 7) + "/" + std::to_string(i % 7 * 11 + 1);
    // The joining space is not counted, so a line can reach 71 characters before its carriage
    // return. Clearing the line makes the next pair start with the prefix again.
    if (line.size() + pair.size() > 70) {
      text += line + "\r";
      line.clear();
    }
    line += line.empty() ? "SEEN-BY: " + pair : " " + pair;
  }
  if (!line.empty()) text += line + "\r";
  line.clear();
  for (int i = 0; i < pathPairs; ++i) {
    std::string pair = std::to_string(300 + i) + "/" + std::to_string(i + 1);
    if (line.size() + pair.size() > 70) {
      text += line + "\r";
      line.clear();
    }
    line += line.empty() ? "\x01PATH: " + pair : " " + pair;
  }
  if (!line.empty()) text += line + "\r";
  return text;
}

double Run(const char* what, const std::string& text, int rounds) {
  auto message = std::make_unique<MessageRecord>();
  auto lists = std::make_unique<SeenByPathLists>();
  std::vector<BenchNode> nodes(1024);
  // Fifty nodes per net from 2:280/1 on; the last, i = 1023, is 2:300/24.
  for (std::size_t i = 0; i < nodes.size(); ++i)
    nodes[i].packetDest = {2, static_cast<std::uint16_t>(280 + i / 50),
                           static_cast<std::uint16_t>(i % 50 + 1), 0};
  // One bit per node: 128 bytes hold the 1024 bits.
  std::uint8_t forward[128];
  std::size_t sink = 0;
  auto start = std::chrono::steady_clock::now();
  for (int r = 0; r < rounds; ++r) {
    // The merge works on the message itself, so every round begins with a fresh copy of the text,
    // its NUL included, and cleared forward bits.
    std::memcpy(message->text, text.c_str(), text.size() + 1);
    std::memset(forward, 0, sizeof forward);
    // Picks nodes 0, 51, 102 and so on up to 969, spread over the whole table.
    for (std::size_t i = 0; i < 20; ++i) SetForwardBit(forward, i * 51);
    SeenByArea area;
    area.useSeenBy = true;
    MergeSeenByPath(*message, *lists, nodes.data(), nodes.size(), forward, area);
    // Adding up results that are printed later keeps the optimizer from dropping the merge as
    // unused work.
    sink += std::strlen(message->seenBy) + forward[0];
  }
  auto end = std::chrono::steady_clock::now();
  double ns = std::chrono::duration<double, std::nano>(end - start).count() / rounds;
  std::printf("%-8s %6zu bytes of text: %8.0f ns per message (%zu)\n", what, text.size(), ns,
              sink % 10);
  return ns;
}

}  // namespace

int main() {
  gConfig.akaList[0].address = {2, 280, 1, 0};
  Run("typical", MakeText(60, 8), 200000);
  Run("heavy", MakeText(1000, 200), 20000);
  return 0;
}
