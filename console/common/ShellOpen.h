#pragma once
// What the console asks of the desktop shell: open a file, a web address or a
// "mailto:" link with the user's preferred program, and start a program without
// waiting for it. Neither reports failure: if nothing handles the target,
// nothing visible happens.
#include <QString>
#include <QStringList>

void ShellOpen(const QString& target);
// Starts `program` detached with `arguments`, `folder` as working directory.
// False when it could not be started.
bool StartDetached(const QString& program, const QStringList& arguments, const QString& folder);
