// Loads any bytes as MORVO.NOD, MORVO.AR or MORVO.ARD through the record
// layer and decodes every record; and as the 8192-byte configuration image,
// which must encode back to the same bytes and survive the conversion of
// older versions. The first byte picks the file kind.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>

#include "common/area_record.h"
#include "common/config_record.h"
#include "common/node_record.h"
#include "common/record_file.h"
#include "common/record_file_header.h"
#include "testing/temp_dir.h"

namespace {

// Uses abort instead of assert so that the checks stay active when NDEBUG is defined.
void Require(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const morvo::testing::TempDir dir;
  static std::unique_ptr<morvo::ConfigRecord> config = std::make_unique<morvo::ConfigRecord>();
  static std::unique_ptr<std::array<std::uint8_t, morvo::kConfigSize>> image =
      std::make_unique<std::array<std::uint8_t, morvo::kConfigSize>>();
  static std::unique_ptr<std::array<std::uint8_t, morvo::kConfigSize>> again =
      std::make_unique<std::array<std::uint8_t, morvo::kConfigSize>>();
  // Maps the first byte to kind 1, 2 or 3: a byte of 7 gives 1 + 7 % 3 = 2. Empty input counts as
  // kind 1.
  const int kind = 1 + (size > 0 ? data[0] % 3 : 0);
  if (size > 0) {
    ++data;
    --size;
  }
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  // The record file of the kind.
  const morvo::RecordFileKindInfo* info = morvo::RecordFileKindOf(kind);
  Require(info != nullptr);
  // Stored under the kind's own file name, since OpenRecordFile is given only the kind and the
  // directory.
  dir.WriteFile(info->fileName, bytes);
  // A refused file is a valid outcome; one that opens must have a header that passes the check on
  // its own as well.
  if (morvo::OpenRecordFile(kind, dir.path()) == 1) {
    const morvo::RecordFileHeader* header = morvo::RecordHeader(kind);
    Require(header != nullptr);
    Require(morvo::CheckRecordFileHeader(kind, *header) == 1);
    // totalRecords comes from the input, so the limit of 64 keeps a huge count from stalling the
    // run.
    for (unsigned i = 0; i < header->totalRecords && i < 64; ++i) {
      // A record that cannot be read ends the loop without counting as a failure.
      if (morvo::ReadRecord(kind, i) != 1) break;
      const morvo::MutableBytes record = morvo::RecordBuffer(kind);
      if (kind == morvo::kNodeFile) {
        Require(record.size() >= morvo::kNodeRecordSize);
        morvo::NodeRecord node;
        morvo::DecodeNodeRecord(record, node);
        std::array<std::uint8_t, morvo::kNodeRecordSize> out{};
        // Starting from the original bytes means that whatever the encoder leaves untouched
        // compares equal; the check fails only where it writes a different value.
        std::memcpy(out.data(), record.data(), out.size());
        morvo::EncodeNodeRecord(node, out);
        Require(std::memcmp(out.data(), record.data(), out.size()) == 0);
      } else {
        // Both area file kinds come here and share one record layout. The buffer may be longer
        // than the layout, and only the leading part is compared.
        Require(record.size() >= morvo::kAreaRecordSize);
        morvo::AreaRecord area;
        morvo::DecodeAreaRecord(record, area);
        (void)morvo::AreaExportCount(area);
        (void)morvo::AreaGroupLetter(area);
        std::array<std::uint8_t, morvo::kAreaRecordSize> out{};
        std::memcpy(out.data(), record.data(), out.size());
        morvo::EncodeAreaRecord(area, out);
        Require(std::memcmp(out.data(), record.data(), out.size()) == 0);
      }
    }
    (void)morvo::CloseRecordFile(kind);
  }

  // The configuration image (zero-filled past the input).
  image->fill(0);
  // Input longer than the image is cut off, and shorter input leaves the zero fill in place.
  std::memcpy(image->data(), data, size < image->size() ? size : image->size());
  morvo::DecodeConfig(*image, *config);
  morvo::EncodeConfig(*config, *again);
  // This comparison must come before the conversion, which may change fields; afterwards the
  // configuration only has to encode without crashing.
  Require(*again == *image);
  morvo::ConvertOlderConfig(*config);
  morvo::EncodeConfig(*config, *again);
  return 0;
}
