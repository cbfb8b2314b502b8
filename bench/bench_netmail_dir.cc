// Netmail directory throughput on the local file system: tossed netmail
// written as temporary files and committed per packet, messages written
// directly (each listing the directory for the next number), reading, and
// the directory scan, each beside a directory that already holds many
// stored messages.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "common/config_record.h"
#include "common/file_helpers.h"
#include "common/message_record.h"
#include "common/run_stats.h"
#include "platform/console.h"
#include "platform/dos_names.h"
#include "platform/dos_system.h"
#include "tosser/netmail/netmail_dir.h"
#include "tosser/netmail/netmail_scan.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

// The label is padded to 52 columns so that the rates line up; the longest one built below, with
// 5000 messages there, has 50.
void Report(const char* what, std::size_t count, double seconds) {
  std::printf("%-52s %10.0f msgs/s  (%zu in %.3f s)\n", what, static_cast<double>(count) / seconds,
              count, seconds);
}

}  // namespace

int main() {
  using namespace morvo;
  // Its address goes to the console capture on the next line, so the string has to live until the
  // capture is detached with nullptr at the end of main.
  std::string console;
  plat::SetConsoleCapture(&console, false);
  char base[64];
  // The process id keeps two benchmarks running at the same time out of one another's directory.
  std::snprintf(base, sizeof base, "/tmp/morvo-bench-netmail-%d", plat::ProcessId());
  const std::string net = std::string(base) + "/net/";
  (void)plat::MakeDirectory(base);
  (void)plat::MakeDirectory(net);
  SetFixedText(gConfig.netPath, sizeof gConfig.netPath, net);
  gConfig.akaList[0].address = NodeAddress{2, 280, 1, 0};

  auto m = std::make_unique<MessageRecord>();
  SetFixedText(m->fromName, sizeof m->fromName, "Alice Sender");
  SetFixedText(m->toName, sizeof m->toName, "Bob Receiver");
  SetFixedText(m->subject, sizeof m->subject, "A netmail");
  m->year = 2026;
  m->month = m->day = 1;
  m->origin = NodeAddress{2, 280, 5, 0};
  m->destination = NodeAddress{2, 280, 1, 0};
  std::string text = "\x01INTL 2:280/1 2:280/5\r\x01MSGID: 2:280/5 12345678\r";
  while (text.size() < 1500) text += "A line of netmail text of the usual kind.\r";
  SetFixedText(m->text, sizeof m->text, text);

  for (const int existing : {0, 5000}) {
    (void)DeleteMatching(net, "*.MSG");
    // Comes after the delete and before the first write, so that nothing remembered from the
    // previous pass is applied to the emptied directory.
    ResetNetmailDirectoryState();
    for (int i = 1; i <= existing; ++i) (void)WriteStoredMessage(*m, kTargetNetmail, kWriteStored);
    char label[96];

    constexpr int kPackets = 40, kPerPacket = 50;
    // The clock starts once the directory is filled, so writing the existing messages is not
    // timed. Each commit covers 50 temporary messages, 40 commits for 2000 messages.
    auto start = Clock::now();
    for (int p = 0; p < kPackets; ++p) {
      for (int i = 0; i < kPerPacket; ++i)
        (void)WriteStoredMessage(*m, kTargetNetmail, kWriteTemporary);
      (void)CommitTemporaryMessages();
    }
    std::snprintf(label, sizeof label, "tossed (temporary, flushed, committed), %d there", existing);
    Report(label, kPackets * kPerPacket, Seconds(start));

    constexpr int kDirect = 500;
    start = Clock::now();
    for (int i = 0; i < kDirect; ++i) (void)WriteStoredMessage(*m, kTargetNetmail, kWriteStored);
    std::snprintf(label, sizeof label, "written directly (*.MSG), %d there", existing);
    Report(label, kDirect, Seconds(start));

    // Looked up before the clock starts, so the listing is not charged to the reading. With
    // numbers from 1 without gaps it is 2500 in the first pass and 7500 in the second (5000 + 2000
    // + 500).
    const std::uint32_t highest = HighestMessageNumber(net, "*.MSG");
    start = Clock::now();
    for (std::uint32_t n = 1; n <= highest; ++n) (void)ReadStoredMessage(n, *m);
    std::snprintf(label, sizeof label, "read into the message record, %d there", existing);
    Report(label, highest, Seconds(start));

    start = Clock::now();
    ScanNetmailDirectory(true);
    std::snprintf(label, sizeof label, "netmail directory scan, %d there", existing);
    Report(label, highest, Seconds(start));
  }
  (void)DeleteMatching(net, "*.MSG");
  (void)plat::RemoveDirectory(net);
  (void)plat::RemoveDirectory(base);
  plat::SetConsoleCapture(nullptr, false);
  return 0;
}
