// The record of the one compression under way: MRVX_BND.$$$ in the system
// directory (our own file). A packet goes into its bundle through a copy
// of the bundle that the archiver works on and that then replaces the
// bundle with one rename, so that the bundle either still is the one the
// record describes (the packet is not in it) or holds the packet. The
// record is written before the packet is renamed to ".PKT" and removed
// once the packet is deleted; the next run finishes a compression that a
// killed run left: the mailer is told of the bundle and the packet deleted
// when the bundle was replaced, else the packet goes back to ".QQQ".
#pragma once

#include <cstdint>
#include <string>

#include "common/node_address.h"
#include "platform/dos_names.h"

namespace morvo {

inline constexpr char kPackRecordName[] = "MRVX_BND.$$$";
// The name of the bundle's working copy, in the bundle's directory.
inline constexpr char kBundleWorkName[] = "MRVXBNDL.$$$";

struct PackRecord {
  std::string packet;          // the packet while it is compressed (".PKT")
  std::string bundle;          // the bundle it goes into (resolved path)
  std::string work;            // the copy the archiver works on
  plat::FileIdentity before;   // the bundle as it was before
  bool isNew = false;          // a bundle to be announced once it holds the packet
  std::string flow;            // Binkley-style outbound: the flow file; else ""
  NodeAddress origin, dest;
  std::uint8_t outStatus = 0;  // for the attach message of a new bundle
  std::string sysop;           // likewise
  std::int64_t started = 0;    // when the record was written (seconds)
};

// Writes the record. False when it cannot be written, or a text of it
// holds a line end (then nothing is compressed).
[[nodiscard]] bool WritePackRecord(const PackRecord& record);
// Reads the record. 0 none, 1 read, -1 a file that holds no whole record
// (one cut short while it was written: nothing was done after it).
[[nodiscard]] int ReadPackRecord(PackRecord& record);
void RemovePackRecord();

}  // namespace morvo
