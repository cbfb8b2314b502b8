// Storing a message text as 256-byte blocks of MSGTXT through a buffer of
// up to 200 blocks, and the text helpers of the read path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/dos_file.h"

namespace morvo {

// A run of text blocks buffered for one MSGTXT file.
struct HudsonTextSink {
  plat::DosFile* file = nullptr;       // MSGTXT, open for writing
  std::unique_ptr<std::uint8_t[]> buffer;  // capacity * 256 bytes
  std::size_t capacity = 0;            // blocks the buffer holds
  std::size_t count = 0;               // blocks buffered
  std::uint32_t nextBlock = 0;         // number the next block gets
  std::uint64_t* writeCalls = nullptr; // counts the writes issued, may be nullptr
  // Called before each write with the number of blocks the file holds
  // once it is done; a false answer fails the write. May be nullptr.
  bool (*beforeWrite)(void* owner, std::uint32_t blocksAfter) = nullptr;
  void* owner = nullptr;
};

// Allocates the buffer (new (std::nothrow)). Returns false when it cannot be had.
[[nodiscard]] bool InitTextSink(HudsonTextSink& sink, plat::DosFile* file, std::size_t capacity,
                                std::uint32_t nextBlock, std::uint64_t* writeCalls);

// Writes the buffered blocks at their place (block number * 256) and
// empties the buffer. Returns 0, or 1 on a short write.
[[nodiscard]] int FlushTextSink(HudsonTextSink& sink);

// Stores `text` (NUL-terminated), then `seenBy` with SOH put in front of
// every "SEEN-BY: " line while copying (the source is not changed), then
// `path`, as blocks of up to 255 characters. With `stripArea` a first line
// beginning with "AREA:" is skipped (through its CR and one LF after it; a
// text that is only such a line without CR stores nothing of it).
// `seenBy` and `path` may be nullptr. Gives the first block number and the
// block count (0 for an empty text). Returns 0; 1 on a short write or when
// a block number would pass 65535 ("Maximum message base size has been
// reached", logged as an error).
[[nodiscard]] int StoreHudsonText(HudsonTextSink& sink, const char* text, const char* seenBy,
                                  const char* path, bool stripArea, std::uint16_t& startBlock,
                                  std::uint16_t& numBlocks);

// Removes in place every line that begins with SOH "SEEN-BY" or SOH "PATH"
// (through its CR and an LF after it).
void HudsonRemoveSeenByPath(char* text);

// True when a FLAGS kludge line of `text` (SOH "FLAGS ", ended by CR)
// holds `word`, also as part of a longer word.
[[nodiscard]] bool HudsonHasFlag(const char* text, const char* word);

// The first SOH "MSGID:" line: its number (blanks skipped) into `zone`.
// Returns false when there is no such line.
[[nodiscard]] bool HudsonMsgIdZone(const char* text, unsigned& zone);

}  // namespace morvo
