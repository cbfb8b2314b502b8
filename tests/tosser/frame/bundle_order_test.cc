// The order Toss unpacks received bundles in: oldest first over all
// weekday searches, read-only bundles left alone, names matched case-blind.
#include <sys/stat.h>
#include <utime.h>

#include <string>

#include <gtest/gtest.h>

#include "common/run_state.h"
#include "testing/temp_dir.h"
#include "tosser/frame/command_frame.h"

namespace morvo {
namespace {

constexpr std::int64_t kMonday10 = 1767002400;  // any fixed moment; only the order counts

void Bundle(const testing::TempDir& dir, const std::string& name, std::int64_t mtime) {
  dir.WriteFile(name, "PK");
  struct utimbuf t = {static_cast<time_t>(mtime), static_cast<time_t>(mtime)};
  ASSERT_EQ(utime(dir.Sub(name).c_str(), &t), 0);
}

std::string Order(const testing::TempDir& dir) {
  std::string out;
  for (const plat::DirEntry& e : FindInboundBundles(dir.path() + "/")) out += e.name + " ";
  return out;
}

TEST(InboundBundles, OldestFirstAcrossTheWeekdaySearches) {
  gTossError = 0;
  gStopFlag = 0;
  testing::TempDir dir;
  Bundle(dir, "00010002.MO0", kMonday10);
  Bundle(dir, "00010002.su1", kMonday10 - 25 * 3600);  // the Sunday before, 09:00
  Bundle(dir, "00010002.TU0", kMonday10 - 48 * 3600);
  ASSERT_EQ(chmod(dir.Sub("00010002.TU0").c_str(), 0444), 0);  // read-only: left untouched
  Bundle(dir, "00010003.WE0", kMonday10 - 3600);                 // Wednesday's, but older
  Bundle(dir, "00010003.FR5", kMonday10 + 10);
  Bundle(dir, "00010003.PKT", kMonday10 - 99999);                // not a bundle
  Bundle(dir, "00010003.MOX1", kMonday10 - 99999);               // extension too long
  EXPECT_EQ(Order(dir), "00010002.su1 00010003.WE0 00010002.MO0 00010003.FR5 ");
}

TEST(InboundBundles, EqualTimesInReverseSearchOrderAndStopFlag) {
  gTossError = 0;
  gStopFlag = 0;
  testing::TempDir dir;
  Bundle(dir, "A.MO0", kMonday10);
  Bundle(dir, "B.MO1", kMonday10);
  Bundle(dir, "C.SA0", kMonday10);
  // The searches run SU .. SA and each returns its names sorted.
  EXPECT_EQ(Order(dir), "C.SA0 B.MO1 A.MO0 ");
  gStopFlag = 1;
  EXPECT_EQ(Order(dir), "");
  gStopFlag = 0;
  gTossError = kTossErrorDisk;
  EXPECT_EQ(Order(dir), "");
  gTossError = 0;
}

}  // namespace
}  // namespace morvo
