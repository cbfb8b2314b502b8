// File-attach names of netmail that was not written here.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace morvo {

// Rewrites the blank-separated names of an attach subject (a fixed array of
// `size` bytes) as bare file names: any directory or drive part is removed
// on both separators and ".", ".." and empty names are dropped, so a sender
// elsewhere can never make the mailer send a local file.
void BareAttachNames(char* subject, std::size_t size);

// The names of an attach subject from elsewhere, each cut to its bare file
// name as BareAttachNames does and put under the `inbound` directory, kept
// while they fit in `room` characters; a name that does not fit is
// dropped, so none is ever left without the directory.
[[nodiscard]] std::string AttachNamesUnder(std::string_view subject, std::string_view inbound,
                                           std::size_t room);

}  // namespace morvo
