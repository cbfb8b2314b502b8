// The field editor: replacing, inserting and overwriting, the editing keys,
// the filters of each type, the flags, and Esc.
#include "setup/ui/edit_field.h"

#include <string>
#include <vector>

#include "tests/setup/ui/ui_fixture.h"

namespace morvo::ui {
namespace {

using EditFieldTest = UiTest;

constexpr int kCtrlLeft = plat::kKeyCtrlLeft, kCtrlRight = plat::kKeyCtrlRight,
              kCtrlEnd = plat::kKeyCtrlEnd;

// The cursor starts behind the old text. If the first accepted key is a character it replaces the
// whole text, unless kItemKeepText is set; an editing key first keeps the text, and typing then
// inserts. So "old" with X gives "X", but with Right and X it gives "oldX".
TEST_F(EditFieldTest, KeysOnTheText) {
  struct Case { const char* what; const char* before; int type; std::vector<int> keys; const char* after; };
  const Case cases[] = {
      {"typing replaces the old text", "old", kFieldText, {'n', 'e', 'w'}, "new"},
      {"Right first, then typing inserts", "old", kFieldText, {kKeyHome, kKeyRight, 'X'}, "oXld"},
      {"Right alone at the end appends", "old", kFieldText, {kKeyRight, 'X'}, "oldX"},
      {"Home then typing inserts at the start", "old", kFieldText, {kKeyHome, 'X'}, "Xold"},
      {"Ins switches to overwrite", "old", kFieldText, {kKeyHome, kKeyIns, 'X', 'Y'}, "XYd"},
      {"overwrite at the end appends", "ab", kFieldText, {kKeyIns, kKeyEnd, 'c'}, "abc"},
      {"Ctrl-Y clears", "old", kFieldText, {kKeyCtrlY, 'n'}, "n"},
      {"Del", "abc", kFieldText, {kKeyHome, kKeyDel}, "bc"},
      {"Ctrl-End cuts to the end", "abcdef", kFieldText, {kKeyHome, kKeyRight, kKeyRight, kCtrlEnd}, "ab"},
      {"Backspace", "abc", kFieldText, {kKeyBackspace}, "ab"},
      {"Backspace at the start", "abc", kFieldText, {kKeyHome, kKeyBackspace}, "abc"},
      {"Ctrl-Left goes to the word before", "one two", kFieldText, {kCtrlLeft, 'X'}, "one Xtwo"},
      {"Ctrl-Right goes to the next word", "one two", kFieldText, {kKeyHome, kCtrlRight, 'X'}, "one Xtwo"},
      {"trailing blanks are removed", "x", kFieldText, {' ', 'a', ' ', ' '}, " a"},
      {"full: nothing more is inserted", "abcd", kFieldText, {kKeyEnd, 'e'}, "abcd"},
      {"full: overwrite the last", "abcd", kFieldText, {kKeyIns, kKeyEnd, 'e'}, "abce"},
      {"the type's filter", "", kFieldNumber, {'1', 'a', ' ', '2'}, "12"},
      {"refused keys do not clear the text", "77", kFieldNumber, {'x', kKeyF1}, "77"},
      {"upper case", "", kFieldWord | kItemUpperCase, {'a', 'B', 'c', '1'}, "ABC1"},
      {"file names keep their case", "", kFieldFileName | kItemUpperCase, {'a', 'B'}, "aB"},
      {"the first key keeps the text", "5", kFieldNumber | kItemKeepText, {'7'}, "57"},
  };
  for (const Case& c : cases) {
    MemoryScreen keys;
    SetScreenBackend(&keys);
    for (int k : c.keys) keys.PushKey(k);
    keys.PushKey(kKeyEnter);
    // The size passed to EditField counts the closing zero, so 5 bytes hold 4 characters and
    // "abcd" fills the field.
    char text[5] = {};
    std::snprintf(text, sizeof text, "%s", c.before);
    char wide[21] = {};
    std::snprintf(wide, sizeof wide, "%s", c.before);
    // A field of 4 characters for "full" cases, else 20.
    const bool small = std::string(c.what).rfind("full", 0) == 0;
    // The return value is the key that ended the edit, which lets a caller tell Enter from Esc.
    EXPECT_EQ(EditField(small ? text : wide, small ? 5 : 21, 10, 10, c.type), kKeyEnter) << c.what;
    EXPECT_STREQ(small ? text : wide, c.after) << c.what;
  }
  SetScreenBackend(&screen);
}

// The typed letters have already replaced "keep" on the screen when Esc arrives, so the editor
// must bring back the text it started with.
TEST_F(EditFieldTest, EscGivesTheTextBack) {
  char text[11] = "keep";
  screen.PushKeys({'n', 'e', 'w', kKeyEscape});
  EXPECT_EQ(EditField(text, 11, 10, 10, kFieldText), kKeyEscape);
  EXPECT_STREQ(text, "keep");
}

TEST_F(EditFieldTest, FieldLooksAndCursorShapes) {
  char text[6] = "ab";
  // Ins comes first so that two screens can be compared: screen 0 has the insert cursor, and
  // screen 1, after Ins, the line cursor of overwriting.
  screen.PushKeys({kKeyIns, kKeyEnter});
  ASSERT_EQ(EditField(text, 6, 10, 10, kFieldText), kKeyEnter);
  const plat::ScreenImage& first = screen.AtKey(0);
  // A buffer of 6 gives 5 cells: two letters and three fill characters. The sixth character read
  // here lies outside the field and must stay blank.
  EXPECT_EQ(ImageText(first, 10, 10, 6), "ab\xB0\xB0\xB0 ") << "filled up to length - 1";
  EXPECT_EQ(first.cells[10][10].attr, Attribute(Color(kColInterior), Color(kColEditBack), 0));
  EXPECT_EQ(first.cursorShape, kCursorInsertColour);
  // Field column 10 plus the two letters of "ab": the cursor waits behind the text.
  EXPECT_EQ(first.cursorColumn, 12);
  EXPECT_EQ(screen.AtKey(1).cursorShape, kCursorLineColour);
  EXPECT_FALSE(plat::CursorShapeVisible(CursorShape())) << "hidden again after the edit";
}

TEST_F(EditFieldTest, FiltersOfTheTypes) {
  // Each string is a set of single characters, tested one at a time. The types differ in small
  // ways: a directory refuses the percent sign that a file path takes, a file name refuses path
  // separators, and the Yes/No type accepts none of the characters tried, so its accepted set is
  // empty.
  struct Case { int type; const char* accepted; const char* refused; };
  const Case cases[] = {
      {kFieldText, " a~\x80\xFF", "\x1F"},
      {kFieldWord, "a~\x80\xFE", " \xFF"},
      {kFieldLetters, "azAZ", "*1 \x80"},
      {kFieldLettersStar, "aZ*", "1?"},
      {kFieldDirectory, "a/\\:.-_~", "<>|+%*? \x80"},
      {kFieldFilePath, "a/\\:%", "<>|+*? "},
      {kFieldJamBase, "a/\\:%", "<>|+*? "},
      {kFieldNumber, "09", "a-"},
      {kFieldNumber32, "09", "a"},
      {kFieldAddress, "09:/.-", "a "},
      {kFieldFileName, "a.%", "<>|+*?\\:/ "},
      {kFieldRule, " a~", "\x7F\x80"},
      {kFieldYesNo, "", "aY1"},
  };
  for (const Case& c : cases) {
    for (const char* p = c.accepted; *p; ++p) {
      // Without the cast, characters from \x80 up would become negative numbers where char is
      // signed, and the filter would be asked about the wrong values.
      EXPECT_TRUE(FieldAccepts(c.type, static_cast<unsigned char>(*p))) << c.type << " '" << *p << "'";
    }
    for (const char* p = c.refused; *p; ++p) {
      EXPECT_FALSE(FieldAccepts(c.type, static_cast<unsigned char>(*p))) << c.type << " '" << *p << "'";
    }
  }
}

int gRuleChecks = 0;
// Any result but 0 sends the user back to the field. The text "bad" is refused each time it is
// checked, not just the first time, and the counter shows how often the editor asked.
int RefuseOnce(char* text) {
  ++gRuleChecks;
  return std::string(text) == "bad" ? 1 : 0;
}

TEST_F(EditFieldTest, TheRuleCheckSendsBackToEditing) {
  SetRuleCheck(RefuseOnce);
  gRuleChecks = 0;
  char text[31] = "";
  screen.PushText("bad");
  // The first Enter is refused, so the editor goes on reading keys with "bad" still in the field.
  // Ctrl-Y empties it, "good" is typed, and the second Enter passes: two checks within one
  // EditField call.
  screen.PushKeys({kKeyEnter, kKeyCtrlY});
  screen.PushText("good");
  screen.PushKey(kKeyEnter);
  EXPECT_EQ(EditField(text, 31, 5, 5, kFieldRule), kKeyEnter);
  EXPECT_STREQ(text, "good");
  EXPECT_EQ(gRuleChecks, 2);
  // The check is still installed for this second edit, so a count of 0 shows that the field type
  // decides whether it is called.
  gRuleChecks = 0;
  screen.PushKey(kKeyEnter);
  EXPECT_EQ(EditField(text, 31, 5, 5, kFieldText), kKeyEnter);
  EXPECT_EQ(gRuleChecks, 0) << "only type 20 is checked";
}

}  // namespace
}  // namespace morvo::ui
