// What the mailer sees of outbound bundles: the Binkley-style outbound
// directories (zone and point directories), flow files and their busy
// files, and the busy flags of the semaphore directory for the mailers
// that use them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/node_address.h"
#include "platform/dos_file.h"

namespace morvo {

// The flow-file letter of an attach status: F, H, C, or D for the direct
// ones (3, 4, 5).
[[nodiscard]] char FlowFileLetter(std::uint8_t attachStatus);

// The base name of a destination's flow and busy files: "%04X%04X" of net
// and node, or "%08X" of the point for a point.
[[nodiscard]] std::string FlowBaseName(const NodeAddress& dest);

// The Binkley-style bundle directory for `dest` below `outbound` (ending
// in a separator): another zone than `mainZone` gets the sibling
// "<outbound>.%03x", a point the subdirectory "%04x%04x.pnt"; a missing
// one is created in lower case (an existing one of any spelling is used).
// Creation failures are ignored. The result ends in '/'.
[[nodiscard]] std::string BinkleyBundleDirectory(std::string_view outbound, const NodeAddress& dest,
                                                 std::uint16_t mainZone);

// The text of every busy file and busy flag this program makes: its
// process id first (as other mailer programs write theirs), then the
// program's name and the host name, "<pid> morvox <host>\n".
[[nodiscard]] std::string OwnBusyText();

// True when the busy file `path` is one this program made (OwnBusyText)
// on this host for a process that is gone: a left-over of a killed run.
[[nodiscard]] bool IsStaleOwnBusyFile(std::string_view path);

// A busy file is written under this name and the process id first, in
// the directory it goes to, and then renamed.
inline constexpr char kBusyTemporaryPrefix[] = ".mrvx-busy-";
// True when `name` is such a temporary name of a process that is gone.
[[nodiscard]] bool IsStaleBusyTemporary(std::string_view name);

// Holds a node's Binkley-style busy file (<base>.BSY in the flow file's
// directory) while bundle and flow file are written.
class BinkleyBusy {
 public:
  BinkleyBusy() = default;
  ~BinkleyBusy() { Release(); }
  BinkleyBusy(const BinkleyBusy&) = delete;
  BinkleyBusy& operator=(const BinkleyBusy&) = delete;
  // False when the node is on line: a .BSY or .CSY of it exists (any
  // case), or the .BSY cannot be created exclusively because one appeared.
  // A .BSY that is a stale one of our own (IsStaleOwnBusyFile) is removed
  // first. The busy file made holds OwnBusyText. Other creation failures
  // are ignored (true, nothing held).
  [[nodiscard]] bool Acquire(std::string_view directory, const NodeAddress& dest);
  // Removes the busy file created by Acquire.
  void Release();

 private:
  std::string path_;
};

// The semaphore-directory busy flag of mailer 0 or 1 for `dest`: its base
// name and the first character of its extension ("`" for mailer 0, the
// eighth checksum digit for mailer 1); the own flag is base + "." + first
// + "MV".
struct MailerBusyName {
  std::string base;
  char first = 0;
};
[[nodiscard]] MailerBusyName MailerBusyFlagName(std::uint16_t mailer, const NodeAddress& dest);

// The busy check of mailers 0 and 1 around one compression.
class MailerBusy {
 public:
  MailerBusy() = default;
  ~MailerBusy() { Release(); }
  MailerBusy(const MailerBusy&) = delete;
  MailerBusy& operator=(const MailerBusy&) = delete;
  // Deletes an own flag left for `dest`, then looks for any entry named
  // with the flag's base and an extension starting with its first
  // character; false when there is one (the mailer is on line). Otherwise,
  // when `create`, creates the own flag (holding OwnBusyText) and holds it
  // open.
  [[nodiscard]] bool Acquire(std::string_view semaphoreDir, std::uint16_t mailer,
                             const NodeAddress& dest, bool create);
  // Closes and deletes the own flag.
  void Release();

 private:
  plat::DosFile file_;
  std::string path_;
};

// Appends the line "#<bundlePath>" CR LF to the flow file `flowPath`
// (created when missing) unless a line already names the bundle (its
// path, after '#' or '^'; a line marked sent with '~' does not count).
// Returns 0 when appended, 1 when it was already there, -1 on failure.
[[nodiscard]] int AppendFlowLine(std::string_view flowPath, std::string_view bundlePath);

}  // namespace morvo
