// Archive detection against signatures and against files the real
// archivers make; the command split with its PATH lookup and the refusal
// of programs inside the inbound directory; the launcher's argument
// vector, parameter file, exit codes and signals.
#include "tosser/bundles/archivers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/archiver_table.h"
#include "platform/dos_error.h"
#include "platform/dos_names.h"
#include "platform/dos_system.h"
#include "tests/tosser/bundles/bundle_test_util.h"

namespace morvo {
namespace {

using bundle_test::BundleFixture;
using bundle_test::HaveProgram;
using bundle_test::RunTool;

// Fills `size` bytes with 0x20 and lays `lead` over them from offset `at`. The writes are
// unchecked, so `at` plus the length of `lead` must not exceed `size`. For example, four lead
// bytes with size 25 and `at` 20 fill offsets 20 to 23 and leave one filler byte at 24.
std::vector<std::uint8_t> Image(std::initializer_list<int> lead, std::size_t size,
                                std::size_t at = 0) {
  std::vector<std::uint8_t> b(size, 0x20);
  std::size_t i = at;
  for (int v : lead) b[i++] = static_cast<std::uint8_t>(v);
  return b;
}

TEST(DetectArchive, SignaturesAndLengthLimits) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> head;
    int method;
  };
  // Near-miss pairs pin the length limits: 0x1A headers pass at 29 bytes and fail at 28, LZH
  // passes at 7 and fails at 6. ZOO needs 25 bytes although its signature already ends at offset
  // 23.
  const Case cases[] = {
      {"ARC", Image({0x1A, 0x08}, 29), kArcArc},
      {"ARC 28 bytes", Image({0x1A, 0x05}, 28), -1},
      {"PAK", Image({0x1A, 0x0A}, 29), kArcPak},
      {"PAK 19", Image({0x1A, 19}, 40), kArcPak},
      {"0x1A 20", Image({0x1A, 20}, 40), -1},
      {"ZIP", Image({'P', 'K', 3, 4}, 4), kArcZip},
      {"ZIP spanned marker", Image({'P', 'K', 7, 8}, 30), -1},
      {"LZH", Image({0, 0, '-', 'l', 'h', '5', '-'}, 7), kArcLzh},
      {"LZH 6 bytes", Image({0, 0, '-', 'l', 'h', '5'}, 6), -1},
      {"ZOO", Image({0xDC, 0xA7, 0xC4, 0xFD}, 25, 20), kArcZoo},
      {"ZOO 24 bytes", Image({0xDC, 0xA7, 0xC4, 0xFD}, 24, 20), -1},
      {"ARJ", Image({0x60, 0xEA}, 2), kArcArj},
      {"SQZ", Image({'H', 'L', 'S', 'Q'}, 4), kArcSqz},
      {"UC2", Image({'U', 'C', '2', 0x1A}, 4), kArcUc2},
      {"RAR", Image({'R', 'a', 'r', '!', 0x1A, 7, 0}, 7), kArcRar},
      {"RAR5 is no RAR 1.5-4 header", Image({'R', 'a', 'r', '!', 0x1A, 7, 1}, 8), -1},
      {"one byte", Image({0x60}, 1), -1},
      {"text", Image({'H', 'e', 'l', 'l', 'o'}, 60), -1},
      // RAR is tested before ARJ/ZIP; a ZIP with a ZOO signature at 20 stays ZIP.
      {"ZIP before ZOO", [] { auto b = Image({0xDC, 0xA7, 0xC4, 0xFD}, 29, 20);
                              b[0] = 'P'; b[1] = 'K'; b[2] = 3; b[3] = 4; return b; }(), kArcZip},
  };
  for (const Case& c : cases) EXPECT_EQ(DetectArchiveBytes(c.head), c.method) << c.what;
}

class ArchiverTest : public BundleFixture {};

TEST_F(ArchiverTest, DetectsFilesMadeByRealArchivers) {
  const std::string work = dir_.Sub("work");
  dir_.WriteFile("work/0000ABCD.PKT", bundle_test::PacketBody("detect"));
  struct Maker {
    const char* program;
    std::vector<std::string> argv;
    int method;
  };
  // The archive path must stay the second to last word of each argv, because the detection check
  // below picks it by that position. 7z expects -1: its format is none of the detected ones.
  const Maker makers[] = {
      {"zip", {"zip", "-j", "-q", work + "/b.zip", work + "/0000ABCD.PKT"}, kArcZip},
      {"arj", {"arj", "a", "-e", "-y", work + "/b.arj", work + "/0000ABCD.PKT"}, kArcArj},
      {"arc", {"arc", "a", work + "/b.arc", work + "/0000ABCD.PKT"}, kArcArc},
      {"7z", {"7z", "a", "-bd", work + "/b.7z", work + "/0000ABCD.PKT"}, -1},
  };
  for (const Maker& m : makers) {
    // A missing archiver fails the test instead of skipping it, but the loop goes on so that the
    // others are still checked.
    if (!HaveProgram(m.program)) {
      ADD_FAILURE() << m.program << " is not installed (.ci/packages.d/bundles.txt)";
      continue;
    }
    ASSERT_TRUE(RunTool(m.argv, work)) << m.program;
    EXPECT_EQ(DetectArchiveType(m.argv[m.argv.size() - 2]), m.method) << m.program;
  }
  EXPECT_EQ(DetectArchiveType(work + "/0000ABCD.PKT"), -1);
  // A file that does not exist gives the same -1 as one whose format is not recognised, so callers
  // cannot tell the two apart by the result.
  EXPECT_EQ(DetectArchiveType(work + "/missing.mo1"), -1);
  // Case-blind: a Linux mailer's lower-case name is the same file.
  EXPECT_EQ(DetectArchiveType(work + "/B.ZIP"), kArcZip);
}

TEST_F(ArchiverTest, SplitFindsProgramsInPathAndRefusesTheInbound) {
  std::string program, arguments;
  ASSERT_EQ(SplitCommand("zip -j -q", program, arguments), 0);
  EXPECT_EQ(program.front(), '/');
  // Only the last four characters are compared, since the directory in which PATH finds zip
  // differs between machines.
  EXPECT_EQ(program.substr(program.size() - 4), "/zip");
  EXPECT_EQ(arguments, "-j -q");
  ASSERT_EQ(SplitCommand("arc", program, arguments), 0);
  EXPECT_EQ(arguments, "");

  // A program planted in the inbound directory is refused, as found
  // through PATH and as named directly, also through a symbolic link.
  const std::string planted = Inbound() + "/evilzip";
  // A copy of a working program is planted, so the refusal has to come from where it lies and not
  // from a file that cannot be run.
  ASSERT_TRUE(RunTool({"cp", "/bin/true", planted}));
  const std::string oldPath = plat::GetEnvironment("PATH");
  // PATH belongs to the whole process, so it is put back before any expectation is checked; the
  // result waits in `viaPath`.
  setenv("PATH", (Inbound() + ":" + oldPath).c_str(), 1);
  const int viaPath = SplitCommand("evilzip -x", program, arguments);
  setenv("PATH", oldPath.c_str(), 1);
  EXPECT_EQ(viaPath, -1);
  EXPECT_NE(console_.find("evilzip not found"), std::string::npos) << console_;
  EXPECT_EQ(SplitCommand(planted + " -x", program, arguments), -1);
  // The link itself lies outside the inbound directory; only following it to its target gives a
  // reason to refuse it.
  ASSERT_TRUE(RunTool({"ln", "-s", planted, dir_.Sub("link")}));
  EXPECT_EQ(SplitCommand(dir_.Sub("link"), program, arguments), -1);

  EXPECT_EQ(SplitCommand("no-such-archiver a", program, arguments), -1);
  EXPECT_NE(console_.find("no-such-archiver not found"), std::string::npos);
  EXPECT_EQ(SplitCommand("", program, arguments), -1);
}

TEST_F(ArchiverTest, NamesWithBlanksAndShellCharactersStayOneArgument) {
  std::string touch, arguments;
  ASSERT_EQ(SplitCommand("touch", touch, arguments), 0);
  // touch creates a file for each word it receives, so the files that exist afterwards show how
  // the arguments were split. Had a shell read this name, its part after the semicolon would have
  // run as a second command.
  const std::string archive = dir_.Sub("a b;touch INJECTED$(id)'`.mo1");
  const std::string file = dir_.Sub("x y|z&.PKT");
  // No placeholder: archive and file appended as words of their own.
  ASSERT_EQ(RunArchiver("ZIP", touch, "", archive, file), 0);
  EXPECT_TRUE(plat::FileExists(archive));
  EXPECT_TRUE(plat::FileExists(file));
  // "%a" alone: nothing appended; a filled word keeps its neighbours.
  ASSERT_EQ(RunArchiver("ZIP", touch, "%a.done", archive, dir_.Sub("never")), 0);
  EXPECT_TRUE(plat::FileExists(archive + ".done"));
  // This file would exist if the second name were still appended although the command has a
  // placeholder.
  EXPECT_FALSE(plat::FileExists(dir_.Sub("never")));
  // "%f" loses one trailing separator.
  ASSERT_EQ(RunArchiver("ZIP", touch, "%f.f", archive, dir_.Sub("dirarg") + "/"), 0);
  // "dirarg/" put into "%f.f" gives "dirarg.f"; with the separator kept it would have become
  // "dirarg/.f".
  EXPECT_TRUE(plat::FileExists(dir_.Sub("dirarg.f")));
  // Both the temp directory and the current directory are searched, as an injected command with a
  // relative name would write to wherever it ran.
  EXPECT_FALSE(plat::FileExists(dir_.Sub("INJECTED")));
  EXPECT_FALSE(plat::FileExists("INJECTED"));
  EXPECT_EQ(console_.find("SPAWNL"), std::string::npos);  // log only, never on the screen
}

TEST_F(ArchiverTest, ParameterFileHoldsTheCommandWhileTheProgramRuns) {
  std::string cp, arguments;
  ASSERT_EQ(SplitCommand("cp %a %f", cp, arguments), 0);
  // The parameter file itself is passed as the archive, so cp copies it while it runs. That
  // catches contents which are gone once RunArchiver returns.
  const std::string param = SystemFile(kParameterFileName);
  const std::string copy = dir_.Sub("param.copy");
  ASSERT_EQ(RunArchiver("ARJ", cp, arguments, param, copy), 0);
  // The file holds the command after the placeholders are filled: program, archive and file,
  // parted by single blanks and with no line end.
  EXPECT_EQ(dir_.ReadFile("param.copy"), cp + " " + param + " " + copy);
  EXPECT_FALSE(plat::FileExists(param));
}

// Off a terminal an archiver's output reaches the console as plain lines:
// arj's message lines stay, its progress counts (rewritten in place with
// backspaces) do not.
TEST_F(ArchiverTest, ProgressCountsOfArjStayOffAPlainConsole) {
  dir_.WriteFile("outbound/12345678.PKT", std::string(20000, 'p'));
  std::string program, arguments;
  ASSERT_EQ(SplitCommand("arj a -e -y", program, arguments), 0);
  ASSERT_EQ(RunArchiver("ARJ", program, arguments, Outbound() + "/0000FFFF.MO1", Outbound() + "/12345678.PKT"), 0)
      << console_;
  EXPECT_NE(console_.find("Adding    " + Outbound() + "/12345678.PKT\n"), std::string::npos) << console_;
  EXPECT_NE(console_.find("1 file(s)"), std::string::npos) << console_;
  EXPECT_EQ(console_.find('%'), std::string::npos) << console_;
  EXPECT_EQ(console_.find('\b'), std::string::npos) << console_;
}

TEST_F(ArchiverTest, FailuresAreReportedWithTheMethodName) {
  // The shell kills itself with signal 9, which is reported in the shell manner as 128 + 9 = 137.
  dir_.WriteFile("killself.sh", "kill -KILL $$\n");
  std::string program, arguments;
  struct Case {
    const char* command;
    std::string archive;
    const char* shown;
  };
  const Case cases[] = {
      {"false", "x", "Archiving utility for ZIP method reported errorlevel 1"},
      {"sh %a", dir_.Sub("killself.sh"), "Archiving utility for ZIP method reported errorlevel 137"},
      {"touch", std::string(5000, 'n'), "Argument list of ZIP utility is too big"},
  };
  for (const Case& c : cases) {
    // Without this, a message left by the previous case could satisfy the search below.
    console_.clear();
    ASSERT_EQ(SplitCommand(c.command, program, arguments), 0) << c.command;
    EXPECT_EQ(RunArchiver("ZIP", program, arguments, c.archive, "y"), 1) << c.command;
    EXPECT_NE(console_.find(c.shown), std::string::npos) << console_;
    // The parameter file has to be gone after a failed run as well as after a good one.
    EXPECT_FALSE(plat::FileExists(SystemFile(kParameterFileName)));
  }
  // A parameter file that cannot be written: the system directory is gone.
  SetRunDirectories(dir_.path(), dir_.Sub("missing"));
  // The redirected system directory outlasts this test; BundleFixture::SetUp sets it anew for the
  // next one.
  console_.clear();
  ASSERT_EQ(SplitCommand("true", program, arguments), 0);
  // The program would exit 0 if it were started, so the 1 can only come from the parameter file.
  EXPECT_EQ(RunArchiver("ZIP", program, arguments, "a", "b"), 1);
  EXPECT_NE(console_.find("Cannot write parameter data to file MRVX_ARC.$$$"), std::string::npos);
}

}  // namespace
}  // namespace morvo
