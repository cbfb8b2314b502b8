// The run-wide state the system has by design: the stop flag set by
// Ctrl-Break (and the mail-bomb test), and the toss error code.
#pragma once

#include <csignal>

namespace morvo {

// Set asynchronously by the break handler; tested between steps, packets
// and messages.
extern volatile std::sig_atomic_t gStopFlag;

// Toss error code: 0 all well, 14 after a JAM base failure, any other value
// after a failure of storing or forwarding (disk). ORed in; once set it
// stays set for the rest of the run and stops further tossing.
inline constexpr int kTossErrorJam = 14;
inline constexpr int kTossErrorDisk = 1;
extern int gTossError;

}  // namespace morvo
