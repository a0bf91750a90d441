#pragma once
// The reports window's commands on the failure table: the failures of one host
// between two days, and deleting listed rows. Plain store code, no widgets;
// every call opens and closes the errors database, waiting out a moment's lock
// of the service (kStoreBusyWait).
//
// A row is named by its rowid together with its host and date: two failures of
// one host recorded in the same second share host and date, and deleting one of
// them must leave the other.
#include <cstdint>
#include <string>
#include <vector>

#include "console/common/StoreBusyWait.h"

struct ReportRow {
    std::int64_t RowId = 0;
    std::string Host;       // Errors column 0
    std::string ScanType;   // Errors column 2
    std::string ErrorDate;  // Errors column 5, as stored
    std::string ErrorText;  // Errors column 4
};

class ReportStore {
public:
    // busyWait: how long each statement waits out a database held by another
    // program (tests shorten it).
    explicit ReportStore(std::string errorsDatabase, BusyWait busyWait = kStoreBusyWait)
        : m_file(std::move(errorsDatabase)), m_busyWait(busyWait) {}

    // The failures of `host` recorded from the start of day `firstDay` to the
    // end of day `lastDay` (both yyyy-MM-dd), in the order the database returns
    // them. A first day after the last gives none. Throws StoreError.
    std::vector<ReportRow> List(const std::string& host, const std::string& firstDay,
                                const std::string& lastDay) const;

    // Deletes exactly the given rows, in one transaction: a long list goes in one
    // write of the file rather than one per row, and a failure leaves every row
    // in place. Throws StoreError.
    void Delete(const std::vector<ReportRow>& rows) const;

    static std::string ListingSql(const std::string& host, const std::string& firstDay, const std::string& lastDay);
    static std::string DeleteSql(const ReportRow& row);

private:
    std::string m_file;
    BusyWait m_busyWait;
};
