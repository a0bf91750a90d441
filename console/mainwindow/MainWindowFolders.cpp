// The main window's folder tree: building it from the stored paths, and the
// commands of its menu (add, delete, collapse, expand).
#include <QTreeWidget>

#include "console/common/MessageBox.h"
#include "console/mainwindow/FolderNameDialog.h"
#include "console/mainwindow/FolderStore.h"
#include "console/mainwindow/FolderTree.h"
#include "console/mainwindow/MainWindow.h"

namespace {

std::string S(const QString& text) { return text.toStdString(); }

QString Counted(int count, const char* one, const char* many) {
    return QStringLiteral("%1 %2").arg(count).arg(QString::fromLatin1(count == 1 ? one : many));
}

}  // namespace

FolderStore TForm9::Folders() const { return FolderStore(m_scannerInfo.DatabasePath, m_storeBusyWait); }

void TForm9::BuildFolderTree() {
    std::vector<std::string> paths;
    try {
        paths = Folders().FolderPaths();
    } catch (const std::exception& error) {
        ShowStoreError(error);
    }
    FolderTree tree;
    for (const auto& path : paths) tree.AddStoredPath(path);

    QTreeWidgetItem* root = m_sTreeView1->topLevelItem(0);
    std::vector<QTreeWidgetItem*> items(tree.Nodes().size(), nullptr);
    items[0] = root;
    for (int node : tree.TreeOrder()) {
        if (node == 0) continue;
        const FolderNode& folder = tree.Nodes()[static_cast<std::size_t>(node)];
        const QString caption = QString::fromStdString(folder.Caption);
        auto* item = new QTreeWidgetItem(items[static_cast<std::size_t>(folder.Parent)], QStringList(caption));
        // A caption stored in another encoding (Latin-1 from an older console)
        // shows with replacement characters; its rows are found by the bytes.
        if (caption.toStdString() != folder.Caption)
            item->setData(0, kStoredCaptionRole, QByteArray::fromStdString(folder.Caption));
        if (!folder.StoredPath.empty() && folder.StoredPath != tree.Path(node))
            item->setData(0, kStoredPathRole, QByteArray::fromStdString(folder.StoredPath));
        items[static_cast<std::size_t>(node)] = item;
    }
    m_sTreeView1->expandAll();
}

QTreeWidgetItem* TForm9::FolderNamed(const QString& name) const {
    for (QTreeWidgetItemIterator it(m_sTreeView1); *it != nullptr; ++it) {
        if ((*it)->text(0) == name) return *it;
    }
    return nullptr;
}

QString TForm9::FolderNameRefusal(const QString& name) {
    if (name.isEmpty()) return QStringLiteral("Please enter the folder name.");
    // A backslash separates the levels of a stored path.
    if (name.contains('\\')) return QStringLiteral("A folder name cannot contain a backslash (\\).");
    if (QTreeWidgetItem* clash = FolderNamed(name)) {
        ClearChangeFlag();
        return QStringLiteral("Folder exists\nThis name is taken by %1.")
            .arg(QString::fromStdString(FolderPath(clash)));
    }
    return {};
}

void TForm9::N12Click() {
    TForm6 dialog(this);
    dialog.setWindowTitle(QStringLiteral("Add folder"));
    // Folder names are unique in the whole tree; a refused name stays in the
    // dialog to be mended.
    dialog.SetAcceptCheck([this](const QString& name) { return FolderNameRefusal(name); });
    if (dialog.exec() != QDialog::Accepted) return;
    const QString name = dialog.Name();
    // With nothing selected the folder goes below the root.
    QTreeWidgetItem* parent = m_sTreeView1->currentItem();
    if (parent == nullptr) parent = m_sTreeView1->topLevelItem(0);
    try {
        Folders().AddFolder(FolderPath(parent) + '\\' + S(name));
    } catch (const std::exception& error) {
        ShowStoreError(error);
        return;
    }
    new QTreeWidgetItem(parent, QStringList(name));
    m_sTreeView1->expandAll();
    ClearChangeFlag();
}

void TForm9::N13Click() {
    QTreeWidgetItem* node = m_sTreeView1->currentItem();
    if (node != nullptr && node != m_sTreeView1->topLevelItem(0)) {
        FolderContents contents;
        try {
            contents = Folders().CountContents(FolderPath(node));
        } catch (const std::exception& error) {
            ShowStoreError(error);
            return;
        }
        // Say what goes with the folder, and make No the answer of a hasty Enter.
        const QString question = QStringLiteral("Do you want to delete host :") + node->text(0) +
                                 QStringLiteral("?\nAll subfolder will delete.\n") +
                                 QStringLiteral("With it %1 and %2 will be deleted.")
                                     .arg(Counted(contents.Subfolders, "subfolder", "subfolders"),
                                          Counted(contents.Hosts, "host", "hosts"));
        if (MessageBox::Show(this, windowTitle(), question, MessageBox::Icon::Warning,
                             MessageBox::Buttons::YesNoDefaultNo) == MessageBox::Answer::Yes) {
            try {
                Folders().DeleteFolder(FolderPath(node));
            } catch (const std::exception& error) {
                ShowStoreError(error);
                return;
            }
            delete node;  // with everything below it
            sTreeView1Click();
        }
    }
    ClearChangeFlag();
}

void TForm9::N15Click() {
    m_n15->setChecked(true);
    m_n16->setChecked(false);
    m_sTreeView1->collapseAll();
}

void TForm9::N16Click() {
    m_n16->setChecked(true);
    m_n15->setChecked(false);
    m_sTreeView1->expandAll();
}
