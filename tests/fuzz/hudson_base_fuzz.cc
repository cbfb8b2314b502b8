// Opens any bytes as a Hudson base and reads every message the way Scan
// does, with each read mode. The first byte picks the mode and the form of
// the input: MSGINFO, MSGHDR and MSGTXT cut from it, or byte patches (file,
// offset, value) on a well-formed base of three messages.
// Then appends one message through the toss path, and commits it or
// withdraws it again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "common/message_record.h"
#include "msgbase/hudson/hudson_base.h"
#include "msgbase/hudson/hudson_read.h"
#include "msgbase/hudson/hudson_records.h"
#include "testing/temp_dir.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

using morvo::fuzz::ApplyPatches;
using morvo::fuzz::FillMessage;
using morvo::fuzz::SplitIntoFiles;
using morvo::fuzz::Require;

struct Template {
  std::string info, hdr, txt;
};

const Template& WellFormed() {
  static const Template t = [] {
    const morvo::testing::TempDir dir;
    morvo::HudsonOptions options;
    options.baseDir = dir.path() + "/";
    options.netmailBoards[0] = 1;
    morvo::HudsonToss toss;
    morvo::OpenHudsonForToss(options, toss);
    auto m = std::make_unique<morvo::MessageRecord>();
    const char* const texts[] = {"First\r", "Second\r\x01PATH: 280/1\r", ""};
    unsigned board = 1;
    for (const char* text : texts) {
      FillMessage(*m, text);
      if (*text == 0) std::memset(m->text, 'x', 700);  // three blocks
      Require(morvo::AddHudsonMessage(toss, *m, board++, true) == 0);
    }
    Require(morvo::CommitHudsonPacket(toss) == 0);
    morvo::CloseHudsonForToss(toss);
    return Template{dir.ReadFile("MSGINFO.BBS"), dir.ReadFile("MSGHDR.BBS"),
                    dir.ReadFile("MSGTXT.BBS")};
  }();
  return t;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const morvo::testing::TempDir dir;
  static std::unique_ptr<morvo::MessageRecord> m = std::make_unique<morvo::MessageRecord>();
  const std::uint8_t steer = size > 0 ? data[0] : 0;
  const int mode = steer % 3;
  // The commit flushes four files to disk: one input in eight takes it.
  const bool commit = (steer & 0xE0) == 0xE0;
  std::string files[3];  // MSGINFO, MSGHDR, MSGTXT
  if ((steer & 0x10) != 0) {
    const Template& t = WellFormed();
    files[0] = t.info;
    files[1] = t.hdr;
    files[2] = t.txt;
    ApplyPatches(files, data, size);
  } else {
    SplitIntoFiles(files, data, size, {0, 1, 2});
  }
  const std::string_view hdr = files[1];
  dir.WriteFile("MSGINFO.BBS", files[0]);
  dir.WriteFile("MSGHDR.BBS", files[1]);
  dir.WriteFile("MSGTXT.BBS", files[2]);
  dir.WriteFile("MSGIDX.BBS", "");
  dir.WriteFile("MSGTOIDX.BBS", "");

  morvo::HudsonOptions options;
  options.baseDir = dir.path() + "/";
  options.badBoard = 3;
  options.dupBoard = 4;
  options.netmailBoards[0] = 1;
  {
    morvo::HudsonScan scan;
    morvo::OpenHudsonForScan(options, scan);
    Require(scan.open);
    const std::uint32_t headers = static_cast<std::uint32_t>(hdr.size() / morvo::kHudsonHeaderSize);
    for (std::uint32_t position = 0; position <= headers && position < 64; ++position) {
      const int board = morvo::ReadHudsonMessage(scan, position, *m, mode);
      Require(board >= -1 && board <= 255);
      Require(std::memchr(m->text, 0, sizeof m->text) != nullptr);
      if (board == 0) break;
    }
    morvo::CloseHudsonForScan(scan);
  }

  // The toss path appends after the last whole header and block.
  morvo::HudsonToss toss;
  morvo::OpenHudsonForToss(options, toss);
  Require(toss.open);
  FillMessage(*m, "Body\r");
  if (morvo::AddHudsonMessage(toss, *m, 2, false) == 0 && commit)
    Require(morvo::CommitHudsonPacket(toss) == 0);
  morvo::CloseHudsonForToss(toss);
  return 0;
}
