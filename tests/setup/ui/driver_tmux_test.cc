// The framework driver on a real terminal: tmux runs it in a server of the
// test's own, keys go in with send-keys, and every screen read back with
// capture-pane must equal, character for character (and in colour where
// asked), the memory backend's screen for the same keys. Also the notice
// of a small terminal, the terminal given back at every end, the Alt-Z
// shell, and the refusal without a terminal.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/bios_keys.h"
#include "platform/console.h"
#include "platform/dos_system.h"
#include "setup/ui/memory_screen.h"
#include "setup/ui/screen.h"
#include "testing/child_process.h"
#include "testing/temp_dir.h"
#include "testing/tmux_session.h"
#include "testing/ui_driver/driver_screens.h"

namespace morvo {
namespace {

constexpr std::int64_t kFixedTime = 1750000000;

// One tmux server for one test; the keys and literals must reach it.
class Tmux : public testing::TmuxSession {
 public:
  void Keys(const std::vector<std::string>& names) { ASSERT_TRUE(TmuxSession::Keys(names)); }
  void Literal(const std::string& text) { ASSERT_TRUE(TmuxSession::Literal(text)); }
};

// One key: what tmux sends, the key word the memory backend gets, and
// whether the screen after it is compared in colour too.
struct Step {
  std::vector<std::string> names;  // send-keys names; empty: `literal`
  std::string literal;
  int word;
  bool colours = false;
};
Step K(const char* name, int word) { return Step{{name}, "", word}; }
Step L(const std::string& text, int word) { return Step{{}, text, word}; }
Step Colours(Step s) {
  s.colours = true;
  return s;
}

// The screens of the driver on the memory backend for `steps`: [0] before
// the first key, [k] after key k.
std::vector<plat::ScreenImage> MemoryScreens(const std::vector<Step>& steps,
                                             const testing::DriverOptions& options) {
  ui::MemoryScreen memory;
  for (const Step& s : steps) memory.PushKey(s.word);
  ui::SetScreenBackend(&memory);
  testing::ResetDriver(options);
  (void)testing::RunDriver(options);
  ui::SetScreenBackend(nullptr);
  ui::ResetScreen();
  plat::SetFixedClock(-1);
  std::vector<plat::ScreenImage> out;
  for (std::size_t k = 0; k <= steps.size() && k < memory.KeysRead(); ++k) out.push_back(memory.AtKey(k));
  return out;
}

std::string ExpectedText(const plat::ScreenImage& image) {
  std::string out;
  for (int r = 0; r < plat::kScreenRows; ++r) {
    std::string row(plat::kScreenColumns, ' ');
    for (int c = 0; c < plat::kScreenColumns; ++c) row[c] = static_cast<char>(image.cells[r][c].ch);
    plat::Cp437ToUtf8(row, false, out);
    out.push_back('\n');
  }
  return out;
}

std::string ExpectedCursor(const plat::ScreenImage& image) {
  if (!plat::CursorShapeVisible(image.cursorShape)) return "0";
  return std::to_string(image.cursorColumn) + " " + std::to_string(image.cursorRow) + " 1";
}

// The cursor part of Tmux::Cursor that a screen decides.
std::string ShownCursor(const std::string& state) {
  int x = 0, y = 0, visible = 0, alternate = 0;
  if (std::sscanf(state.c_str(), "%d %d %d %d", &x, &y, &visible, &alternate) != 4) return "?";
  if (!visible) return "0";
  return std::to_string(x) + " " + std::to_string(y) + " 1";
}

// The terminal colours (0-15 in ANSI order) of every cell from capture-pane -e.
struct Colour { int fg = -1, bg = -1; bool bold = false; };
std::vector<std::vector<Colour>> ParseColours(const std::string& capture) {
  std::vector<std::vector<Colour>> rows(1);
  Colour now;
  for (std::size_t i = 0; i < capture.size();) {
    const unsigned char c = static_cast<unsigned char>(capture[i]);
    if (c == '\n') {
      rows.emplace_back();
      ++i;
    } else if (c == 0x1B && i + 1 < capture.size() && capture[i + 1] == '[') {
      const std::size_t end = capture.find('m', i);
      std::vector<int> params;
      for (std::size_t p = i + 2; p < end;) {
        params.push_back(std::atoi(capture.c_str() + p));
        p = capture.find(';', p);
        if (p == std::string::npos || p > end) break;
        ++p;
      }
      for (std::size_t k = 0; k < params.size(); ++k) {
        const int v = params[k];
        if (v == 0) now = Colour{};
        else if (v == 1) now.bold = true;
        else if (v == 22) now.bold = false;
        else if (v >= 30 && v <= 37) now.fg = v - 30;
        else if (v >= 90 && v <= 97) now.fg = v - 90 + 8;
        else if (v >= 40 && v <= 47) now.bg = v - 40;
        else if (v >= 100 && v <= 107) now.bg = v - 100 + 8;
        else if (v == 39) now.fg = -1;
        else if (v == 49) now.bg = -1;
        else if ((v == 38 || v == 48) && k + 2 < params.size() && params[k + 1] == 5) {
          (v == 38 ? now.fg : now.bg) = params[k + 2];
          k += 2;
        }
      }
      i = end + 1;
    } else {
      // One character: a UTF-8 lead byte and its continuation bytes.
      std::size_t n = 1;
      while (i + n < capture.size() && (static_cast<unsigned char>(capture[i + n]) & 0xC0) == 0x80) ++n;
      rows.back().push_back(now);
      i += n;
    }
  }
  return rows;
}

int AnsiOf(int pc) {
  static constexpr int kOrder[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return kOrder[pc & 7] + (pc & 8);
}

// "" when every cell shows the colours of its attribute, else the first
// difference. With `eight` colours a bright foreground is bold and the
// background loses its bright bit.
std::string CompareColours(const plat::ScreenImage& image, const std::string& capture,
                           bool eight = false) {
  const auto rows = ParseColours(capture);
  for (int r = 0; r < plat::kScreenRows; ++r) {
    if (r >= static_cast<int>(rows.size()) || rows[r].size() < plat::kScreenColumns) {
      return "row " + std::to_string(r) + " is short";
    }
    for (int c = 0; c < plat::kScreenColumns; ++c) {
      const std::uint8_t attr = image.cells[r][c].attr;
      const int fg = AnsiOf(eight ? attr & 7 : attr & 15), bg = AnsiOf(eight ? (attr >> 4) & 7 : attr >> 4);
      const bool bold = eight && (attr & 8) != 0;
      if (rows[r][c].fg != fg || rows[r][c].bg != bg || rows[r][c].bold != bold) {
        char text[128];
        std::snprintf(text, sizeof text, "cell %d,%d: attribute %02X wants %d on %d, shown %d on %d",
                      c, r, attr, fg, bg, rows[r][c].fg, rows[r][c].bg);
        return text;
      }
    }
  }
  return "";
}

std::string DriverCommand(const Tmux& tmux, const std::string& args, const std::string& term = "") {
  // The shell around the driver outlives a Ctrl-C (a trap, not an ignored
  // signal, so the driver gets SIGINT at its default) and says how it ended.
  return "trap : INT; printf 'the normal screen\\n'; " + (term.empty() ? "" : "TERM=" + term + " ") + "'" +
         testing::BuiltProgram("morvo-uidriver") +
         "' --fixed-time " + std::to_string(kFixedTime) + " --pid-file '" + tmux.dir().Sub("pid") +
         "' " + args + "; echo \"driver exit $?\"; exec sleep 600";
}

// Runs `steps` on tmux and on the memory backend and compares every screen.
void CompareRun(const std::vector<Step>& steps, const std::string& args,
                const testing::DriverOptions& options, const std::string& term = "") {
  const std::vector<plat::ScreenImage> expected = MemoryScreens(steps, options);
  ASSERT_EQ(expected.size(), steps.size() + 1) << "the memory run read every key";
  for (std::size_t k = 0; k < steps.size(); ++k) {
    // A lone Esc is told from Alt by a pause: the next key goes only after the screen changed.
    if (steps[k].word == plat::kKeyEscape) {
      ASSERT_NE(ExpectedText(expected[k]) + ExpectedCursor(expected[k]),
                ExpectedText(expected[k + 1]) + ExpectedCursor(expected[k + 1]))
          << "step " << k << ": an Esc must change the screen";
    }
  }
  Tmux tmux;
  ASSERT_TRUE(tmux.Start(80, 25, DriverCommand(tmux, args, term)));
  for (std::size_t k = 0; k <= steps.size(); ++k) {
    const std::string text = ExpectedText(expected[k]);
    const std::string cursor = ExpectedCursor(expected[k]);
    std::string shown;
    const bool same = tmux.WaitFor([&] {
      shown = tmux.Capture(false);
      return shown == text && ShownCursor(tmux.Cursor()) == cursor;
    });
    ASSERT_TRUE(same) << "after step " << k << " (" << (k ? steps[k - 1].word : 0) << ")\nexpected:\n"
                      << text << "cursor " << cursor << "\nshown:\n" << shown << "cursor "
                      << tmux.Cursor();
    if (k > 0 && steps[k - 1].colours) {
      EXPECT_EQ(CompareColours(expected[k], tmux.Capture(true), term == "screen"), "")
          << "after step " << k << " " << term;
    }
    if (k == steps.size()) break;
    if (steps[k].names.empty()) {
      tmux.Literal(steps[k].literal);
    } else {
      tmux.Keys(steps[k].names);
    }
  }
}

TEST(DriverOnTmux, EveryKeyShowsWhatTheMemoryBackendShows) {
  using namespace plat;
  const std::vector<Step> steps = {
      // The main menu: movement and hotkeys.
      Colours(K("Down", kKeyDown)), K("Down", kKeyDown), K("Down", kKeyDown), K("Up", kKeyUp),
      K("End", kKeyEnd), K("Home", kKeyHome), K("C-PageDown", kKeyCtrlPgDn),
      K("C-PageUp", kKeyCtrlPgUp), L("v", 'v'), K("Left", kKeyLeft), K("Right", kKeyRight),
      K("PageUp", kKeyPgUp), K("PageDown", kKeyPgDn),
      // Value fields: a number edited with every editing key.
      Colours(K("Enter", kKeyEnter)), Colours(K("Enter", kKeyEnter)), L("7", '7'), L("5", '5'),
      K("Home", kKeyHome), K("Right", kKeyRight), K("IC", kKeyIns), L("2", '2'), K("Left", kKeyLeft),
      K("DC", kKeyDel), K("C-y", kKeyCtrlY), L("3", '3'), L("0", '0'), K("BSpace", kKeyBackspace),
      K("Enter", kKeyEnter),
      K("Down", kKeyDown), K("Enter", kKeyEnter), K("End", kKeyEnd), K("C-Left", kKeyCtrlLeft),
      K("C-Right", kKeyCtrlRight), K("Home", kKeyHome), K("C-End", kKeyCtrlEnd), L("1", '1'),
      K("Enter", kKeyEnter),
      // Yes/No, the pick list, flags, an address, the board picker.
      K("Right", kKeyRight), K("Enter", kKeyEnter), K("Right", kKeyRight), K("Enter", kKeyEnter),
      K("Down", kKeyDown), Colours(K("Enter", kKeyEnter)), K("Down", kKeyDown), K("Enter", kKeyEnter),
      K("Down", kKeyDown), L("2", '2'), K("Down", kKeyDown), K("Enter", kKeyEnter), L("9", '9'),
      K("Enter", kKeyEnter), K("Down", kKeyDown), K("Down", kKeyDown),
      Colours(K("Enter", kKeyEnter)), K("Right", kKeyRight), K("Right", kKeyRight),
      K("Down", kKeyDown), K("Enter", kKeyEnter),
      K("Escape", kKeyEscape),
      // Dialogs, the function keys, the compile date, F10.
      K("Down", kKeyDown), K("Enter", kKeyEnter), Colours(K("Enter", kKeyEnter)), L(" ", ' '),
      K("Down", kKeyDown), K("Enter", kKeyEnter), L("n", 'n'), K("Enter", kKeyEnter), L("w", 'w'),
      Colours(K("Enter", kKeyEnter)), L(" ", ' '), L("w", 'w'), Colours(K("Enter", kKeyEnter)),
      L(" ", ' '),
      K("F1", kKeyF1), K("F2", kKeyF1 + 0x100), K("F3", kKeyF1 + 0x200), K("F4", kKeyF1 + 0x300),
      K("F5", kKeyF1 + 0x400), K("F6", kKeyF1 + 0x500), K("F7", kKeyF1 + 0x600),
      K("F8", kKeyF1 + 0x700), K("F9", kKeyF1 + 0x800),
      K("M-a", kKeyAltA), K("M-b", kKeyAltB), K("M-o", kKeyAltO), K("M-u", kKeyAltU),
      K("M-t", kKeyAltT), L(" ", ' '), K("F10", kKeyF10),
      // A text field: a character beyond ASCII.
      K("Home", kKeyHome), K("Enter", kKeyEnter), K("Enter", kKeyEnter), L("\xC3\xA9", 0x82),
      L(" ", ' '), L("x", 'x'), K("Enter", kKeyEnter), K("Escape", kKeyEscape),
  };
  testing::DriverOptions options;
  options.fixedTime = kFixedTime;
  CompareRun(steps, "", options);
}

TEST(DriverOnTmux, MonochromeEightColoursAndAnotherColourSet) {
  using namespace plat;
  const std::vector<Step> steps = {Colours(K("Down", kKeyDown)), Colours(K("Enter", kKeyEnter)),
                                   K("Escape", kKeyEscape)};
  testing::DriverOptions mono;
  mono.fixedTime = kFixedTime;
  mono.screenMode = 1;
  CompareRun(steps, "--mono", mono);
  testing::DriverOptions marine;
  marine.fixedTime = kFixedTime;
  marine.colorSet = 2;
  CompareRun(steps, "--colours 2", marine);
  // A terminal of eight colours: bright foregrounds bold.
  CompareRun(steps, "--colours 2", marine, "screen");
}

TEST(DriverOnTmux, ASmallTerminalShowsANoticeUntilItIsLargeEnough) {
  testing::DriverOptions options;
  options.fixedTime = kFixedTime;
  const std::vector<plat::ScreenImage> expected = MemoryScreens({}, options);
  Tmux tmux;
  ASSERT_TRUE(tmux.Start(70, 20, DriverCommand(tmux, "")));
  ASSERT_TRUE(tmux.WaitForText("This terminal has 70x20 characters;")) << tmux.Capture(false);
  EXPECT_NE(tmux.Capture(false).find("the setup screen needs 80x25."), std::string::npos);
  tmux.Keys({"Down"});  // dropped while the notice is shown
  ASSERT_EQ(tmux.Run({"resize-window", "-x", "80", "-y", "25"}).exitCode, 0);
  EXPECT_TRUE(tmux.WaitFor([&] { return tmux.Capture(false) == ExpectedText(expected[0]); }))
      << tmux.Capture(false);
}

TEST(DriverOnTmux, TheTerminalComesBackAtEveryEnd) {
  struct Case { const char* what; const char* key; int signal; const char* exit; };
  const Case cases[] = {
      {"Esc", "Escape", 0, "driver exit 0"},
      {"Ctrl-C", "C-c", 0, "driver exit 130"},
      {"SIGTERM", nullptr, SIGTERM, "driver exit 143"},
      {"SIGHUP", nullptr, SIGHUP, "driver exit 129"},
  };
  for (const Case& c : cases) {
    Tmux tmux;
    ASSERT_TRUE(tmux.Start(80, 25, DriverCommand(tmux, ""))) << c.what;
    ASSERT_TRUE(tmux.WaitForText("Framework driver")) << c.what;
    EXPECT_NE(tmux.Cursor().find(" 1\n"), std::string::npos) << c.what << ": on the alternate screen";
    if (c.key != nullptr) {
      tmux.Keys({c.key});
    } else {
      std::ifstream pidFile(tmux.dir().Sub("pid"));
      int pid = 0;
      ASSERT_TRUE(pidFile >> pid) << c.what;
      ASSERT_EQ(kill(pid, c.signal), 0) << c.what;
    }
    ASSERT_TRUE(tmux.WaitForText(c.exit)) << c.what << "\n" << tmux.Capture(false);
    const std::string screen = tmux.Capture(false);
    EXPECT_EQ(screen.rfind("the normal screen", 0), 0u) << c.what << ": the user's screen is back\n" << screen;
    EXPECT_EQ(screen.find("Framework driver"), std::string::npos) << c.what;
    int x = 0, y = 0, visible = 0, alternate = 1;
    ASSERT_EQ(std::sscanf(tmux.Cursor().c_str(), "%d %d %d %d", &x, &y, &visible, &alternate), 4);
    EXPECT_EQ(visible, 1) << c.what << ": the cursor is visible";
    EXPECT_EQ(alternate, 0) << c.what << ": off the alternate screen";
  }
}

TEST(DriverOnTmux, AltZOpensTheShellOnTheNormalScreenAndComesBack) {
  testing::DriverOptions options;
  options.fixedTime = kFixedTime;
  const std::vector<plat::ScreenImage> expected = MemoryScreens({}, options);
  Tmux tmux;
  tmux.dir().WriteFile("shell.sh", "#!/bin/sh\necho the shell runs in $PWD\nread line\necho \"$line\" > " +
                                       tmux.dir().Sub("typed") + "\n");
  ASSERT_EQ(chmod(tmux.dir().Sub("shell.sh").c_str(), 0755), 0);
  tmux.AddEnvironment("COMSPEC=" + tmux.dir().Sub("shell.sh"));
  ASSERT_TRUE(tmux.Start(80, 25, DriverCommand(tmux, "")));
  ASSERT_TRUE(tmux.WaitFor([&] { return tmux.Capture(false) == ExpectedText(expected[0]); }));
  tmux.Keys({"M-z"});
  ASSERT_TRUE(tmux.WaitForText("the shell runs in")) << tmux.Capture(false);
  const std::string inShell = tmux.Capture(false);
  EXPECT_NE(inShell.find("the normal screen"), std::string::npos) << inShell;
  EXPECT_NE(inShell.find("Type 'exit' to return to the driver."), std::string::npos);
  EXPECT_NE(tmux.Cursor().find(" 1 0"), std::string::npos) << "a visible cursor, no alternate screen";
  tmux.Literal("typed in the shell");
  tmux.Keys({"Enter"});
  EXPECT_TRUE(tmux.WaitFor([&] { return tmux.Capture(false) == ExpectedText(expected[0]); }))
      << tmux.Capture(false);
  EXPECT_EQ(tmux.dir().ReadFile("typed"), "typed in the shell\n") << "the shell read the terminal";
  EXPECT_NE(tmux.Cursor().find(" 1\n"), std::string::npos) << "on the alternate screen again";
}

TEST(DriverWithoutTerminal, RefusesClearly) {
  const testing::ProcessResult r = testing::RunProcess({testing::BuiltProgram("morvo-uidriver")});
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_NE(r.output.find("The setup program needs a terminal: standard input and output must both be one."),
            std::string::npos)
      << r.output;
}

}  // namespace
}  // namespace morvo
