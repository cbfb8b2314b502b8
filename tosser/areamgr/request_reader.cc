// Reading the subject switch and the lines of an AreaMgr request.
#include "tosser/areamgr/request_reader.h"

#include <cstdio>
#include <cstring>

#include "common/bytes.h"
#include "common/config_record.h"
#include "common/log.h"
#include "common/tag_order.h"
#include "platform/dos_names.h"
#include "tosser/tables/area_table.h"

namespace morvo {
namespace {

// The nine names a node may ask for, by method number (7, the custom
// program, has none).
constexpr const char* kMethodNames[10] = {"ARC", "ZIP", "LZH", "PAK", "ZOO",
                                          "ARJ", "SQZ", nullptr, "UC2", "RAR"};

bool IsAlnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Case counts here, so command words match only in upper-case text. A text shorter than `prefix`
// gives false, because substr stops at its end.
bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// `word` begins the text and is not followed by a letter or digit.
bool StandsAlone(std::string_view text, std::string_view word) {
  // The size test comes first so that text[word.size()] is read only where it exists. "HELP" and
  // "HELP!" pass for "HELP"; "HELPER" does not.
  return StartsWith(text, word) && (text.size() == word.size() || !IsAlnum(text[word.size()]));
}

std::string_view SkipBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  return text;
}

// The decimal number at the start of `text` (0 without digits), at most 65535.
std::uint16_t Number(std::string_view text) {
  unsigned long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    value = value * 10 + static_cast<unsigned long>(c - '0');
    // Capping after each digit keeps `value` from overflowing however many digits follow: "70000"
    // gives 65535, and "12AB" gives 12.
    if (value > 0xFFFF) value = 0xFFFF;
  }
  return static_cast<std::uint16_t>(value);
}

// A "/R" at the start of `text`: counts a rescan request and gives its
// limit, the number after a "=" right behind it or kRescanEverything; -1
// without "/R".
int RescanSwitch(AreaMgrRequest& request, std::string_view text) {
  if (!StartsWith(text, "/R")) return -1;
  // Counted as soon as "/R" is seen, whatever limit follows. "/R=50" gives 50, "/R=" gives 0, and
  // "/R 50" gives kRescanEverything because the "=" must follow directly.
  ++request.rescans;
  text.remove_prefix(2);
  if (!text.empty() && text.front() == '=') return Number(text.substr(1));
  return kRescanEverything;
}

// At most `limit` letters and digits from the start of `text`.
std::string_view Word(std::string_view text, std::size_t limit) {
  std::size_t n = 0;
  while (n < text.size() && n < limit && IsAlnum(text[n])) ++n;
  return text.substr(0, n);
}

template <std::size_t N>
bool SetPassword(char (&field)[N], std::string_view value) {
  // The whole field is compared before and after, so a value that leaves its bytes as they were
  // does not mark the node record as changed.
  char before[N];
  std::memcpy(before, field, N);
  SetFixedText(field, N, value);
  return std::memcmp(before, field, N) != 0;
}

void BadCommand(std::string_view command) {
  // A password command's value never reaches the log, whatever follows it.
  for (std::string_view word : {std::string_view("PASSWORD"), std::string_view("PKTPWD")})
    if (StartsWith(command, word)) command = word;
  char text[48];
  // The precision caps the copy at ten bytes and is needed in any case, because a string_view need
  // not end in a zero.
  std::snprintf(text, sizeof text, "Bad command: \"%.*s\"",
                static_cast<int>(command.size() < 10 ? command.size() : 10), command.data());
  LogAreaMgr(text);
}

// `c` is the text after the "%". Commands with a compression name or password are tried first and
// return; the others share one chain that ends in BadCommand. Each option is tested together with
// its command word, so a switched-off command fails its own branch, runs down the chain and is
// logged like an unknown one.
void ReadCommand(AreaMgrRequest& request, std::string_view c, std::uint16_t options) {
  NodeRecord& node = *request.node;
  if ((options & kMgrAllowCompression) && StartsWith(c, "COMPRESSION ")) {
    const std::string_view name = c.substr(12);
    // The three letters must end the word: "ZIP" and "ZIP NOW" select method 1, "ZIPX" selects
    // nothing. A name that is not found keeps the earlier choice and is not logged.
    if (name.size() >= 3 && (name.size() == 3 || !IsAlnum(name[3]))) {
      const int method = CompressionMethodByName(name.substr(0, 3));
      if (method >= 0) request.compression = method;
    }
    return;
  }
  // The blank after a password command may be lost at the end of a line:
  // the command alone sets an empty value.
  if ((options & kMgrAllowPassword) && (StartsWith(c, "PASSWORD ") || c == "PASSWORD")) {
    // "PASSWORD " is 9 characters long but the bare command only 8; the start is held to the size
    // because substr throws beyond the end.
    const std::string_view value = Word(c.substr(c.size() > 9 ? 9 : c.size()), 16);
    // Word stops at the first character that is no letter or digit, so "AB-CDEFG" counts as "AB",
    // is too short and leaves the stored password alone.
    if (value.size() >= 5) {
      if (SetPassword(node.password, value)) request.nodeChanged = true;
      request.password = MgrPassword::Accepted;
    } else {
      request.password = MgrPassword::Ignored;
    }
    return;
  }
  if ((options & kMgrAllowPktPwd) && (StartsWith(c, "PKTPWD ") || c == "PKTPWD")) {
    // There is no minimum length here: an empty value is stored too and counts as accepted.
    if (SetPassword(node.packetPwd, Word(c.substr(c.size() > 7 ? 7 : c.size()), 8)))
      request.nodeChanged = true;
    request.packetPasswordAccepted = true;
    return;
  }
  if (StandsAlone(c, "HELP")) {
    request.help = true;
  } else if (StandsAlone(c, "LIST")) {
    request.list = true;
  } else if (StandsAlone(c, "QUERY")) {
    request.query = true;
  } else if (StandsAlone(c, "UNLINKED")) {
    request.unlinked = true;
  } else if (StandsAlone(c, "RESCAN")) {
    ++request.rescans;
    // "RESCAN=200" gives 200 and plain "RESCAN" gives kRescanEverything. "RESCAN=" gives 0, which
    // AppendResultLines does not hand on to the items.
    request.rescanAllLimit =
        c.size() > 6 && c[6] == '=' ? Number(c.substr(7)) : kRescanEverything;
  } else if ((options & kMgrAllowActive) && StandsAlone(c, "ACTIVE")) {
    request.status = MgrNodeStatus::Active;
  } else if ((options & kMgrAllowActive) && StandsAlone(c, "PASSIVE")) {
    request.status = MgrNodeStatus::Passive;
  } else if ((options & kMgrAllowNotify) && StartsWith(c, "NOTIFY ")) {
    // A value other than ON or OFF changes nothing and is not logged.
    const std::string_view value = c.substr(7);
    if (StandsAlone(value, "ON")) request.notify = MgrNotify::On;
    else if (StandsAlone(value, "OFF")) request.notify = MgrNotify::Off;
  } else if ((options & kMgrAllowPlusAll) && (StandsAlone(c, "ALL") || StandsAlone(c, "+ALL"))) {
    // Drops the area lines read so far; lines after this command still become items beside the all
    // mode.
    request.items.clear();
    request.allMode = MgrAllMode::ConnectAll;
    // The command word is 3 or 4 characters long, so "+ALL /R=50" leaves "/R=50" and gives 50.
    // Without "/R" the -1 keeps a limit set by an earlier command.
    const int limit = RescanSwitch(request, SkipBlanks(c.substr(c[0] == '+' ? 4 : 3)));
    if (limit >= 0) request.rescanAllLimit = static_cast<std::uint16_t>(limit);
  } else if (StandsAlone(c, "-ALL")) {
    request.items.clear();
    request.allMode = MgrAllMode::DisconnectAll;
  } else if (!StartsWith(c, "FROM")) {
    // A command that begins with "FROM" does nothing and stays out of the log.
    BadCommand(c);
  }
}

// `line` must not be empty, which ReadLine ensures before it calls.
void ReadAreaLine(AreaMgrRequest& request, const AreaTable& areas, std::string_view line) {
  MgrAction action = MgrAction::Connect;
  if (line.front() == '-' || line.front() == '+') {
    if (line.front() == '-') action = MgrAction::Disconnect;
    line.remove_prefix(1);
  }
  std::string tag;
  // A line that was only a sign is empty by now and is refused here.
  if (!NormaliseRequestTag(request, areas, line, tag)) return;
  MgrItem* item = PutRequestItem(request, tag, action);
  if (item == nullptr || action != MgrAction::Connect) return;
  std::size_t end = 0;
  while (end < line.size() && !IsBlank(line[end])) ++end;
  // "NET.TEST /R=100" has its tag end at 8, and the rest gives the item a limit of 100.
  // Disconnects have already returned, so a "/R" on their lines is not counted.
  const int limit = RescanSwitch(request, SkipBlanks(line.substr(end)));
  if (limit >= 0) item->rescanLimit = static_cast<std::uint16_t>(limit);
}

void ReadLine(AreaMgrRequest& request, const AreaTable& areas, std::string_view line,
              std::uint16_t options) {
  line = SkipBlanks(line);
  // The empty test must stay first, since front() of an empty view is undefined.
  if (line.empty() || line.front() == '\x01' || line.front() == ';' || line.front() == '>') return;
  if (line.front() == '%') {
    ReadCommand(request, line.substr(1), options);
    return;
  }
  ReadAreaLine(request, areas, line);
}

}  // namespace

int CompressionMethodByName(std::string_view name) {
  // The index is the method number. The empty slot 7 has to be passed over before the comparison.
  for (int m = 0; m < 10; ++m)
    if (kMethodNames[m] != nullptr && plat::EqualCaseBlind(name, kMethodNames[m])) return m;
  return -1;
}

bool NormaliseRequestTag(AreaMgrRequest& request, const AreaTable& areas, std::string_view line,
                         std::string& tag) {
  tag.clear();
  for (std::size_t i = 0; i < line.size() && i < kMaxRequestTag; ++i) {
    const unsigned char c = static_cast<unsigned char>(line[i]);
    if (c <= 0x20 || c == 0x7F) break;
    tag.push_back(static_cast<char>(plat::FoldCase(c)));
  }
  if (tag.empty()) return false;
  for (const char ch : tag) {
    const unsigned char c = static_cast<unsigned char>(ch);
    // These bytes refuse the whole tag instead of cutting it: "NET TEST" gives "NET", but "NET*"
    // gives false.
    if (c > 0x7E || c == '"' || c == '?' || c == '*') return false;
  }
  const int area = FindAreaByTag(areas, tag);
  if (area >= 0) {
    const AreaEntry& a = areas.entries[area];
    // The table's own spelling replaces the requested one.
    tag.assign(a.tag, FixedLength(a.tag, sizeof a.tag));
    return true;
  }
  // Looking here first keeps a repeated tag from using up a second place in the limited list.
  for (const std::string& known : request.unlisted)
    if (EqualTags(known, tag)) {
      tag = known;
      return true;
    }
  if (request.unlisted.size() < kMaxUnlistedTags) {
    request.unlisted.push_back(tag);
    return true;
  }
  // Still true once the list is full, so the line goes on under the shared tag, for which
  // AppendResultLines looks up no uplink.
  tag = kUnknownAreaTag;
  return true;
}

void ReadSubjectSwitch(AreaMgrRequest& request, std::string_view word, std::uint16_t options) {
  if (word.empty() || (word.front() != '-' && word.front() != '/')) return;
  word.remove_prefix(1);
  // Method names go first. With compression switched off, "-ZIP" falls through to the length test
  // and is ignored.
  const int method = CompressionMethodByName(word);
  if (method >= 0 && (options & kMgrAllowCompression)) {
    request.compression = method;
    return;
  }
  if (word.size() != 1) return;
  // Folding the case makes "-h" and "/H" equal.
  switch (plat::FoldCase(static_cast<unsigned char>(word[0]))) {
    case 'H': request.help = true; break;
    case 'L': request.list = true; break;
    case 'Q': request.query = true; break;
    case 'U': request.unlinked = true; break;
    default: break;
  }
}

void ReadRequestLines(AreaMgrRequest& request, const AreaTable& areas, std::string_view text,
                      std::uint16_t options) {
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = at;
    while (end < text.size() && text[end] != '\r' && text[end] != '\n' && text[end] != '\x8D')
      ++end;
    const std::string_view line = text.substr(at, end - at);
    // Steps over one line end only; the LF of a CR LF pair then yields an empty line, which is
    // dropped. After the last line `at` passes the size and ends the loop.
    at = end + 1;
    if (line.empty()) continue;
    // Must come before ReadLine, which would take "---" as a disconnect of the tag "--".
    if (StartsWith(line, "---") || StartsWith(line, "...")) break;
    ReadLine(request, areas, line, options);
  }
}

}  // namespace morvo
