// orvane: the management console.
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>

#include "console/tray/ConsoleApp.h"

namespace {

void Usage(const std::string& program, std::ostream& out) {
    out << "usage: " << program << " [Qt options such as -platform NAME] | --help | --version\n"
        << "  The Orvane console: a tray icon that shows whether the monitoring service\n"
        << "  runs, starts and stops it, and pops up every failure it records. One console\n"
        << "  runs per desktop login; the user needs write access to the installation's\n"
        << "  folder (membership of its group).\n";
}

}  // namespace

int main(int argc, char** argv) {
    const std::string program = argc > 0 && argv[0] != nullptr && *argv[0] != '\0'
                                    ? std::filesystem::path(argv[0]).filename().string()
                                    : "orvane";
    // Answered before Qt starts, so they need no display. Qt's own options are
    // single-dash words, each optionally followed by its value; anything else
    // is not ours to ignore.
    bool afterQtOption = false;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            Usage(program, std::cout);
            return 0;
        }
        if (std::strcmp(arg, "--version") == 0) {
            std::cout << program << ' ' << ORVANE_VERSION << '\n';
            return 0;
        }
        const bool qtOption = arg[0] == '-' && arg[1] != '-' && arg[1] != '\0';
        if (!qtOption && (arg[0] == '-' || !afterQtOption)) {
            std::cerr << program << ": unknown argument: " << arg << '\n';
            Usage(program, std::cerr);
            return 2;
        }
        afterQtOption = qtOption;
    }
    return RunConsole(argc, argv);
}
