// intro: the HARBOR BBS advertisement screen (intro_command.h).
#include "program/intro_command.h"

int main(int argc, char** argv) { return intro::RunIntroCommand(argc, argv, intro::MakeTerminalDisplay); }
