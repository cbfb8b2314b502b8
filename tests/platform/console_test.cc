// The console: code page 437 to UTF-8, escaped outside text, terminal and
// plain output.
#include "platform/console.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/program_runner.h"
#include "testing/temp_dir.h"

namespace morvo::plat {
namespace {

TEST(Cp437, ConvertsHighBytesAndControls) {
  struct Case { const char* what; std::string in; bool escape; std::string out; };
  const Case cases[] = {
      {"ASCII unchanged", "Abc ~", false, "Abc ~"},
      {"frame and arrow glyphs", "\xCD\xCD\x10", false, "\u2550\u2550\u25BA"},
      {"corner and line", "\xC0\xC4", false, "\u2514\u2500"},
      {"letters", "\x80\x81\x8E\x9A\xE1", false, "\u00C7\u00FC\u00C4\u00DC\u00DF"},
      {"ends of the table", "\x9E\xFE\xFF", false, "\u20A7\u25A0\u00A0"},
      {"controls escaped", std::string("\x1b[31m\x01\x7F\0x", 9), true, std::string("^[[31m^A^?^@x")},
      {"high bytes also converted when escaping", "\x8E\x1b", true, "\u00C4^["},
      {"the arrows of the system's texts stay arrows", "\xCD\xCD\x10 \x11", true,
       "\u2550\u2550\u25BA \u25C4"},
  };
  for (const Case& c : cases) {
    std::string out;
    Cp437ToUtf8(c.in, c.escape, out);
    EXPECT_EQ(out, c.out) << c.what;
  }
}

class ConsoleTest : public ::testing::Test {
 protected:
  void TearDown() override { SetConsoleCapture(nullptr, false); }
  std::string out_;
};

TEST_F(ConsoleTest, PlainOutputHasNoEscapeSequences) {
  SetConsoleCapture(&out_, false);
  SetColour(14, 4, 15);
  PrintText("Tossing packet 1");
  SetColumn(8);  // left of the cursor: a new line off a terminal
  PrintText("x");
  ClearToEndOfLine();
  StartNewLine();
  StartNewLine();  // already at column 0: no empty line
  PrintData("evil\x1b]0;title\x07\n");
  NewLine();
  RestoreConsole();
  EXPECT_EQ(out_, "Tossing packet 1\n        x\nevil^[]0;title^G^J\n");
}

TEST_F(ConsoleTest, TerminalRewritesInPlaceWithColours) {
  SetConsoleCapture(&out_, true);
  PrintText("Packet 1");
  SetColumn(0);
  PrintAndClear("Packet 22");
  SetColumn(3);
  SetColour(14, 4, 15);
  PrintChar('#');
  EXPECT_EQ(GetColumn(), 4u);
  EXPECT_EQ(out_, "Packet 1\rPacket 22\x1b[K\r\x1b[3C\x1b[0;93;41m#");
}

TEST_F(ConsoleTest, ColumnsCountTheShownCharacters) {
  SetConsoleCapture(&out_, true);
  PrintData("Ab\xC0\x01z");
  EXPECT_EQ(GetColumn(), 6u);  // "^A" takes two
  PrintText(" \xCD\xCD\x10 ok");
  EXPECT_EQ(GetColumn(), 13u);
  EXPECT_EQ(out_, "Ab\u2514^Az \u2550\u2550\u25BA ok");
}

// Standard output on a real file (off a terminal, as under cron): the
// progress lines of a toss are held, a child program's output comes after
// everything printed before it started, and an ended line writes out all.
TEST(ConsolePlain, ProgressIsHeldAndAChildProgramPrintsInOrder) {
  morvo::testing::TempDir dir;
  const std::string path = dir.Sub("stdout");
  const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(file, 0);
  std::fflush(stdout);
  const int saved = ::dup(STDOUT_FILENO);
  ASSERT_GE(saved, 0);
  ASSERT_EQ(::dup2(file, STDOUT_FILENO), STDOUT_FILENO);
  SetConsoleCapture(nullptr, false);  // decides terminal or plain anew
  auto written = [&] {
    std::string data;
    const int fd = ::open(path.c_str(), O_RDONLY);
    char buf[512];
    ssize_t n;
    while (fd >= 0 && (n = ::read(fd, buf, sizeof buf)) > 0) data.append(buf, static_cast<std::size_t>(n));
    if (fd >= 0) ::close(fd);
    return data;
  };
  std::vector<std::string> seen;
  for (int n = 1; n <= 3; ++n) {
    SetColumn(0);
    PrintText("Pkt message " + std::to_string(n) + " ");
  }
  seen.push_back(written());
  const std::vector<std::string> argv = {"/bin/echo", "from the child"};
  const RunResult run = RunProgram(argv, "");
  seen.push_back(written());
  PrintText("Done\n");
  seen.push_back(written());
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  ::close(file);
  SetConsoleCapture(nullptr, false);

  EXPECT_EQ(run.failure, StartFailure::None);
  EXPECT_EQ(seen[0], "") << "progress lines are held";
  const std::string progress = "Pkt message 1 \nPkt message 2 \nPkt message 3 ";
  // Off a terminal the child's output comes through the console, on a line
  // of its own.
  EXPECT_EQ(seen[1], progress + "\nfrom the child\n");
  EXPECT_EQ(seen[2], progress + "\nfrom the child\nDone\n");
}

}  // namespace
}  // namespace morvo::plat
