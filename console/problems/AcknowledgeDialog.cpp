/*
 * Builds the acknowledge question: a label naming the checks, a note line, and a choice between
 * "until it recovers" and a chosen local time. The time field is enabled only while its radio
 * button is checked. Note and Until read the answers after exec returns Accepted, and accept keeps
 * the dialog open when the time is not in the future.
 */
#include "console/problems/AcknowledgeDialog.h"

#include <QDateTime>
#include <QDateTimeEdit>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "console/common/MessageBox.h"

namespace {
// The time offered at first: the rest of a working day is a common wish.
constexpr int kOfferedHours = 4;
}  // namespace

AcknowledgeDialog::AcknowledgeDialog(const QString& checks, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("AcknowledgeDialog"));
    setWindowTitle(QStringLiteral("Acknowledge"));

    auto* what = new QLabel(checks, this);
    what->setObjectName(QStringLiteral("AckChecks"));
    what->setWordWrap(true);

    m_note = new QLineEdit(this);
    m_note->setObjectName(QStringLiteral("AckNoteEdit"));
    m_note->setPlaceholderText(QStringLiteral("what is known, what is being done (optional)"));

    m_untilRecovery = new QRadioButton(QStringLiteral("Until it recovers"), this);
    m_untilRecovery->setObjectName(QStringLiteral("AckUntilRecovery"));
    // Both radio buttons have this dialog as parent, so Qt's auto-exclusivity makes them one
    // group, with recovery checked by default.
    m_untilRecovery->setChecked(true);
    m_untilTime = new QRadioButton(QStringLiteral("Until"), this);
    m_untilTime->setObjectName(QStringLiteral("AckUntilTime"));
    // The offered time is fixed when the dialog is built, so a dialog left open for four hours
    // offers a time that is refused.
    m_untilEdit = new QDateTimeEdit(QDateTime::currentDateTime().addSecs(kOfferedHours * 3600), this);
    m_untilEdit->setObjectName(QStringLiteral("AckUntilEdit"));
    m_untilEdit->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm"));
    m_untilEdit->setCalendarPopup(true);
    // Starts disabled to match the default choice; the toggled connection below keeps the field
    // and the button in step both ways.
    m_untilEdit->setEnabled(false);
    connect(m_untilTime, &QRadioButton::toggled, m_untilEdit, &QWidget::setEnabled);

    auto* untilRow = new QHBoxLayout;
    untilRow->addWidget(m_untilTime);
    untilRow->addWidget(m_untilEdit, 1);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName(QStringLiteral("AckButtons"));
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Acknowledge"));
    connect(buttons, &QDialogButtonBox::accepted, this, &AcknowledgeDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &AcknowledgeDialog::reject);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Note :"), m_note);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(what);
    layout->addLayout(form);
    layout->addWidget(m_untilRecovery);
    layout->addLayout(untilRow);
    layout->addWidget(buttons);
    setMinimumWidth(380);
}

// Trimmed, so a note made only of spaces becomes empty.
std::string AcknowledgeDialog::Note() const { return m_note->text().trimmed().toStdString(); }

std::optional<std::int64_t> AcknowledgeDialog::Until() const {
    // With "until it recovers" chosen, the edit's value is ignored.
    if (!m_untilTime->isChecked()) return std::nullopt;
    return m_untilEdit->dateTime().toSecsSinceEpoch();
}

void AcknowledgeDialog::accept() {
    // A time equal to the present second is refused as well, not only one in the past.
    if (const auto until = Until(); until && *until <= QDateTime::currentSecsSinceEpoch()) {
        // Such an acknowledgement would hold for no cycle at all.
        MessageBox::Show(this, QStringLiteral("Orvane"), QStringLiteral("The time given has already passed."),
                         MessageBox::Icon::Warning, MessageBox::Buttons::Ok);
        // Returning without QDialog::accept keeps the dialog open, with the time field focused for
        // another try.
        m_untilEdit->setFocus();
        return;
    }
    QDialog::accept();
}
