#pragma once
// The settings dialog's commands on the single Options row: read it into the
// console's options record and write the whole record back with one UPDATE.
// Plain store code, no widgets; every call opens and closes the options database.
// Save waits out a moment's lock of the service (kStoreBusyWait).
#include <string>

#include "console/common/StoreBusyWait.h"
#include "store/TOptionInfo.h"

class OptionsStore {
public:
    // busyWait: how long Save waits out a database held by another program
    // (tests shorten it).
    explicit OptionsStore(std::string optionsDatabase, BusyWait busyWait = kStoreBusyWait)
        : m_file(std::move(optionsDatabase)), m_busyWait(busyWait) {}

    // "SELECT * FROM 'Options';" into `options`. Throws StoreError.
    void Load(TOptionInfo& options) const;

    // Overwrites the row with every field of `options`. Throws StoreError, also
    // when the table holds no row, since then nothing would be kept.
    void Save(const TOptionInfo& options) const;

    // The UPDATE of all 22 columns; text values are stored exactly as given.
    static std::string UpdateSql(const TOptionInfo& options);

private:
    std::string m_file;
    BusyWait m_busyWait;
};
