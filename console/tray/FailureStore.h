#pragma once
// The console's commands on the failure table: mark every stored failure seen at
// start, and the poll that takes each unseen failure, marks it seen and hands it
// on. Plain store code, no widgets; every call opens and closes the database.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct FailureRow {
    std::string Host;
    std::string IPAddress;
    std::string ScanType;
    std::string Port;
    std::string ErrorText;
    std::string ErrorDate;
    std::int64_t RowId = 0;  // where it is stored, 0 when not read from the table
};

class FailureStore {
public:
    explicit FailureStore(std::string errorsDatabase) : m_file(std::move(errorsDatabase)) {}

    // "UPDATE  'Errors' SET Checked='1';" Waits out a moment's lock of the
    // service (kStoreBusyWait). Throws StoreError.
    void MarkAllErrorsChecked() const;

    // Reads the unseen failures in stored order, marks them seen and then calls
    // `show` for each. Returns how many were handed on. Reading and marking are
    // one transaction, the rows marked by one statement under its write lock:
    // after an outage of thousands of jobs, a row-by-row commit with a search
    // of the whole table per row held the console's window for minutes.
    // Throws StoreError, leaving every unseen failure for the next
    // poll; what `show` throws passes through, and the later failures of this
    // poll are not shown. A busy database gets only the short retry: the next
    // poll comes soon, and the timer's poll must not hold the console's window.
    int PollNewFailures(const std::function<void(const FailureRow&)>& show) const;

private:
    std::string m_file;
};
