// The window stack: saving, framing, titles, shadows and restoring.
#include "setup/ui/window.h"

#include <cstring>
#include <new>

#include "platform/screen_backend.h"
#include "setup/ui/colors.h"
#include "setup/ui/dialogs.h"
#include "setup/ui/screen.h"
#include "setup/ui/ui_internal.h"

namespace morvo::ui {
namespace {

// Keeps windows as a stack over the shared cell array: OpenWindow copies the cells a window will
// cover before drawing over them, and CloseWindow writes the copy of the top window back. The
// window below has its frame dimmed on opening and lit again on closing. Colours are stored in the
// entry when it opens, so a later change of the colour set does not affect how an older frame is
// repainted. Each saved buffer belongs to its stack entry until CloseWindow or DropAllWindows
// frees it.
struct WindowEntry {
  int left = 0, top = 0, right = 0, bottom = 0;              // the frame
  int saveLeft = 0, saveTop = 0, saveRight = 0, saveBottom = 0;  // with the shadow, clipped
  plat::ScreenCell* saved = nullptr;                         // none with kStyleNoSave
  int window = 0, frame = 0, frameCovered = 0, monoFrame = 0;  // colours at opening
};

WindowEntry gStack[kMaxWindows];
int gCount = 0;

constexpr int kMonoTitle = kMonoReverse;

// Recolours the frame of `w`: its box characters in the active or covered
// frame colour; on a monochrome display they keep their attribute and the
// other cells of the border (the title) become normal when covered and
// the title attribute again when active.
void RepaintFrame(const WindowEntry& w, bool active) {
  const bool mono = ScreenIsMonochrome();
  const std::uint8_t frameAttr =
      Attribute(active ? w.frame : w.frameCovered, w.window, w.monoFrame);
  auto repaint = [&](int column, int row) {
    plat::ScreenCell cell = CellAt(column, row);
    // The top bit tells frame from title: the box characters of code page 437 lie in 0xB3-0xDA,
    // plain letters below 0x80. On a colour display the title therefore keeps its own colours.
    if (cell.ch & 0x80) {
      if (!mono) cell.attr = frameAttr;
    } else if (mono) {
      cell.attr = static_cast<std::uint8_t>(active ? kMonoTitle : kMonoNormal);
    }
    SetCell(column, row, cell);
  };
  for (int c = w.left; c <= w.right; ++c) {
    repaint(c, w.top);
    repaint(c, w.bottom);
  }
  for (int r = w.top + 1; r < w.bottom; ++r) {
    repaint(w.left, r);
    repaint(w.right, r);
  }
}

void DrawFrame(const WindowEntry& w, const char* title, std::uint8_t style) {
  const int set = style & kStyleFrameSet;
  auto put = [&](int piece, int column, int row) {
    PutChar(FrameChar(set, piece), column, row, w.frame, w.window, w.monoFrame);
  };
  put(kFrameTopLeft, w.left, w.top);
  put(kFrameTopRight, w.right, w.top);
  put(kFrameBottomLeft, w.left, w.bottom);
  put(kFrameBottomRight, w.right, w.bottom);
  for (int c = w.left + 1; c < w.right; ++c) {
    put(kFrameHorizontal, c, w.top);
    put(kFrameHorizontal, c, w.bottom);
  }
  for (int r = w.top + 1; r < w.bottom; ++r) {
    put(kFrameVertical, w.left, r);
    put(kFrameVertical, w.right, r);
  }
  if (title == nullptr || title[0] == '\0') return;
  // The title may fill the top edge between the corners but not cover them: with left 10 and right
  // 30 there is room for 19 characters.
  const int room = w.right - w.left - 1;
  int length = static_cast<int>(std::strlen(title));
  if (length > room) length = room;
  int start;
  if (style & kStyleTitleLeft) {
    start = w.left + 1;
  } else if (style & kStyleTitleRight) {
    start = w.right - length;
  } else {
    // With left 10, right 30 and a title of 5, start is 10 + 16 / 2 = 18, which leaves 8 cells on
    // either side.
    start = w.left + (w.right - w.left + 1 - length) / 2;
  }
  PutText(std::string_view(title, static_cast<std::size_t>(length)), start, w.top,
          Color(kColTitle), Color(kColTitleBack), kMonoTitle);
}

// Only attributes change, so the covered text stays readable in the shadow. For a frame from (10,
// 5) to (30, 10) the first call takes columns 31-32 of rows 6-11, the corner included, and the
// second columns 12-30 of row 11.
void DrawShadow(const WindowEntry& w) {
  PaintArea(w.right + 1, w.top + 1, w.right + 2, w.bottom + 1, kShadowAttribute);
  PaintArea(w.left + 2, w.bottom + 1, w.right, w.bottom + 1, kShadowAttribute);
}

}  // namespace

int OpenWindow(const char* title, int left, int top, int right, int bottom) {
  if (gCount >= kMaxWindows) return 1;
  // The smallest frame is 3 by 3 cells, which leaves one cell inside.
  if (left < 0 || top < 0 || right >= kColumns || bottom >= kRows || right - left < 2 ||
      bottom - top < 2) {
    return 1;
  }
  const std::uint8_t style = WindowStyle();
  WindowEntry w;
  w.left = left;
  w.top = top;
  w.right = right;
  w.bottom = bottom;
  w.saveLeft = left;
  w.saveTop = top;
  // Room for the shadow is saved whether or not the style draws one. With right at 78 the saved
  // area ends at column 79.
  w.saveRight = right + 2 < kColumns ? right + 2 : kColumns - 1;
  w.saveBottom = bottom + 1 < kRows ? bottom + 1 : kRows - 1;
  w.window = Color(kColWindow);
  w.frame = Color(kColFrame);
  w.frameCovered = Color(kColFrameCovered);
  w.monoFrame = Color(kColMonoFrame);
  if (!(style & kStyleNoSave)) {
    const int width = w.saveRight - w.saveLeft + 1, height = w.saveBottom - w.saveTop + 1;
    w.saved = new (std::nothrow) plat::ScreenCell[static_cast<std::size_t>(width * height)];
    if (w.saved == nullptr) {
      // Nothing has been pushed or dimmed yet, so the window below keeps its active frame.
      MessageBox("Not enough memory available");
      return 1;
    }
    plat::ScreenCell* out = w.saved;
    for (int r = w.saveTop; r <= w.saveBottom; ++r) {
      for (int c = w.saveLeft; c <= w.saveRight; ++c) *out++ = CellAt(c, r);
    }
  }
  // This must come before the push, while gCount - 1 still names the window being covered.
  if (gCount > 0) RepaintFrame(gStack[gCount - 1], false);
  // From here the copy in the stack owns the saved buffer.
  gStack[gCount++] = w;
  FillArea(' ', left + 1, top + 1, right - 1, bottom - 1, Color(kColInterior), w.window,
           w.monoFrame);
  DrawFrame(w, title, style);
  if ((style & kStyleShadow) && !ScreenIsMonochrome()) DrawShadow(w);
  return 0;
}

void CloseWindow() {
  if (gCount == 0) return;
  WindowEntry& w = gStack[--gCount];
  if (w.saved != nullptr) {
    const plat::ScreenCell* in = w.saved;
    // The cells must be read back in the order OpenWindow stored them, row by row.
    for (int r = w.saveTop; r <= w.saveBottom; ++r) {
      for (int c = w.saveLeft; c <= w.saveRight; ++c) SetCell(c, r, *in++);
    }
    delete[] w.saved;
    w.saved = nullptr;
  }
  // The restored cells hold the frame as it was before dimming, but parts the closed window did
  // not cover are still dimmed, so the whole frame is repainted.
  if (gCount > 0) RepaintFrame(gStack[gCount - 1], true);
}

int OpenWindowCount() { return gCount; }

void DropAllWindows() {
  while (gCount > 0) {
    // A window opened with kStyleNoSave has a null pointer here, which delete[] accepts.
    delete[] gStack[--gCount].saved;
    gStack[gCount].saved = nullptr;
  }
}

}  // namespace morvo::ui
