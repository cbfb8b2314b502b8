// The user-space write buffer of an open outbound packet: a fixed block
// taken when the packet's handle opens and given back when it closes, so
// the memory follows the open handles rather than the run nodes. Messages
// go in whole; the packet writer sends the block and a message that does
// not fit in one gather write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace morvo {

inline constexpr std::size_t kPacketBufferSize = 32 * 1024;
// Blocks out at once at most (16 MiB); a packet opened beyond that gets
// none and writes every message directly.
inline constexpr std::size_t kPacketBufferLimit = 512;

class PacketBuffer {
 public:
  PacketBuffer() = default;
  ~PacketBuffer() { GiveBack(); }
  PacketBuffer(PacketBuffer&& other) noexcept;
  PacketBuffer& operator=(PacketBuffer&& other) noexcept;
  PacketBuffer(const PacketBuffer&) = delete;
  PacketBuffer& operator=(const PacketBuffer&) = delete;

  // Takes a block when none is held, the limit allows and memory is there.
  // True when a block is held afterwards; it is empty either way.
  bool Take();
  // Gives the block back; bytes still held are dropped.
  void GiveBack();
  [[nodiscard]] bool Held() const { return data_ != nullptr; }
  // Bytes held.
  [[nodiscard]] std::size_t Used() const { return used_; }
  [[nodiscard]] std::span<const std::uint8_t> Contents() const { return {data_, used_}; }
  // Appends all `parts` (`total` bytes together) when they fit whole in
  // the block: true; else false with nothing appended (also without a
  // block).
  [[nodiscard]] bool Append(std::span<const std::span<const std::uint8_t>> parts,
                            std::size_t total);
  // Drops the bytes held; the block stays.
  void Clear() { used_ = 0; }

 private:
  std::uint8_t* data_ = nullptr;
  std::size_t used_ = 0;
};

// Blocks taken and not given back, over all buffers.
[[nodiscard]] std::size_t PacketBuffersInUse();

}  // namespace morvo
