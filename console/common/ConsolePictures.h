#pragma once
// The console's pictures, drawn at run time: the tray icons for a running and a
// stopped service, and the alert window's header and close icon.
#include <QIcon>
#include <QPixmap>
#include <QSize>

// The tray's badge at one size (also the desktop icons of the installation).
QPixmap DrawServiceBadge(int side, bool running);
QIcon DrawServiceRunningIcon();
QIcon DrawServiceStoppedIcon();
QPixmap DrawAlertHeader(const QSize& size);
QPixmap DrawCloseIcon(const QSize& size);
