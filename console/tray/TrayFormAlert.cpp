// The tray form's alert window KMAlert2 and the controls it carries.
#include <QLabel>

#include "console/common/ClickLabel.h"
#include "console/common/ConsolePictures.h"
#include "console/tray/AlertWindow.h"
#include "console/tray/TrayForm.h"

namespace {

constexpr int kCaptionRight = 92;  // the captions end here
constexpr int kValueLeft = 98;
constexpr int kRowHeight = 17;

QLabel* AddLabel(QWidget* face, const char* name, const QString& text, const QRect& geometry,
                 Qt::Alignment alignment, bool bold) {
    auto* label = new QLabel(text, face);
    label->setObjectName(QString::fromLatin1(name));
    label->setGeometry(geometry);
    label->setAlignment(alignment | Qt::AlignVCenter);
    QFont font = label->font();
    font.setBold(bold);
    label->setFont(font);
    return label;
}

void SetTextColor(QLabel* label, const QColor& color) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

}  // namespace

void TForm1::BuildKMAlert2() {
    m_kmAlert2 = new TKMAlert(this);
    m_kmAlert2->setObjectName(QStringLiteral("KMAlert2"));
    m_kmAlert2->SetAlertSize(QSize(310, 153));
    m_kmAlert2->SetCloseDelay(kAlertCloseDelayMs);
    m_kmAlert2->SetForegroundColor(Qt::white);
    QWidget* face = m_kmAlert2->Face();
    const int width = m_kmAlert2->AlertSize().width();

    auto* header = new QLabel(face);
    header->setObjectName(QStringLiteral("Image43"));
    header->setGeometry(0, 0, width, 36);
    header->setPixmap(DrawAlertHeader(header->size()));

    QLabel* title = AddLabel(face, "sStickyLabel22", QStringLiteral("Orvane"), QRect(46, 8, 230, 20),
                             Qt::AlignLeft, true);
    SetTextColor(title, QColor(0xff, 0xf5, 0xd6));

    auto* close = new ClickLabel(face);
    close->setObjectName(QStringLiteral("Image1"));
    close->setGeometry(280, 5, 19, 18);
    close->setPixmap(DrawCloseIcon(close->size()));
    close->setCursor(Qt::PointingHandCursor);
    connect(close, &ClickLabel::clicked, this, &TForm1::Image1Click);

    const struct {
        const char* Caption;
        const char* CaptionText;
        const char* Value;
        int Row;
    } rows[] = {
        {"sStickyLabel20", "Host :", "sStickyLabel45", 40},
        {"sStickyLabel21", "IP Address :", "sStickyLabel51", 59},
        {"sStickyLabel23", "Port :", "sStickyLabel53", 78},
        {"sStickyLabel31", "Check type :", "sStickyLabel54", 97},
        {"sStickyLabel56", "Data :", "sStickyLabel57", 116},
    };
    for (const auto& row : rows) {
        AddLabel(face, row.Caption, QString::fromLatin1(row.CaptionText), QRect(0, row.Row, kCaptionRight, kRowHeight),
                 Qt::AlignRight, false);
        AddLabel(face, row.Value, QString(), QRect(kValueLeft, row.Row, width - kValueLeft - 8, kRowHeight),
                 Qt::AlignLeft, true);
    }

    auto* next = new ClickLabel(QStringLiteral("Next..."), face);
    next->setObjectName(QStringLiteral("sStickyLabel55"));
    QFont font = next->font();
    font.setBold(true);
    font.setUnderline(true);
    next->setFont(font);
    SetTextColor(next, QColor(0x40, 0x40, 0x40));
    next->move(248, 127);
    next->adjustSize();
    next->setCursor(Qt::PointingHandCursor);
    connect(next, &ClickLabel::clicked, this, &TForm1::sStickyLabel55Click);
}
