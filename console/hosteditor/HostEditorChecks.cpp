// The host editor's "Checks" page: the category list with one item per check
// type, and the settings page of each type with its enable box and values.
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "console/hosteditor/HostEditorDialog.h"
#include "console/hosteditor/HostEditorParts.h"

using host_editor::NewLabel;
using host_editor::NewSpinEdit;

namespace {

// Items keep the index of their check kind here.
constexpr int kKindRole = Qt::UserRole;

}  // namespace

// Puts a category tree on the left and, on the right, a stack with one settings page per
// kHostCheckKinds entry, built in table order. Because of that order, m_checks[kind], the stack
// page for kind and the kKindRole stored on each item all share the table index.
QWidget* TForm4::BuildChecksPage() {
    auto* page = new QWidget(this);
    page->setObjectName(QStringLiteral("cxTabSheet2"));
    auto* layout = new QHBoxLayout(page);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(8);

    m_CategoryButtons1 = new QTreeWidget(page);
    m_CategoryButtons1->setObjectName(QStringLiteral("CategoryButtons1"));
    m_CategoryButtons1->setFixedWidth(156);
    m_CategoryButtons1->setHeaderHidden(true);
    m_CategoryButtons1->setColumnCount(1);
    m_CategoryButtons1->setIndentation(14);
    m_CategoryButtons1->setRootIsDecorated(false);  // a category folds by a click on it
    m_CategoryButtons1->setIconSize(QSize(16, 16));
    m_CategoryButtons1->setStyleSheet(QStringLiteral(
        "#CategoryButtons1 { background: #fdf6e3; border: 1px solid #c8b88a; }"
        "#CategoryButtons1::item { padding: 0px; }"
        "#CategoryButtons1::item:selected { background: #f5d98f; color: black; }"));

    // The array index equals CheckCategory's value, which the cast on k.Category below relies on
    // to find each item's parent.
    std::array<QTreeWidgetItem*, std::size(kCheckCategoryCaptions)> categories{};
    for (std::size_t c = 0; c < categories.size(); ++c) {
        auto* category = new QTreeWidgetItem(m_CategoryButtons1, {QString::fromLatin1(kCheckCategoryCaptions[c])});
        QFont bold = category->font(0);
        bold.setBold(true);
        category->setFont(0, bold);
        category->setBackground(0, QColor(0xee, 0xe0, 0xb8));
        // Categories are enabled but not selectable, so they never take the selection colour; a
        // click on one only folds or unfolds it.
        category->setFlags(Qt::ItemIsEnabled);
        category->setSizeHint(0, QSize(0, 21));
        categories[c] = category;
    }

    auto* frame = new QGroupBox(QStringLiteral(" Check settings "), page);
    frame->setObjectName(QStringLiteral("cxGroupBox1"));
    auto* frameLayout = new QVBoxLayout(frame);
    frameLayout->setContentsMargins(8, 8, 8, 8);
    m_cxPageControl1 = new QStackedWidget(frame);
    m_cxPageControl1->setObjectName(QStringLiteral("cxPageControl1"));
    frameLayout->addWidget(m_cxPageControl1);

    for (int kind = 0; kind < kHostCheckKindCount; ++kind) {
        const HostCheckKind& k = kHostCheckKinds[kind];
        auto* item = new QTreeWidgetItem(categories[static_cast<std::size_t>(k.Category)], {QString::fromLatin1(k.Item)});
        item->setData(0, kKindRole, kind);
        m_checks[kind].Item = item;
        m_cxPageControl1->addWidget(BuildCheckSettingsPage(kind));
        // Every item starts with the not-enabled icon. A box checked later, by the user or by
        // LoadRows, swaps the icon through CheckBoxClick.
        SetItemImage(kind, kImageNotEnabled);
    }
    categories[static_cast<std::size_t>(CheckCategory::PortChecks)]->setExpanded(true);
    // The dialog opens with only Port Checks unfolded, yet it shows the Free Disk Space page,
    // which is table index 16.
    m_cxPageControl1->setCurrentWidget(m_checks[HostCheckKindOf("Free Disk Space")].Page);

    // A click on a category folds or unfolds it; a click on an item, or moving to
    // it with the keyboard, shows its settings.
    connect(m_CategoryButtons1, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) {
        // A top-level item has no parent, which marks it as a category.
        if (item->parent() == nullptr)
            item->setExpanded(!item->isExpanded());
        else
            CategoryButtons1Click(item);
    });
    // currentItemChanged can pass a null item or a category; CategoryButtons1Click ignores both.
    connect(m_CategoryButtons1, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* item) { CategoryButtons1Click(item); });

    layout->addWidget(m_CategoryButtons1);
    layout->addWidget(frame, 1);
    return page;
}

// Builds one kind's page and fills m_checks[kind] with its enable box, optional text edit and spin
// edit. Page is set last.
QWidget* TForm4::BuildCheckSettingsPage(int kind) {
    const HostCheckKind& k = kHostCheckKinds[kind];
    CheckControls& check = m_checks[kind];
    auto* page = new QWidget(m_cxPageControl1);
    page->setObjectName(QString::fromLatin1(k.Page));
    auto* grid = new QGridLayout(page);
    grid->setContentsMargins(8, 6, 8, 6);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(12);

    check.EnableBox = new QCheckBox(QString::fromLatin1(k.EnableCaption), page);
    check.EnableBox->setObjectName(QString::fromLatin1(k.EnableBox));
    connect(check.EnableBox, &QCheckBox::toggled, this, [this, kind] { CheckBoxClick(kind); });
    grid->addWidget(check.EnableBox, 0, 0, 1, 3);

    int row = 1;
    // Only Free Disk Space and Folder Size name a text edit. For them the text row comes first and
    // pushes the value row down to row 2. Every other kind leaves check.Text null, which Values
    // and LoadRows test before they use it.
    if (k.TextEdit != nullptr) {
        check.Text = new QLineEdit(page);
        check.Text->setObjectName(QString::fromLatin1(k.TextEdit));
        grid->addWidget(NewLabel(page, QString::fromLatin1(k.TextLabel)), row, 0);
        grid->addWidget(check.Text, row, 1, 1, 2);
        ++row;
    }
    check.Value = NewSpinEdit(page, k.SpinEdit, k.Initial);
    grid->addWidget(NewLabel(page, QString::fromLatin1(k.ValueLabel)), row, 0);
    grid->addWidget(check.Value, row, 1);
    // The port kinds have an empty Unit, so they get no unit label.
    if (*k.Unit != '\0') grid->addWidget(NewLabel(page, QString::fromLatin1(k.Unit)), row, 2);
    grid->setColumnStretch(2, 1);
    // The stretch column and the stretch row keep the controls packed at the top left at their
    // fixed widths.
    grid->setRowStretch(row + 1, 1);
    check.Page = page;
    return page;
}

void TForm4::CategoryButtons1Click(QTreeWidgetItem* item) {
    if (item == nullptr || item->parent() == nullptr) return;
    // The item's kKindRole value picks its kind's page.
    m_cxPageControl1->setCurrentWidget(m_checks[item->data(0, kKindRole).toInt()].Page);
}

// Connected to toggled, which fires for both clicks and setChecked, so the icon follows every
// change of the box.
void TForm4::CheckBoxClick(int kind) {
    SetItemImage(kind, m_checks[kind].EnableBox->isChecked() ? kImageEnabled : kImageNotEnabled);
}

// image indexes m_cxImageList1, which the constructor fills before building any page. The index is
// also kept in kImageIndexRole alongside the icon.
void TForm4::SetItemImage(int kind, int image) {
    QTreeWidgetItem* item = m_checks[kind].Item;
    item->setData(0, kImageIndexRole, image);
    item->setIcon(0, m_cxImageList1[static_cast<std::size_t>(image)]);
}
