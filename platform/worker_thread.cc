// The worker thread over pthreads.
#include "platform/worker_thread.h"

#include <pthread.h>
#include <signal.h>

#include <cstring>
#include <new>

namespace morvo::plat {

static_assert(sizeof(pthread_t) <= sizeof(std::uint64_t), "a thread id fits the handle");

bool StartWorker(WorkerThread& worker, void (*job)(void*), void* arg) {
  if (worker.running) return false;
  struct Start {
    void (*job)(void*);
    void* arg;
  };
  // The start record lives on the new thread's side once handed over.
  Start* start = new (std::nothrow) Start{job, arg};
  if (start == nullptr) return false;
  pthread_t thread;
  const auto entry = [](void* p) -> void* {
    Start s = *static_cast<Start*>(p);
    delete static_cast<Start*>(p);
    s.job(s.arg);
    return nullptr;
  };
  // The thread starts with every signal blocked, so that Ctrl-Break and the
  // terminating signals reach the main thread as before.
  sigset_t all, old;
  sigfillset(&all);
  (void)pthread_sigmask(SIG_SETMASK, &all, &old);
  const int made = pthread_create(&thread, nullptr, entry, start);
  (void)pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (made != 0) {
    delete start;
    return false;
  }
  worker.handle = 0;
  std::memcpy(&worker.handle, &thread, sizeof thread);
  worker.running = true;
  return true;
}

void WaitForWorker(WorkerThread& worker) {
  if (!worker.running) return;
  pthread_t thread;
  std::memcpy(&thread, &worker.handle, sizeof thread);
  (void)pthread_join(thread, nullptr);
  worker.running = false;
  worker.handle = 0;
}

}  // namespace morvo::plat
