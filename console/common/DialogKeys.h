#pragma once
// The dialogs' key rule: Enter ends a dialog with OK and Esc with Cancel, in the
// dialog itself and in the controls it is attached to; the key is swallowed.
#include <QObject>

class QDialog;

class DialogKeys : public QObject {
    Q_OBJECT
public:
    explicit DialogKeys(QDialog* dialog);
    // Attaches the rule to a control of the dialog (or to the dialog itself).
    void Attach(QObject* control);
    // Attaches it to the dialog and to every control the dialog holds now; a
    // pop-up (menu, drop-down calendar) is a window of its own and keeps its keys.
    void AttachToAll();

    // True for Enter and Esc, which end `dialog`.
    static bool Handle(QDialog* dialog, int key);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QDialog* m_dialog;
};
