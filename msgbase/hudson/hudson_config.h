// Filling the Hudson settings from the run's configuration record.
#pragma once

#include <cstdint>

#include "msgbase/hudson/hudson_options.h"

namespace morvo {

// Sets the directory, the switches and the board numbers of `options` from
// gConfig; `runStartTime` is the run's start time (seconds since 1970).
// The hooks are left as they are.
void HudsonOptionsFromConfig(HudsonOptions& options, std::uint32_t runStartTime);

}  // namespace morvo
