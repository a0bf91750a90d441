/*
 * Builds the host editor dialog and moves its values in and out. The constructor stacks three
 * parts: a ribbon of three page buttons, a stack of the Host Settings, Checks and Not Active Host
 * pages, and the Ok/Cancel bar. Buttons and pages share the indexes 0 to 2. LoadRows fills the
 * controls from stored rows, and Values reads them back into a HostEditorValues. accept first runs
 * CheckHostValues and then the optional check set by SetAcceptCheck, and it closes the dialog only
 * when neither refuses. Return, Enter and Escape in the watched controls accept or reject.
 */
#include "console/hosteditor/HostEditorDialog.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFrame>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QSpinBox>
#include <QStackedWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <exception>
#include <limits>

#include "console/common/MessageBox.h"
#include "console/common/StoredText.h"
#include "console/hosteditor/HostEditorParts.h"
#include "console/hosteditor/HostEditorPictures.h"

namespace {

// Converts a std::string, read as UTF-8, to a QString.
QString Q(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

namespace host_editor {

QSpinBox* NewSpinEdit(QWidget* parent, const char* name, int value) {
    auto* spin = new QSpinBox(parent);
    spin->setObjectName(QString::fromLatin1(name));
    // The full int32 range replaces QSpinBox's default range of 0 to 99, so any stored value is
    // shown as it is rather than clamped.
    spin->setRange(std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max());
    spin->setValue(value);
    spin->setFixedWidth(96);
    return spin;
}

QLabel* NewLabel(QWidget* parent, const QString& text) {
    auto* label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return label;
}

}  // namespace host_editor

using host_editor::NewLabel;
using host_editor::NewSpinEdit;

TForm4::TForm4(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                         Qt::MSWindowsFixedSizeDialogHint) {
    setObjectName(QStringLiteral("TForm4"));
    setFixedSize(498, 510);
    // This must come before BuildChecksPage, whose SetItemImage calls index this list. The enabled
    // icon is first and the not-enabled icon second.
    m_cxImageList1 = {DrawCheckEnabledIcon(), DrawCheckNotEnabledIcon()};

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(BuildRibbon());

    m_cxPageControl2 = new QStackedWidget(this);
    m_cxPageControl2->setObjectName(QStringLiteral("cxPageControl2"));
    m_cxPageControl2->addWidget(BuildHostSettingsPage());
    // The order of these pages must match m_pageButtons and the indexes set by the
    // dxBarLargeButton2x handlers.
    m_cxPageControl2->addWidget(BuildChecksPage());
    m_cxPageControl2->addWidget(BuildNotActiveHostPage());
    layout->addWidget(m_cxPageControl2, 1);
    layout->addWidget(BuildBottomBar());

    // Only these controls get the Return and Escape handling of eventFilter; the category list and
    // the check settings controls are not watched.
    for (QWidget* control : std::initializer_list<QWidget*>{
             m_cxButton1, m_cxButton2, m_cxCheckBox1, m_Host, m_Ip, m_cxSpinEdit1, m_cxCheckBox2, m_cxTextEdit1,
             m_cxCheckBox3, m_sFilenameEdit1, m_cxCheckBox4, m_cxComboBox1})
        WatchKeys(control);
    // The dialog opens on Host Settings with its button checked.
    dxBarLargeButton20Click();

    // The pages by keyboard, as in a tabbed dialog.
    const std::pair<QKeySequence, int> pageKeys[] = {
        {QKeySequence(Qt::CTRL | Qt::Key_Tab), 1},       {QKeySequence(Qt::CTRL | Qt::Key_PageDown), 1},
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab), -1}, {QKeySequence(Qt::CTRL | Qt::Key_Backtab), -1},
        {QKeySequence(Qt::CTRL | Qt::Key_PageUp), -1},
    };
    for (const auto& [keys, step] : pageKeys) {
        auto* shortcut = new QShortcut(keys, this);
        connect(shortcut, &QShortcut::activated, this, [this, step = step] {
            const int pages = m_cxPageControl2->count();
            // Adding the page count keeps the operand of % non-negative. With three pages,
            // Ctrl+Shift+Tab on page 0 gives (0 - 1 + 3) % 3 = 2, the Not Active Host page.
            ShowPageByKey((m_cxPageControl2->currentIndex() + step + pages) % pages);
        });
    }
}

void TForm4::ShowPageByKey(int page) {
    // click() emits clicked, so the page changes through the same handler a mouse click runs.
    m_pageButtons[static_cast<std::size_t>(page)]->click();
    // Focus goes to the page's first control. On page 0 that is Name, or IP address when Name is
    // disabled for an edit. On page 1 it is the category list, and on page 2 the Send email box.
    QWidget* first = page == 0   ? (m_Host->isEnabled() ? static_cast<QWidget*>(m_Host) : m_Ip)
                     : page == 1 ? static_cast<QWidget*>(m_CategoryButtons1)
                                 : m_cxCheckBox2;
    first->setFocus(Qt::ShortcutFocusReason);
}

QFrame* TForm4::BuildRibbon() {
    auto* ribbon = new QFrame(this);
    ribbon->setObjectName(QStringLiteral("Ribbon"));
    ribbon->setFixedHeight(94);
    ribbon->setStyleSheet(QStringLiteral(
        "#Ribbon { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #e3edfa, stop:1 #c5d9f1);"
        " border-bottom: 1px solid #8db2e3; }"
        "#BarManagerBar19 { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #f2f7fd, stop:1 #d5e4f5);"
        " border: 1px solid #9ebbe2; border-radius: 3px; }"
        "#BarManagerBar19Caption { color: #15428b; }"
        "QToolButton { border: 1px solid transparent; border-radius: 2px; padding: 2px; color: #15428b; }"
        "QToolButton:hover { background: #fff4cc; border-color: #e8c25a; }"
        "QToolButton:checked { background: #ffd98a; border-color: #c2953c; }"));
    auto* ribbonLayout = new QHBoxLayout(ribbon);
    ribbonLayout->setContentsMargins(6, 5, 6, 5);

    auto* group = new QFrame(ribbon);
    group->setObjectName(QStringLiteral("BarManagerBar19"));
    auto* groupLayout = new QVBoxLayout(group);
    groupLayout->setContentsMargins(4, 2, 4, 1);
    groupLayout->setSpacing(0);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(2);
    // The exclusive group keeps exactly one page button checked.
    auto* exclusive = new QButtonGroup(group);
    struct PageButton {
        const char* name;
        const char* caption;
        QIcon icon;
        // The handler for button i is connected to its clicked signal, and it shows page i.
        void (TForm4::*click)();
    };
    const PageButton pageButtons[] = {
        {"dxBarLargeButton20", "Host Settings", DrawHostSettingsIcon(), &TForm4::dxBarLargeButton20Click},
        {"dxBarLargeButton21", "Checks", DrawChecksIcon(), &TForm4::dxBarLargeButton21Click},
        {"dxBarLargeButton22", "Not Active Host", DrawNotActiveHostIcon(), &TForm4::dxBarLargeButton22Click},
    };
    for (std::size_t i = 0; i < std::size(pageButtons); ++i) {
        auto* button = new QToolButton(group);
        button->setObjectName(QString::fromLatin1(pageButtons[i].name));
        button->setText(QString::fromLatin1(pageButtons[i].caption));
        button->setIcon(pageButtons[i].icon);
        button->setIconSize(QSize(32, 32));
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        button->setCheckable(true);
        button->setMinimumWidth(78);
        // With TabFocus a mouse click on a page button does not take focus from the field being
        // edited.
        button->setFocusPolicy(Qt::TabFocus);
        exclusive->addButton(button);
        connect(button, &QToolButton::clicked, this, pageButtons[i].click);
        buttons->addWidget(button);
        m_pageButtons[i] = button;
    }
    groupLayout->addLayout(buttons);
    auto* caption = new QLabel(QStringLiteral("Settings"), group);
    caption->setObjectName(QStringLiteral("BarManagerBar19Caption"));
    caption->setAlignment(Qt::AlignCenter);
    groupLayout->addWidget(caption);
    ribbonLayout->addWidget(group);
    ribbonLayout->addStretch(1);
    return ribbon;
}

QWidget* TForm4::BuildHostSettingsPage() {
    auto* page = new QWidget(this);
    page->setObjectName(QStringLiteral("cxTabSheet1"));
    auto* grid = new QGridLayout(page);
    grid->setContentsMargins(24, 20, 24, 12);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(12);

    m_cxCheckBox1 = new QCheckBox(QStringLiteral("Enable check"), page);
    m_cxCheckBox1->setObjectName(QStringLiteral("cxCheckBox1"));
    grid->addWidget(m_cxCheckBox1, 0, 1, 1, 2);

    m_Host = new QLineEdit(page);
    m_Host->setObjectName(QStringLiteral("Host"));
    grid->addWidget(NewLabel(page, QStringLiteral("Name :")), 1, 0);
    grid->addWidget(m_Host, 1, 1, 1, 2);

    m_Ip = new QLineEdit(page);
    m_Ip->setObjectName(QStringLiteral("Ip"));
    grid->addWidget(NewLabel(page, QStringLiteral("IP address :")), 2, 0);
    grid->addWidget(m_Ip, 2, 1, 1, 2);

    // The host timeout starts at 1; its unit label reads min.
    m_cxSpinEdit1 = NewSpinEdit(page, "cxSpinEdit1", 1);
    grid->addWidget(NewLabel(page, QStringLiteral("TimeOut :")), 3, 0);
    grid->addWidget(m_cxSpinEdit1, 3, 1);
    grid->addWidget(NewLabel(page, QStringLiteral("min.")), 3, 2);

    grid->setColumnStretch(2, 1);
    grid->setRowStretch(4, 1);
    return page;
}

QWidget* TForm4::BuildNotActiveHostPage() {
    auto* page = new QWidget(this);
    page->setObjectName(QStringLiteral("cxTabSheet3"));
    auto* grid = new QGridLayout(page);
    grid->setContentsMargins(24, 20, 24, 12);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(12);

    m_cxCheckBox2 = new QCheckBox(QStringLiteral("Send email to:"), page);
    m_cxCheckBox2->setObjectName(QStringLiteral("cxCheckBox2"));
    m_cxTextEdit1 = new QLineEdit(page);
    m_cxTextEdit1->setObjectName(QStringLiteral("cxTextEdit1"));
    grid->addWidget(m_cxCheckBox2, 0, 0);
    grid->addWidget(m_cxTextEdit1, 0, 1);

    m_cxCheckBox3 = new QCheckBox(QStringLiteral("Run :"), page);
    m_cxCheckBox3->setObjectName(QStringLiteral("cxCheckBox3"));
    m_sFilenameEdit1 = new QLineEdit(page);
    m_sFilenameEdit1->setObjectName(QStringLiteral("sFilenameEdit1"));
    // sFilenameEdit1Browse cuts a chosen path to this same length.
    m_sFilenameEdit1->setMaxLength(255);
    QAction* browse = m_sFilenameEdit1->addAction(DrawBrowseIcon(), QLineEdit::TrailingPosition);
    browse->setObjectName(QStringLiteral("sFilenameEdit1Browse"));
    browse->setToolTip(QStringLiteral("Browse..."));
    connect(browse, &QAction::triggered, this, &TForm4::sFilenameEdit1Browse);
    grid->addWidget(m_cxCheckBox3, 1, 0);
    grid->addWidget(m_sFilenameEdit1, 1, 1);

    m_cxCheckBox4 = new QCheckBox(QStringLiteral("Use plugin :"), page);
    m_cxCheckBox4->setObjectName(QStringLiteral("cxCheckBox4"));
    m_cxComboBox1 = new QComboBox(page);
    m_cxComboBox1->setObjectName(QStringLiteral("cxComboBox1"));
    m_cxComboBox1->setEditable(true);
    // With NoInsert, a typed plugin name stays only in the line edit text and is never added to
    // the list; Values and LoadRows use that line edit.
    m_cxComboBox1->setInsertPolicy(QComboBox::NoInsert);
    m_cxComboBox1->addItems({QStringLiteral("SMS"), QStringLiteral("SMS!")});
    m_cxComboBox1->setCurrentText(QStringLiteral("SMS"));
    m_cxComboBox1->setFixedWidth(140);
    grid->addWidget(m_cxCheckBox4, 2, 0);
    grid->addWidget(m_cxComboBox1, 2, 1, Qt::AlignLeft);

    grid->setColumnStretch(1, 1);
    grid->setRowStretch(3, 1);
    return page;
}

QFrame* TForm4::BuildBottomBar() {
    auto* bar = new QFrame(this);
    bar->setObjectName(QStringLiteral("Panel1"));
    bar->setFixedHeight(42);
    bar->setFrameShape(QFrame::NoFrame);
    bar->setStyleSheet(QStringLiteral("#Panel1 { border-top: 1px solid #b8c8dc; }"));
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(12, 6, 12, 8);
    layout->setSpacing(6);

    // Both inert: there is no help to open.
    auto* mark = new QLabel(bar);
    mark->setObjectName(QStringLiteral("Image1"));
    mark->setPixmap(DrawHelpMark());
    auto* help = new QLabel(QStringLiteral("Help"), bar);
    help->setObjectName(QStringLiteral("Label1"));
    QFont helpFont = help->font();
    helpFont.setBold(true);
    helpFont.setUnderline(true);
    help->setFont(helpFont);
    help->setCursor(Qt::PointingHandCursor);
    layout->addWidget(mark);
    layout->addWidget(help);
    layout->addStretch(1);

    m_cxButton1 = new QPushButton(QStringLiteral("Ok"), bar);
    m_cxButton1->setObjectName(QStringLiteral("cxButton1"));
    m_cxButton1->setFixedSize(75, 25);
    // Ok is the dialog's default button. With autoDefault off, Cancel does not take the default
    // role when it has focus.
    m_cxButton1->setDefault(true);
    m_cxButton2 = new QPushButton(QStringLiteral("Cancel"), bar);
    m_cxButton2->setObjectName(QStringLiteral("cxButton2"));
    m_cxButton2->setFixedSize(75, 25);
    m_cxButton2->setAutoDefault(false);
    connect(m_cxButton1, &QPushButton::clicked, this, &TForm4::accept);
    connect(m_cxButton2, &QPushButton::clicked, this, &TForm4::reject);
    layout->addWidget(m_cxButton1);
    layout->addWidget(m_cxButton2);
    return bar;
}

// Key presses go to the focused widget. For an editable combo box or a spin box that is the inner
// line edit, so the filter is installed there as well.
void TForm4::WatchKeys(QWidget* control) {
    control->installEventFilter(this);
    // Composite controls type into an inner line edit.
    if (auto* combo = qobject_cast<QComboBox*>(control); combo != nullptr && combo->lineEdit() != nullptr)
        combo->lineEdit()->installEventFilter(this);
    if (auto* spin = qobject_cast<QSpinBox*>(control))
        if (auto* edit = spin->findChild<QLineEdit*>()) edit->installEventFilter(this);
}

// Return and Enter accept and Escape rejects. Returning true consumes the key, so the control does
// not handle it too; every other event goes on to QDialog.
bool TForm4::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            accept();
            return true;
        }
        if (key == Qt::Key_Escape) {
            reject();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TForm4::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Typing starts in "Name :" (in "IP address :" for an edit, whose name is fixed).
    if (!event->spontaneous()) (m_Host->isEnabled() ? m_Host : m_Ip)->setFocus(Qt::OtherFocusReason);
    // Each show centres the dialog on the primary screen's available area.
    if (const QScreen* screen = QApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

// Refusals come in order: CheckHostValues first, then the caller's check. Each refusal shows a
// message and leaves the dialog open.
void TForm4::accept() {
    const HostEditorValues values = Values();
    // A disabled name field is an edit's stored name, which is not the user's to fix.
    const HostValuesRefusal own = CheckHostValues(values, m_Host->isEnabled());
    if (own) {
        // The page and field to mend are in view under the message, and keep the cursor after it.
        const QString field = QString::fromStdString(own.Field);
        // ShowControl runs before the message so the page and field are in view beneath it. It
        // runs again afterwards so focus and selection return to the field once the box closes.
        ShowControl(field);
        MessageBox::Show(this, windowTitle(), Q(own.Text), MessageBox::Icon::Information, MessageBox::Buttons::Ok);
        ShowControl(field);
        return;
    }
    QString refusal;
    MessageBox::Icon icon = MessageBox::Icon::Information;
    // With no check set, or a check that returns an empty string, the dialog accepts. An
    // exception's text is shown as the refusal with the error icon.
    if (m_acceptCheck) {
        try {
            refusal = m_acceptCheck(values);
        } catch (const std::exception& error) {
            refusal = QString::fromUtf8(error.what());
            icon = MessageBox::Icon::Error;
        }
    }
    if (!refusal.isEmpty()) {
        MessageBox::Show(this, windowTitle(), refusal, icon, MessageBox::Buttons::Ok);
        return;
    }
    QDialog::accept();
}

// An unknown name does nothing. Otherwise the loop walks from the named control up through its
// parents. At a page of the outer stack it shows that page and checks its button. At a check
// settings page it unfolds the category, selects the check's item and shows the page. It then
// focuses the control.
void TForm4::ShowControl(const QString& name) {
    auto* control = findChild<QWidget*>(name);
    if (control == nullptr) return;
    for (QWidget* w = control; w != nullptr; w = w->parentWidget()) {
        if (w->parentWidget() == m_cxPageControl2) {
            const int page = m_cxPageControl2->indexOf(w);
            m_cxPageControl2->setCurrentIndex(page);
            m_pageButtons[static_cast<std::size_t>(page)]->setChecked(true);
        }
        if (w->parentWidget() == m_cxPageControl1) {
            for (const CheckControls& check : m_checks)
                if (check.Page == w) {
                    check.Item->parent()->setExpanded(true);
                    m_CategoryButtons1->setCurrentItem(check.Item);
                }
            m_cxPageControl1->setCurrentWidget(w);
        }
    }
    control->setFocus(Qt::OtherFocusReason);
    // Selecting the whole value lets the user's typing replace the refused entry.
    if (auto* spin = qobject_cast<QSpinBox*>(control)) spin->selectAll();
    if (auto* edit = qobject_cast<QLineEdit*>(control)) edit->selectAll();
}

void TForm4::SetAcceptCheck(std::function<QString(const HostEditorValues&)> check) {
    m_acceptCheck = std::move(check);
}

// A disabled Name field marks an edit of an existing host; accept, showEvent and ShowPageByKey
// test this state.
void TForm4::SetNameEditable(bool editable) { m_Host->setEnabled(editable); }

void TForm4::dxBarLargeButton20Click() {
    m_cxPageControl2->setCurrentIndex(0);
    m_pageButtons[0]->setChecked(true);
}

void TForm4::dxBarLargeButton21Click() {
    m_cxPageControl2->setCurrentIndex(1);
    m_pageButtons[1]->setChecked(true);
}

void TForm4::dxBarLargeButton22Click() {
    m_cxPageControl2->setCurrentIndex(2);
    m_pageButtons[2]->setChecked(true);
}

// Boxes become 1 or 0. Checks hold only the enabled kinds, in table order, each with the table's
// CheckType; kinds without a text edit carry an empty text.
HostEditorValues TForm4::Values() const {
    HostEditorValues values;
    values.ActiveCheck = m_cxCheckBox1->isChecked() ? 1 : 0;
    values.Host = TextToStore(m_Host);
    values.IP = TextToStore(m_Ip);
    values.TimeOut = m_cxSpinEdit1->value();
    values.SendEmail = m_cxCheckBox2->isChecked() ? 1 : 0;
    values.SendEmailTo = TextToStore(m_cxTextEdit1);
    values.RunExternal = m_cxCheckBox3->isChecked() ? 1 : 0;
    values.RunPath = TextToStore(m_sFilenameEdit1);
    values.UserPlugin = m_cxCheckBox4->isChecked() ? 1 : 0;
    values.PluginName = TextToStore(m_cxComboBox1->lineEdit());
    for (int kind = 0; kind < kHostCheckKindCount; ++kind) {
        const CheckControls& check = m_checks[kind];
        if (!check.EnableBox->isChecked()) continue;
        values.Checks.push_back({kHostCheckKinds[kind].CheckType, check.Value->value(),
                                 check.Text != nullptr ? TextToStore(check.Text) : std::string()});
    }
    return values;
}

// Every row rewrites the host fields, so the last row's values remain. Each row whose CheckType is
// recognised also enables that kind and sets its value, and a later row of the same kind wins. A
// row with an unknown type still sets the host fields. Boxes no row names keep their current
// state.
void TForm4::LoadRows(const std::vector<TJobsInfo>& rows) {
    for (const TJobsInfo& row : rows) {
        m_cxCheckBox1->setChecked(row.ActiveCheck == 1);
        SetStoredText(m_Host, row.Host);
        SetStoredText(m_Ip, row.IP);
        m_cxSpinEdit1->setValue(row.TimeOut);
        m_cxCheckBox2->setChecked(row.SendEmail == 1);
        SetStoredText(m_cxTextEdit1, row.SendEmailTo);
        m_cxCheckBox3->setChecked(row.RunExternal == 1);
        SetStoredText(m_sFilenameEdit1, row.RunPath);
        m_cxCheckBox4->setChecked(row.UserPlugin == 1);
        SetStoredText(m_cxComboBox1->lineEdit(), row.PluginName);

        const int kind = HostCheckKindOf(row.CheckType);
        if (kind < 0) continue;
        CheckControls& check = m_checks[kind];
        // setChecked emits toggled when the state changes, and CheckBoxClick then sets the enabled
        // icon.
        check.EnableBox->setChecked(true);  // its icon follows
        check.Value->setValue(row.CheckPort);
        if (check.Text != nullptr) SetStoredText(check.Text, row.CheckSend);
    }
}

void TForm4::sFilenameEdit1Browse() {
    const QString file = QFileDialog::getOpenFileName(this, QStringLiteral("Program to run"), m_sFilenameEdit1->text());
    // An empty result means the user cancelled, and the field is left unchanged; a chosen path is
    // cut to maxLength, 255.
    if (!file.isEmpty()) m_sFilenameEdit1->setText(file.left(m_sFilenameEdit1->maxLength()));
}
