#pragma once
// The main window's size, place and splitter between folder tree and host list,
// kept per user between runs in $XDG_CONFIG_HOME/orvane/console.ini (else
// ~/.config/orvane/console.ini). Without either folder nothing is kept.
#include <QString>

class QSplitter;
class QWidget;

class MainWindowMemory {
public:
    // The file, or empty when neither XDG_CONFIG_HOME (absolute) nor HOME is set.
    static QString File();
    // Gives the window and the splitter what was saved; leaves them as they are
    // when nothing was.
    static void Restore(QWidget* window, QSplitter* splitter);
    static void Save(const QWidget* window, const QSplitter* splitter);
};
