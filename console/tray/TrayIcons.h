#pragma once
// The tray icon for each state, drawn in code like the console's other
// pictures: the running and stopped badges as before, a red badge with the
// count of checks down, an amber one with a tick when all of them are
// acknowledged, a grey-blue clock when the service is not checking, and a
// crossed bell in the corner while alerts are muted.
#include <QIcon>
#include <QPixmap>

#include "console/tray/TrayStatus.h"

QPixmap DrawTrayPixmap(int side, TrayState state, int count, bool muted);
QIcon DrawTrayIcon(TrayState state, int count, bool muted);
