/*
 * Builds the About dialog by hand at fixed positions: a product line, a fixed description, a
 * link-styled ClickLabel for the web address and a default OK button. Open is the entry point. It
 * raises any top-level window found by the About caption, or else creates a self-deleting,
 * non-modal box, fills it through SetProduct and SetAddress and raises it. A click on the address
 * passes the stored m_address to ShellOpen, and OK accepts the dialog.
 */
#include "console/common/AboutBox.h"

#include <QLabel>
#include <QPushButton>

#include "console/common/ClickLabel.h"
#include "console/common/ShellOpen.h"
#include "console/common/WindowFinder.h"

TForm8::TForm8(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint) {
    setObjectName(QStringLiteral("TForm8"));
    setWindowTitle(QString::fromLatin1(kAboutCaption));
    // The fixed 292×137 size matches the hard-coded positions below. The labels grow with
    // adjustSize, but the dialog does not.
    setFixedSize(292, 137);
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);

    // Starts empty until SetProduct fills it.
    m_sStickyLabel1 = new QLabel(this);
    m_sStickyLabel1->setObjectName(QStringLiteral("sStickyLabel1"));
    m_sStickyLabel1->move(15, 24);

    m_sStickyLabel2 = new QLabel(QStringLiteral("Monitoring of servers and workstations."), this);
    m_sStickyLabel2->setObjectName(QStringLiteral("sStickyLabel2"));
    m_sStickyLabel2->move(15, 43);
    m_sStickyLabel2->adjustSize();

    // Blue, underlined and with a hand cursor so the address reads as a link. Its text comes from
    // SetAddress.
    m_sStickyLabel3 = new ClickLabel(this);
    m_sStickyLabel3->setObjectName(QStringLiteral("sStickyLabel3"));
    m_sStickyLabel3->move(64, 72);
    m_sStickyLabel3->setCursor(Qt::PointingHandCursor);
    QPalette link = m_sStickyLabel3->palette();
    link.setColor(QPalette::WindowText, QColor(0x00, 0x33, 0xcc));
    m_sStickyLabel3->setPalette(link);
    QFont underlined = m_sStickyLabel3->font();
    underlined.setUnderline(true);
    m_sStickyLabel3->setFont(underlined);

    m_cxButton1 = new QPushButton(QStringLiteral("OK"), this);
    m_cxButton1->setObjectName(QStringLiteral("cxButton1"));
    m_cxButton1->setGeometry(104, 99, 75, 25);
    m_cxButton1->setDefault(true);  // Enter closes with OK; QDialog closes with Cancel on Esc

    connect(m_cxButton1, &QPushButton::clicked, this, &TForm8::cxButton1Click);
    connect(m_sStickyLabel3, &ClickLabel::clicked, this, &TForm8::sStickyLabel3Click);
}

void TForm8::SetProduct(const QString& displayName, const QString& version) {
    m_sStickyLabel1->setText(displayName + QStringLiteral(" Version ") + version);
    // adjustSize runs after each text change, because the label was placed without a size.
    m_sStickyLabel1->adjustSize();
}

void TForm8::SetAddress(const QString& address) {
    // Kept apart from the label text so the click opens exactly the address that was passed in.
    m_address = address;
    m_sStickyLabel3->setText(address);
    m_sStickyLabel3->adjustSize();
}

void TForm8::sStickyLabel3Click() { ShellOpen(m_address); }

void TForm8::cxButton1Click() { accept(); }

void TForm8::Open(const QString& displayName, const QString& version, const QString& webSite) {
    // The caption is the box's identity: any top-level window titled kAboutCaption counts as the
    // open box.
    if (QWidget* open = FindTopLevelWindow(QString::fromLatin1(kAboutCaption))) {
        BringToFront(open);
        return;
    }
    // Not modal: the tray, the alert window and the other windows stay usable, and
    // the caption keeps the box single.
    auto* about = new TForm8();
    // The box has no parent to own it, so WA_DeleteOnClose is what frees it once it is closed.
    about->setAttribute(Qt::WA_DeleteOnClose);
    about->SetProduct(displayName, version);
    about->SetAddress(webSite);
    about->show();
    BringToFront(about);
}
