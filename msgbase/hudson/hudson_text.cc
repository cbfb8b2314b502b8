// Text blocks of MSGTXT and the text helpers of the Hudson read path.
#include "msgbase/hudson/hudson_text.h"

#include <cstring>
#include <new>
#include <span>

#include "common/log.h"
#include "common/text_lines.h"
#include "msgbase/hudson/hudson_console.h"
#include "msgbase/hudson/hudson_records.h"

namespace morvo {

// Message text is packed into 256-byte blocks, each a length byte followed by its characters, and
// gathered in a buffer before it goes to MSGTXT. A sink is first set up here; StoreHudsonText then
// pushes the pieces of a message through a BlockFiller, which takes blocks from the sink and calls
// FlushTextSink when the buffer is full. The last blocks of a message stay buffered, so the caller
// must flush before it relies on the file. The remaining functions work on text in memory and use
// no sink.
bool InitTextSink(HudsonTextSink& sink, plat::DosFile* file, std::size_t capacity,
                  std::uint32_t nextBlock, std::uint64_t* writeCalls) {
  sink.buffer.reset(new (std::nothrow) std::uint8_t[capacity * kHudsonBlockSize]);
  if (!sink.buffer) return false;
  sink.file = file;
  sink.capacity = capacity;
  sink.count = 0;
  sink.nextBlock = nextBlock;
  sink.writeCalls = writeCalls;
  return true;
}

int FlushTextSink(HudsonTextSink& sink) {
  if (sink.count == 0) return 0;
  // nextBlock is already past the buffered blocks: with nextBlock 205 and count 5, blocks 200 to
  // 204 go to offset 51200.
  std::uint64_t first = sink.nextBlock - sink.count;
  std::size_t bytes = sink.count * kHudsonBlockSize;
  // Emptied before the write is tried, so blocks of a failed write are not written again by a
  // later flush.
  sink.count = 0;
  if (sink.beforeWrite != nullptr && !sink.beforeWrite(sink.owner, sink.nextBlock)) return 1;
  if (sink.writeCalls != nullptr) ++*sink.writeCalls;
  if (sink.file->Seek(static_cast<std::int64_t>(first * kHudsonBlockSize)) < 0) return 1;
  return sink.file->Write(std::span<const std::uint8_t>(sink.buffer.get(), bytes)) ? 0 : 1;
}

namespace {

// Fills blocks from successive pieces of text.
struct BlockFiller {
  HudsonTextSink& sink;
  std::uint8_t* block = nullptr;  // the block being filled, nullptr before the first
  std::uint16_t blocks = 0;
  bool failed = false;

  bool NewBlock() {
    // A full buffer is written only when one more block is needed; the flush sets count to 0, so
    // the new block lands at the buffer's start.
    if (sink.count == sink.capacity && FlushTextSink(sink) != 0) return false;
    // nextBlock has 32 bits, so a number past the limit is seen here and does not wrap to 0 in the
    // 16-bit fields.
    if (sink.nextBlock > kHudsonMaxBlock) {
      HudsonNewLine();
      LogMessage("Maximum message base size has been reached", kLogError);
      HudsonNewLine();
      return false;
    }
    block = sink.buffer.get() + sink.count * kHudsonBlockSize;
    // Clears the length byte, which Put counts up, and leaves zeros behind a short last block.
    std::memset(block, 0, kHudsonBlockSize);
    ++sink.count;
    ++sink.nextBlock;
    ++blocks;
    return true;
  }

  // Goes on in a partly filled block, so successive pieces join without a gap: 300 characters into
  // a new message fill one block with 255 and the next with 45.
  void Put(const char* data, std::size_t n) {
    while (n > 0 && !failed) {
      if (block == nullptr || block[0] == kHudsonBlockText) {
        if (!NewBlock()) {
          failed = true;
          return;
        }
      }
      std::size_t room = kHudsonBlockText - block[0];
      std::size_t take = n < room ? n : room;
      std::memcpy(block + 1 + block[0], data, take);
      block[0] = static_cast<std::uint8_t>(block[0] + take);
      data += take;
      n -= take;
    }
  }
};

}  // namespace

int StoreHudsonText(HudsonTextSink& sink, const char* text, const char* seenBy, const char* path,
                    bool stripArea, std::uint16_t& startBlock, std::uint16_t& numBlocks) {
  if (stripArea && std::strncmp(text, "AREA:", 5) == 0) {
    const char* cr = std::strchr(text, '\r');
    if (cr == nullptr) {
      text += std::strlen(text);
    } else {
      text = cr + 1;
      if (*text == '\n') ++text;
    }
  }
  startBlock = static_cast<std::uint16_t>(sink.nextBlock);
  numBlocks = 0;
  // A new filler has no block yet, so a message never shares a block with the one before.
  BlockFiller filler{sink};
  filler.Put(text, std::strlen(text));
  if (seenBy != nullptr && seenBy[0] != 0) {
    const char* p = seenBy;
    while (*p != 0 && !filler.failed) {
      const char* cr = std::strchr(p, '\r');
      // The CR belongs to the line; a last line without one runs to the end of the string.
      std::size_t len = cr ? static_cast<std::size_t>(cr - p) + 1 : std::strlen(p);
      if (std::strncmp(p, "SEEN-BY: ", 9) == 0) filler.Put(&kSoh, 1);
      filler.Put(p, len);
      p += len;
    }
  }
  // The PATH goes with the message also when its SEEN-BY lines do not.
  if (path != nullptr) filler.Put(path, std::strlen(path));
  if (filler.failed) return 1;
  numBlocks = filler.blocks;
  return 0;
}

void HudsonRemoveSeenByPath(char* text) {
  char* out = text;
  const char* in = text;
  while (*in != 0) {
    // `in` is at the start of a line.
    const char* end = in;
    while (*end != 0 && *end != '\r' && *end != '\n') ++end;
    if (*end == '\r') {
      ++end;
      if (*end == '\n') ++end;
    } else if (*end == '\n') {
      ++end;
    }
    bool drop = in[0] == 1 && (std::strncmp(in + 1, "SEEN-BY", 7) == 0 ||
                               std::strncmp(in + 1, "PATH", 4) == 0);
    if (!drop) {
      std::size_t n = static_cast<std::size_t>(end - in);
      // `out` never passes `in`, but the two ranges can overlap, hence memmove.
      if (out != in) std::memmove(out, in, n);
      out += n;
    }
    in = end;
  }
  *out = 0;
}

bool HudsonHasFlag(const char* text, const char* word) {
  std::size_t wordLen = std::strlen(word);
  const char* p = text;
  while ((p = FindLine(p, "\x01" "FLAGS ")) != nullptr) {
    const char* cr = std::strchr(p, '\r');
    if (cr == nullptr) return false;
    // Starts behind SOH and "FLAGS " (7 characters); the last start tried still lets the whole
    // word end before the CR.
    for (const char* q = p + 7; q + wordLen <= cr; ++q) {
      if (std::strncmp(q, word, wordLen) == 0) return true;
    }
    p = cr + 1;
  }
  return false;
}

bool HudsonMsgIdZone(const char* text, unsigned& zone) {
  const char* p = FindLine(text, "\x01MSGID:");
  if (p == nullptr) return false;
  p += 7;
  while (*p == ' ') ++p;
  unsigned v = 0;
  while (*p >= '0' && *p <= '9') {
    // Kept to 16 bits at each digit, so 65536 gives 0. "2:280/1" stops at the colon with 2, and an
    // id without a leading digit gives zone 0 and still true.
    v = (v * 10 + static_cast<unsigned>(*p - '0')) & 0xFFFFu;
    ++p;
  }
  zone = v;
  return true;
}

}  // namespace morvo
