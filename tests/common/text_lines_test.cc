#include "common/text_lines.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

namespace morvo {
namespace {

TEST(TextLines, FindLineAtStartOrAfterCrOrLf) {
  const char* text = "AREA:X\r\x01MSGID: 1\nSEEN-BY: 1/1\rxSEEN-BY: 2/2";
  EXPECT_EQ(FindLine(text, "AREA:"), text);
  EXPECT_EQ(FindLine(text, "\x01MSGID: "), text + 7);
  EXPECT_EQ(FindLine(text, "SEEN-BY: "), std::strstr(text, "SEEN-BY"));
  EXPECT_EQ(FindLine(text, "MSGID"), nullptr);  // only after SOH, not at a line start
  EXPECT_EQ(FindLine(text, "SEEN-BY: 2/2x"), nullptr);  // prefix longer than the rest
  EXPECT_EQ(FindLine("", "A"), nullptr);
  // An occurrence within a line is passed over for a later one at a line
  // start, for short prefixes and for long ones alike.
  const char* mid = "x SEEN-BY: 9/9\rSEEN-BY: 1/1";
  EXPECT_EQ(FindLine(mid, "SEEN-BY: "), std::strrchr(mid, '\r') + 1);
  const std::string longPrefix(40, 'L');
  const std::string lines = "a" + longPrefix + "\r" + longPrefix + "z";
  EXPECT_EQ(FindLine(lines.c_str(), longPrefix), lines.c_str() + 42);
  EXPECT_EQ(FindLine("a\rb", "b\rc"), nullptr);
}

TEST(TextLines, InsertionsRespectTheRoom) {
  char text[16] = "b\rc\r";
  char* after = InsertText(text, sizeof text, "a\r");
  ASSERT_NE(after, nullptr);
  EXPECT_STREQ(text, "a\rb\rc\r");
  EXPECT_EQ(after, text + 2);
  // Nine bytes + the six of the text + NUL = 16: fits exactly.
  ASSERT_NE(InsertText(text, sizeof text, "123456789"), nullptr);
  EXPECT_EQ(std::strlen(text), 15u);
  EXPECT_EQ(InsertText(text, sizeof text, "x"), nullptr);
  EXPECT_EQ(std::strlen(text), 15u);
}

TEST(TextLines, InsertAfterLinesSkipsBlankLineEnds) {
  struct Case { const char* text; std::size_t count; const char* expected; };
  const Case cases[] = {
      {"a\rb\rc\r", 0, "X\ra\rb\rc\r"},
      {"a\rb\rc\r", 2, "a\rb\rX\rc\r"},
      {"a\r\n\rb\r", 1, "a\r\n\rX\rb\r"},  // CR and LF after a line end are skipped with it
      {"a\rb", 5, "a\rbX\r"},              // fewer lines: at the end
      {"", 1, "X\r"},
  };
  for (const Case& c : cases) {
    char text[32];
    std::strcpy(text, c.text);
    ASSERT_NE(InsertAfterLines(text, sizeof text, "X\r", c.count), nullptr) << c.text;
    EXPECT_STREQ(text, c.expected) << c.text;
  }
}

TEST(TextLines, RemoveFirstLine) {
  struct Case { const char* text; std::size_t at; const char* expected; };
  const Case cases[] = {
      {"a\rb\r", 0, "b\r"},
      {"a\r\nb\r", 0, "b\r"},
      {"a\r\n\nb", 0, "\nb"},  // only one LF goes with the CR
      {"x\ra\rb", 2, "x\rb"},
      {"abc", 0, ""},
      {"x\rabc", 2, "x\r"},
  };
  for (const Case& c : cases) {
    char text[16];
    std::strcpy(text, c.text);
    RemoveFirstLine(text + c.at);
    EXPECT_STREQ(text, c.expected) << c.text;
  }
}

TEST(TextLines, IsEmptyText) {
  struct Case { const char* text; bool empty; };
  const Case cases[] = {
      {"", true},
      {"\r\r\n", true},
      {"\x01MSGID: 1\r\x01PID: x\r\r", true},
      {"\x01MSGID: 1\rHello\r", false},
      {" \r", false},
      {"\r\n x", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsEmptyText(c.text), c.empty) << c.text;
}

TEST(TextLines, NormalizeLineEnds) {
  struct Case { const char* what; std::string in; std::string out; };
  const Case cases[] = {
      {"lone LF", "a\nb", "a\rb"},
      {"CR LF", "a\r\nb", "a\rb"},
      {"LF LF", "a\n\nb", "a\r\rb"},
      {"CR LF LF", "a\r\n\nb", "a\r\rb"},
      {"soft CR before CR becomes CR", "a\x8D\rb", "a\r\rb"},
      {"soft CR inside a line", "a\x8D" "b", "ab"},
      {"soft CR LF", "a\x8D\nb", "ab"},
      {"soft CR at the end", "ab\x8D", "ab"},
      {"LF CR", "a\n\rb", "a\r\rb"},
      {"other high bytes kept", "\x8E\xFF\r", "\x8E\xFF\r"},
  };
  for (const Case& c : cases) {
    char text[32];
    std::strcpy(text, c.in.c_str());
    EXPECT_EQ(NormalizeLineEnds(text), c.out.size()) << c.what;
    EXPECT_EQ(std::string(text), c.out) << c.what;
  }
}

TEST(TextLines, StripReplyPrefix) {
  struct Case { const char* subject; const char* rest; };
  const Case cases[] = {
      {"Re: (R) re: Test", "Test"},
      {"RE:RE:x", "x"},
      {"(r)  (R)y", "y"},
      {" Re: x", " Re: x"},  // blanks before a prefix are kept
      {"Re", "Re"},
      {"Re:", ""},
      {"Reply", "Reply"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_STREQ(StripReplyPrefix(c.subject), c.rest) << c.subject;
}

TEST(TextLines, FindLastBefore) {
  const char* text = "a.b.c\rd.e";
  EXPECT_EQ(FindLastBefore(text, '\r', '.'), text + 3);
  EXPECT_EQ(FindLastBefore(text, 'x', '.'), text + 7);  // no stop: up to the end
  EXPECT_EQ(FindLastBefore(text, 'a', '.'), nullptr);
  EXPECT_EQ(FindLastBefore("", '\r', '.'), nullptr);
}

}  // namespace
}  // namespace morvo
