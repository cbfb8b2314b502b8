/*
 * Defines the stop flag and toss error code, both starting clear.
 */
#include "common/run_state.h"

namespace morvo {

volatile std::sig_atomic_t gStopFlag = 0;
int gTossError = 0;

}  // namespace morvo
