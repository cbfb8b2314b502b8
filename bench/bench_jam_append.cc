// Appends 100,000 echomail messages to one JAM base and reports the rate.
// Usage: bench_jam_append [directory] [count]
// The base is made in a fresh directory below `directory` (default /tmp)
// and removed afterwards.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "common/bytes.h"
#include "common/message_record.h"
#include "msgbase/jam/jam_write.h"
#include "platform/dos_names.h"
#include "platform/dos_system.h"

using namespace morvo;

// Creates one JAM base, appends the messages through a single context that stays open, and then
// checks the result by the size of the index file. JamInit and JamCreate must succeed before the
// first write, and the file sizes are read after the clock has stopped. The exit status is 0 only
// if the index holds as many records as messages were asked for.
int main(int argc, char** argv) {
  const std::string parent = argc > 1 ? argv[1] : "/tmp";
  const long count = argc > 2 ? std::atol(argv[2]) : 100000;
  const std::string dir =
      plat::JoinPath(parent, "morvo-bench-jam-" + std::to_string(plat::ProcessId()));
  if (plat::MakeDirectory(dir) != 0) {
    std::fprintf(stderr, "cannot make %s\n", dir.c_str());
    return 1;
  }
  const std::string base = plat::JoinPath(dir, "echo");

  JamContext jam;
  if (!JamInit(jam, base.c_str(), kJamWorkBufferSize) || !JamCreate(jam)) {
    std::fprintf(stderr, "cannot create the base\n");
    return 1;
  }

  // A little over 1 KB, the same for each message and built once, outside the measured loop.
  std::string body;
  for (int line = 0; line < 16; ++line)
    body += "A line of an ordinary echomail message, some sixty bytes long.\r";
  body += "--- bench\r * Origin: Benchmark system (2:280/1)\r";

  auto message = std::make_unique<MessageRecord>();
  const std::int64_t start = plat::MonotonicMs();
  for (long i = 0; i < count; ++i) {
    *message = MessageRecord{};
    SetFixedText(message->fromName, sizeof message->fromName, "Bench Writer");
    SetFixedText(message->toName, sizeof message->toName, "All");
    SetFixedText(message->subject, sizeof message->subject, "Benchmark message");
    message->year = 2026;
    message->month = 12;
    message->day = 20;
    message->hour = 3;
    char head[160];
    // The loop counter in hexadecimal makes each MSGID different: message 255 gets 000000ff.
    std::snprintf(head, sizeof head,
                  "\x01MSGID: 2:280/1 %08lx\r\x01PID: bench 1\r\x01TZUTC: 0100\r", i);
    std::string text = head + body;
    // The extra byte copies the terminating zero.
    std::memcpy(message->text, text.data(), text.size() + 1);
    SetFixedText(message->seenBy, sizeof message->seenBy, "SEEN-BY: 280/1 2 3 4 5 281/1\r");
    SetFixedText(message->path, sizeof message->path, "\x01PATH: 280/1\r");
    if (!WriteJamMessage(jam, *message, true, true)) {
      std::fprintf(stderr, "write %ld failed: %d\n", i, jam.jamError);
      return 1;
    }
  }
  const std::int64_t ms = plat::MonotonicMs() - start;
  if (!JamReadInfo(jam)) return 1;
  // The sizes start at zero, so a file whose size cannot be read counts as empty, and a missing
  // index then fails the final check.
  std::uint64_t jdx = 0, jhr = 0, jdt = 0;
  (void)plat::GetFileSize(base + ".jdx", jdx);
  (void)plat::GetFileSize(base + ".jhr", jhr);
  (void)plat::GetFileSize(base + ".jdt", jdt);
  JamDeinit(jam);

  // A very short run can measure 0 ms; the rate is then printed as 0 instead of dividing by zero.
  std::printf("appended %ld messages in %lld ms: %.0f messages/s\n", count,
              static_cast<long long>(ms), ms > 0 ? static_cast<double>(count) * 1000.0 / static_cast<double>(ms) : 0.0);
  std::printf("index records %llu, header bytes %llu, text bytes %llu\n",
              static_cast<unsigned long long>(jdx / 8), static_cast<unsigned long long>(jhr),
              static_cast<unsigned long long>(jdt));
  for (const char* ext : {".jhr", ".jdt", ".jdx", ".jlr"}) (void)plat::DeleteFile(base + ext);
  (void)plat::RemoveDirectory(dir);
  // An index record takes 8 bytes, so 100,000 messages must give 800,000 bytes.
  return jdx / 8 == static_cast<std::uint64_t>(count) ? 0 : 1;
}
