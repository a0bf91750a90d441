#pragma once
// Text boxes that show a stored value. Stored text that is not UTF-8 (Latin-1
// from an older console, say) shows with replacement characters; while the box
// still shows what was loaded, the stored bytes are what is written back, so
// saving a dialog never changes a value the user did not touch.
#include <string>

class QLineEdit;

void SetStoredText(QLineEdit* edit, const std::string& stored);
// The bytes to store for the box's text: the loaded bytes while the text is as
// loaded, else the text as UTF-8.
std::string TextToStore(const QLineEdit* edit);
