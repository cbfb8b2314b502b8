// Archivers: recognising a bundle's archive format by its first bytes and
// running one configured command (common/archiver_table.h) through the
// built-in launcher (parameter file MRVX_ARC.$$$, no shell, arguments split
// at blanks).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>


namespace morvo {

// How many leading bytes the detection looks at.
inline constexpr std::size_t kArchiveProbeSize = 29;

// The method (kArcArc .. kArcRar, never kArcCustom) whose signature `head`
// (the first bytes of a file, at most kArchiveProbeSize of them) carries, or
// -1. Tested in the order RAR, UC2, ZIP, SQZ, ZOO, LZH, ARJ, PAK, ARC; fewer
// than 2 bytes match nothing.
[[nodiscard]] int DetectArchiveBytes(std::span<const std::uint8_t> head);

// DetectArchiveBytes over the first bytes of the file `path`, opened for
// exclusive reading; -1 when it cannot be opened or read.
[[nodiscard]] int DetectArchiveType(std::string_view path);

// Splits `command` at its first blank: the program word is looked up as
// written and then in PATH; `program` becomes the path to run, `arguments`
// the rest of the line after that blank (possibly empty). A program that
// cannot be found, or whose real path lies inside the inbound directory,
// is reported as "%s not found" (the program word, an error). Returns 0 or
// -1.
[[nodiscard]] int SplitCommand(std::string_view command, std::string& program,
                               std::string& arguments);

// Runs `program` with the argument template `arguments`: "%a" filled with
// `archive` and "%f" with `fileArg` (one trailing separator removed), or,
// without either, both appended as arguments of their own. Logs "SPAWNL %s
// %s" (log only), writes the parameter file MRVX_ARC.$$$ in the system
// directory, starts the program directly in `workDir` ("" the current
// directory) with standard input from /dev/null, waits, and removes the
// parameter file. Returns 0 when the program ended with status 0, 1 on any
// failure (already reported as an error naming `methodName`); a program
// ended by a signal reports errorlevel 128 + the signal.
[[nodiscard]] int RunArchiver(std::string_view methodName, const std::string& program,
                              std::string_view arguments, std::string_view archive,
                              std::string_view fileArg, std::string_view workDir = "");

// The parameter file's name.
inline constexpr char kParameterFileName[] = "MRVX_ARC.$$$";

// Removes a parameter file a killed run left in the system directory (it
// exists only while an archiver runs, and the lock keeps other runs of
// this system away).
void RemoveLeftParameterFile();

}  // namespace morvo
