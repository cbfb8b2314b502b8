// Opens any bytes as a JAM base and reads it the way the scan and the reply linker do: every index
// record, header, subfield piece and text piece. Then appends one message
// and checks the base holds it at the number the index gives. The first
// byte picks the form of the input: the three files cut from it, or byte
// patches (file, offset, value) on a well-formed base of three messages,
// which lets a short run reach past the signatures.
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
#include "tests/fuzz/fuzz_input.h"

namespace {

using morvo::fuzz::ApplyPatches;
using morvo::fuzz::FillMessage;
using morvo::fuzz::SplitIntoFiles;
using morvo::fuzz::Require;

// The files of a base with three messages, made once.
struct Template {
  std::string jdx, jhr, jdt;
};

const Template& WellFormed() {
  static const Template t = [] {
    const morvo::testing::TempDir dir;
    const std::string base = dir.Sub("T");
    morvo::JamContext jam;
    Require(morvo::JamInit(jam, base.c_str(), morvo::kJamWorkBufferSize) && morvo::JamCreate(jam));
    auto m = std::make_unique<morvo::MessageRecord>();
    const char* const texts[] = {"\x01MSGID: 2:280/1 1\rFirst\r",
                                 "\x01MSGID: 2:280/1 2\r\x01REPLY: 2:280/1 1\rSecond\rSEEN-BY: 280/1\r",
                                 "Third\r\x01PATH: 280/1\r"};
    for (const char* text : texts) {
      FillMessage(*m, text);
      Require(morvo::WriteJamMessage(jam, *m, true, true));
    }
    (void)morvo::JamClose(jam);
    (void)morvo::JamDeinit(jam);
    return Template{dir.ReadFile("T.JDX"), dir.ReadFile("T.JHR"), dir.ReadFile("T.JDT")};
  }();
  return t;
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
  std::string files[3];  // .jdx, .jhr, .jdt
  if (size > 0 && (data[0] & 1) != 0) {
    const Template& t = WellFormed();
    files[0] = t.jdx;
    files[1] = t.jhr;
    files[2] = t.jdt;
    ApplyPatches(files, data, size);
  } else {
    SplitIntoFiles(files, data, size, {0, 2, 1});
  }
  const std::string_view jdx = files[0];
  dir.WriteFile("BASE.JDX", files[0]);
  dir.WriteFile("BASE.JHR", files[1]);
  dir.WriteFile("BASE.JDT", files[2]);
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
  FillMessage(*m, "\x01MSGID: 2:280/1 9\rBody\r");
  if (morvo::WriteJamMessage(jam, *m, true)) {
    const std::uint32_t number = static_cast<std::uint32_t>(idxBefore / 8) + jam.info.baseMsgNum;
    Require(morvo::JamReadHeader(jam, number, true));
    Require(jam.header.msgNum == number);
  }
  (void)morvo::JamClose(jam);
  (void)morvo::JamDeinit(jam);
  return 0;
}
