#pragma once
// The host editor's pictures, drawn at run time: the two icons of the check
// types (enabled, not enabled), the ribbon's three page buttons, the help mark
// and the browse button of the program field.
#include <QIcon>
#include <QPixmap>

QIcon DrawCheckEnabledIcon();
QIcon DrawCheckNotEnabledIcon();
QIcon DrawHostSettingsIcon();
QIcon DrawChecksIcon();
QIcon DrawNotActiveHostIcon();
QPixmap DrawHelpMark();
QIcon DrawBrowseIcon();
