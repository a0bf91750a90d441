#pragma once
// TForm8: the About box. Shows the product line and the web site address, which
// a click opens. Enter closes it with OK, Esc with Cancel.
#include <QDialog>
#include <QString>

class ClickLabel;
class QLabel;
class QPushButton;

inline constexpr const char* kAboutCaption = "About";

class TForm8 : public QDialog {
    Q_OBJECT
public:
    explicit TForm8(QWidget* parent = nullptr);

    // sStickyLabel1 := displayName + " Version " + version; the address is shown
    // in sStickyLabel3 and kept for its click.
    void SetProduct(const QString& displayName, const QString& version);
    void SetAddress(const QString& address);
    QString Address() const { return m_address; }

    // The About box: brings an open one to the front, or opens a new one (not
    // modal, deleted when closed) with the product line and the address.
    static void Open(const QString& displayName, const QString& version, const QString& webSite);

    void sStickyLabel3Click();
    void cxButton1Click();

private:
    QLabel* m_sStickyLabel1 = nullptr;
    QLabel* m_sStickyLabel2 = nullptr;
    ClickLabel* m_sStickyLabel3 = nullptr;
    QPushButton* m_cxButton1 = nullptr;
    QString m_address;
};
