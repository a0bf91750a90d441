/*
 * Acts as an event filter on a dialog and its controls, turning an unmodified Enter into accept
 * and Esc into reject. As a child QObject of the dialog, it is deleted along with it.
 */
#include "console/common/DialogKeys.h"

#include <QDialog>
#include <QKeyEvent>

DialogKeys::DialogKeys(QDialog* dialog) : QObject(dialog), m_dialog(dialog) {}

void DialogKeys::Attach(QObject* control) { control->installEventFilter(this); }

void DialogKeys::AttachToAll() {
    Attach(m_dialog);
    for (QWidget* child : m_dialog->findChildren<QWidget*>()) {
        // Only children present at this call are attached; controls added later need their own
        // Attach.
        if (!child->isWindow()) Attach(child);
    }
}

bool DialogKeys::Handle(QDialog* dialog, int key) {
    switch (key) {
        case Qt::Key_Return:
        case Qt::Key_Enter: dialog->accept(); return true;
        case Qt::Key_Escape: dialog->reject(); return true;
        default: return false;
    }
}

bool DialogKeys::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Alt+Enter and other combinations belong to the controls' own commands.
        if ((key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier && Handle(m_dialog, key->key())) return true;
    }
    return QObject::eventFilter(watched, event);
}
