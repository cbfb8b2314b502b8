// Loads any bytes as MORVO.DUP: the ring must hold what the file's size
// says (the first min(N, 16384) words of each half in the last slots), the
// index must agree with it, and a check, commit and save must write a
// 65536-byte file that loads back to the same ring.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/dupe_db.h"
#include "testing/temp_dir.h"

namespace {

void Require(bool ok) {
  if (!ok) std::abort();
}

std::uint32_t Word(const std::uint8_t* p) { return static_cast<std::uint32_t>(p[0] | p[1] << 8); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using morvo::kDuplicateSlots;
  static const morvo::testing::TempDir dir;
  dir.WriteFile(morvo::kDuplicateFileName,
                std::string_view(reinterpret_cast<const char*>(data), size));
  morvo::DuplicateSettings settings;
  settings.detect = true;
  settings.systemDir = dir.path();
  morvo::DuplicateRing ring;
  morvo::LoadDuplicates(ring, settings);
  Require(morvo::DuplicatesLoaded(ring));
  Require(morvo::DuplicateIndexIsConsistent(ring));

  const std::size_t n = size / 4;
  const std::size_t m = n < kDuplicateSlots ? n : kDuplicateSlots;
  for (std::size_t slot = 0; slot < kDuplicateSlots; ++slot) {
    std::uint32_t expected = 0;
    if (slot >= kDuplicateSlots - m) {
      const std::size_t i = slot - (kDuplicateSlots - m);
      expected = Word(data + 2 * i) << 16 | Word(data + 2 * n + 2 * i);
    }
    Require(morvo::DuplicateSlotKey(ring, slot) == expected);
  }

  // Keys from the file itself are found (unless 0); the first word pairs
  // are entered again as new keys and committed.
  for (std::size_t i = 0; i < m && i < 64; ++i) {
    const std::uint32_t key = morvo::DuplicateSlotKey(ring, kDuplicateSlots - m + i);
    Require(morvo::CheckDuplicateKey(ring, key) == (key != 0 ? 1 : 0));
    const int held = morvo::FindDuplicateSlot(ring, ~key) >= 0 ? 1 : 0;
    Require(morvo::CheckDuplicateKey(ring, ~key) == held);
  }
  morvo::CommitDuplicates(ring);
  std::uint32_t before[kDuplicateSlots];
  for (std::size_t slot = 0; slot < kDuplicateSlots; ++slot)
    before[slot] = morvo::DuplicateSlotKey(ring, (ring.committedIndex + slot) % kDuplicateSlots);
  Require(morvo::DuplicateIndexIsConsistent(ring));
  morvo::SaveDuplicates(ring);
  Require(dir.ReadFile(morvo::kDuplicateFileName).size() == morvo::kDuplicateFileSize);

  morvo::LoadDuplicates(ring, settings);
  for (std::size_t slot = 0; slot < kDuplicateSlots; ++slot)
    Require(morvo::DuplicateSlotKey(ring, slot) == before[slot]);
  Require(morvo::DuplicateIndexIsConsistent(ring));
  morvo::SaveDuplicates(ring);
  return 0;
}
