/*
 * Supplies the host list's icons by index, making each on first request and keeping it. Icon maps
 * out-of-range indexes to the unknown-country slot and fills the cache, with m_made marking which
 * slots hold a made icon. Make picks the drawn check-type or unknown picture, or loads the
 * country's PNG from m_flagFolder by its lowercased code, falling back to a neutral flag when the
 * file does not load.
 */
#include "console/mainwindow/FlagImages.h"

#include <QImage>
#include <QPainter>
#include <QPixmap>

#include "console/mainwindow/CountryFlags.h"

namespace {

constexpr int kSide = 16;

// A 16 x 16 picture with a 16 x 11 picture centred in it.
QPixmap Framed(const QImage& flag) {
    QPixmap pixmap(kSide, kSide);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    // Centres vertically: an 11-pixel-high flag is drawn at y = (16 - 11) / 2 = 2.
    p.drawImage(QPoint(0, (kSide - flag.height()) / 2), flag);
    return pixmap;
}

QPixmap NeutralFlag() {
    // A pale 16 x 11 rectangle with a darker one-pixel border, framed like a real flag.
    QImage flag(kSide, 11, QImage::Format_ARGB32);
    flag.fill(QColor(0xe4, 0xe8, 0xee));
    QPainter p(&flag);
    p.setPen(QColor(0x9a, 0xa4, 0xb2));
    p.drawRect(0, 0, kSide - 1, 10);
    return Framed(flag);
}

QPixmap UnknownCountry() {
    QPixmap pixmap = NeutralFlag();
    QPainter p(&pixmap);
    p.setPen(QColor(0x5a, 0x64, 0x72));
    QFont font = p.font();
    font.setPixelSize(10);
    font.setBold(true);
    p.setFont(font);
    p.drawText(QRect(0, 2, kSide, 12), Qt::AlignCenter, QStringLiteral("?"));
    return pixmap;
}

// A small green tick on a pale disc: one check of a host.
QPixmap CheckTypePicture() {
    QPixmap pixmap(kSide, kSide);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x2e, 0x7d, 0x32), 1));
    p.setBrush(QColor(0xdc, 0xf0, 0xdc));
    p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
    p.setPen(QPen(QColor(0x2e, 0x7d, 0x32), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolyline(QPolygonF({QPointF(4.5, 8.5), QPointF(7, 11), QPointF(11.5, 5)}));
    return pixmap;
}

}  // namespace

FlagImages::FlagImages(QString flagFolder)
    : m_flagFolder(std::move(flagFolder)), m_icons(kFlagImageCount), m_made(kFlagImageCount, false) {}

const QIcon& FlagImages::Icon(int index) {
    // Count() is kFlagImageCount, so -1 or 246 show the unknown country.
    if (index < 0 || index >= Count()) index = kUnknownCountryImage;
    const auto i = static_cast<std::size_t>(index);
    // Each slot is made once; later calls return the kept icon by reference.
    if (!m_made[i]) {
        m_icons[i] = Make(index);
        m_made[i] = true;
    }
    return m_icons[i];
}

QIcon FlagImages::Make(int index) const {
    if (index == kCheckTypeImage) return QIcon(CheckTypePicture());
    // Besides 243, the slots without a country (241, 244 and 245) also draw the unknown picture.
    if (index == kUnknownCountryImage || index >= kCountryCount) return QIcon(UnknownCountry());
    // Index 0 gives "ad.png" in the flag folder.
    const QString code = QString::fromLatin1(kCountryCodes[static_cast<std::size_t>(index)]).toLower();
    QImage flag(m_flagFolder + '/' + code + QStringLiteral(".png"));
    if (flag.isNull()) return QIcon(NeutralFlag());
    // A picture not 16 pixels wide, or taller than 16, is scaled into 16 x 11 keeping its aspect,
    // then framed into the 16 x 16 square.
    if (flag.width() != kSide || flag.height() > kSide) flag = flag.scaled(kSide, 11, Qt::KeepAspectRatio);
    return QIcon(Framed(flag.convertToFormat(QImage::Format_ARGB32)));
}
