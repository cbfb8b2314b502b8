// Message box, question, working line, help line and file-name prompt.
#include "setup/ui/dialogs.h"

#include <cstring>
#include <string>
#include <string_view>

#include "common/run_paths.h"
#include "platform/dos_error.h"
#include "platform/dos_names.h"
#include "platform/path_tools.h"
#include "setup/ui/colors.h"
#include "setup/ui/edit_field.h"
#include "setup/ui/keyboard.h"
#include "setup/ui/menu.h"
#include "setup/ui/screen.h"
#include "setup/ui/window.h"

namespace morvo::ui {
namespace {

// A window of `width` columns centred on the screen, rows top-bottom.
int OpenCentred(int width, int top, int bottom) {
  if (width > kColumns) width = kColumns;
  // An odd remainder goes to the right: with 80 columns, a width of 31 gives columns 24 to 54, 24
  // free on the left and 25 on the right.
  const int left = (kColumns - width) / 2;
  return OpenWindow(nullptr, left, top, left + width - 1, bottom);
}

int TextWidth(const char* text) { return text == nullptr ? 0 : static_cast<int>(std::strlen(text)); }

// A dialog's text, cut to the inside of a window as wide as the screen.
std::string_view Inside(const char* text) {
  // The 4 matches the text width + 4 that the callers ask for, so a text cut here still ends two
  // columns before the window's right edge.
  return std::string_view(text == nullptr ? "" : text).substr(0, kColumns - 4);
}

constexpr const char* kSystemExtensions[] = {"AR", "NOD", "PCK", "CFG", "DUP", "LOG"};

// The last component of a path.
std::string_view BaseName(std::string_view path) {
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// "CON", "CLOCK$" and the like: the part before the first '.'.
std::string_view NamePart(std::string_view base) { return base.substr(0, base.find('.')); }

bool IsSystemFileName(std::string_view base) {
  // A matching prefix is enough, so MORVO2.CFG counts as a system file name too.
  if (base.size() < 5 || !plat::EqualCaseBlind(base.substr(0, 5), "MORVO")) return false;
  // The last dot decides: MORVO.CFG.BAK has the extension BAK and does not match.
  const std::size_t dot = base.rfind('.');
  if (dot == std::string_view::npos) return false;
  for (const char* ext : kSystemExtensions) {
    if (plat::EqualCaseBlind(base.substr(dot + 1), ext)) return true;
  }
  return false;
}

// A system file by its name, by the name behind a link, or as the same
// file as one of the system directory's.
bool IsSystemFile(const std::string& name) {
  // The name as typed is tested first because that needs no file access.
  if (IsSystemFileName(BaseName(name))) return true;
  std::string real;
  if (plat::RealPath(name, real) == plat::kDosOk && IsSystemFileName(BaseName(real))) return true;
  // A file that does not exist cannot be the same file as another, and without a system directory
  // there is nothing to compare with. The loop below catches a second name for the same file,
  // which the two name tests miss.
  if (!plat::FileExists(name) || SystemDirectory().empty()) return false;
  for (const char* ext : kSystemExtensions) {
    if (plat::SameFile(name, SystemFile(std::string("MORVO.") + ext))) return true;
  }
  return false;
}

}  // namespace

void ShowHelpLine(const char* text) {
  FillArea(' ', 0, kHelpRow, kColumns - 1, kHelpRow, Color(kColHelp), Color(kColHelpBack),
           kMonoNormal);
  if (text != nullptr) {
    PutText(text, 0, kHelpRow, Color(kColHelp), Color(kColHelpBack), kMonoNormal);
  }
}

void MessageBox(const char* text) {
  ShowHelpLine(nullptr);
  const int width = TextWidth(text) + 4;
  // Without a window the message is dropped and no key is waited for.
  if (OpenCentred(width, 9, 13) != 0) return;
  // Repeats the centring of OpenCentred with the same cap; the two must change together or the
  // text leaves its window.
  const int left = (kColumns - (width > kColumns ? kColumns : width)) / 2;
  PutText(Inside(text), left + 2, 11, Color(kColLabel), Color(kColWindow), kMonoNormal);
  (void)GetKey();
  CloseWindow();
}

int AskYesNo(const char* question, int defaultAnswer) {
  // Anything but 'Y' or 'y' counts as No, 0 included.
  const int answerDefault = (defaultAnswer == 'Y' || defaultAnswer == 'y') ? 'Y' : 'N';
  int width = TextWidth(question) + 4;
  // The window reaches column 37-41 for the answer hint.
  if (width < 12) width = 12;
  if (OpenCentred(width, 9, 14) != 0) return answerDefault;
  const int left = (kColumns - (width > kColumns ? kColumns : width)) / 2;
  PutText(Inside(question), left + 2, 11, Color(kColQuestion), Color(kColWindow), kMonoBright);
  // The hint has a fixed column, unlike the question. With 80 columns the narrowest window, 12
  // wide, covers columns 34 to 45, so 37 to 41 lie inside its frame.
  PutText(answerDefault == 'Y' ? "[Y/n]" : "[y/N]", 37, 12, Color(kColQuestion),
          Color(kColWindow), kMonoBright);
  int answer = 0;
  // Other keys leave answer at 0 and are passed over. Without a backend GetKey returns Esc, so the
  // loop still ends.
  while (answer == 0) {
    const int key = GetKey();
    if (key == kKeyEnter) answer = answerDefault;
    else if (key == kKeyEscape) answer = kKeyEscape;
    else if (key == 'Y' || key == 'y') answer = 'Y';
    else if (key == 'N' || key == 'n') answer = 'N';
  }
  CloseWindow();
  return answer;
}

void ShowWorking() {
  FillArea(' ', 0, kHelpRow, kColumns - 1, kHelpRow, Color(kColHelp), 8, kMonoBlink);
  PutText("Working...", 0, kHelpRow, Color(kColHelp), 8, kMonoBlink);
  // No key is read here, and GetKey would otherwise be what brings the line to the screen.
  PresentScreen();
}

int AskFileName(const char* title, char* out) {
  // Emptied first, so that each way out without a name leaves "".
  out[0] = '\0';
  if (OpenWindow(title, 6, 12, 72, 14) != 0) return 0;
  char name[kFileNameSize] = {};
  const int key = EditField(name, static_cast<int>(kFileNameSize), 8, 13,
                            kFieldFilePath | kItemUpperCase);
  // Enter on an empty field ends like Esc. The question comes last and only for an existing file;
  // if its window cannot open, AskYesNo returns the default 'N' and the file is kept.
  int result = 0;
  if (key == kKeyEnter && name[0] != '\0') {
    // The directory and everything from the first dot are dropped, so logs/con.txt is refused as
    // CON.
    const std::string_view part = NamePart(BaseName(name));
    if (plat::EqualCaseBlind(part, "CON")) {
      MessageBox("Can't read from or write to the console");
    } else if (plat::EqualCaseBlind(part, "CLOCK$")) {
      MessageBox("Can't read from ot write to the clock device");
    } else if (IsSystemFile(name)) {
      MessageBox("Can't write to Morvo system files");
    } else if (!plat::FileExists(name) ||
               AskYesNo("File already exists. Overwrite ?", 'N') == 'Y') {
      // Copies the whole buffer, not just the string, so out needs all kFileNameSize bytes even
      // for a short name.
      std::memcpy(out, name, kFileNameSize);
      result = 1;
    }
  }
  CloseWindow();
  return result;
}

}  // namespace morvo::ui
