// The run's directories.
#include "common/run_paths.h"

#include "platform/dos_names.h"
#include "platform/dos_system.h"

#ifndef MORVO_DEFAULT_SYSTEM_DIR
#define MORVO_DEFAULT_SYSTEM_DIR "/var/lib/morvo"
#endif

namespace morvo {
namespace {

// Both stay empty until SetRunDirectories runs; before that SystemFile returns the bare name.
std::string gProgramDir;
std::string gSystemDir;

// A directory already ending in either slash stays as it is; an empty one becomes "/".
std::string WithSeparator(std::string_view dir) {
  std::string d(dir);
  if (d.empty() || (d.back() != '/' && d.back() != '\\')) d.push_back('/');
  return d;
}

}  // namespace

const char* DefaultSystemDirectory() { return MORVO_DEFAULT_SYSTEM_DIR; }

// The first match wins, and a directory from MORVO is taken without looking for MORVO.CFG in it.
std::string FindSystemDirectory(std::string_view defaultDir) {
  const std::string env = plat::GetEnvironment("MORVO");
  if (!env.empty()) return WithSeparator(env);
  const std::string own = plat::OwnExecutableDirectory();
  if (!own.empty() && plat::FileExists(plat::JoinPath(own, "MORVO.CFG"))) return WithSeparator(own);
  return WithSeparator(defaultDir);
}

void SetRunDirectories(std::string_view programDir, std::string_view systemDir) {
  gProgramDir = WithSeparator(programDir);
  gSystemDir = WithSeparator(systemDir);
}

const std::string& ProgramDirectory() { return gProgramDir; }
const std::string& SystemDirectory() { return gSystemDir; }
// Needs no separator of its own, since SetRunDirectories put one there: "/var/lib/morvo/" and
// "MORVO.DUP" join directly.
std::string SystemFile(std::string_view name) { return gSystemDir + std::string(name); }

}  // namespace morvo
