#include "console/reports/ReportsWindow.h"

#include <QAction>
#include <QDate>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <memory>

#include "console/common/DialogKeys.h"
#include "console/common/DialogPictures.h"
#include "console/common/MessageBox.h"
#include "console/history/HistoryWindow.h"
#include "store/Database.h"

namespace {

const QString kBoxCaption = QStringLiteral("Orvane");
constexpr int kRowIdRole = Qt::UserRole;
// The row's host and date as stored (QByteArray): text that is not UTF-8 shows
// with replacement characters, and the delete must name the stored bytes.
constexpr int kStoredHostRole = Qt::UserRole + 1;
constexpr int kStoredDateRole = Qt::UserRole + 2;

QString Q(const std::string& text) { return QString::fromStdString(text); }

QLabel* Picture(const QPixmap& pixmap, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setPixmap(pixmap);
    label->setFixedSize(pixmap.size());
    return label;
}

}  // namespace

TForm7::TForm7(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("TForm7"));
    setWindowTitle(QString::fromLatin1(kReportsCaption));
    setFixedSize(520, 382);
    QFont small = font();
    small.setPointSize(8);
    setFont(small);
    BuildPanel2();
    BuildPanel1();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(findChild<QWidget*>(QStringLiteral("Panel2")), 1);
    layout->addWidget(findChild<QWidget*>(QStringLiteral("Panel1")));
    (new DialogKeys(this))->AttachToAll();  // FormKeyPress: on the form, the buttons, the date edits and the list
}

void TForm7::BuildPanel2() {
    auto* panel2 = new QWidget(this);
    panel2->setObjectName(QStringLiteral("Panel2"));

    auto* title = new QLabel(QStringLiteral("Reports : Host"), panel2);
    title->setObjectName(QStringLiteral("sLabel1"));
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);

    m_sDateEdit1 = new QDateEdit(QDate::currentDate(), panel2);
    m_sDateEdit1->setObjectName(QStringLiteral("sDateEdit1"));
    m_sDateEdit2 = new QDateEdit(QDate::currentDate(), panel2);
    m_sDateEdit2->setObjectName(QStringLiteral("sDateEdit2"));
    for (QDateEdit* edit : {m_sDateEdit1, m_sDateEdit2}) {
        edit->setDisplayFormat(QString::fromLatin1(kDateFormat));
        edit->setCalendarPopup(true);
        connect(edit, &QDateEdit::dateChanged, this, &TForm7::RefreshList);
    }

    m_popupActionBar1 = new QMenu(this);
    m_popupActionBar1->setObjectName(QStringLiteral("PopupActionBar1"));
    QAction* n1 = m_popupActionBar1->addAction(QStringLiteral("Refresh"));
    n1->setObjectName(QStringLiteral("N1"));
    m_popupActionBar1->addSeparator()->setObjectName(QStringLiteral("N3"));
    QAction* n2 = m_popupActionBar1->addAction(QStringLiteral("Clear all..."));
    n2->setObjectName(QStringLiteral("N2"));
    QAction* n4 = m_popupActionBar1->addAction(QStringLiteral("Delete checked..."));
    n4->setObjectName(QStringLiteral("N4"));
    connect(n1, &QAction::triggered, this, &TForm7::N1Click);
    connect(n2, &QAction::triggered, this, &TForm7::N2Click);
    connect(n4, &QAction::triggered, this, &TForm7::N4Click);

    m_cxButton1 = new QPushButton(QStringLiteral("Actions"), panel2);
    m_cxButton1->setObjectName(QStringLiteral("cxButton1"));
    m_cxButton1->setMenu(m_popupActionBar1);  // a drop-down button
    m_cxButton1->setAutoDefault(false);
    m_cxButton1->setMinimumWidth(90);

    m_sListView1 = new QTreeWidget(panel2);
    m_sListView1->setObjectName(QStringLiteral("sListView1"));
    m_sListView1->setColumnCount(3);
    m_sListView1->setHeaderLabels({QStringLiteral("Check type"), QStringLiteral("Date"), QStringLiteral("Error")});
    m_sListView1->setRootIsDecorated(false);
    m_sListView1->setUniformRowHeights(true);
    m_sListView1->setSelectionMode(QAbstractItemView::SingleSelection);
    m_sListView1->header()->setSectionsClickable(false);
    m_sListView1->header()->setStretchLastSection(true);
    m_sListView1->setColumnWidth(0, 151);
    m_sListView1->setColumnWidth(1, 130);
    m_sListView1->setColumnWidth(2, 201);
    m_sListView1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_sListView1, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        m_popupActionBar1->popup(m_sListView1->viewport()->mapToGlobal(at));
    });

    auto* head = new QHBoxLayout;
    head->addWidget(Picture(DrawReportPicture(32), panel2));
    head->addSpacing(6);
    head->addWidget(title);
    head->addStretch(1);

    auto* dates = new QHBoxLayout;
    dates->addWidget(Picture(DrawCalendarPicture(16), panel2));
    dates->addSpacing(4);
    dates->addWidget(new QLabel(QStringLiteral("From :"), panel2));
    dates->addWidget(m_sDateEdit1);
    dates->addSpacing(10);
    dates->addWidget(new QLabel(QStringLiteral("To :"), panel2));
    dates->addWidget(m_sDateEdit2);
    dates->addStretch(1);
    dates->addWidget(m_cxButton1);

    auto* layout = new QVBoxLayout(panel2);
    layout->setContentsMargins(10, 8, 10, 4);
    layout->addLayout(head);
    layout->addLayout(dates);
    layout->addWidget(m_sListView1, 1);
}

void TForm7::BuildPanel1() {
    auto* panel1 = new QWidget(this);
    panel1->setObjectName(QStringLiteral("Panel1"));
    auto* help = new QLabel(QStringLiteral("Help"), panel1);  // inert
    help->setObjectName(QStringLiteral("sLabel4"));
    QFont font = help->font();
    font.setBold(true);
    font.setUnderline(true);
    help->setFont(font);

    m_cxButton2 = new QPushButton(QStringLiteral("Ok"), panel1);
    m_cxButton2->setObjectName(QStringLiteral("cxButton2"));
    m_cxButton3 = new QPushButton(QStringLiteral("Cancel"), panel1);
    m_cxButton3->setObjectName(QStringLiteral("cxButton3"));
    m_cxButton2->setDefault(true);
    connect(m_cxButton2, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_cxButton3, &QPushButton::clicked, this, &QDialog::reject);
    auto* history = new QPushButton(QStringLiteral("History..."), panel1);
    history->setObjectName(QStringLiteral("HistoryButton"));
    history->setAutoDefault(false);
    connect(history, &QPushButton::clicked, this, [this] { HistoryWindow::Open(this, m_historyDatabase, m_host); });

    auto* layout = new QHBoxLayout(panel1);
    layout->setContentsMargins(10, 4, 10, 10);
    layout->addWidget(Picture(DrawHelpPicture(16), panel1));
    layout->addWidget(help);
    layout->addStretch(1);
    layout->addWidget(history);
    layout->addWidget(m_cxButton2);
    layout->addWidget(m_cxButton3);
}

void TForm7::Open(QWidget* owner, const std::string& errorsDatabase, const std::string& host,
                  const std::string& historyDatabase) {
    auto form = std::make_unique<TForm7>(owner);
    form->setWindowTitle(QString::fromLatin1(kReportsCaption));
    form->SetErrorsDatabase(errorsDatabase);
    form->SetHost(host);
    form->SetHistoryDatabase(historyDatabase);
    form->exec();  // the dates and the list are set as it is shown; closing writes nothing
}

void TForm7::showEvent(QShowEvent* event) {
    // Every opening starts with today's failures of the host.
    {
        const QSignalBlocker block1(m_sDateEdit1);
        const QSignalBlocker block2(m_sDateEdit2);
        m_sDateEdit1->setDate(QDate::currentDate());
        m_sDateEdit2->setDate(QDate::currentDate());
    }
    RefreshList();
    QDialog::showEvent(event);
}

void TForm7::RefreshList() {
    m_sListView1->clear();
    std::vector<ReportRow> rows;
    try {
        rows = ReportStore(m_errorsDatabase)
                   .List(m_host, m_sDateEdit1->date().toString(QString::fromLatin1(kDateFormat)).toStdString(),
                         m_sDateEdit2->date().toString(QString::fromLatin1(kDateFormat)).toStdString());
    } catch (const StoreError& error) {
        ShowStoreError(error);
        return;
    }
    QList<QTreeWidgetItem*> items;
    items.reserve(static_cast<qsizetype>(rows.size()));
    for (const ReportRow& row : rows) {
        auto* item = new QTreeWidgetItem({Q(row.Host), Q(row.ErrorDate), Q(row.ErrorText)});
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(0, Qt::Unchecked);
        item->setData(0, kRowIdRole, QVariant::fromValue<qlonglong>(row.RowId));
        item->setData(0, kStoredHostRole, QByteArray::fromStdString(row.Host));
        item->setData(0, kStoredDateRole, QByteArray::fromStdString(row.ErrorDate));
        item->setToolTip(2, Q(row.ErrorText));
        items << item;
    }
    m_sListView1->addTopLevelItems(items);
}

void TForm7::N1Click() { RefreshList(); }

void TForm7::N2Click() {
    if (!Confirm(QStringLiteral("Do you want to delete all error messages?"))) return;
    // Only the rows shown go, not the whole table; the list is emptied without a new query.
    if (DeleteRows(ListedRows()))
        m_sListView1->clear();
    else
        RefreshList();  // show what is left after the failed statement
}

void TForm7::N4Click() {
    if (!Confirm(QStringLiteral("Do you want to delete checked error messages?"))) return;
    DeleteRows(CheckedRows());
    RefreshList();
}

bool TForm7::Confirm(const QString& question) {
    return MessageBox::Show(this, kBoxCaption, question, MessageBox::Icon::Question, MessageBox::Buttons::YesNo) ==
           MessageBox::Answer::Yes;
}

bool TForm7::DeleteRows(const std::vector<ReportRow>& rows) {
    try {
        ReportStore(m_errorsDatabase).Delete(rows);
        return true;
    } catch (const StoreError& error) {
        ShowStoreError(error);
        return false;
    }
}

std::vector<ReportRow> TForm7::ListedRows() const {
    std::vector<ReportRow> rows;
    for (int i = 0; i < m_sListView1->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = m_sListView1->topLevelItem(i);
        rows.push_back({item->data(0, kRowIdRole).toLongLong(), item->data(0, kStoredHostRole).toByteArray().toStdString(),
                        item->data(0, kStoredDateRole).toByteArray().toStdString(), item->text(2).toStdString()});
    }
    return rows;
}

std::vector<ReportRow> TForm7::CheckedRows() const {
    std::vector<ReportRow> rows;
    const std::vector<ReportRow> listed = ListedRows();
    for (int i = 0; i < m_sListView1->topLevelItemCount(); ++i) {
        if (m_sListView1->topLevelItem(i)->checkState(0) == Qt::Checked) rows.push_back(listed[static_cast<size_t>(i)]);
    }
    return rows;
}

void TForm7::ShowStoreError(const std::exception& error) {
    MessageBox::Show(this, kBoxCaption, Q(error.what()), MessageBox::Icon::Error, MessageBox::Buttons::Ok);
}
