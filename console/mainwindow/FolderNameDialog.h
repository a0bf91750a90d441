#pragma once
// TForm6: asks for a folder name ("Folder name :"). Enter closes it with OK,
// Esc with Cancel, in the dialog, its text box and its buttons.
#include <QDialog>
#include <QString>

class QLineEdit;
class QPushButton;

class TForm6 : public QDialog {
    Q_OBJECT
public:
    explicit TForm6(QWidget* parent = nullptr);
    QString Name() const;
    QLineEdit* vv() const { return m_vv; }

private:
    QLineEdit* m_vv = nullptr;
};
