// Windows: frames, titles, covered frames, shadows clipped at the screen's
// edge, and the stack of 100 that gives back exactly what it covered.
#include "setup/ui/window.h"

#include <cstring>

#include "tests/setup/ui/ui_fixture.h"

namespace morvo::ui {
namespace {

// A screen where every cell differs, so a wrong restore or a stray write shows.
void FillDistinct() {
  // Stepping one column right changes both the letter and the attribute: row 2, column 3 is 'A' +
  // 17 = 'R' with attribute 5, and its right neighbour is 'S' with 6. One row down the letter
  // moves on by 7, so content shifted by a cell is noticed.
  for (int r = 0; r < kRows; ++r) {
    for (int c = 0; c < kColumns; ++c) {
      SetCell(c, r, plat::ScreenCell{static_cast<std::uint8_t>('A' + (r * 7 + c) % 26),
                                     static_cast<std::uint8_t>((r + c) % 128)});
    }
  }
}

bool SameCells(const plat::ScreenImage& a, const plat::ScreenImage& b) {
  // cells is an array inside the struct, so sizeof covers the whole screen, and one call compares
  // characters and attributes together.
  return std::memcmp(a.cells, b.cells, sizeof a.cells) == 0;
}

using WindowTest = UiTest;

TEST_F(WindowTest, FrameTitleAndInsideInTheStyle) {
  // The window spans columns 10 to 20, 11 wide. A centred five-letter title starts at 10 + (11 -
  // 5) / 2 = 13, a left one just after the corner at 11, and a right one at 15, so that it ends at
  // 19 before the corner. In these cases the low two bits of the style choose the frame set and
  // the next two the title's place: 0x0B is set 3 with place 2.
  struct Case { const char* what; std::uint8_t style; int titleColumn; std::uint8_t topLeft; std::uint8_t horizontal; };
  const Case cases[] = {
      {"centred, frame set 0", 0x00, 13, 0xDA, 0xC4},
      {"left, frame set 1", 0x05, 11, 0xD5, 0xCD},
      {"right, frame set 3", 0x0B, 15, 0xC9, 0xCD},
  };
  for (const Case& c : cases) {
    SetWindowStyle(c.style);
    ASSERT_EQ(OpenWindow("Title", 10, 5, 20, 8), 0) << c.what;
    EXPECT_EQ(CellAt(10, 5).ch, c.topLeft) << c.what;
    // The horizontal line is read on the bottom edge, because a left title covers column 11 of the
    // top edge.
    EXPECT_EQ(CellAt(11, 8).ch, c.horizontal) << c.what;
    EXPECT_EQ(RowText(5).substr(c.titleColumn, 5), "Title") << c.what;
    EXPECT_EQ(CellAt(c.titleColumn, 5).attr, Attribute(Color(kColTitle), Color(kColTitleBack), 0))
        << c.what;
    EXPECT_EQ(CellAt(10, 5).attr, Attribute(Color(kColFrame), Color(kColWindow), 0)) << c.what;
    EXPECT_EQ(CellAt(15, 6), (plat::ScreenCell{' ', Attribute(Color(kColInterior), Color(kColWindow), 0)}))
        << c.what;
    CloseWindow();
  }
}

TEST_F(WindowTest, TheWindowBelowIsDimmedWhileCoveredAndActiveAgainAfter) {
  SetWindowStyle(0x10);  // centred titles, shadows
  ASSERT_EQ(OpenWindow(" Lower ", 5, 5, 40, 15), 0);
  const std::uint8_t active = Attribute(Color(kColFrame), Color(kColWindow), 0);
  const std::uint8_t covered = Attribute(Color(kColFrameCovered), Color(kColWindow), 0);
  // " Lower " is 7 wide in a frame of 36, so it starts at column 5 + 14 = 19, and column 21 is one
  // of its letters.
  const std::uint8_t title = CellAt(21, 5).attr;
  ASSERT_EQ(OpenWindow(" Upper ", 30, 10, 60, 20), 0);
  EXPECT_EQ(CellAt(5, 5).attr, covered);
  // Both cells lie outside the upper window, so what they show is the repainted lower frame itself
  // and not something drawn over it.
  EXPECT_EQ(CellAt(5, 12).attr, covered);
  EXPECT_EQ(CellAt(21, 5).attr, title) << "the title keeps its colours";
  CloseWindow();
  EXPECT_EQ(CellAt(5, 5).attr, active);
  // This cell is on the lower window's right edge and was under the upper window. It has to come
  // back and also be in the active colour, not the covered one.
  EXPECT_EQ(CellAt(40, 12).attr, active);
  CloseWindow();
}

TEST_F(WindowTest, MonochromeCoveredTitleBecomesNormalAndComesBack) {
  // The fixture has already started a colour display, so the screen is reset before it is started
  // again as monochrome.
  ResetScreen();
  InitScreen(kScreenMonochrome);
  SetClockShown(false);
  SetWindowStyle(0x10);
  // Column 62 is the second of the two columns right of the upper window, which ends at 60. In
  // colour, style 0x10 would put a shadow there.
  const plat::ScreenCell outside = CellAt(62, 12);
  ASSERT_EQ(OpenWindow(" Lower ", 5, 5, 40, 15), 0);
  const plat::ScreenCell corner = CellAt(5, 5), title = CellAt(21, 5);
  EXPECT_EQ(corner.attr, Color(kColMonoFrame));
  EXPECT_EQ(title.attr, kMonoReverse);
  ASSERT_EQ(OpenWindow(nullptr, 30, 10, 60, 20), 0);
  EXPECT_EQ(CellAt(5, 5), corner) << "box characters keep their attribute";
  EXPECT_EQ(CellAt(21, 5).attr, kMonoNormal);
  EXPECT_EQ(CellAt(62, 12), outside) << "no shadow on a monochrome display";
  CloseWindow();
  EXPECT_EQ(CellAt(21, 5), title);
  CloseWindow();
}

TEST_F(WindowTest, ShadowAtTheScreenEdgeIsClippedAndEverythingComesBack) {
  // 0x19 is the shadow bit 0x10 with a right-hand title and frame set 1.
  SetWindowStyle(0x19);
  struct Case { const char* what; int left, top, right, bottom; };
  const Case cases[] = {
      {"ending at column 79", 60, 10, 79, 20},
      {"ending at row 24", 10, 15, 40, 24},
      {"ending at column 79 and row 24", 60, 15, 79, 24},
      {"shadow just inside", 50, 5, 77, 23},
  };
  for (const Case& c : cases) {
    FillDistinct();
    const plat::ScreenImage before = ScreenContents();
    ASSERT_EQ(OpenWindow(" Edge ", c.left, c.top, c.right, c.bottom), 0) << c.what;
    const plat::ScreenImage open = ScreenContents();
    for (int r = 0; r < kRows; ++r) {
      for (int col = 0; col < kColumns; ++col) {
        const bool inWindow = col >= c.left && col <= c.right && r >= c.top && r <= c.bottom;
        // The shadow is two columns to the right, starting one row below the top, and one row
        // underneath, starting two columns in. For the window 50,5 to 77,23 that is columns 78 and
        // 79 in rows 6 to 24, and columns 52 to 77 of row 24. Parts beyond the edge need no case
        // here, since the loops visit only cells on the screen.
        const bool inShadow = !inWindow && ((col > c.right && col <= c.right + 2 && r > c.top &&
                                             r <= c.bottom + 1) ||
                                            (r == c.bottom + 1 && col >= c.left + 2 && col <= c.right));
        if (inWindow) continue;
        if (inShadow) {
          EXPECT_EQ(open.cells[r][col].attr, kShadowAttribute) << c.what << " shadow " << col << "," << r;
          EXPECT_EQ(open.cells[r][col].ch, before.cells[r][col].ch) << c.what;
        } else {
          ASSERT_EQ(open.cells[r][col], before.cells[r][col]) << c.what << " stray write at " << col << "," << r;
        }
      }
    }
    CloseWindow();
    EXPECT_TRUE(SameCells(ScreenContents(), before)) << c.what;
  }
}

TEST_F(WindowTest, AHundredWindowsOpenTheNextFailsAndAllComeBack) {
  FillDistinct();
  const plat::ScreenImage before = ScreenContents();
  for (int k = 0; k < kMaxWindows; ++k) {
    // The steps of 50 and 20 repeat together only after 100 windows, so no two share a position,
    // yet many overlap. The furthest corner is column 59, row 23, so no frame is refused for its
    // place.
    ASSERT_EQ(OpenWindow(nullptr, k % 50, k % 20, k % 50 + 10, k % 20 + 4), 0) << k;
  }
  const plat::ScreenImage full = ScreenContents();
  EXPECT_EQ(OpenWindow(" One more ", 0, 0, 20, 5), 1);
  EXPECT_EQ(OpenWindowCount(), kMaxWindows);
  EXPECT_TRUE(SameCells(ScreenContents(), full)) << "the refused window draws nothing";
  while (OpenWindowCount() > 0) CloseWindow();
  // Each window saved cells that earlier ones had drawn, so the first picture returns only if they
  // close in reverse order of opening.
  EXPECT_TRUE(SameCells(ScreenContents(), before));
}

TEST_F(WindowTest, AFrameOffTheScreenOrWithoutInsideIsRefused) {
  // The refusals in turn: right edge past column 79, bottom edge past row 24, a negative left
  // edge, and columns 5 and 6, which leave nothing between the two sides.
  EXPECT_EQ(OpenWindow(nullptr, 70, 5, 80, 10), 1);
  EXPECT_EQ(OpenWindow(nullptr, 5, 20, 10, 25), 1);
  EXPECT_EQ(OpenWindow(nullptr, -1, 5, 10, 10), 1);
  EXPECT_EQ(OpenWindow(nullptr, 5, 5, 6, 10), 1);
  EXPECT_EQ(OpenWindowCount(), 0);
}

TEST_F(WindowTest, WithoutSavingTheCoveredCellsStayAsTheWindowLeftThem) {
  SetWindowStyle(0x20);
  FillDistinct();
  ASSERT_EQ(OpenWindow(nullptr, 10, 10, 20, 15), 0);
  CloseWindow();
  // FillDistinct writes only letters, so a blank here can only be the closed window's inside.
  EXPECT_EQ(CellAt(15, 12).ch, ' ');
}

}  // namespace
}  // namespace morvo::ui
