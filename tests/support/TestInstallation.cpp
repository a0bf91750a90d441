/*
 * Installs a real store into a scratch folder while $ORVANE_REGISTRY points at a private registry,
 * and gives tests SQL access that retries on busy locks. m_scratch is declared first, so its path
 * exists before m_folder and m_registry are built from it. The variable is set before Install
 * runs, so the install writes into the private registry. The destructor restores the variable
 * first, and the scratch folder is removed afterwards along with its member.
 */
#include "tests/support/TestInstallation.h"

#include <chrono>
#include <thread>

#include <stdlib.h>

#include <stdexcept>

#include "store/Database.h"
#include "store/Installer.h"

TestInstallation::TestInstallation()
    : m_folder(m_scratch.Path() / "install"), m_registry(m_scratch.Path() / "registry") {
    // Keeps the old value so the destructor can tell an unset variable from one that was set.
    if (const char* old = std::getenv("ORVANE_REGISTRY")) {
        m_hadRegistry = true;
        m_oldRegistry = old;
    }
    ::setenv("ORVANE_REGISTRY", m_registry.c_str(), 1);
    InstallSettings settings;
    settings.Folder = m_folder;
    // Installer progress messages are discarded.
    Install(settings, [](const std::string&) {});
}

TestInstallation::~TestInstallation() {
    if (m_hadRegistry)
        ::setenv("ORVANE_REGISTRY", m_oldRegistry.c_str(), 1);
    else
        ::unsetenv("ORVANE_REGISTRY");
}

TScannerInfo TestInstallation::Info() const {
    TScannerInfo info;
    ReadInstallInfo(info);
    return info;
}

namespace {

// The test's own reads and writes wait out the locks of a service that runs
// meanwhile (on a busy machine its commits can outlast the store's short retry
// window); they are not what is tested. A statement refused as busy changed
// nothing, so it is simply run again.
template <class Access>
auto OutlastingBusy(const Access& access) {
    // The deadline is counted from the first attempt, on a clock that wall-time changes do not
    // move.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        try {
            return access();
        } catch (const StoreError& e) {
            // Errors other than busy, and busy errors after the deadline, propagate unchanged.
            if (!e.Busy() || std::chrono::steady_clock::now() > limit) throw;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace

void TestInstallation::Sql(const std::string& databaseFile, const std::string& sql) const {
    OutlastingBusy([&] {
        // Each attempt opens its own connection.
        auto db = Database::Open((m_folder / databaseFile).string());
        db.Execute(sql);
    });
}

void TestInstallation::AddJob(const std::string& host, const std::string& ip, const std::string& checkType,
                              int checkPort, int activeCheck, const std::string& checkSend) const {
    // Every value, integers too, goes in as a quoted literal; the constant fields fill the columns
    // this helper does not set.
    Sql(kJobsDatabaseFile,
        "INSERT INTO 'Jobs' VALUES ('Folders\\','" + std::to_string(activeCheck) + "','" + SqlText(host) + "','" +
            SqlText(ip) + "','0','0','','0','','0','','" + SqlText(checkType) + "','" + std::to_string(checkPort) +
            "','" + SqlText(checkSend) + "','');");
}

std::string TestInstallation::QueryText(const std::string& databaseFile, const std::string& sql) const {
    // The leading :: calls the free function below instead of this member.
    return OutlastingBusy([&] { return ::QueryText((m_folder / databaseFile).string(), sql); });
}

std::string QueryText(const std::string& path, const std::string& sql) {
    auto db = Database::Open(path);
    auto q = db.Prepare(sql);
    std::string out;
    while (q.Step()) {
        if (!out.empty()) out += '\n';
        // Two rows (a,b) and (c,d) give "a|b\nc|d"; no rows give an empty string.
        for (int i = 0; i < q.ColumnCount(); ++i) out += (i > 0 ? "|" : "") + q.ColumnText(i);
    }
    return out;
}
