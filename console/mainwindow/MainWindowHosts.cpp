// The main window's host list: filling it for the selected folder, its menu,
// and the host commands (add, delete, edit).
#include <QDateTime>
#include <QHash>
#include <QMenu>
#include <QScrollBar>
#include <QSet>
#include <QTreeWidget>

#include "console/common/MessageBox.h"
#include "console/hosteditor/HostEditorDialog.h"
#include "console/history/HistoryDatabasePath.h"
#include "console/history/HostListHistory.h"
#include "console/hosteditor/HostStore.h"
#include "console/mainwindow/CountryFlags.h"
#include "console/mainwindow/CountryLookup.h"
#include "console/mainwindow/FlagImages.h"
#include "console/mainwindow/FolderStore.h"
#include "console/mainwindow/HostListItem.h"
#include "console/mainwindow/MainWindow.h"

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

QString HostKey(const std::string& host, const std::string& ip) { return Q(host) + QStringLiteral(" (") + Q(ip) + ')'; }

// New nodes go where the store has them; the list is sorted once afterwards by
// the column the user chose, if any.
class SortingPaused {
public:
    explicit SortingPaused(QTreeWidget* list) : m_list(list), m_was(list->isSortingEnabled()) {
        m_list->setSortingEnabled(false);
    }
    ~SortingPaused() { m_list->setSortingEnabled(m_was); }
    SortingPaused(const SortingPaused&) = delete;
    SortingPaused& operator=(const SortingPaused&) = delete;

private:
    QTreeWidget* m_list;
    bool m_was;
};

}  // namespace

std::string TForm9::StoredHost(const QTreeWidgetItem* node) {
    return node->data(0, kHostNameRole).toByteArray().toStdString();
}

QTreeWidgetItem* TForm9::AddHostNode(const std::string& host, const std::string& ip, CountryLookup& lookup) {
    const int image = CountryFlagIndex(lookup.CountryCode(ip));
    auto* node = new HostListItem(QStringList(HostKey(host, ip)));
    node->setIcon(0, m_cxImageList5->Icon(image));
    node->setData(0, kImageIndexRole, image);
    node->setData(0, kHostNameRole, QByteArray::fromStdString(host));
    node->setData(0, kHostAddressRole, QByteArray::fromStdString(ip));
    return node;
}

void TForm9::AddCheckNode(QTreeWidgetItem* hostNode, const std::string& checkType) {
    auto* node = new HostListItem(hostNode, QStringList(Q(checkType)));
    node->setIcon(0, m_cxImageList5->Icon(kCheckTypeImage));
    node->setData(0, kImageIndexRole, kCheckTypeImage);
    node->setData(0, kHostNameRole, hostNode->data(0, kHostNameRole));
}

void TForm9::sTreeView1Click() {
    QTreeWidgetItem* folder = m_sTreeView1->currentItem();
    const std::string path = folder != nullptr ? FolderPath(folder) + '\\' : std::string();
    m_rowItems.clear();
    m_cxTreeList1->clear();
    std::vector<HostRow> rows;
    try {
        rows = Folders().HostRows(path);
    } catch (const std::exception& error) {
        ShowStoreError(error);
        return;
    }
    FillHostList(rows);
    RefreshHostState();
}

void TForm9::FillHostList(const std::vector<HostRow>& rows) {
    // What the user had: the current node, the expanded hosts and the place in
    // the list, found again by their texts after the refill.
    auto keyOf = [](const QTreeWidgetItem* node) {
        return node->parent() != nullptr ? node->parent()->text(0) + '\n' + node->text(0) : node->text(0);
    };
    const QTreeWidgetItem* current = m_cxTreeList1->currentItem();
    const QString currentKey = current != nullptr ? keyOf(current) : QString();
    QSet<QString> expanded;
    for (int i = 0; i < m_cxTreeList1->topLevelItemCount(); ++i)
        if (m_cxTreeList1->topLevelItem(i)->isExpanded()) expanded.insert(m_cxTreeList1->topLevelItem(i)->text(0));
    const int scrolled = m_cxTreeList1->verticalScrollBar()->value();

    m_rowItems.clear();
    m_cxTreeList1->clear();
    // Nodes are made apart from the list and handed to it at once.
    CountryLookup lookup;
    QHash<QString, QTreeWidgetItem*> byKey;
    QList<QTreeWidgetItem*> hosts;
    for (const HostRow& row : rows) {
        const QString key = HostKey(row.Host, row.IP);
        QTreeWidgetItem*& node = byKey[key];
        if (node == nullptr) {
            node = AddHostNode(row.Host, row.IP, lookup);
            hosts.append(node);
        }
        AddCheckNode(node, row.CheckType);
    }
    {
        const SortingPaused paused(m_cxTreeList1);
        m_cxTreeList1->addTopLevelItems(hosts);
    }

    for (QTreeWidgetItem* host : hosts) {
        if (expanded.contains(host->text(0))) host->setExpanded(true);
        if (currentKey.isEmpty()) continue;
        if (host->text(0) == currentKey) m_cxTreeList1->setCurrentItem(host);
        for (int c = 0; c < host->childCount(); ++c)
            if (keyOf(host->child(c)) == currentKey) m_cxTreeList1->setCurrentItem(host->child(c));
    }
    m_cxTreeList1->verticalScrollBar()->setValue(scrolled);
    m_historyColumns->Refresh();  // the new nodes in view; the others when they come into view
}

QTreeWidgetItem* TForm9::FocusedHostNode() const {
    QTreeWidgetItem* node = m_cxTreeList1->currentItem();
    while (node != nullptr && node->parent() != nullptr) node = node->parent();
    return node;
}

void TForm9::PopupActionBar2Popup() {
    const bool focused = m_cxTreeList1->currentItem() != nullptr;
    m_n1->setVisible(focused);
    m_n3->setVisible(focused);
    m_n5->setVisible(focused);
}

void TForm9::dxBarButton13Click() {
    // A check-type node stands for its host.
    QTreeWidgetItem* node = FocusedHostNode();
    if (node == nullptr) return;
    if (MessageBox::Show(this, windowTitle(), QStringLiteral("Do you want to delete ") + node->text(0) + '?',
                         MessageBox::Icon::Warning, MessageBox::Buttons::YesNo) != MessageBox::Answer::Yes)
        return;
    const std::string host = StoredHost(node);
    try {
        Folders().DeleteHost(host);
    } catch (const std::exception& error) {
        ShowStoreError(error);
        return;
    }
    // Every node of that host goes: its rows are gone in every folder.
    m_rowItems.clear();
    for (int i = m_cxTreeList1->topLevelItemCount() - 1; i >= 0; --i) {
        QTreeWidgetItem* top = m_cxTreeList1->topLevelItem(i);
        if (StoredHost(top) == host) delete top;
    }
    ClearChangeFlag();
    try {
        FolderStore::DeleteHostFailures(m_scannerInfo.EDatabasePath, host, m_storeBusyWait);
    } catch (const std::exception& error) {
        ShowStoreError(error);
    }
    RefreshHostState();
}

void TForm9::dxBarButton12Click() {
    const HostStore store(m_scannerInfo.DatabasePath, m_storeBusyWait);
    TForm4 editor(this);
    editor.setWindowTitle(QStringLiteral("Add host"));
    // A name in use keeps the editor open with everything typed, so that only the
    // name needs changing. A store error here is shown by the editor the same way.
    editor.SetAcceptCheck([&store](const HostEditorValues& values) {
        return store.HostExists(values.Host) ? QStringLiteral("Host exist.") : QString();
    });
    if (editor.exec() != QDialog::Accepted) return;
    const HostEditorValues values = editor.Values();
    QTreeWidgetItem* folder = m_sTreeView1->currentItem();
    const std::string path = folder != nullptr ? FolderPath(folder) + '\\' : std::string();
    std::vector<std::string> written;
    try {
        written = store.AddHost(path, values);
    } catch (const std::exception& error) {
        ShowStoreError(error);
        return;
    }
    // No check type enabled: nothing was written and no node is shown.
    if (!written.empty()) {
        CountryLookup lookup;
        QTreeWidgetItem* node = AddHostNode(values.Host, values.IP, lookup);
        for (const auto& checkType : written) AddCheckNode(node, checkType);
        m_rowItems.clear();
        const SortingPaused paused(m_cxTreeList1);
        m_cxTreeList1->addTopLevelItem(node);
    }
    ClearChangeFlag();
    RefreshHostState();
}

void TForm9::dxBarButton14Click() {
    QTreeWidgetItem* node = FocusedHostNode();
    if (node == nullptr) return;
    m_cxTreeList1->setCurrentItem(node);
    const std::string name = StoredHost(node);
    const HostStore store(m_scannerInfo.DatabasePath, m_storeBusyWait);
    std::vector<TJobsInfo> rows;
    try {
        rows = store.ReadHost(name);
    } catch (const std::exception& error) {
        ShowStoreError(error);
        return;
    }
    if (rows.empty()) {
        // Deleted since the list was filled (by another console, say): the list is
        // brought up to date instead of editing nothing.
        MessageBox::Show(this, windowTitle(),
                         QStringLiteral("The host ") + Q(name) + QStringLiteral(" is not stored any more."),
                         MessageBox::Icon::Information, MessageBox::Buttons::Ok);
        sTreeView1Click();
        return;
    }
    TForm4 editor(this);
    editor.setWindowTitle(QStringLiteral("Edit host"));
    editor.SetNameEditable(false);
    editor.LoadRows(rows);
    if (editor.exec() != QDialog::Accepted) return;
    // The host stays in the folder its rows were filed in.
    std::vector<std::string> written;
    try {
        written = store.ReplaceHost(name, rows.back().Folder, editor.Values());
    } catch (const std::exception& error) {
        ShowStoreError(error);
        return;
    }
    m_rowItems.clear();
    {
        const SortingPaused paused(m_cxTreeList1);
        for (QTreeWidgetItem* child : node->takeChildren()) delete child;
        for (const auto& checkType : written) AddCheckNode(node, checkType);
    }
    if (written.empty()) delete node;  // saved with no check type: the host is gone
    ClearChangeFlag();
    RefreshHostState();
}
