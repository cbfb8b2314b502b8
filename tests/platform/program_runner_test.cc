// Program lookup, argument vectors and runs of real programs.
#include "platform/program_runner.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/dos_file.h"
#include "platform/dos_names.h"
#include "testing/temp_dir.h"

namespace morvo::plat {
namespace {

using morvo::testing::TempDir;

// Checks how a configured command line becomes a running program. The line is split and filled
// into an argument vector, the program word is looked up with the inbound directory refused, and
// the vector is run, giving a start failure or an exit status. Real files serve as programs, so
// scripts get mode 0755 in a temporary directory. PATH and the current directory belong to the
// whole process and are restored after use.
void WriteScript(const TempDir& t, const std::string& name, const std::string& body) {
  t.WriteFile(name, "#!/bin/sh\n" + body + "\n");
  ASSERT_EQ(chmod(t.Sub(name).c_str(), 0755), 0);
}

// Sets PATH for one test and restores it afterwards.
class PathGuard {
 public:
  // The old value is copied because setenv may invalidate the pointer getenv returned. had_ keeps
  // an unset PATH apart from an empty one, which must be restored differently.
  explicit PathGuard(const std::string& path) {
    const char* old = getenv("PATH");
    had_ = old != nullptr;
    if (had_) old_ = old;
    setenv("PATH", path.c_str(), 1);
  }
  ~PathGuard() {
    if (had_) {
      setenv("PATH", old_.c_str(), 1);
    } else {
      unsetenv("PATH");
    }
  }

 private:
  bool had_ = false;
  std::string old_;
};

TEST(ProgramRunner, BuildCommandArguments) {
  struct Case {
    const char* command;
    const char* archive;
    const char* fileArg;
    std::vector<std::string> argv;
  };
  // The command is split into words before %a and %f are filled, so a space or semicolon in a name
  // stays inside one argument. With neither placeholder, the archive and the file argument are
  // appended. A separator at the end of the file argument is dropped first: -o%f/x with /d/ gives
  // -o/d/x, not -o/d//x.
  const Case cases[] = {
      {"zip -9 -j -q", "/out/0000ffff.mo1", "/out/1.pkt",
       {"zip", "-9", "-j", "-q", "/out/0000ffff.mo1", "/out/1.pkt"}},
      {"unzip  -o -j\t%a -d %f", "/in/a b.mo1", "/in/", {"unzip", "-o", "-j", "/in/a b.mo1", "-d", "/in"}},
      {"arj e -y %a", "/in/x.we0", "/in", {"arj", "e", "-y", "/in/x.we0"}},  // %a without %f: nothing appended
      {"rar x -o+ %a %f\\", "/in/x;rm -rf ~.fr0", "C:\\IN\\", {"rar", "x", "-o+", "/in/x;rm -rf ~.fr0", "C:\\IN\\"}},
      {"uc e -f %a #%f", "/in/x.sa0", "/in", {"uc", "e", "-f", "/in/x.sa0", "#/in"}},
      {"zoo e:O %a %f", "/in/x.su0", "", {"zoo", "e:O", "/in/x.su0"}},  // empty file argument is dropped
      {"lha", "/in/x.th0", "", {"lha", "/in/x.th0"}},
      {"arc xw %a", "/in/%f.mo0", "/in", {"arc", "xw", "/in/%f.mo0"}},  // a filled name is not rescanned
      {"tool -o%f/x", "/a", "/d/", {"tool", "-o/d/x"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv;
    EXPECT_EQ(BuildCommandArguments(c.command, c.archive, c.fileArg, argv), 0) << c.command;
    EXPECT_EQ(argv, c.argv) << c.command;
  }
  std::vector<std::string> argv;
  EXPECT_EQ(BuildCommandArguments("   ", "/a", "/f", argv), -1);
  // The limit counts the joined arguments without the program word. The name takes
  // kMaxArgumentChars - 6, so "-9 -j " with its 6 characters just fits, while "-9 -jq " with 7 is
  // refused.
  std::string longName(kMaxArgumentChars - 6, 'x');
  EXPECT_EQ(BuildCommandArguments("zip %a", longName, "", argv), 0);
  EXPECT_EQ(JoinArguments(argv).size(), kMaxArgumentChars - 6);
  EXPECT_EQ(BuildCommandArguments("zip -9 -j %a", longName, "", argv), 0);  // exactly the limit
  EXPECT_EQ(BuildCommandArguments("zip -9 -jq %a", longName, "", argv), -1);
  EXPECT_EQ(JoinArguments(std::vector<std::string>{"p", "a b", "c"}), "a b c");
}

TEST(ProgramRunner, FindProgramRefusesTheInboundDirectory) {
  TempDir t;
  t.MakeDir("Inbound");
  t.MakeDir("bin");
  WriteScript(t, "Inbound/unzip", "exit 0");
  WriteScript(t, "bin/arj", "exit 0");
  t.WriteFile("bin/notexec", "");
  ASSERT_EQ(symlink(t.Sub("Inbound/unzip").c_str(), t.Sub("bin/lha").c_str()), 0);
  // A link that leads outside the inbound directory is accepted, and the path reported is that of
  // the link, not of its target.
  ASSERT_EQ(symlink("/bin/true", t.Sub("bin/zoo").c_str()), 0);
  ASSERT_EQ(symlink(t.Sub("Inbound").c_str(), t.Sub("inlink").c_str()), 0);
  // The empty entry between the two colons is one that a shell would read as the current
  // directory.
  PathGuard path(t.Sub("Inbound") + "::" + t.Sub("bin") + ":/bin");
  const std::string inbound = t.Sub("inbound");  // the configured spelling may differ
  struct Case { std::string word; int expected; std::string path; };
  const Case cases[] = {
      {"unzip", kProgramRefused, ""},                      // through PATH
      {t.Sub("INBOUND/UNZIP"), kProgramRefused, ""},       // as written
      {t.Sub("inlink/unzip"), kProgramRefused, ""},        // through a linked directory
      {"lha", kProgramRefused, ""},                        // a link into the inbound
      {"arj", kProgramFound, t.Sub("bin/arj")},
      {"zoo", kProgramFound, t.Sub("bin/zoo")},            // a link out of a PATH directory
      {t.Sub("BIN\\ARJ"), kProgramFound, t.Sub("bin/arj")},
      {"true", kProgramFound, "/bin/true"},
      {"notexec", kProgramNotFound, ""},
      {"nosuchprogram", kProgramNotFound, ""},
      {"", kProgramNotFound, ""},
  };
  for (const Case& c : cases) {
    std::string found;
    EXPECT_EQ(FindProgram(c.word, inbound, found), c.expected) << c.word;
    EXPECT_EQ(found, c.path) << c.word;
  }
  // Without a refused directory the inbound copy is found like any other.
  std::string found;
  EXPECT_EQ(FindProgram("unzip", "", found), kProgramFound);
  // A bare word is never looked up in the current directory.
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  // unzip now lies in the current directory but not in PATH, so finding it would mean that the
  // current directory was searched.
  ASSERT_EQ(chdir(t.Sub("Inbound").c_str()), 0);
  {
    PathGuard only("/nonexistent");
    EXPECT_EQ(FindProgram("unzip", "", found), kProgramNotFound);
  }
  ASSERT_EQ(chdir(cwd), 0);
}

TEST(ProgramRunner, ExitStatusSignalsAndStartFailures) {
  TempDir t;
  t.WriteFile("plain.txt", "not a program\n");
  // With execute permission but no program header or #! line, the start fails on the format and
  // not on permission.
  ASSERT_EQ(chmod(t.Sub("plain.txt").c_str(), 0755), 0);
  WriteScript(t, "badinterp", "");
  t.WriteFile("badinterp", "#!/nonexistent/interpreter\n");
  struct Case {
    const char* what;
    std::vector<std::string> argv;
    StartFailure failure;
    int status;
  };
  // A program ended by a signal reports 128 plus the signal's number, so kill -9 gives 137 and
  // TERM gives 143. When the start itself fails, status stays 0 and only failure tells the two
  // apart.
  const Case cases[] = {
      {"true", {"/bin/true"}, StartFailure::None, 0},
      {"false", {"/bin/false"}, StartFailure::None, 1},
      {"exit 7", {"/bin/sh", "-c", "exit 7"}, StartFailure::None, 7},
      {"killed", {"/bin/sh", "-c", "kill -9 $$"}, StartFailure::None, 128 + 9},
      {"terminated", {"/bin/sh", "-c", "kill -TERM $$"}, StartFailure::None, 128 + 15},
      {"missing", {t.Sub("nothere")}, StartFailure::NotFound, 0},
      {"no format", {t.Sub("plain.txt")}, StartFailure::ExecFormat, 0},
      {"missing interpreter", {t.Sub("badinterp")}, StartFailure::NotFound, 0},
      {"empty", {}, StartFailure::InvalidArgument, 0},
  };
  for (const Case& c : cases) {
    RunResult r = RunProgram(c.argv);
    EXPECT_EQ(r.failure, c.failure) << c.what;
    EXPECT_EQ(r.status, c.status) << c.what;
  }
  EXPECT_EQ(RunProgram(std::vector<std::string>{"/bin/true"}, t.Sub("nodir")).failure,
            StartFailure::NoDirectory);
}

TEST(ProgramRunner, ChildSeesArgumentsDirectoryAndNoInheritedFiles) {
  TempDir t;
  t.MakeDir("Work");
  // The script writes to relative names, so its files land in Work only if the child changed
  // directory first. $$ is the shell's own process, so fds.out lists the shell's descriptors and
  // not those of ls.
  WriteScript(t, "bin/args",
              "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > args.out\n"
              "pwd > pwd.out\n"
              "readlink /proc/self/fd/0 > stdin.out\n"
              "ls /proc/$$/fd > fds.out\n");
  DosFile held;
  ASSERT_EQ(DosFile::Open(t.Sub("held.pkt"), kOpenWrite | kOpenCreate, Share::Exclusive, held), 0);
  std::vector<std::string> argv;
  // If a shell read this name, touch would create pwned in the work directory.
  ASSERT_EQ(BuildCommandArguments(t.Sub("bin/args") + " -x %a", "a b;$(touch pwned)'\"", "", argv), 0);
  RunResult r = RunProgram(argv, t.Sub("WORK"));
  ASSERT_EQ(r.failure, StartFailure::None);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(t.ReadFile("Work/args.out"), "[-x]\n[a b;$(touch pwned)'\"]\n");
  EXPECT_EQ(t.ReadFile("Work/pwd.out"), t.Sub("Work") + "\n");
  EXPECT_EQ(t.ReadFile("Work/stdin.out"), "/dev/null\n");
  // The added newline lets the first line match as a whole line too; matching whole lines keeps
  // descriptor 5 from being found inside 15.
  std::string fds = "\n" + t.ReadFile("Work/fds.out");
  EXPECT_EQ(fds.find("\n" + std::to_string(held.Descriptor()) + "\n"), std::string::npos) << fds;
  EXPECT_FALSE(FileExists(t.Sub("Work/pwned")));
}

}  // namespace
}  // namespace morvo::plat
