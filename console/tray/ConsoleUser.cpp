/*
 * Finds the account name the process runs as: the password-database entry for its uid, else a
 * nonempty $USER, else "console".
 */
#include "console/tray/ConsoleUser.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

std::string ConsoleUserName() {
    std::vector<char> buffer(4096);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_name != nullptr)
        return found->pw_name;
    const char* user = std::getenv("USER");
    return user != nullptr && *user != '\0' ? user : "console";
}
