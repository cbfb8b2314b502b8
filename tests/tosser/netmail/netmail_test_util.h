// Helpers of the netmail directory tests: a system with netmail,
// personal, Sent, Received and inbound directories on a temp dir, a
// configuration reset per test, console capture, and stored-message files
// built byte by byte.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "common/config_record.h"
#include "common/log.h"
#include "common/message_record.h"
#include "common/run_state.h"
#include "common/run_stats.h"
#include "common/stored_message.h"
#include "platform/console.h"
#include "platform/dos_names.h"
#include "testing/temp_dir.h"
#include "tosser/netmail/netmail_dir.h"
#include "tosser/netmail/netmail_scan.h"

namespace morvo::netmail_test {

// Arguments follow the written order: Addr(2, 280, 1, 7) is 2:280/1.7, and leaving out the last
// gives 2:280/1.
inline NodeAddress Addr(std::uint16_t z, std::uint16_t n, std::uint16_t f, std::uint16_t p = 0) {
  return NodeAddress{z, n, f, p};
}

// The bytes of a stored message: header fields as given, then `text`.
struct StoredFile {
  // Tests also fill this struct by position with a brace list, so reordering the fields or
  // inserting one silently shifts those values.
  std::string from = "Alice Sender", to = "Bob Receiver", subject = "Hello";
  std::string date = "05 Jun 95  12:30:00";
  std::uint16_t origNet = 280, origNode = 5, destNet = 280, destNode = 1;
  std::uint16_t attribute = 0;
  std::string text = "Hi Bob\r";

  // Encodes the header through EncodeStoredHeader and appends the text as it stands, with no
  // terminator added. Tests use the result both to create a file and as the expected content
  // afterwards.
  [[nodiscard]] std::string Bytes() const {
    StoredHeader h;
    auto put = [](std::uint8_t* out, std::size_t size, const std::string& s) {
      // Copies at most the field's size, so an overlong value is cut and one that fills the field
      // gets no closing zero. Subjects built from a temp path can be long.
      std::memcpy(out, s.data(), s.size() < size ? s.size() : size);
    };
    put(h.fromName, sizeof h.fromName, from);
    put(h.toName, sizeof h.toName, to);
    put(h.subject, sizeof h.subject, subject);
    put(h.dateText, sizeof h.dateText, date);
    h.origNet = origNet;
    h.origNode = origNode;
    h.destNet = destNet;
    h.destNode = destNode;
    h.attribute = attribute;
    std::uint8_t image[smh::kSize];
    EncodeStoredHeader(h, image);
    // The explicit length matters: the header contains zero bytes, which would end a plain C
    // string early.
    return std::string(reinterpret_cast<const char*>(image), sizeof image) + text;
  }
};

class NetmailTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Must come first, because the addresses, names and paths below are written into this fresh
    // record.
    gConfig = ConfigRecord{};
    gConfig.akaList[0].address = Addr(2, 280, 1);
    // A point address on the same node, used by the request test that sends to point 7.
    gConfig.akaList[1].address = Addr(2, 280, 1, 7);
    SetFixedText(gConfig.sysOpName, sizeof gConfig.sysOpName, "Jo Sysop");
    // All five directories are created, but sent and rcvd stay out of the configuration until a
    // test calls UseSentAndReceived.
    for (const char* d : {"net", "pmail", "sent", "rcvd", "in"}) dir.MakeDir(d);
    SetPath(gConfig.netPath, "net");
    SetPath(gConfig.pmailPath, "pmail");
    SetPath(gConfig.inPath, "in");
    ResetRunStats();
    ResetNetmailDirectoryState();
    SetNetmailScanHooks(NetmailScanHooks{});
    gStopFlag = 0;
    ResetLogForTest();
    plat::SetConsoleCapture(&console, false);
  }
  void TearDown() override {
    // The capture points at this fixture's `console` member, so it has to be detached before the
    // fixture is destroyed.
    plat::SetConsoleCapture(nullptr, false);
    SetNetmailScanHooks(NetmailScanHooks{});
  }

  template <std::size_t N>
  void SetPath(char (&field)[N], const char* sub) {
    // The stored path ends in a slash, and N comes from the array itself, so the limit always fits
    // the field.
    SetFixedText(field, N, dir.Sub(sub) + "/");
  }
  void UseSentAndReceived() {
    SetPath(gConfig.sentPath, "sent");
    SetPath(gConfig.rcvdPath, "rcvd");
  }

  [[nodiscard]] std::string Net(const std::string& name) const { return "net/" + name; }
  [[nodiscard]] bool Exists(const std::string& name) const {
    return plat::FileExists(dir.Sub(name));
  }
  // The names of `sub` matching `pattern`, sorted.
  [[nodiscard]] std::vector<std::string> Names(const char* sub, const char* pattern = "*") const {
    // Starts empty and the search result is ignored, so a directory without matches simply yields
    // an empty list.
    std::vector<plat::DirEntry> found;
    (void)plat::FindFiles(dir.Sub(sub), pattern, found);
    std::vector<std::string> names;
    for (const plat::DirEntry& e : found) names.push_back(e.name);
    return names;
  }

  // A message record as the toss engine would hand it over.
  static MessageRecord Message() {
    // Starts from a value-initialized record, so fields not set below do not hold leftovers.
    MessageRecord m{};
    SetFixedText(m.fromName, sizeof m.fromName, "Alice Sender");
    SetFixedText(m.toName, sizeof m.toName, "Bob Receiver");
    SetFixedText(m.subject, sizeof m.subject, "Greetings");
    m.year = 1995;
    m.month = 6;
    m.day = 5;
    m.hour = 12;
    m.minute = 30;
    m.second = 8;
    m.origin = Addr(2, 280, 5);
    m.destination = Addr(2, 280, 1);
    // The INTL line gives the destination first and then the origin, agreeing with the two
    // addresses set above.
    SetFixedText(m.text, sizeof m.text, "\x01INTL 2:280/1 2:280/5\rHi Bob\r");
    return m;
  }

  // What the console showed so far.
  const std::string& Shown() {
    // Flushes first so that pending output is included. The returned reference is to the live
    // buffer, so text captured later shows up in it too.
    plat::FlushConsole();
    return console;
  }

  // Each test gets its own fixture and so its own directory, which is why message numbers can be
  // expected to start at 1.
  testing::TempDir dir;
  std::string console;
};

}  // namespace morvo::netmail_test
