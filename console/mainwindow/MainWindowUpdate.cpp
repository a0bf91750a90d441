// The main window's update commands on the Update page: the version check and
// the download of the installer, which is started before the console ends so
// that it can replace the program.
//
// Both commands run on the window's thread; while they wait for the web site
// the window keeps answering, and a click on cxButton2 during a command stops
// it. Closing the window stops it too; a window deleted meanwhile is not
// touched again.
#include <QCoreApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

#include "console/common/MessageBox.h"
#include "console/mainwindow/MainWindow.h"
#include "console/update/UpdateCommands.h"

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
    m_updateInfo = UpdateCommands::UpdateInfoOf(result);
    // Any other version is offered, an older one too; the button stays enabled
    // for as long as the window is open.
    if (result.Version != m_scannerInfo.Version) {
        m_cxButton2->setEnabled(true);
        m_cxButton2->repaint();
    }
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
    try {
        UpdateCommands::StartInstaller(result.InstallerPath);
    } catch (const std::exception& error) {
        MessageBox::Show(this, windowTitle(), QStringLiteral("The installer could not be started: ") + Text(error.what()),
                         MessageBox::Icon::Error, MessageBox::Buttons::Ok);
    }
    // The installer replaces the program: the console ends now, started or not.
    QCoreApplication::exit(0);
}
