// Reads any bytes as a stored message (*.MSG): the header fields, the date
// text, the addresses from the kludge lines and the text must come out
// inside their fields; the header codec keeps every byte; the date parser
// and the FLAGS reader take any text.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "common/config_record.h"
#include "common/message_record.h"
#include "common/stored_message.h"
#include "testing/temp_dir.h"
#include "tosser/netmail/netmail_dir.h"

namespace {

void Require(bool ok) {
  if (!ok) std::abort();
}

template <std::size_t N>
void Terminated(const char (&field)[N]) {
  Require(std::memchr(field, 0, N) != nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const morvo::testing::TempDir dir;
  static const std::string path = dir.Sub("1.MSG");
  static std::unique_ptr<morvo::MessageRecord> m = std::make_unique<morvo::MessageRecord>();
  morvo::gConfig = morvo::ConfigRecord{};
  morvo::gConfig.akaList[0].address = {2, 280, 1, 0};
  morvo::gConfig.akaList[1].address = {2, 280, 1, 7};
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  dir.WriteFile("1.MSG", bytes);

  if (morvo::ReadStoredMessage(path, *m) == 0) {
    Terminated(m->fromName);
    Terminated(m->toName);
    Terminated(m->subject);
    Terminated(m->dateText);
    Terminated(m->text);
    Require(m->month >= 1 && m->month <= 12 && m->day >= 1 && m->day <= 31);
    (void)morvo::ReadFlagsKludge(m->text);
  } else {
    Require(size < morvo::smh::kSize);
  }

  if (size >= morvo::smh::kSize) {
    morvo::StoredHeader h;
    morvo::DecodeStoredHeader(morvo::Bytes(data, morvo::smh::kSize), h);
    std::array<std::uint8_t, morvo::smh::kSize> again{};
    morvo::EncodeStoredHeader(h, again);
    Require(std::memcmp(again.data(), data, again.size()) == 0);
  }
  morvo::StoredDate date;
  (void)morvo::ParseStoredDate(bytes.substr(0, 40), date);
  Require(date.year >= 1980 && date.year <= 2099 && date.month >= 1 && date.month <= 12);
  char text[20];
  morvo::FormatStoredDate(date, text);
  Require(std::memchr(text, 0, sizeof text) != nullptr);
  std::uint32_t number = 0;
  (void)morvo::ParseStoredMessageName(bytes.substr(0, 16), number);
  return 0;
}
