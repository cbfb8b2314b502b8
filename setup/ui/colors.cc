// The three colour sets, the defaults before one is chosen, and the frames.
#include "setup/ui/colors.h"

namespace morvo::ui {
namespace {

// Keeps one changeable colour set for the screens and hands out its components, style byte and
// frame characters. Applying a set overwrites the whole struct, style byte included, so a style
// given to SetWindowStyle lasts only if it is set after ApplyColorSet. Indexes are masked or
// range-checked before a table is read.
constexpr ColorSet kBeforeSet = {{4, 14, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 7}, 0x21};
constexpr ColorSet kSets[kColorSetCount] = {
    {{2, 14, 10, 15, 14, 11, 14, 7, 7, 1, 14, 1, 14, 0, 15, 15}, 0x19},  // Summer
    {{7, 15, 8, 0, 4, 15, 14, 7, 1, 11, 14, 1, 14, 0, 0, 15}, 0x19},     // Winter
    {{3, 11, 8, 1, 4, 15, 14, 7, 1, 15, 14, 1, 14, 0, 0, 15}, 0x19},     // Marine
};
constexpr const char* kSetNames[kColorSetCount] = {"Summer", "Winter", "Marine"};

constexpr std::uint8_t kFrames[4][8] = {
    {0xC4, 0xB3, 0xDA, 0xBF, 0xC0, 0xD9, 0xB4, 0xC3},
    {0xCD, 0xB3, 0xD5, 0xB8, 0xD4, 0xBE, 0xB5, 0xC6},
    {0xC4, 0xBA, 0xD6, 0xB7, 0xD3, 0xBD, 0xB6, 0xC7},
    {0xCD, 0xBA, 0xC9, 0xBB, 0xC8, 0xBC, 0xB9, 0xCC},
};

ColorSet gSet = kBeforeSet;

}  // namespace

const ColorSet& Colors() { return gSet; }
int Color(int index) { return gSet.color[index & 15]; }
std::uint8_t WindowStyle() { return gSet.style; }
void SetWindowStyle(std::uint8_t style) { gSet.style = style; }

void ApplyColorSet(unsigned set) { gSet = set < kColorSetCount ? kSets[set] : kBeforeSet; }

const char* ColorSetName(unsigned set) { return set < kColorSetCount ? kSetNames[set] : ""; }

// The mask lets a whole style byte serve as frameSet: 0x19 & 3 is 1, the row with 0xCD horizontals
// and 0xB3 verticals.
std::uint8_t FrameChar(int frameSet, int piece) { return kFrames[frameSet & 3][piece & 7]; }

}  // namespace morvo::ui
