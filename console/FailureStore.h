#pragma once
// The console's commands on the failure table: mark every stored failure seen at
// start, and the poll that takes each unseen failure, marks it seen and hands it
// on. Plain store code, no widgets; every call opens and closes the database.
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
};

class FailureStore {
public:
    explicit FailureStore(std::string errorsDatabase) : m_file(std::move(errorsDatabase)) {}

    // "UPDATE  'Errors' SET Checked='1';" Waits out a moment's lock of the
    // service (kStoreBusyWait). Throws StoreError.
    void MarkAllErrorsChecked() const;

    // Reads the unseen failures in stored order; for each, marks it seen (with the
    // rows of the same host, check type and date) and then calls `show`. Returns
    // how many were handed on. Throws StoreError; what `show` throws passes through,
    // leaving the later failures unseen for the next poll. A busy database gets
    // only the short retry: the next poll comes soon, and the timer's poll must
    // not hold the console's window.
    int PollNewFailures(const std::function<void(const FailureRow&)>& show) const;

    static std::string MarkCheckedSql(const FailureRow& row);

private:
    std::string m_file;
};
