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
  // Other creation failures are ignored (true, nothing held).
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
  // when `create`, creates the own flag and holds it open.
  [[nodiscard]] bool Acquire(std::string_view semaphoreDir, std::uint16_t mailer,
                             const NodeAddress& dest, bool create);
  // Closes and deletes the own flag.
  void Release();

 private:
  plat::DosFile file_;
  std::string path_;
};

// Appends the line "#<bundlePath>" CR LF to the flow file `flowPath`
// (created when missing) unless the file already names the bundle.
// Returns 0 when appended, 1 when it was already there, -1 on failure.
[[nodiscard]] int AppendFlowLine(std::string_view flowPath, std::string_view bundlePath);

}  // namespace morvo
