// The area list window.
#include "setup/area_list.h"

#include <cstdio>
#include <vector>

#include "common/config_record.h"
#include "platform/dos_names.h"
#include "setup/list_window.h"
#include "setup/setup_state.h"
#include "setup/ui/dialogs.h"
#include "setup/ui/keyboard.h"
#include "setup/ui/window.h"

namespace morvo::setup {
namespace {

// Shows the areas of one group, or all, in a list window and lets the user pick one.
// ChooseFromAreaList collects the matching table indexes in an AreaListView, and AreaLine turns a
// list position into a text through them on drawing. The table must not change while the window is
// open, as the indexes would then point at other areas.
struct AreaListView {
  const AreaTable* table;
  std::vector<std::size_t> shown;  // indexes into the table
};

// The text an entry is found by: the comment in comment mode, when the area has one.
const char* ShownText(const AreaRecord& r) {
  return gSetup.areaListComments == 1 && r.comment[0] != '\0' ? r.comment : r.areaName;
}

void AreaLine(const void* data, std::size_t i, char* out, std::size_t size) {
  const auto* view = static_cast<const AreaListView*>(data);
  const AreaRecord& r = view->table->areas[view->shown[i]]->record;
  std::snprintf(out, size, "%-50.50s %c", ShownText(r), AreaGroupLetter(r));
}

}  // namespace

int ChooseFromAreaList(const AreaTable& table, int groupFilter, std::size_t& current) {
  // A negative value means no mode is chosen yet; the configuration decides once, and later calls
  // keep the user's last choice.
  if (gSetup.areaListComments < 0) gSetup.areaListComments = (gConfig.genOptions & kGenAutoUseCommentFd) ? 1 : 0;
  AreaListView view{&table, {}};
  view.shown.reserve(table.count);
  // Filter 3 gives 'C'. For 0 the letter is meaningless, and the test below never looks at it.
  const char letter = static_cast<char>('A' + groupFilter - 1);
  for (std::size_t i = 0; i < table.count; ++i) {
    if (groupFilter == 0 || AreaGroupLetter(table.areas[i]->record) == letter) view.shown.push_back(i);
  }
  ListWindow list;
  list.title = " Areas ";
  list.left = 11;
  list.top = 5;
  list.right = 66;
  list.bottom = 21;
  list.count = view.shown.size();
  list.text = AreaLine;
  list.data = &view;
  for (std::size_t k = 0; k < view.shown.size(); ++k) {
    // The indexes ascend, so the last match wins: with 2, 5 and 9 shown and current 6, the cursor
    // starts on 5.
    if (view.shown[k] <= current) list.current = k;
  }
  if (OpenList(list) != 0) return 0;
  ui::ShowHelpLine("Enter selects an area, Left/Right shows names or comments, a letter finds the next area");
  int result = -1;
  while (result < 0) {
    DrawList(list);
    const int key = ui::GetKey();
    if (MoveInList(list, key)) continue;
    if (key == ui::kKeyLeft || key == ui::kKeyRight) {
      gSetup.areaListComments = gSetup.areaListComments == 1 ? 0 : 1;
    } else if (key == ui::kKeyEnter) {
      // Enter on an empty list is ignored, so result 1 always has an entry behind it.
      if (list.count > 0) result = 1;
    } else if (key == ui::kKeyEscape) {
      result = 0;
    } else if (key > ' ' && key <= 0xFF && list.count > 0) {
      const unsigned char wanted = plat::FoldCase(static_cast<unsigned char>(key));
      // Starts behind the cursor, wraps and ends on the cursor's own entry: with 5 entries and the
      // cursor on 3 it tries 4, 0, 1, 2, 3. Repeating a letter thus steps through its areas.
      for (std::size_t step = 1; step <= list.count; ++step) {
        const std::size_t k = (list.current + step) % list.count;
        const char* text = ShownText(table.areas[view.shown[k]]->record);
        if (plat::FoldCase(static_cast<unsigned char>(text[0])) == wanted) {
          list.current = k;
          break;
        }
      }
    }
  }
  ui::CloseWindow();
  ui::ShowHelpLine(nullptr);
  // Translates the list position back to a table index; after Escape the caller's value is
  // unchanged.
  if (result == 1) current = view.shown[list.current];
  return result;
}

}  // namespace morvo::setup
