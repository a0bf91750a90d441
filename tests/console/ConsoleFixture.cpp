/*
 * Builds a throw-away installation for the console tests inside a temporary folder. The
 * constructor points the registry, service and runtime paths of this process at that folder and
 * runs the installer. Only after that does it set the flag that Ok() reports. Environment() passes
 * the current values of those variables on to child programs. The database helpers open the errors
 * database afresh for each call.
 */
#include "ConsoleFixture.h"

#include <QDir>
#include <QFile>
#include <stdexcept>

#include "store/Database.h"
#include "store/Installer.h"

ConsoleFixture::ConsoleFixture() {
    // If the temporary folder could not be made, the fixture stays not Ok and nothing is installed
    // or redirected.
    if (!m_dir.isValid()) return;
    QDir(m_dir.path()).mkpath("runtime");
    // The XDG base directory rules expect the runtime folder to be readable and writable by its
    // owner only.
    QFile::setPermissions(m_dir.filePath("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // These are set in this process itself, so Install below and every later store call read the
    // redirected paths.
    qputenv("ORVANE_REGISTRY", m_dir.filePath("registry").toUtf8());
    qputenv("ORVANE_SERVICE_DIR", m_dir.filePath("services").toUtf8());
    qputenv("XDG_RUNTIME_DIR", m_dir.filePath("runtime").toUtf8());
    // What the console keeps per user (the main window's size) stays in here.
    qputenv("XDG_CONFIG_HOME", m_dir.filePath("config").toUtf8());
    InstallSettings settings;
    settings.Folder = InstallFolder().toStdString();
    // The progress callback discards every message.
    Install(settings, [](const std::string&) {});
    m_ok = true;
}

TScannerInfo ConsoleFixture::Info() const {
    TScannerInfo info;
    // This reads from whatever registry root is set at the time, so it throws after
    // RemoveInstallKey.
    if (!ReadInstallInfo(info)) throw std::runtime_error("no installation key");
    return info;
}

QProcessEnvironment ConsoleFixture::Environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The current values are copied rather than those from construction, so a later
    // RemoveInstallKey reaches the programs a test starts.
    for (const char* name : {"ORVANE_REGISTRY", "ORVANE_SERVICE_DIR", "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME"})
        env.insert(name, qEnvironmentVariable(name));
    return env;
}

void ConsoleFixture::RemoveInstallKey() {
    QDir(m_dir.path()).mkpath("empty-registry");
    // Only the variable changes; the first registry folder and its key stay on disk.
    qputenv("ORVANE_REGISTRY", m_dir.filePath("empty-registry").toUtf8());
}

void ConsoleFixture::InsertFailure(const std::string& host, const std::string& scanType, const std::string& date,
                                   const std::string& text, const std::string& ip, const std::string& port) {
    auto db = Database::Open(ErrorsDatabase().toStdString());
    // Every value goes through SqlText before it is spliced into the statement; Checked is left to
    // the table's default.
    db.Execute("INSERT INTO 'Errors' ( Host, IPAddress,ScanType,Port,ErrorDate,ErrorText) VALUES ('" + SqlText(host) +
               "','" + SqlText(ip) + "','" + SqlText(scanType) + "','" + SqlText(port) + "','" + SqlText(date) +
               "','" + SqlText(text) + "');");
}

int ConsoleFixture::CountChecked(const std::string& checked) const {
    auto db = Database::Open(ErrorsDatabase().toStdString());
    auto q = db.Prepare("SELECT COUNT(*) FROM Errors WHERE Checked='" + SqlText(checked) + "';");
    // It returns -1 when the query yields no row.
    return q.Step() ? q.ColumnInt(0) : -1;
}
