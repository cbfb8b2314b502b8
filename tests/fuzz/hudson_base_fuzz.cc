// Opens any bytes as a Hudson base (MSGINFO, MSGHDR and MSGTXT cut from the
// input) and reads every message the way Scan does, with each read mode.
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

namespace {

void Require(bool ok) {
  if (!ok) std::abort();
}

std::string_view Piece(const std::uint8_t*& data, std::size_t& size) {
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const morvo::testing::TempDir dir;
  static std::unique_ptr<morvo::MessageRecord> m = std::make_unique<morvo::MessageRecord>();
  const std::uint8_t steer = size > 0 ? data[0] : 0;
  const int mode = steer % 3;
  // The commit flushes four files to disk: one input in eight takes it.
  const bool commit = (steer & 0xE0) == 0xE0;
  if (size > 0) {
    ++data;
    --size;
  }
  const std::string_view info = Piece(data, size);
  const std::string_view hdr = Piece(data, size);
  dir.WriteFile("MSGINFO.BBS", info);
  dir.WriteFile("MSGHDR.BBS", hdr);
  dir.WriteFile("MSGTXT.BBS", std::string_view(reinterpret_cast<const char*>(data), size));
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
  *m = morvo::MessageRecord{};
  std::strcpy(m->fromName, "Fuzz");
  std::strcpy(m->toName, "All");
  std::strcpy(m->subject, "Append");
  std::strcpy(m->text, "Body\r");
  m->year = 2026;
  m->month = 1;
  m->day = 1;
  if (morvo::AddHudsonMessage(toss, *m, 2, false) == 0 && commit)
    Require(morvo::CommitHudsonPacket(toss) == 0);
  morvo::CloseHudsonForToss(toss);
  return 0;
}
