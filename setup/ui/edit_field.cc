// The field editor's keys, filters and leaving checks.
#include "setup/ui/edit_field.h"

#include <cstring>
#include <string>

#include "setup/ui/colors.h"
#include "setup/ui/keyboard.h"
#include "setup/ui/menu.h"
#include "setup/ui/path_fields.h"
#include "setup/ui/screen.h"

namespace morvo::ui {
namespace {

// Edits one line of text in a loop that draws the field, reads a key and changes a working copy.
// Typed characters pass through FieldAccepts, while IsEditingKey decides whether the old text
// survives the first of them. The caller's buffer is written on Enter and Esc; on Enter
// CheckOnEnter then works on that buffer and may send the operator back into the loop with the
// text it left there.
bool IsLetter(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsDigit(int c) { return c >= '0' && c <= '9'; }
// strchr also finds the terminating NUL, so 0 has to be ruled out first.
bool In(int c, const char* set) { return c != 0 && std::strchr(set, c) != nullptr; }

bool IsPathType(int type) {
  return type == kFieldDirectory || type == kFieldFilePath || type == kFieldJamBase ||
         type == kFieldFileName;
}

// These keys show that the old text is to be worked on: Home and then X puts X in front of it,
// while X as the first key replaces it.
bool IsEditingKey(int key) {
  switch (key) {
    case kKeyCtrlY: case kKeyHome: case kKeyEnd: case kKeyLeft: case kKeyRight:
    case kKeyCtrlLeft: case kKeyCtrlRight: case kKeyIns: case kKeyDel: case kKeyCtrlEnd:
    case kKeyBackspace:
      return true;
    default:
      return false;
  }
}

// Runs the check of the field's type after Enter: 0 the text stands, 1 edit again.
int CheckOnEnter(char* text, int length, int type) {
  switch (type) {
    case kFieldDirectory: case kFieldFilePath: case kFieldJamBase:
      return CheckPathField(text, static_cast<std::size_t>(length), type);
    case kFieldRule: {
      // Without a hook the text stands unchecked.
      RuleCheck check = CurrentRuleCheck();
      return check == nullptr ? 0 : check(text);
    }
    default:
      return 0;
  }
}

}  // namespace

bool FieldAccepts(int type, int c) {
  switch (type & kFieldTypeMask) {
    case kFieldText: return c >= 32 && c <= 255;
    case kFieldWord: return c >= 33 && c <= 254;
    case kFieldLetters: return IsLetter(c);
    case kFieldLettersStar: return IsLetter(c) || c == '*';
    case kFieldDirectory: return c >= 33 && c <= 126 && !In(c, "<>|+%*?");
    // Unlike a directory, these types take '%'.
    case kFieldFilePath: case kFieldJamBase: return c >= 33 && c <= 126 && !In(c, "<>|+*?");
    case kFieldNumber: case kFieldNumberFrom1: case kFieldNumber32: return IsDigit(c);
    case kFieldAddress: return IsDigit(c) || In(c, ":/.-");
    // No directory part: '/' is the separator here.
    case kFieldFileName: return c >= 33 && c <= 126 && !In(c, "<>|+*?\\:/");
    case kFieldRule: return c >= 32 && c <= 126;
    default: return false;
  }
}

int EditField(char* text, int length, int column, int row, int type) {
  // There would be no room for even one character beside the NUL; text is left untouched.
  if (length < 2) return kKeyEscape;
  const int base = type & kFieldTypeMask;
  const int room = length - 1;
  // Bounded by room, so a buffer without a NUL is not read past its end.
  std::string original(text, strnlen(text, static_cast<std::size_t>(room)));
  std::string value = original;
  int cursor = static_cast<int>(value.size());
  bool insert = true;
  bool edited = false;
  const bool mono = ScreenIsMonochrome();
  for (;;) {
    const int len = static_cast<int>(value.size());
    // With length 9 the field has 8 columns: a text of 3 lets the cursor stand at 3, just behind
    // it, but a full text of 8 holds it at 7.
    const int last = len < room ? len : room - 1;  // the cursor stays inside the field
    if (cursor > last) cursor = last;
    if (cursor < 0) cursor = 0;
    PutField(value, 0xB0, room, column, row, Color(kColInterior), Color(kColEditBack),
             kMonoReverse);
    SetCursorPosition(column + cursor, row);
    SetCursorShape(insert ? (mono ? kCursorInsertMono : kCursorInsertColour)
                          : (mono ? kCursorLineMono : kCursorLineColour));
    const int key = GetKey();
    if (IsEditingKey(key)) edited = true;
    switch (key) {
      case kKeyCtrlY: value.clear(); cursor = 0; break;
      case kKeyHome: cursor = 0; break;
      case kKeyEnd: cursor = len; break;
      case kKeyLeft: if (cursor > 0) --cursor; break;
      case kKeyRight: if (cursor < len) ++cursor; break;
      // Skips blanks, then the word before them: in "ab cd" the cursor goes from 5 to 3 and then
      // to 0.
      case kKeyCtrlLeft:
        while (cursor > 0 && value[cursor - 1] == ' ') --cursor;
        while (cursor > 0 && value[cursor - 1] != ' ') --cursor;
        break;
      // Leaves the current word and stops at the start of the next: from 0 to 3 in "ab cd".
      case kKeyCtrlRight:
        while (cursor < len && value[cursor] != ' ') ++cursor;
        while (cursor < len && value[cursor] == ' ') ++cursor;
        break;
      case kKeyIns: insert = !insert; break;
      case kKeyDel: if (cursor < len) value.erase(static_cast<std::size_t>(cursor), 1); break;
      // The clamp above keeps cursor within the text, as erase throws for a position beyond the
      // end.
      case kKeyCtrlEnd: value.erase(static_cast<std::size_t>(cursor)); break;
      case kKeyBackspace:
        if (cursor > 0) value.erase(static_cast<std::size_t>(--cursor), 1);
        break;
      case kKeyEnter:
      case kKeyEscape: {
        // A refused Enter has already overwritten text, so Esc must restore it from original. The
        // blanks are trimmed in this case as well.
        if (key == kKeyEscape) value = original;
        while (!value.empty() && value.back() == ' ') value.pop_back();
        // value holds at most room characters, which leaves the last byte for the NUL.
        std::memcpy(text, value.data(), value.size());
        text[value.size()] = '\0';
        // The check may rewrite text. When it returns 0 its version stays in the buffer, since
        // value is not copied again.
        if (key == kKeyEnter && CheckOnEnter(text, length, base) != 0) {
          // Back to editing the text as the check left it.
          value.assign(text);
          cursor = static_cast<int>(value.size());
          edited = true;
          break;
        }
        HideCursor();
        return key;
      }
      default: {
        // Words above 255 are special keys without a job here; they are ignored and do not count
        // as an edit.
        if (key < 1 || key > 255 || !FieldAccepts(base, key)) break;
        if (!edited && !(type & kItemKeepText)) {
          value.clear();
          cursor = 0;
        }
        edited = true;
        char c = static_cast<char>(key);
        // Covers ASCII letters alone: 'a' is 97 and becomes 65, 'A'.
        if ((type & kItemUpperCase) && !IsPathType(base) && c >= 'a' && c <= 'z') {
          c = static_cast<char>(c - 32);
        }
        // Behind the last character there is nothing to overwrite, so overwrite mode appends
        // there. An insertion into a full field is dropped.
        if (insert || cursor >= static_cast<int>(value.size())) {
          if (static_cast<int>(value.size()) < room) {
            value.insert(value.begin() + cursor, c);
            ++cursor;
          }
        } else {
          value[static_cast<std::size_t>(cursor)] = c;
          ++cursor;
        }
        break;
      }
    }
  }
}

}  // namespace morvo::ui
