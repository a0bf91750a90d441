/*
 * Keeps the main window's geometry and the splitter's state in an INI file under the user's
 * configuration folder, working the path out again on each call. Restore and Save both return
 * without touching the file when no path can be formed.
 */
#include "console/mainwindow/MainWindowMemory.h"

#include <QDir>
#include <QSettings>
#include <QSplitter>
#include <QWidget>

namespace {

const QString kGeometryKey = QStringLiteral("MainWindow/Geometry");
const QString kSplitterKey = QStringLiteral("MainWindow/Splitter");

}  // namespace

QString MainWindowMemory::File() {
    // Read anew on every call: QSettings' own user path is fixed at its first use.
    QString folder = qEnvironmentVariable("XDG_CONFIG_HOME");
    // An XDG_CONFIG_HOME that is relative is ignored, as the XDG base directory rules require, and
    // the HOME fallback is used instead.
    if (folder.isEmpty() || QDir::isRelativePath(folder)) {
        const QString home = qEnvironmentVariable("HOME");
        if (home.isEmpty()) return {};
        folder = home + QStringLiteral("/.config");
    }
    return folder + QStringLiteral("/orvane/console.ini");
}

void MainWindowMemory::Restore(QWidget* window, QSplitter* splitter) {
    const QString file = File();
    if (file.isEmpty()) return;
    const QSettings settings(file, QSettings::IniFormat);
    window->restoreGeometry(settings.value(kGeometryKey).toByteArray());
    splitter->restoreState(settings.value(kSplitterKey).toByteArray());
}

void MainWindowMemory::Save(const QWidget* window, const QSplitter* splitter) {
    const QString file = File();
    if (file.isEmpty()) return;
    QSettings settings(file, QSettings::IniFormat);
    settings.setValue(kGeometryKey, window->saveGeometry());
    settings.setValue(kSplitterKey, splitter->saveState());
}
