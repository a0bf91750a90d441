#pragma once
// A real installation in a fresh temporary folder: the four database files made
// by the installer, and a registry root of its own that $ORVANE_REGISTRY points
// at for as long as the object lives. Removed again on destruction.
#include <filesystem>
#include <string>

#include "store/TScannerInfo.h"
#include "tests/support/ScratchFolder.h"

class TestInstallation {
public:
    TestInstallation();
    ~TestInstallation();
    TestInstallation(const TestInstallation&) = delete;
    TestInstallation& operator=(const TestInstallation&) = delete;

    const std::filesystem::path& Root() const { return m_scratch.Path(); }        // temp folder
    const std::filesystem::path& Folder() const { return m_folder; }    // installation folder
    const std::filesystem::path& Registry() const { return m_registry; }
    TScannerInfo Info() const;  // as ReadInstallInfo fills it

    // Runs SQL text on one of the databases (file name relative to the folder),
    // waiting out (for up to 20 s) the locks of a service that runs meanwhile.
    void Sql(const std::string& databaseFile, const std::string& sql) const;
    // Adds one Jobs row; integers are given as SQL literals (e.g. "1", "NULL").
    void AddJob(const std::string& host, const std::string& ip, const std::string& checkType, int checkPort,
                int activeCheck = 1, const std::string& checkSend = "") const;
    // The rows of a query (file name relative to the folder), as QueryText below.
    std::string QueryText(const std::string& databaseFile, const std::string& sql) const;

private:
    ScratchFolder m_scratch;
    std::filesystem::path m_folder;
    std::filesystem::path m_registry;
    std::string m_oldRegistry;
    bool m_hadRegistry = false;
};

// The rows of a query on the database file `path`: columns joined by '|', rows
// by '\n'. Throws StoreError.
std::string QueryText(const std::string& path, const std::string& sql);

