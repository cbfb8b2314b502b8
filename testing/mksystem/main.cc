// morvo-mksystem: writes a fresh system directory (configuration, empty
// area and node files, the directories they name) for the demo and for
// trying the programs out before the setup program exists.
//   morvo-mksystem DIR [--absolute]
//   morvo-mksystem --help
// Paths in the configuration are relative to DIR (run the programs from
// DIR) unless --absolute is given. A DIR beginning with '-' is taken for
// an option (name it ./-x).
#include <cstdio>
#include <string_view>

#include "platform/dos_names.h"
#include "testing/system_builder.h"

namespace {

constexpr char kUsage[] =
    "usage: morvo-mksystem DIR [--absolute]\n"
    "Writes a fresh system directory DIR: MORVO.CFG, empty area and node files\n"
    "and the directories they name. Its paths are relative to DIR (run the\n"
    "programs from there) unless --absolute is given.\n";

}  // namespace

int main(int argc, char** argv) {
  const std::string_view first = argc > 1 ? argv[1] : "";
  if (argc == 2 && (first == "--help" || first == "-h")) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc < 2 || argc > 3 || first.empty() || first[0] == '-' ||
      (argc == 3 && std::string_view(argv[2]) != "--absolute")) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  morvo::testing::SystemOptions options;
  options.relativePaths = argc == 2;
  (void)morvo::testing::BuildSystem(argv[1], options);
  if (!morvo::plat::FileExists(morvo::plat::JoinPath(argv[1], "MORVO.CFG"))) {
    std::fprintf(stderr, "morvo-mksystem: cannot write the system directory %s\n", argv[1]);
    return 1;
  }
  std::printf("System directory written: %s\n", argv[1]);
  return 0;
}
