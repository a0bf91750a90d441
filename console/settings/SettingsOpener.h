#pragma once
// The openers of the settings dialog: the tray's "Settings..." (the SMTP-server
// page, captioned "Settings: Orvane") and the main window's buttons (one page,
// captioned after its node). Each loads the shared options record into a new
// dialog, shows it modally and stores the values when it closes with OK.
#include <QPointer>
#include <optional>
#include <string>

#include "console/settings/SettingsDialog.h"

struct TOptionInfo;
class QWidget;

// `page` empty: the page the dialog is made with. While the dialog is open,
// `openDialog` (when given) points at it. True when OK stored the values.
bool OpenSettingsDialog(QWidget* owner, TOptionInfo& options, const std::string& optionsDatabase,
                        std::optional<SettingsPage> page, QPointer<TForm3>* openDialog = nullptr);
