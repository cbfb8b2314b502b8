// The Node Manager and the Pack Manager as the main menu calls them. Each
// saves its own file (MORVO.NOD, Morvo.PCK) when it is left.
#pragma once

namespace morvo::setup {

// "Node manager": the connected systems, edited in gSetup.nodes. Returns 1
// when it changed the configuration record, else 0.
int RunNodeManager();

// "Pack manager": the netmail routing rules. Returns 1 when it changed the
// configuration record, else 0.
int RunPackManager();

}  // namespace morvo::setup
