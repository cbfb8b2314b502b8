// The CRC-32 variants against known values of the standard reflected
// register without the final complement.
#include "common/crc32.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

namespace morvo {
namespace {

// The standard CRC-32 check value of "123456789" is 0xCBF43926 after the
// final complement; the register before it is its complement.
constexpr std::uint32_t kCheck123456789 = ~0xCBF43926u;

TEST(Crc32, ExactCountedKnownValues) {
  struct Case { const char* what; const char* data; std::size_t n; std::uint32_t expected; };
  // No bytes leave the start value 0xFFFFFFFF as it is. The lengths are given by hand because
  // strlen would stop at 2 in "AB\0CD". The high bytes would give another result if char were
  // sign-extended before it reached the register.
  const Case cases[] = {
      {"empty", "", 0, 0xFFFFFFFFu},
      {"check string", "123456789", 9, kCheck123456789},
      {"fox", "The quick brown fox jumps over the lazy dog", 43, ~0x414FA339u},
      {"one letter", "A", 1, 0x2C266174u},
      {"NUL inside is fed in", "AB\0CD", 5, 0xC7B670E2u},
      {"high bytes", "\x80\xff\xe9", 3, 0xAB799AC3u},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CrcExactCounted(c.data, c.n), c.expected) << c.what;
    EXPECT_EQ(CrcExactCounted(std::span(reinterpret_cast<const std::uint8_t*>(c.data), c.n)),
              c.expected)
        << c.what;
  }
  // Exact means exact: the letter case counts.
  EXPECT_NE(CrcExactCounted("hello", 5), CrcExactCounted("HELLO", 5));
}

TEST(Crc32, RunsContinueAcrossCalls) {
  std::uint32_t crc = CrcExactCounted("1234", 4);
  // The third argument is the register so far, so "1234" followed by "56789" must end where one
  // call over all nine digits ends.
  EXPECT_EQ(CrcExactCounted("56789", 5, crc), kCheck123456789);
  std::uint32_t step = kCrcStart;
  for (char c : std::string_view("123456789")) step = CrcUpdate(step, static_cast<std::uint8_t>(c));
  EXPECT_EQ(step, kCheck123456789);
  // The inner call feeds no bytes and returns the start value, so the outer one runs as if it had
  // been given no register.
  EXPECT_EQ(CrcUpperCounted("msg", 3, CrcUpperCounted("", 0)), CrcExactCounted("MSG", 3));
}

TEST(Crc32, ExactCountedEqualsTheRegisterStepByStepAtEveryLengthAndStart) {
  std::uint8_t bytes[64];
  // 37 is odd, so the 64 bytes all differ and a byte taken from the wrong place shows up. The
  // eight starts and all lengths up to 64 - start cover every alignment within 8 bytes and every
  // remainder a block-wise loop could leave.
  for (std::size_t i = 0; i < sizeof bytes; ++i) bytes[i] = static_cast<std::uint8_t>(i * 37 + 0x81);
  for (std::size_t start = 0; start < 8; ++start) {
    for (std::size_t n = 0; start + n <= sizeof bytes; ++n) {
      // A register other than the usual start value, so the test also fails if the passed one is
      // ignored.
      std::uint32_t step = 0x12345678u;
      for (std::size_t i = 0; i < n; ++i) step = CrcUpdate(step, bytes[start + i]);
      EXPECT_EQ(CrcExactCounted(bytes + start, n, 0x12345678u), step) << start << " " << n;
    }
  }
}

TEST(Crc32, UpperCaseVariantsFoldOnlyAsciiLetters) {
  struct Case { const char* what; const char* text; const char* upper; };
  // The marks ` and { stand just outside a-z, and @ and [ just outside A-Z. A range that is one
  // too wide would turn ` into @ or { into [.
  const Case cases[] = {
      {"letters", "hello", "HELLO"},
      {"mixed with digits and marks", "fido.Net-2:280/1", "FIDO.NET-2:280/1"},
      {"bytes 0x80 and up stay", "\xe9t\xe9", "\xe9T\xe9"},
      {"brackets around the letters stay", "`{az}@[", "`{AZ}@["},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    const std::uint32_t expected = CrcExactCounted(c.upper, std::strlen(c.upper));
    EXPECT_EQ(CrcUpperText(c.text), expected) << c.what;
    EXPECT_EQ(CrcUpperCounted(c.text, std::strlen(c.text)), expected) << c.what;
    EXPECT_EQ(UpperCrc(c.text, '\0'), expected) << c.what;
  }
  // A fixed number as well, since an error shared by both sides of the comparisons above would
  // cancel out.
  EXPECT_EQ(CrcUpperText("hello"), 0x3EBB9BC9u);
  // Counted goes past a NUL; text stops at it.
  EXPECT_EQ(CrcUpperCounted("ab\0cd", 5), 0xC7B670E2u);
  EXPECT_EQ(CrcUpperText("ab\0cd"), CrcExactCounted("AB", 2));
}

TEST(Crc32, UpperCrcStopsAtStopNulOrCr) {
  struct Case { const char* what; const char* text; char stop; const char* fed; };
  // `fed` is what must reach the register: the text up to the stop, in upper case and without the
  // stop itself. The stop is compared before the letter is folded, so 'A' passes over the "abc" of
  // "abcABC" and ends at the capital.
  const Case cases[] = {
      {"stop character", "2:280/1 1a2b3c4d", ' ', "2:280/1"},
      {"stop at the first character", " x", ' ', ""},
      {"CR ends before the stop", "ab\rcd efg", ' ', "AB"},
      {"NUL ends before the stop", "abc", ')', "ABC"},
      {"stop NUL ends at CR", "tag\rmore", '\0', "TAG"},
      {"origin address in brackets", "(2:280/1.5) tail", ')', "(2:280/1.5"},
      {"upper stop does not match a lower letter", "abcABC", 'A', "ABC"},
      {"lower stop matches only the lower letter", "ABCabc", 'a', "ABC"},
      {"line feed stop", "serial\nrest", '\n', "SERIAL"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UpperCrc(c.text, c.stop), CrcExactCounted(c.fed, std::strlen(c.fed))) << c.what;
  }
  EXPECT_EQ(UpperCrc("2:280/1 1a2b", ' '), 0x7159565Eu);
}

TEST(Crc32, SubjectCrcSkipsBlanksAndDigits) {
  struct Case { const char* what; const char* subject; const char* fed; };
  const Case cases[] = {
      {"plain", "retest", "RETEST"},
      {"blanks and digits skipped", " Re 1 test 2 ", "RETEST"},
      {"only blanks and digits", " 12 34 ", ""},
      {"empty", "", ""},
      {"tabs and marks are kept", "a\tb-9", "A\tB-"},
      {"high bytes kept", "\x80 7\xff", "\x80\xff"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SubjectCrc(c.subject), CrcExactCounted(c.fed, std::strlen(c.fed))) << c.what;
  // The left side loses two blanks, "4" and "2", and becomes "RE:TEST" in upper case, the same
  // bytes as the right side.
  EXPECT_EQ(SubjectCrc("Re: Test 42"), SubjectCrc("RE:TEST"));
  EXPECT_EQ(SubjectCrc("retest"), 0x50C66C3Du);
}

}  // namespace
}  // namespace morvo
