/*
 * Paints the tray icon for a TrayState in code. DrawTrayPixmap starts from a transparent square of
 * one size and paints either the service badge or a gradient disc carrying a count, tick or clock.
 * It then adds the crossed bell when alerts are muted. DrawTrayIcon packs several sizes into one
 * QIcon. The glyphs are laid out on a 16-unit grid scaled by u = side / 16, so every size keeps
 * the same proportions.
 */
#include "console/tray/TrayIcons.h"

#include <QPainter>
#include <QPainterPath>

#include "console/common/ConsolePictures.h"

namespace {

void DrawDisc(QPainter& p, int side, const QColor& top, const QColor& bottom, const QColor& edge) {
    // The half-pixel inset keeps the edge stroke, which is side/16 wide, inside the pixmap. The
    // gradient runs from the top to the bottom of the disc.
    const QRectF r(0.5, 0.5, side - 1.0, side - 1.0);
    QLinearGradient fill(r.topLeft(), r.bottomLeft());
    fill.setColorAt(0, top);
    fill.setColorAt(1, bottom);
    p.setBrush(fill);
    p.setPen(QPen(edge, side / 16.0));
    p.drawEllipse(r);
}

void DrawCount(QPainter& p, int side, int count) {
    // Above 99 the text stays "99+". The pixel size follows the text length. At side 16, "5" gets
    // 12 px, "42" gets 9 px and "99+" gets 6 px. At side 48, "99+" gets 20 px. Six pixels is the
    // floor.
    const QString text = count > 99 ? QStringLiteral("99+") : QString::number(count);
    QFont font = p.font();
    font.setBold(true);
    // As large as the disc allows: two digits fill it, three are smaller.
    font.setPixelSize(std::max(6, static_cast<int>(side * (text.size() <= 1 ? 0.75 : text.size() == 2 ? 0.6 : 0.42))));
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRectF(0, 0, side, side), Qt::AlignCenter, text);
}

// The tick is drawn on the 16-unit grid. At side 32, u is 2, so the pen is 4 px wide.
void DrawTick(QPainter& p, double u) {
    QPainterPath tick;
    tick.moveTo(4 * u, 8.5 * u);
    tick.lineTo(7 * u, 11.5 * u);
    tick.lineTo(12 * u, 4.5 * u);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Qt::white, 2 * u, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(tick);
}

// A dial of radius 4.8 units centred on (8, 8), with one hand pointing up and one toward lower
// right.
void DrawClock(QPainter& p, double u) {
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Qt::white, 1.4 * u, Qt::SolidLine, Qt::RoundCap));
    p.drawEllipse(QPointF(8 * u, 8 * u), 4.8 * u, 4.8 * u);
    p.drawLine(QPointF(8 * u, 8 * u), QPointF(8 * u, 4.6 * u));
    p.drawLine(QPointF(8 * u, 8 * u), QPointF(10.6 * u, 9.4 * u));
}

// A small bell with a stroke through it, in the lower right corner.
void DrawMuteMark(QPainter& p, int side) {
    // The mark's box is 55% of the side, in the lower right corner. At side 16, s is 8.8 and the
    // box spans 7.2 to 16. Its own grid unit is s / 10.
    const double s = side * 0.55;
    const QRectF box(side - s, side - s, s, s);
    p.setPen(QPen(QColor(0x20, 0x20, 0x20), side / 24.0));
    p.setBrush(QColor(0xf4, 0xf4, 0xf4));
    p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), s * 0.2, s * 0.2);
    const double u = s / 10.0;
    const double x = box.left();
    const double y = box.top();
    QPainterPath bell;
    bell.moveTo(x + 2.5 * u, y + 7 * u);
    bell.cubicTo(x + 3.5 * u, y + 6 * u, x + 3 * u, y + 2 * u, x + 5 * u, y + 2 * u);
    bell.cubicTo(x + 7 * u, y + 2 * u, x + 6.5 * u, y + 6 * u, x + 7.5 * u, y + 7 * u);
    bell.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x30, 0x30, 0x30));
    p.drawPath(bell);
    p.drawEllipse(QPointF(x + 5 * u, y + 8 * u), 0.9 * u, 0.9 * u);
    p.setPen(QPen(QColor(0xd0, 0x20, 0x20), 1.4 * u, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(x + 1.5 * u, y + 8.5 * u), QPointF(x + 8.5 * u, y + 1.5 * u));
}

}  // namespace

QPixmap DrawTrayPixmap(int side, TrayState state, int count, bool muted) {
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    {
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        const double u = side / 16.0;
        switch (state) {
            case TrayState::Running: p.drawPixmap(0, 0, DrawServiceBadge(side, true)); break;
            case TrayState::Stopped: p.drawPixmap(0, 0, DrawServiceBadge(side, false)); break;
            case TrayState::Down:
                DrawDisc(p, side, QColor(0xff, 0x6a, 0x5a), QColor(0xb0, 0x12, 0x12), QColor(0x60, 0x08, 0x08));
                DrawCount(p, side, count);
                break;
            case TrayState::Acknowledged:
                DrawDisc(p, side, QColor(0xff, 0xd0, 0x5a), QColor(0xc0, 0x80, 0x00), QColor(0x6a, 0x46, 0x00));
                DrawTick(p, u);
                break;
            case TrayState::NotChecking:
                DrawDisc(p, side, QColor(0x9c, 0xb4, 0xd0), QColor(0x44, 0x5c, 0x7c), QColor(0x28, 0x34, 0x48));
                DrawClock(p, u);
                break;
        }
        // The mute mark is painted last, so it lies over whichever state was drawn.
        if (muted) DrawMuteMark(p, side);
    }
    return pixmap;
}

QIcon DrawTrayIcon(TrayState state, int count, bool muted) {
    QIcon icon;
    // Each size is painted separately, so the platform can take the size it needs without scaling.
    for (int side : {16, 22, 24, 32, 48}) icon.addPixmap(DrawTrayPixmap(side, state, count, muted));
    return icon;
}
