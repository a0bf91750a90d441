/*
 * Opens, reads and replaces files in folders that other users may be able to write, so that a
 * symbolic link, a hard link, a FIFO or a swapped folder placed there cannot redirect the access.
 * Each function first gets a descriptor of the parent folder and then opens the file relative to
 * it with openat and O_NOFOLLOW, so the path is looked up only once. ReadOwnerOnlyFile goes
 * further: it walks every folder from / downwards and checks its owner and mode. Failures throw
 * runtime_error with a readable message, and a missing file gives an empty result wherever that is
 * allowed.
 */
#include "platform/GuardedOpen.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace platform {
namespace {

// Shows the permission bits together with setuid, setgid and sticky; for example, a drwxrwxrwt
// folder shows as 1777. Four digits and the terminator fit in 8 bytes.
std::string Octal(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

// Retries on EINTR; the caller owns the descriptor that is returned, or gets -1 with errno set.
int OpenRetrying(const char* path, int flags, mode_t mode) {
    int fd;
    do fd = ::open(path, flags, mode);
    while (fd < 0 && errno == EINTR);
    return fd;
}

int OpenAtRetrying(int dir, const char* name, int flags, mode_t mode = 0) {
    int fd;
    do fd = ::openat(dir, name, flags, mode);
    while (fd < 0 && errno == EINTR);
    return fd;
}

// The size check follows each append, so up to one buffer beyond the limit is held before the
// throw. For example, with limit 5000 a 9000-byte file throws after the second read (8192 > 5000).
std::string ReadAll(int fd, const std::filesystem::path& file, std::size_t limit) {
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw std::runtime_error("cannot read " + file.string() + ": " + std::strerror(errno));
        if (n == 0) return text;
        text.append(buffer, static_cast<std::size_t>(n));
        if (text.size() > limit) throw std::runtime_error(file.string() + " is larger than expected");
    }
}

// The owners accepted are root and the process's effective user.
bool OwnedByRootOrUs(const struct stat& info) { return info.st_uid == 0 || info.st_uid == ::geteuid(); }

// A folder whose entries nobody but its owner can rename or replace.
void CheckFolder(int fd, const std::string& shown) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) throw std::runtime_error("cannot examine " + shown + ": " + std::strerror(errno));
    if (!OwnedByRootOrUs(info))
        throw std::runtime_error("the folder " + shown + " belongs to uid " + std::to_string(info.st_uid) +
                                 ", not to root");
    // Group or world write is accepted only with the sticky bit set, as on /tmp, where others may
    // add entries but may not rename or delete the owner's entries.
    const bool othersWrite = (info.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    if (othersWrite && (info.st_mode & S_ISVTX) == 0)
        throw std::runtime_error("the folder " + shown + " may be written by others than its owner (mode " +
                                 Octal(info.st_mode) + ")");
}

// The folder that holds `file`, opened without following a link at its last
// step: the shared folder sits in a folder that the group may write, so a
// member could put a link to any folder of root's in its place.
UniqueFd OpenParentFolder(const std::filesystem::path& file) {
    auto parent = file.parent_path();
    // A bare file name refers to the current folder.
    if (parent.empty()) parent = ".";
    // O_PATH gives a handle that serves only as a base for openat and needs no read permission on
    // the folder. O_NOFOLLOW refuses a link only at the last step; earlier steps are still
    // followed.
    UniqueFd dir(OpenRetrying(parent.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0));
    if (!dir) {
        const int error = errno;
        if (error == ELOOP || error == ENOTDIR)
            throw std::runtime_error("the folder " + parent.string() + " is a symbolic link or not a folder; refusing to use it");
        throw std::runtime_error("cannot open the folder " + parent.string() + ": " + std::strerror(error));
    }
    return dir;
}

}  // namespace

// Opens the file with the caller's flags, never through a link at its last step. Returns an empty
// UniqueFd only when the file is absent and O_CREAT was not asked for; otherwise the result is a
// regular file with exactly one name, back in blocking mode.
UniqueFd OpenPlainFile(const std::filesystem::path& file, int flags, mode_t mode) {
    // O_NONBLOCK: opening a planted FIFO must not hang us; it is refused below.
    const UniqueFd folder = OpenParentFolder(file);
    UniqueFd fd(OpenAtRetrying(folder.Get(), file.filename().c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode));
    if (!fd) {
        const int error = errno;
        if (error == ELOOP) throw std::runtime_error(file.string() + " is a symbolic link; refusing to open it");
        if (error == ENOENT && (flags & O_CREAT) == 0) return fd;
        throw std::runtime_error("cannot open " + file.string() + ": " + std::strerror(error));
    }
    struct stat info {};
    if (::fstat(fd.Get(), &info) != 0)
        throw std::runtime_error("cannot examine " + file.string() + ": " + std::strerror(errno));
    if (!S_ISREG(info.st_mode))
        throw std::runtime_error(file.string() + " is not a plain file; refusing to use it");
    // A second name would let a write here also change the file reached through that other name.
    if (info.st_nlink != 1)
        throw std::runtime_error(file.string() + " has more than one name (a hard link); refusing to use it");
    ::fcntl(fd.Get(), F_SETFL, ::fcntl(fd.Get(), F_GETFL) & ~O_NONBLOCK);
    return fd;
}

// Any failure to open or examine the file, including a link or a file that is not regular, gives
// nullopt instead of an exception; only a read error or text over the limit throws.
std::optional<std::string> ReadPlainFile(const std::filesystem::path& file, std::size_t limit) {
    auto parent = file.parent_path();
    if (parent.empty()) parent = ".";
    const UniqueFd folder(OpenRetrying(parent.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0));
    if (!folder) return std::nullopt;
    UniqueFd fd(OpenAtRetrying(folder.Get(), file.filename().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0));
    if (!fd) return std::nullopt;
    struct stat info {};
    if (::fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    return ReadAll(fd.Get(), file, limit);
}

// Writes text into a new file with a random name in the same folder and then renames it over the
// target, so readers see either the old text or all of the new text. O_EXCL with O_NOFOLLOW makes
// creation fail on any existing name, link or not; an EEXIST collision tries another name, up to
// 100 times.
void ReplaceFile(const std::filesystem::path& file, const std::string& text, mode_t mode) {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    const UniqueFd folder = OpenParentFolder(file);
    const std::string name = file.filename().string();
    std::string temporary;
    UniqueFd out;
    for (int attempt = 0; attempt < 100 && !out; ++attempt) {
        unsigned char random[12];
        if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random))
            throw std::runtime_error(std::string("getrandom: ") + std::strerror(errno));
        temporary = name + ".tmp." + std::to_string(::getpid()) + ".";
        // The name is name.tmp.<pid>. followed by 12 characters, each chosen by a random byte
        // modulo the 36 entries of kLetters.
        for (const unsigned char r : random) temporary += kLetters[r % (sizeof kLetters - 1)];
        out.Reset(OpenAtRetrying(folder.Get(), temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
        if (!out && errno != EEXIST)
            throw std::runtime_error("cannot create " + temporary + ": " + std::strerror(errno));
    }
    if (!out) throw std::runtime_error("cannot create a temporary file beside " + file.string());
    ::fchmod(out.Get(), mode);  // the mode asked for, whatever the umask
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(out.Get(), text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // A write of 0 bytes cannot make progress, so it also counts as a failure; the partly
        // written temporary file is removed so that none is left beside the target.
        if (n <= 0) {
            const int error = errno;
            ::unlinkat(folder.Get(), temporary.c_str(), 0);
            throw std::runtime_error("cannot write " + temporary + ": " + std::strerror(error));
        }
        done += static_cast<std::size_t>(n);
    }
    out.Reset();
    // renameat within one folder replaces the name atomically. On failure the temporary file is
    // removed and the old file stays as it was.
    if (::renameat(folder.Get(), temporary.c_str(), folder.Get(), name.c_str()) != 0) {
        const int error = errno;
        ::unlinkat(folder.Get(), temporary.c_str(), 0);
        throw std::runtime_error("cannot replace " + file.string() + ": " + std::strerror(error));
    }
}

// Reads the file only when every folder from / down to it, and the file itself, is owned by root
// or the caller and is not writable by anyone else, with sticky folders excepted. Returns nullopt
// when the folder cannot be resolved or the file does not exist.
std::optional<std::string> ReadOwnerOnlyFile(const std::filesystem::path& file, std::size_t limit) {
    std::error_code ec;
    // Links on the way are resolved once here; the walk below refuses any that
    // appears afterwards.
    const auto folder = std::filesystem::canonical(std::filesystem::absolute(file).parent_path(), ec);
    if (ec) return std::nullopt;
    UniqueFd at(OpenRetrying("/", O_PATH | O_DIRECTORY | O_CLOEXEC, 0));
    if (!at) throw std::runtime_error(std::string("cannot open /: ") + std::strerror(errno));
    CheckFolder(at.Get(), "/");
    std::filesystem::path walked = "/";
    // Each step opens one component relative to the previous one with O_NOFOLLOW and checks it
    // before going further, so a link put in place after canonical() is refused rather than
    // followed. For example, /etc/app/conf checks /, /etc and /etc/app.
    for (const auto& part : folder.relative_path()) {
        walked /= part;
        UniqueFd next(OpenAtRetrying(at.Get(), part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next) throw std::runtime_error("cannot open the folder " + walked.string() + ": " + std::strerror(errno));
        CheckFolder(next.Get(), walked.string());
        // The handle to the folder just checked replaces the previous handle, which is closed.
        at = std::move(next);
    }
    // O_NONBLOCK keeps a FIFO in the folder from blocking the open; the type check below then
    // refuses it.
    UniqueFd fd(OpenAtRetrying(at.Get(), file.filename().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd) {
        const int error = errno;
        if (error == ENOENT) return std::nullopt;
        if (error == ELOOP) throw std::runtime_error(file.string() + " is a symbolic link");
        throw std::runtime_error("cannot open " + file.string() + ": " + std::strerror(error));
    }
    struct stat info {};
    if (::fstat(fd.Get(), &info) != 0)
        throw std::runtime_error("cannot examine " + file.string() + ": " + std::strerror(errno));
    if (!S_ISREG(info.st_mode)) throw std::runtime_error(file.string() + " is not a plain file");
    if (!OwnedByRootOrUs(info))
        throw std::runtime_error(file.string() + " belongs to uid " + std::to_string(info.st_uid) + ", not to root");
    // Unlike a folder, the file gets no sticky exception: any group or other write bit makes it
    // refused.
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        throw std::runtime_error(file.string() + " may be written by others than its owner (mode " +
                                 Octal(info.st_mode) + ")");
    return ReadAll(fd.Get(), file, limit);
}

}  // namespace platform
