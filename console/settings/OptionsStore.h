#pragma once
// The settings dialog's commands on the single Options row: read it into the
// console's options record and write the whole record back (one UPDATE of the
// original columns, and one of the alerting columns where the store has them).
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

    // Overwrites the row with every field of `options`, in one transaction; the
    // alerting fields only where the store has their columns (an older store
    // keeps them out). Throws StoreError, also when the table holds no row,
    // since then nothing would be kept.
    void Save(const TOptionInfo& options) const;

    // Whether the Options table has every alerting column (orvane-setup adds
    // them to an older store). Throws StoreError.
    bool HasAlertColumns() const;

    // The UPDATE of all 22 columns; text values are stored exactly as given.
    static std::string UpdateSql(const TOptionInfo& options);
    // The UPDATE of the alerting columns.
    static std::string AlertUpdateSql(const TOptionInfo& options);

private:
    std::string m_file;
    BusyWait m_busyWait;
};
