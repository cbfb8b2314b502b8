/*
 * Runs the file helpers on real entries in a temporary directory, then checks return values,
 * console output and what is left on disk. Directory lookups and file patterns have to ignore
 * case, as on DOS. Failures come back in different ways: a missing directory gives false, -1 or 0
 * depending on the helper, and a semaphore that can't be made is passed over without a result.
 */
#include "common/file_helpers.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/dos_names.h"
#include "testing/temp_dir.h"

namespace morvo {
namespace {

TEST(FileHelpers, DirectoryExistsCaseBlindAndLogsTheLabel) {
  testing::TempDir dir;
  dir.MakeDir("Mail/InBound");
  struct Case { std::string path; bool exists; };
  // Either slash and any case must find the directory. The message quotes the path as it was
  // passed, so Mail/Outbound/ keeps its last slash there.
  const Case cases[] = {
      {dir.Sub("Mail/InBound/"), true},
      {dir.Sub("MAIL\\inbound\\"), true},
      {dir.Sub("mail/inbound"), true},  // no separator to drop: taken as it is
      {dir.Sub("Mail/Outbound/"), false},
      {"C:\\", true},
      {"", false},
      {"/", false},  // nothing is left once the separator is dropped
  };
  for (const Case& c : cases) {
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(DirectoryExists(c.path, "inbound"), c.exists) << c.path;
    std::string out = ::testing::internal::GetCapturedStdout();
    if (c.exists)
      EXPECT_EQ(out, "") << c.path;
    else
      EXPECT_NE(out.find("The inbound directory does not exist: " + c.path), std::string::npos)
          << c.path << out;
  }
  dir.WriteFile("file", "x");
  ::testing::internal::CaptureStdout();
  EXPECT_FALSE(DirectoryExists(dir.Sub("file/"), "netmail"));  // a file is no directory
  EXPECT_NE(::testing::internal::GetCapturedStdout().find("The netmail directory"), std::string::npos);
}

TEST(FileHelpers, FreeDiskSpace) {
  testing::TempDir dir;
  EXPECT_GT(FreeDiskSpace(dir.path()), 0);
  EXPECT_GT(FreeDiskSpace("C:"), 0);
  EXPECT_EQ(FreeDiskSpace(dir.Sub("missing/")), -1);
}

TEST(FileHelpers, DeleteMatchingOnlyMatchingRegularFiles) {
  testing::TempDir dir;
  dir.WriteFile("a.pkt", "1");
  dir.WriteFile("B.PKT", "2");
  dir.WriteFile("c.pkt2", "3");
  dir.WriteFile("d.txt", "4");
  // A directory whose name fits the pattern must be neither removed nor counted, which is why the
  // result below is 2 and not 3.
  dir.MakeDir("e.pkt");
  EXPECT_EQ(DeleteMatching(dir.path(), "*.PKT"), 2);
  EXPECT_FALSE(plat::FileExists(dir.Sub("a.pkt")));
  EXPECT_FALSE(plat::FileExists(dir.Sub("B.PKT")));
  EXPECT_TRUE(plat::FileExists(dir.Sub("c.pkt2")));
  EXPECT_TRUE(plat::FileExists(dir.Sub("d.txt")));
  EXPECT_TRUE(plat::DirectoryExists(dir.Sub("e.pkt")));
  EXPECT_EQ(DeleteMatching(dir.Sub("missing"), "*.*"), 0);
}

TEST(FileHelpers, CreateSemaphoreCreatesTruncatesAndIgnoresFailure) {
  testing::TempDir dir;
  CreateSemaphore(dir.path(), "FDRESCAN.NOW", "");
  EXPECT_TRUE(plat::FileExists(dir.Sub("FDRESCAN.NOW")));
  EXPECT_EQ(dir.ReadFile("FDRESCAN.NOW"), "");
  // Longer than the new text, so a write without truncation would leave a tail behind "new".
  dir.WriteFile("mbunlock.now", "old longer text");
  CreateSemaphore(dir.path() + "/", "MBUNLOCK.NOW", "new");
  EXPECT_EQ(dir.ReadFile("mbunlock.now"), "new");  // the existing spelling is kept
  std::vector<plat::DirEntry> entries;
  ASSERT_EQ(plat::FindFiles(dir.path(), "MBUNLOCK.NOW", entries), 0);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "mbunlock.now");
  CreateSemaphore(dir.Sub("missing"), "X.NOW", "text");  // no crash, nothing made
  EXPECT_FALSE(plat::FileExists(dir.Sub("missing/X.NOW")));
}

}  // namespace
}  // namespace morvo
