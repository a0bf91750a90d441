/*
 * Answers each parsed agent request: CPU usage from a timed sample, and free disk space, file size
 * or folder size for a path opened below the configured roots. The three path requests share
 * OpenAndStat, which resolves the path through PathRoots, runs fstat() on the descriptor and
 * records refusals in the shared PathRefusalLog. Every later type check and measurement works on
 * that same descriptor, never on the path by name. Byte counts become whole binary units through
 * UnitsRoundedUp and UnitsRoundedDown. For folders, the FolderSizeCache status chooses between a
 * number, a busy line, a partial-size line and the cannot-measure line.
 */
#include "agent/AgentAnswers.h"

#include "protocol/AgentConversation.h"
#include "agent/CpuUsage.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

namespace {

constexpr int kKilobyteShift = 10;
constexpr int kMegabyteShift = 20;
constexpr int kGigabyteShift = 30;

// Maps a failed resolve outcome to its error line. Failed, and any other outcome not listed, falls
// to the cannot-measure line.
std::string ResolveError(PathRoots::Outcome outcome)
{
    switch (outcome) {
    case PathRoots::Outcome::NotAllowed:
        return std::string(kErrorPathNotAllowed);
    case PathRoots::Outcome::NotFound:
        return std::string(kErrorPathNotFound);
    case PathRoots::Outcome::Denied:
        return std::string(kErrorPermissionDenied);
    default:
        return std::string(kErrorCannotMeasure);
    }
}

// A path opened below its root together with its file status, or the error
// line to answer instead.
struct OpenedPath {
    UniqueFd fd;
    struct stat info {};
    std::string error;
};

// On success, fd is set and error is empty. On any failure, error is non-empty and fd is left
// unset, so callers must test error first. Only NotAllowed and Failed outcomes are logged as
// refusals.
OpenedPath OpenAndStat(const PathRoots& roots, const std::string& path, PathRefusalLog& refusals)
{
    OpenedPath opened;
    auto resolved = roots.Open(path);
    if (resolved.outcome != PathRoots::Outcome::Opened) {
        opened.error = ResolveError(resolved.outcome);
        // A path that does not exist or may not be read is an answer; one
        // refused or not opened at all is worth the administrator's eye.
        if (resolved.outcome == PathRoots::Outcome::NotAllowed || resolved.outcome == PathRoots::Outcome::Failed) {
            refusals.Refused(path, resolved.why);
        }
    } else if (::fstat(resolved.fd.Get(), &opened.info) != 0) {
        opened.error = std::string(kErrorCannotMeasure);
    } else {
        opened.fd = std::move(resolved.fd);
    }
    return opened;
}

} // namespace

std::uint64_t UnitsRoundedUp(std::uint64_t bytes, int shift)
{
    // Example with shift 10: 1025 bytes gives whole 1 and low bits 1025 & 1023 = 1, so the answer
    // is 2. 1024 bytes gives exactly 1, and 0 bytes gives 0.
    const std::uint64_t whole = bytes >> shift;
    return (bytes & ((std::uint64_t{1} << shift) - 1)) != 0 ? whole + 1 : whole;
}

std::uint64_t UnitsRoundedDown(std::uint64_t bytes, int shift)
{
    // Example with shift 30: 3 * 2^30 - 1 bytes gives 2, because any partial unit is dropped.
    return bytes >> shift;
}

AgentAnswers::AgentAnswers(const PathRoots& roots, std::chrono::milliseconds cpuWindow,
                           std::chrono::milliseconds folderBudget, std::size_t maxFolderWalks)
    : m_roots(roots), m_cpuWindow(cpuWindow), m_folders(folderBudget, maxFolderWalks)
{
}

std::string AgentAnswers::Answer(const AgentRequest& request)
{
    switch (request.Kind) {
    case RequestKind::CpuUsage:
        // MeasureCpuUsage returns an empty optional when no sample could be taken, and that case
        // answers with the cannot-measure line.
        if (const auto percent = MeasureCpuUsage(m_cpuWindow)) {
            return FormatCpuPercent(*percent);
        }
        return std::string(kErrorCannotMeasure);
    case RequestKind::DiskFree:
        return DiskFree(request.Argument);
    case RequestKind::FolderSize:
        return FolderSize(request.Argument);
    case RequestKind::FileSize:
        return FileSize(request.Argument);
    }
    // Reached only when Kind holds a value outside the four enumerators.
    return std::string(kErrorUnknownRequest);
}

void AgentAnswers::FlushHeldBackRefusals()
{
    m_refusals.FlushHeldBack();
}

std::string AgentAnswers::DiskFree(const std::string& path)
{
    const auto opened = OpenAndStat(m_roots, path, m_refusals);
    if (!opened.error.empty()) {
        return opened.error;
    }
    // A device node such as /dev/sda1 would report the device file system of
    // /dev, not the disk: the disk is named by a folder on it.
    if (!S_ISDIR(opened.info.st_mode) && !S_ISREG(opened.info.st_mode)) {
        return std::string(kErrorNotOnADisk);
    }
    struct statvfs fs {};
    // Uses fstatvfs on the same descriptor, so a regular file reports the file system it lies on.
    if (::fstatvfs(opened.fd.Get(), &fs) != 0) {
        return std::string(kErrorCannotMeasure);
    }
    // f_bavail counts the blocks free to unprivileged users, in units of f_frsize, and the product
    // is taken in 64 bits. Example: 1,000,000 blocks of 4096 bytes is 4,096,000,000 bytes, which
    // shifted right by 30 gives 3.
    const std::uint64_t bytes = static_cast<std::uint64_t>(fs.f_bavail) * fs.f_frsize;
    return std::to_string(UnitsRoundedDown(bytes, kGigabyteShift));
}

std::string AgentAnswers::FileSize(const std::string& path)
{
    const auto opened = OpenAndStat(m_roots, path, m_refusals);
    if (!opened.error.empty()) {
        return opened.error;
    }
    if (!S_ISREG(opened.info.st_mode)) {
        return std::string(kErrorNotAFile);
    }
    // An empty file answers "0", and a 1-byte file answers "1".
    return std::to_string(UnitsRoundedUp(static_cast<std::uint64_t>(opened.info.st_size), kKilobyteShift));
}

std::string AgentAnswers::FolderSize(const std::string& path)
{
    auto opened = OpenAndStat(m_roots, path, m_refusals);
    if (!opened.error.empty()) {
        return opened.error;
    }
    if (!S_ISDIR(opened.info.st_mode)) {
        return std::string(kErrorNotAFolder);
    }
    // The descriptor is moved into the cache, which is why opened is not const here.
    const auto size = m_folders.Bytes(std::move(opened.fd));
    switch (size.status) {
    case FolderSizeCache::Status::Measured:
        // Example: 1,048,577 bytes is one byte over 2^20, so the answer is 2.
        return std::to_string(UnitsRoundedUp(size.bytes, kMegabyteShift));
    case FolderSizeCache::Status::Busy:
        return std::string(kErrorBusy);
    case FolderSizeCache::Status::Partial:
        // Never a smaller number that could pass for the size.
        return std::string(kErrorPartialPrefix) + std::to_string(UnitsRoundedUp(size.bytes, kMegabyteShift)) +
               std::string(kErrorPartialSuffix);
    case FolderSizeCache::Status::Unreadable:
        // Unreadable leaves the switch and falls to the cannot-measure line below, as does any
        // status not listed.
        break;
    }
    return std::string(kErrorCannotMeasure);
}
