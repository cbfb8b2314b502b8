// Colour sets and window styles: the 16 colour components every screen
// draws with, the style byte of new windows, the four frame character
// sets, and the monochrome attributes.
#pragma once

#include <cstdint>

namespace morvo::ui {

// The components of a colour set.
enum ColorIndex : int {
  kColWindow = 0,         // window background
  kColFrame = 1,          // frame of the top (active) window
  kColFrameCovered = 2,   // frame of covered windows
  kColLabel = 3,          // item labels; text of message boxes
  kColHotkey = 4,         // an item's hotkey letter
  kColValue = 5,          // item values
  kColTitle = 6,          // window title
  kColTitleBack = 7,      // window title background
  kColSelectedBack = 8,   // background of the selected item
  kColSelected = 9,       // the selected item
  kColInterior = 10,      // window interior; edit fields
  kColEditBack = 11,      // edit field background
  kColHelp = 12,          // help line
  kColHelpBack = 13,      // help line background
  kColQuestion = 14,      // question text
  kColMonoFrame = 15,     // monochrome attribute of frames and interiors
};

// Style bits: frame set in bits 0-1, title place, shadow, no saving.
inline constexpr std::uint8_t kStyleFrameSet = 0x03;
inline constexpr std::uint8_t kStyleTitleLeft = 0x04;   // one column after the corner
inline constexpr std::uint8_t kStyleTitleRight = 0x08;  // ending at the right corner
inline constexpr std::uint8_t kStyleShadow = 0x10;      // two columns right, one row below
inline constexpr std::uint8_t kStyleNoSave = 0x20;      // what the window covers is not kept

struct ColorSet {
  std::uint8_t color[16] = {};
  std::uint8_t style = 0;
};

// The program's colour set; ApplyColorSet changes it (at start-up).
[[nodiscard]] const ColorSet& Colors();
// Component `index` of the set.
[[nodiscard]] int Color(int index);
[[nodiscard]] std::uint8_t WindowStyle();
// Sets the style byte of the windows opened from now on.
void SetWindowStyle(std::uint8_t style);

inline constexpr unsigned kColorSetCount = 3;
// Applies set 0 "Summer", 1 "Winter" or 2 "Marine" (configuration
// colorSet); any other value gives the set in force before one is
// applied (components 0, 1, 10, 15 = 4, 14, 4, 7, the rest 0; style 0x21).
void ApplyColorSet(unsigned set);
// "Summer", "Winter", "Marine", or "" for another value.
[[nodiscard]] const char* ColorSetName(unsigned set);

// Frame characters (code page 437) of a set, in this order.
enum FramePiece : int {
  kFrameHorizontal, kFrameVertical, kFrameTopLeft, kFrameTopRight, kFrameBottomLeft,
  kFrameBottomRight, kFrameTeeLeft, kFrameTeeRight,
};
[[nodiscard]] std::uint8_t FrameChar(int frameSet, int piece);

// Monochrome attributes of the framework's roles.
inline constexpr int kMonoNormal = 0x07;
inline constexpr int kMonoBright = 0x0F;
inline constexpr int kMonoReverse = 0x70;
inline constexpr int kMonoBlink = 0x87;  // "Working..."

// The attribute of window shadows (colour displays only) and the
// foreground of inactive items and used boards.
inline constexpr int kShadowAttribute = 0x08;
inline constexpr int kDimForeground = 8;

}  // namespace morvo::ui
