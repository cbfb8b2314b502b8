// The durability barrier of a commit. Every write through DosFile notes the
// file system it went to; SyncWrittenFileSystems then makes everything
// written since the last barrier durable with one syncfs per file system,
// instead of one fdatasync per file (a toss writes into dozens of files per
// inbound packet: outbound packets, message bases, stored messages).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace morvo::plat {

// Notes that a file on device `device` at `path` was written (called by
// DosFile; `epoch` is the file's own note of the barrier it last reported
// to, so that a file is noted once per barrier, not once per write).
void NoteFileWritten(std::uint64_t device, std::string_view path, std::uint64_t& epoch);

// syncfs on every file system written since the last call, then a new
// barrier epoch begins. kDosOk, or kWriteFault when a file system reports a
// write-back error (the files must then be taken as not durable).
[[nodiscard]] int SyncWrittenFileSystems();

// The same in two steps, so that the syncs can run on a worker thread while
// the writers go on: TakeWrittenFileSystems hands over the set written
// since the last barrier and begins a new epoch (the writes after it count
// for the next barrier); SyncFileSystems makes a set durable.
struct WrittenFileSystems {
  std::vector<std::string> directories;  // one directory on each
  bool all = false;                       // more file systems than slots: sync()
};
void TakeWrittenFileSystems(WrittenFileSystems& out);
[[nodiscard]] int SyncFileSystems(const WrittenFileSystems& set);

// Barriers made (syncfs calls issued) so far: for tests and benchmarks.
[[nodiscard]] std::uint64_t SyncBarrierCalls();

}  // namespace morvo::plat
