// One job run on a thread of its own while the caller goes on, for work
// that only waits on the kernel (a sync barrier): the job touches nothing
// the starting thread uses meanwhile, other than through its own locks.
#pragma once

#include <cstdint>

namespace morvo::plat {

struct WorkerThread {
  std::uint64_t handle = 0;  // the thread's id while one runs
  bool running = false;
};

// Starts job(arg) on a new thread. False when no thread could be made (or
// one is still running): the caller then runs the job itself.
[[nodiscard]] bool StartWorker(WorkerThread& worker, void (*job)(void*), void* arg);

// Waits until the job started last has ended; returns at once when none
// runs.
void WaitForWorker(WorkerThread& worker);

}  // namespace morvo::plat
