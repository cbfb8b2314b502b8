// Opens any bytes as a JAM base (.jhr, .jdx and .jdt cut from the input)
// and reads it the way the scan and the reply linker do: every index
// record, header, subfield piece and text piece. Then appends one message
// and checks the base holds it at the number the index gives.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "common/message_record.h"
#include "msgbase/jam/jam_base.h"
#include "msgbase/jam/jam_write.h"
#include "testing/temp_dir.h"

namespace {

void Require(bool ok) {
  if (!ok) std::abort();
}

std::string_view Piece(const std::uint8_t*& data, std::size_t& size) {
  // A two-byte length, then that many bytes (cut to what is left).
  std::size_t n = 0;
  if (size >= 2) {
    n = static_cast<std::size_t>(data[0] | data[1] << 8);
    data += 2;
    size -= 2;
  } else {
    size = 0;
  }
  if (n > size) n = size;
  std::string_view piece(reinterpret_cast<const char*>(data), n);
  data += n;
  size -= n;
  return piece;
}

int TakeAll(morvo::JamContext& jam, void* user) {
  auto* seen = static_cast<std::size_t*>(user);
  *seen += jam.workFill;
  Require(jam.workFill <= jam.workSize);
  return 1;  // ask for every piece, then go on with the next message
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const morvo::testing::TempDir dir;
  static std::unique_ptr<morvo::MessageRecord> m = std::make_unique<morvo::MessageRecord>();
  const std::string_view jdx = Piece(data, size);
  const std::string_view jdt = Piece(data, size);
  dir.WriteFile("BASE.JDX", jdx);
  dir.WriteFile("BASE.JDT", jdt);
  dir.WriteFile("BASE.JHR", std::string_view(reinterpret_cast<const char*>(data), size));
  dir.WriteFile("BASE.JLR", "");

  morvo::JamContext jam;
  const std::string base = dir.Sub("BASE");
  Require(morvo::JamInit(jam, base.c_str(), morvo::kJamWorkBufferSize));
  jam.lockAttempts = 1;
  if (!morvo::JamOpen(jam)) {
    (void)morvo::JamDeinit(jam);
    return 0;
  }
  const std::uint32_t first = jam.info.baseMsgNum;
  const std::uint32_t records = static_cast<std::uint32_t>(jdx.size() / 8);
  std::uint8_t text[512];
  for (std::uint32_t i = 0; i < records && i < 256; ++i) {
    if (first > 0xFFFFFFFFu - i) break;
    if (!morvo::JamReadHeader(jam, first + i, true)) continue;
    Require(jam.workFill <= jam.workSize);
    std::uint32_t got = 0;
    for (int piece = 0; piece < 64; ++piece) {
      if (!morvo::JamReadText(jam, text, sizeof text, piece == 0, &got)) break;
      Require(got <= sizeof text);
      if (got == 0) break;
    }
  }
  std::size_t seen = 0;
  (void)morvo::JamScan(jam, first, true, &TakeAll, &seen);

  // An append after whatever the files hold lands at the index's end.
  const std::uint64_t idxBefore = jdx.size();
  *m = morvo::MessageRecord{};
  std::strcpy(m->fromName, "Fuzz");
  std::strcpy(m->toName, "All");
  std::strcpy(m->subject, "Append");
  std::strcpy(m->text, "\x01MSGID: 2:280/1 1\rBody\r");
  m->year = 2026;
  m->month = 1;
  m->day = 1;
  if (morvo::WriteJamMessage(jam, *m, true)) {
    const std::uint32_t number = static_cast<std::uint32_t>(idxBefore / 8) + jam.info.baseMsgNum;
    Require(morvo::JamReadHeader(jam, number, true));
    Require(jam.header.msgNum == number);
  }
  (void)morvo::JamClose(jam);
  (void)morvo::JamDeinit(jam);
  return 0;
}
