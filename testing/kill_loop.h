// The loop of the kill tests: a real program started again and again and
// killed with SIGKILL at a random moment of each run, with the test's
// recovery and checks after every run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace morvo::testing {

struct KillLoopOptions {
  std::vector<std::string> argv;  // the program (a path) and its arguments
  std::vector<std::string> env;   // "NAME=value", added to the test's environment
  int maxRounds = 300;
  int budgetSeconds = 60;         // no run starts after this
  // The kill comes within a window of microseconds after the start. The
  // window widens (by 9/8, up to the largest) while the runs make no
  // progress, since start-up and recovery take their time, and narrows
  // again (by 4/5, down to the smallest) when they do, so that the kills
  // spread over start-up, recovery, the work and the end of the run.
  std::uint32_t firstWindowUs = 20000;
  std::uint32_t minWindowUs = 10000;
  std::uint32_t maxWindowUs = 400000;
};

// One run as the check after it sees it.
struct KillRound {
  int round = 0;
  bool killed = false;  // the kill ended the run; else it ran to its end
  int exitStatus = 0;   // the run's exit status, 128 + 9 when killed
  int kills = 0;        // runs killed so far, this one included
};

struct KillLoopResult {
  int kills = 0;
  int finished = 0;     // runs that ended before the kill came
  bool startFailed = false;
};

// Runs rounds until `left()` is 0 before a round, the budget or the rounds
// are spent, or `afterRun` returns false. Each round starts the program,
// sleeps a random part of the window (drawn from `engine`), kills it, waits
// for its end and calls `afterRun`, which recovers and checks; `left()` is
// then taken again: a run made progress when it fell.
KillLoopResult RunKillLoop(const KillLoopOptions& options, std::mt19937& engine,
                           const std::function<std::size_t()>& left,
                           const std::function<bool(const KillRound&)>& afterRun);

}  // namespace morvo::testing
