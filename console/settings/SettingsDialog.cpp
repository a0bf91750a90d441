/*
 * The console's settings dialog. A page tree on the left switches a stacked notebook of seven
 * pages, and each Build…Page inserts its page at the index of its SettingsPage value. LoadOptions
 * copies the options record into the controls and takes ControlValues as the m_loaded snapshot.
 * Each edit of a start-time option compares the controls with that snapshot to show or hide the
 * restart note. Save writes the controls to the record and the store, installs or removes the
 * autostart entry, and offers to restart a running service, on a worker thread, when start-time
 * options changed. The two mail buttons test the values currently in the dialog, whether saved or
 * not.
 */
#include "console/settings/SettingsDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QEventLoop>
#include <QGridLayout>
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
#include <algorithm>
#include <climits>
#include <thread>

#include "alerting/MailSettingsTest.h"
#include "console/common/DialogKeys.h"
#include "console/common/DialogPictures.h"
#include "console/common/MessageBox.h"
#include "console/common/StoredText.h"
#include "console/settings/AutostartEntry.h"
#include "console/settings/OptionsStore.h"
#include "console/settings/ServiceStartOptions.h"
#include "console/settings/TestMailSender.h"
#include "console/tray/ServiceControl.h"
#include "store/Database.h"

namespace {

const QString kBoxCaption = QStringLiteral("Orvane");

// The page tree's nodes in order, with the notebook page each shows.
struct Node {
    const char* caption;
    SettingsPage page;
};
// The tree lists Proxy-server third, and the builders add it fifth. Each node therefore carries
// its page value under kPageRole instead of relying on its row.
constexpr Node kNodes[] = {
    {"Monitor", SettingsPage::Monitor},          {"Update", SettingsPage::Update},
    {"Proxy-server", SettingsPage::ProxyServer}, {"Reports", SettingsPage::Reports},
    {"Service", SettingsPage::Service},          {"Mail Server Settings", SettingsPage::MailServer},
    {"Alerting", SettingsPage::Alerting},
};

// The role under which each tree node stores its SettingsPage as an int; NodeOfPage and
// sTreeView1Click read it back.
constexpr int kPageRole = Qt::UserRole;

QString Q(const std::string& text) { return QString::fromStdString(text); }
std::string S(const QLineEdit* edit) { return edit->text().toStdString(); }
// A checked button becomes 1 and an unchecked one 0, the form the store's flag columns take.
std::int32_t Flag(const QAbstractButton* button) { return button->isChecked() ? 1 : 0; }

template <typename T>
T* Named(T* widget, const char* name) {
    // Gives each widget the name of its dialog field, so findChild can reach it by that name.
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

QSpinBox* SpinEdit(const char* name, int maximum, int value, QWidget* parent) {
    auto* spin = Named(new QSpinBox(parent), name);
    // The range starts at 0, so no box offers a negative value; e.g. SpinEdit("cxSpinEdit1",
    // 65535, 80, frame) gives a port box of 0..65535 that shows 80.
    spin->setRange(0, maximum);
    spin->setValue(value);
    spin->setFixedWidth(80);
    return spin;
}

// A stored value outside the box's range widens the range rather than being
// cut: saving must not change a value the user did not touch.
void SetSpinKeeping(QSpinBox* spin, int value) {
    // e.g. a stored AlertRetries of 25 in a 0..10 box turns the range into 0..25 and shows 25; a
    // stored 3 leaves the range alone.
    spin->setMinimum(std::min(spin->minimum(), value));
    spin->setMaximum(std::max(spin->maximum(), value));
    spin->setValue(value);
}

// Sets both radio buttons of a frame as stored: each is checked when its value
// is not 0, so none or both may stand checked until the user picks one.
void SetRadioPair(QRadioButton* first, bool firstOn, QRadioButton* second, bool secondOn) {
    // Auto-exclusive buttons with one parent uncheck each other when one is set, so exclusivity is
    // turned off while both are set and turned back on afterwards.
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
    // Tab focus only: a mouse click on the button leaves the focus in the password box.
    show->setFocusPolicy(Qt::TabFocus);
    // The password box is the connection's context, so the connection ends when the box is
    // destroyed.
    QObject::connect(show, &QToolButton::toggled, password, [password](bool shown) {
        password->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
    });
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    // No margins, so the row lines up with the single-widget fields beside it.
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
    // A fixed size, because the tree, the notebook, the note and the buttons are placed at
    // absolute coordinates inside it.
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
    // In tree order, so nodePictures[i] belongs to kNodes[i]; Alerting reuses the Monitor picture.
    const PagePicture nodePictures[] = {PagePicture::Monitor, PagePicture::Update,  PagePicture::Proxy,
                                        PagePicture::Reports, PagePicture::Service, PagePicture::Mail,
                                        PagePicture::Monitor};
    for (size_t i = 0; i < std::size(kNodes); ++i) {
        auto* node = new QTreeWidgetItem(m_sTreeView1, {QString::fromLatin1(kNodes[i].caption)});
        // Stored as an int; sTreeView1Click turns it back into a notebook index.
        node->setData(0, kPageRole, static_cast<int>(kNodes[i].page));
        node->setIcon(0, QIcon(DrawPagePicture(nodePictures[i], 16)));
    }
    m_sTreeView1->expandAll();

    m_notebook1 = Named(new QStackedWidget(this), "Notebook1");
    m_notebook1->setGeometry(192, 8, 369, 358);
    // These run before the connects below, because the builders create the controls those connects
    // name. Each builder inserts its page at its SettingsPage value.
    BuildMonitorPage();
    BuildUpdatePage();
    BuildReportsPage();
    BuildServicePage();
    BuildProxyPage();
    BuildMailPage();
    BuildAlertingPage();

    // Under the page tree, beside the buttons: what takes effect only when the
    // service starts again.
    m_restartNote = Named(new QLabel(this), "RestartNote");
    m_restartNote->setGeometry(8, 368, 300, 36);
    m_restartNote->setWordWrap(true);
    // Hidden until UpdateRestartNote finds a changed start-time option.
    m_restartNote->setVisible(false);

    m_cxButton1 = Named(new QPushButton(QStringLiteral("\u041e\u043a"), this), "cxButton1");  // Cyrillic O and k
    m_cxButton2 = Named(new QPushButton(QStringLiteral("Close"), this), "cxButton2");
    m_cxButton3 = Named(new QPushButton(QStringLiteral("Apply"), this), "cxButton3");
    m_cxButton1->setGeometry(317, 373, 78, 26);
    m_cxButton2->setGeometry(400, 373, 78, 26);
    m_cxButton3->setGeometry(483, 373, 78, 26);
    // Ok and Close only end the dialog, with accept or reject. Apply is the one button here that
    // calls Save.
    m_cxButton1->setDefault(true);
    connect(m_cxButton1, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_cxButton2, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_cxButton3, &QPushButton::clicked, this, &TForm3::cxButton3Click);

    // currentItemChanged, not a click, so moving through the tree with the keyboard switches pages
    // too.
    connect(m_sTreeView1, &QTreeWidget::currentItemChanged, this, &TForm3::sTreeView1Click);
    // clicked comes only from the user, not from setChecked. This is why LoadOptions calls
    // cxCheckBox2Click and cxCheckBox7Click itself to set the enabled states.
    connect(m_cxCheckBox2, &QCheckBox::clicked, this, &TForm3::cxCheckBox2Click);
    connect(m_cxRadioButton1, &QRadioButton::clicked, this, &TForm3::cxRadioButton1Click);
    connect(m_cxRadioButton2, &QRadioButton::clicked, this, &TForm3::cxRadioButton2Click);
    connect(m_cxCheckBox3, &QCheckBox::clicked, this, &TForm3::cxCheckBox3Click);
    connect(m_cxCheckBox7, &QCheckBox::clicked, this, &TForm3::cxCheckBox7Click);
    connect(m_cxButton4, &QPushButton::clicked, this, &TForm3::cxButton4Click);
    // The service's start-time options beyond the alerting page.
    connect(m_cxSpinEdit4, &QSpinBox::valueChanged, this, &TForm3::UpdateRestartNote);
    connect(m_cxSpinEdit3, &QSpinBox::valueChanged, this, &TForm3::UpdateRestartNote);
    connect(m_cxCheckBox7, &QCheckBox::toggled, this, &TForm3::UpdateRestartNote);
    for (QLineEdit* edit : {m_cxTextEdit7, m_cxTextEdit8, m_cxTextEdit9, m_cxTextEdit4, m_cxTextEdit5})
        connect(edit, &QLineEdit::textChanged, this, &TForm3::UpdateRestartNote);

    // The notebook shows the SMTP-server page when the dialog is made.
    {
        // The blocker keeps setCurrentItem from running sTreeView1Click, so the window keeps its
        // plain caption. The notebook index is therefore set by hand just below.
        const QSignalBlocker quiet(m_sTreeView1);
        m_sTreeView1->setCurrentItem(NodeOfPage(SettingsPage::MailServer));
    }
    m_notebook1->setCurrentIndex(static_cast<int>(SettingsPage::MailServer));
    (new DialogKeys(this))->AttachToAll();  // FormKeyPress: Enter saves from any control, Esc cancels
}

// Returns the empty content area under a drawn header, for the caller's own layout. The page has
// no parent until insertWidget hands it to the notebook.
QWidget* TForm3::BuildPage(SettingsPage page, const QString& title) {
    auto* sheet = new QWidget;
    sheet->setObjectName(QStringLiteral("Page%1").arg(static_cast<int>(page)));
    auto* header = new QLabel(sheet);
    header->setObjectName(sheet->objectName() + QStringLiteral("Header"));
    header->setFixedHeight(44);
    header->setPixmap(DrawPageHeader(QSize(369, 44)));
    header->setScaledContents(true);
    // Indexed by the page's value, so this array follows the SettingsPage order, while
    // nodePictures follows the tree order.
    const PagePicture pictures[] = {PagePicture::Monitor, PagePicture::Update, PagePicture::Reports,
                                    PagePicture::Service, PagePicture::Proxy,  PagePicture::Mail,
                                    PagePicture::Monitor};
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
    // An index past the end appends the widget. Each page therefore lands at its own value only if
    // pages are built in ascending value order, which the constructor's order of builder calls
    // provides.
    m_notebook1->insertWidget(static_cast<int>(page), sheet);
    return content;
}

void TForm3::BuildMonitorPage() {
    QWidget* page = BuildPage(SettingsPage::Monitor, QStringLiteral("Monitor"));
    m_cxCheckBox1 = Named(new QCheckBox(QStringLiteral("Enable monitor"), page), "cxCheckBox1");
    // The checked box and the 1 are only what shows until LoadOptions replaces them.
    m_cxCheckBox1->setChecked(true);
    // INT_MAX as the top, so any stored pause fits; the minimum is 0, and LoadOptions maps a
    // negative stored value to 1.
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
    // Shown until loading; SetRadioPair may then leave both or neither button checked.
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
    // Checked until loading; LoadOptions sets both radio buttons from AutoProxy and ManualProxy.
    m_cxRadioButton1->setChecked(true);
    m_cxRadioButton2 =
        Named(new QRadioButton(QStringLiteral("Use specified proxy server settings"), frame), "cxRadioButton2");
    m_cxTextEdit1 = Named(new QLineEdit(frame), "cxTextEdit1");
    m_cxSpinEdit1 = SpinEdit("cxSpinEdit1", 65535, 80, frame);
    m_cxCheckBox3 = Named(new QCheckBox(QStringLiteral("Use authentification"), frame), "cxCheckBox3");
    m_cxTextEdit2 = Named(new QLineEdit(frame), "cxTextEdit2");
    m_cxTextEdit3 = Named(new QLineEdit(frame), "cxTextEdit3");
    // Address, port, user and password start disabled. Once LoadOptions calls cxCheckBox2Click,
    // their state follows the stored flags.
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
    // The field in this row is the password box together with its Show button, in one row widget.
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
    // In SendTestMailClick this box's value goes out as the DialogTimeOut; cxButton4Click passes
    // it to the connection test.
    form->addRow(QStringLiteral("TimeOut :"), m_cxSpinEdit3);
    m_sendTestMail = Named(new QPushButton(QStringLiteral("Send test mail"), page), "SendTestMailButton");
    // Without auto-default, this button does not become the default while it has focus, so Enter
    // cannot send a mail by accident.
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

void TForm3::BuildAlertingPage() {
    QWidget* page = BuildPage(SettingsPage::Alerting, QStringLiteral("Alerting"));
    // A record built with defaults supplies the grey default hints, so they follow TOptionInfo's
    // own initial values.
    const TOptionInfo defaults;
    // All alerting controls share one container, so LoadOptions enables or disables them together.
    m_alertingControls = new QWidget(page);
    m_alertingControls->setObjectName(QStringLiteral("AlertingControls"));
    auto* grid = new QGridLayout(m_alertingControls);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(3);
    grid->setColumnStretch(2, 1);
    int row = 0;
    // One row: the control (with its label when it has no text of its own), and
    // the default in grey beside it; `help` is the control's tooltip.
    const auto addRow = [&](QWidget* control, const QString& label, const char* defaultName, const QString& shown,
                            const QString& help) {
        control->setToolTip(help);
        // Check boxes carry their own text and span columns 0 and 1. Every other control gets a
        // caption in column 0, with the control as the caption's buddy.
        if (label.isEmpty()) {
            grid->addWidget(control, row, 0, 1, 2);
        } else {
            auto* caption = new QLabel(label, m_alertingControls);
            caption->setBuddy(control);
            caption->setToolTip(help);
            grid->addWidget(caption, row, 0);
            grid->addWidget(control, row, 1);
        }
        // The grey hint goes in column 2, which holds the grid's stretch, and takes the object
        // name defaultName.
        auto* hint = Named(new QLabel(shown, m_alertingControls), defaultName);
        hint->setWordWrap(true);
        QPalette grey = hint->palette();
        grey.setColor(QPalette::WindowText, QColor(0x70, 0x70, 0x70));
        hint->setPalette(grey);
        grid->addWidget(hint, row, 2);
        ++row;
    };
    const auto spin = [&](const char* name, int maximum, const QString& suffix) {
        // Starts at 0 and gets its value through SetSpinKeeping, which may widen the maximum given
        // here.
        QSpinBox* box = SpinEdit(name, maximum, 0, m_alertingControls);
        box->setSuffix(suffix);
        box->setFixedWidth(74);
        return box;
    };
    // Turns a default flag into "on" for any non-zero value and "off" for 0.
    const auto on = [](int value) { return value != 0 ? QStringLiteral("on") : QStringLiteral("off"); };

    m_alertModeCheck = Named(new QCheckBox(QStringLiteral("Notify on change"), m_alertingControls), "AlertModeCheck");
    addRow(m_alertModeCheck, {}, "AlertModeDefault",
           QStringLiteral("default: %1 \u2014 every failure alerts at every cycle").arg(on(defaults.AlertMode)),
           QStringLiteral("One notice when a check goes down, reminders while it stays down, and a recovery "
                          "notice; failures are still recorded at every cycle."));
    m_alertRetriesSpin = spin("AlertRetriesSpin", 10, {});
    addRow(m_alertRetriesSpin, QStringLiteral("Retries"), "AlertRetriesDefault",
           QStringLiteral("default: %1 \u2014 the first failure counts").arg(defaults.AlertRetries),
           QStringLiteral("A failed check is tried again this often in the same cycle; it fails only when "
                          "every try failed."));
    m_alertRetryDelaySpin = spin("AlertRetryDelaySpin", 600, QStringLiteral(" s"));
    addRow(m_alertRetryDelaySpin, QStringLiteral("Retry delay"), "AlertRetryDelayDefault",
           QStringLiteral("default: %1 s").arg(defaults.AlertRetryDelay),
           QStringLiteral("Seconds between those tries."));
    m_remindMinutesSpin = spin("RemindMinutesSpin", 10080, QStringLiteral(" min"));
    addRow(m_remindMinutesSpin, QStringLiteral("Remind every"), "RemindMinutesDefault",
           QStringLiteral("default: %1 \u2014 no reminders").arg(defaults.RemindMinutes),
           QStringLiteral("With notify on change: a reminder every this many minutes while a check stays down "
                          "and is not acknowledged."));
    m_recoveryNoticeCheck =
        Named(new QCheckBox(QStringLiteral("Recovery notice"), m_alertingControls), "RecoveryNoticeCheck");
    addRow(m_recoveryNoticeCheck, {}, "RecoveryNoticeDefault",
           QStringLiteral("default: %1").arg(on(defaults.RecoveryNotice)),
           QStringLiteral("With notify on change: a notice when a check that was down answers again."));
    m_groupMailCheck =
        Named(new QCheckBox(QStringLiteral("One mail per cycle"), m_alertingControls), "GroupMailCheck");
    addRow(m_groupMailCheck, {}, "GroupMailDefault",
           QStringLiteral("default: %1 \u2014 one mail per notice").arg(on(defaults.GroupMail)),
           QStringLiteral("With notify on change: the notices of one cycle to the same address go out as one "
                          "mail."));
    m_unknownAfterSpin = spin("UnknownAfterSpin", 1000, QStringLiteral(" cycles"));
    addRow(m_unknownAfterSpin, QStringLiteral("Unknown after"), "UnknownAfterDefault",
           QStringLiteral("default: %1 \u2014 never").arg(defaults.UnknownAfter),
           QStringLiteral("A notice when a check could not be measured for this many cycles in a row."));
    m_connectivityHostEdit = Named(new QLineEdit(m_alertingControls), "ConnectivityHostEdit");
    m_connectivityHostEdit->setFixedWidth(110);
    addRow(m_connectivityHostEdit, QStringLiteral("Connectivity"), "ConnectivityHostDefault",
           QStringLiteral("default: empty \u2014 none"),
           QStringLiteral("An address the monitor must always reach (its gateway, say). While it does not "
                          "answer, failed checks are recorded without notices."));

    // LoadOptions fills this note with either the start-time reminder or the reason the controls
    // are disabled.
    m_alertingStoreNote = Named(new QLabel(page), "AlertingStoreNote");
    m_alertingStoreNote->setWordWrap(true);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(10, 6, 10, 0);
    layout->setSpacing(4);
    layout->addWidget(m_alertingControls);
    layout->addWidget(m_alertingStoreNote);
    layout->addStretch(1);

    // Every alerting field has an entry in kStartOptions, so each of these controls feeds the
    // restart note.
    for (QSpinBox* box : {m_alertRetriesSpin, m_alertRetryDelaySpin, m_remindMinutesSpin, m_unknownAfterSpin})
        connect(box, &QSpinBox::valueChanged, this, &TForm3::UpdateRestartNote);
    for (QCheckBox* box : {m_alertModeCheck, m_recoveryNoticeCheck, m_groupMailCheck})
        connect(box, &QCheckBox::toggled, this, &TForm3::UpdateRestartNote);
    connect(m_connectivityHostEdit, &QLineEdit::textChanged, this, &TForm3::UpdateRestartNote);
}

// Searches the top-level nodes for the one that stores this page value; nullptr when none does.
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
    // setCurrentItem emits nothing for the item that is already current, so that case calls
    // sTreeView1Click directly, which still sets the page and the title.
    if (m_sTreeView1->currentItem() == node)
        sTreeView1Click();
    else
        m_sTreeView1->setCurrentItem(node);  // runs sTreeView1Click
}

// Relies on each notebook index equalling its SettingsPage value, as BuildPage inserts the pages.
SettingsPage TForm3::CurrentPage() const { return static_cast<SettingsPage>(m_notebook1->currentIndex()); }

void TForm3::sTreeView1Click() {
    QTreeWidgetItem* node = m_sTreeView1->currentItem();
    if (node == nullptr) return;
    // The index comes from the value stored on the node, not from the node's row.
    m_notebook1->setCurrentIndex(node->data(0, kPageRole).toInt());
    // The title becomes kSettingsCaptionPrefix followed by the node's caption.
    setWindowTitle(QString::fromLatin1(kSettingsCaptionPrefix) + node->text(0));
}

// Until this runs, the controls hold the builders' initial values and m_loaded holds nothing from
// the store.
void TForm3::LoadOptions() {
    const TOptionInfo& o = m_options;
    m_cxCheckBox1->setChecked(o.MonitorStatus != 0);
    // The service takes a negative pause (which nothing here writes) as its
    // default of one minute; the box shows that, so that saving some other
    // value does not turn it into 0, cycles without a pause.
    m_cxSpinEdit4->setValue(o.ScanTimeOut < 0 ? 1 : o.ScanTimeOut);
    // Both update radio buttons are set from their own flags, so the pair can load as none or both
    // checked.
    SetRadioPair(m_cxRadioButton3, o.AutoUpdate != 0, m_cxRadioButton4, o.ManualUpdate != 0);
    m_cxCheckBox4->setChecked(o.DeleteReport != 0);
    // setValue clamps to the box's range, unlike the alerting boxes, which go through
    // SetSpinKeeping.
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
    m_alertModeCheck->setChecked(o.AlertMode != 0);
    SetSpinKeeping(m_alertRetriesSpin, o.AlertRetries);
    SetSpinKeeping(m_alertRetryDelaySpin, o.AlertRetryDelay);
    SetSpinKeeping(m_remindMinutesSpin, o.RemindMinutes);
    m_recoveryNoticeCheck->setChecked(o.RecoveryNotice != 0);
    m_groupMailCheck->setChecked(o.GroupMail != 0);
    SetSpinKeeping(m_unknownAfterSpin, o.UnknownAfter);
    SetStoredText(m_connectivityHostEdit, o.ConnectivityHost);
    // Run after every check box is set, because setChecked does not emit clicked. Without these
    // calls the enabled states would stay as the builders left them.
    cxCheckBox2Click();
    cxCheckBox7Click();

    // An older store has no alerting columns: nothing there to edit.
    bool columns = false;
    QString note;
    try {
        // A new OptionsStore just for this check. A StoreError leaves columns false and puts the
        // reason in the note.
        columns = OptionsStore(m_optionsDatabase).HasAlertColumns();
        if (!columns)
            note = QStringLiteral("This store has no alerting columns yet: run orvane-setup on this installation "
                                  "(as an upgrade does) to add them. Until then the service alerts at every "
                                  "failure.");
    } catch (const StoreError& error) {
        note = QStringLiteral("The alerting options could not be read: ") + Q(error.what());
    }
    // Disabled both when the columns are missing and when the check failed. In the first case
    // OptionsStore::Save also skips the alerting UPDATE on its own.
    m_alertingControls->setEnabled(columns);
    if (columns) note = QStringLiteral("The service reads these options when it starts.");
    m_alertingStoreNote->setText(note);

    // Compared with the controls from now on; the record itself may have held
    // a negative pause that the box shows as one minute.
    m_loaded = ControlValues();
    // Called directly because m_loaded changed after the controls' signals last ran; with nothing
    // changed, it hides the note.
    UpdateRestartNote();
}

// Builds a new record from the controls alone, and every flag comes out as 0 or 1; e.g. a stored
// MonitorStatus of 2 loads as checked and comes back as 1.
TOptionInfo TForm3::ControlValues() const {
    TOptionInfo o;
    o.MonitorStatus = Flag(m_cxCheckBox1);
    o.ScanTimeOut = m_cxSpinEdit4->value();
    // The radio pairs are read as they stand, so a pair loaded with both buttons checked is saved
    // that way until the user picks one.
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
    o.AlertMode = Flag(m_alertModeCheck);
    o.AlertRetries = m_alertRetriesSpin->value();
    o.AlertRetryDelay = m_alertRetryDelaySpin->value();
    o.RemindMinutes = m_remindMinutesSpin->value();
    o.RecoveryNotice = Flag(m_recoveryNoticeCheck);
    o.GroupMail = Flag(m_groupMailCheck);
    o.UnknownAfter = m_unknownAfterSpin->value();
    o.ConnectivityHost = TextToStore(m_connectivityHostEdit);
    return o;
}

bool TForm3::Save() {
    // The record first: every window of the console shares it.
    const TOptionInfo before = m_options;
    m_options = ControlValues();
    try {
        // A new OptionsStore with the default busy wait. A StoreError is shown and ends the save
        // here, before the autostart step.
        OptionsStore(m_optionsDatabase).Save(m_options);
    } catch (const StoreError& error) {
        MessageBox::Show(this, kBoxCaption, Q(error.what()), MessageBox::Icon::Error, MessageBox::Buttons::Ok);
        return false;
    }
    try {
        // RunService decides the autostart entry: when set, the entry is installed for this
        // program's own path; when clear, it is removed, and an absent entry is no error.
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
    // The snapshot moves only after both steps succeed, so after a failed save the note still
    // lists the unsaved changes.
    m_loaded = m_options;
    UpdateRestartNote();
    // Compared with the record as it was before this save, not with m_loaded; e.g. changing
    // Retries from 0 to 3 gives {"Retries"}.
    const std::vector<std::string> changed = ChangedServiceStartOptions(before, m_options);
    if (!changed.empty()) OfferServiceRestart(changed);
    return true;
}

TForm3::~TForm3() = default;

// Lets the caller share its ServiceControl; without one, OfferServiceRestart creates its own the
// first time it is needed.
void TForm3::SetServiceControl(std::shared_ptr<const ServiceControl> control) { m_serviceControl = std::move(control); }

namespace {

// Joins the names with ", "; e.g. {"Retries", "Mail To"} gives "Retries, Mail To".
QString NameList(const std::vector<std::string>& names) {
    QStringList list;
    for (const std::string& name : names) list << Q(name);
    return list.join(QStringLiteral(", "));
}

}  // namespace

void TForm3::UpdateRestartNote() {
    if (m_restartNote == nullptr || m_alertingStoreNote == nullptr) return;  // still being built
    // Compares the last loaded or saved values with the controls, so undoing an edit hides the
    // note again.
    const std::vector<std::string> changed = ChangedServiceStartOptions(m_loaded, ControlValues());
    m_restartNote->setVisible(!changed.empty());
    m_restartNote->setText(changed.empty() ? QString()
                                           : QStringLiteral("The service reads these only when it starts: ") +
                                                 NameList(changed) + QStringLiteral("."));
}

void TForm3::OfferServiceRestart(const std::vector<std::string>& changed) {
    // Created lazily, so a dialog that never offers a restart never constructs one.
    if (!m_serviceControl) m_serviceControl = std::make_shared<ServiceControl>();
    // Stopped (or not installed), it reads them at its next start anyway.
    if (!m_serviceControl->IsServiceRunning(kServiceName)) return;
    const QString question = QStringLiteral("The service reads these settings only when it starts: ") +
                             NameList(changed) + QStringLiteral(".\nRestart the service now?");
    // Any answer but Yes, including closing the box, leaves the service as it is.
    if (MessageBox::Show(this, kBoxCaption, question, MessageBox::Icon::Question, MessageBox::Buttons::YesNo) !=
        MessageBox::Answer::Yes)
        return;
    // The new settings are already stored, so a failed restart changes nothing but the moment they
    // take effect.
    if (!RestartService())
        MessageBox::Show(this, kBoxCaption,
                         QStringLiteral("The service could not be restarted; it reads the new settings when it "
                                        "next starts."),
                         MessageBox::Icon::Error, MessageBox::Buttons::Ok);
}

bool TForm3::RestartService() {
    // A stop waits for the running cycle to end: not on this thread, which
    // keeps painting meanwhile (but takes no clicks).
    QEventLoop loop;
    bool restarted = false;
    // The thread gets its own copy of the pointer, so the control lives until the thread is done
    // even if m_serviceControl is replaced.
    std::shared_ptr<const ServiceControl> control = m_serviceControl;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    std::jthread request([&loop, &restarted, control] {
        // The && skips the start when the stop fails, so restarted is true only if both the stop
        // and the start succeeded.
        restarted = control->StopServiceAndWait(kServiceName) && control->StartServiceAndWait(kServiceName);
        // Queued, so the quit runs on the loop's own thread; if it is posted before exec starts,
        // it waits in the queue and still ends the loop.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    // Painting and timers go on while mouse and keyboard input is held back; that input is
    // delivered later, not dropped.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    // The loop ends only after the thread has queued the quit. The join then orders the thread's
    // write of restarted before it is read here.
    request.join();
    QApplication::restoreOverrideCursor();
    return restarted;
}

// Rebuilds every proxy control's enabled state from the three switches. Each edit field needs both
// the proxy switch and its own radio button or check box.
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
    // Only the address and the port follow the radio buttons. clicked comes only from the user, so
    // loading does not reach this slot.
    m_cxTextEdit1->setEnabled(false);
    m_cxSpinEdit1->setEnabled(false);
}

void TForm3::cxRadioButton2Click() {
    m_cxTextEdit1->setEnabled(true);
    m_cxSpinEdit1->setEnabled(true);
}

void TForm3::cxCheckBox3Click() {
    // This box can only be clicked while the proxy switch is on, because cxCheckBox2Click disables
    // it otherwise; the switch therefore needs no second test here.
    m_cxTextEdit2->setEnabled(m_cxCheckBox3->isChecked());
    m_cxTextEdit3->setEnabled(m_cxCheckBox3->isChecked());
}

void TForm3::cxCheckBox7Click() {
    // The mail user and password boxes follow the authentication box alone.
    m_cxTextEdit8->setEnabled(m_cxCheckBox7->isChecked());
    m_cxTextEdit9->setEnabled(m_cxCheckBox7->isChecked());
}

// Apply keeps the dialog open; Save has already shown any failure.
void TForm3::cxButton3Click() { Save(); }

void TForm3::cxButton4Click() {
    // The values as they stand in the dialog, saved or not; the dialog waits.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Only the server and the timeout go into the connection test, which runs on this thread until
    // it returns.
    const MailSettingsTestResult result = TestMailSettings(S(m_cxTextEdit7), m_cxSpinEdit3->value());
    QApplication::restoreOverrideCursor();
    // Any status other than ConnectionOk is shown with an error icon and the test's own message.
    const bool ok = result.status == MailSettingsTestStatus::ConnectionOk;
    MessageBox::Show(this, kBoxCaption, Q(result.message), ok ? MessageBox::Icon::Information : MessageBox::Icon::Error,
                     MessageBox::Buttons::Ok);
}

void TForm3::SendTestMailClick() {
    // A real mail with the values as they stand in the dialog, saved or not.
    TestMailInput settings;
    settings.Server = S(m_cxTextEdit7);
    // Login is the authentication tick. The user and password boxes are read as typed, including
    // when they are disabled.
    settings.Login = m_cxCheckBox7->isChecked();
    settings.User = S(m_cxTextEdit8);
    settings.Password = S(m_cxTextEdit9);
    settings.From = S(m_cxTextEdit4);
    settings.To = S(m_cxTextEdit5);
    settings.DialogTimeOut = m_cxSpinEdit3->value();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const TestMailResult result = SendTestMail(settings);
    QApplication::restoreOverrideCursor();
    // Sent chooses the icon; the result's Text is shown in either case.
    MessageBox::Show(this, kBoxCaption, QString::fromStdString(result.Text),
                     result.Sent ? MessageBox::Icon::Information : MessageBox::Icon::Error, MessageBox::Buttons::Ok);
}
