// The Area Manager: the area table loaded, the main loop with its keys,
// editing, inserting, copying and deleting areas, the new areas of
// MORVO.BDE, saving, and the defaults and netmail-board windows.
#include "setup/area_manager.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/config_record.h"
#include "common/tag_order.h"
#include "msgbase/jam/jam_pack.h"
#include "platform/dos_error.h"
#include "platform/dos_names.h"
#include "platform/path_tools.h"
#include "setup/area_file.h"
#include "setup/area_global.h"
#include "setup/area_list.h"
#include "setup/area_window.h"
#include "setup/setup_state.h"
#include "setup/ui/colors.h"
#include "setup/ui/dialogs.h"
#include "setup/ui/keyboard.h"
#include "setup/ui/screen.h"
#include "setup/ui/window.h"

namespace morvo::setup {
namespace {

// Keeps the area table in memory and runs a keyboard loop on it; what is changed reaches the disk
// only in Save. Each turn of the loop in RunAreaManager moves the current area into the group
// filter, draws it and passes one key to HandleKey. Edits and new areas work on a copy of a record
// that enters the table only after EditUntilValid has accepted its name. JAM files to delete are
// queued in Manager and removed after the area file is written. The defaults and netmail boards
// use the same edit window without a Manager.
constexpr char kNoMemory[] = "Not enough memory available";
// One bit for each group letter, bit 0 for A. With 26 groups this is 0x3FFFFFF; FromDefaults uses
// it to drop bits that stand for no letter.
constexpr std::uint32_t kGroupBits = (1u << kGroupCount) - 1;
// Ctrl-F arrives as control code 6, F being the sixth letter; HandleKey treats it like F5.
constexpr int kCtrlF = 6;
// Characters typed beyond this length are ignored by the search, which then stays on the same
// prefix.
constexpr std::size_t kMaxPrefix = 50;

// The outcome of a name check: take the record, open the window again on the same record, or drop
// it.
enum class NameCheck { kAccept, kRetry, kDiscard };
// Where a new record starts: from the defaults, from the current area, or from the defaults with
// tag and addresses of a MORVO.BDE entry.
enum class NewKind { kInsert, kCopy, kFromList };

// The state of one run. `context` holds a pointer to `deletions` of this same object, so a copied
// Manager would still queue into the first one.
struct Manager {
  // Not owned: RunAreaManager holds the table, which has to outlive this object.
  AreaTable* table = nullptr;
  // A copy of the current record for display; changing it does not change the table.
  AreaRecord working;
  AreaWindowContext context;
  // JAM bases to remove, held back until the area file is saved. Leaving without saving deletes
  // nothing.
  std::vector<JamDeletion> deletions;
  // An index into the whole table, not into the group. It is 0 when the table is empty, so test
  // the count before using it with At.
  std::size_t current = 0;
  int direction = 1;  // of the last move: 1 forward, -1 backward
  // The case-folded characters typed so far for the search by name; any key that is not printable
  // clears it.
  std::string prefix;
  bool changed = false;
  bool quit = false;  // leave without saving (no memory for a new area)
  int width = 0, rows = 0;
};

AreaRecord& At(Manager& m, std::size_t i) { return m.table->areas[i]->record; }

// The name ends at its zero byte or at the end of the field. The view points into the record and
// must not outlive it.
std::string_view NameOf(const AreaRecord& r) {
  return std::string_view(r.areaName, FixedLength(r.areaName, sizeof r.areaName));
}

// ---- the screen around the window ------------------------------------------

void DrawKeyHelp(const Manager& m) {
  struct Key {
    const char* key;
    const char* word;
    bool needsArea;  // dimmed without areas
    bool needsRoom;  // dimmed with 4096 areas
  };
  // The blanks after each word are the spacing: DrawKeyHelp advances by string length, so "F1 "
  // stands at column 0, "Edit  " at 3 and "F3 " at 9.
  static constexpr Key kKeys[] = {{"F1 ", "Edit  ", true, false},    {"F3 ", "Global  ", true, false},
                                  {"F4 ", "Groups  ", false, false}, {"F5 ", "Browse  ", true, false},
                                  {"F6 ", "Copy  ", true, true},     {"Ins ", "Insert  ", false, true},
                                  {"Del ", "Delete    ", true, false}};
  ui::ShowHelpLine(nullptr);
  const int back = ui::Color(ui::kColHelpBack);
  int column = 0;
  for (const Key& k : kKeys) {
    // Copy needs both an area to copy and room for another, so it is dimmed at either end of the
    // range.
    const bool dim = (k.needsArea && m.table->count == 0) || (k.needsRoom && m.table->count >= kMaxAreas);
    ui::PutText(k.key, column, ui::kHelpRow, dim ? ui::kDimForeground : 15, back, dim ? ui::kMonoNormal : ui::kMonoBright);
    column += static_cast<int>(std::strlen(k.key));
    ui::PutText(k.word, column, ui::kHelpRow, dim ? ui::kDimForeground : ui::Color(ui::kColHelp), back,
                ui::kMonoNormal);
    column += static_cast<int>(std::strlen(k.word));
  }
}

// The window's bottom frame with the group and the position on it.
void DrawStatus(const Manager& m) {
  const int row = kAreaWindowRow + m.rows - 1;
  const int left = kAreaWindowColumn, right = kAreaWindowColumn + m.width - 1;
  const std::uint8_t line = ui::FrameChar(ui::WindowStyle() & ui::kStyleFrameSet, ui::kFrameHorizontal);
  // The frame line is drawn anew first, since a shorter text would otherwise leave parts of the
  // longer one before it.
  ui::FillArea(line, left + 1, row, right - 1, row, ui::Color(ui::kColFrame), ui::Color(ui::kColWindow),
               ui::Color(ui::kColMonoFrame));
  char text[32];
  if (gSetup.areaGroupFilter > 0) {
    std::snprintf(text, sizeof text, " Group %c ", 'A' + gSetup.areaGroupFilter - 1);
  } else {
    std::snprintf(text, sizeof text, " All groups ");
  }
  ui::PutText(text, left + 2, row, ui::Color(ui::kColTitle), ui::Color(ui::kColTitleBack), ui::kMonoReverse);
  const unsigned count = static_cast<unsigned>(m.table->count);
  // The position is padded to the width of the count so that the text keeps its length while
  // moving: area 7 of 42 gives "  7/42 ".
  const int digits = count >= 100 ? 3 : count >= 10 ? 2 : 1;
  std::snprintf(text, sizeof text, " %*u/%u ", digits, count == 0 ? 0 : static_cast<unsigned>(m.current + 1), count);
  // Right-aligned with one cell of frame left before the corner: with right at 78 and 7
  // characters, the text covers columns 70 to 76.
  ui::PutText(text, right - 1 - static_cast<int>(std::strlen(text)), row, ui::Color(ui::kColTitle),
              ui::Color(ui::kColTitleBack), ui::kMonoReverse);
}

void ShowCurrent(Manager& m) {
  if (m.table->count == 0) {
    // With no area left, the working copy and its starting board are reset, so nothing of a
    // deleted area stays in them.
    m.working = AreaRecord{};
    m.context.startingBoard = 0;
    const int left = kAreaWindowColumn + 1, top = kAreaWindowRow + 1;
    const int right = kAreaWindowColumn + m.width - 2, bottom = kAreaWindowRow + m.rows - 2;
    ui::FillArea(' ', left, top, right, bottom, ui::Color(ui::kColInterior), ui::Color(ui::kColWindow),
                 ui::Color(ui::kColMonoFrame));
    constexpr char kEmpty[] = "**** Empty ****";
    ui::PutText(kEmpty, left + (right - left + 1 - static_cast<int>(sizeof kEmpty - 1)) / 2, (top + bottom) / 2,
                ui::Color(ui::kColValue), ui::Color(ui::kColWindow), ui::kMonoBright);
    return;
  }
  m.working = At(m, m.current);
  // The context has to name the board of the record shown before the window is called with it.
  m.context.startingBoard = m.working.board;
  (void)RunAreaWindow(kAreaWindowRedraw, m.working, m.context);
}

// ---- moving ---------------------------------------------------------------

bool InGroup(const AreaRecord& r, int group) { return AreaGroupLetter(r) == 'A' + group - 1; }

// Keeps the current area inside the group filter: the nearest area of the
// group, in the last direction first; without one the filter goes.
void KeepInGroup(Manager& m) {
  const int group = gSetup.areaGroupFilter;
  if (group == 0 || m.table->count == 0 || InGroup(At(m, m.current), group)) return;
  // The first pass searches in the last direction, the second the other way. At area 4 of indexes
  // 0 to 9 with direction 1, it tries 5 to 9, then 3 down to 0.
  for (int pass = 0; pass < 2; ++pass) {
    const int step = pass == 0 ? m.direction : -m.direction;
    // The index is unsigned, so the bounds are tested before each step; going back stops at 0
    // instead of wrapping round.
    for (std::size_t i = m.current; (step > 0 ? i + 1 < m.table->count : i > 0);) {
      i = step > 0 ? i + 1 : i - 1;
      if (InGroup(At(m, i), group)) {
        m.current = i;
        return;
      }
    }
  }
  char text[40];
  std::snprintf(text, sizeof text, "No areas found in group %c.", 'A' + group - 1);
  ui::MessageBox(text);
  // The filter is cleared so that the next turn of the main loop does not search and report again.
  gSetup.areaGroupFilter = 0;
  m.current = 0;
}

// ---- edit, insert, copy, delete -------------------------------------------

NameCheck CheckName(const Manager& m, const AreaRecord& r, std::size_t except, bool newRecord) {
  const std::string_view name = NameOf(r);
  const char* question = nullptr;
  if (name.empty()) {
    question = newRecord ? "Area name field is empty. Discard current record ?"
                         : "Area name field is empty. Discard changes ?";
  } else if (FindOtherArea(*m.table, name, except) >= 0) {
    question = newRecord ? "Area name is already in use. Discard current record ?"
                         : "Area name is already in use. Discard changes ?";
  }
  if (question == nullptr) return NameCheck::kAccept;
  // The offered answer is N, and whatever is not Y leads back to the window, so that typed data is
  // dropped only on a clear yes.
  return ui::AskYesNo(question, 'N') == 'Y' ? NameCheck::kDiscard : NameCheck::kRetry;
}

// Runs the edit window on `r` until its name passes or the changes are
// dropped. `always`: the record counts as changed even when the window
// reports nothing (a new area of MORVO.BDE). True when `r` is to be taken.
bool EditUntilValid(Manager& m, AreaRecord& r, std::size_t except, bool newRecord, bool always) {
  std::uint8_t bitmap[kBoardBitmapBytes];
  std::memcpy(bitmap, m.table->boardsUsed, sizeof bitmap);
  // The window queues deletions in the same vector, so its size now marks what was there before.
  // With 2 queued and 1 added, dropping the edit cuts it back to 2.
  const std::size_t deletions = m.deletions.size();
  for (;;) {
    const int changed = RunAreaWindow(kAreaWindowEdit, r, m.context);
    // Without a change there is nothing to check or store. With `always` an untouched record still
    // goes through the name check, since its tag may already be in use.
    if (!changed && !always) break;
    const NameCheck check = CheckName(m, r, except, newRecord);
    if (check == NameCheck::kAccept) return true;
    if (check == NameCheck::kDiscard) break;
  }
  // Dropped: the boards and the JAM deletions chosen meanwhile go with it.
  std::memcpy(m.table->boardsUsed, bitmap, sizeof bitmap);
  // This relies on new deletions being appended at the end; those queued by earlier edits stay.
  m.deletions.resize(deletions);
  return false;
}

// Works on a copy, so a dropped edit leaves the table as it was. The cleared disconnection flag
// and comment are also stored only when the window reports a change and the name passes.
void Edit(Manager& m) {
  AreaRecord r = At(m, m.current);
  m.context.startingBoard = r.board;
  // Editing an area the tosser disconnected takes it back into the
  // automatic disconnection.
  if (r.options & kAreaAutoDisconnected) {
    r.options = static_cast<std::uint16_t>(r.options & ~kAreaAutoDisconnected);
    SetFixedText(r.comment, sizeof r.comment, "");
  }
  if (!EditUntilValid(m, r, m.current, false, false)) return;
  // The record may take another place when its name changes, so the current index follows it.
  m.current = MoveArea(*m.table, m.current, r);
  m.changed = true;
}

// A new area from the defaults: "Active", the group of the filter, else
// the defaults' group, else group A.
AreaRecord FromDefaults() {
  // Starts from a full copy of the defaults and then clears what belongs to one area only: name,
  // comment, JAM path and board code.
  AreaRecord r = gSetup.defaults.record;
  r.attrRA = WithUsersChoice(r.attrRA, gSetup.defaultsUsers);
  SetFixedText(r.areaName, sizeof r.areaName, "");
  SetFixedText(r.comment, sizeof r.comment, "");
  SetFixedText(r.jamPath, sizeof r.jamPath, "");
  r.options = static_cast<std::uint16_t>(r.options | kAreaActive);
  if (gSetup.areaGroupFilter > 0) {
    // The filter counts from 1 and the mask from bit 0: group C is filter 3 and gives 1 << 2,
    // which is 4. The new area thus shows under the filter in force.
    r.group = 1u << (gSetup.areaGroupFilter - 1);
  } else if ((r.group & kGroupBits) != 0) {
    r.group &= kGroupBits;
  } else {
    r.group = 1;
  }
  r.boardNumRA = 0;
  return r;
}

// Builds the record, lets the operator edit it, and inserts it only when its name passes. For
// kCopy the table must hold an area, and for kFromList `entry` must not be null; the callers see
// to both.
void AddNew(Manager& m, NewKind kind, const UnknownArea* entry = nullptr) {
  if (m.table->count >= kMaxAreas) return;
  AreaRecord r;
  // The bytes of a stored record beyond kAreaRecordSize. A copy takes them along from its source;
  // other new areas pass an empty tail.
  std::vector<std::uint8_t> tail;
  if (kind == NewKind::kCopy) {
    const AreaSlot& from = *m.table->areas[m.current];
    r = from.record;
    SetFixedText(r.areaName, sizeof r.areaName, "");
    // Board 1 serves here as a request for a free board, answered below. A copy of an area with a
    // JAM path gets 0, that is, no board.
    r.board = r.jamPath[0] == '\0' ? 1 : 0;
    // A board code names one area only.
    r.boardNumRA = 0;
    if (from.tail) tail.assign(from.tail.get(), from.tail.get() + (m.table->recordSize - kAreaRecordSize));
  } else {
    r = FromDefaults();
    // In the defaults only board 1 asks for a board; any other value becomes 0.
    if (r.board != 1) r.board = 0;
  }
  if (kind == NewKind::kFromList) {
    std::string tag(TagBeforeControl(std::string_view(entry->tag, FixedLength(entry->tag, sizeof entry->tag))));
    // The tag is case-folded before it becomes the area name, so the window already shows it in
    // that form.
    for (char& c : tag) c = static_cast<char>(plat::FoldCase(static_cast<unsigned char>(c)));
    SetFixedText(r.areaName, sizeof r.areaName, tag);
    // The export list of the defaults is emptied, leaving the address the tag came from as its
    // single entry.
    for (NodeAddress& a : r.exportNodes) a = NodeAddress{};
    r.exportNodes[0] = entry->origin;
    // An own address index out of range is held at kAkaCount, one past the last: with 16
    // addresses, 20 becomes 16.
    r.originAka = entry->ownAka < kAkaCount ? entry->ownAka : static_cast<std::uint16_t>(kAkaCount);
  }
  // Done before the window opens, so that the operator sees the board proposed and can change it.
  if (r.board == 1) r.board = static_cast<std::uint16_t>(LowestFreeBoard(*m.table, gConfig));
  m.context.startingBoard = 0;
  // The window may have marked boards for this record; a dropped record gets the old bitmap back.
  if (!EditUntilValid(m, r, kNoArea, true, kind == NewKind::kFromList)) return;
  const int at = InsertArea(*m.table, r, tail);
  if (at < 0) {
    ui::MessageBox(kNoMemory);
    // A table that could not take the new area is not saved: `quit` ends the main loop and also
    // stops InstallNewAreas.
    m.quit = true;
    return;
  }
  // Both boards are marked once the area is in the table, so that the next search for a free board
  // passes over them.
  MarkBoard(*m.table, r.board, true);
  MarkBoard(*m.table, r.boardNumRA, true);
  m.current = static_cast<std::size_t>(at);
  m.changed = true;
}

void Delete(Manager& m) {
  if (ui::AskYesNo("Delete this entry ?", 'Y') != 'Y') return;
  const AreaRecord& r = At(m, m.current);
  // The offer comes before RemoveArea because `r` refers to the record in the table. The files
  // themselves stay until Save.
  if (r.jamPath[0] != '\0') (void)OfferJamDeletion(r.jamPath, m.deletions);
  RemoveArea(*m.table, m.current);
  // After the last area is deleted the index moves back: with 5 areas and current 4, the count
  // drops to 4 and current becomes 3. Elsewhere the next area takes the place.
  if (m.current >= m.table->count && m.current > 0) m.current = m.table->count - 1;
  m.changed = true;
}

// The tags of MORVO.BDE, the last first, each offered as a new area.
void InstallNewAreas(Manager& m, const UnknownAreaList& list) {
  // The test comes before the decrement, so an unsigned index is enough: a count of 3 gives 2, 1,
  // 0, and a count of 0 gives no turn.
  for (std::size_t k = list.count; k-- > 0 && !m.quit;) {
    const UnknownArea& e = list.entries[k];
    const std::string_view tag = TagBeforeControl(std::string_view(e.tag, FixedLength(e.tag, sizeof e.tag)));
    if (!UsableTag(tag)) {
      char text[80];
      // The tag has no zero byte of its own, hence the length. Cut to 40 characters after 38 of
      // fixed text, the message takes 79 bytes with its zero and fits.
      std::snprintf(text, sizeof text, "MORVO.BDE names an unusable area tag: %.*s", static_cast<int>(tag.size() > 40 ? 40 : tag.size()), tag.data());
      ui::MessageBox(text);
      continue;
    }
    if (m.table->count >= kMaxAreas) {
      ui::MessageBox("No room for more than 4096 areas: the other new areas are not installed");
      return;
    }
    // The main loop has not started yet, so the screen is brought up to date here, showing the
    // area added just before.
    KeepInGroup(m);
    DrawStatus(m);
    DrawKeyHelp(m);
    ShowCurrent(m);
    AddNew(m, NewKind::kFromList, &e);
  }
}

// ---- saving ---------------------------------------------------------------

// True when an area of the table still names the JAM base `basePath`.
bool StillNamed(const AreaTable& table, const std::string& basePath) {
  const std::string jhr = basePath + ".jhr";
  for (std::size_t i = 0; i < table.count; ++i) {
    const AreaRecord& r = table.areas[i]->record;
    if (r.jamPath[0] == '\0') continue;
    const std::string other = r.jamPath;
    if (plat::EqualCaseBlind(plat::ResolvePath(other), plat::ResolvePath(basePath)) ||
        plat::SameFile(other + ".jhr", jhr)) {
      return true;
    }
  }
  return false;
}

// The JAM files of the deleted areas (and of changed paths), once the area
// file that no longer names them is saved. A pack left unfinished is
// completed first, so that no work file is renamed into place afterwards.
void RunDeletions(Manager& m) {
  for (const JamDeletion& d : m.deletions) {
    // Tested against the table as just saved, not as it was when the deletion was chosen.
    if (StillNamed(*m.table, d.basePath)) continue;
    char text[120];
    if (RecoverJamPack(d.basePath) == JamPackRecovery::kFailed) {
      std::snprintf(text, sizeof text, "Can't delete JAM base %.60s: it is in use", d.basePath.c_str());
      ui::MessageBox(text);
      continue;
    }
    // Stays empty when no file of the base exists, and then no directory is removed.
    std::string dir;
    for (const std::string& f : ExistingJamFiles(d.basePath)) {
      const std::size_t slash = f.find_last_of('/');
      if (slash != std::string::npos) dir = f.substr(0, slash + 1);
      if (plat::DeleteFile(f) != plat::kDosOk) {
        std::snprintf(text, sizeof text, "Can't delete %.70s", f.c_str());
        // A file that cannot be deleted is reported and the others are still tried.
        ui::MessageBox(text);
      }
    }
    if (d.removeDirectory && !dir.empty()) {
      std::vector<std::string> left;
      // The directory goes only when its listing succeeds and is empty, so files of other bases
      // keep it in place.
      if (plat::ListNames(dir, left) == plat::kDosOk && left.empty()) (void)plat::RemoveDirectory(dir);
    }
  }
  // The queue is emptied even when some deletions failed; they are not tried again.
  m.deletions.clear();
}

// The area file is written first. If that fails, the JAM files stay, the queue is kept for another
// try, and false keeps the manager open.
bool Save(Manager& m) {
  ui::ShowWorking();
  if (SaveAreaFile(gSetup.systemDir, *m.table) != plat::kDosOk) {
    ui::MessageBox("Can't write to Morvo.Ar");
    return false;
  }
  gSetup.autoExportNeeded = true;
  RunDeletions(m);
  return true;
}

// ---- the main loop --------------------------------------------------------

void AskGroupFilter() {
  ui::ShowHelpLine("Group letter to show (Enter: all groups, Esc: no change)");
  for (;;) {
    const int key = ui::GetKey();
    if (key >= 'a' && key <= 'z') {
      gSetup.areaGroupFilter = key - 'a' + 1;
    } else if (key >= 'A' && key <= 'Z') {
      gSetup.areaGroupFilter = key - 'A' + 1;
    } else if (key == ui::kKeyEnter) {
      gSetup.areaGroupFilter = 0;
    } else if (key != ui::kKeyEscape) {
      // Other keys are ignored. Esc passes through all the tests and returns with the filter
      // unchanged.
      continue;
    }
    return;
  }
}

// Returns true when the Area Manager is to end (saved or not).
bool HandleKey(Manager& m, int key) {
  const std::size_t count = m.table->count;
  const bool printable = key > ' ' && key <= 0xFF && key != 0x7F;
  // A blank counts as not printable here, so it ends a search just as the arrow keys do.
  if (!printable) m.prefix.clear();
  switch (key) {
    case ui::kKeyEnter:
    case ui::kKeyF1:
      if (count > 0) Edit(m);
      return false;
    // Function keys lie 0x100 apart, so F3 is two steps after F1, F4 three, F5 four and F6 five.
    case ui::kKeyF1 + 0x200:  // F3
      if (count > 0 && RunGlobalChanges(*m.table, gSetup.areaGroupFilter)) m.changed = true;
      return false;
    case ui::kKeyF1 + 0x300:  // F4
      AskGroupFilter();
      return false;
    case ui::kKeyF1 + 0x400:  // F5
    case kCtrlF:
    case plat::AltKey('F'):
      if (count > 0) (void)ChooseFromAreaList(*m.table, gSetup.areaGroupFilter, m.current);
      return false;
    case ui::kKeyIns:
      AddNew(m, NewKind::kInsert);
      return m.quit;
    case ui::kKeyF1 + 0x500:  // F6
      if (count > 0) AddNew(m, NewKind::kCopy);
      return m.quit;
    case ui::kKeyDel:
      if (count > 0) Delete(m);
      return false;
    case ui::kKeyLeft:
      if (m.current > 0) --m.current;
      // Set even when the move stops at the end. KeepInGroup reads it to go on in the same
      // direction past areas of other groups.
      m.direction = -1;
      return false;
    case ui::kKeyRight:
      if (m.current + 1 < count) ++m.current;
      m.direction = 1;
      return false;
    case ui::kKeyHome:
    case ui::kKeyCtrlPgUp:
      m.current = 0;
      // From the first area a search for the group has to go forward; End sets the opposite for
      // the same reason.
      m.direction = 1;
      return false;
    case ui::kKeyEnd:
    case ui::kKeyCtrlPgDn:
      m.current = count > 0 ? count - 1 : 0;
      m.direction = -1;
      return false;
    case ui::kKeyEscape: {
      if (!m.changed) return true;
      const int answer = ui::AskYesNo("Save changes in area setup ?", 'Y');
      if (answer == 'N') return true;
      // Three outcomes: N leaves without saving, Y leaves only if the save succeeds, and any other
      // answer returns to the manager.
      return answer == 'Y' && Save(m);
    }
    case ui::kKeyF10:
      return Save(m);
    default:
      if (printable && count > 0) {
        if (m.prefix.size() < kMaxPrefix) m.prefix += static_cast<char>(plat::FoldCase(static_cast<unsigned char>(key)));
        const std::size_t at = FirstAreaFrom(*m.table, m.prefix);
        // When no area follows the prefix, the last one is shown.
        m.current = at < count ? at : count - 1;
        m.direction = 1;
      }
      return false;
  }
}

}  // namespace

int RunAreaManager(const UnknownAreaList* newAreas) {
  std::unique_ptr<AreaTable> table = NewAreaTable();
  if (!table) {
    ui::MessageBox(kNoMemory);
    return 0;
  }
  ui::ShowWorking();
  bool reordered = false;
  const int load = LoadAreaFile(gSetup.systemDir, *table, &reordered);
  ui::ShowHelpLine(nullptr);
  if (load != kAreaFileLoaded) {
    const char* text = nullptr;
    switch (load) {
      case kAreaFileRefused:
        text = "Morvo.Ar has an older or unknown layout that cannot be converted; it is left unchanged";
        break;
      case kAreaFileShort: text = "Morvo.Ar ends inside its records; it is left unchanged"; break;
      case kAreaFileTooMany: text = "More than 4096 areas listed in Morvo.Ar; it is left unchanged"; break;
      case kAreaFileNoMemory: text = kNoMemory; break;
      default: text = "Can't read Morvo.Ar"; break;
    }
    ui::MessageBox(text);
    return 0;
  }
  Manager m;
  m.table = table.get();
  // A load that changed the order counts as a change, so Esc asks about saving even when nothing
  // was edited.
  m.changed = reordered;
  m.context.table = table.get();
  m.context.deletions = &m.deletions;
  m.width = AreaWindowWidth();
  m.rows = AreaWindowRows();
  if (RunAreaWindow(kAreaWindowOpen, m.working, m.context) != 0) return 0;
  if (newAreas != nullptr) InstallNewAreas(m, *newAreas);
  while (!m.quit) {
    // Has to come before the drawing, since the last key may have changed the filter or moved to
    // an area outside it.
    KeepInGroup(m);
    DrawStatus(m);
    DrawKeyHelp(m);
    ShowCurrent(m);
    if (HandleKey(m, ui::GetKey())) break;
  }
  ui::CloseWindow();
  ui::ShowHelpLine(nullptr);
  // Left with or without saving, the new areas were dealt with (a save
  // that fails does not leave). Only an end for want of memory keeps them.
  if (newAreas != nullptr && !m.quit) {
    (void)plat::DeleteFile(plat::JoinPath(gSetup.systemDir, kUnknownAreaFileName));
  }
  return 0;
}

int EditAreaDefaults(AreaRecord& defaults) {
  // A fresh context without table or deletion list: the defaults are a single record, not an area
  // of the table.
  AreaWindowContext context;
  return RunAreaWindow(kAreaWindowDefaults, defaults, context);
}

namespace {

// The fields a netmail board keeps, by the names both records give them.
template <typename From, typename To>
void CopyNetmailFields(const From& from, To& to) {
  to.options = from.options;
  to.attr2RA = from.attr2RA;
  to.aliasesSBBS = from.aliasesSBBS;
  to.groupRA = from.groupRA;
  std::memcpy(to.altGroupRA, from.altGroupRA, sizeof to.altGroupRA);
  std::memcpy(to.qwkName, from.qwkName, sizeof to.qwkName);
  // Ends the text in its last byte, whatever the source held there.
  to.qwkName[sizeof to.qwkName - 1] = '\0';
  to.minAgeSBBS = from.minAgeSBBS;
  to.daysRcvd = from.daysRcvd;
  to.replyStatSBBS = from.replyStatSBBS;
  to.attrSBBS = from.attrSBBS;
  to.msgKindsRA = from.msgKindsRA;
  to.attrRA = from.attrRA;
  to.readSecRA = from.readSecRA;
  std::memcpy(to.flagsRdRA, from.flagsRdRA, sizeof to.flagsRdRA);
  to.writeSecRA = from.writeSecRA;
  std::memcpy(to.flagsWrRA, from.flagsWrRA, sizeof to.flagsWrRA);
  to.sysopSecRA = from.sysopSecRA;
  std::memcpy(to.flagsSysRA, from.flagsSysRA, sizeof to.flagsSysRA);
  to.days = from.days;
  to.msgs = from.msgs;
  std::memcpy(to.comment, from.comment, sizeof to.comment);
  to.comment[sizeof to.comment - 1] = '\0';
  static_assert(sizeof from.qwkName == sizeof to.qwkName && sizeof from.comment == sizeof to.comment &&
                sizeof from.altGroupRA == sizeof to.altGroupRA && sizeof from.flagsSysRA == sizeof to.flagsSysRA);
}

void NetmailToRecord(int k, AreaRecord& r) {
  // Cleared first, so that fields a netmail board does not keep have their initial values.
  r = AreaRecord{};
  if (k == 0) {
    SetFixedText(r.areaName, sizeof r.areaName, "Netmail Main");
  } else {
    char name[24];
    std::snprintf(name, sizeof name, "Netmail AKA %d", k);
    SetFixedText(r.areaName, sizeof r.areaName, name);
  }
  r.board = gConfig.netmailBoard[k];
  CopyNetmailFields(gConfig.netmailBoardInfo[k], r);
}

void RecordToNetmail(const AreaRecord& r, int k) {
  gConfig.netmailBoard[k] = r.board;
  CopyNetmailFields(r, gConfig.netmailBoardInfo[k]);
}

}  // namespace

int EditNetmailBoard(int k) {
  // `k` indexes two arrays of gConfig, so it is checked before either is read.
  if (k < 0 || k >= static_cast<int>(kNetmailBoardInfoCount)) return 0;
  AreaRecord r;
  NetmailToRecord(k, r);
  AreaWindowContext context;
  context.netmailBoard = k;
  if (!RunAreaWindow(kAreaWindowNetmail, r, context)) return 0;
  RecordToNetmail(r, k);
  return 1;
}

}  // namespace morvo::setup
