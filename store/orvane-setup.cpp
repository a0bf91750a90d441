// orvane-setup --path DIR: installs (or completes) an installation in DIR.
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>

#include "store/Installer.h"

namespace {

void Usage(const std::string& program, std::ostream& out) {
    out << "usage: " << program << " --path DIR | --help | --version\n"
        << "  Creates DIR, the four database files and the installation key. Run again, it\n"
        << "  keeps every row and file. The key is written under $ORVANE_REGISTRY\n"
        << "  (default /etc/orvane/registry).\n";
}

}  // namespace

int main(int argc, char** argv) {
    const std::string program =
        argc > 0 && argv[0] != nullptr && *argv[0] != '\0' ? std::filesystem::path(argv[0]).filename().string()
                                                           : "orvane-setup";
    InstallSettings settings;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            Usage(program, std::cout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::cout << program << ' ' << ORVANE_VERSION << '\n';
            return 0;
        }
        if (std::strcmp(argv[i], "--path") == 0 && i + 1 < argc) {
            settings.Folder = argv[++i];
        } else {
            std::cerr << program << ": unknown argument: " << argv[i] << '\n';
            Usage(program, std::cerr);
            return 2;
        }
    }
    if (settings.Folder.empty()) {
        std::cerr << program << ": --path DIR is required\n";
        Usage(program, std::cerr);
        return 2;
    }
    try {
        Install(settings, [](const std::string& line) { std::cout << line << '\n'; });
    } catch (const std::exception& e) {
        std::cerr << program << ": " << e.what() << '\n';
        return 1;
    }
    std::cout << "installation ready\n";
    return 0;
}
