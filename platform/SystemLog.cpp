#include "platform/SystemLog.h"

#include <syslog.h>

#include <string>

namespace platform {
namespace {

void Write(int priority, std::string_view message) {
    const std::string text(message);
    // openlog is not needed: syslog uses the program name as its ident.
    syslog(LOG_DAEMON | priority, "%s", text.c_str());
}

}  // namespace

void LogError(std::string_view message) { Write(LOG_ERR, message); }
void LogInfo(std::string_view message) { Write(LOG_INFO, message); }

}  // namespace platform
