// The pending bundle table: the bundles this run may still add packets to,
// filled from the pending ARCmail attach messages of the netmail directory
// and kept up by the bundle packer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/node_address.h"

namespace morvo {

inline constexpr std::size_t kMaxPendingBundles = 512;

// The day codes of bundle extensions, Sunday first.
inline constexpr char kDayCodes[] = "SUMOTUWETHFRSA";

// The day code (0 Sunday .. 6 Saturday) that the first two characters of
// `ext` spell, case-blind, or -1.
[[nodiscard]] int DayCodeIndex(std::string_view ext);

// The last sequence character of a cycle: 'Z' with extended bundle names,
// else '9'.
[[nodiscard]] char EndOfCycle(bool extended);

struct PendingBundle {
  char name[13] = {};  // 8.3 file name without directory
  NodeAddress origin;
  NodeAddress destination;
};

// Empties the table and the announced bundles below.
void ClearPendingBundles();
[[nodiscard]] std::size_t PendingBundleCount();
[[nodiscard]] const PendingBundle& PendingBundleAt(std::size_t index);
// Appends an entry; false when the table is full or `name` is longer than
// 12 characters.
bool AddPendingBundle(std::string_view name, const NodeAddress& origin,
                      const NodeAddress& destination);
// Removes entry `index`; the later entries move up.
void RemovePendingBundle(std::size_t index);
// True when an entry carries the file name `name` (case-blind).
[[nodiscard]] bool IsPendingBundleName(std::string_view name);

// The bundles that ARCmail attach messages of the netmail directory name
// (each noted by the registration below, whether or not it can take more
// packets), by real path: a compression that a killed run left is
// announced only when no message names its bundle yet.
void NoteAnnouncedBundle(std::string_view path);
[[nodiscard]] bool IsAnnouncedBundle(std::string_view path);

// What the registration looks at in one stored message.
struct AttachMessageView {
  std::string_view fromName;  // up to its NUL
  std::uint16_t attribute = 0;
  std::uint16_t origNet = 0, destNet = 0;  // of the header
  std::string_view subject;   // the attached file, up to its NUL
  std::string_view text;      // the message text (kludges included)
};

// Notes the attached file of a message from "ARCmail" with File attached
// and Local as announced; enters the message in the table when it
// announces a pending ARCmail bundle of this system: from "ARCmail" (case-blind), File attached and
// Local set, an INTL kludge with six numbers whose nets equal the header's,
// a subject naming a 12-character file directly in the outbound directory
// whose extension is a day code and a sequence character (a digit, or a
// letter with extended bundle names), below the maximum bundle size unless
// it is the last of the cycle, and room in the table. The entry's origin
// and destination are the INTL addresses with the FMPT and TOPT points.
// Returns true when entered.
bool RegisterAttachMessage(const AttachMessageView& message);

// The same for the stored message file `path` (header and text read from
// it). Returns true when entered.
bool RegisterAttachMessageFile(std::string_view path);

}  // namespace morvo
