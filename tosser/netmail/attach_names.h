// File-attach names of netmail that was not written here.
#pragma once

#include <cstddef>

namespace morvo {

// Rewrites the blank-separated names of an attach subject (a fixed array of
// `size` bytes) as bare file names: any directory or drive part is removed
// on both separators and ".", ".." and empty names are dropped, so a sender
// elsewhere can never make the mailer send a local file.
void BareAttachNames(char* subject, std::size_t size);

}  // namespace morvo
