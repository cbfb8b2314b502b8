// Path fields on a real directory tree: separators, the trailing '/', no
// drive letters, creating missing levels, the JAM base and file name tests,
// and the text kept as typed.
#include "setup/ui/path_fields.h"

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "setup/ui/edit_field.h"
#include "testing/temp_dir.h"
#include "tests/setup/ui/ui_fixture.h"

namespace morvo::ui {
namespace {

using PathFieldTest = UiTest;

// One editing session. An empty asked list is itself a check: no question may appear on the
// screen.
struct Case {
  const char* what;
  int type;
  std::string typed;            // typed into the empty field
  std::vector<int> answers;     // keys after the first Enter
  std::string result;           // the field afterwards
  std::vector<const char*> asked;
};

// Uses a screen of its own for each case, so the images searched and the keys counted belong to
// that case alone. Typed text, the first Enter and the answers are queued before EditField runs,
// since it reads them without returning in between.
void RunCase(const Case& c) {
  MemoryScreen keys;
  SetScreenBackend(&keys);
  keys.PushText(c.typed);
  keys.PushKey(kKeyEnter);
  for (int k : c.answers) keys.PushKey(k);
  // The size passed on includes the terminator, so the temporary directory's path and the typed
  // tail together must fit in 80 characters.
  char text[81] = {};
  EXPECT_EQ(EditField(text, sizeof text, 5, 5, c.type), kKeyEnter) << c.what;
  EXPECT_EQ(text, c.result) << c.what;
  for (const char* question : c.asked) EXPECT_TRUE(AnyScreenHas(keys, question)) << c.what << ": " << question;
  // The questions end in " ?", so this short text finds whichever one was shown.
  if (c.asked.empty()) {
    EXPECT_FALSE(AnyScreenHas(keys, " ?")) << c.what << ": no question";
  }
  // A key left over means that an expected question was not asked.
  EXPECT_EQ(keys.KeysLeft(), 0u) << c.what;
}

TEST_F(PathFieldTest, DirectoriesInTheirLinuxForm) {
  testing::TempDir dir;
  const std::string t = dir.path();
  dir.MakeDir("mail/in");
  // A known mask makes the modes checked below independent of the caller's environment. With 022,
  // a directory made with 0777 would come out as 0755, so 0750 shows that a narrower mode was
  // requested.
  const mode_t oldMask = umask(022);
  // Declining both questions keeps the path, still with its '/' added. In the case edited again,
  // Enter accepts "Edit path ?", Ctrl-Y clears the field and "/" replaces it. In the drive letter
  // case 'y' asks for creation, which fails and leads to a second question.
  const Case cases[] = {
      {"backslashes become '/' and a '/' is added", kFieldDirectory, t + "\\mail/in", {}, t + "/mail/in/", {}},
      {"found case-blind, kept as typed", kFieldDirectory, t + "/MAIL/In", {}, t + "/MAIL/In/", {}},
      {"the root alone", kFieldDirectory, "/", {}, "/", {}},
      {"missing: created", kFieldDirectory, t + "/new/deep", {'y'}, t + "/new/deep/",
       {"Path not found. Create ?"}},
      {"missing, not created, kept", kFieldDirectory, t + "/none", {'n', 'n'}, t + "/none/",
       {"Path not found. Create ?", "Edit path ?"}},
      {"missing, edited again", kFieldDirectory, t + "/none", {'n', kKeyEnter, kKeyCtrlY, '/', kKeyEnter},
       "/", {"Edit path ?"}},
      {"a drive letter is never found nor made", kFieldDirectory, "C:\\MAIL", {'y', 'n'}, "C:/MAIL/",
       {"Path not found. Create ?", "Can't create subdirectory. Edit path ?"}},
  };
  for (const Case& c : cases) RunCase(c);
  // Restored before the ASSERT lines, which would leave the test early on failure and keep the
  // changed mask for later tests.
  umask(oldMask);
  struct stat st;
  // Both missing levels were made by one answer, so the parent's mode is checked as well as that
  // of the last level.
  ASSERT_EQ(stat((t + "/new").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0750u);
  ASSERT_EQ(stat((t + "/new/deep").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0750u);
  EXPECT_FALSE(std::filesystem::exists(t + "/none"));
  // "C:" is an ordinary name on Linux and would be created in the working directory, so that is
  // where the test looks.
  EXPECT_FALSE(std::filesystem::exists("C:")) << "no directory named after the drive";
}

TEST_F(PathFieldTest, JamBasesAndFileNames) {
  testing::TempDir dir;
  const std::string t = dir.path();
  dir.MakeDir("mail");
  // Unlike directories, these fields get no '/' at the end. In the extension case Enter accepts
  // editing and four Backspaces remove ".JAM". The upper-case flag leaves "Area" alone, since
  // changing case could name another file on Linux. The missing directories are declined, so
  // nothing is created here.
  const Case cases[] = {
      {"JAM base with an extension", kFieldJamBase, t + "\\AREA.JAM", {kKeyEnter, kKeyBackspace,
       kKeyBackspace, kKeyBackspace, kKeyBackspace, kKeyEnter}, t + "/AREA",
       {"File name may not contain an extension. Edit filename ?"}},
      {"JAM base name of 9", kFieldJamBase, t + "/LONGNAME9", {'n'}, t + "/LONGNAME9",
       {"File name longer than 8 characters. Edit filename ?"}},
      {"JAM base kept as typed", kFieldJamBase | kItemUpperCase, t + "/mail/Area", {}, t + "/mail/Area", {}},
      {"JAM base in a missing directory", kFieldJamBase, t + "/jam/area", {'n', 'n'}, t + "/jam/area",
       {"Path not found. Create ?", "Edit path ?"}},
      {"file name naming a directory", kFieldFilePath, t + "/mail", {'n'}, t + "/mail",
       {"Missing filename. Edit filename ?"}},
      {"file in a missing directory", kFieldFilePath, t + "/gone/areas.bbs", {'n', 'n'},
       t + "/gone/areas.bbs", {"Path not found. Create ?", "Edit filename ?"}},
      {"file name without a directory", kFieldFilePath, "areas.bbs", {}, "areas.bbs", {}},
  };
  for (const Case& c : cases) RunCase(c);
}

// The colon must be the second character and a letter the first: a digit, a later colon or a lone
// letter does not count. No screen is involved, so this needs no fixture.
TEST(DriveLetter, OnlyALetterAndItsColon) {
  EXPECT_TRUE(HasDriveLetter("C:"));
  EXPECT_TRUE(HasDriveLetter("z:/x"));
  EXPECT_FALSE(HasDriveLetter("1:/x"));
  EXPECT_FALSE(HasDriveLetter("/C:"));
  EXPECT_FALSE(HasDriveLetter("C"));
}

}  // namespace
}  // namespace morvo::ui
