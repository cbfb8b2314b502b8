// ReadConfig: the checks of the configuration in their fixed order.
#include "common/read_config.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/bytes.h"
#include "common/config_record.h"
#include "common/exit_codes.h"
#include "common/file_helpers.h"
#include "common/lock_file.h"
#include "common/log.h"
#include "common/run_paths.h"
#include "common/run_state.h"
#include "common/shared_buffers.h"
#include "platform/console.h"
#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "platform/dos_names.h"
#include "platform/dos_system.h"
#include "platform/signals.h"

namespace morvo {
namespace {

// std::exit does not unwind the stack, so the console is restored by hand before it. As this never
// returns, the checks in ReadConfig can follow each other without else branches.
[[noreturn]] void Refuse(std::string_view text) {
  plat::PrintText(text);
  plat::RestoreConsole();
  std::exit(kExitConfig);
}

// The view points into the field itself, so it is good only while that field stays unchanged.
std::string_view Text(const char* field, std::size_t size) {
  return std::string_view(field, FixedLength(field, size));
}

// Reads the whole image; false when the file cannot be opened, holds fewer
// than 8192 bytes, or does not close cleanly.
bool ReadImage(std::array<std::uint8_t, kConfigSize>& image) {
  plat::DosFile f;
  if (plat::DosFile::Open(SystemFile("Morvo.CFG"), plat::kOpenRead, plat::Share::DenyNone, f) !=
      plat::kDosOk)
    return false;
  const std::int64_t n = f.Read(image);
  // Closed before the length is judged, so that a short read also gives the handle back.
  const int closed = f.Close();
  return n == static_cast<std::int64_t>(kConfigSize) && closed == plat::kDosOk;
}

// Works in place and keeps the length. The cast to unsigned char keeps bytes above 0x7F from
// reaching FoldCase as negative values.
void UpperCase(char* text, std::size_t size) {
  const std::size_t n = FixedLength(text, size);
  for (std::size_t i = 0; i < n; ++i)
    text[i] = static_cast<char>(plat::FoldCase(static_cast<unsigned char>(text[i])));
}

}  // namespace

void ReadConfig(std::string_view command, std::uint32_t switchMask) {
  std::array<std::uint8_t, kConfigSize> image{};
  if (!ReadImage(image)) {
    // The file tried, with the spelling found on disk.
    Refuse("Can't read Morvo.CFG: " + plat::ResolvePath(SystemFile("Morvo.CFG")) + "\n");
  }
  // The checks below read gConfig, not the image, so decoding comes first, and gConfig is already
  // overwritten when one of them refuses.
  DecodeConfig(image, gConfig);

  if (gConfig.genOptions & kGenCtrlBreak) plat::InstallBreakHandler(&gStopFlag);

  if (gConfig.versionMajor != kConfigVersionMajor || gConfig.versionMinor != kConfigVersionMinor) {
    char text[160];
    std::snprintf(text, sizeof text, "ERROR: Morvo.CFG is not created by Sarvek %u.%u or later.\n",
                  static_cast<unsigned>(kConfigVersionMajor),
                  static_cast<unsigned>(kConfigVersionMinor));
    // Printed here and not through Refuse, because a second line may have to follow before the
    // program ends.
    plat::PrintText(text);
    if (gConfig.versionMajor == 0 && gConfig.versionMinor == 36)
      plat::PrintText("Running Sarvek will update the config files.\n");
    Refuse("");
  }

  // Zone 0 in the first address marks it as not filled in.
  if (gConfig.akaList[0].address.zone == 0) Refuse("Main nodenumber not defined in Sarvek\n");

  const std::string_view netPath = Text(gConfig.netPath, sizeof gConfig.netPath);
  const std::string_view bbsPath = Text(gConfig.bbsPath, sizeof gConfig.bbsPath);
  const std::string_view inPath = Text(gConfig.inPath, sizeof gConfig.inPath);
  const std::string_view outPath = Text(gConfig.outPath, sizeof gConfig.outPath);
  if (netPath.empty() || bbsPath.empty() || inPath.empty() || outPath.empty())
    Refuse("Not all required subdirectories are defined in Sarvek\n");

  const std::string_view pmailPath = Text(gConfig.pmailPath, sizeof gConfig.pmailPath);
  const std::string_view goldEdPath =
      Text(gConfig.autoGoldEdAreasPath, sizeof gConfig.autoGoldEdAreasPath);
  // The chain stops at the first directory that fails, so later ones are not looked at. The
  // personal mail and AREAS.GLD paths are optional: empty passes, but a path that is given must
  // exist.
  const bool dirsOk = DirectoryExists(netPath, "netmail") && DirectoryExists(bbsPath, "message base") &&
                      DirectoryExists(inPath, "inbound") && DirectoryExists(outPath, "outbound") &&
                      (pmailPath.empty() || DirectoryExists(pmailPath, "personal mail")) &&
                      (goldEdPath.empty() || DirectoryExists(goldEdPath, "AREAS.GLD"));
  if (!dirsOk) Refuse("Please enter the required subdirectories first\n");

  // Taken only after the checks above, so a refused configuration never gets as far as the lock or
  // the log.
  AcquireLock();
  OpenLog(command, switchMask);

  // Must follow OpenLog, as the failure is reported through the log; the exit code passed along
  // ends the program.
  if (!AllocateSharedBuffers()) LogMessage("Not enough memory to initialize Morvo", kLogError, kExitNoMemory);

  // Changes only the copy in memory; the file keeps its spelling.
  UpperCase(gConfig.topic1, sizeof gConfig.topic1);
  UpperCase(gConfig.topic2, sizeof gConfig.topic2);

  if (gConfig.extraHandles != 0) {
    // The cap keeps the limit at 255 or below: 10 extra handles give 30, 240 give 20 + 235 = 255.
    const unsigned extra = gConfig.extraHandles < 235 ? gConfig.extraHandles : 235;
    plat::RaiseOpenFileLimit(20 + extra);
  }
}

}  // namespace morvo
