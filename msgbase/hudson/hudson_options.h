// The settings the Hudson base code works by, filled by the caller from the
// configuration (or by a test). Read at every call, so a caller may switch
// a setting for the rest of a run.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "common/message_record.h"
#include "platform/dos_file.h"

namespace morvo {

// Opens a file as plat::DosFile::Open does; the tosser passes its own,
// which frees a file handle and retries when none is left.
using HudsonOpenFile = int (*)(std::string_view path, unsigned flags, plat::Share share,
                               plat::DosFile& out);

struct HudsonOptions {
  std::string baseDir;               // "Message base" directory
  bool sharing = false;              // "Message base sharing"
  bool quickToss = false;            // "Quick toss"
  bool removeRe = false;             // "Remove 'Re:'"
  bool removeLfSoftCr = false;       // "Remove lf/soft cr"
  bool updateTextAfterScan = false;  // "Update text after Scan"
  bool sortNew = false;              // "Sort new messages"
  bool useSubject = false;           // "Use subject"
  bool updateReplyChains = false;    // "Update reply chains"
  std::uint16_t badBoard = 0;        // "Bad message board", 0 none
  std::uint16_t dupBoard = 0;        // "Duplicate message board", 0 none
  std::uint16_t netmailBoards[12] = {};  // the configured netmail boards, 0 none
  std::uint32_t runStartTime = 0;    // seconds since 1970: storing time of tossed messages

  // nullptr: plat::DosFile::Open.
  HudsonOpenFile openFile = nullptr;
  // Called by CommitHudsonPacket after the commit, to promote the caller's
  // provisional counters; may be nullptr.
  void (*promoteCounters)() = nullptr;
  // Called by UpdateHudsonBase before each chunk it copies (right before it
  // asks whether an unlock was requested); may be nullptr. For tests.
  void (*beforeCopyChunk)() = nullptr;
  // Called by SortAndLink before each chunk of the in-place link rewrite
  // (right before it asks whether an unlock was requested); may be nullptr.
  // For tests.
  void (*beforeLinkChunk)() = nullptr;
};

// True when `board` is one of the configured netmail boards; board 0 never is.
[[nodiscard]] bool HudsonIsNetmailBoard(const HudsonOptions& options, unsigned board);

// Opens through options.openFile (or plat::DosFile::Open).
[[nodiscard]] int HudsonOpen(const HudsonOptions& options, std::string_view path, unsigned flags,
                             plat::DosFile& out);

// One of the files HudsonOpenAll opens.
struct HudsonFileToOpen {
  std::string path;
  unsigned flags;
  plat::DosFile* file;
};
// Opens the files in order with HudsonOpen. Returns "" when all are open;
// else the path of the first that failed, with those opened before closed.
[[nodiscard]] std::string HudsonOpenAll(const HudsonOptions& options,
                                        std::initializer_list<HudsonFileToOpen> files);

// "Message base" directory + name + ".MRV" while sharing is on, else ".BBS".
[[nodiscard]] std::string HudsonPath(const HudsonOptions& options, std::string_view name);
// The real file: directory + name + ".BBS".
[[nodiscard]] std::string HudsonRealPath(const HudsonOptions& options, std::string_view name);
// The temporary file: directory + name + ".MRV".
[[nodiscard]] std::string HudsonTempPath(const HudsonOptions& options, std::string_view name);

}  // namespace morvo
