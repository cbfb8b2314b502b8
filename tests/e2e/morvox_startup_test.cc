// The real morvox: usage texts, About, switch checking, the configuration
// checks with their messages and errorlevels, and a run on a valid system.
#include <sys/stat.h>

#include <array>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/bytes.h"
#include "common/config_record.h"
#include "testing/child_process.h"
#include "testing/system_builder.h"
#include "testing/temp_dir.h"

namespace morvo {
namespace {

using testing::RunProcess;

// Binary mode matters here, as this also reads the morvox executable that the last test copies. An
// unreadable file gives an empty string.
std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Runs the built program on the system directory named by MORVO. Tests of how that directory is
// found call RunProcess themselves.
testing::ProcessResult Morvox(const std::vector<std::string>& args, const std::string& systemDir) {
  std::vector<std::string> argv = {testing::BuiltProgram("morvox")};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProcess(argv, {"MORVO=" + systemDir});
}

TEST(MorvoxCommandLine, UsageAboutAndSwitches) {
  // Commands that need the configuration stop with "Can't read Morvo.CFG", which makes that text a
  // sign of how far a run got.
  testing::TempDir empty;  // no configuration: only texts that need none may succeed
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::vector<std::string> shown;
    std::vector<std::string> notShown;
  };
  // Errorlevel 4 stands for both a bad switch and an unreadable configuration, so the texts tell
  // them apart. "toss /C" must stop at the switch, while "toss /BB" must get past it and fail on
  // the configuration. For "scan /x /e /y" the bad switches are listed last to first, and /e is
  // accepted.
  const Case cases[] = {
      {{}, 0, {"Usage:\n\n   Morvo <command> [parameters]", "   Mgr      Only process AreaMgr requests\n"}, {}},
      {{"Tossing"}, 0, {"Enter 'Morvo <command> ?' for more information"}, {}},
      {{"about"}, 0, {"About Morvo:\n\n    Version          : MorvoX 1.02\n", "    Max. areas       : 4096\n",
                      "    Max. nodes       : 512\n", "Operating system : Linux"}, {}},
      {{"A"}, 0, {"About Morvo:"}, {}},
      {{"toss", "?"}, 0, {"    Morvo Toss [/A] [/B]\n"}, {"Can't read"}},
      {{"T", "/?"}, 0, {"    /B   Also scan bad message directory"}, {"Can't read"}},
      {{"SCAN", "?x"}, 0, {"    /S   Scan the entire message base (ignore EchoMail.BBS/JAM and NetMail.BBS)\n"}, {}},
      {{"i", "x?"}, 0, {"    Morvo Import [/A]\n"}, {}},
      {{"Pack", "?"}, 0, {"[VIA <node>] [/A] [/C] [/H] [/O] [/I] [/L]]"}, {}},
      {{"mgr", "?"}, 0, {"    Morvo Mgr\n\nSwitches:\n\n    None\n"}, {}},
      {{"toss", "/C"}, 4, {"Illegal switch: /C\n", "Bad parameters\n", "Exiting with errorlevel 4\n"}, {"Can't read"}},
      {{"mgr", "/a"}, 4, {"Illegal switch: /a\n", "Bad parameters"}, {}},
      {{"scan", "/x", "/e", "/y"}, 4, {"Illegal switch: /y\nIllegal switch: /x\n", "Bad parameters"}, {}},
      // A switch that is not one letter is shown and ignored: the run goes on to the configuration.
      {{"toss", "/BB"}, 4, {"Illegal switch: /BB\n", "Can't read Morvo.CFG: "}, {"Bad parameters"}},
      {{"toss", "/a", "/B"}, 4, {"Can't read Morvo.CFG: "}, {"Illegal", "Exiting with errorlevel"}},
  };
  for (const Case& c : cases) {
    std::string what;
    for (const std::string& a : c.args) what += a + " ";
    const testing::ProcessResult r = Morvox(c.args, empty.path());
    EXPECT_EQ(r.exitCode, c.exitCode) << what << "\n" << r.output;
    // Several of these strings span line ends, so they also fix the order of the lines and the
    // blank lines between them.
    for (const std::string& s : c.shown)
      EXPECT_NE(r.output.find(s), std::string::npos) << what << " lacks: " << s << "\n" << r.output;
    for (const std::string& s : c.notShown)
      EXPECT_EQ(r.output.find(s), std::string::npos) << what << " shows: " << s;
    // Not a terminal: plain lines, no escape sequences.
    EXPECT_EQ(r.output.find('\x1b'), std::string::npos) << what;
  }
}

TEST(MorvoxConfiguration, BrokenConfigurationsAreRefused) {
  struct Case {
    const char* what;
    // Changes the record before it is encoded, or the number of bytes of it that are written; a
    // size of 0 means no file at all. The lambdas must capture nothing, or they would not convert
    // to this function pointer.
    void (*change)(const testing::TempDir& dir, ConfigRecord& c, std::size_t& size);
    std::vector<std::string> shown;
    std::vector<std::string> notShown;
  };
  // Each change breaks a valid system in one place, except where two faults are needed to show
  // which is reported first. The version cases differ in their advice: 0.36 is told that running
  // Sarvek updates the files, 0.93 and 1.94 are not.
  const Case cases[] = {
      // The message names the file tried, as it is spelled on disk.
      {"7999 bytes", [](const testing::TempDir&, ConfigRecord&, std::size_t& size) { size = 7999; },
       {"Can't read Morvo.CFG: ", "/MORVO.CFG\n"}, {}},
      {"8191 bytes", [](const testing::TempDir&, ConfigRecord&, std::size_t& size) { size = 8191; },
       {"Can't read Morvo.CFG: ", "/MORVO.CFG\n"}, {}},
      {"no file", [](const testing::TempDir&, ConfigRecord&, std::size_t& size) { size = 0; },
       {"Can't read Morvo.CFG: ", "/Morvo.CFG\n"}, {}},
      {"version 0.36",
       [](const testing::TempDir&, ConfigRecord& c, std::size_t&) { c.versionMinor = 36; },
       {"ERROR: Morvo.CFG is not created by Sarvek 0.94 or later.\n"
        "Running Sarvek will update the config files.\n"},
       {}},
      {"version 0.93",
       [](const testing::TempDir&, ConfigRecord& c, std::size_t&) { c.versionMinor = 93; },
       {"ERROR: Morvo.CFG is not created by Sarvek 0.94 or later.\n"},
       {"Running Sarvek"}},
      {"version 1.94",
       [](const testing::TempDir&, ConfigRecord& c, std::size_t&) { c.versionMajor = 1; },
       {"ERROR: Morvo.CFG is not created by Sarvek 0.94 or later.\n"}, {"Running Sarvek"}},
      {"no main address",
       [](const testing::TempDir&, ConfigRecord& c, std::size_t&) { c.akaList[0].address.zone = 0; },
       {"Main nodenumber not defined in Sarvek\n"}, {}},
      {"empty inbound",
       [](const testing::TempDir&, ConfigRecord& c, std::size_t&) { c.inPath[0] = 0; },
       {"Not all required subdirectories are defined in Sarvek\n"}, {}},
      {"empty message base",
       [](const testing::TempDir&, ConfigRecord& c, std::size_t&) { c.bbsPath[0] = 0; },
       {"Not all required subdirectories are defined in Sarvek\n"}, {}},
      {"missing outbound directory",
       [](const testing::TempDir& d, ConfigRecord& c, std::size_t&) {
         // The path lies inside the temporary directory and is not created, so it is certain to be
         // missing on the machine that runs the test.
         SetFixedText(c.outPath, sizeof c.outPath, d.Sub("gone/"));
       },
       {"The outbound directory does not exist: ", "/gone/\nPlease enter the required subdirectories first\n"},
       {"inbound directory"}},
      {"missing netmail directory tested first",
       [](const testing::TempDir& d, ConfigRecord& c, std::size_t&) {
         // Both directories are missing, but just the netmail one may be reported: the check stops
         // at the first fault, and netmail comes before inbound.
         SetFixedText(c.netPath, sizeof c.netPath, d.Sub("gone1/"));
         SetFixedText(c.inPath, sizeof c.inPath, d.Sub("gone2/"));
       },
       {"The netmail directory does not exist: ", "/gone1/\nPlease enter"}, {"inbound directory"}},
      {"missing personal-mail directory",
       [](const testing::TempDir& d, ConfigRecord& c, std::size_t&) {
         // A personal-mail path that is filled in must exist. An empty one is accepted, as the
         // test of the valid system shows.
         SetFixedText(c.pmailPath, sizeof c.pmailPath, d.Sub("pm/"));
       },
       {"The personal mail directory does not exist: ", "/pm/\nPlease enter the required subdirectories first\n"},
       {}},
      {"missing AREAS.GLD directory",
       [](const testing::TempDir& d, ConfigRecord& c, std::size_t&) {
         SetFixedText(c.autoGoldEdAreasPath, sizeof c.autoGoldEdAreasPath, d.Sub("gold/"));
       },
       {"The AREAS.GLD directory does not exist: ", "/gold/\nPlease enter the required subdirectories first\n"},
       {}},
  };
  for (const Case& c : cases) {
    testing::TempDir dir;
    ConfigRecord config = testing::BuildSystem(dir.path());
    // Starts as the full size, so cases that leave it alone write a complete file. A change may
    // lower it but must not raise it, because the bytes are taken from an image of kConfigSize.
    std::size_t size = kConfigSize;
    // The change has to come before EncodeConfig, or the edited fields would not reach the file.
    c.change(dir, config, size);
    std::array<std::uint8_t, kConfigSize> image{};
    EncodeConfig(config, image);
    // BuildSystem has already set up the system, so the case without a configuration has to delete
    // the file, not merely skip writing it.
    if (size == 0)
      std::remove(dir.Sub("MORVO.CFG").c_str());
    else
      dir.WriteFile("MORVO.CFG", std::string(reinterpret_cast<const char*>(image.data()), size));
    const testing::ProcessResult r = Morvox({"toss"}, dir.path());
    EXPECT_EQ(r.exitCode, 4) << c.what << "\n" << r.output;
    for (const std::string& s : c.shown)
      EXPECT_NE(r.output.find(s), std::string::npos) << c.what << " lacks: " << s << "\n" << r.output;
    for (const std::string& s : c.notShown)
      EXPECT_EQ(r.output.find(s), std::string::npos) << c.what << " shows: " << s;
    // Refused before the lock and the log: nothing else was done.
    EXPECT_EQ(dir.ReadFile("msgbase/MORVO.LOC"), "") << c.what;
    EXPECT_EQ(dir.ReadFile("MORVO.LOG"), "") << c.what;
    // That closing line belongs to the refusal of bad switches, as with "toss /C" above. A refused
    // configuration ends with the same errorlevel but without the line.
    EXPECT_EQ(r.output.find("Exiting with errorlevel"), std::string::npos) << c.what;
  }
}

TEST(MorvoxConfiguration, ValidSystemRunsWithNamesInAnyCase) {
  testing::TempDir dir;
  testing::SystemOptions options;
  options.logStyle = 3;
  ConfigRecord config = testing::BuildSystem(dir.path(), options);
  // An empty personal-mail path is not tested; the file is found case-blind.
  config.pmailPath[0] = 0;
  // The file is written again because the path was emptied after BuildSystem had returned its
  // record.
  ASSERT_TRUE(testing::WriteConfigFile(dir.path(), config));
  // The rename leaves just the lower-case name on disk, so on a case-sensitive file system an
  // exact lookup of MORVO.CFG would fail and the run would end with 4.
  ASSERT_EQ(std::rename(dir.Sub("MORVO.CFG").c_str(), dir.Sub("morvo.cfg").c_str()), 0);
  const testing::ProcessResult r = Morvox({"T", "/b", "/A"}, dir.path());
  EXPECT_EQ(r.exitCode, 0) << r.output;
  // With /B the bad message board comes first and the normal toss follows in the same run. One
  // string covers both lines, which fixes their order.
  EXPECT_NE(r.output.find("Tossing messages from bad message board...\n\nTossing messages...\n"),
            std::string::npos)
      << r.output;
  const std::string log = dir.ReadFile("MORVO.LOG");
  // The command was given as "T /b /A", yet the log shows the full command name and the switches
  // in upper case and alphabetical order.
  EXPECT_NE(log.find("MORVO  MorvoX 1.02 - TOSS /A /B\n"), std::string::npos) << log;
  // The new system holds no mail, so the counts here and in the next line are zero.
  EXPECT_NE(log.find("MORVO  Netmail: 0,  Personal: 0,  Hudson: 0,  JAMbase: 0\n"), std::string::npos);
  EXPECT_NE(log.find("MORVO  Msgbase net: 0, echo: 0, dup: 0, bad: 0\n"), std::string::npos);
  EXPECT_NE(log.find("MORVO  Active:  0:0"), std::string::npos);
  EXPECT_EQ(log.find('\r'), std::string::npos);  // text mode is LF on Linux
}

TEST(MorvoxSystemDirectory, ExecutableDirectoryWhenItHoldsTheConfiguration) {
  testing::TempDir dir;
  testing::BuildSystem(dir.path());
  const std::string program = testing::BuiltProgram("morvox");
  // The program is copied next to MORVO.CFG, so that its own directory is a system directory. The
  // copy is made from bytes alone, hence the chmod below before it can be started.
  dir.WriteFile("morvox", ReadWhole(program));
  ASSERT_EQ(chmod(dir.Sub("morvox").c_str(), 0755), 0);
  // An empty MORVO counts as unset.
  testing::ProcessResult r = RunProcess({dir.Sub("morvox"), "toss"}, {"MORVO="});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  // The log is written in the directory of the copy, which shows that this directory was used and
  // not merely that the run succeeded.
  EXPECT_NE(dir.ReadFile("MORVO.LOG").find("MorvoX 1.02 - TOSS"), std::string::npos);
  // MORVO wins over the executable's directory.
  testing::TempDir other;
  // The copy still has a valid configuration beside it, but MORVO names an empty directory.
  // Errorlevel 4 therefore proves that the variable decides and that there is no falling back to
  // the executable's directory.
  r = RunProcess({dir.Sub("morvox"), "toss"}, {"MORVO=" + other.path()});
  EXPECT_EQ(r.exitCode, 4);
  EXPECT_NE(r.output.find("Can't read Morvo.CFG"), std::string::npos);
}

}  // namespace
}  // namespace morvo
