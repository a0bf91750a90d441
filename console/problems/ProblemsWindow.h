#pragma once
// ProblemsWindow: what is down now, for every folder at once. The open outages
// newest first (host, check, state, since, duration, failures, last message,
// who acknowledged and the note), the ones recovered in the last 24 hours
// greyed below; "Acknowledge..." and "Unacknowledge" act on the selected rows.
// It reads the store again at every poll interval. At most one is open: Open()
// brings an open one to the front. The window reads and writes the store only
// through ProblemsStore.
#include <QWidget>
#include <cstdint>
#include <string>
#include <vector>

#include "console/problems/ProblemsStore.h"

class QLabel;
class QPushButton;
class QTimer;
class QTreeView;
class ProblemsModel;

inline constexpr const char* kProblemsCaption = "Problems";
// As often as the tray looks for new failures.
inline constexpr int kProblemsRefreshMs = 30000;

class ProblemsWindow : public QWidget {
    Q_OBJECT
public:
    explicit ProblemsWindow(std::string errorsDatabase, QWidget* parent = nullptr);

    // The open window brought to the front, or a new one shown (deleted when
    // closed). For the ribbon button and the tray menu item.
    static ProblemsWindow* Open(const std::string& errorsDatabase);

    // Reads the store again; the selection stays on the same outages. A store
    // error shows in the status line and leaves the rows as they were.
    void Refresh();
    // The same at the timer's tick: a busy database is not waited for.
    void RefreshTimerTick();
    // Asks for the note and the time, then acknowledges every selected check
    // that is down. Returns how many were acknowledged.
    int AcknowledgeClick();
    // Takes back the acknowledgement of every selected acknowledged check.
    int UnacknowledgeClick();

    ProblemsModel* Model() const { return m_model; }
    QTreeView* List() const { return m_list; }
    QTimer* RefreshTimer() const { return m_timer; }
    QString StatusText() const;

private:
    std::vector<int> SelectedRows() const;
    void UpdateButtons();
    void ShowStatus();
    void ShowStoreError(const std::exception& error);

    void ReadStore(const ProblemsStore& store);

    ProblemsStore m_store;
    ProblemsStore m_pollStore;
    ProblemsModel* m_model = nullptr;
    QTreeView* m_list = nullptr;
    QLabel* m_status = nullptr;
    QPushButton* m_acknowledge = nullptr;
    QPushButton* m_unacknowledge = nullptr;
    QTimer* m_timer = nullptr;
    QString m_storeProblem;  // empty while the last read succeeded
};
