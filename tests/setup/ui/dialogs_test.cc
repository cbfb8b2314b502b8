// The dialogs: the question's answers, the message box and working line,
// and the file-name prompt with its refusals of devices and system files.
#include "setup/ui/dialogs.h"

#include <unistd.h>

#include <string>
#include <vector>

#include "common/run_paths.h"
#include "setup/ui/window.h"
#include "testing/temp_dir.h"
#include "tests/setup/ui/ui_fixture.h"

namespace morvo::ui {
namespace {

using DialogTest = UiTest;

TEST_F(DialogTest, AskYesNoAnswers) {
  // The capital letter in the hint marks the default, which is what Enter returns. Letters count
  // in either case and come back as capitals, and Esc gives 27 whatever the default is.
  struct Case { int defaultAnswer; int key; int answer; const char* hint; };
  const Case cases[] = {
      {'Y', kKeyEnter, 'Y', "[Y/n]"}, {'N', kKeyEnter, 'N', "[y/N]"}, {'Y', 'n', 'N', "[Y/n]"},
      {'N', 'y', 'Y', "[y/N]"},       {'N', 'Y', 'Y', "[y/N]"},       {'Y', kKeyEscape, 27, "[Y/n]"},
  };
  for (const Case& c : cases) {
    MemoryScreen keys;
    SetScreenBackend(&keys);
    keys.PushKeys({'x', kKeyDown, c.key});  // other keys are read and ignored
    EXPECT_EQ(AskYesNo("Delete it ?", c.defaultAnswer), c.answer) << c.key;
    // Screen 0 is the one shown before the first key was read. The hint is centred by itself: (80
    // - 5) / 2 = column 37.
    EXPECT_EQ(ImageText(keys.AtKey(0), 37, 12, 5), c.hint);
    // The window is the 11 characters of the question plus 4, so it starts at (80 - 15) / 2 =
    // column 32 and its text two columns further in.
    EXPECT_EQ(ImageText(keys.AtKey(0), 34, 11, 11), "Delete it ?") << "centred on 15 columns";
    EXPECT_EQ(keys.AtKey(0).cells[11][34].attr, Attribute(Color(kColQuestion), Color(kColWindow), 0));
    EXPECT_EQ(OpenWindowCount(), 0);
  }
  SetScreenBackend(&screen);
  // Every window slot is taken, so the question cannot be shown. No key is queued for it either:
  // the answer has to come from the default alone.
  for (int k = 0; k < kMaxWindows; ++k) ASSERT_EQ(OpenWindow(nullptr, 0, 0, 10, 5), 0);
  EXPECT_EQ(AskYesNo("No room ?", 'N'), 'N') << "the default when the window cannot open";
  while (OpenWindowCount() > 0) CloseWindow();
}

TEST_F(DialogTest, MessageBoxAndWorkingLine) {
  // Something must stand on the bottom row first, or the later check that the box clears it would
  // prove nothing.
  ShowHelpLine("old help");
  screen.PushKey('x');
  MessageBox("Hello");
  const plat::ScreenImage& shown = screen.AtKey(0);
  // Width 5 + 4 = 9, centred: columns 35-43, rows 9-13, the text at column 37 of row 11.
  EXPECT_EQ(shown.cells[9][35].ch, FrameChar(Colors().style & 3, kFrameTopLeft));
  EXPECT_EQ(shown.cells[13][43].ch, FrameChar(Colors().style & 3, kFrameBottomRight));
  EXPECT_EQ(ImageText(shown, 37, 11, 5), "Hello");
  EXPECT_EQ(shown.cells[11][37].attr, Attribute(Color(kColLabel), Color(kColWindow), 0));
  EXPECT_EQ(ImageRow(shown, 24), "") << "the help line is cleared";
  EXPECT_EQ(OpenWindowCount(), 0);

  // 100 characters cannot fit in 80 columns, so the text is cut at column 77, leaving a blank at
  // 78 and the frame at 79.
  const std::string longText(100, 'x');
  screen.PushKey('x');
  MessageBox(longText.c_str());
  EXPECT_EQ(ImageText(screen.AtKey(1), 76, 11, 4), "xx \xB3") << "a long text stays inside the frame";

  // No key is queued or read for this line, so the test looks at the presented screen and not at
  // one recorded with a key.
  ShowWorking();
  EXPECT_EQ(ImageRow(screen.Shown(), 24), "Working...") << "presented at once";
  // The last column has the help colours too, although the text is only 10 characters long: the
  // whole row is painted. Background 8 sets the top bit of the attribute, which the next check
  // looks for.
  EXPECT_EQ(screen.Shown().cells[24][79].attr, Attribute(Color(kColHelp), 8, 0));
  EXPECT_EQ(screen.Shown().cells[24][0].attr & 0x80, 0x80) << "the blinking background bit";
}

struct FileCase {
  // This text also steers the test: the case named "cancelled" ends its typing with Esc, all
  // others with Enter.
  const char* what;
  std::string typed;
  // Keys for the overwrite question. When this is empty and a message is expected, the test sends
  // one space to close the message instead.
  std::vector<int> answers;
  std::string result;  // "" refused or cancelled
  const char* message;
};

TEST_F(DialogTest, AskFileNameRefusalsAndOverwrite) {
  testing::TempDir dir;
  const std::string t = dir.path();
  // The mixed case on disk matters: a case below types MORVO.cfg, which is a different name to a
  // case-sensitive file system but must still be refused.
  dir.WriteFile("sys/Morvo.Cfg", "cfg");
  dir.WriteFile("sys/morvo.nod", "nodes");
  dir.WriteFile("out/areas.bbs", "old");
  // Both links have harmless names in another directory, so the name check alone would let them
  // through. The symbolic link can be found by resolving its path, but a hard link has no target
  // path, so the prompt has to recognise the file itself.
  ASSERT_EQ(symlink((t + "/sys/Morvo.Cfg").c_str(), (t + "/out/config.txt").c_str()), 0);
  ASSERT_EQ(link((t + "/sys/morvo.nod").c_str(), (t + "/out/nodes.txt").c_str()), 0);
  SetRunDirectories(t + "/", t + "/sys/");
  // The first case also shows that a backslash comes back as a slash. System names are refused in
  // any directory and with letters after the stem, as morvox.log shows, but the extension counts
  // too: morvo.txt is allowed.
  const FileCase cases[] = {
      {"a new file", t + "\\out/new.txt", {}, t + "/out/new.txt", nullptr},
      {"the console", "con", {}, "", "Can't read from or write to the console"},
      {"the console with an extension", t + "/out/CON.TXT", {}, "", "Can't read from or write to the console"},
      {"the clock", "Clock$", {}, "", "Can't read from ot write to the clock device"},
      {"a system file in another spelling", t + "/sys/MORVO.cfg", {}, "", "Can't write to Morvo system files"},
      {"a system name anywhere", t + "/out/morvox.log", {}, "", "Can't write to Morvo system files"},
      {"a link to a system file", t + "/out/config.txt", {}, "", "Can't write to Morvo system files"},
      {"a hard link to a system file", t + "/out/nodes.txt", {}, "", "Can't write to Morvo system files"},
      {"not a system extension", t + "/out/morvo.txt", {}, t + "/out/morvo.txt", nullptr},
      {"existing, not overwritten", t + "/out/areas.bbs", {kKeyEnter}, "", "File already exists. Overwrite ?"},
      {"existing, overwritten", t + "/out/areas.bbs", {'y'}, t + "/out/areas.bbs", "File already exists. Overwrite ?"},
      {"cancelled", t + "/out/x", {}, "", nullptr},
  };
  for (const FileCase& c : cases) {
    MemoryScreen keys;
    SetScreenBackend(&keys);
    keys.PushText(c.typed);
    keys.PushKey(std::string(c.what) == "cancelled" ? kKeyEscape : kKeyEnter);
    for (int k : c.answers) keys.PushKey(k);
    if (c.message != nullptr && c.answers.empty()) keys.PushKey(' ');  // closes the message
    // Left uninitialised on purpose of the check below: the prompt must store an empty string on a
    // refusal or Esc, not just return 0.
    char name[kFileNameSize];
    EXPECT_EQ(AskFileName(" Write to ", name), c.result.empty() ? 0 : 1) << c.what;
    EXPECT_EQ(name, c.result) << c.what;
    if (c.message != nullptr) {
      EXPECT_TRUE(AnyScreenHas(keys, c.message)) << c.what;
    }
    // A key left over would mean that an expected message or question never came up.
    EXPECT_EQ(keys.KeysLeft(), 0u) << c.what;
    EXPECT_EQ(OpenWindowCount(), 0) << c.what;
  }
  SetScreenBackend(&screen);
  // The temporary directory goes away with this test, so the run directories must not keep
  // pointing into it.
  SetRunDirectories("", "");
  EXPECT_EQ(dir.ReadFile("out/areas.bbs"), "old") << "the prompt writes nothing";
}

}  // namespace
}  // namespace morvo::ui
