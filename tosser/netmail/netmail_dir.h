// The netmail directory and its kin (personal mail, Sent and Received
// netmail, Sent echomail): reading a stored message into the message
// record, writing one under the next free number (directly, or as a
// temporary file that becomes a stored message when its packet is
// committed), new local netmail, attribute changes and moving handled
// messages. Directories come from gConfig; counts go to gRunStats.
#pragma once

#include <cstdint>
#include <string>
#include <vector>
#include <string_view>

#include "common/message_record.h"

namespace morvo {

// Write targets.
inline constexpr int kTargetNetmail = -1;    // "Netmail"
inline constexpr int kTargetPersonal = -2;   // the personal mail directory
inline constexpr int kTargetSentEcho = -5;   // "Sent echomail"

// Write modes.
inline constexpr int kWriteTemporary = 0;  // a *.MRV file, committed with its packet
inline constexpr int kWriteStored = 1;     // a *.MSG file
inline constexpr int kWriteLocked = 2;     // a *.MSG file made read-only

// The largest text taken from a file: the text area less its NUL.
inline constexpr std::size_t kStoredTextLimit = kMessageTextRoom - 1;

// Reads `number`.MSG of the netmail directory into `msg` (cleared first):
// names, subject, date (parsed; "\nError in date: <text>" shown when it
// cannot be), attribute, addresses with zones and points from the kludge
// lines (zones default to the main address's), and the text (up to
// kStoredTextLimit bytes, ending at the file's end or a NUL). A message
// to an own address whose to-name is the sysop of a "Route point" node
// that is a point of ours is redirected to that point with a TOPT line.
// Returns 0; -1 when the file cannot be opened ("Can't open file %s" is
// logged as an error) or is shorter than the header (no message).
[[nodiscard]] int ReadStoredMessage(std::uint32_t number, MessageRecord& msg);
// The same for the file `path` (in any directory).
[[nodiscard]] int ReadStoredMessage(const std::string& path, MessageRecord& msg);

// Writes `msg` as a new file into `target` (a directory constant above) in
// `mode`, under the next free number: above the highest *.MSG number (and
// above LASTREAD's number) for modes 1 and 2, above the highest *.MRV for
// mode 0. A file that exists is never replaced: the creation is exclusive
// and a taken number makes it try the next (20 attempts; after ten the
// steps grow to 10). A file attach of a message written here (Local set)
// whose subject has no directory gets the inbound directory in front when
// that fits; one that was not written here gets every name cut to its bare
// file name under the inbound directory (".." and empty names dropped).
// Counts: target -1 one provisional netmail and one netDirChanges, target
// -2 one provisional personal copy. Returns the number, or -1: an unknown
// or unconfigured target, "Can't open output file.\n" or "Can't write to
// output file.\n" (shown, not logged; a partly written file is deleted).
// A temporary netmail (target -1, mode 0: a netmail of the packet being
// tossed) that could not be written also ORs kTossErrorDisk into
// gTossError, so the packet stays to be tossed again; personal copies
// stay best effort.
[[nodiscard]] std::int64_t WriteStoredMessage(const MessageRecord& msg, int target, int mode);

// Completes `msg` as a new local message and writes it: the current date
// and time, the Local bit, and in front of the text the lines INTL, TOPT
// (destination point not 0), FMPT (origin point not 0), MSGID with the
// next serial, and PID. Returns WriteStoredMessage's result; -1 also when
// the kludge lines do not fit the text area.
[[nodiscard]] std::int64_t WriteLocalNetmailTo(MessageRecord& msg, int target, int mode);

// Writes `msg` as a new local stored message into the netmail directory
// (the caller filled names, subject, addresses, attribute and text; the
// writer adds date and kludges). Returns 1 when written, else 0.
int WriteLocalNetmail(MessageRecord& msg);

// Turns the temporary files written since the last commit into stored
// messages: first the personal mail directory's, then the netmail
// directory's, then the "Sent echomail" directory's (Scan's copies), each renamed in the order written to the numbers above
// the directory's highest *.MSG (a taken number is retried higher, 21
// tries: ten steps of 1, then steps of 10). Then the provisional netmail,
// personal and sysop-netmail counts become reported ones. Returns 0, or 1
// when a file could not be renamed (it is left as *.MRV; the caller keeps
// the packet, so the message is tossed again rather than lost).
[[nodiscard]] int CommitTemporaryMessages();

// The same in two steps for a commit that becomes durable later: the
// temporary files of committed packets are set aside for it (later
// packets' files are kept apart), and once it is durable they are renamed.
void SealTemporaryMessages();
[[nodiscard]] int CommitSealedTemporaryMessages();

// A packet's part of a commit that finishes later: the temporary files
// written so far belong to committed packets (DiscardTemporaryMessages
// keeps them; the next CommitTemporaryMessages renames them) and the
// provisional netmail, personal and sysop-netmail counts become reported.
void MarkTemporaryMessagesCommitted();

// Puts the two steps into the per-packet commit sequence of the
// packet reader (its other steps kept). The netmail directory scan, which
// runs before any packet is tossed, calls it.
void InstallNetmailCommitHook();

// The paths of the temporary files written since the last commit, the
// personal mail directory's first, then the netmail and the "Sent
// echomail" directory's, in the order written.
[[nodiscard]] std::vector<std::string> TemporaryMessagePaths();

// Deletes the temporary files written since the last commit (those of
// committed packets excepted, see MarkTemporaryMessagesCommitted) and drops the
// provisional netmail, personal and sysop-netmail counts: for a packet
// that is not committed, or an AreaMgr request left untouched.
void DiscardTemporaryMessages();

// Writes `attribute` into `number`.MSG of the netmail directory, then
// moves the file to "Received netmail" when the attribute has Received,
// else to "Sent netmail" when it has Sent. Returns 0; -1 with "Can't
// update file %s" logged as an error.
[[nodiscard]] int SetStoredAttribute(std::uint16_t attribute, std::uint32_t number);

// Moves the file `path` into `directory` (nothing when it is empty) as the
// number after the highest *.MSG there (for "Sent netmail" and "Received
// netmail" the number is listed once per run and then remembered). Logs
// "Moving %s to %s" under "Moving Sent/Rcvd mail" and sets the
// netmail-moved flag when the rename succeeded.
void MoveStoredMessage(std::string_view path, std::string_view directory);

// The highest number among `directory`'s files matching `pattern` ("*.MSG"
// or "*.MRV"; read-only and hidden ones included); 0 when none.
[[nodiscard]] std::uint32_t HighestMessageNumber(std::string_view directory,
                                                 std::string_view pattern);

// The path of `number` with `extension` (".MSG" or ".MRV") in `directory`.
[[nodiscard]] std::string StoredMessagePath(std::string_view directory, std::uint32_t number,
                                            std::string_view extension = ".MSG");

// The configured directories (empty when not set).
[[nodiscard]] std::string_view NetmailDirectory();
[[nodiscard]] std::string_view PersonalDirectory();
[[nodiscard]] std::string_view SentNetmailDirectory();
[[nodiscard]] std::string_view ReceivedNetmailDirectory();
[[nodiscard]] std::string_view SentEchoDirectory();

// Forgets the run's number caches and the list of temporary files (the
// start of a run; tests).
void ResetNetmailDirectoryState();

}  // namespace morvo
