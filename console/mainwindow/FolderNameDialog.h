#pragma once
// TForm6: asks for a folder name ("Folder name :"). Enter closes it with OK,
// Esc with Cancel, in the dialog, its text box and its buttons.
#include <QDialog>
#include <QString>
#include <functional>

class QLineEdit;
class QPushButton;

class TForm6 : public QDialog {
    Q_OBJECT
public:
    explicit TForm6(QWidget* parent = nullptr);
    QString Name() const;
    QLineEdit* vv() const { return m_vv; }
    // Called on OK with the name typed; a non-empty answer is shown as an
    // information box and the dialog stays open with the name, selected.
    void SetAcceptCheck(std::function<QString(const QString&)> check) { m_acceptCheck = std::move(check); }
    void accept() override;

private:
    QLineEdit* m_vv = nullptr;
    std::function<QString(const QString&)> m_acceptCheck;
};
