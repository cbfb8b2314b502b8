// Which command shell the setup program starts.
#include "platform/command_shell.h"

#include <stdlib.h>

#include <string>

#include <gtest/gtest.h>

namespace morvo::plat {
namespace {

// Sets or (nullptr) removes an environment variable.
void SetVariable(const char* name, const char* value) {
  if (value != nullptr) {
    setenv(name, value, 1);
  } else {
    unsetenv(name);
  }
}

// The environment belongs to the whole process, so both variables are put back at the end;
// otherwise later tests would see these values.
TEST(CommandShell, ComspecThenShellThenBinSh) {
  const char* oldComspec = getenv("COMSPEC");
  const char* oldShell = getenv("SHELL");
  // The values are copied because setenv may invalidate what getenv returned. The old pointers are
  // later tested only for null, which keeps "unset" apart from "empty".
  const std::string savedComspec = oldComspec ? oldComspec : "", savedShell = oldShell ? oldShell : "";
  struct Case { const char* comspec; const char* shell; std::string expected; };
  // An empty COMSPEC counts as unset, but one naming a missing file gives an empty path and does
  // not fall through to /bin/sh.
  const Case cases[] = {
      {"/bin/true", "/bin/false", "/bin/true"},
      {"", "/bin/false", "/bin/false"},
      {nullptr, nullptr, "/bin/sh"},
      {"/no/such/shell", nullptr, ""},
  };
  for (const Case& c : cases) {
    SetVariable("COMSPEC", c.comspec);
    SetVariable("SHELL", c.shell);
    EXPECT_EQ(CommandShellPath(), c.expected) << (c.comspec ? c.comspec : "(unset)");
  }
  setenv("COMSPEC", "true", 1);
  EXPECT_NE(CommandShellPath(), "") << "a bare word is looked up in PATH";
  // The result is the shell's exit status: 0 from "true", 1 from "false".
  EXPECT_EQ(RunCommandShell(""), 0);
  setenv("COMSPEC", "false", 1);
  EXPECT_EQ(RunCommandShell(""), 1);
  SetVariable("COMSPEC", oldComspec ? savedComspec.c_str() : nullptr);
  SetVariable("SHELL", oldShell ? savedShell.c_str() : nullptr);
}

}  // namespace
}  // namespace morvo::plat
