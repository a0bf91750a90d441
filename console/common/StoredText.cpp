/*
 * Keeps the loaded bytes as a dynamic property of the line edit only when decoding them as UTF-8
 * loses something. It hands them back on save only while the edit still shows exactly their
 * decoding.
 */
#include "console/common/StoredText.h"

#include <QLineEdit>
#include <QVariant>

namespace {

constexpr const char* kStoredBytes = "orvaneStoredBytes";

}  // namespace

void SetStoredText(QLineEdit* edit, const std::string& stored) {
    const QString shown = QString::fromStdString(stored);
    edit->setText(shown);
    // Only bytes that the shown text does not give back need keeping.
    edit->setProperty(kStoredBytes, shown.toStdString() == stored ? QVariant() : QVariant(QByteArray::fromStdString(stored)));
}

std::string TextToStore(const QLineEdit* edit) {
    const QVariant stored = edit->property(kStoredBytes);
    if (stored.isValid()) {
        const QByteArray bytes = stored.toByteArray();
        // Any edit changes the text away from this decoding, so the kept bytes are dropped.
        if (edit->text() == QString::fromUtf8(bytes)) return bytes.toStdString();
    }
    return edit->text().toStdString();
}
