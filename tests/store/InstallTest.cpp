/*
 * Tests for the installer and the install key. Each test builds a TestInstallation with its own
 * registry root, where the key is a plain file of "Name=value" lines, and checks what Install
 * wrote to that key and to the databases. The tests cover running again over existing files,
 * refusing symbolic links in place of a database file, and how ReadInstallInfo builds full paths.
 * The setup program is run as a child process through a shell, which sets the current folder and
 * the registry root, to check its arguments and exit codes.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "platform/Registry.h"
#include "store/Database.h"
#include "store/Installer.h"
#include "store/TScannerInfo.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/TestInstallation.h"

namespace {

// The key's values file, relative to a registry root; the tests edit it line by line to drop or
// read values.
const std::filesystem::path kKeyFile = std::filesystem::path("HKEY_LOCAL_MACHINE/SOFTWARE/Kestrane/Orvane/values");

TEST(Installer, WritesTheKeyAndTheDatabasesWithTheirSingleRows) {
    TestInstallation install;
    const auto info = install.Info();
    // Path ends in a slash because each database path is that path and a file name joined without
    // a separator.
    EXPECT_EQ(info.Path, install.Folder().string() + "/");
    EXPECT_EQ(info.DisplayName, "Orvane");
    EXPECT_EQ(info.Version.size(), 4u);
    EXPECT_FALSE(info.WebSite.empty());
    EXPECT_FALSE(info.SupportEmail.empty());
    EXPECT_EQ(info.DatabasePath, info.Path + kJobsDatabaseFile);
    for (const auto& file : {info.DatabasePath, info.EDatabasePath, info.ODatabasePath, info.UDatabasePath})
        EXPECT_TRUE(std::filesystem::exists(file)) << file;
    // The one row of Options holds the defaults: ScanTimeOut 1 and DaysDeleteReport 30.
    EXPECT_EQ(install.QueryText(kOptionsDatabaseFile, "SELECT COUNT(*), ScanTimeOut, DaysDeleteReport FROM Options;"), "1|1|30");
    EXPECT_EQ(install.QueryText(kUpdateDatabaseFile, "SELECT COUNT(*), UpdateKey FROM 'Update';"), "1|0");
    // Column order as the readers take them by position.
    EXPECT_EQ(install.QueryText(kErrorsDatabaseFile, "SELECT group_concat(name) FROM pragma_table_info('Errors');"),
              "Host,IPAddress,ScanType,Port,ErrorText,ErrorDate,Checked");
}

TEST(Installer, NewErrorRowsAreUncheckedAndJobIntegersCompareAsNumbers) {
    TestInstallation install;
    // Checked is left out of the insert, so the count below shows that a new error row gets '0' by
    // default.
    install.Sql(kErrorsDatabaseFile,
                "INSERT INTO 'Errors' ( Host, IPAddress,ScanType,Port,ErrorDate,ErrorText) VALUES ('h','1.2.3.4','TCP','22','2026-01-01 10:00:00','TCP Server Error.');");
    EXPECT_EQ(install.QueryText(kErrorsDatabaseFile, "SELECT COUNT(*) FROM 'Errors' WHERE Checked='0';"), "1");
    // The last argument is ActiveCheck; the integer comparison on ActiveCheck=1 must pick out only
    // "on".
    install.AddJob("on", "1.1.1.1", "TCP", 22, 1);
    install.AddJob("off", "1.1.1.2", "TCP", 22, 0);
    EXPECT_EQ(install.QueryText(kJobsDatabaseFile, "SELECT Host FROM 'Jobs' WHERE ActiveCheck=1;"), "on");
}

TEST(Installer, RunningAgainKeepsEveryRowAndFile) {
    TestInstallation install;
    install.AddJob("kept", "10.0.0.1", "SSH", 22);
    install.Sql(kOptionsDatabaseFile, "UPDATE 'Options' SET ScanTimeOut=9;");
    install.Sql(kUpdateDatabaseFile, "UPDATE 'Update' SET UpdateKey=1;");
    // Checked is set to '1' here so the rerun can be seen to keep the value, not reset it to the
    // default.
    install.Sql(kErrorsDatabaseFile, "INSERT INTO Errors (Host, Checked) VALUES ('old', '1');");
    InstallSettings again;
    again.Folder = install.Folder();
    std::string said;
    // On existing files the installer reports that it checked their tables; every row added above
    // must still be there afterwards.
    Install(again, [&said](const std::string& line) { said += line + "\n"; });
    EXPECT_NE(said.find("checked tables of"), std::string::npos) << said;
    EXPECT_EQ(install.QueryText(kJobsDatabaseFile, "SELECT Host FROM Jobs;"), "kept");
    EXPECT_EQ(install.QueryText(kOptionsDatabaseFile, "SELECT COUNT(*), ScanTimeOut FROM Options;"), "1|9");
    EXPECT_EQ(install.QueryText(kUpdateDatabaseFile, "SELECT COUNT(*), UpdateKey FROM 'Update';"), "1|1");
    EXPECT_EQ(install.QueryText(kErrorsDatabaseFile, "SELECT Host, Checked FROM Errors;"), "old|1");
}

// The installation folder is writable by the console's users: a database name
// they replaced by a link (to a file that is not there yet, an existing file or
// a folder) is refused, and the link's target is neither created nor changed.
TEST(Installer, RefusesALinkInPlaceOfADatabaseAndLeavesItsTargetAlone) {
    struct Case {
        const char* name;
        bool targetExists;
        bool targetIsFolder;
    };
    const Case cases[] = {{"a missing file", false, false}, {"an existing file", true, false}, {"a folder", true, true}};
    for (const Case& c : cases) {
        TestInstallation install;  // its own registry root: a followed link writes no key of the machine
        ScratchFolder scratch;
        const auto folder = install.Folder();
        const auto target = scratch.Path() / "outside";
        // The database file is removed so that the link can take its name.
        std::filesystem::remove(folder / kErrorsDatabaseFile);
        if (c.targetIsFolder)
            std::filesystem::create_directory(target);
        else if (c.targetExists)
            std::ofstream(target) << "kept\n";
        std::filesystem::create_symlink(target, folder / kErrorsDatabaseFile);
        // The size is only taken for a regular target; for a folder or a missing target it stays 0
        // and is never compared.
        const auto sizeBefore = c.targetExists && !c.targetIsFolder ? std::filesystem::file_size(target) : 0;

        InstallSettings settings;
        settings.Folder = folder;
        std::string said;
        try {
            Install(settings, [&said](const std::string& line) { said += line + "\n"; });
            // Reaching this line means Install returned, which already counts as following the
            // link; the refusal must come as an exception.
            ADD_FAILURE() << c.name << ": the link was followed\n" << said;
        } catch (const std::exception& e) {
            EXPECT_NE(std::string(e.what()).find("is a symbolic link"), std::string::npos) << c.name << ": " << e.what();
        }
        EXPECT_EQ(std::filesystem::exists(target), c.targetExists) << c.name;
        if (c.targetIsFolder) {
            EXPECT_TRUE(std::filesystem::is_empty(target)) << c.name;
        } else if (c.targetExists) {
            EXPECT_EQ(std::filesystem::file_size(target), sizeBefore) << c.name;
        }
        EXPECT_TRUE(std::filesystem::is_symlink(folder / kErrorsDatabaseFile)) << c.name;
        // No SQLite journal next to the link shows that no write was started on the linked name.
        EXPECT_FALSE(std::filesystem::exists(folder / "errors.db-journal")) << c.name;
    }
}

TEST(InstallInfo, DatabaseNamesArePathAndValueConcatenatedUnchanged) {
    TestInstallation install;
    // The key is written in backslash form into the test's own registry root, where it lands in
    // kKeyFile.
    platform::RegistryKey::WriteValues("HKEY_LOCAL_MACHINE", "\\SOFTWARE\\Kestrane\\Orvane\\",
                                       {{"Path", "/opt/prog"}, {"EDatabasePath", "errors.db"}});
    std::filesystem::path file = install.Registry() / kKeyFile;
    // Drop two values to see that absent values read as empty.
    {
        std::ifstream in(file);
        std::string text, line;
        while (std::getline(in, line))
            if (line.rfind("WebSite=", 0) != 0 && line.rfind("SupportEmail=", 0) != 0) text += line + "\n";
        // A comment line and an empty line are put first to check that the reader skips them.
        std::ofstream(file, std::ios::trunc) << "# comment line\n\n" << text;
    }
    TScannerInfo info;
    ASSERT_TRUE(ReadInstallInfo(info));
    // Worked example: Path "/opt/prog" plus "errors.db" gives "/opt/progerrors.db", with no slash
    // added.
    EXPECT_EQ(info.EDatabasePath, "/opt/progerrors.db");
    EXPECT_EQ(info.WebSite, "");
    EXPECT_EQ(info.SupportEmail, "");
    EXPECT_EQ(info.DisplayName, "Orvane");
}

TEST(InstallInfo, AMissingKeyLeavesTheRecordEmptyAndIsNotCreated) {
    TestInstallation install;
    // The whole registry root is removed, so the key cannot be found at all.
    std::filesystem::remove_all(install.Registry());
    TScannerInfo info;
    EXPECT_FALSE(ReadInstallInfo(info));
    EXPECT_EQ(info.Path, "");
    EXPECT_EQ(info.ODatabasePath, "");
    // Reading a missing key must not create the registry root.
    EXPECT_FALSE(std::filesystem::exists(install.Registry()));
    // The description of the key names the file where the key would be found.
    EXPECT_NE(DescribeInstallKey().find((install.Registry() / kKeyFile).string()), std::string::npos);
}


// The installer program: a relative --path is taken from the current folder and
// written to the key as an absolute one; each failure has its exit code.
TEST(SetupProgram, RelativePathAndExitCodes) {
    ScratchFolder scratch;
    const auto registry = scratch.Path() / "registry";
    const auto work = scratch.Path() / "work dir";
    std::filesystem::create_directories(work);
    std::ofstream(work / "a-file") << "x";
    // The shell only sets the current folder and the registry root for the program.
    const auto run = [&](const std::string& arguments) {
        return RunProgram({"/bin/sh", "-c",
                           "cd \"$0\" && ORVANE_REGISTRY=\"$1\" exec \"$2\" " + arguments, work.string(),
                           registry.string(), ORVANE_SETUP});
    };
    struct Case {
        const char* arguments;
        int exitCode;
        const char* says;
    };
    // Usage errors exit with 2. A folder that cannot be created exits with 1; "a-file" is a
    // regular file, so no folder can be made below it.
    const Case refused[] = {
        {"", 2, "--path DIR is required"},
        {"--path", 2, "usage: orvane-setup --path DIR"},
        {"--bogus x", 2, "usage: orvane-setup --path DIR"},
        {"--path a-file/below", 1, "orvane-setup: cannot create folder"},
    };
    for (const Case& c : refused) {
        const auto r = run(c.arguments);
        EXPECT_EQ(r.ExitCode, c.exitCode) << c.arguments << "\n" << r.Output;
        EXPECT_NE(r.Output.find(c.says), std::string::npos) << c.arguments << "\n" << r.Output;
        // Whatever the refusal, no key is written.
        EXPECT_FALSE(std::filesystem::exists(registry / kKeyFile)) << c.arguments;
    }

    // The relative path with ".." must end up in the key as the absolute folder work/orvane with a
    // trailing slash.
    const auto r = run("--path ./inst/../orvane");
    ASSERT_EQ(r.ExitCode, 0) << r.Output;
    EXPECT_NE(r.Output.find("installation ready"), std::string::npos) << r.Output;
    const auto folder = work / "orvane";
    for (const char* file : {kJobsDatabaseFile, kErrorsDatabaseFile, kOptionsDatabaseFile, kUpdateDatabaseFile})
        EXPECT_TRUE(std::filesystem::exists(folder / file)) << file;
    std::ifstream key(registry / kKeyFile);
    std::string line, path;
    while (std::getline(key, line))
        if (line.rfind("Path=", 0) == 0) path = line.substr(5);
    EXPECT_EQ(path, folder.string() + "/");

    // --no-key makes the folder and the databases but no key; --key-only writes
    // the key for a folder it neither creates nor opens.
    std::filesystem::remove(registry / kKeyFile);
    const auto noKey = run("--no-key --path no-key");
    ASSERT_EQ(noKey.ExitCode, 0) << noKey.Output;
    EXPECT_TRUE(std::filesystem::exists(work / "no-key" / kOptionsDatabaseFile));
    EXPECT_FALSE(std::filesystem::exists(registry / kKeyFile));
    // --no-key and --key-only together are a usage error, exit code 2.
    EXPECT_EQ(run("--no-key --key-only --path x").ExitCode, 2);
    const auto keyOnly = run("--key-only --path /nonexistent/orvane-key-only");
    ASSERT_EQ(keyOnly.ExitCode, 0) << keyOnly.Output;
    // --key-only writes the key without creating the folder.
    EXPECT_FALSE(std::filesystem::exists("/nonexistent/orvane-key-only"));
    std::ifstream onlyKey(registry / kKeyFile);
    std::string keyText((std::istreambuf_iterator<char>(onlyKey)), std::istreambuf_iterator<char>());
    EXPECT_NE(keyText.find("Path=/nonexistent/orvane-key-only/\n"), std::string::npos) << keyText;
    // The database values hold only the file name; the full path comes from joining it with Path
    // when the key is read.
    EXPECT_NE(keyText.find("DatabasePath=jobs.db\n"), std::string::npos) << keyText;
}

}  // namespace
