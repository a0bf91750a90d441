// The single-instance lock without $XDG_RUNTIME_DIR: it lives in a folder
// only this user can write, so a name planted in /tmp by someone else (or a
// link) can neither block nor redirect it.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "console/tray/SingleInstance.h"
#include "tests/support/ScratchFolder.h"

namespace {

namespace fs = std::filesystem;

TEST(SingleInstanceLock, WithoutARuntimeFolderIgnoresANamePlantedInTheTemporaryFolder) {
    ScratchFolder scratch;
    // A temporary folder of the test's own stands for /tmp.
    const fs::path tmp = scratch.Path() / "tmp";
    fs::create_directory(tmp);
    fs::permissions(tmp, fs::perms::all | fs::perms::sticky_bit);
    ::setenv("TMPDIR", tmp.c_str(), 1);
    ::unsetenv("XDG_RUNTIME_DIR");
    ::setenv("DISPLAY", ":97", 1);

    // Someone else got there first: the shared lock name is a link to elsewhere.
    const std::string planted =
        (tmp / ("orvane-Tallgrove-" + std::to_string(::getuid()) + "-:97.lock")).string();
    fs::create_symlink(scratch.Path() / "elsewhere", planted);

    SingleInstance first;
    ASSERT_EQ(first.TryAcquire(), SingleInstance::Result::Acquired) << first.Error();
    const fs::path folder = fs::path(first.LockFile()).parent_path();
    EXPECT_NE(folder, tmp);
    struct stat info {};
    ASSERT_EQ(::lstat(folder.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_uid, ::getuid());
    EXPECT_EQ(info.st_mode & 077, 0u) << "the lock's folder is open to others";
    EXPECT_FALSE(fs::exists(scratch.Path() / "elsewhere"));

    SingleInstance second;
    EXPECT_EQ(second.TryAcquire(), SingleInstance::Result::HeldElsewhere);
}

TEST(SingleInstanceLock, AFolderOfTheSameNameOpenToOthersIsNotUsed) {
    ScratchFolder scratch;
    const fs::path tmp = scratch.Path() / "tmp";
    fs::create_directory(tmp);
    ::setenv("TMPDIR", tmp.c_str(), 1);
    ::unsetenv("XDG_RUNTIME_DIR");
    ::setenv("HOME", (scratch.Path() / "home").c_str(), 1);
    fs::create_directory(scratch.Path() / "home");
    const fs::path shared = tmp / ("orvane-" + std::to_string(::getuid()));
    fs::create_directory(shared);
    fs::permissions(shared, fs::perms::all);  // anyone may write there

    SingleInstance lock;
    ASSERT_EQ(lock.TryAcquire(), SingleInstance::Result::Acquired) << lock.Error();
    EXPECT_EQ(fs::path(lock.LockFile()).parent_path(), scratch.Path() / "home/.cache/orvane");
}

}  // namespace
