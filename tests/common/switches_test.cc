// The switch parser on the cases that do not end the program (those are
// run through the real binary in the end-to-end tests).
#include "common/switches.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/config_record.h"
#include "common/log.h"
#include "platform/console.h"

namespace morvo {
namespace {

TEST(ParseSwitches, TrailingSwitchesOnly) {
  struct Case {
    std::vector<const char*> args;
    std::uint32_t allowed;
    std::uint32_t mask;
    int countLeft;
    std::string console;
  };
  const Case cases[] = {
      {{"Toss", "/a", "/B"}, 0x3, 0x3, 1, ""},
      {{"Toss"}, 0x3, 0, 1, ""},
      {{"Toss", "/BB"}, 0x3, 0, 1, "Illegal switch: /BB\n"},
      {{"Toss", "/"}, 0x3, 0, 1, "Illegal switch: /\n"},
      {{"Toss", "/1"}, 0x3, 0, 1, "Illegal switch: /1\n"},
      // A non-switch argument stops the parsing: the node list of Pack stays.
      {{"Pack", "/C", "2:280/1", "VIA", "2:280/2", "/h", "/L"}, 0x04985, 0x880, 5, ""},
      {{"Pack", "2:280/1"}, 0x04985, 0, 2, ""},
      // The command word itself is never taken, even when it starts with '/'.
      {{"/A"}, 0x1, 0, 1, ""},
  };
  for (const Case& c : cases) {
    std::string console;
    plat::SetConsoleCapture(&console, false);
    gConfig = ConfigRecord{};
    ResetLogForTest();
    int count = static_cast<int>(c.args.size());
    EXPECT_EQ(ParseSwitches(count, c.args.data(), c.allowed), c.mask) << c.args.back();
    EXPECT_EQ(count, c.countLeft) << c.args.back();
    EXPECT_EQ(console, c.console) << c.args.back();
    plat::SetConsoleCapture(nullptr, false);
  }
}

}  // namespace
}  // namespace morvo
