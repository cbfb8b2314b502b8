// Small helpers shared by the record codecs of common/: fixed text arrays
// and node addresses inside little-endian images.
#pragma once

#include <cstring>

#include "common/bytes.h"
#include "common/node_address.h"

namespace morvo::codec {

// Copies the bytes of field `f` into / out of a char array of f.size bytes.
inline void GetText(Bytes b, Field f, char* out) { std::memcpy(out, b.data() + f.off, f.size); }
inline void PutText(MutableBytes b, Field f, const char* in) {
  std::memcpy(b.data() + f.off, in, f.size);
}

inline NodeAddress GetAddress(Bytes b, std::size_t off) {
  return NodeAddress{GetWord(b, off), GetWord(b, off + 2), GetWord(b, off + 4),
                     GetWord(b, off + 6)};
}
inline void PutAddress(MutableBytes b, std::size_t off, const NodeAddress& a) {
  PutWord(b, off, a.zone);
  PutWord(b, off + 2, a.net);
  PutWord(b, off + 4, a.node);
  PutWord(b, off + 6, a.point);
}

}  // namespace morvo::codec
