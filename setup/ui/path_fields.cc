// Path field tests on Linux.
#include "setup/ui/path_fields.h"

#include <cstring>
#include <string>

#include "platform/dos_error.h"
#include "platform/dos_names.h"
#include "platform/path_tools.h"
#include "setup/ui/dialogs.h"
#include "setup/ui/menu.h"

namespace morvo::ui {
namespace {

// 1 when the answer sends the operator back to editing.
int EditAgain(const char* question) { return AskYesNo(question, 'Y') == 'Y' ? 1 : 0; }

// A drive letter settles the answer before the file system is asked, so "C:/mail" counts as
// missing even where Linux has a directory of that name.
bool DirectoryFound(const std::string& dir) {
  if (HasDriveLetter(dir.c_str())) return false;
  return plat::DirectoryExists(dir);
}

}  // namespace

// The second character is read only after the first proved to be a letter, so an empty text stops
// at its NUL and gives false.
bool HasDriveLetter(const char* text) {
  const char c = text[0];
  return ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) && text[1] == ':';
}

int CheckPathField(char* text, std::size_t size, int type) {
  std::size_t length = strnlen(text, size);
  if (length == 0) return 0;
  for (std::size_t k = 0; k < length; ++k) {
    if (text[k] == '\\') text[k] = '/';
  }
  // Two bytes are needed, for the slash and the NUL: with `size` 10 a text of 8 characters gets
  // its slash, one of 9 stays as it is.
  if (type == kFieldDirectory && length > 1 && text[length - 1] != '/' && length + 1 < size) {
    text[length++] = '/';
    text[length] = '\0';
  }
  const std::string value(text, length);
  const std::size_t slash = value.rfind('/');
  if (type == kFieldJamBase) {
    const std::string baseName = slash == std::string::npos ? value : value.substr(slash + 1);
    if (baseName.find('.') != std::string::npos) {
      return EditAgain("File name may not contain an extension. Edit filename ?");
    }
    if (baseName.size() > 8) return EditAgain("File name longer than 8 characters. Edit filename ?");
  }
  std::string dir;
  if (type == kFieldDirectory) {
    dir = value;
  } else if (slash != std::string::npos) {
    // A slash at position 0 is kept, so "/name" tests the root. A bare name leaves `dir` empty and
    // skips the directory test.
    dir = value.substr(0, slash == 0 ? 1 : slash);
  }
  if (!dir.empty() && !DirectoryFound(dir)) {
    if (AskYesNo("Path not found. Create ?", 'N') == 'Y') {
      if (!HasDriveLetter(dir.c_str())) (void)plat::MakeDirectoryTree(dir, kNewDirectoryMode);
      // The result of the creation is dropped; this second look decides, and it also catches a
      // drive letter, for which nothing was created.
      if (!DirectoryFound(dir)) return EditAgain("Can't create subdirectory. Edit path ?");
    } else {
      return EditAgain(type == kFieldFilePath ? "Edit filename ?" : "Edit path ?");
    }
  }
  if (type == kFieldFilePath && plat::DirectoryExists(value)) {
    return EditAgain("Missing filename. Edit filename ?");
  }
  return 0;
}

}  // namespace morvo::ui
