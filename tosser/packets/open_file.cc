// The tosser's file opening with the recovery from an exhausted handle table.
#include "tosser/packets/open_file.h"

#include "common/log.h"
#include "common/run_state.h"
#include "platform/dos_error.h"
#include "tosser/packets/packet_writer.h"

namespace morvo {
namespace {
RunNodeList* gOutboundNodes = nullptr;
}  // namespace

void AttachOutboundNodes(RunNodeList* list) { gOutboundNodes = list; }

int OpenFile(std::string_view path, unsigned flags, plat::Share share, plat::DosFile& out,
             unsigned createMode) {
  for (;;) {
    const int rc = plat::DosFile::Open(path, flags, share, out, createMode);
    if (rc != plat::kTooManyOpenFiles) return rc;
    if (ReleaseFileHandle() == 0) return rc;
  }
}

int ReleaseFileHandle() {
  if (ReleaseLeastBusyPacket() != 0) return 1;
  LogMessage("ERROR: Not enough file handles available", 0);
  return 0;
}

int ReleaseLeastBusyPacket() {
  RunNode* best = nullptr;
  if (gOutboundNodes != nullptr && gOutboundNodes->nodes != nullptr) {
    for (std::size_t i = gOutboundNodes->count; i-- > 0;) {
      RunNode& node = gOutboundNodes->nodes[i];
      if (!node.handle.IsOpen()) continue;
      // The counts are 32-bit: the first open node is taken whatever its
      // count, later ones only with a smaller one.
      if (best == nullptr || node.pendingSent < best->pendingSent) best = &node;
    }
  }
  if (best == nullptr) return 0;
  // What was written stays provisional until the commit, which makes it
  // durable. Buffered mail that cannot be written fails the packet.
  if (ReleasePacketHandle(*best) != 0) {
    LogMessage("Cannot write to PKT file.", 0);
    gTossError |= kTossErrorDisk;
  }
  return 1;
}

}  // namespace morvo
