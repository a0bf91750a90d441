#include "console/common/ShellOpen.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

void ShellOpen(const QString& target) {
    if (target.isEmpty()) return;
    // A local file is opened as a file; anything else ("https://...", "mailto:...",
    // a bare host name) the way a browser's address bar reads it.
    const QUrl url = QFileInfo::exists(target) ? QUrl::fromLocalFile(target) : QUrl::fromUserInput(target);
    QDesktopServices::openUrl(url);
}

bool StartDetached(const QString& program, const QStringList& arguments, const QString& folder) {
    return QProcess::startDetached(program, arguments, folder);
}
