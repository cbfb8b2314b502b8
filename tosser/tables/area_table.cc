// The area table, the run node list and the automatic disconnection.
#include "tosser/tables/area_table.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "common/area_record.h"
#include "common/config_record.h"
#include "common/crc32.h"
#include "common/log.h"
#include "common/own_address.h"
#include "common/record_file.h"
#include "common/tag_order.h"
#include "platform/console.h"
#include "tosser/tables/node_table.h"

namespace morvo {
namespace {

// Builds the run's area table from the area file and answers lookups on it. LoadAreaTable reads
// the records in file order, stores each origin line once through OriginPool, and turns connected
// systems into numbers in the run node list, a hash table keyed by address and AKA. Areas that
// qualify for disconnection are only marked during that pass; DisconnectMarkedAreas then writes
// the requests and rewrites the records while the area file is still open. Table index and file
// record number are the same throughout, which the rewriting depends on.
constexpr std::size_t kRunNodeSlots = 2 * kMaxRunNodes;  // a power of two
constexpr std::size_t kOriginLineSize = 59;
constexpr char kTearLine[] = "--- MorvoX 1.02\r";
constexpr char kNoMemory[] = "Not enough memory available";

// Zone, net, node and point each take 16 bits of the key, so different addresses give different
// keys before mixing. The AKA is mixed in as well because one address served under two AKAs is two
// run nodes.
std::size_t HashRunNode(const NodeAddress& a, std::uint16_t aka) {
  std::uint64_t k = (static_cast<std::uint64_t>(a.zone) << 48) |
                    (static_cast<std::uint64_t>(a.net) << 32) |
                    (static_cast<std::uint64_t>(a.node) << 16) | a.point;
  k ^= static_cast<std::uint64_t>(aka) * 0x9E3779B97F4A7C15ull;
  k ^= k >> 29;
  k *= 0xBF58476D1CE4E5B9ull;
  // Folds the high bits down, since the mask below keeps only the low ones.
  k ^= k >> 32;
  return static_cast<std::size_t>(k) & (kRunNodeSlots - 1);
}

// 32-bit FNV-1a; the multiplication is meant to wrap.
std::size_t HashText(const char* text) {
  std::uint32_t h = 2166136261u;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
    h = (h ^ *p) * 16777619u;
  }
  return h;
}

// The distinct origin lines of the table, with an index used while loading.
class OriginPool {
 public:
  // Room for `capacity` distinct texts. False when memory is short.
  bool Init(AreaTable& areas, std::size_t capacity) {
    areas_ = &areas;
    // The slot count stays a power of two, so that a mask can replace the modulo, and at least
    // twice the capacity, so that a probe always meets an empty slot. A capacity of 100 gives 256
    // slots.
    slotCount_ = 16;
    while (slotCount_ < 2 * capacity) slotCount_ <<= 1;
    // The table owns this array, and it never grows, so the pointers Intern hands out stay valid
    // until FreeAreaTable. Each area adds at most one text, hence one cell per area is enough.
    areas.originTexts = new (std::nothrow) char[(capacity ? capacity : 1) * kOriginLineSize];
    slots_.reset(new (std::nothrow) std::int32_t[slotCount_]);
    if (areas.originTexts == nullptr || !slots_) return false;
    for (std::size_t i = 0; i < slotCount_; ++i) slots_[i] = -1;
    return true;
  }

  // The stored text equal to `text` (compared exactly), stored when new.
  const char* Intern(const char* text) {
    // Linear probing: the search ends at the equal text or at the first empty slot, where the new
    // one goes. The loader ends origin lines at index 58, so 58 characters and the NUL just fill a
    // 59-byte cell.
    std::size_t s = HashText(text) & (slotCount_ - 1);
    while (slots_[s] >= 0) {
      const char* stored =
          areas_->originTexts + static_cast<std::size_t>(slots_[s]) * kOriginLineSize;
      if (std::strcmp(stored, text) == 0) return stored;
      s = (s + 1) & (slotCount_ - 1);
    }
    char* stored = areas_->originTexts + areas_->originCount * kOriginLineSize;
    SetFixedText(stored, kOriginLineSize, text);
    slots_[s] = static_cast<std::int32_t>(areas_->originCount++);
    return stored;
  }

 private:
  AreaTable* areas_ = nullptr;
  std::unique_ptr<std::int32_t[]> slots_;
  std::size_t slotCount_ = 0;
};

// The uplink number whose address is `address` (first match), or -1.
int UplinkOf(const NodeAddress& address) {
  for (std::size_t u = 0; u < kUplinkCount; ++u) {
    const NodeAddress& up = gConfig.uplinks[u].node;
    // An uplink entry with zone 0 never matches, whatever its other fields hold.
    if (up.zone != 0 && up == address) return static_cast<int>(u);
  }
  return -1;
}

// A pass-through area that is active, not local, was not disconnected
// before, and whose file record lists exactly one connected system.
bool QualifiesForDisconnect(const AreaRecord& record, const AreaEntry& entry) {
  if (record.options & kAreaAutoDisconnected) return false;
  if (!(record.options & kAreaActive) || (record.options & kAreaLocal)) return false;
  if (entry.board != 0 || entry.jamPath[0] != 0) return false;
  // The list ends at the first zone 0, so a set first entry followed by a zero one means exactly
  // one system.
  return record.exportNodes[0].zone != 0 && record.exportNodes[1].zone == 0;
}

// Appends `text` to the message text when it fits below the packet limit
// together with `reserve` more bytes. Returns false when it does not fit.
bool AppendText(MessageRecord& message, std::size_t& length, const char* text,
                std::size_t reserve) {
  const std::size_t n = std::strlen(text);
  // The extra 1 is for the NUL, which is copied along, so the text is terminated after each
  // append. A refused text leaves message and length unchanged, and the caller can put it in the
  // next message.
  if (length + n + reserve + 1 > kPacketTextLimit) return false;
  std::memcpy(message.text + length, text, n + 1);
  length += n;
  return true;
}

// A fixed text field of the configuration, which need not hold a NUL.
template <std::size_t N>
std::string_view FieldText(const char (&field)[N]) {
  return std::string_view(field, FixedLength(field, N));
}

void StartNetmail(MessageRecord& message, std::string_view from, std::string_view to,
                  std::string_view subject, const NodeAddress& origin,
                  const NodeAddress& destination) {
  message = MessageRecord{};
  SetFixedText(message.fromName, sizeof message.fromName, from);
  SetFixedText(message.toName, sizeof message.toName, to);
  SetFixedText(message.subject, sizeof message.subject, subject);
  message.origin = origin;
  message.destination = destination;
  message.attribute = 0x0001;  // Private
}

// Rewrites the file record of area `index` as disconnected, every other
// byte kept. Returns 1 on success.
int MarkRecordDisconnected(std::size_t index) {
  // Needs the area file open. The record is encoded back into the same buffer it was read into,
  // which is how bytes that AreaRecord does not cover survive.
  if (!ReadRecord(kAreaFile, static_cast<unsigned>(index))) return 0;
  MutableBytes buffer = RecordBuffer(kAreaFile);
  AreaRecord record;
  DecodeAreaRecord(buffer, record);
  MarkAreaAutoDisconnected(record);
  EncodeAreaRecord(record, buffer);
  return WriteRecord(kAreaFile, static_cast<unsigned>(index));
}

// Sends the requests to the uplinks and the notice to the sysop for the
// marked areas, and marks their records in the open area file. An area
// whose request could not be written stays as it is, to be tried again in
// the next run.
void DisconnectMarkedAreas(AreaTable& areas, LocalNetmailWriter netmail) {
  std::unique_ptr<MessageRecord> message(new (std::nothrow) MessageRecord());
  // LogMessage with an exit level ends the program, so the pointer is not checked again below.
  if (!message) LogMessage(kNoMemory, kLogError, 2);
  // The tear line's 16 characters without the NUL, held free while area lines are added so that it
  // still fits at the end.
  const std::size_t reserve = sizeof kTearLine - 1;
  char line[128];
  // Areas whose disconnection went through keep their uplink number until
  // the notice is written.
  for (std::size_t u = 0; u < kUplinkCount; ++u) {
    const UplinkRecord& uplink = gConfig.uplinks[u];
    // An AKA number out of range falls back to the main address, entry 0.
    const std::size_t originAka = uplink.originAka < kAkaCount ? uplink.originAka : 0;
    std::size_t next = 0;
    while (next < areas.count) {
      // One request message; a very long list is split over several.
      StartNetmail(*message, FieldText(gConfig.sysOpName), FieldText(uplink.programName),
                   FieldText(uplink.password), gConfig.akaList[originAka].address, uplink.node);
      std::size_t length = 0;
      // `first` equal to the count means that no area has been put in this message yet.
      std::size_t first = areas.count, last = next;
      for (; last < areas.count; ++last) {
        if (areas.entries[last].disconnectUplink != static_cast<int>(u)) continue;
        std::snprintf(line, sizeof line, "-%s\r", areas.entries[last].tag);
        // The area that did not fit is left at `last` and opens the next message. With marked
        // areas 2, 5 and 9 where 9 no longer fits, this message covers 2 to 8 and the next one
        // starts at 9.
        if (!AppendText(*message, length, line, reserve)) break;
        if (first == areas.count) first = last;
      }
      if (first == areas.count) break;  // nothing (more) for this uplink
      (void)AppendText(*message, length, kTearLine, 0);
      const bool sent = netmail(*message) == 1;
      // The range can hold areas of other uplinks, so the uplink number is tested again; each area
      // is settled by the result of the message that named it.
      for (std::size_t i = first; i < last; ++i) {
        AreaEntry& entry = areas.entries[i];
        if (entry.disconnectUplink != static_cast<int>(u)) continue;
        if (sent) {
          (void)MarkRecordDisconnected(i);
        } else {
          // Clearing the uplink number keeps the area out of the sysop's notice. Its record is
          // untouched, so it qualifies again at the next load.
          entry.disconnectUplink = -1;
          entry.options = static_cast<std::uint16_t>(entry.options & ~kAreaRunTimeMark);
        }
      }
      next = last;
    }
  }

  // The notice to the sysop, for the areas whose request went out.
  const NodeAddress& main = gConfig.akaList[0].address;
  // Not reset between notices: a further message goes on with the area that did not fit in the one
  // before.
  std::size_t i = 0;
  while (i < areas.count) {
    StartNetmail(*message, "Morvo", FieldText(gConfig.sysOpName), "Areas disconnected from uplink",
                 main, main);
    std::size_t length = 0;
    bool any = false;
    for (; i < areas.count; ++i) {
      AreaEntry& entry = areas.entries[i];
      if (entry.disconnectUplink < 0) continue;
      std::snprintf(line, sizeof line, "Area %s has been disconnected from %s", entry.tag,
                    FormatAddress(gConfig.uplinks[entry.disconnectUplink].node));
      const std::size_t n = std::strlen(line);
      // The line ends in a carriage return for the message text and is cut back to `n` before it
      // is logged.
      line[n] = '\r';
      line[n + 1] = 0;
      // One byte more than the tear line is reserved for the blank line put before it. Breaking
      // here leaves the area's uplink number set, so the next notice picks it up.
      if (!AppendText(*message, length, line, reserve + 1)) break;
      line[n] = 0;
      LogMessage(line, kLogError);
      entry.disconnectUplink = -1;
      entry.options = static_cast<std::uint16_t>(entry.options & ~kAreaRunTimeMark);
      any = true;
    }
    // Reached with nothing added when no disconnected area is left; this prevents an empty notice.
    if (!any) break;
    (void)AppendText(*message, length, "\r", 0);
    (void)AppendText(*message, length, kTearLine, 0);
    (void)netmail(*message);
  }
}

}  // namespace

int AllocRunNodeList(RunNodeList& list) {
  // Frees the old arrays first, so the list passed in must hold null pointers or arrays from an
  // earlier call.
  FreeRunNodeList(list);
  list.nodes = new (std::nothrow) RunNode[kMaxRunNodes];
  list.slots = new (std::nothrow) std::int16_t[kRunNodeSlots];
  if (list.nodes == nullptr || list.slots == nullptr) {
    FreeRunNodeList(list);
    return 0;
  }
  // -1 marks an empty slot; other values are indexes into `nodes`.
  for (std::size_t i = 0; i < kRunNodeSlots; ++i) list.slots[i] = -1;
  list.count = 0;
  return 1;
}

// Harmless on an empty or already freed list, since the pointers are reset to null.
void FreeRunNodeList(RunNodeList& list) {
  delete[] list.nodes;
  delete[] list.slots;
  list.nodes = nullptr;
  list.slots = nullptr;
  list.count = 0;
}

int FindRunNode(const RunNodeList& list, const NodeAddress& address, std::uint16_t aka) {
  if (list.slots == nullptr) return -1;
  // Ends without a counter because at most half of the slots are ever filled. Nodes are not
  // removed singly, so an empty slot proves that the key is absent.
  for (std::size_t s = HashRunNode(address, aka);; s = (s + 1) & (kRunNodeSlots - 1)) {
    const int i = list.slots[s];
    if (i < 0) return -1;
    if (list.nodes[i].aka == aka && list.nodes[i].address == address) return i;
  }
}

// Needs a list from AllocRunNodeList, as the slots are used without a null check.
int AddRunNode(RunNodeList& list, NodeTable& nodes, const NodeAddress& address, std::uint16_t aka,
               int& warnings) {
  std::size_t s = HashRunNode(address, aka);
  for (;; s = (s + 1) & (kRunNodeSlots - 1)) {
    const int i = list.slots[s];
    if (i < 0) break;
    if (list.nodes[i].aka == aka && list.nodes[i].address == address) return i;
  }
  // Tested after the search, so a node already listed is still found when the list is full.
  if (list.count >= kMaxRunNodes) return -1;
  const std::size_t i = list.count++;
  // The AKA is unsigned here, so InitRunNode keeps it as given, and the stored key equals the one
  // hashed above.
  warnings += InitRunNode(nodes, list.nodes[i], aka, address);
  list.slots[s] = static_cast<std::int16_t>(i);
  return static_cast<int>(i);
}

// Narrows to the first entry not below `tag`, then tests it for equality. The entries must be in
// CompareTags order; the loader keeps the file's order and does not sort.
int FindAreaByTag(const AreaTable& areas, std::string_view tag) {
  std::size_t low = 0, high = areas.count;
  while (low < high) {
    const std::size_t mid = (low + high) / 2;
    if (CompareTags(tag, areas.entries[mid].tag) <= 0) {
      high = mid;
    } else {
      low = mid + 1;
    }
  }
  if (low < areas.count && EqualTags(tag, areas.entries[low].tag)) return static_cast<int>(low);
  return -1;
}

int FindAreaByAlias(const AreaTable& areas, std::string_view tag) {
  for (std::size_t i = 0; i < areas.count; ++i) {
    // Areas without an alias are skipped, so an empty tag matches none.
    if (areas.entries[i].aliasTag[0] != 0 && EqualTags(tag, areas.entries[i].aliasTag)) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

int LoadAreaTable(RunTables& tables, std::string_view systemDir, LocalNetmailWriter netmail) {
  FreeAreaTable(tables);
  AreaTable& areas = tables.areas;
  RunNodeList& runNodes = tables.runNodes;
  if (!AllocRunNodeList(runNodes)) LogMessage(kNoMemory, kLogError, 2);
  if (!OpenRecordFile(kAreaFile, systemDir)) LogMessage("Bad or old area file", kLogError, 1);
  const std::size_t fileCount = RecordHeader(kAreaFile)->totalRecords;
  // Records past the limit get no room; the check on kMaxAreas in the loop ends the run before one
  // is stored.
  const std::size_t capacity = fileCount < kMaxAreas ? fileCount : kMaxAreas;
  areas.entries = new (std::nothrow) AreaEntry[capacity ? capacity : 1];
  OriginPool origins;
  if (areas.entries == nullptr || !origins.Init(areas, capacity)) {
    LogMessage(kNoMemory, kLogError, 2);
  }

  const bool autoDisconnect = (gConfig.mgrOptions & kMgrAutoDisconnect) != 0 && netmail != nullptr;
  int warnings = 0;
  bool originMissing = false;
  bool anyMarked = false;
  char line[160];
  AreaRecord record;
  for (std::size_t i = 0; i < fileCount; ++i) {
    if (!ReadRecord(kAreaFile, static_cast<unsigned>(i))) {
      LogMessage("Bad or old area file", kLogError, 1);
    }
    DecodeAreaRecord(RecordBuffer(kAreaFile), record);
    if (record.areaName[0] == 0) {
      LogMessage("One or more area tags are not defined. Please run Sarvek.", kLogError, 4);
    }
    // Ends the texts inside their fields before they are used as C strings.
    record.areaName[50] = 0;
    record.comment[50] = 0;
    record.originLine[58] = 0;
    const bool originDefined = AkaInUse(gConfig, record.originAka);
    const std::uint8_t board = static_cast<std::uint8_t>(record.board > 200 ? 200 : record.board);
    if (i == kMaxAreas) {
      std::snprintf(line, sizeof line, "More than %u areas listed in Morvo.Ar",
                    static_cast<unsigned>(kMaxAreas));
      LogMessage(line, kLogError, 4);
    }
    // Only noted here, so that the log names each such area before the run is ended after the
    // loop.
    if (!originDefined) {
      std::snprintf(line, sizeof line, "ERROR: Origin address of area %s (AKA %u) is not defined",
                    record.areaName, static_cast<unsigned>(record.originAka));
      LogMessage(line, kLogError);
      ++warnings;
      originMissing = true;
    }

    AreaEntry& entry = areas.entries[i];
    // Raised with each entry, so the count covers just the records reached so far.
    areas.count = i + 1;
    std::memcpy(entry.tag, record.areaName, sizeof entry.tag);
    // A comment starting with '^' holds an alias tag: "^My.Area" becomes "MY.AREA". Only a to z
    // are raised.
    if (record.comment[0] == '^') {
      std::size_t k = 0;
      for (const char* p = record.comment + 1; *p; ++p) {
        char c = *p;
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        entry.aliasTag[k++] = c;
      }
      entry.aliasTag[k] = 0;
    }
    std::memcpy(entry.jamPath, record.jamPath, sizeof entry.jamPath);
    entry.jamPath[sizeof entry.jamPath - 1] = 0;
    entry.writeLevel = record.writeLevel;
    entry.board = board;
    entry.originAka = static_cast<std::uint8_t>(record.originAka > 255 ? 255 : record.originAka);
    entry.extraAkas = record.alsoSeenBy;
    // The run-time mark belongs to this run alone, so a bit found in the file is dropped.
    entry.options = static_cast<std::uint16_t>(record.options & ~kAreaRunTimeMark);
    entry.tagCrc = UpperCrc(entry.tag, 0);
    entry.originLine = origins.Intern(record.originLine);

    for (std::size_t k = 0; k < kAreaExportSize && record.exportNodes[k].zone != 0; ++k) {
      const NodeAddress& address = record.exportNodes[k];
      // An own address gets no run node, otherwise the area would be sent to this system itself.
      if (FindOwnAka(address) >= 0) {
        std::snprintf(line, sizeof line, "Warning: Can't forward area %s to a local AKA",
                      entry.tag);
        LogMessage(line, kLogError);
        ++warnings;
        continue;
      }
      // Keyed with the area's origin AKA, so a system reached from areas with different AKAs has a
      // run node for each.
      const int n = AddRunNode(runNodes, tables.nodes, address, record.originAka, warnings);
      if (n < 0) {
        LogMessage("Can't send mail to more than 1024 nodes in one run", kLogError, 4);
      }
      // A system listed twice in the record yields the same node number and is counted once.
      if (!entry.connections.Test(static_cast<std::size_t>(n))) {
        entry.connections.Set(static_cast<std::size_t>(n));
        ++entry.connectedCount;
      }
    }

    if (autoDisconnect && QualifiesForDisconnect(record, entry)) {
      const int uplink = UplinkOf(record.exportNodes[0]);
      if (uplink >= 0) {
        // Only marks the area; requests go out after the loop, when areas can be grouped by
        // uplink.
        entry.options = static_cast<std::uint16_t>(entry.options | kAreaRunTimeMark);
        entry.disconnectUplink = static_cast<std::int8_t>(uplink);
        anyMarked = true;
      }
    }
  }

  if (warnings > 0) plat::StartNewLine();
  // Comes before the disconnection, so a configuration with undefined origins ends the run before
  // any request is written.
  if (originMissing) {
    LogMessage("One or more origin addresses are not defined", kLogError, 4);
  }
  if (anyMarked) {
    // Must run before the area file is closed, because the records are rewritten through it.
    DisconnectMarkedAreas(areas, netmail);
    plat::StartNewLine();
  }
  (void)CloseRecordFile(kAreaFile);
  return warnings;
}

void FreeAreaTable(RunTables& tables) {
  delete[] tables.areas.entries;
  delete[] tables.areas.originTexts;
  // Resets pointers and count, so a second call finds nothing to free.
  tables.areas = AreaTable{};
  FreeRunNodeList(tables.runNodes);
}

}  // namespace morvo
