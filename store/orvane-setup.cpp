// orvane-setup --path DIR: installs (or completes) an installation in DIR.
#include <cstring>
#include <iostream>

#include "store/Installer.h"

int main(int argc, char** argv) {
    InstallSettings settings;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--path") == 0 && i + 1 < argc) {
            settings.Folder = argv[++i];
        } else {
            std::cerr << "usage: orvane-setup --path DIR\n"
                         "  Creates DIR, the four database files and the installation key.\n"
                         "  The key is written under $ORVANE_REGISTRY (default /etc/orvane/registry).\n";
            return 2;
        }
    }
    if (settings.Folder.empty()) {
        std::cerr << "orvane-setup: --path DIR is required\n";
        return 2;
    }
    try {
        Install(settings, [](const std::string& line) { std::cout << line << '\n'; });
    } catch (const std::exception& e) {
        std::cerr << "orvane-setup: " << e.what() << '\n';
        return 1;
    }
    std::cout << "installation ready\n";
    return 0;
}
