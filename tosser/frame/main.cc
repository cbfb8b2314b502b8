// morvox: the tosser. The command frame does all the work.
#include "tosser/frame/command_frame.h"

int main(int argc, char** argv) { return morvo::RunTosser(argc, argv); }
