// Archive detection and the built-in launcher.
#include "tosser/bundles/archivers.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <vector>

#include "common/bytes.h"
#include "common/config_record.h"
#include "common/log.h"
#include "common/run_paths.h"
#include "platform/console.h"
#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "platform/dos_names.h"
#include "platform/dos_system.h"
#include "platform/program_runner.h"

namespace morvo {
namespace {

// Recognises an archive format from the first bytes of a file and runs the configured archiver
// programs. DetectArchiveType reads the head of a file and leaves the decision to
// DetectArchiveBytes, which tests signatures with this length-checked comparison. For a run,
// SplitCommand turns a command into a program path and its arguments, the form RunArchiver takes;
// RunArchiver writes the parameter file, starts the program and logs what went wrong. The
// parameter file is meant to exist only during a run, and RemoveLeftParameterFile deletes one that
// stayed behind.
bool HasBytes(std::span<const std::uint8_t> h, std::size_t at, std::initializer_list<int> bytes) {
  if (h.size() < at + bytes.size()) return false;
  std::size_t i = at;
  for (int b : bytes)
    if (h[i++] != static_cast<std::uint8_t>(b)) return false;
  return true;
}

// The result points into the field and is no copy, so it holds only while the field is unchanged.
// The size bounds the search for the end of the text.
std::string_view ConfigText(const char* field, std::size_t size) {
  return std::string_view(field, FixedLength(field, size));
}

const char* StartFailureText(plat::StartFailure failure) {
  switch (failure) {
    case plat::StartFailure::NotFound: return "MRVX_ARC.EXE not found";
    case plat::StartFailure::NoMemory: return "Not enough memory";
    case plat::StartFailure::InvalidArgument: return "Invalid argument";
    case plat::StartFailure::ArgListTooLong: return "Arg list too big";
    case plat::StartFailure::ExecFormat: return "Exec format error";
    default: return "Cannot load";
  }
}

// 0xC4 is the horizontal line character of the DOS code page 437. The rules set off the program's
// own screen output.
void DrawRule() {
  plat::StartNewLine();
  plat::PrintText(std::string(79, '\xC4'));
  plat::NewLine();
}

}  // namespace

void RemoveLeftParameterFile() {
  const std::string path = SystemFile(kParameterFileName);
  if (plat::FileExists(path)) (void)plat::DeleteFile(path);
}

int DetectArchiveBytes(std::span<const std::uint8_t> h) {
  // Cutting to the probe size gives the same answer for a whole file in memory as for the head
  // that DetectArchiveType reads.
  if (h.size() > kArchiveProbeSize) h = h.first(kArchiveProbeSize);
  if (h.size() < 2) return -1;
  if (HasBytes(h, 0, {'R', 'a', 'r', '!', 0x1A, 0x07, 0x00})) return kArcRar;
  if (HasBytes(h, 0, {'U', 'C', '2', 0x1A})) return kArcUc2;
  if (HasBytes(h, 0, {'P', 'K', 0x03, 0x04})) return kArcZip;
  if (HasBytes(h, 0, {'H', 'L', 'S', 'Q'})) return kArcSqz;
  if (h.size() >= 25 && HasBytes(h, 20, {0xDC, 0xA7, 0xC4, 0xFD})) return kArcZoo;
  // Bytes 4 and 5 are left open, so method marks such as "-lh5-" and "-lzs-" at offset 2 both
  // match.
  if (h.size() >= 7 && h[2] == '-' && h[3] == 'l' && h[6] == '-') return kArcLzh;
  if (h[0] == 0x60 && h[1] == 0xEA) return kArcArj;
  // PAK and ARC share the first byte 0x1A and are told apart by the second: 10 to 19 is PAK, 0 to
  // 9 is ARC. 1A 0A gives PAK, 1A 08 gives ARC, and 1A 14 gives -1.
  if (h.size() >= 29 && h[0] == 0x1A && h[1] >= 10 && h[1] <= 19) return kArcPak;
  if (h.size() >= 29 && h[0] == 0x1A && h[1] < 10) return kArcArc;
  return -1;
}

int DetectArchiveType(std::string_view path) {
  plat::DosFile f;
  if (plat::DosFile::Open(path, plat::kOpenRead, plat::Share::Exclusive, f) != plat::kDosOk)
    return -1;
  std::array<std::uint8_t, kArchiveProbeSize> head{};
  const std::int64_t n = f.Read(head);
  if (n < 0) return -1;
  // Only the `n` bytes read are passed on, so the zero filling of a short file is not tested. An
  // empty file gives -1, the same as an unknown format or one that cannot be opened.
  return DetectArchiveBytes(std::span<const std::uint8_t>(head.data(), static_cast<std::size_t>(n)));
}

int SplitCommand(std::string_view command, std::string& program, std::string& arguments) {
  const std::size_t blank = command.find(' ');
  // "PKZIP -a" splits into "PKZIP" and "-a". Without a blank, `blank` is npos and the whole
  // command is the word; a leading blank makes the word empty, which fails below.
  const std::string_view word = command.substr(0, blank);
  arguments.assign(blank == std::string_view::npos ? std::string_view() : command.substr(blank + 1));
  const std::string_view inbound = ConfigText(gConfig.inPath, sizeof gConfig.inPath);
  if (word.empty() || plat::FindProgram(word, inbound, program) != plat::kProgramFound) {
    std::string text(word);
    text += " not found";
    LogMessage(text, kLogError);
    // On failure `program` is emptied, but `arguments` has already been replaced.
    program.clear();
    return -1;
  }
  return 0;
}

int RunArchiver(std::string_view methodName, const std::string& program,
                std::string_view arguments, std::string_view archive, std::string_view fileArg,
                std::string_view workDir) {
  // The program runs in `workDir`: paths relative to the current directory
  // (a configuration with relative paths) are made absolute first.
  auto fromHere = [&](std::string_view path) {
    std::string full(path);
    // An empty path stays empty, and one that begins with '/' or '#' is passed on as it stands.
    // Without a `workDir` nothing needs changing.
    if (!workDir.empty() && !path.empty() && path[0] != '/' && path[0] != '#')
      full = plat::JoinPath(plat::CurrentDirectory(), path);
    return full;
  };
  const std::string archivePath = fromHere(archive), filePath = fromHere(fileArg);
  // The program word is a placeholder; argv[0] becomes the program found.
  std::string command = "X ";
  command.append(arguments);
  std::vector<std::string> argv;
  // This failure returns before the parameter file is created, so there is nothing to remove.
  if (plat::BuildCommandArguments(command, archivePath, filePath, argv) != 0 || argv.empty()) {
    std::string text = "Argument list of ";
    text.append(methodName);
    text += " utility is too big";
    LogMessage(text, kLogError);
    return 1;
  }
  // Set after the arguments are built, so the program's path does not pass through
  // BuildCommandArguments. It must come before JoinArguments, which would otherwise show the
  // placeholder.
  argv[0] = program;
  const std::string args = plat::JoinArguments(argv);
  LogMessage("SPAWNL " + program + " " + args, kLogProgramExec | kLogOnlyToLog);

  const std::string paramPath = SystemFile(kParameterFileName);
  {
    // The inner block ends the file's life before the program is started.
    plat::DosFile pf;
    const std::string data = program + " " + args;
    bool ok = plat::DosFile::Open(paramPath,
                                  plat::kOpenWrite | plat::kOpenCreate | plat::kOpenTruncate |
                                      plat::kOpenNoFollow,
                                  plat::Share::DenyNone, pf) == plat::kDosOk;
    ok = ok && pf.Write(std::span<const std::uint8_t>(
                   reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
    // Close stands before `ok` in the condition so that it also runs after a failed write; its own
    // failure counts as a failed write too.
    ok = (pf.IsOpen() ? pf.Close() == plat::kDosOk : false) && ok;
    // Whatever was written is deleted and the program is not started.
    if (!ok) {
      (void)plat::DeleteFile(paramPath);
      LogMessage("Cannot write parameter data to file MRVX_ARC.$$$", kLogError);
      return 1;
    }
  }

  DrawRule();
  // The console is given up only for the run itself and taken back before the closing rule is
  // drawn.
  plat::SuspendConsole();
  const plat::RunResult result = plat::RunProgram(argv, workDir);
  plat::ResumeConsole();
  DrawRule();
  (void)plat::DeleteFile(paramPath);

  // The parameter file is already deleted here, so neither error return leaves it behind. The
  // status is looked at only once the start is known to have worked.
  if (result.failure != plat::StartFailure::None) {
    std::string text = "Cannot execute ";
    text.append(methodName);
    text += " utility: ";
    text += StartFailureText(result.failure);
    LogMessage(text, kLogError);
    return 1;
  }
  // The errorlevel itself goes only to the log; the caller gets 1 for this as for the other
  // failures.
  if (result.status != 0) {
    char text[96];
    // With the name cut to 20 bytes and a number of up to 10 digits the text takes at most 81
    // bytes, zero included, so it fits the buffer.
    std::snprintf(text, sizeof text, "Archiving utility for %.*s method reported errorlevel %u",
                  static_cast<int>(methodName.size() > 20 ? 20 : methodName.size()),
                  methodName.data(), static_cast<unsigned>(result.status));
    LogMessage(text, kLogError);
    return 1;
  }
  return 0;
}

}  // namespace morvo
