/*
 * Writes messages to syslog under the daemon facility at error or info priority. It also tells
 * whether stderr is the journal stream, by comparing the device and inode in JOURNAL_STREAM with
 * those of descriptor 2.
 */
#include "platform/SystemLog.h"

#include <sys/stat.h>
#include <syslog.h>

#include <cstdio>
#include <cstdlib>

#include <string>

namespace platform {
namespace {

void Write(int priority, std::string_view message) {
    // The copy gives c_str a terminating NUL, and passing the text through "%s" keeps any % in it
    // from being read as a format.
    const std::string text(message);
    // openlog is not needed: syslog uses the program name as its ident.
    syslog(LOG_DAEMON | priority, "%s", text.c_str());
}

}  // namespace

bool StderrIsJournal() {
    const char* stream = std::getenv("JOURNAL_STREAM");
    if (stream == nullptr) return false;
    unsigned long long device = 0, inode = 0;
    if (std::sscanf(stream, "%llu:%llu", &device, &inode) != 2) return false;
    struct stat st {};
    if (::fstat(2, &st) != 0) return false;
    return static_cast<unsigned long long>(st.st_dev) == device && static_cast<unsigned long long>(st.st_ino) == inode;
}

void LogError(std::string_view message) { Write(LOG_ERR, message); }
void LogInfo(std::string_view message) { Write(LOG_INFO, message); }

}  // namespace platform
