#include "console/settings/SettingsDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStackedWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <climits>

#include "alerting/MailSettingsTest.h"
#include "console/common/DialogKeys.h"
#include "console/common/DialogPictures.h"
#include "console/common/MessageBox.h"
#include "console/common/StoredText.h"
#include "console/settings/AutostartEntry.h"
#include "console/settings/OptionsStore.h"
#include "console/settings/TestMailSender.h"
#include "store/Database.h"

namespace {

const QString kBoxCaption = QStringLiteral("Orvane");

// The page tree's nodes in order, with the notebook page each shows.
struct Node {
    const char* caption;
    SettingsPage page;
};
constexpr Node kNodes[] = {
    {"Monitor", SettingsPage::Monitor},          {"Update", SettingsPage::Update},
    {"Proxy-server", SettingsPage::ProxyServer}, {"Reports", SettingsPage::Reports},
    {"Service", SettingsPage::Service},          {"Mail Server Settings", SettingsPage::MailServer},
};

constexpr int kPageRole = Qt::UserRole;

QString Q(const std::string& text) { return QString::fromStdString(text); }
std::string S(const QLineEdit* edit) { return edit->text().toStdString(); }
std::int32_t Flag(const QAbstractButton* button) { return button->isChecked() ? 1 : 0; }

template <typename T>
T* Named(T* widget, const char* name) {
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

QSpinBox* SpinEdit(const char* name, int maximum, int value, QWidget* parent) {
    auto* spin = Named(new QSpinBox(parent), name);
    spin->setRange(0, maximum);
    spin->setValue(value);
    spin->setFixedWidth(80);
    return spin;
}

// Sets both radio buttons of a frame as stored: each is checked when its value
// is not 0, so none or both may stand checked until the user picks one.
void SetRadioPair(QRadioButton* first, bool firstOn, QRadioButton* second, bool secondOn) {
    first->setAutoExclusive(false);
    second->setAutoExclusive(false);
    first->setChecked(firstOn);
    second->setChecked(secondOn);
    first->setAutoExclusive(true);
    second->setAutoExclusive(true);
}

// A password box shows dots; the button beside it shows what is typed while it
// is down. Both in one row.
QWidget* MaskedWithShowButton(QLineEdit* password, QWidget* parent) {
    password->setEchoMode(QLineEdit::Password);
    auto* show = new QToolButton(parent);
    show->setObjectName(password->objectName() + QStringLiteral("Show"));
    show->setText(QStringLiteral("Show"));
    show->setToolTip(QStringLiteral("Show the password"));
    show->setCheckable(true);
    show->setFocusPolicy(Qt::TabFocus);
    QObject::connect(show, &QToolButton::toggled, password, [password](bool shown) {
        password->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
    });
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(password, 1);
    layout->addWidget(show);
    return row;
}

}  // namespace

TForm3::TForm3(TOptionInfo& options, std::string optionsDatabase, QWidget* parent)
    : QDialog(parent), m_options(options), m_optionsDatabase(std::move(optionsDatabase)) {
    setObjectName(QStringLiteral("TForm3"));
    setWindowTitle(QString::fromLatin1(kTraySettingsCaption));
    setFixedSize(569, 406);
    QFont small = font();
    small.setPointSize(8);
    setFont(small);
    // A top-level window of its own, with its own task-bar entry.
    setWindowFlag(Qt::Window, true);

    m_sTreeView1 = Named(new QTreeWidget(this), "sTreeView1");
    m_sTreeView1->setGeometry(8, 8, 176, 358);
    m_sTreeView1->setHeaderHidden(true);
    m_sTreeView1->setRootIsDecorated(false);
    m_sTreeView1->setMouseTracking(true);  // hot tracking
    m_sTreeView1->setExpandsOnDoubleClick(false);
    m_sTreeView1->setIconSize(QSize(16, 16));
    const PagePicture nodePictures[] = {PagePicture::Monitor, PagePicture::Update,  PagePicture::Proxy,
                                        PagePicture::Reports, PagePicture::Service, PagePicture::Mail};
    for (size_t i = 0; i < std::size(kNodes); ++i) {
        auto* node = new QTreeWidgetItem(m_sTreeView1, {QString::fromLatin1(kNodes[i].caption)});
        node->setData(0, kPageRole, static_cast<int>(kNodes[i].page));
        node->setIcon(0, QIcon(DrawPagePicture(nodePictures[i], 16)));
    }
    m_sTreeView1->expandAll();

    m_notebook1 = Named(new QStackedWidget(this), "Notebook1");
    m_notebook1->setGeometry(192, 8, 369, 358);
    BuildMonitorPage();
    BuildUpdatePage();
    BuildReportsPage();
    BuildServicePage();
    BuildProxyPage();
    BuildMailPage();

    m_cxButton1 = Named(new QPushButton(QStringLiteral("\u041e\u043a"), this), "cxButton1");  // Cyrillic O and k
    m_cxButton2 = Named(new QPushButton(QStringLiteral("Close"), this), "cxButton2");
    m_cxButton3 = Named(new QPushButton(QStringLiteral("Apply"), this), "cxButton3");
    m_cxButton1->setGeometry(317, 373, 78, 26);
    m_cxButton2->setGeometry(400, 373, 78, 26);
    m_cxButton3->setGeometry(483, 373, 78, 26);
    m_cxButton1->setDefault(true);
    connect(m_cxButton1, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_cxButton2, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_cxButton3, &QPushButton::clicked, this, &TForm3::cxButton3Click);

    connect(m_sTreeView1, &QTreeWidget::currentItemChanged, this, &TForm3::sTreeView1Click);
    connect(m_cxCheckBox2, &QCheckBox::clicked, this, &TForm3::cxCheckBox2Click);
    connect(m_cxRadioButton1, &QRadioButton::clicked, this, &TForm3::cxRadioButton1Click);
    connect(m_cxRadioButton2, &QRadioButton::clicked, this, &TForm3::cxRadioButton2Click);
    connect(m_cxCheckBox3, &QCheckBox::clicked, this, &TForm3::cxCheckBox3Click);
    connect(m_cxCheckBox7, &QCheckBox::clicked, this, &TForm3::cxCheckBox7Click);
    connect(m_cxButton4, &QPushButton::clicked, this, &TForm3::cxButton4Click);

    // The notebook shows the SMTP-server page when the dialog is made.
    {
        const QSignalBlocker quiet(m_sTreeView1);
        m_sTreeView1->setCurrentItem(NodeOfPage(SettingsPage::MailServer));
    }
    m_notebook1->setCurrentIndex(static_cast<int>(SettingsPage::MailServer));
    (new DialogKeys(this))->AttachToAll();  // FormKeyPress: Enter saves from any control, Esc cancels
}

QWidget* TForm3::BuildPage(SettingsPage page, const QString& title) {
    auto* sheet = new QWidget;
    sheet->setObjectName(QStringLiteral("Page%1").arg(static_cast<int>(page)));
    auto* header = new QLabel(sheet);
    header->setObjectName(sheet->objectName() + QStringLiteral("Header"));
    header->setFixedHeight(44);
    header->setPixmap(DrawPageHeader(QSize(369, 44)));
    header->setScaledContents(true);
    const PagePicture pictures[] = {PagePicture::Monitor, PagePicture::Update, PagePicture::Reports,
                                    PagePicture::Service, PagePicture::Proxy,  PagePicture::Mail};
    auto* icon = new QLabel(header);
    icon->setPixmap(DrawPagePicture(pictures[static_cast<int>(page)], 32));
    icon->setGeometry(8, 6, 32, 32);
    auto* caption = new QLabel(title, header);
    caption->setObjectName(sheet->objectName() + QStringLiteral("Title"));
    QFont font = caption->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.3);
    caption->setFont(font);
    QPalette white = caption->palette();
    white.setColor(QPalette::WindowText, Qt::white);
    caption->setPalette(white);
    caption->setGeometry(50, 6, 300, 32);

    auto* content = new QWidget(sheet);
    auto* layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(header);
    layout->addWidget(content, 1);
    m_notebook1->insertWidget(static_cast<int>(page), sheet);
    return content;
}

void TForm3::BuildMonitorPage() {
    QWidget* page = BuildPage(SettingsPage::Monitor, QStringLiteral("Monitor"));
    m_cxCheckBox1 = Named(new QCheckBox(QStringLiteral("Enable monitor"), page), "cxCheckBox1");
    m_cxCheckBox1->setChecked(true);
    m_cxSpinEdit4 = SpinEdit("cxSpinEdit4", INT_MAX, 1, page);
    auto* every = new QHBoxLayout;
    every->addWidget(new QLabel(QStringLiteral("Check every"), page));
    every->addWidget(m_cxSpinEdit4);
    every->addWidget(new QLabel(QStringLiteral("min."), page));
    every->addStretch(1);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(14, 14, 14, 8);
    layout->addWidget(m_cxCheckBox1);
    layout->addSpacing(6);
    layout->addLayout(every);
    layout->addStretch(1);
}

void TForm3::BuildUpdatePage() {
    QWidget* page = BuildPage(SettingsPage::Update, QStringLiteral("Update"));
    auto* frame = new QGroupBox(QStringLiteral(" Run mode "), page);
    frame->setObjectName(QStringLiteral("cxGroupBox2"));
    m_cxRadioButton3 = Named(new QRadioButton(QStringLiteral("Automatically"), frame), "cxRadioButton3");
    m_cxRadioButton4 = Named(new QRadioButton(QStringLiteral("Manually"), frame), "cxRadioButton4");
    m_cxRadioButton4->setChecked(true);
    auto* inner = new QVBoxLayout(frame);
    inner->addWidget(m_cxRadioButton3);
    inner->addWidget(m_cxRadioButton4);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(14, 14, 14, 8);
    layout->addWidget(frame);
    layout->addStretch(1);
}

void TForm3::BuildReportsPage() {
    QWidget* page = BuildPage(SettingsPage::Reports, QStringLiteral("Reports"));
    m_cxCheckBox4 = Named(new QCheckBox(QStringLiteral("Delete reports after "), page), "cxCheckBox4");
    m_cxSpinEdit2 = SpinEdit("cxSpinEdit2", INT_MAX, 0, page);
    auto* row = new QHBoxLayout;
    row->addWidget(m_cxCheckBox4);
    row->addWidget(m_cxSpinEdit2);
    row->addWidget(new QLabel(QStringLiteral("days"), page));
    row->addStretch(1);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(14, 14, 14, 8);
    layout->addLayout(row);
    layout->addStretch(1);
}

void TForm3::BuildServicePage() {
    QWidget* page = BuildPage(SettingsPage::Service, QStringLiteral("Service"));
    m_cxCheckBox5 =
        Named(new QCheckBox(QStringLiteral("Launch application on computer startup"), page), "cxCheckBox5");
    m_cxCheckBox5->setChecked(true);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(14, 14, 14, 8);
    layout->addWidget(m_cxCheckBox5);
    layout->addStretch(1);
}

void TForm3::BuildProxyPage() {
    QWidget* page = BuildPage(SettingsPage::ProxyServer, QStringLiteral("Proxy-server"));
    auto* text = new QLabel(QStringLiteral("If you are using proxy server for Internet connection, check the\n"
                                           "corresponding box and specify its settings bellow."),
                            page);
    text->setObjectName(QStringLiteral("sLabel10"));
    text->setWordWrap(true);
    m_cxCheckBox2 = Named(new QCheckBox(QStringLiteral("User proxy-server"), page), "cxCheckBox2");

    auto* frame = new QGroupBox(QStringLiteral(" Proxy server settings "), page);
    frame->setObjectName(QStringLiteral("cxGroupBox1"));
    m_cxRadioButton1 = Named(new QRadioButton(QStringLiteral("Automatically detect the proxy server settings"), frame),
                             "cxRadioButton1");
    m_cxRadioButton1->setChecked(true);
    m_cxRadioButton2 =
        Named(new QRadioButton(QStringLiteral("Use specified proxy server settings"), frame), "cxRadioButton2");
    m_cxTextEdit1 = Named(new QLineEdit(frame), "cxTextEdit1");
    m_cxSpinEdit1 = SpinEdit("cxSpinEdit1", 65535, 80, frame);
    m_cxCheckBox3 = Named(new QCheckBox(QStringLiteral("Use authentification"), frame), "cxCheckBox3");
    m_cxTextEdit2 = Named(new QLineEdit(frame), "cxTextEdit2");
    m_cxTextEdit3 = Named(new QLineEdit(frame), "cxTextEdit3");
    for (QWidget* w : {static_cast<QWidget*>(m_cxTextEdit1), static_cast<QWidget*>(m_cxSpinEdit1),
                       static_cast<QWidget*>(m_cxTextEdit2), static_cast<QWidget*>(m_cxTextEdit3)})
        w->setEnabled(false);

    auto* address = new QHBoxLayout;
    address->addWidget(new QLabel(QStringLiteral("Address :"), frame));
    address->addWidget(m_cxTextEdit1, 1);
    address->addSpacing(6);
    address->addWidget(new QLabel(QStringLiteral("Port :"), frame));
    address->addWidget(m_cxSpinEdit1);
    auto* login = new QFormLayout;
    login->addRow(QStringLiteral("User name :"), m_cxTextEdit2);
    login->addRow(QStringLiteral("Password :"), MaskedWithShowButton(m_cxTextEdit3, frame));
    auto* inner = new QVBoxLayout(frame);
    inner->setSpacing(4);
    inner->addWidget(m_cxRadioButton1);
    inner->addWidget(m_cxRadioButton2);
    inner->addLayout(address);
    inner->addWidget(m_cxCheckBox3);
    inner->addLayout(login);

    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(10, 8, 10, 4);
    layout->setSpacing(4);
    layout->addWidget(text);
    layout->addWidget(m_cxCheckBox2);
    layout->addWidget(frame);
    layout->addStretch(1);
}

void TForm3::BuildMailPage() {
    QWidget* page = BuildPage(SettingsPage::MailServer, QStringLiteral("SMTP-server"));
    m_cxTextEdit7 = Named(new QLineEdit(page), "cxTextEdit7");
    m_cxCheckBox7 = Named(new QCheckBox(QStringLiteral("Use authentification"), page), "cxCheckBox7");
    m_cxTextEdit8 = Named(new QLineEdit(page), "cxTextEdit8");
    m_cxTextEdit9 = Named(new QLineEdit(page), "cxTextEdit9");
    m_cxTextEdit4 = Named(new QLineEdit(page), "cxTextEdit4");
    m_cxTextEdit5 = Named(new QLineEdit(page), "cxTextEdit5");
    m_cxSpinEdit3 = SpinEdit("cxSpinEdit3", INT_MAX, 0, page);
    m_cxButton4 = Named(new QPushButton(QStringLiteral("Check settings..."), page), "cxButton4");

    auto* form = new QFormLayout;
    form->setVerticalSpacing(5);
    form->addRow(QStringLiteral("SMTP-server :"), m_cxTextEdit7);
    form->addRow(QString(), m_cxCheckBox7);
    form->addRow(QStringLiteral("User name :"), m_cxTextEdit8);
    form->addRow(QStringLiteral("Password :"), MaskedWithShowButton(m_cxTextEdit9, page));
    form->addRow(QStringLiteral("Mail From :"), m_cxTextEdit4);
    form->addRow(QStringLiteral("Mail To :"), m_cxTextEdit5);
    form->addRow(QStringLiteral("TimeOut :"), m_cxSpinEdit3);
    m_sendTestMail = Named(new QPushButton(QStringLiteral("Send test mail"), page), "SendTestMailButton");
    m_sendTestMail->setAutoDefault(false);
    connect(m_sendTestMail, &QPushButton::clicked, this, &TForm3::SendTestMailClick);
    auto* check = new QHBoxLayout;
    check->addStretch(1);
    check->addWidget(m_sendTestMail);
    check->addWidget(m_cxButton4);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(14, 10, 14, 4);
    layout->addLayout(form);
    layout->addLayout(check);
    layout->addStretch(1);
}

QTreeWidgetItem* TForm3::NodeOfPage(SettingsPage page) const {
    for (int i = 0; i < m_sTreeView1->topLevelItemCount(); ++i) {
        QTreeWidgetItem* node = m_sTreeView1->topLevelItem(i);
        if (node->data(0, kPageRole).toInt() == static_cast<int>(page)) return node;
    }
    return nullptr;
}

void TForm3::SelectPage(SettingsPage page) {
    QTreeWidgetItem* node = NodeOfPage(page);
    if (node == nullptr) return;
    if (m_sTreeView1->currentItem() == node)
        sTreeView1Click();
    else
        m_sTreeView1->setCurrentItem(node);  // runs sTreeView1Click
}

SettingsPage TForm3::CurrentPage() const { return static_cast<SettingsPage>(m_notebook1->currentIndex()); }

void TForm3::sTreeView1Click() {
    QTreeWidgetItem* node = m_sTreeView1->currentItem();
    if (node == nullptr) return;
    m_notebook1->setCurrentIndex(node->data(0, kPageRole).toInt());
    setWindowTitle(QString::fromLatin1(kSettingsCaptionPrefix) + node->text(0));
}

void TForm3::LoadOptions() {
    const TOptionInfo& o = m_options;
    m_cxCheckBox1->setChecked(o.MonitorStatus != 0);
    // The service takes a negative pause (which nothing here writes) as its
    // default of one minute; the box shows that, so that saving some other
    // value does not turn it into 0, cycles without a pause.
    m_cxSpinEdit4->setValue(o.ScanTimeOut < 0 ? 1 : o.ScanTimeOut);
    SetRadioPair(m_cxRadioButton3, o.AutoUpdate != 0, m_cxRadioButton4, o.ManualUpdate != 0);
    m_cxCheckBox4->setChecked(o.DeleteReport != 0);
    m_cxSpinEdit2->setValue(o.DaysDeleteReport);
    m_cxCheckBox5->setChecked(o.RunService != 0);
    m_cxCheckBox2->setChecked(o.UserProxy != 0);
    SetRadioPair(m_cxRadioButton1, o.AutoProxy != 0, m_cxRadioButton2, o.ManualProxy != 0);
    SetStoredText(m_cxTextEdit1, o.ProxyAddress);
    m_cxSpinEdit1->setValue(o.ProxyPort);
    m_cxCheckBox3->setChecked(o.ProxyAuth != 0);
    SetStoredText(m_cxTextEdit2, o.ProxyUser);
    SetStoredText(m_cxTextEdit3, o.ProxyPass);
    SetStoredText(m_cxTextEdit7, o.SMTPServer);
    m_cxCheckBox7->setChecked(o.SMTPAuth != 0);
    SetStoredText(m_cxTextEdit8, o.SMTPUser);
    SetStoredText(m_cxTextEdit9, o.SMTPPasswd);
    SetStoredText(m_cxTextEdit4, o.SMTPFrom);
    SetStoredText(m_cxTextEdit5, o.SMTPTo);
    m_cxSpinEdit3->setValue(o.SMTPTimeOut);
    cxCheckBox2Click();
    cxCheckBox7Click();
}

TOptionInfo TForm3::ControlValues() const {
    TOptionInfo o;
    o.MonitorStatus = Flag(m_cxCheckBox1);
    o.ScanTimeOut = m_cxSpinEdit4->value();
    o.AutoUpdate = Flag(m_cxRadioButton3);
    o.ManualUpdate = Flag(m_cxRadioButton4);
    o.DeleteReport = Flag(m_cxCheckBox4);
    o.DaysDeleteReport = m_cxSpinEdit2->value();
    o.RunService = Flag(m_cxCheckBox5);
    o.UserProxy = Flag(m_cxCheckBox2);
    o.AutoProxy = Flag(m_cxRadioButton1);
    o.ManualProxy = Flag(m_cxRadioButton2);
    o.ProxyAddress = TextToStore(m_cxTextEdit1);
    o.ProxyPort = m_cxSpinEdit1->value();
    o.ProxyAuth = Flag(m_cxCheckBox3);
    o.ProxyUser = TextToStore(m_cxTextEdit2);
    o.ProxyPass = TextToStore(m_cxTextEdit3);
    o.SMTPServer = TextToStore(m_cxTextEdit7);
    o.SMTPAuth = Flag(m_cxCheckBox7);
    o.SMTPUser = TextToStore(m_cxTextEdit8);
    o.SMTPPasswd = TextToStore(m_cxTextEdit9);
    o.SMTPFrom = TextToStore(m_cxTextEdit4);
    o.SMTPTo = TextToStore(m_cxTextEdit5);
    o.SMTPTimeOut = m_cxSpinEdit3->value();
    return o;
}

bool TForm3::Save() {
    // The record first: every window of the console shares it.
    m_options = ControlValues();
    try {
        OptionsStore(m_optionsDatabase).Save(m_options);
    } catch (const StoreError& error) {
        MessageBox::Show(this, kBoxCaption, Q(error.what()), MessageBox::Icon::Error, MessageBox::Buttons::Ok);
        return false;
    }
    try {
        if (m_options.RunService != 0)
            InstallAutostartEntry(QCoreApplication::applicationFilePath().toStdString());
        else
            RemoveAutostartEntry();
    } catch (const std::exception& error) {
        MessageBox::Show(this, kBoxCaption,
                         QStringLiteral("The settings were saved, but the start with the desktop session could "
                                        "not be changed: ") +
                             Q(error.what()),
                         MessageBox::Icon::Error, MessageBox::Buttons::Ok);
        return false;
    }
    return true;
}

void TForm3::cxCheckBox2Click() {
    const bool on = m_cxCheckBox2->isChecked();
    m_cxRadioButton1->setEnabled(on);
    m_cxRadioButton2->setEnabled(on);
    m_cxCheckBox3->setEnabled(on);
    m_cxTextEdit1->setEnabled(on && m_cxRadioButton2->isChecked());
    m_cxSpinEdit1->setEnabled(on && m_cxRadioButton2->isChecked());
    m_cxTextEdit2->setEnabled(on && m_cxCheckBox3->isChecked());
    m_cxTextEdit3->setEnabled(on && m_cxCheckBox3->isChecked());
}

void TForm3::cxRadioButton1Click() {
    m_cxTextEdit1->setEnabled(false);
    m_cxSpinEdit1->setEnabled(false);
}

void TForm3::cxRadioButton2Click() {
    m_cxTextEdit1->setEnabled(true);
    m_cxSpinEdit1->setEnabled(true);
}

void TForm3::cxCheckBox3Click() {
    m_cxTextEdit2->setEnabled(m_cxCheckBox3->isChecked());
    m_cxTextEdit3->setEnabled(m_cxCheckBox3->isChecked());
}

void TForm3::cxCheckBox7Click() {
    m_cxTextEdit8->setEnabled(m_cxCheckBox7->isChecked());
    m_cxTextEdit9->setEnabled(m_cxCheckBox7->isChecked());
}

void TForm3::cxButton3Click() { Save(); }

void TForm3::cxButton4Click() {
    // The values as they stand in the dialog, saved or not; the dialog waits.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const MailSettingsTestResult result = TestMailSettings(S(m_cxTextEdit7), m_cxSpinEdit3->value());
    QApplication::restoreOverrideCursor();
    const bool ok = result.status == MailSettingsTestStatus::ConnectionOk;
    MessageBox::Show(this, kBoxCaption, Q(result.message), ok ? MessageBox::Icon::Information : MessageBox::Icon::Error,
                     MessageBox::Buttons::Ok);
}

void TForm3::SendTestMailClick() {
    // A real mail with the values as they stand in the dialog, saved or not.
    TestMailInput settings;
    settings.Server = S(m_cxTextEdit7);
    settings.Login = m_cxCheckBox7->isChecked();
    settings.User = S(m_cxTextEdit8);
    settings.Password = S(m_cxTextEdit9);
    settings.From = S(m_cxTextEdit4);
    settings.To = S(m_cxTextEdit5);
    settings.DialogTimeOut = m_cxSpinEdit3->value();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const TestMailResult result = SendTestMail(settings);
    QApplication::restoreOverrideCursor();
    MessageBox::Show(this, kBoxCaption, QString::fromStdString(result.Text),
                     result.Sent ? MessageBox::Icon::Information : MessageBox::Icon::Error, MessageBox::Buttons::Ok);
}
