// Provisional log: console only, until the log file service is built.
#include "common/log.h"

#include <cstdio>
#include <cstdlib>

namespace morvo {
namespace {
FatalHook gFatalHook = nullptr;
}

void SetFatalHook(FatalHook hook) { gFatalHook = hook; }

void LogMessage(std::string_view text, std::uint16_t category, int errorlevel) {
  if (!(category & kLogOnlyToLog)) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
  }
  if (errorlevel != 0) {
    std::printf("Exiting with errorlevel %u\n", static_cast<unsigned>(errorlevel));
    std::fflush(stdout);
    if (gFatalHook != nullptr && category != 0) gFatalHook();
    std::exit(errorlevel);
  }
}

}  // namespace morvo
