// Appends 100,000 messages of about 1 KB through the Hudson append path and
// reports the writes issued and the time taken. A Hudson base holds at most
// 65536 text blocks (a 1 KB message takes 5), so the messages go into
// successive bases of 12,500 each. Two runs: a commit per packet of 50
// messages (each commit writes what is buffered and flushes the files to
// disk), and one commit per base (the bare append path).
//
//   bench_hudson_append [directory]   (default: a directory under /tmp)
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/message_record.h"
#include "msgbase/hudson/hudson_base.h"
#include "platform/dos_error.h"
#include "platform/dos_names.h"
#include "platform/dos_system.h"

using namespace morvo;

namespace {

void RemoveTree(const std::string& root) {
  std::vector<plat::DirEntry> dirs;
  if (plat::FindFiles(root, "*", dirs, true) == plat::kDosOk) {
    for (const plat::DirEntry& d : dirs) {
      std::string sub = plat::JoinPath(root, d.name);
      std::vector<plat::DirEntry> files;
      if (plat::FindFiles(sub, "*", files) == plat::kDosOk) {
        for (const plat::DirEntry& f : files) (void)plat::DeleteFile(plat::JoinPath(sub, f.name));
      }
      (void)plat::RemoveDirectory(sub);
    }
  }
  (void)plat::RemoveDirectory(root);
}

int Run(const std::string& root, int perPacket) {
  constexpr int kMessages = 100000;
  constexpr int kPerBase = 12500;
  (void)plat::MakeDirectory(root);

  auto m = std::make_unique<MessageRecord>();
  std::memset(static_cast<void*>(m.get()), 0, sizeof *m);
  std::strcpy(m->fromName, "Bench Sender");
  std::strcpy(m->toName, "All");
  std::strcpy(m->subject, "Benchmark subject line");
  std::string text = "AREA:BENCH\r";
  while (text.size() < 1024) text += "The quick brown fox jumps over the lazy dog again.\r";
  std::strcpy(m->text, text.c_str());
  std::strcpy(m->seenBy, "SEEN-BY: 280/1 2 3\r");
  std::strcpy(m->path, "\x01PATH: 280/1\r");
  m->year = 2026;
  m->month = 3;
  m->day = 15;

  std::uint64_t writes = 0, blocks = 0;
  auto start = std::chrono::steady_clock::now();
  for (int done = 0, base = 0; done < kMessages; ++base) {
    HudsonOptions options;
    options.baseDir = plat::JoinPath(root, "base" + std::to_string(base));
    options.quickToss = true;
    (void)plat::MakeDirectory(options.baseDir);
    HudsonToss toss;
    OpenHudsonForToss(options, toss);
    for (int k = 0; k < kPerBase && done < kMessages; ++k, ++done) {
      if (AddHudsonMessage(toss, *m, 1 + static_cast<unsigned>(k % 50), true) != 0) {
        std::fprintf(stderr, "append failed at message %d\n", done);
        return 1;
      }
      if ((k + 1) % perPacket == 0 && CommitHudsonPacket(toss) != 0) return 1;
    }
    if (CommitHudsonPacket(toss) != 0) return 1;
    writes += toss.writeCalls;
    blocks += toss.text.nextBlock;
    CloseHudsonForToss(toss);
  }
  double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("messages %d, text blocks %llu, writes %llu (%.2f per 104 headers + 200 blocks)\n",
              kMessages, static_cast<unsigned long long>(blocks),
              static_cast<unsigned long long>(writes),
              static_cast<double>(writes) /
                  (3.0 * kMessages / 104.0 + static_cast<double>(blocks) / 200.0));
  std::printf("time %.3f s, %.0f messages/s (commit every %d messages, quick toss)\n", seconds,
              kMessages / seconds, perPacket);
  RemoveTree(root);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string root = argc > 1 ? argv[1] : "/tmp/bench_hudson_" + std::to_string(plat::ProcessId());
  if (Run(root + "_packets", 50) != 0) return 1;
  return Run(root + "_bases", 12500);
}
