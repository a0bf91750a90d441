#pragma once
// The main window's commands on the jobs database: the stored folder paths, add
// and delete a folder, the host rows of one folder, delete a host (with its
// failures), and the change flag. Plain store code, no widgets; every call opens
// and closes its database, waits out a moment's lock of the service
// (kStoreBusyWait) and throws StoreError on failure.
//
// A folder path is the captions from the root "Folders" down to the folder,
// joined by backslashes: Folders\Office\Servers in Folders.Name, with a trailing
// backslash in Jobs.Folder.
#include <cstdint>
#include <string>
#include <vector>

#include "console/common/StoreBusyWait.h"

// What deleting a folder takes with it.
struct FolderContents {
    int Subfolders = 0;  // folders below it, at any depth
    int Hosts = 0;       // distinct hosts filed in it or below it
};

struct HostRow {
    std::string Host;
    std::string CheckType;
    std::string IP;
    // What the check's state is found by (see CheckStateStore).
    bool Enabled = true;  // the host's "Enable check"
    std::int32_t CheckPort = 0;
    std::string CheckSend;
    std::string Folder;  // filled by CheckRows only
};

class FolderStore {
public:
    // busyWait: how long each statement waits out a database held by another
    // program (tests shorten it).
    explicit FolderStore(std::string jobsDatabase, BusyWait busyWait = kStoreBusyWait)
        : m_file(std::move(jobsDatabase)), m_busyWait(busyWait) {}

    // "Select * from 'Folders'": column 0 of every row, in table order.
    std::vector<std::string> FolderPaths() const;
    // Stores the folder path (without trailing backslash).
    void AddFolder(const std::string& path) const;
    // Deletes the folder's row, the rows of every folder below it and the Jobs
    // rows filed in any of them. Matching is exact and case-sensitive: Office
    // never touches Office2 or office. One transaction: all or nothing.
    void DeleteFolder(const std::string& path) const;
    // What DeleteFolder(path) would delete besides the folder itself.
    FolderContents CountContents(const std::string& path) const;
    // The Jobs rows filed in `folder` (path with trailing backslash), in table order.
    std::vector<HostRow> HostRows(const std::string& folder) const;
    // Every Jobs row of every folder (with its Folder), in table order.
    std::vector<HostRow> CheckRows() const;
    // Deletes every Jobs row of the host, in whatever folder.
    void DeleteHost(const std::string& host) const;
    // Deletes every failure row of the host in the errors database.
    static void DeleteHostFailures(const std::string& errorsDatabase, const std::string& host,
                                   BusyWait busyWait = kStoreBusyWait);

    // "UPDATE  'Update' SET UpdateKey =0" on the update database: the service
    // reloads its jobs at its next cycle.
    static void ClearChangeFlag(const std::string& updateDatabase, BusyWait busyWait = kStoreBusyWait);

private:
    std::string m_file;
    BusyWait m_busyWait;
};
