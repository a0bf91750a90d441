// The tray menu's "Mute alerts": no mail and no alert program for a while,
// written where the service reads it (MonitorState.MuteUntil); the mute ends by
// itself when that time passes.
#include <QAction>
#include <QDateTime>
#include <QMenu>

#include "console/common/MessageBox.h"
#include "console/tray/ConsoleUser.h"
#include "console/tray/TrayForm.h"
#include "store/AlertControl.h"

namespace {

// 08:00 local time on the day after `now`.
std::int64_t TomorrowMorning(std::int64_t now) {
    // Converts to local time before taking the date, so the target is the next calendar morning.
    // At 23:30 on Monday this gives Tuesday 08:00; at 00:30 on Tuesday it gives Wednesday 08:00,
    // not the same morning.
    const QDate tomorrow = QDateTime::fromSecsSinceEpoch(now).date().addDays(1);
    return QDateTime(tomorrow, QTime(8, 0)).toSecsSinceEpoch();
}

}  // namespace

void TForm1::BuildMuteMenu() {
    // The submenu is a child of the tray menu, and its action is added there as one entry.
    m_muteMenu = new QMenu(QString::fromLatin1(kMuteMenuCaption), m_popupActionBar3);
    m_muteMenu->setObjectName(QStringLiteral("MuteMenu"));
    m_muteMenu->menuAction()->setObjectName(QStringLiteral("MuteAlerts"));
    m_popupActionBar3->addMenu(m_muteMenu);
    const struct {
        const char* Name;
        const char* Caption;
        std::int64_t (*Until)(std::int64_t now);
    } items[] = {
        {"MuteOneHour", "For 1 hour", [](std::int64_t now) { return now + 3600; }},
        {"MuteFourHours", "For 4 hours", [](std::int64_t now) { return now + 4 * 3600; }},
        {"MuteUntilMorning", "Until 08:00 tomorrow", TomorrowMorning},
    };
    for (const auto& item : items) {
        QAction* action = m_muteMenu->addAction(QString::fromLatin1(item.Caption));
        action->setObjectName(QString::fromLatin1(item.Name));
        // The end time is computed when the item is triggered, through Now(), so a clock set by
        // SetClock is used. Each captureless lambda in the table converts to the plain function
        // pointer captured here.
        connect(action, &QAction::triggered, this, [this, until = item.Until] { MuteUntil(until(Now())); });
    }
    m_muteMenu->addSeparator();
    m_muteOff = m_muteMenu->addAction(QStringLiteral("Off"));
    m_muteOff->setObjectName(QStringLiteral("MuteOff"));
    connect(m_muteOff, &QAction::triggered, this, &TForm1::Unmute);
}

// Writes the mute through AlertControl, then re-reads the facts so the tray shows what the store
// now holds. On a store error the message is shown and the tray is redrawn with the facts it
// already had.
void TForm1::MuteUntil(std::int64_t until) {
    try {
        AlertControl(m_scannerInfo.EDatabasePath).Mute(until, ConsoleUserName(), "from the tray");
        ReadTrayFacts();
    } catch (const std::exception& error) {
        ShowStoreError(error);
    }
    UpdateTray();
}

// Works like MuteUntil: the store is changed first, then the facts are re-read, and UpdateTray
// runs whether or not the store call threw.
void TForm1::Unmute() {
    try {
        AlertControl(m_scannerInfo.EDatabasePath).Unmute();
        ReadTrayFacts();
    } catch (const std::exception& error) {
        ShowStoreError(error);
    }
    UpdateTray();
}

void TForm1::UpdateMuteMenu() {
    // A store without the alerting tables has nothing the service would read.
    m_muteMenu->menuAction()->setEnabled(m_trayFacts.AlertTables);
    // "Off" is only useful while a mute is in force, so it follows m_trayStatus.Muted.
    m_muteOff->setEnabled(m_trayStatus.Muted);
    // While muted, the title carries the end time, for example "Mute alerts (until Tue 08:00)".
    m_muteMenu->setTitle(m_trayStatus.Muted ? QString::fromLatin1(kMuteMenuCaption) + QStringLiteral(" (until ") +
                                                  ShortLocalTime(m_trayFacts.MuteUntil, Now()) + ')'
                                            : QString::fromLatin1(kMuteMenuCaption));
}
