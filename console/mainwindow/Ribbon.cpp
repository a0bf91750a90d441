/*
 * Builds a tabbed command band: a QTabBar whose current index selects the matching panel in a
 * QStackedWidget, and each panel holds a row of captioned groups with large buttons and columns of
 * small buttons. The Ribbon installs itself as event filter on its tab bar and on every group
 * button, which gives keyboard use: F10 focuses the tabs, Down goes to the first button, Left and
 * Right walk the buttons, Up goes back and Enter clicks. Alt plus a tab caption's first letter
 * opens that tab and focuses its first button.
 */
#include "console/mainwindow/Ribbon.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QShortcut>
#include <QLabel>
#include <QStackedWidget>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// A full column starts a new one, so five small buttons in a row form columns of three and two.
constexpr int kSmallPerColumn = 3;

// The blue colour scheme: a pale blue band, darker blue captions.
const char* const kRibbonStyle =
    "Ribbon { background: #dbe6f4; }"
    "QStackedWidget#RibbonPanels { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #f3f7fc, stop:1 #d5e3f3);"
    "  border: 1px solid #99b4d6; }"
    "QLabel#RibbonGroupCaption { color: #3e6aaa; }"
    "QFrame#RibbonGroupSeparator { color: #a8c0de; }"
    "QToolButton { border: 1px solid transparent; border-radius: 3px; padding: 1px; }"
    "QToolButton:hover { background: #fde9a8; border-color: #e3c16a; }"
    "QToolButton:pressed { background: #f8c96a; }"
    "QToolButton:focus { border-color: #3e6aaa; }"
    "QTabBar::tab { padding: 3px 14px; color: #15428b; border: 1px solid transparent; }"
    "QTabBar::tab:selected { background: #f3f7fc; border: 1px solid #99b4d6; border-bottom: none; }";

// The hint is used both as the tooltip and as the status bar tip.
QToolButton* MakeButton(QWidget* parent, const QString& name, const QString& caption, const QString& hint,
                        const QIcon& icon) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setText(caption);
    button->setToolTip(hint);
    button->setStatusTip(hint);
    button->setIcon(icon);
    button->setAutoRaise(true);
    // Reached by the ribbon's keys, not by a mouse click that would take the
    // focus away from the tree or list the command acts on.
    button->setFocusPolicy(Qt::TabFocus);
    return button;
}

}  // namespace

// With a null keyWatcher the buttons get no arrow or Enter handling; AddGroup passes the Ribbon
// itself.
RibbonGroup::RibbonGroup(const QString& caption, QWidget* parent, QObject* keyWatcher)
    : QWidget(parent), m_caption(caption), m_keyWatcher(keyWatcher) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(3, 2, 3, 1);
    outer->setSpacing(0);
    // Given stretch factor 1 so the caption label below keeps its own height at the bottom.
    m_buttons = new QHBoxLayout;
    m_buttons->setSpacing(2);
    outer->addLayout(m_buttons, 1);
    auto* label = new QLabel(caption, this);
    label->setObjectName(QStringLiteral("RibbonGroupCaption"));
    label->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
    outer->addWidget(label);
}

QToolButton* RibbonGroup::AddLargeButton(const QString& name, const QString& caption, const QString& hint,
                                         const QIcon& icon) {
    QToolButton* button = MakeButton(this, name, caption, hint, icon);
    if (m_keyWatcher != nullptr) button->installEventFilter(m_keyWatcher);
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setIconSize(QSize(32, 32));
    button->setMinimumWidth(52);
    button->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    m_buttons->addWidget(button);
    m_smallColumn = nullptr;  // small buttons after a large one start a new column
    return button;
}

QToolButton* RibbonGroup::AddSmallButton(const QString& name, const QString& caption, const QString& hint,
                                         const QIcon& icon) {
    // A new column is opened when there is none since the last large button, or when the current
    // one already holds kSmallPerColumn buttons.
    if (m_smallColumn == nullptr || m_smallInColumn == kSmallPerColumn) {
        m_smallColumn = new QVBoxLayout;
        m_smallColumn->setSpacing(1);
        m_smallColumn->addStretch();
        m_buttons->addLayout(m_smallColumn);
        m_smallInColumn = 0;
    }
    QToolButton* button = MakeButton(this, name, caption, hint, icon);
    if (m_keyWatcher != nullptr) button->installEventFilter(m_keyWatcher);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setIconSize(QSize(16, 16));
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Inserting at count() - 1 keeps the stretch added at the column's start as its last item, so
    // the buttons stack from the top in the order they were added.
    m_smallColumn->insertWidget(m_smallColumn->count() - 1, button);
    ++m_smallInColumn;
    return button;
}

Ribbon::Ribbon(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("Ribbon"));
    // Without this attribute a plain QWidget subclass would not paint the stylesheet's Ribbon
    // background.
    setAttribute(Qt::WA_StyledBackground);
    setFixedHeight(kHeight);
    setStyleSheet(QString::fromLatin1(kRibbonStyle));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(0);
    m_tabs = new QTabBar(this);
    m_tabs->setObjectName(QStringLiteral("RibbonTabs"));
    m_tabs->setDrawBase(false);
    m_tabs->setExpanding(false);
    m_tabs->setFocusPolicy(Qt::TabFocus);
    // The filter turns Down on the tab bar into a move to the active panel's first button.
    m_tabs->installEventFilter(this);
    layout->addWidget(m_tabs);
    m_panels = new QStackedWidget(this);
    m_panels->setObjectName(QStringLiteral("RibbonPanels"));
    layout->addWidget(m_panels, 1);
    // Tab index and panel index match only because AddTab always adds one of each.
    connect(m_tabs, &QTabBar::currentChanged, m_panels, &QStackedWidget::setCurrentIndex);

    auto* f10 = new QShortcut(QKeySequence(Qt::Key_F10), this, nullptr, nullptr, Qt::WindowShortcut);
    connect(f10, &QShortcut::activated, this, [this] { m_tabs->setFocus(Qt::ShortcutFocusReason); });
}

QWidget* Ribbon::AddTab(const QString& name, const QString& caption) {
    auto* panel = new QWidget(m_panels);
    panel->setObjectName(name);
    auto* row = new QHBoxLayout(panel);
    row->setContentsMargins(2, 1, 2, 1);
    row->setSpacing(2);
    // This stretch keeps the groups packed to the left; AddGroup always inserts in front of it.
    row->addStretch();
    m_panels->addWidget(panel);
    const int index = m_tabs->addTab(caption);
    if (!caption.isEmpty()) {
        // The key is Alt with the upper-cased first character of the caption, so a caption
        // "Update" gives Alt+U.
        const QKeySequence keys(QKeyCombination(Qt::AltModifier, Qt::Key(caption.at(0).toUpper().unicode())));
        auto* shortcut = new QShortcut(keys, this, nullptr, nullptr, Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, [this, index] { OpenTabByKey(index); });
    }
    return panel;
}

RibbonGroup* Ribbon::AddGroup(QWidget* tab, const QString& caption) {
    // The cast assumes the tab came from AddTab, whose panel layout is a QHBoxLayout.
    auto* row = static_cast<QHBoxLayout*>(tab->layout());
    // Groups stand side by side, a thin line between them; the stretch stays last.
    if (row->count() > 1) {
        auto* line = new QFrame(tab);
        line->setObjectName(QStringLiteral("RibbonGroupSeparator"));
        line->setFrameShape(QFrame::VLine);
        row->insertWidget(row->count() - 1, line);
    }
    auto* group = new RibbonGroup(caption, tab, this);
    row->insertWidget(row->count() - 1, group);
    return group;
}

// An unknown name leaves the current tab as it is; a match moves the panel through the
// currentChanged connection.
void Ribbon::SetActiveTab(const QString& name) {
    for (int i = 0; i < m_panels->count(); ++i) {
        if (m_panels->widget(i)->objectName() == name) m_tabs->setCurrentIndex(i);
    }
}

// Empty while no tab has been added.
QString Ribbon::ActiveTab() const {
    QWidget* current = m_panels->currentWidget();
    return current != nullptr ? current->objectName() : QString();
}

// The search is recursive, so the list covers every group on the panel and Left and Right cross
// from one group into the next.
QList<QToolButton*> Ribbon::ActiveButtons() const {
    QWidget* panel = m_panels->currentWidget();
    if (panel == nullptr) return {};
    // findChildren gives creation order, which is the order on screen.
    return panel->findChildren<QToolButton*>();
}

void Ribbon::OpenTabByKey(int index) {
    m_tabs->setCurrentIndex(index);
    const QList<QToolButton*> buttons = ActiveButtons();
    if (!buttons.isEmpty()) buttons.front()->setFocus(Qt::ShortcutFocusReason);
}

// Returning true swallows the key; false leaves it to the widget's own handling.
bool Ribbon::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    // Keys held with any modifier pass through, such as Shift+Left or the Alt shortcuts; the
    // keypad bit is masked so that the keypad's Enter and arrows still count.
    if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
    if (watched == m_tabs) {
        // Left and Right are left to the tab bar itself, where they switch tabs.
        if (key->key() != Qt::Key_Down) return false;
        const QList<QToolButton*> buttons = ActiveButtons();
        if (!buttons.isEmpty()) buttons.front()->setFocus(Qt::TabFocusReason);
        return true;
    }
    auto* button = qobject_cast<QToolButton*>(watched);
    if (button == nullptr) return false;
    switch (key->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter: button->click(); return true;
        case Qt::Key_Up: m_tabs->setFocus(Qt::ShortcutFocusReason); return true;
        case Qt::Key_Left:
        case Qt::Key_Right: {
            const QList<QToolButton*> buttons = ActiveButtons();
            const auto at = buttons.indexOf(button);
            // A button not found among the active panel's buttons gets the arrow key for itself.
            if (at < 0) return false;
            const auto next = at + (key->key() == Qt::Key_Right ? 1 : -1);
            // At the first or last button the focus stays where it is, but the key is still
            // consumed.
            if (next >= 0 && next < buttons.size()) buttons[next]->setFocus(Qt::TabFocusReason);
            return true;
        }
        default: return false;
    }
}
