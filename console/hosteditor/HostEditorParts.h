#pragma once
// Small builders shared by the files that make up the host editor.
#include <QString>

class QLabel;
class QSpinBox;
class QWidget;

namespace host_editor {

// A spin edit for whole numbers without bounds of its own (any 32-bit value).
QSpinBox* NewSpinEdit(QWidget* parent, const char* name, int value);
QLabel* NewLabel(QWidget* parent, const QString& text);

}  // namespace host_editor
