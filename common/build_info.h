// The build date shown by every program that tells about its build (the
// tosser's About, the setup program's compile-date message).
#pragma once

namespace morvo {

// The date this build was compiled, "Mmm dd yyyy" as the compiler spells it
// (a day below 10 has a leading blank). Honours SOURCE_DATE_EPOCH.
extern const char kBuildDate[];

}  // namespace morvo
