/*
 * Searches the application's top-level widgets for a visible one by exact caption, and restores,
 * raises and activates a found window; a null window is ignored.
 */
#include "console/common/WindowFinder.h"

#include <QApplication>
#include <QWidget>

QWidget* FindTopLevelWindow(const QString& caption) {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->isVisible() && w->windowTitle() == caption) return w;
    }
    return nullptr;
}

void BringToFront(QWidget* window) {
    if (window == nullptr) return;
    if (window->isMinimized()) window->showNormal();
    window->raise();
    window->activateWindow();
}
