#pragma once
// The question of "Acknowledge...": a note (may stay empty) and how long the
// acknowledgement holds, until the check recovers or until a time. A time that
// has passed is refused and the dialog stays open.
#include <QDialog>
#include <cstdint>
#include <optional>
#include <string>

class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QRadioButton;

class AcknowledgeDialog : public QDialog {
    Q_OBJECT
public:
    // `checks`: what is being acknowledged, as the dialog names it.
    AcknowledgeDialog(const QString& checks, QWidget* parent);

    std::string Note() const;
    // Seconds since 1970, none for until the recovery.
    std::optional<std::int64_t> Until() const;

    void accept() override;

private:
    QLineEdit* m_note = nullptr;
    QRadioButton* m_untilRecovery = nullptr;
    QRadioButton* m_untilTime = nullptr;
    QDateTimeEdit* m_untilEdit = nullptr;
};
