// The setup program's run: start-up steps, the main menu, leaving.
#include "setup/setup_program.h"

#include <cstdio>
#include <memory>
#include <new>

#include "common/config_record.h"
#include "common/unknown_areas.h"
#include "platform/dos_error.h"
#include "platform/dos_names.h"
#include "setup/area_manager.h"
#include "setup/auto_export.h"
#include "setup/config_files.h"
#include "setup/setup_menus.h"
#include "setup/setup_state.h"
#include "setup/ui/colors.h"
#include "setup/ui/dialogs.h"
#include "setup/ui/keyboard.h"
#include "setup/ui/screen.h"
#include "setup/ui/window.h"

namespace morvo::setup {
namespace {

constexpr char kBanner[] = "MorvoX 1.02 \xF9 Setup Utility";
constexpr char kNoMemory[] = "Not enough memory available";
constexpr char kLockTimeout[] = "Another copy did not finish within 30 seconds. Exiting...";
constexpr char kVersionRefused[] = "MORVO.CFG was not created by Sarvek version 0.90/0.92/0.94/0.96";
constexpr char kUnreadable[] = "Can't read Morvo.CFG";
constexpr int kRestoreRow = 5;

// The lock file stays held until the run returns, whichever way.
struct LockRelease {
  ~LockRelease() { ReleaseLock(); }
};

// The header window (rows 0-3, drawn before a colour set is applied: red,
// frame set 1, yellow frame, not saved), the bars of rows 4 and 23, the
// blue background and the empty help line.
bool DrawBackground() {
  // A nonzero result from OpenWindow means failure; RunSetup then leaves with errorlevel 1 and the
  // no-memory message.
  if (ui::OpenWindow(nullptr, 0, 0, ui::kColumns - 1, 3) != 0) return false;
  ui::PutText(kBanner, 3, 1, 14, 4, ui::kMonoBright);
  char line[ui::kColumns];
  std::snprintf(line, sizeof line, "System directory %s", gSetup.systemDir.c_str());
  // The text starts at column 3, so it is cut to kColumns - 6 characters to stay inside the frame:
  // with 80 columns, 74 characters end at column 76.
  ui::PutText(std::string_view(line).substr(0, ui::kColumns - 6), 3, 2, 15, 4, ui::kMonoNormal);
  ui::FillArea(0xDC, 0, 4, ui::kColumns - 1, 4, 1, 0, ui::kMonoNormal);
  ui::FillArea(' ', 0, 5, ui::kColumns - 1, 22, 7, 1, ui::kMonoNormal);
  ui::FillArea(0xDF, 0, 23, ui::kColumns - 1, 23, 1, 0, ui::kMonoNormal);
  ui::FillArea(' ', 0, ui::kHelpRow, ui::kColumns - 1, ui::kHelpRow, 14, 0, ui::kMonoNormal);
  return true;
}

// The wait for another program's lock, in a window of its own.
bool gLockWindow = false;

void BeginLockWait() {
  // The result is kept because EndLockWait must not close a window that never opened.
  gLockWindow = ui::OpenWindow(nullptr, 7, 10, 73, 14) == 0;
  ui::PutText("Waiting for another copy of Morvo, Kelpin or Sarvek to finish", 10, 12,
              ui::Color(ui::kColLabel), ui::Color(ui::kColWindow), ui::kMonoNormal);
}

int ReadLockKey(int timeoutMs) {
  // A wait without a key ends as kKeyNone, which is turned into 0 here; other key codes pass
  // through unchanged.
  const int key = ui::PollKey(timeoutMs);
  return key == plat::kKeyNone ? 0 : key;
}

void EndLockWait() {
  if (gLockWindow) ui::CloseWindow();
  gLockWindow = false;
}

// Over the header's second line, where it stays after the screen is restored.
void ShowOnHeader(const char* text) {
  // The fill leaves columns 0 and kColumns - 1 to the frame and wipes the directory text, which
  // may be longer than the message.
  ui::FillArea(' ', 1, 2, ui::kColumns - 2, 2, 4, 4, ui::kMonoNormal);
  ui::PutText(text, 3, 2, 15, 4, ui::kMonoNormal);
}

// The areas the tosser found: offered to the Area Manager; 'N' forgets
// them, Esc keeps them for the next start. Returns the Area Manager's result.
int OfferNewAreas() {
  UnknownAreaList list;
  LoadUnknownAreas(gSetup.systemDir, list);
  // An empty list ends here, before the help line is touched or a question asked.
  if (list.count == 0) return 0;
  ui::ShowHelpLine("Install new areas names found by Morvo when it was tossing");
  const int answer = ui::AskYesNo("New areas found. Install in AreaManager ?", 'Y');
  ui::ShowHelpLine(nullptr);
  if (answer == 'Y') return RunAreaManager(&list);
  // The result is dropped on purpose: if the delete fails, the file stays and its areas are
  // offered again at the next start.
  if (answer == 'N') (void)plat::DeleteFile(plat::JoinPath(gSetup.systemDir, kUnknownAreaFileName));
  return 0;
}

int ScreenMode(const std::string& first) {
  // Monochrome is tested first, so "/C" does not override kGenMonochrome in the configuration.
  // gConfig must be loaded and converted before this is called.
  if (plat::EqualCaseBlind(first, "/M") || (gConfig.genOptions & kGenMonochrome) != 0) {
    return ui::kScreenMonochrome;
  }
  if (plat::EqualCaseBlind(first, "/C")) return ui::kScreenColour;
  return ui::kScreenAutomatic;
}

void Save() {
  // The two files are written independently: a failure shows a message but does not stop the
  // second write or the rest of the leaving sequence.
  if (!SaveConfigFile(gSetup.systemDir, gConfig)) ui::MessageBox("Can't write to Morvo.Cfg");
  if (!SaveAreaDefaults(gSetup.systemDir, gSetup.defaults)) ui::MessageBox("Can't write to Morvo.ARD");
}

}  // namespace

SetupEnd RunSetup(const SetupRun& run) {
  SetupEnd end;
  // A fresh state drops flags, filters and the node pointer of an earlier run in the same process.
  gSetup = SetupState{};
  gSetup.systemDir = run.systemDir;
  const std::string first = run.args.empty() ? std::string() : run.args[0];
  gSetup.os2 = plat::EqualCaseBlind(first, "/OS2");
  ui::SetShellGreeting("Enter the command \"exit\" to return to Sarvek.\n");

  // The screen is not set up yet, so this exit has nothing to restore and leaves errorlevel at 0.
  if (LoadConfigFile(gSetup.systemDir, gConfig) == kConfigUnreadable) {
    end.message = kUnreadable;
    return end;
  }
  ConvertOlderConfig(gConfig);
  LoadAreaDefaults(gSetup.systemDir, gSetup.defaults);

  ui::ResetScreen();
  ui::ApplyColorSet(ui::kColorSetCount);  // the colours before a set is chosen
  ui::InitScreen(ScreenMode(first));
  if (!DrawBackground()) {
    ui::RestoreScreen(kRestoreRow);
    end.errorlevel = 1;
    end.message = kNoMemory;
    return end;
  }
  // Applied after the background, so the header keeps its fixed colours while later windows use
  // the configured set.
  ui::ApplyColorSet(gConfig.colorSet);

  // nothrow gives null instead of an exception, and the trailing () zeroes or default-constructs
  // the records. The table belongs to this function; gSetup.nodes only borrows it and is cleared
  // before the returns below.
  std::unique_ptr<NodeRecord[]> nodes(new (std::nothrow) NodeRecord[kNodeTableSize]());
  if (!nodes) {
    ui::MessageBox(kNoMemory);
    ui::RestoreScreen(kRestoreRow);
    end.errorlevel = 1;
    end.message = kNoMemory;
    return end;
  }
  gSetup.nodes = nodes.get();

  // Declared after the table, so the lock is released before the nodes are freed; the earlier
  // returns never reach this object.
  LockRelease release;
  LockWaitView view;
  view.begin = BeginLockWait;
  view.readKey = ReadLockKey;
  view.end = EndLockWait;
  view.waitMs = run.lockWaitMs;
  const int lock = TryAcquireLock(view);
  // Giving up leaves the message empty, a timeout fills it; errorlevel is 0 in both cases.
  if (lock == kLockGivenUp || lock == kLockTimedOut) {
    if (lock == kLockTimedOut) {
      ShowOnHeader(kLockTimeout);
      end.message = kLockTimeout;
    }
    ui::RestoreScreen(kRestoreRow);
    gSetup.nodes = nullptr;
    return end;
  }

  const int version = AcceptConfigVersion(gConfig);
  if (version == kConfigVersionRefused) {
    ui::MessageBox(kVersionRefused);
    ui::RestoreScreen(kRestoreRow);
    end.message = kVersionRefused;
    gSetup.nodes = nullptr;
    return end;
  }
  // A raised version counts as a change, so saving is offered even if nothing is edited.
  bool changed = version == kConfigVersionRaised;
  // The two attrRA bits become one choice for the length of the run: 0x28 gives 1, 0x08 gives 2.
  // They are merged back after the menu loop.
  gSetup.defaultsUsers = UsersChoice(gSetup.defaults.record.attrRA);
  if (OfferNewAreas()) changed = true;

  BuildSetupMenus();
  // Declared outside the loop so that its value survives when Esc at the question leads back to
  // the menu.
  int remembered = 0;
  int answer = 'N';
  for (;;) {
    if (ui::RunMenu(gMenus.main, kMainMenuColumn, kMainMenuRow, &remembered)) changed = true;
    // Without changes there is no question and 'N' ends the loop. Esc runs the menu again, and
    // changed stays true from then on.
    answer = changed ? ui::AskYesNo("Save changes ?", 'Y') : 'N';
    if (answer != ui::kKeyEscape) break;
  }
  ui::ShowWorking();
  // Must come before Save, which writes this record. Other bits are kept: 0x29 with choice 2
  // becomes 0x09.
  gSetup.defaults.record.attrRA = WithUsersChoice(gSetup.defaults.record.attrRA, gSetup.defaultsUsers);
  if (answer == 'Y') Save();
  if (changed || gSetup.autoExportNeeded) RunAutoExport();
  // Takes out the hook that BuildSetupMenus installed, so it does not outlive the run.
  ui::SetItemChanged(nullptr);
  ui::RestoreScreen(kRestoreRow);
  gSetup.nodes = nullptr;
  return end;
}

}  // namespace morvo::setup
