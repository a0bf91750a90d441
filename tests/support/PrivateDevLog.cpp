/*
 * Gives a test process a private /dev holding its own /dev/log socket, so syslog messages reach
 * the test instead of the system logger.
 */
#include "tests/support/PrivateDevLog.h"

#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cstring>

int ListenOnPrivateDevLog(int extraNamespaces) {
    if (::unshare(CLONE_NEWNS | extraNamespaces) != 0) return -1;
    // Recursive private propagation keeps the tmpfs mount below from appearing in the parent's
    // namespace.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return -1;
    // The empty tmpfs hides the host's /dev/log, so bind can create a fresh socket file.
    if (::mount("tmpfs", "/dev", "tmpfs", 0, nullptr) != 0) return -1;
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, "/dev/log");
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return -1;
    return fd;
}
