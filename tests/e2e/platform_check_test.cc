// The CI check that keeps the operating system inside platform/: run on a
// tree with violations planted in every form it must catch, and beside
// them the forms it must let pass.
#include <gtest/gtest.h>

#include <string>

#include "testing/child_process.h"
#include "testing/temp_dir.h"
#include "tests/e2e/toss_system.h"

namespace morvo {
namespace {

TEST(PlatformCheck, CatchesEveryPlantedViolationAndOnlyThose) {
  testing::TempDir tree;
  struct File {
    const char* path;
    const char* text;
    bool caught;
  };
  const File files[] = {
      {"common/quoted.cc", "#include \"unistd.h\"\n", true},
      {"common/angle.h", "#  include <sys/stat.h>\n", true},
      {"tosser/streams.cc", "#include <fstream>\n", true},
      {"tosser/fs.cc", "namespace fs = std::filesystem;\n", true},
      {"msgbase/rename.cc", "void F() { (void)std::rename(\"a\", \"b\"); }\n", true},
      {"msgbase/remove.cc", "void F(const char* p) { if (::remove(p) != 0) return; }\n", true},
      {"recovery/pid.cc", "int F() { return getpid(); }\n", true},
      {"tools/stdio.cc", "void F() { FILE* f = fopen(\"x\", \"r\"); }\n", true},
      // Not compiled from git's list alone: a file git would ignore.
      {"setup/scratch.cc", "#include <dirent.h>\n", true},
      {"platform/dos_file.cc", "#include <unistd.h>\nint F() { return getpid(); }\n", false},
      {"tests/t.cc", "#include <unistd.h>\n", false},
      {"testing/helper.cc", "#include <fstream>\n", false},
      {"common/fine.cc",
       "#include <cstdio>\n#include <csignal>\n"
       "void F(File& f, std::vector<int>& v) {\n"
       "  (void)f.Truncate(0);  // not fopen( nor getpid()\n"
       "  v.erase(std::remove(v.begin(), v.end(), 0), v.end());\n"
       "  plat::RenameFile(a, b); other::stat(x); p->open(y);\n"
       "}\n",
       false},
      {"build-x/CMakeCache.txt", "", false},
      {"build-x/generated.cc", "#include <unistd.h>\n", false},
  };
  for (const File& f : files) tree.WriteFile(f.path, f.text);
  tree.WriteFile(".gitignore", "setup/scratch.cc\n");
  const testing::ProcessResult r = testing::RunProcess(
      {"/bin/bash", toss_e2e::SourceDir() + "/.ci/check-platform-includes.sh", tree.path()});
  EXPECT_EQ(r.exitCode, 1) << r.output;
  for (const File& f : files) {
    const bool listed = r.output.find(std::string(f.path) + ":") != std::string::npos;
    EXPECT_EQ(listed, f.caught) << f.path << "\n" << r.output;
  }

  // The project's own tree passes.
  const testing::ProcessResult own =
      testing::RunProcess({"/bin/bash", toss_e2e::SourceDir() + "/.ci/check-platform-includes.sh"});
  EXPECT_EQ(own.exitCode, 0) << own.output;
}

}  // namespace
}  // namespace morvo
