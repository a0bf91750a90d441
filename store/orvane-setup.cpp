// orvane-setup --path DIR: installs (or completes) an installation in DIR.
// The folder is writable by the console's users, so a root installer splits the
// work: --no-key (the folder and databases) runs as the service's account, and
// --key-only (the key, a file of root's) as root.
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>

#include "store/Installer.h"
#include "store/TScannerInfo.h"

namespace {

// Shared by --help, which writes to stdout and exits 0, and by argument errors, which write to
// stderr and exit 2.
void Usage(const std::string& program, std::ostream& out) {
    out << "usage: " << program << " --path DIR [--key-only | --no-key] | --help | --version\n"
        << "  Creates DIR, the database files and the installation key. Run again, it\n"
        << "  keeps every row and file. The key is written under $ORVANE_REGISTRY\n"
        << "  (default /etc/orvane/registry). A database name that is a symbolic link is\n"
        << "  refused. --key-only writes the key alone and opens nothing in DIR; --no-key\n"
        << "  makes DIR and the databases but not the key.\n";
}

}  // namespace

int main(int argc, char** argv) {
    // Uses the last component of argv[0], so "/usr/sbin/orvane-setup" prints as "orvane-setup"; a
    // missing or empty argv[0] falls back to the fixed name.
    const std::string program =
        argc > 0 && argv[0] != nullptr && *argv[0] != '\0' ? std::filesystem::path(argv[0]).filename().string()
                                                           : "orvane-setup";
    InstallSettings settings;
    bool keyOnly = false;
    // --help and --version end the run as soon as they are met: "--path X --help" prints usage and
    // installs nothing.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            Usage(program, std::cout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::cout << program << ' ' << ORVANE_VERSION << '\n';
            return 0;
        }
        // --path as the last argument has no value, so it falls to the unknown-argument branch; a
        // repeated --path keeps the last value.
        if (std::strcmp(argv[i], "--path") == 0 && i + 1 < argc) {
            settings.Folder = argv[++i];
        } else if (std::strcmp(argv[i], "--key-only") == 0) {
            keyOnly = true;
        } else if (std::strcmp(argv[i], "--no-key") == 0) {
            settings.WriteKey = false;
        } else {
            std::cerr << program << ": unknown argument: " << argv[i] << '\n';
            Usage(program, std::cerr);
            return 2;
        }
    }
    // Checked after the loop, so the order of the two flags does not matter.
    if (keyOnly && !settings.WriteKey) {
        std::cerr << program << ": --key-only and --no-key exclude each other\n";
        return 2;
    }
    // An empty string given to --path also lands here.
    if (settings.Folder.empty()) {
        std::cerr << program << ": --path DIR is required\n";
        Usage(program, std::cerr);
        return 2;
    }
    // Any exception becomes one line on stderr and exit 1, kept apart from 2 for usage errors;
    // "installation ready" is printed only when nothing threw.
    try {
        const auto say = [](const std::string& line) { std::cout << line << '\n'; };
        // --key-only bypasses Install, so nothing in the folder is created or opened.
        if (keyOnly) {
            WriteInstallKey(settings);
            say("wrote installation key " + DescribeInstallKey());
        } else {
            Install(settings, say);
        }
    } catch (const std::exception& e) {
        std::cerr << program << ": " << e.what() << '\n';
        return 1;
    }
    std::cout << "installation ready\n";
    return 0;
}
