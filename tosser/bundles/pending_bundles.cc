// The pending bundle table and its registration from attach messages.
#include "tosser/bundles/pending_bundles.h"

#include <array>
#include <cstring>
#include <set>
#include <string>

#include "common/bytes.h"
#include "common/config_record.h"
#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "platform/dos_names.h"

namespace morvo {
namespace {

// Works out from stored attach messages which bundles may still take packets.
// RegisterAttachMessageFile cuts a message file into views, and RegisterAttachMessage parses the
// addresses from its kludges, tests the attached file's name, size and directory, and appends
// through AddPendingBundle. The first gPendingCount slots of a fixed array are the live entries. A
// separate set of paths remembers announced bundles, including ones the table refused. Both are
// shared by the whole file and emptied together by ClearPendingBundles.
std::array<PendingBundle, kMaxPendingBundles> gPending;
std::size_t gPendingCount = 0;

constexpr std::uint16_t kAttrFileAttached = 0x0010, kAttrLocal = 0x0100;
constexpr std::size_t kStoredHeaderSize = 190;

// Reads an unsigned decimal number of at most 5 digits and value 65535.
bool ReadNumber(std::string_view s, std::size_t& at, std::uint16_t& out) {
  std::uint32_t v = 0;
  std::size_t digits = 0;
  // The digit limit keeps v at 999999 or less, so it cannot wrap before the range test: "65536" is
  // read in full and then refused.
  while (at < s.size() && s[at] >= '0' && s[at] <= '9' && digits < 6) {
    v = v * 10 + static_cast<std::uint32_t>(s[at] - '0');
    ++at;
    ++digits;
  }
  // On failure `out` is untouched, but `at` stays past the digits read.
  if (digits == 0 || v > 0xFFFF) return false;
  out = static_cast<std::uint16_t>(v);
  return true;
}

bool Expect(std::string_view s, std::size_t& at, char c) {
  if (at < s.size() && s[at] == c) {
    ++at;
    return true;
  }
  return false;
}

void SkipBlanks(std::string_view s, std::size_t& at) {
  while (at < s.size() && s[at] == ' ') ++at;
}

// The value text after SOH `kludge` at the start of a line, or empty.
bool FindKludge(std::string_view text, std::string_view kludge, std::string_view& value) {
  std::size_t at = 0;
  while ((at = text.find('\x01', at)) != std::string_view::npos) {
    ++at;
    // An SOH as the last byte leaves `at` equal to the size, which substr accepts; the empty piece
    // simply does not match.
    if (text.substr(at, kludge.size()) == kludge) {
      const std::size_t start = at + kludge.size();
      const std::size_t end = text.find_first_of("\r\n", start);
      value = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
      return true;
    }
  }
  return false;
}

// A missing, unreadable or too large number gives 0, the same as no point. With "FMPT 5" the value
// is " 5", hence the skipped blank.
std::uint16_t KludgePoint(std::string_view text, std::string_view kludge) {
  std::string_view value;
  if (!FindKludge(text, kludge, value)) return 0;
  std::size_t at = 0;
  SkipBlanks(value, at);
  std::uint16_t point = 0;
  return ReadNumber(value, at, point) ? point : 0;
}

// Stops at one character so that a root such as "/" survives.
std::string WithoutTrailingSeparator(std::string path) {
  while (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) path.pop_back();
  return path;
}

}  // namespace

int DayCodeIndex(std::string_view ext) {
  if (ext.size() < 2) return -1;
  for (int d = 0; d < 7; ++d)
    if (plat::FoldCase(static_cast<unsigned char>(ext[0])) == kDayCodes[2 * d] &&
        plat::FoldCase(static_cast<unsigned char>(ext[1])) == kDayCodes[2 * d + 1])
      return d;
  return -1;
}

char EndOfCycle(bool extended) { return extended ? 'Z' : '9'; }

namespace {

std::set<std::string> gAnnounced;  // real paths

// A path that cannot be resolved is kept as spelled. Noting and asking both come through here, so
// the same spelling still matches.
std::string RealOf(std::string_view path) {
  std::string real;
  return plat::RealPath(path, real) == plat::kDosOk ? real : std::string(path);
}

}  // namespace

void ClearPendingBundles() {
  gPendingCount = 0;
  gAnnounced.clear();
}

void NoteAnnouncedBundle(std::string_view path) { gAnnounced.insert(RealOf(path)); }

bool IsAnnouncedBundle(std::string_view path) { return gAnnounced.count(RealOf(path)) != 0; }
std::size_t PendingBundleCount() { return gPendingCount; }
// The index is not checked and must be below the count. The reference is to a slot, so after a
// removal it may show a later entry.
const PendingBundle& PendingBundleAt(std::size_t index) { return gPending[index]; }

bool AddPendingBundle(std::string_view name, const NodeAddress& origin,
                      const NodeAddress& destination) {
  if (gPendingCount >= kMaxPendingBundles || name.size() > 12) return false;
  PendingBundle& e = gPending[gPendingCount++];
  // A slot may hold an entry from before a removal or clear; zeroing it also ends the copied name,
  // as 12 characters leave one byte for the NUL.
  e = PendingBundle{};
  std::memcpy(e.name, name.data(), name.size());
  e.origin = origin;
  e.destination = destination;
  return true;
}

// Order is kept. A caller removing while it walks forward must look at the same index again.
void RemovePendingBundle(std::size_t index) {
  if (index >= gPendingCount) return;
  for (std::size_t i = index + 1; i < gPendingCount; ++i) gPending[i - 1] = gPending[i];
  --gPendingCount;
}

bool IsPendingBundleName(std::string_view name) {
  for (std::size_t i = 0; i < gPendingCount; ++i)
    if (plat::EqualCaseBlind(gPending[i].name, name)) return true;
  return false;
}

bool RegisterAttachMessage(const AttachMessageView& m) {
  if (!plat::EqualCaseBlind(m.fromName, "ARCmail")) return false;
  if ((m.attribute & kAttrFileAttached) == 0 || (m.attribute & kAttrLocal) == 0) return false;
  // Noted ahead of the remaining tests, so a bundle that is full or has no usable INTL still
  // counts as announced.
  NoteAnnouncedBundle(m.subject);
  std::string_view intl;
  if (!FindKludge(m.text, "INTL ", intl)) return false;
  NodeAddress dest, orig;
  std::size_t at = 0;
  SkipBlanks(intl, at);
  // The destination comes first: "2:280/5 2:280/1" goes to node 5 from node 1.
  if (!ReadNumber(intl, at, dest.zone) || !Expect(intl, at, ':') ||
      !ReadNumber(intl, at, dest.net) || !Expect(intl, at, '/') ||
      !ReadNumber(intl, at, dest.node))
    return false;
  // An address with a point, such as "2:280/5.3", fails here on the dot.
  if (!Expect(intl, at, ' ')) return false;
  SkipBlanks(intl, at);
  if (!ReadNumber(intl, at, orig.zone) || !Expect(intl, at, ':') ||
      !ReadNumber(intl, at, orig.net) || !Expect(intl, at, '/') ||
      !ReadNumber(intl, at, orig.node))
    return false;
  if (orig.net != m.origNet || dest.net != m.destNet) return false;
  if (gPendingCount >= kMaxPendingBundles) return false;

  const std::size_t cut = m.subject.find_last_of("/\\");
  const std::string_view name = cut == std::string_view::npos ? m.subject : m.subject.substr(cut + 1);
  const std::string_view dir = cut == std::string_view::npos ? std::string_view() : m.subject.substr(0, cut);
  const std::size_t dot = name.find('.');
  // Twelve characters with the first dot at 8 leave exactly three for the extension, which makes
  // ext[2] below valid.
  if (name.size() != 12 || dot != 8) return false;
  const std::string_view ext = name.substr(9);
  const bool extended = (gConfig.mailOptions & kMailExtendedBundleNames) != 0;
  const unsigned char last = plat::FoldCase(static_cast<unsigned char>(ext[2]));
  const bool digit = last >= '0' && last <= '9';
  const bool letter = last >= 'A' && last <= 'Z';
  if (!digit && !(extended && letter)) return false;
  // The limit counts whole units of 1024 bytes, and 0 means none. With 500, a file of 511999 bytes
  // gives 499 and passes, while 512000 is refused. A file whose size cannot be read passes too.
  if (gConfig.maxBundleSize != 0 && last != static_cast<unsigned char>(EndOfCycle(extended))) {
    std::uint64_t size = 0;
    if (plat::GetFileSize(m.subject, size) == plat::kDosOk && size / 1024 >= gConfig.maxBundleSize)
      return false;
  }
  if (DayCodeIndex(ext) < 0) return false;
  const std::string outbound = WithoutTrailingSeparator(plat::ResolvePath(
      std::string_view(gConfig.outPath, FixedLength(gConfig.outPath, sizeof gConfig.outPath))));
  // Both sides are resolved and stripped alike, so a trailing separator makes no difference.
  if (dir.empty() || WithoutTrailingSeparator(plat::ResolvePath(dir)) != outbound) return false;

  orig.point = KludgePoint(m.text, "FMPT");
  dest.point = KludgePoint(m.text, "TOPT");
  return AddPendingBundle(name, orig, dest);
}

bool RegisterAttachMessageFile(std::string_view path) {
  std::string image;
  // The minimum size keeps every fixed offset read below inside the image.
  if (plat::ReadWholeFile(path, image) != plat::kDosOk || image.size() < kStoredHeaderSize)
    return false;
  // A field without a NUL is taken at full width. The views point into `image`, which must outlive
  // the registration call.
  const auto text = [&](std::size_t off, std::size_t size) {
    const std::string_view field(image.data() + off, size);
    return field.substr(0, field.find('\0'));
  };
  // Words are stored low byte first: bytes 18 01 (hex) give 0x0118, or 280.
  const auto word = [&](std::size_t off) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(image[off]) |
                                      (static_cast<unsigned char>(image[off + 1]) << 8));
  };
  AttachMessageView m;
  m.fromName = text(0, 36);
  m.subject = text(72, 72);
  m.origNet = word(172);
  m.destNet = word(174);
  m.attribute = word(186);
  m.text = std::string_view(image).substr(kStoredHeaderSize);
  m.text = m.text.substr(0, m.text.find('\0'));
  return RegisterAttachMessage(m);
}

}  // namespace morvo
