// The switch parser.
#include "common/switches.h"

#include <string>
#include <string_view>

#include "common/exit_codes.h"
#include "common/log.h"
#include "platform/console.h"

namespace morvo {
namespace {

// Peels slash arguments off the end of the command line, shrinking the caller's count and
// gathering a letter mask; bad letters are logged as they are met, the exit waits until the loop
// ends.
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

std::uint32_t ParseSwitches(int& count, const char* const* args, std::uint32_t allowed) {
  std::uint32_t mask = 0;
  int illegal = 0;
  while (count > 1 && args[count - 1] != nullptr && args[count - 1][0] == '/') {
    const std::string_view arg = args[--count];
    std::string text = "Illegal switch: ";
    text.append(arg);
    // Only a letter may reach SwitchBit, which keeps the shift within 0 to 25; "/c" and "/C" both
    // give 4.
    if (arg.size() == 2 && IsLetter(arg[1])) {
      const std::uint32_t bit = SwitchBit(arg[1]);
      if (allowed & bit) {
        mask |= bit;
      } else {
        LogMessage(text, kLogError, 0);
        ++illegal;
      }
    } else {
      plat::PrintData(text);
      plat::NewLine();
    }
  }
  if (illegal > 0) LogMessage("Bad parameters", kLogError, kExitConfig);
  return mask;
}

}  // namespace morvo
