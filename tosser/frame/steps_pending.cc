// Placeholders for the steps whose pieces are not built yet: each does
// nothing and reports success. A piece that builds a step deletes its
// placeholder here.
#include "tosser/frame/steps.h"

namespace morvo {

void PackNetmail(int, const char* const*, std::uint32_t) {}

}  // namespace morvo
