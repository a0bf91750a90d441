/*
 * Builds and runs the main console window. A ribbon picks one of four stacked pages: a monitor
 * page with a folder tree beside a filterable host list, and update, reports and support pages
 * laid out at fixed positions. The constructor makes the status bar first, then the pages, then
 * the ribbon, and hands the window and splitter to MainWindowMemory before starting a poll timer.
 * That timer does work only after the first show and while the window is visible. The first show
 * builds the folder tree, fills the host list and fills the version labels, and done hands the
 * geometry back to MainWindowMemory before closing. Keys are split between two filters:
 * MainWindowKeys sends plain keys on the folder tree and page buttons to FormKeyPress, while
 * KeepDialogKeys swallows plain Enter and Esc in the host list.
 */
#include "console/mainwindow/MainWindow.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QTimer>
#include <QFrame>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStyle>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "console/common/AboutBox.h"
#include "console/common/ConsolePictures.h"
#include "console/common/MessageBox.h"
#include "console/common/ShellOpen.h"
#include "console/history/HistoryDatabasePath.h"
#include "console/history/HostListHistory.h"
#include "console/mainwindow/CheckStateStore.h"
#include "console/mainwindow/CountryFlags.h"
#include "console/mainwindow/FlagImages.h"
#include "console/mainwindow/FolderCountDelegate.h"
#include "console/mainwindow/FolderStore.h"
#include "console/mainwindow/FolderTree.h"
#include "console/mainwindow/MainWindowMemory.h"
#include "console/mainwindow/Ribbon.h"
#include "console/problems/ProblemsWindow.h"
#include "console/mainwindow/StatePictures.h"
#include "console/tray/ServiceControl.h"
#include "platform/OsVersion.h"

namespace {

// Reads the std::string bytes as UTF-8, so stored text converts correctly only if it was written
// as UTF-8.
QString Q(const std::string& text) { return QString::fromStdString(text); }

// Takes the picture from the application's current style, so ribbon pictures follow the platform's
// look.
QIcon StandardIcon(QStyle::StandardPixmap pixmap) { return QApplication::style()->standardIcon(pixmap); }

// Large buttons all show 32-pixel pictures, so that their captions line up; a
// style picture that exists only smaller is scaled up.
QIcon Large(const QIcon& icon) {
    // A QIcon never returns a pixmap larger than requested, so a width under 32 means the best
    // picture it has is smaller. For example, a 16x16 style picture comes back 16 wide and is
    // scaled up to 32x32.
    const QPixmap pixmap = icon.pixmap(32, 32);
    if (pixmap.width() >= 32) return icon;
    // KeepAspectRatio keeps a non-square picture from being stretched; such a picture fits inside
    // 32x32 with one side shorter.
    return QIcon(pixmap.scaled(32, 32, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

// An envelope, for writing to support.
QIcon EnvelopeIcon() {
    // Filled transparent first, so only the drawn envelope shows against the ribbon's background.
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x3e, 0x6a, 0xaa), 1.5));
    p.setBrush(QColor(0xfd, 0xf6, 0xe3));
    // The body spans x 3.5 to 28.5 and y 7.5 to 25.5, so its middle falls at x 16, the centre of
    // the 32-pixel picture.
    const QRectF body(3.5, 7.5, 25, 18);
    p.drawRect(body);
    // The flap runs from both top corners down to (16,18), drawing the V of the fold across the
    // body's middle.
    p.drawPolyline(QPolygonF({body.topLeft(), QPointF(16, 18), body.topRight()}));
    return QIcon(pixmap);
}

void MakeWhite(QWidget* widget) {
    // Without autoFillBackground the palette's Window colour is never painted, and the widget
    // shows whatever its parent draws.
    widget->setAutoFillBackground(true);
    QPalette white = widget->palette();
    white.setColor(QPalette::Window, Qt::white);
    widget->setPalette(white);
}

// The label is placed absolutely and sized to its text, with no layout, so the pages that use it
// depend on fixed coordinates.
QLabel* BoldLabel(QWidget* parent, const QString& text, const QPoint& at) {
    auto* label = new QLabel(text, parent);
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    label->move(at);
    label->adjustSize();
    return label;
}

// Enter and Esc that the host list leaves unused end there: they must not reach
// the window, which they would close.
class KeepDialogKeys : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            // Only keys with no modifier are swallowed. Returning true stops the key before both
            // the list and the dialog see it.
            if (static_cast<QKeyEvent*>(event)->modifiers() == Qt::NoModifier &&
                (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape))
                return true;
        }
        return QObject::eventFilter(watched, event);
    }
};

// The main window's own key rule on the folder tree and the page buttons: Esc
// closes the window; Enter presses a focused button and otherwise does nothing,
// so that Enter on a folder never closes the window by surprise.
class MainWindowKeys : public QObject {
public:
    explicit MainWindowKeys(TForm9* window) : QObject(window), m_window(window) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
        const auto* key = static_cast<QKeyEvent*>(event);
        // Alt+Enter and other combinations belong to the controls' own commands.
        if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter))
            if (auto* button = qobject_cast<QAbstractButton*>(watched)) {
                button->click();
                return true;
            }
        // Every other plain key goes to FormKeyPress. It consumes Esc, which closes the window,
        // and Enter, which does nothing; all other keys return false and reach the control. For
        // example, Enter on a folder is swallowed here.
        return m_window->FormKeyPress(key->key());
    }

private:
    TForm9* m_window;
};

// The menu key and Shift+F10 open a list's menu at its current item.
void AddMenuKeys(QTreeWidget* list) {
    // WidgetWithChildrenShortcut makes each shortcut live only while focus is inside its own list,
    // so the two lists given the same keys do not clash.
    for (const QKeySequence& keys : {QKeySequence(Qt::Key_Menu), QKeySequence(Qt::SHIFT | Qt::Key_F10)}) {
        auto* shortcut = new QShortcut(keys, list, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
        QObject::connect(shortcut, &QShortcut::activated, list, [list] {
            QTreeWidgetItem* item = list->currentItem();
            // The point is in viewport coordinates, matching the handlers that map it with
            // viewport()->mapToGlobal. With no current item, or an empty rectangle such as a
            // collapsed row's, the menu opens at the viewport's top-left corner.
            const QRect rect = item != nullptr ? list->visualItemRect(item) : QRect();
            emit list->customContextMenuRequested(rect.isValid() ? rect.bottomLeft() : QPoint(0, 0));
        });
    }
}

}  // namespace

// The window is a QDialog with minimise, maximise and close buttons, so it behaves like a
// top-level window while keeping QDialog's done, accept and reject.
TForm9::TForm9(TScannerInfo& scannerInfo, TOptionInfo& optionInfo, TJobsInfo& jobsInfo, TUpdateInfo& updateInfo,
               QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint),
      m_scannerInfo(scannerInfo),
      m_optionInfo(optionInfo),
      m_jobsInfo(jobsInfo),
      m_updateInfo(updateInfo),
      m_cxImageList5(std::make_unique<FlagImages>()),
      m_checkStates(std::make_unique<CheckStateStore>(scannerInfo.EDatabasePath)),
      m_statePictures(std::make_unique<StatePictures>()),
      m_serviceRunning([] { return ServiceControl().IsServiceRunning(kServiceName); }) {
    setObjectName(QStringLiteral("TForm9"));
    setWindowTitle(QString::fromLatin1(kMainWindowDesignCaption));
    // The designed size is the least; the window grows and maximises for large trees.
    setMinimumSize(kDesignSize);
    resize(kDesignSize);
    MakeWhite(this);
    // A single filter object, owned by the window, is shared by the folder tree and every page
    // button.
    m_keys = new MainWindowKeys(this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_ribbon = new Ribbon(this);
    layout->addWidget(m_ribbon);
    m_cxPageControl1 = new QStackedWidget(this);  // no tabs: the ribbon chooses the page
    m_cxPageControl1->setObjectName(QStringLiteral("cxPageControl1"));
    layout->addWidget(m_cxPageControl1, 1);
    m_dxRibbonStatusBar1 = new QStatusBar(this);
    m_dxRibbonStatusBar1->setObjectName(QStringLiteral("dxRibbonStatusBar1"));
    m_dxRibbonStatusBar1->setSizeGripEnabled(true);
    // Both panels stretch with factor 1 and share the left part of the bar. The permanent label
    // added below always stays at the bar's right end.
    for (const char* name : {"dxRibbonStatusBar1Panel1", "dxRibbonStatusBar1Panel2"}) {
        auto* panel = new QLabel(m_dxRibbonStatusBar1);
        panel->setObjectName(QString::fromLatin1(name));
        m_dxRibbonStatusBar1->addWidget(panel, 1);
    }
    // Mute and a service that is not checking, said where the eye passes.
    m_monitorStateLabel = new QLabel(m_dxRibbonStatusBar1);
    m_monitorStateLabel->setObjectName(QStringLiteral("MonitorStateLabel"));
    // It starts hidden, so an empty label takes no room in the bar.
    m_monitorStateLabel->setVisible(false);
    m_dxRibbonStatusBar1->addPermanentWidget(m_monitorStateLabel);
    layout->addWidget(m_dxRibbonStatusBar1);

    // The status bar must exist before this call, because BuildMonitorPage measures its height to
    // place the splitter.
    BuildMonitorPage();
    BuildUpdatePage();
    BuildReportsPage();
    BuildSupportPage();
    // The ribbon is built after the pages. Its buttons find pages by object name only when
    // clicked, and those names are set in the Build calls above.
    BuildRibbon();
    // Index 0 is the monitor page, the first page AddPage added.
    m_cxPageControl1->setCurrentIndex(0);
    // This has to come after BuildMonitorPage, which creates m_monitorSplitter.
    MainWindowMemory::Restore(this, m_monitorSplitter);

    m_statePoll = new QTimer(this);
    m_statePoll->setObjectName(QStringLiteral("StatePoll"));
    m_statePoll->setInterval(kStatePollMs);
    connect(m_statePoll, &QTimer::timeout, this, [this] {
        // The timer keeps ticking but does nothing until the first show has built the folder tree,
        // and it also does nothing while the window is hidden.
        if (!m_shown || !isVisible()) return;
        RefreshHostState();
        m_historyColumns->Refresh();  // the checks in view, by the tries since
    });
    m_statePoll->start();
}

void TForm9::done(int result) {
    // The state is saved before QDialog::done hides the window. Since accept, reject and Esc all
    // end here, every way of closing saves it.
    MainWindowMemory::Save(this, m_monitorSplitter);
    QDialog::done(result);
}

// The destructor is defined here, where the types held by unique_ptr are complete.
TForm9::~TForm9() = default;

void TForm9::BuildRibbon() {
    QWidget* tabMain = m_ribbon->AddTab(QStringLiteral("TabMain"), QStringLiteral("Main"));
    QWidget* tabOptions = m_ribbon->AddTab(QStringLiteral("TabOptions"), QStringLiteral("Options"));
    QWidget* tabHelp = m_ribbon->AddTab(QStringLiteral("TabHelp"), QStringLiteral("Help"));

    // An empty hint falls back to the caption, so the Settings and Links buttons use their caption
    // as their hint.
    auto large = [this](RibbonGroup* group, const char* name, const QString& caption, const QString& hint,
                        const QIcon& picture, void (TForm9::*handler)()) {
        QToolButton* button = group->AddLargeButton(QString::fromLatin1(name), caption,
                                                    hint.isEmpty() ? caption : hint, Large(picture));
        connect(button, &QToolButton::clicked, this, handler);
    };
    // The hint is the trimmed caption, so padding such as "Add host      " does not show in it.
    auto small = [this](RibbonGroup* group, const char* name, const QString& caption, QStyle::StandardPixmap picture,
                        void (TForm9::*handler)()) {
        QToolButton* button =
            group->AddSmallButton(QString::fromLatin1(name), caption, caption.trimmed(), StandardIcon(picture));
        connect(button, &QToolButton::clicked, this, handler);
    };

    RibbonGroup* monitor = m_ribbon->AddGroup(tabMain, QStringLiteral("Monitor"));
    large(monitor, "dxBarLargeButton3", QStringLiteral("Monitor"),
          QStringLiteral("Tallgrove provides full monitoring of servers activity and load."), DrawServiceRunningIcon(),
          &TForm9::dxBarLargeButton3Click);
    small(monitor, "dxBarButton12", QStringLiteral("Add host      "), QStyle::SP_FileDialogNewFolder,
          &TForm9::dxBarButton12Click);
    small(monitor, "dxBarButton13", QStringLiteral("Remove host"), QStyle::SP_TrashIcon, &TForm9::dxBarButton13Click);
    small(monitor, "dxBarButton14", QStringLiteral("      Edit host      "), QStyle::SP_FileDialogDetailedView,
          &TForm9::dxBarButton14Click);
    large(m_ribbon->AddGroup(tabMain, QStringLiteral("Update")), "dxBarLargeButton5", QStringLiteral("Update"),
          QStringLiteral("Update service helps your to use the latest version of Tallgrove."),
          StandardIcon(QStyle::SP_BrowserReload), &TForm9::dxBarLargeButton5Click);
    large(m_ribbon->AddGroup(tabMain, QStringLiteral("Reports")), "dxBarLargeButton11", QStringLiteral("Reports"),
          QStringLiteral("Reports store reports on monitor operation."), StandardIcon(QStyle::SP_FileDialogContentsView),
          &TForm9::dxBarLargeButton11Click);
    // What is down now, every folder at once.
    QToolButton* problems = m_ribbon->AddGroup(tabMain, QStringLiteral("Problems"))
                                ->AddLargeButton(QStringLiteral("ProblemsButton"), QStringLiteral("Problems"),
                                                 QStringLiteral("The open outages of every folder, and acknowledging them."),
                                                 Large(StandardIcon(QStyle::SP_MessageBoxWarning)));
    // The window is opened with only the event database path, so it does not depend on the folder
    // selected here.
    connect(problems, &QToolButton::clicked, this, [this] { ProblemsWindow::Open(m_scannerInfo.EDatabasePath); });
    large(m_ribbon->AddGroup(tabMain, QStringLiteral("Support")), "dxBarLargeButton13", QStringLiteral("Support"),
          QStringLiteral("Our specialists will answer all your questions concerning Orvane."),
          StandardIcon(QStyle::SP_MessageBoxQuestion), &TForm9::dxBarLargeButton13Click);

    RibbonGroup* settings = m_ribbon->AddGroup(tabOptions, QStringLiteral("Settings"));
    large(settings, "dxBarLargeButton20", QStringLiteral("Monitor"), {}, DrawServiceRunningIcon(),
          &TForm9::dxBarLargeButton20Click);
    large(settings, "dxBarLargeButton21", QStringLiteral("Update"), {}, StandardIcon(QStyle::SP_BrowserReload),
          &TForm9::dxBarLargeButton21Click);
    large(settings, "dxBarLargeButton22", QStringLiteral("Proxy Server"), {}, StandardIcon(QStyle::SP_DriveNetIcon),
          &TForm9::dxBarLargeButton22Click);
    large(settings, "dxBarLargeButton23", QStringLiteral("Report"), {}, StandardIcon(QStyle::SP_FileDialogContentsView),
          &TForm9::dxBarLargeButton23Click);
    large(settings, "dxBarLargeButton24", QStringLiteral("Service"), {}, StandardIcon(QStyle::SP_MediaPlay),
          &TForm9::dxBarLargeButton24Click);
    large(settings, "dxBarLargeButton25", QStringLiteral("Mail Settings"), {}, StandardIcon(QStyle::SP_DialogSaveButton),
          &TForm9::dxBarLargeButton25Click);

    // "Help" has no command.
    m_ribbon->AddGroup(tabHelp, QStringLiteral("Help"))
        ->AddLargeButton(QStringLiteral("dxBarLargeButton15"), QStringLiteral("Help"), QStringLiteral("Help"),
                         Large(StandardIcon(QStyle::SP_DialogHelpButton)));
    RibbonGroup* links = m_ribbon->AddGroup(tabHelp, QStringLiteral("Links"));
    large(links, "dxBarLargeButton17", QStringLiteral("Web Site"), {}, StandardIcon(QStyle::SP_DirHomeIcon),
          &TForm9::dxBarLargeButton17Click);
    large(links, "dxBarLargeButton18", QStringLiteral("Email"), {}, EnvelopeIcon(),
          &TForm9::dxBarLargeButton18Click);
    large(links, "dxBarLargeButton19", QStringLiteral("About"), {}, StandardIcon(QStyle::SP_MessageBoxInformation),
          &TForm9::dxBarLargeButton19Click);

    // The Main tab is shown first, whatever order the tabs were added in.
    m_ribbon->SetActiveTab(QStringLiteral("TabMain"));
}

// Pages are appended in call order, so the constructor's Build order fixes each page's index.
// ShowPage finds pages by object name, not by index.
QWidget* TForm9::AddPage(const char* name) {
    auto* page = new QWidget(m_cxPageControl1);
    page->setObjectName(QString::fromLatin1(name));
    MakeWhite(page);
    m_cxPageControl1->addWidget(page);
    return page;
}

// With autoDefault off, the focused button never becomes the dialog's default. Plain Enter then
// reaches MainWindowKeys, which clicks the button itself.
QPushButton* TForm9::AddPageButton(QWidget* page, const char* name, const QString& caption, const QRect& geometry) {
    auto* button = new QPushButton(caption, page);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(geometry);
    button->setAutoDefault(false);
    button->installEventFilter(m_keys);
    return button;
}

// Only the value label is returned; the caption label and the frame stay inside the panel as its
// children. The value spans from x 160 to 10 pixels short of the right edge, so a 380-wide panel
// gives it 210 pixels.
QLabel* TForm9::AddValuePanel(QWidget* page, const QString& caption, const char* valueName, const QRect& geometry) {
    auto* panel = new QFrame(page);
    panel->setObjectName(QString::fromLatin1(valueName) + QStringLiteral("Panel"));
    panel->setGeometry(geometry);
    panel->setFrameShape(QFrame::StyledPanel);
    // The selector names this frame's own object. QLabel is itself a QFrame, and without the name
    // the background and border would also land on the two labels inside.
    panel->setStyleSheet(QStringLiteral("QFrame#%1 { background: #f2f6fb; border: 1px solid #b9cbe2; }")
                             .arg(panel->objectName()));
    auto* label = new QLabel(caption, panel);
    label->setGeometry(10, 0, 150, geometry.height());
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    auto* value = new QLabel(panel);
    value->setObjectName(QString::fromLatin1(valueName));
    value->setGeometry(160, 0, geometry.width() - 170, geometry.height());
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return value;
}

void TForm9::BuildMonitorPage() {
    QWidget* page = AddPage("cxTabSheet1");

    // Tree and list fill the page side by side, a splitter between them; at the
    // designed size they have the designed places (4,17 165x406 and 175,17 458x406).
    m_monitorSplitter = new QSplitter(Qt::Horizontal, page);
    m_monitorSplitter->setObjectName(QStringLiteral("MonitorSplitter"));
    // A 6-pixel handle puts the host list at x 175 at the designed size: a 4-pixel margin plus 165
    // for the tree plus 6.
    m_monitorSplitter->setHandleWidth(6);
    m_monitorSplitter->setChildrenCollapsible(false);
    auto* pageLayout = new QVBoxLayout(page);
    const int designPageHeight = kDesignSize.height() - Ribbon::kHeight - m_dxRibbonStatusBar1->sizeHint().height();
    // designPageHeight is the page's height at the designed size. The bottom margin is what is
    // left after the 17-pixel top margin and the 406-pixel splitter, clamped at zero. For example,
    // a page 450 high gives 450 - 17 - 406 = 27.
    pageLayout->setContentsMargins(4, 17, 9, std::max(0, designPageHeight - 17 - 406));
    pageLayout->addWidget(m_monitorSplitter);

    m_sTreeView1 = new QTreeWidget(m_monitorSplitter);
    m_sTreeView1->setObjectName(QStringLiteral("sTreeView1"));
    m_sTreeView1->setHeaderHidden(true);
    m_sTreeView1->setIndentation(19);
    m_sTreeView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_sTreeView1->setContextMenuPolicy(Qt::CustomContextMenu);
    // The root is added as a bare item, so the tree always has a node to select before
    // BuildFolderTree fills it on the first show.
    m_sTreeView1->addTopLevelItem(new QTreeWidgetItem(QStringList(QString::fromLatin1(kRootFolder))));
    m_sTreeView1->installEventFilter(m_keys);

    m_sTreeView1->setItemDelegate(new FolderCountDelegate(m_sTreeView1));

    // The host list with its filter above it.
    auto* hostPane = new QWidget(m_monitorSplitter);
    hostPane->setObjectName(QStringLiteral("HostListPane"));
    auto* hostLayout = new QVBoxLayout(hostPane);
    hostLayout->setContentsMargins(0, 0, 0, 0);
    hostLayout->setSpacing(3);
    auto* filterRow = new QHBoxLayout;
    m_searchEdit = new QLineEdit(hostPane);
    m_searchEdit->setObjectName(QStringLiteral("SearchEdit"));
    m_searchEdit->setPlaceholderText(QStringLiteral("Search host, address or check type"));
    m_searchEdit->setClearButtonEnabled(true);
    m_onlyProblemsCheck = new QCheckBox(QStringLiteral("Only problems"), hostPane);
    m_onlyProblemsCheck->setObjectName(QStringLiteral("OnlyProblemsCheck"));
    filterRow->addWidget(m_searchEdit, 1);
    filterRow->addWidget(m_onlyProblemsCheck);
    hostLayout->addLayout(filterRow);
    m_countLabel = new QLabel(hostPane);
    m_countLabel->setObjectName(QStringLiteral("CountLabel"));
    connect(m_searchEdit, &QLineEdit::textChanged, this, &TForm9::ApplyHostFilter);
    // Every keystroke and every toggle reruns ApplyHostFilter.
    connect(m_onlyProblemsCheck, &QCheckBox::toggled, this, &TForm9::ApplyHostFilter);

    m_cxTreeList1 = new QTreeWidget(hostPane);
    m_cxTreeList1->setObjectName(QStringLiteral("cxTreeList1"));
    m_cxTreeList1->setColumnCount(1);
    m_cxTreeList1->setHeaderHidden(true);
    m_cxTreeList1->header()->setStretchLastSection(true);
    InstallHistoryColumns(m_cxTreeList1);  // each check's last response time and its 24 hours
    // The database path is passed as a lambda, so it is worked out from m_scannerInfo each time it
    // is called, not once here.
    m_historyColumns = new HistoryColumnsInView(m_cxTreeList1, kHostNameRole,
                                                [this] { return HistoryDatabasePath(m_scannerInfo); });
    m_cxTreeList1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // One host at a time: the host commands act on the focused host only.
    m_cxTreeList1->setSelectionMode(QAbstractItemView::SingleSelection);
    // Double-click opens the host editor, connected below, instead of expanding or collapsing the
    // row.
    m_cxTreeList1->setExpandsOnDoubleClick(false);
    m_cxTreeList1->setUniformRowHeights(true);
    m_cxTreeList1->setContextMenuPolicy(Qt::CustomContextMenu);
    // The filter is parented to the list, so it is destroyed along with it.
    m_cxTreeList1->installEventFilter(new KeepDialogKeys(m_cxTreeList1));
    hostLayout->addWidget(m_cxTreeList1, 1);
    hostLayout->addWidget(m_countLabel);
    m_monitorSplitter->addWidget(m_sTreeView1);
    m_monitorSplitter->addWidget(hostPane);
    m_monitorSplitter->setStretchFactor(1, 1);  // a larger window widens the host list
    // setSizes gives the designed widths. Only the host pane has a stretch factor, so extra window
    // width goes to the list while the tree keeps 165.
    m_monitorSplitter->setSizes({165, 458});

    m_popupActionBar1 = new QMenu(this);
    m_popupActionBar1->setObjectName(QStringLiteral("PopupActionBar1"));
    auto addItem = [](QMenu* menu, const char* name, const QString& caption) {
        QAction* action = menu->addAction(caption);
        action->setObjectName(QString::fromLatin1(name));
        return action;
    };
    QAction* n12 = addItem(m_popupActionBar1, "N12", QStringLiteral("Add folder..."));
    QAction* n13 = addItem(m_popupActionBar1, "N13", QStringLiteral("Delete folder"));
    m_popupActionBar1->addSeparator()->setObjectName(QStringLiteral("N14"));
    m_n15 = addItem(m_popupActionBar1, "N15", QStringLiteral("Collapse folder"));
    m_n16 = addItem(m_popupActionBar1, "N16", QStringLiteral("Expand folder"));
    m_n15->setCheckable(true);
    m_n16->setCheckable(true);
    // Expand starts checked and Collapse does not.
    m_n16->setChecked(true);
    connect(n12, &QAction::triggered, this, &TForm9::N12Click);
    connect(n13, &QAction::triggered, this, &TForm9::N13Click);
    connect(m_n15, &QAction::triggered, this, &TForm9::N15Click);
    connect(m_n16, &QAction::triggered, this, &TForm9::N16Click);

    m_popupActionBar2 = new QMenu(this);
    m_popupActionBar2->setObjectName(QStringLiteral("PopupActionBar2"));
    QAction* n2 = addItem(m_popupActionBar2, "N2", QStringLiteral("Add host..."));
    m_n1 = addItem(m_popupActionBar2, "N1", QStringLiteral("Delete host..."));
    m_n3 = addItem(m_popupActionBar2, "N3", QStringLiteral("Edit host..."));
    m_popupActionBar2->addSeparator()->setObjectName(QStringLiteral("N24"));
    m_n5 = addItem(m_popupActionBar2, "N5", QStringLiteral("Report..."));
    connect(n2, &QAction::triggered, this, &TForm9::dxBarButton12Click);
    connect(m_n1, &QAction::triggered, this, &TForm9::dxBarButton13Click);
    connect(m_n3, &QAction::triggered, this, &TForm9::dxBarButton14Click);
    connect(m_n5, &QAction::triggered, this, &TForm9::N5Click);
    // The history item goes to the end of the host menu, after Report.
    AddHistoryMenuItem(m_popupActionBar2, m_cxTreeList1, kHostNameRole,
                       [this] { return HistoryDatabasePath(m_scannerInfo); });
    connect(m_popupActionBar2, &QMenu::aboutToShow, this, &TForm9::PopupActionBar2Popup);

    // The menu shows the shortcuts; the list itself carries them, so that they work
    // whether or not the menu has hidden an item.
    const std::pair<QAction*, QKeySequence> shortcuts[] = {
        {n2, QKeySequence(Qt::Key_Insert)},
        {m_n1, QKeySequence(Qt::Key_Delete)},
        {m_n3, QKeySequence(Qt::ALT | Qt::Key_Return)},
    };
    for (const auto& [action, keys] : shortcuts) {
        action->setShortcut(keys);
        action->setShortcutContext(Qt::WidgetShortcut);  // the menu's own copy stays quiet
        // A second QShortcut, on the list itself, triggers the same action while focus is anywhere
        // inside the list. For example, Delete on a host row runs the delete-host command.
        auto* shortcut = new QShortcut(keys, m_cxTreeList1, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, action, &QAction::trigger);
    }
    // Key_Enter is a different key from Key_Return, and an action holds a single shortcut here, so
    // Alt with Enter gets its own shortcut to the edit command.
    auto* altEnter = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Enter), m_cxTreeList1, nullptr, nullptr,
                                   Qt::WidgetWithChildrenShortcut);
    connect(altEnter, &QShortcut::activated, m_n3, &QAction::trigger);

    AddMenuKeys(m_sTreeView1);
    AddMenuKeys(m_cxTreeList1);
    connect(m_sTreeView1, &QTreeWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // Right-clicking a folder first makes it current, and through currentItemChanged that
        // refreshes the host list before the menu acts. Right-clicking empty space keeps the
        // current folder.
        if (QTreeWidgetItem* node = m_sTreeView1->itemAt(at)) m_sTreeView1->setCurrentItem(node);
        m_popupActionBar1->popup(m_sTreeView1->viewport()->mapToGlobal(at));
    });
    connect(m_cxTreeList1, &QTreeWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // Unlike the folder menu, this one does not move the current row before opening.
        m_popupActionBar2->popup(m_cxTreeList1->viewport()->mapToGlobal(at));
    });
    // The host list follows the selected folder, by mouse or by keyboard.
    connect(m_sTreeView1, &QTreeWidget::currentItemChanged, this, [this] { sTreeView1Click(); });
    // A double-click on any row, host or check, runs the edit-host command.
    connect(m_cxTreeList1, &QTreeWidget::itemDoubleClicked, this, [this] { dxBarButton14Click(); });
}

void TForm9::BuildUpdatePage() {
    QWidget* page = AddPage("cxTabSheet2");
    BoldLabel(page, QStringLiteral("Application information :"), QPoint(24, 20));
    m_sStickyLabel17 = AddValuePanel(page, QStringLiteral("Current version :"), "sStickyLabel17", {24, 50, 380, 30});
    m_sStickyLabel19 = AddValuePanel(page, QStringLiteral("New version :"), "sStickyLabel19", {24, 86, 380, 30});
    m_sStickyLabel19->setText(QStringLiteral("?.??"));
    // The two buttons span 24 to 194 and 202 to 404, with an 8-pixel gap. Their right edge matches
    // the panels' right edge, 24 + 380 = 404.
    m_cxButton1 = AddPageButton(page, "cxButton1", QStringLiteral("Check new version"), {24, 132, 170, 27});
    m_cxButton2 = AddPageButton(page, "cxButton2", QStringLiteral("Update to the current version"), {202, 132, 202, 27});
    // The update button starts disabled.
    m_cxButton2->setEnabled(false);
    connect(m_cxButton1, &QPushButton::clicked, this, &TForm9::cxButton1Click);
    connect(m_cxButton2, &QPushButton::clicked, this, &TForm9::cxButton2Click);
}

void TForm9::BuildReportsPage() {
    QWidget* page = AddPage("cxTabSheet3");
    BoldLabel(page, QStringLiteral("To see the reports please right-click on the object in the Monitor menu."),
              QPoint(24, 20));
    QPushButton* cxButton7 = AddPageButton(page, "cxButton7", QStringLiteral("Report settings..."), {24, 52, 150, 27});
    connect(cxButton7, &QPushButton::clicked, this, &TForm9::cxButton7Click);
}

void TForm9::BuildSupportPage() {
    QWidget* page = AddPage("cxTabSheet5");
    BoldLabel(page, QStringLiteral("Application information"), QPoint(24, 20));
    m_sStickyLabel37 =
        AddValuePanel(page, QStringLiteral("Application version :"), "sStickyLabel37", {24, 50, 480, 30});
    // This panel is 44 pixels high, taller than the 30-pixel panels, to give the operating-system
    // text more room.
    m_sStickyLabel38 = AddValuePanel(page, QStringLiteral("Opating system :"), "sStickyLabel38", {24, 86, 480, 44});
    QPushButton* cxButton5 =
        AddPageButton(page, "cxButton5", QStringLiteral("Send email to Kestrane support"), {24, 146, 230, 27});
    // The second button starts 8 pixels past the first: 24 + 230 = 254, and the next starts at
    // 262.
    QPushButton* cxButton6 = AddPageButton(page, "cxButton6", QStringLiteral("Open Kestrane website"), {262, 146, 180, 27});
    connect(cxButton5, &QPushButton::clicked, this, &TForm9::cxButton5Click);
    connect(cxButton6, &QPushButton::clicked, this, &TForm9::cxButton6Click);
}

void TForm9::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // showEvent runs each time the window is shown again. m_shown limits FormShow to the first
    // time, and it also lets the poll timer start working.
    if (m_shown) return;
    m_shown = true;
    FormShow();
}

void TForm9::FormShow() {
    ShowPage("cxTabSheet1");
    m_sTreeView1->setFocus();
    if (m_sTreeView1->currentItem() == nullptr) {
        // Blocking signals stops currentItemChanged from running sTreeView1Click on a tree that is
        // not built yet; it is called once, explicitly, below.
        const QSignalBlocker quiet(m_sTreeView1);  // filled once, below
        m_sTreeView1->setCurrentItem(m_sTreeView1->topLevelItem(0));
    }
    // The tree is built before sTreeView1Click, so the host list is filled from the complete tree.
    BuildFolderTree();
    sTreeView1Click();
    m_sStickyLabel38->setText(Q(platform::GetOSVersionText()));
    m_sStickyLabel37->setText(Q(m_scannerInfo.Version));
    m_sStickyLabel17->setText(Q(m_scannerInfo.Version));
}

void TForm9::keyPressEvent(QKeyEvent* event) {
    // Only unmodified keys go to FormKeyPress. Keys with modifiers, and any key it declines, fall
    // through to QDialog's own handling.
    if (event->modifiers() == Qt::NoModifier && FormKeyPress(event->key())) return;
    QDialog::keyPressEvent(event);
}

bool TForm9::FormKeyPress(int key) {
    switch (key) {
        // reject ends in done, so Esc saves the geometry like any other close.
        case Qt::Key_Escape: reject(); return true;
        case Qt::Key_Return:
        case Qt::Key_Enter: return true;  // swallowed: the window stays open
        default: return false;
    }
}

void TForm9::ClearChangeFlag() {
    try {
        FolderStore::ClearChangeFlag(m_scannerInfo.UDatabasePath, m_storeBusyWait);
    } catch (const std::exception& error) {
        // A store failure is shown in a message box and not rethrown, so the caller carries on
        // after it.
        ShowStoreError(error);
    }
}

void TForm9::ShowStoreError(const std::exception& error) {
    MessageBox::Show(this, windowTitle(), Q(error.what()), MessageBox::Icon::Error, MessageBox::Buttons::Ok);
}

void TForm9::ShowPage(const char* name) {
    // An unknown name leaves the current page as it is.
    if (auto* page = m_cxPageControl1->findChild<QWidget*>(QString::fromLatin1(name)))
        m_cxPageControl1->setCurrentWidget(page);
}

void TForm9::dxBarLargeButton3Click() { ShowPage("cxTabSheet1"); }
void TForm9::dxBarLargeButton5Click() { ShowPage("cxTabSheet2"); }
void TForm9::dxBarLargeButton11Click() { ShowPage("cxTabSheet3"); }
void TForm9::dxBarLargeButton13Click() { ShowPage("cxTabSheet5"); }

// The ribbon and page buttons open the same site; the email buttons add a mailto: prefix to the
// support address.
void TForm9::dxBarLargeButton17Click() { ShellOpen(Q(m_scannerInfo.WebSite)); }
void TForm9::cxButton6Click() { ShellOpen(Q(m_scannerInfo.WebSite)); }
void TForm9::dxBarLargeButton18Click() { ShellOpen(QStringLiteral("mailto:") + Q(m_scannerInfo.SupportEmail)); }
void TForm9::cxButton5Click() { ShellOpen(QStringLiteral("mailto:") + Q(m_scannerInfo.SupportEmail)); }

void TForm9::dxBarLargeButton19Click() {
    TForm8::Open(Q(m_scannerInfo.DisplayName), Q(m_scannerInfo.Version), Q(m_scannerInfo.WebSite));
}

// The :: prefix is needed because the member function's name hides the free function it forwards
// to.
int TForm9::CountryFlagIndex(const std::string& code) { return ::CountryFlagIndex(code); }

std::string TForm9::FolderPath(const QTreeWidgetItem* node) {
    if (node == nullptr) return {};
    // A stored path, when the node has one, is returned as it is, even if it differs from the
    // captions shown above the node.
    if (const QVariant stored = node->data(0, kStoredPathRole); stored.isValid())
        return stored.toByteArray().toStdString();
    const QVariant storedCaption = node->data(0, kStoredCaptionRole);
    const std::string caption =
        storedCaption.isValid() ? storedCaption.toByteArray().toStdString() : node->text(0).toStdString();
    // Otherwise the path is built upward, each level using its stored caption if one is kept and
    // its shown text if not. The recursion stops at a top-level item, whose parent() is null. For
    // example, Servers under Office under Folders, with nothing stored, gives
    // Folders\Office\Servers.
    return node->parent() == nullptr ? caption : FolderPath(node->parent()) + '\\' + caption;
}
