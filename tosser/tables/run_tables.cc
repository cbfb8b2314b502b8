// The tables of the running command.
#include "tosser/tables/run_tables.h"

namespace morvo {
namespace {

RunTables gTables;

}  // namespace

RunTables& TosserTables() { return gTables; }

}  // namespace morvo
