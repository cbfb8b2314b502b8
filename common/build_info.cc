// The one place that takes the compiler's build date, so all programs show the same one.
#include "common/build_info.h"

namespace morvo {

const char kBuildDate[] = __DATE__;

}  // namespace morvo
