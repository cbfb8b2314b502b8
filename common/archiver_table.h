// The archiver commands of the configuration: the name of each compression
// method and its compression and decompression entries.
#pragma once

#include <string_view>

#include "common/config_record.h"

namespace morvo {

// "ARC", "ZIP", "LZH", "PAK", "ZOO", "ARJ", "SQZ", "Custom", "UC2", "RAR"
// for 0-9; "?" for anything else.
[[nodiscard]] const char* ArchiveMethodName(int method);

// The configured decompression command of `method` (0-9 but 7; nullptr for
// others) and compression command (0-9; nullptr for others).
[[nodiscard]] const ArchiverEntry* DecompressionEntry(const ConfigRecord& config, int method);
[[nodiscard]] const ArchiverEntry* CompressionEntry(const ConfigRecord& config, int method);

// The command text of an entry (up to its NUL), "" for nullptr.
[[nodiscard]] std::string_view CommandText(const ArchiverEntry* entry);

}  // namespace morvo
