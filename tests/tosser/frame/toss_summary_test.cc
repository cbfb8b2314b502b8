// The Toss Summary report: the whole text for a run with bad messages,
// Hudson, JAM and pass-through areas, and nodes.
#include "tosser/frame/toss_summary.h"

#include <cstdlib>
#include <ctime>

#include <gtest/gtest.h>

#include "testing/temp_dir.h"

namespace morvo {
namespace {

TEST(TossSummary, WholeReport) {
  // The heading shows local time, so the zone is fixed: 804762307 is Monday 3 July 1995, 9:05:07
  // in UTC.
  setenv("TZ", "UTC", 1);
  tzset();
  TossSummary s;
  // A board number is printed as it is; board 0 becomes "JAM" or "None" depending on the flag.
  // QUIET has neither messages nor dupes and gets no row.
  s.areas = {{12, false, "FIDO.TEST", 3, 1},
             {0, true, "JAM.AREA", 2, 0},
             {0, false, "PASS.THRU", 0, 4},
             {5, false, "QUIET", 0, 0}};
  // The first node only received and the second only sent, so each appears in one list; the third,
  // all zero, appears in neither.
  s.nodes = {{{2, 280, 2, 0}, 5, 1, 2, 0}, {{2, 280, 3, 1}, 0, 0, 0, 7}, {{2, 280, 4, 0}, 0, 0, 0, 0}};
  RunCounters stats;
  stats.baseEchomail = 5;
  stats.baseBad = 2;
  stats.baseDupes = 5;
  // The totals cover the bad messages row too: 4 rows, 2 + 3 + 2 + 0 = 7 messages and 1 + 0 + 4 =
  // 5 dupes.
  const std::string expected =
      "\n----------  Mon  3 Jul 95 9:05, MorvoX 1.02 - Toss Summary\n\n\n"
      "Board  Area name                                           #Msgs  Dupes\n"
      "-----  --------------------------------------------------  -----  -----\n"
      "    3  Bad messages                                            2\n"
      "   12  FIDO.TEST                                               3      1\n"
      "  JAM  JAM.AREA                                                2      0\n"
      " None  PASS.THRU                                               0      4\n"
      "-----  --------------------------------------------------  -----  -----\n"
      "    4                                                          7      5\n"
      "\n\nReceived from node        #Msgs  Dupes  Sec V\n"
      "------------------------  -----  -----  -----\n"
      "2:280/2                       5      1      2\n"
      "\n\nSent to node              #Msgs\n"
      "------------------------  -----\n"
      "2:280/3.1                     7\n"
      "\n\n\n";
  EXPECT_EQ(FormatTossSummary(s, stats, 3, 804762307), expected);

  testing::TempDir dir;
  dir.WriteFile("SUMMARY.LOG", "earlier\n");
  // The lower-case name must find the existing SUMMARY.LOG and append to it, keeping the earlier
  // text.
  ASSERT_TRUE(WriteTossSummary(dir.Sub("summary.log"), s, stats, 3, 804762307));
  EXPECT_EQ(dir.ReadFile("SUMMARY.LOG"), "earlier\n" + expected);
  EXPECT_FALSE(WriteTossSummary(dir.Sub("no/dir/S.LOG"), s, stats, 3, 804762307));
}

}  // namespace
}  // namespace morvo
