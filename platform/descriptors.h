// Running out of file descriptors (EMFILE). The tosser keeps many files
// open at once (a packet per downlink, JAM bases, the Hudson base); when
// the process has no descriptor left, every open of the platform layer asks
// the releaser installed here to close one of them and tries again, as long
// as one can be closed.
#pragma once

namespace morvo::plat {

// Closes one descriptor the program can do without for now; true when it
// did. It must not open anything itself and shows no message.
using DescriptorReleaser = bool (*)();

// Installs `releaser` (nullptr: none) for the calling thread: opens made on
// other threads (the commit worker) never call it, since what it closes
// belongs to this one.
void SetDescriptorReleaser(DescriptorReleaser releaser);

// For an open that just failed with errno `err`: when that is EMFILE and a
// releaser is installed for this thread, runs it. True when a descriptor
// was freed (try the open again). errno is left as it was.
[[nodiscard]] bool RetryAfterNoDescriptor(int err);

}  // namespace morvo::plat
