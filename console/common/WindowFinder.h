#pragma once
// Finding an open top-level window of the console by its caption, and bringing
// it to the front: the main window and the About box exist at most once.
#include <QString>

class QWidget;

// The visible top-level widget whose caption is exactly `caption`, or nullptr.
QWidget* FindTopLevelWindow(const QString& caption);
// Restores the window if minimised, raises it and gives it the focus.
void BringToFront(QWidget* window);
