/*
 * Paints the console's icons with QPainter at run time. The service badge is laid out on a 16-unit
 * grid scaled to the requested side, so one routine serves every size. The icon builders bundle
 * five sizes into one QIcon. The alert header and close icon fill whatever size they are given.
 */
#include "console/common/ConsolePictures.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace {

// A round badge with a pulse line: green while the service runs, grey with a
// red bar across when it does not.
QPixmap DrawBadgeAt(int side, bool running) {
    // Filled transparent first so the corners outside the circle show through.
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset keeps the antialiased outline inside the pixmap.
    const QRectF r(0.5, 0.5, side - 1.0, side - 1.0);
    QLinearGradient fill(r.topLeft(), r.bottomLeft());
    // A vertical gradient, light at the top: green for running, grey for stopped.
    fill.setColorAt(0, running ? QColor(0x6f, 0xd0, 0x5c) : QColor(0xb8, 0xb8, 0xb8));
    fill.setColorAt(1, running ? QColor(0x1e, 0x7e, 0x22) : QColor(0x62, 0x62, 0x62));
    p.setBrush(fill);
    // The outline width scales with the side: 1 px at 16, 3 px at 48.
    p.setPen(QPen(running ? QColor(0x14, 0x50, 0x16) : QColor(0x40, 0x40, 0x40), side / 16.0));
    p.drawEllipse(r);

    // One unit is a sixteenth of the side, e.g. 1.5 px at 24, so the pulse points below are the
    // pixel positions of a 16-px badge.
    const double u = side / 16.0;
    QPainterPath pulse;
    pulse.moveTo(2.5 * u, 8.5 * u);
    pulse.lineTo(5.5 * u, 8.5 * u);
    pulse.lineTo(7 * u, 4.5 * u);
    pulse.lineTo(9 * u, 12 * u);
    pulse.lineTo(10.5 * u, 8.5 * u);
    pulse.lineTo(13.5 * u, 8.5 * u);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Qt::white, 1.6 * u, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(pulse);
    if (!running) {
        // The red bar crosses the pulse line from lower left to upper right.
        p.setPen(QPen(QColor(0xd0, 0x20, 0x20), 2.2 * u, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(4 * u, 12 * u), QPointF(12 * u, 4 * u));
    }
    return pixmap;
}

QIcon DrawBadgeIcon(bool running) {
    QIcon icon;
    // With several sizes, QIcon can pick the closest one for each place it is shown rather than
    // scale a single picture.
    for (int side : {16, 22, 24, 32, 48}) icon.addPixmap(DrawBadgeAt(side, running));
    return icon;
}

}  // namespace

QPixmap DrawServiceBadge(int side, bool running) { return DrawBadgeAt(side, running); }

QIcon DrawServiceRunningIcon() { return DrawBadgeIcon(true); }

QIcon DrawServiceStoppedIcon() { return DrawBadgeIcon(false); }

QPixmap DrawAlertHeader(const QSize& size) {
    // Not filled transparent, because the gradient fillRect covers every pixel.
    QPixmap pixmap(size);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient fill(0, 0, 0, size.height());
    fill.setColorAt(0, QColor(0x3a, 0x5f, 0x9e));
    fill.setColorAt(1, QColor(0x16, 0x2c, 0x5a));
    p.fillRect(pixmap.rect(), fill);
    // A warning triangle where the title's left margin leaves room for it.
    const double h = size.height();
    QPainterPath triangle;
    // The triangle's x positions are fixed pixels (8 to 36); only its height follows the size.
    triangle.moveTo(22, h * 0.18);
    triangle.lineTo(36, h * 0.82);
    triangle.lineTo(8, h * 0.82);
    triangle.closeSubpath();
    p.setPen(QPen(QColor(0x80, 0x50, 0x00), 1.2));
    p.setBrush(QColor(0xff, 0xc4, 0x2e));
    p.drawPath(triangle);
    p.setPen(QPen(QColor(0x30, 0x20, 0x00), 2.4, Qt::SolidLine, Qt::RoundCap));
    // The exclamation mark: a stroke in the middle and a dot below it.
    p.drawLine(QPointF(22, h * 0.38), QPointF(22, h * 0.62));
    p.drawPoint(QPointF(22, h * 0.72));
    return pixmap;
}

QPixmap DrawCloseIcon(const QSize& size) {
    QPixmap pixmap(size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(0.5, 0.5, size.width() - 1.0, size.height() - 1.0);
    p.setPen(QPen(QColor(0xe8, 0xee, 0xf8), 1));
    p.setBrush(QColor(0xb0, 0x30, 0x30));
    p.drawRoundedRect(r, 3, 3);
    p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap));
    // The cross sits 5 px inside the rounded border on every side.
    const QRectF x = r.adjusted(5, 5, -5, -5);
    p.drawLine(x.topLeft(), x.bottomRight());
    p.drawLine(x.topRight(), x.bottomLeft());
    return pixmap;
}
