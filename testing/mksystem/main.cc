// morvo-mksystem: writes a fresh system directory (configuration, empty
// area and node files, the directories they name) for the demo and for
// trying the programs out before the setup program exists.
//   morvo-mksystem DIR [--absolute]
// Paths in the configuration are relative to DIR (run the programs from
// DIR) unless --absolute is given.
#include <cstdio>
#include <string_view>

#include "platform/dos_names.h"
#include "testing/system_builder.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3 || (argc == 3 && std::string_view(argv[2]) != "--absolute")) {
    std::fprintf(stderr, "usage: morvo-mksystem DIR [--absolute]\n");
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
