#pragma once
// Pictures of the reports window and the settings dialog, drawn at run time:
// a report sheet, a calendar, the help mark, and the settings pages' icons and
// header band.
#include <QPixmap>
#include <QSize>

enum class PagePicture { Monitor, Update, Reports, Service, Proxy, Mail };

QPixmap DrawReportPicture(int side);
QPixmap DrawCalendarPicture(int side);
QPixmap DrawHelpPicture(int side);
QPixmap DrawPagePicture(PagePicture picture, int side);
QPixmap DrawPageHeader(const QSize& size);
