// orvane: the management console.
#include "console/ConsoleApp.h"

int main(int argc, char** argv) { return RunConsole(argc, argv); }
