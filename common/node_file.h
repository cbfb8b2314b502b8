// The node file held whole for a program that rewrites it: the records of
// MORVO.NOD with their images as read, and the atomic save that keeps every
// byte this system does not interpret.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/node_record.h"

namespace morvo {

inline constexpr std::size_t kMaxNodeRecords = 512;

// The node table: the records of the node file in file order (at most 512),
// each with its whole image as read, so bytes this system does not know
// survive a save.
struct NodeTable {
  NodeRecord* records = nullptr;
  std::uint8_t* images = nullptr;  // count * recordSize bytes
  std::size_t count = 0;
  std::size_t recordSize = 0;  // the file's record size (at least 96)
  bool loaded = false;         // the whole table was read: only then may it be saved
  NodeRecord defaultRecord;    // for nodes not in the node file (address zero)
};

// Writes the table back to MORVO.NOD, as one atomic replacement of the
// file: the header keeps its bytes (lastModified becomes now), each record
// keeps the bytes this system does not interpret, and records beyond the
// table (past the 512th) stay as they are; the record count never drops.
// Nothing is written when the table was not loaded whole, or when the file
// cannot be read as a valid node file. Returns 1 when written, else 0.
int SaveNodeTable(const NodeTable& table, std::string_view systemDir);

// Frees the records and their images: the table is empty and not loaded.
void FreeNodeTable(NodeTable& table);

}  // namespace morvo
