// The one-line field editor: per-type character filters, insert and
// overwrite, the first typed character replacing the old text, and the
// checks run when the field is left with Enter.
#pragma once

namespace morvo::ui {

// Edits `text`, a NUL-terminated buffer of `length` bytes (at most
// length - 1 characters), shown as the text and then 0xB0 up to length - 1
// columns from (column, row) in the edit colours, with the cursor (the
// insert block or the overwrite line; insert at the start). `type` is a
// field type of menu.h with its flags: kItemUpperCase upper-cases typed
// letters (but never in paths: types 6, 7, 11 and 19 keep what is typed),
// kItemKeepText keeps the text when the first character is typed. Keys:
// Ctrl-Y clears, Home/End, Left/Right, Ctrl-Left/Ctrl-Right (words), Ins
// (insert/overwrite), Del, Ctrl-End (to the end), Backspace, characters
// the type accepts. Trailing blanks are removed on leaving. After Enter
// types 6, 7 and 11 are checked (CheckPathField) and type 20 by the rule
// check hook; a check may send the operator back to editing. Esc gives the
// text back as it was. Returns kKeyEnter (13) or kKeyEscape (27).
int EditField(char* text, int length, int column, int row, int type);

// True when a field of `type` (flags ignored) accepts character `c` (1-255).
[[nodiscard]] bool FieldAccepts(int type, int c);

}  // namespace morvo::ui
