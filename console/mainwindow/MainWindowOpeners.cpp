// The main window's openers of the settings dialog (one per page) and of the
// report window of the focused host.
#include <QTreeWidget>

#include "console/history/HistoryDatabasePath.h"
#include "console/mainwindow/MainWindow.h"
#include "console/reports/ReportsWindow.h"
#include "console/settings/SettingsOpener.h"

void TForm9::N5Click() {
    // The host of the focused node: a check-type node stands for its host.
    const QTreeWidgetItem* node = m_cxTreeList1->currentItem();
    if (node == nullptr) return;
    TForm7::Open(this, m_scannerInfo.EDatabasePath, StoredHost(node), HistoryDatabasePath(m_scannerInfo));
}

void TForm9::dxBarLargeButton20Click() {
    OpenSettingsDialog(this, m_optionInfo, m_scannerInfo.ODatabasePath, SettingsPage::Monitor);
}

void TForm9::dxBarLargeButton21Click() {
    OpenSettingsDialog(this, m_optionInfo, m_scannerInfo.ODatabasePath, SettingsPage::Update);
}

void TForm9::dxBarLargeButton22Click() {
    OpenSettingsDialog(this, m_optionInfo, m_scannerInfo.ODatabasePath, SettingsPage::ProxyServer);
}

void TForm9::dxBarLargeButton23Click() {
    OpenSettingsDialog(this, m_optionInfo, m_scannerInfo.ODatabasePath, SettingsPage::Reports);
}

void TForm9::dxBarLargeButton24Click() {
    OpenSettingsDialog(this, m_optionInfo, m_scannerInfo.ODatabasePath, SettingsPage::Service);
}

void TForm9::dxBarLargeButton25Click() {
    OpenSettingsDialog(this, m_optionInfo, m_scannerInfo.ODatabasePath, SettingsPage::MailServer);
}

void TForm9::cxButton7Click() {
    OpenSettingsDialog(this, m_optionInfo, m_scannerInfo.ODatabasePath, SettingsPage::Reports);
}
