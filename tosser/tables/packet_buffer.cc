// The write buffers of the open outbound packets.
#include "tosser/tables/packet_buffer.h"

#include <cstring>
#include <new>

namespace morvo {
namespace {
// Lends fixed-size write buffers to packets and counts those in use across the program. Take
// raises the count and GiveBack lowers it; a move hands over the memory without changing it.
std::size_t gInUse = 0;
}  // namespace

PacketBuffer::PacketBuffer(PacketBuffer&& other) noexcept : data_(other.data_), used_(other.used_) {
  other.data_ = nullptr;
  other.used_ = 0;
}

PacketBuffer& PacketBuffer::operator=(PacketBuffer&& other) noexcept {
  if (this != &other) {
    GiveBack();
    data_ = other.data_;
    used_ = other.used_;
    other.data_ = nullptr;
    other.used_ = 0;
  }
  return *this;
}

bool PacketBuffer::Take() {
  // A buffer already held is kept, but its contents are dropped.
  used_ = 0;
  if (data_ != nullptr) return true;
  if (gInUse >= kPacketBufferLimit) return false;
  data_ = new (std::nothrow) std::uint8_t[kPacketBufferSize];
  if (data_ == nullptr) return false;
  ++gInUse;
  return true;
}

void PacketBuffer::GiveBack() {
  if (data_ == nullptr) return;
  delete[] data_;
  data_ = nullptr;
  used_ = 0;
  --gInUse;
}

bool PacketBuffer::Append(std::span<const std::span<const std::uint8_t>> parts,
                          std::size_t total) {
  // `total` must be the sum of the part sizes, as the copying below checks no further. Either all
  // parts are added or none.
  if (data_ == nullptr || total > kPacketBufferSize - used_) return false;
  for (const std::span<const std::uint8_t> part : parts) {
    if (part.empty()) continue;
    std::memcpy(data_ + used_, part.data(), part.size());
    used_ += part.size();
  }
  return true;
}

std::size_t PacketBuffersInUse() { return gInUse; }

}  // namespace morvo
