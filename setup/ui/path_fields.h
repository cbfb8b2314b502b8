// The tests of path fields when they are left with Enter, in their Linux
// form: '\' becomes '/', a directory ends in '/', there are no drive
// letters, missing directories may be created (mode 0750), and the text
// is kept as typed (never upper-cased).
#pragma once

#include <cstddef>

namespace morvo::ui {

// Mode of the directories the operator asks to create.
inline constexpr unsigned kNewDirectoryMode = 0750;

// True when `text` begins with a DOS drive letter and its colon ("C:").
[[nodiscard]] bool HasDriveLetter(const char* text);

// Checks the text of a field of type 6 (directory), 7 (file name with an
// optional path) or 11 (JAM base) in `text`, a buffer of `size` bytes.
// First every '\' becomes '/' and a directory of more than one character
// gets a trailing '/' (when there is room). Then, each time a test fails,
// a question is asked whose answer 'Y' (the default) means "edit again":
//   type 11: "File name may not contain an extension. Edit filename ?",
//            "File name longer than 8 characters. Edit filename ?";
//   the directory part (type 6 all of it, else the part before the last
//   '/'; a part that begins with a drive letter never exists) missing:
//            "Path not found. Create ?" (default 'N'); 'Y' creates every
//            missing level, and if that fails "Can't create subdirectory.
//            Edit path ?"; otherwise "Edit path ?" (types 6 and 11) or
//            "Edit filename ?" (type 7);
//   type 7 naming an existing directory: "Missing filename. Edit filename ?".
// An answer other than 'Y' to an "Edit" question accepts the text as it
// stands. An empty text is not tested. Returns 0 when the text stands, 1
// when the operator chose to edit it again.
int CheckPathField(char* text, std::size_t size, int type);

}  // namespace morvo::ui
