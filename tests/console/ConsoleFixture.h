#pragma once
// A throw-away installation for the console's tests: a temporary folder with the
// four database files and the installation key made by the real installer, a
// private registry root, service folder and runtime folder (set in the
// environment of this process and of the programs it starts).
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>
#include <string>

#include "store/TScannerInfo.h"

class ConsoleFixture {
public:
    ConsoleFixture();  // installs; QVERIFY-style checks are the caller's

    bool Ok() const { return m_ok; }
    QString Root() const { return m_dir.path(); }
    QString InstallFolder() const { return m_dir.filePath("install"); }
    QString ErrorsDatabase() const { return InstallFolder() + "/errors.db"; }
    TScannerInfo Info() const;  // as the installation key gives it
    // The environment for programs started by a test.
    QProcessEnvironment Environment() const;
    // Points the registry root at an empty folder: no installation key.
    void RemoveInstallKey();

    void InsertFailure(const std::string& host, const std::string& scanType, const std::string& date,
                       const std::string& text, const std::string& ip = "127.0.0.1", const std::string& port = "80");
    int CountChecked(const std::string& checked) const;

private:
    QTemporaryDir m_dir;
    bool m_ok = false;
};
