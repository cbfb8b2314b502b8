// The small windows of the Area Manager: the group selection (several
// groups, or the one group of an area), the own-address set, the choice of
// one own address, and the prompts for a number, a text and "(S)et or
// (R)eset ?". SelectGroups itself is declared in area_manager.h.
#pragma once

#include <cstddef>
#include <cstdint>

namespace morvo::setup {

// The text of own address `k` (0-15) in the pick lists: the address, or
// "Main (not defined)" / "AKA %2u (not defined)" when its zone is 0.
void OwnAddressOption(std::size_t k, char* out, std::size_t size);

// The group window in its single-group form: returns 1 and sets `group`
// to the mask of the letter typed (A-Z, either case); 0 for Esc (the group
// is kept).
int SelectOneGroup(std::uint32_t& group);

// The window `title` of the 16 own addresses with the set `mask`: Space
// toggles the selected one, '+' or Ins marks all defined ones, '-' or Del
// none. Enter returns 1 and sets `mask` (changed or not); Esc returns 0
// and keeps it.
int SelectOwnAddresses(const char* title, std::uint16_t& mask);

// The window " Origin address ": " Main   : " and " AKA %2u : " with the
// addresses. Enter returns 1 and sets `index` (0-15) to the one selected;
// Esc returns 0.
int ChooseOwnAddress(int& index);

// A one-field window titled `title` for a number of at most `digits`
// digits, held at `maximum`. Enter returns 1 and sets `value`; Esc 0.
int AskNumber(const char* title, unsigned& value, unsigned maximum, int digits);

// A one-field window titled `title` for a text of at most `size` - 1
// characters (any from a blank on). Enter returns 1 with `text` changed;
// Esc returns 0 and keeps it.
int AskText(const char* title, char* text, int size);

// "(S)et or (R)eset ?": 'S', 'R' (either case typed) or 27 for Esc.
[[nodiscard]] int AskSetOrReset();

}  // namespace morvo::setup
