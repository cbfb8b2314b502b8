// The setup program's run state and the "Users" choice of area records.
#include "setup/setup_state.h"

namespace morvo::setup {

SetupState gSetup;

std::uint8_t UsersChoice(std::uint8_t attrRA) {
  if ((attrRA & kAttrRAUsersAlias) == 0) return 0;
  return (attrRA & kAttrRAUsersHandles) ? 1 : 2;
}

std::uint8_t WithUsersChoice(std::uint8_t attrRA, std::uint8_t choice) {
  const auto kept = static_cast<std::uint8_t>(attrRA & ~(kAttrRAUsersAlias | kAttrRAUsersHandles));
  switch (choice) {
    case 1: return static_cast<std::uint8_t>(kept | kAttrRAUsersAlias | kAttrRAUsersHandles);
    case 2: return static_cast<std::uint8_t>(kept | kAttrRAUsersAlias);
    default: return kept;
  }
}

}  // namespace morvo::setup
