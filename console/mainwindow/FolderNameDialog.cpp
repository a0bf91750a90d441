/*
 * Builds the fixed-size "Folder name" dialog with a text box and Ok and Cancel buttons. Ok goes
 * through the overridden accept, which asks the optional accept check about the typed name. An
 * empty answer closes the dialog; any other answer is shown in a message box and the dialog stays
 * open.
 */
#include "console/mainwindow/FolderNameDialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "console/common/DialogKeys.h"
#include "console/common/MessageBox.h"

TForm6::TForm6(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint) {
    setObjectName(QStringLiteral("TForm6"));
    setFixedSize(253, 84);

    auto* label = new QLabel(QStringLiteral("Folder name :"), this);
    label->setObjectName(QStringLiteral("Label1"));
    label->setGeometry(10, 14, 80, 21);
    m_vv = new QLineEdit(this);
    m_vv->setObjectName(QStringLiteral("vv"));
    m_vv->setGeometry(92, 14, 151, 21);

    auto* ok = new QPushButton(QStringLiteral("Ok"), this);
    ok->setObjectName(QStringLiteral("Button1"));
    ok->setGeometry(88, 50, 75, 25);
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("Button2"));
    cancel->setGeometry(168, 50, 75, 25);
    // Connected to the override, so clicking Ok runs the accept check.
    connect(ok, &QPushButton::clicked, this, &TForm6::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* keys = new DialogKeys(this);
    // The dialog and each of its controls get the Enter and Esc handling, whichever of them has
    // focus.
    for (QObject* control : {static_cast<QObject*>(this), static_cast<QObject*>(m_vv), static_cast<QObject*>(ok),
                             static_cast<QObject*>(cancel)})
        keys->Attach(control);
}

QString TForm6::Name() const { return m_vv->text(); }

void TForm6::accept() {
    // With no check set the refusal is empty, so any name, even an empty one, is accepted.
    const QString refusal = m_acceptCheck ? m_acceptCheck(Name()) : QString();
    if (refusal.isEmpty()) {
        QDialog::accept();
        return;
    }
    MessageBox::Show(this, windowTitle(), refusal, MessageBox::Icon::Information, MessageBox::Buttons::Ok);
    // Focus returns to the text box with its text selected, ready to be retyped.
    m_vv->setFocus(Qt::OtherFocusReason);
    m_vv->selectAll();
}
