// morvo-mksystem, the helper that writes a fresh system directory: its
// usage is shown, never taken for the directory to write.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dos_names.h"
#include "testing/child_process.h"
#include "testing/temp_dir.h"

namespace morvo {
namespace {

// Each case starts the helper in an empty working directory of its own, so a relative name such as
// "sys", or an option mistaken for a directory, would show up there as a new entry.
TEST(MkSystem, OptionsAreNeverTakenForTheDirectory) {
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    const char* shown;
  };
  const Case cases[] = {
      {{"--help"}, 0, "usage: morvo-mksystem DIR [--absolute]"},
      {{"-h"}, 0, "usage: morvo-mksystem DIR [--absolute]"},
      {{"--absolute"}, 2, "usage:"},
      {{"sys", "--relative"}, 2, "usage:"},
      {{}, 2, "usage:"},
      {{"sys"}, 0, "System directory written: sys"},
  };
  for (const Case& c : cases) {
    testing::TempDir cwd;
    std::vector<std::string> argv = {testing::BuiltProgram("morvo-mksystem")};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const testing::ProcessResult r = testing::RunProcess(argv, {}, cwd.path());
    // The empty list is tested first, because indexing args[0] of an empty vector is undefined.
    const std::string what = c.args.empty() ? "(none)" : c.args[0];
    EXPECT_EQ(r.exitCode, c.exitCode) << what << "\n" << r.output;
    EXPECT_NE(r.output.find(c.shown), std::string::npos) << what << "\n" << r.output;
    std::vector<plat::DirEntry> made;
    (void)plat::FindFiles(cwd.path(), "*", made, true);
    // An exit code of 0 is not enough to expect a directory: "--help" and "-h" also end with 0 but
    // must leave nothing. The case "sys --relative" ends with 2 and expects 0 entries, so the bad
    // option has to be noticed before "sys" is created.
    EXPECT_EQ(made.size(), c.exitCode == 0 && c.args.size() == 1 && c.args[0] == "sys" ? 1u : 0u)
        << what << ": nothing but the system directory is written";
  }
}

}  // namespace
}  // namespace morvo
