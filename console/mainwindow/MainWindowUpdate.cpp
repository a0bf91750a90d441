// The main window's update commands on the Update page: the version check and
// the download of the installer, which is started before the console ends so
// that it can replace the program.
//
// Both commands run on the window's thread; while they wait for the web site
// the window keeps answering, and a click on cxButton2 during a command stops
// it. Closing the window stops it too; a window deleted meanwhile is not
// touched again.
#include <QCoreApplication>
#include <QLocale>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

#include "console/common/MessageBox.h"
#include "console/mainwindow/MainWindow.h"
#include "console/update/UpdateCommands.h"
#include "console/update/VersionOrder.h"

#include <filesystem>

namespace {

QString Text(const std::string& text) { return QString::fromStdString(text); }

// The window was closed (or is gone) while a command waited.
bool Closed(const QPointer<TForm9>& window) { return window.isNull() || !window->isVisible(); }

}  // namespace

void TForm9::cxButton1Click() {
    if (m_updateCommand != nullptr) return;
    QPointer<TForm9> self(this);
    QCoreApplication::processEvents();
    if (!self) return;

    UpdateCommands commands(m_scannerInfo.WebSite, UpdateCommands::ConsoleFolder());
    m_updateCommand = &commands;
    m_cxButton1->setEnabled(false);
    const auto result = commands.CheckVersion([&] {
        if (Closed(self)) {
            commands.Cancel();
            return;
        }
        QCoreApplication::processEvents();
    });
    if (!self) return;
    m_updateCommand = nullptr;
    m_cxButton1->setEnabled(true);

    using Outcome = UpdateCommands::CheckResult::Outcome;
    switch (result.Result) {
    case Outcome::NoAnswer:
        // What an earlier check found is no longer known to hold.
        m_sStickyLabel19->setText(QStringLiteral("?.??"));
        m_cxButton2->setEnabled(false);
        if (!isVisible()) return;  // stopped by closing the window: nobody to tell
        MessageBox::Show(this, windowTitle(),
                         QStringLiteral("The check for a new version failed: ") + Text(result.Message) +
                             QStringLiteral("."),
                         MessageBox::Icon::Warning, MessageBox::Buttons::Ok);
        return;
    case Outcome::Untrusted:
        MessageBox::Show(this, windowTitle(), Text(result.Message), MessageBox::Icon::Error, MessageBox::Buttons::Ok);
        return;
    case Outcome::BadVersionFile:
        m_sStickyLabel19->setText(QString::fromLatin1(result.Version.data(), static_cast<int>(result.Version.size())));
        MessageBox::Show(this, windowTitle(), Text(result.Message), MessageBox::Icon::Error, MessageBox::Buttons::Ok);
        return;
    case Outcome::Offered:
        break;
    }
    m_sStickyLabel19->setText(QString::fromLatin1(result.Version.data(), static_cast<int>(result.Version.size())));
    m_offeredSize = result.Size;
    m_offeredVersion = result.Version;
    m_updateInfo = UpdateCommands::UpdateInfoOf(result);
    // Only a newer version is offered: an older one would take the installation back.
    const auto order = CompareVersions(result.Version, m_scannerInfo.Version);
    m_cxButton2->setEnabled(order.has_value() && *order > 0);
    m_cxButton2->repaint();
}

bool TForm9::AskToStartInstaller(const std::string& installerPath) {
    const std::string address = m_scannerInfo.WebSite + UpdateCommands::kInstallerPath;
    std::error_code error;
    const auto size = std::filesystem::file_size(installerPath, error);
    const bool encrypted = QString::fromStdString(address).startsWith(QStringLiteral("https://"), Qt::CaseInsensitive);
    QString question = QStringLiteral("Start the installer of version %1 now? The console ends while it runs.\n\n"
                                      "Size: %2 bytes\nFrom: %3\nSaved as: %4\n\n")
                           .arg(QString::fromLatin1(m_offeredVersion.data(), static_cast<int>(m_offeredVersion.size())),
                                error ? QStringLiteral("unknown") : QLocale::c().toString(static_cast<qulonglong>(size)),
                                Text(address), Text(installerPath));
    question += encrypted ? QStringLiteral("It came over an encrypted connection (https) from a server whose "
                                           "certificate was verified.")
                          : QStringLiteral("Warning: it came over an unencrypted connection (http). Anyone on the way "
                                           "could have changed it; start it only if you trust this network.");
    return MessageBox::Show(this, windowTitle(), question, encrypted ? MessageBox::Icon::Question : MessageBox::Icon::Warning,
                            MessageBox::Buttons::YesNo) == MessageBox::Answer::Yes;
}

void TForm9::cxButton2Click() {
    if (m_updateCommand != nullptr) {  // a click during a command stops it
        m_updateCommand->Cancel();
        return;
    }
    QPointer<TForm9> self(this);
    UpdateCommands commands(m_scannerInfo.WebSite, UpdateCommands::ConsoleFolder());
    m_updateCommand = &commands;
    m_cxButton1->setEnabled(false);
    const QString caption = m_cxButton2->text();
    m_cxButton2->setToolTip(QStringLiteral("Click to stop the download"));
    const std::int64_t offeredSize = m_offeredSize;
    commands.OfferedSize = offeredSize;

    const auto result = commands.DownloadInstaller(
        [&](std::int64_t received, std::int64_t contentLength) {
            if (Closed(self)) {
                commands.Cancel();
                return;
            }
            m_cxButton2->setText(
                Text(UpdateCommands::ProgressCaption(received, offeredSize > 0 ? offeredSize : contentLength)));
            QCoreApplication::processEvents();
        },
        [&] {
            if (Closed(self)) {
                commands.Cancel();
                return;
            }
            QCoreApplication::processEvents();
        });
    // A window deleted meanwhile: nothing more to show, nothing is started.
    if (!self) return;
    m_updateCommand = nullptr;
    m_cxButton1->setEnabled(true);
    m_cxButton2->setToolTip(QString());

    using Outcome = UpdateCommands::DownloadResult::Outcome;
    switch (result.Result) {
    case Outcome::Cancelled:
        m_cxButton2->setText(caption);
        return;
    case Outcome::Failed:
        // The caption keeps the last progress it showed.
        MessageBox::Show(this, windowTitle(), QString::fromLatin1(UpdateCommands::kDownloadFailed),
                         MessageBox::Icon::Information, MessageBox::Buttons::Ok);
        return;
    case Outcome::Untrusted:
    case Outcome::FileError:
        MessageBox::Show(this, windowTitle(), Text(result.Message), MessageBox::Icon::Error, MessageBox::Buttons::Ok);
        return;
    case Outcome::Downloaded:
        break;
    }
    // Nothing is started unasked; the console stays and the file is kept.
    if (!AskToStartInstaller(result.InstallerPath)) {
        m_cxButton2->setText(caption);
        return;
    }
    try {
        UpdateCommands::StartInstaller(result.InstallerPath);
    } catch (const std::exception& error) {
        MessageBox::Show(this, windowTitle(), QStringLiteral("The installer could not be started: ") + Text(error.what()),
                         MessageBox::Icon::Error, MessageBox::Buttons::Ok);
    }
    // The installer replaces the program: the console ends now, started or not.
    QCoreApplication::exit(0);
}
