// The one message of every screen of the setup program that is not built
// yet: it says so, and the caller changes nothing.
#pragma once

namespace morvo::setup {

// Shows "<what> is not built yet" (and `detail` on a second sentence when
// given) in a message box and waits for a key.
void ShowNotBuilt(const char* what, const char* detail = nullptr);

}  // namespace morvo::setup
