// MORVO.BDE: the unknown-area list on disk.
#include "common/unknown_areas.h"

#include <cstring>
#include <string>
#include <vector>

#include "common/tag_order.h"
#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "platform/dos_names.h"

namespace morvo {

// Converts the fixed-size unknown-area list to record images and back, and adds new tags to it in
// memory. Loading decodes each whole record and sets count at the end. Adding changes memory
// alone, so a new tag reaches the disk only when the caller saves the list. Saving replaces the
// file with the first count entries, so a list that was not loaded beforehand drops what the file
// held. An entry is reset before its tag is copied in, which leaves the NUL after the last
// character.
void DecodeUnknownArea(Bytes image, UnknownArea& out) {
  out = UnknownArea{};
  std::size_t n = FixedLength(image.data() + unknown_rec::tag.off, unknown_rec::tag.size - 1);
  std::memcpy(out.tag, image.data() + unknown_rec::tag.off, n);
  const std::size_t o = unknown_rec::origin.off;
  out.origin = NodeAddress{GetWord(image, o), GetWord(image, o + 2), GetWord(image, o + 4),
                           GetWord(image, o + 6)};
  out.ownAka = GetWord(image, unknown_rec::ownAka.off);
}

void EncodeUnknownArea(const UnknownArea& in, MutableBytes image) {
  std::memset(image.data(), 0, kUnknownAreaSize);
  std::memcpy(image.data(), in.tag, FixedLength(in.tag, sizeof in.tag - 1));
  const std::size_t o = unknown_rec::origin.off;
  PutWord(image, o, in.origin.zone);
  PutWord(image, o + 2, in.origin.net);
  PutWord(image, o + 4, in.origin.node);
  PutWord(image, o + 6, in.origin.point);
  PutWord(image, unknown_rec::ownAka.off, in.ownAka);
}

void LoadUnknownAreas(std::string_view systemDir, UnknownAreaList& list) {
  list.count = 0;
  plat::DosFile file;
  if (plat::DosFile::Open(plat::JoinPath(systemDir, kUnknownAreaFileName), plat::kOpenRead,
                          plat::Share::DenyWrite, file) != plat::kDosOk) {
    return;
  }
  std::uint8_t buffer[kUnknownAreaReadLimit];
  std::int64_t got = file.Read(buffer);
  if (got <= 0) return;
  // The division drops a partial record at the end: 130 bytes give 2 records and the last 8 bytes
  // are ignored.
  std::size_t records = static_cast<std::size_t>(got) / kUnknownAreaSize;
  if (records > kMaxUnknownAreas) records = kMaxUnknownAreas;
  for (std::size_t i = 0; i < records; ++i) {
    DecodeUnknownArea(Bytes(buffer + i * kUnknownAreaSize, kUnknownAreaSize), list.entries[i]);
  }
  list.count = records;
}

int SaveUnknownAreas(std::string_view systemDir, const UnknownAreaList& list) {
  std::vector<std::uint8_t> image(list.count * kUnknownAreaSize);
  for (std::size_t i = 0; i < list.count; ++i) {
    EncodeUnknownArea(list.entries[i],
                      MutableBytes(image.data() + i * kUnknownAreaSize, kUnknownAreaSize));
  }
  return plat::WriteWholeFileAtomic(plat::JoinPath(systemDir, kUnknownAreaFileName), image) ==
                 plat::kDosOk
             ? 1
             : 0;
}

int AddUnknownArea(UnknownAreaList& list, std::string_view tag, const NodeAddress& origin,
                   std::uint16_t ownAka) {
  // The cut comes before the comparison, so a 60-character tag is compared by the same 50
  // characters that would be stored and matches its own earlier entry.
  if (tag.size() > 50) tag = tag.substr(0, 50);
  if (list.count >= kMaxUnknownAreas) return 0;
  for (std::size_t i = 0; i < list.count; ++i) {
    if (EqualTags(list.entries[i].tag, tag)) return 0;
  }
  UnknownArea& entry = list.entries[list.count++];
  // The slot may still hold an entry from before the list was reloaded, since loading resets only
  // the count.
  entry = UnknownArea{};
  std::memcpy(entry.tag, tag.data(), tag.size());
  entry.origin = origin;
  entry.ownAka = ownAka;
  return 1;
}

}  // namespace morvo
