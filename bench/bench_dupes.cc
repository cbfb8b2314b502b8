// Duplicate checks per second against a full ring of 16384 keys: hits,
// misses (each overwrites the oldest key), whole messages (key computed
// from the MSGID or the origin line), and for comparison a plain scan of
// the low halves with the high half compared at each hit.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "common/dupe_db.h"

namespace {

using morvo::kDuplicateSlots;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

void Report(const char* what, std::size_t checks, double seconds, std::size_t found) {
  std::printf("%-34s %12.0f checks/s  (%zu checks, %zu duplicates)\n", what,
              static_cast<double>(checks) / seconds, checks, found);
}

}  // namespace

int main() {
  std::mt19937 rng(2026);
  morvo::DuplicateSettings settings;
  settings.detect = true;
  settings.systemDir = "/nonexistent/morvo-bench";  // no file: the ring starts empty, never saved
  morvo::DuplicateRing ring;
  morvo::LoadDuplicates(ring, settings);

  std::vector<std::uint32_t> held(kDuplicateSlots);
  for (auto& k : held) {
    k = static_cast<std::uint32_t>(rng()) | 1u;
    (void)morvo::CheckDuplicateKey(ring, k);
  }
  morvo::CommitDuplicates(ring);

  constexpr std::size_t kChecks = 20'000'000;
  std::size_t found = 0;
  auto t = Clock::now();
  for (std::size_t i = 0; i < kChecks; ++i)
    found += static_cast<std::size_t>(morvo::CheckDuplicateKey(ring, held[i % kDuplicateSlots]));
  Report("index, every key held", kChecks, Seconds(t), found);

  std::vector<std::uint32_t> fresh(1 << 20);
  for (auto& k : fresh) k = static_cast<std::uint32_t>(rng()) | 1u;
  found = 0;
  t = Clock::now();
  for (std::size_t i = 0; i < kChecks; ++i)
    found += static_cast<std::size_t>(morvo::CheckDuplicateKey(ring, fresh[i % fresh.size()]));
  Report("index, new keys (overwrite)", kChecks, Seconds(t), found);

  // Whole messages: one with a MSGID near the top, one keyed by its origin
  // line at the end of 3 KB of text.
  auto withMsgId = std::make_unique<morvo::MessageRecord>();
  auto withOrigin = std::make_unique<morvo::MessageRecord>();
  for (auto* m : {withMsgId.get(), withOrigin.get()}) {
    std::strcpy(m->fromName, "Alice Smith");
    std::strcpy(m->toName, "All");
    std::strcpy(m->subject, "Re: the weekly list");
    m->year = 2026;
    m->month = 12;
    m->day = 20;
  }
  std::string body;
  while (body.size() < 3000) body += "Lorem ipsum dolor sit amet, consectetur adipiscing elit.\r";
  const std::string a = "\x01MSGID: 2:5020/1@fidonet 5f3a0001\r\x01PID: x\r" + body +
                        "--- \r * Origin: Somewhere (2:5020/1)\rSEEN-BY: 5020/1\r";
  const std::string b = body + "--- \r * Origin: Somewhere (2:5020/1)\rSEEN-BY: 5020/1\r";
  std::memcpy(withMsgId->text, a.c_str(), a.size() + 1);
  std::memcpy(withOrigin->text, b.c_str(), b.size() + 1);
  constexpr std::size_t kMessages = 2'000'000;
  for (auto [what, m] : {std::pair{"message with MSGID", withMsgId.get()},
                         std::pair{"message keyed by origin, 3 KB", withOrigin.get()}}) {
    found = 0;
    t = Clock::now();
    for (std::size_t i = 0; i < kMessages; ++i)
      found += static_cast<std::size_t>(
          morvo::CheckDuplicate(ring, *m, static_cast<std::uint32_t>(i % 64)));
    Report(what, kMessages, Seconds(t), found);
  }

  // The plain scan over two arrays of halves, for comparison.
  std::vector<std::uint16_t> high(kDuplicateSlots), low(kDuplicateSlots);
  for (std::size_t i = 0; i < kDuplicateSlots; ++i) {
    high[i] = static_cast<std::uint16_t>(held[i] >> 16);
    low[i] = static_cast<std::uint16_t>(held[i]);
  }
  constexpr std::size_t kScans = 200'000;
  found = 0;
  t = Clock::now();
  for (std::size_t i = 0; i < kScans; ++i) {
    const std::uint32_t key = (i & 1) ? held[i % kDuplicateSlots] : fresh[i % fresh.size()];
    const auto h = static_cast<std::uint16_t>(key >> 16), l = static_cast<std::uint16_t>(key);
    for (std::size_t s = 0; s < kDuplicateSlots; ++s) {
      if (low[s] == l && high[s] == h) {
        ++found;
        break;
      }
    }
  }
  Report("plain scan, half held", kScans, Seconds(t), found);
  return 0;
}
