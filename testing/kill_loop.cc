// The kill loop of the kill tests.
#include "testing/kill_loop.h"

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "testing/child_process.h"

namespace morvo::testing {

// Each round races a SIGKILL against a fresh child and adapts the delay to whether the run got
// work done. Progress is judged only by `left()` falling between rounds, so `afterRun` has to
// finish its recovery before it returns.
KillLoopResult RunKillLoop(const KillLoopOptions& options, std::mt19937& engine,
                           const std::function<std::size_t()>& left,
                           const std::function<bool(const KillRound&)>& afterRun) {
  KillLoopResult result;
  const auto start = std::chrono::steady_clock::now();
  std::uint32_t window = std::max<std::uint32_t>(1, options.firstWindowUs);
  std::size_t before = left();
  for (int round = 0; round < options.maxRounds; ++round) {
    // Checked only between rounds, so a round already begun may run past the budget.
    if (std::chrono::steady_clock::now() - start > std::chrono::seconds(options.budgetSeconds)) break;
    if (before == 0) break;
    ChildProcess child;
    if (!child.Start(options.argv, options.env)) {
      result.startFailed = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(static_cast<std::uint32_t>(engine()) % window));
    // A child that has already ended stays unreaped until Wait, so the signal cannot hit another
    // process and its real exit status survives.
    child.Signal(SIGKILL);
    const int status = child.Wait(60000);
    KillRound r;
    r.round = round;
    r.exitStatus = status;
    r.killed = status == 128 + SIGKILL;
    if (r.killed) ++result.kills;
    else ++result.finished;
    r.kills = result.kills;
    if (!afterRun(r)) break;
    const std::size_t now = left();
    // A run makes progress only once it finishes a commit, so the window
    // grows slowly while kills land before that point.
    window = now < before ? std::max(options.minWindowUs, window * 4 / 5)
                          : std::min(options.maxWindowUs, window * 9 / 8);
    // The delay is drawn modulo the window, so it must not be 0, which a minWindowUs of 0 would
    // allow: 1 * 4 / 5 is 0.
    window = std::max<std::uint32_t>(1, window);
    before = now;
  }
  return result;
}

}  // namespace morvo::testing
