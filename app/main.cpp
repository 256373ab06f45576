#include "app/cli/commands.h"

int main(int argc, char** argv) { return glmapp::RunCommandLine(argc, argv); }
