// The Toss Summary: a report appended to the "Toss summary" file after a
// Toss that stored echomail, duplicates or bad messages.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/node_address.h"
#include "common/run_stats.h"

namespace morvo {

// One loaded area with its counts of this run.
struct SummaryArea {
  std::uint16_t board = 0;   // Hudson board, 0 none
  bool hasJam = false;       // a JAM base (when board is 0)
  std::string tag;
  std::uint32_t messages = 0;
  std::uint32_t dupes = 0;
};

// One node of the run's node list with its counts of this run.
struct SummaryNode {
  NodeAddress address;
  std::uint32_t received = 0;
  std::uint32_t dupes = 0;
  std::uint32_t securityViolations = 0;
  std::uint32_t sent = 0;
};

struct TossSummary {
  std::vector<SummaryArea> areas;  // in table order
  std::vector<SummaryNode> nodes;  // in node-list order
};

// The report's text: header with the run's start time `start`, the area
// table (bad messages first, then every area with messages or dupes), the
// totals, then the received-from and sent-to node tables.
[[nodiscard]] std::string FormatTossSummary(const TossSummary& summary, const RunCounters& stats,
                                            unsigned badBoard, std::int64_t start);

// Appends the report to `path` (created when missing). Returns false when
// the file cannot be opened or written; the caller says nothing then.
[[nodiscard]] bool WriteTossSummary(std::string_view path, const TossSummary& summary,
                                    const RunCounters& stats, unsigned badBoard, std::int64_t start);

}  // namespace morvo
