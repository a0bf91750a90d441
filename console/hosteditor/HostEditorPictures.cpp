/*
 * Draws the host editor's pictures with QPainter at run time instead of loading files. Every icon
 * function hands a drawing lambda to DrawIcon, which renders it once per requested side into a
 * transparent pixmap and scales all coordinates by u = side / 16. That lets one set of 16-unit
 * coordinates serve both the 16 and 32 pixel sizes. Disc supplies the shaded round backdrop shared
 * by the two check-type icons and the help mark. The help mark is the one picture returned as a
 * single 16-pixel pixmap, drawn with u fixed at 1.
 */
#include "console/hosteditor/HostEditorPictures.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <functional>

namespace {

// One picture drawn at several sizes on a 16-unit grid.
QIcon DrawIcon(const std::function<void(QPainter&, double)>& draw, std::initializer_list<int> sides) {
    // QIcon chooses among its added pixmaps by the size it is asked for, so each side in the list
    // adds one candidate.
    QIcon icon;
    for (int side : sides) {
        QPixmap pixmap(side, side);
        // A new QPixmap's contents are undefined; without this fill, the corners the drawing
        // leaves untouched would show leftover memory instead of transparency.
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        // Floating division keeps fractional coordinates exact: a side of 32 gives u = 2, so the
        // point (4.2, 8.3) lands at (8.4, 16.6).
        draw(p, side / 16.0);
        icon.addPixmap(pixmap);
    }
    return icon;
}

void Disc(QPainter& p, double u, const QColor& top, const QColor& bottom, const QColor& rim) {
    // Inset by half a unit so the rim pen, which is u wide and straddles the edge, stays inside
    // the picture: at 16 px the ellipse spans 0.5 to 15.5 and the pen reaches exactly 0 to 16.
    const QRectF r(0.5 * u, 0.5 * u, 15 * u, 15 * u);
    // Top-left to bottom-left makes the gradient vertical, with `top` at the upper edge of the
    // disc.
    QLinearGradient fill(r.topLeft(), r.bottomLeft());
    fill.setColorAt(0, top);
    fill.setColorAt(1, bottom);
    p.setBrush(fill);
    p.setPen(QPen(rim, u));
    p.drawEllipse(r);
}

}  // namespace

QIcon DrawCheckEnabledIcon() {
    return DrawIcon(
        [](QPainter& p, double u) {
            Disc(p, u, QColor(0x7c, 0xd8, 0x6a), QColor(0x23, 0x8a, 0x28), QColor(0x17, 0x5c, 0x1a));
            QPainterPath tick;
            tick.moveTo(4.2 * u, 8.3 * u);
            tick.lineTo(7 * u, 11 * u);
            tick.lineTo(11.8 * u, 5.2 * u);
            // Without NoBrush, the disc's gradient brush would fill the open tick path as if it
            // were closed.
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(Qt::white, 2 * u, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.drawPath(tick);
        },
        {16, 32});
}

QIcon DrawCheckNotEnabledIcon() {
    return DrawIcon(
        [](QPainter& p, double u) {
            Disc(p, u, QColor(0xf2, 0xf2, 0xf2), QColor(0xc4, 0xc4, 0xc4), QColor(0x8a, 0x8a, 0x8a));
            p.setPen(QPen(QColor(0x80, 0x80, 0x80), 1.8 * u, Qt::SolidLine, Qt::RoundCap));
            // A horizontal dash across the middle of the disc, at y = 8 units.
            p.drawLine(QPointF(5 * u, 8 * u), QPointF(11 * u, 8 * u));
        },
        {16, 32});
}

QIcon DrawHostSettingsIcon() {
    return DrawIcon(
        [](QPainter& p, double u) {
            // A monitor with a stand.
            QLinearGradient glass(0, 2 * u, 0, 11 * u);
            // The gradient's end points are given in scaled coordinates, so it spans the screen
            // area (2.7 to 10.3 units) at either size.
            glass.setColorAt(0, QColor(0x9c, 0xc9, 0xf5));
            glass.setColorAt(1, QColor(0x2d, 0x6c, 0xc0));
            p.setPen(QPen(QColor(0x3a, 0x3a, 0x46), 0.8 * u));
            p.setBrush(QColor(0x5a, 0x5e, 0x6a));
            p.drawRoundedRect(QRectF(1 * u, 1.5 * u, 14 * u, 10 * u), 1.2 * u, 1.2 * u);
            p.setBrush(glass);
            // The screen and the stand are drawn without an outline; only the monitor body keeps
            // the pen set above.
            p.setPen(Qt::NoPen);
            p.drawRect(QRectF(2.2 * u, 2.7 * u, 11.6 * u, 7.6 * u));
            p.setBrush(QColor(0x5a, 0x5e, 0x6a));
            // The neck runs from the bottom of the body (11.5) to 13.5 and overlaps the base,
            // which starts at 13.4, so no gap shows between them.
            p.drawRect(QRectF(7 * u, 11.5 * u, 2 * u, 2 * u));
            p.drawRoundedRect(QRectF(4 * u, 13.4 * u, 8 * u, 1.6 * u), 0.6 * u, 0.6 * u);
        },
        {16, 32});
}

QIcon DrawChecksIcon() {
    return DrawIcon(
        [](QPainter& p, double u) {
            // A sheet with three ticked lines.
            p.setPen(QPen(QColor(0x7a, 0x7a, 0x7a), 0.8 * u));
            p.setBrush(Qt::white);
            p.drawRoundedRect(QRectF(2 * u, 0.8 * u, 12 * u, 14.4 * u), 1 * u, 1 * u);
            for (int line = 0; line < 3; ++line) {
                // The three lines sit at y = 4, 8 and 12 units.
                const double y = (4 + line * 4) * u;
                // The pen is reset on each pass because the line pen set further down replaces it.
                p.setPen(QPen(QColor(0x23, 0x8a, 0x28), 1.3 * u, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
                QPainterPath tick;
                tick.moveTo(3.6 * u, y);
                tick.lineTo(4.8 * u, y + 1.2 * u);
                tick.lineTo(6.8 * u, y - 1.3 * u);
                // Clears the sheet's white brush so that the tick path is stroked only.
                p.setBrush(Qt::NoBrush);
                p.drawPath(tick);
                p.setPen(QPen(QColor(0x6a, 0x86, 0xb0), 1.1 * u, Qt::SolidLine, Qt::RoundCap));
                p.drawLine(QPointF(8.2 * u, y), QPointF(12.4 * u, y));
            }
        },
        {16, 32});
}

QIcon DrawNotActiveHostIcon() {
    return DrawIcon(
        [](QPainter& p, double u) {
            // A bell: what happens when the host does not answer.
            QPainterPath bell;
            // The outline runs down the left side, across the rim at 12.3, and back up the right
            // side. It is symmetric about x = 8 (3.5 and 12.5, 3.2 and 12.8, 2 and 14) and ends
            // where it began.
            bell.moveTo(8 * u, 1.5 * u);
            bell.cubicTo(3.5 * u, 1.5 * u, 4 * u, 7 * u, 3.2 * u, 10 * u);
            bell.lineTo(2 * u, 12.3 * u);
            bell.lineTo(14 * u, 12.3 * u);
            bell.lineTo(12.8 * u, 10 * u);
            bell.cubicTo(12 * u, 7 * u, 12.5 * u, 1.5 * u, 8 * u, 1.5 * u);
            QLinearGradient gold(0, 1 * u, 0, 12 * u);
            gold.setColorAt(0, QColor(0xff, 0xe0, 0x6a));
            gold.setColorAt(1, QColor(0xd9, 0x93, 0x12));
            p.setBrush(gold);
            p.setPen(QPen(QColor(0x8a, 0x5a, 0x08), 0.8 * u));
            p.drawPath(bell);
            p.setBrush(QColor(0x8a, 0x5a, 0x08));
            // The clapper is centred under the rim and reaches 15.1 units, just inside the 16-unit
            // grid.
            p.drawEllipse(QPointF(8 * u, 13.6 * u), 1.5 * u, 1.5 * u);
        },
        {16, 32});
}

QPixmap DrawHelpMark() {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    Disc(p, 1, QColor(0x6a, 0xa6, 0xf0), QColor(0x1d, 0x55, 0xb0), QColor(0x13, 0x3c, 0x80));
    QFont font = p.font();
    font.setPixelSize(11);
    font.setBold(true);
    p.setFont(font);
    p.setPen(Qt::white);
    // The bold 11-pixel glyph is centred in the whole 16 by 16 square.
    p.drawText(QRectF(0, 0, 16, 16), Qt::AlignCenter, QStringLiteral("?"));
    return pixmap;
}

QIcon DrawBrowseIcon() {
    return DrawIcon(
        [](QPainter& p, double u) {
            // An open folder.
            p.setPen(QPen(QColor(0x9a, 0x6a, 0x10), 0.8 * u));
            p.setBrush(QColor(0xe8, 0xb8, 0x4a));
            QPainterPath back;
            back.moveTo(1 * u, 3 * u);
            back.lineTo(6 * u, 3 * u);
            back.lineTo(7.5 * u, 4.5 * u);
            back.lineTo(14 * u, 4.5 * u);
            back.lineTo(14 * u, 13 * u);
            back.lineTo(1 * u, 13 * u);
            // Closes back to (1, 3) so the folder's back is filled as one shape.
            back.closeSubpath();
            p.drawPath(back);
            p.setBrush(QColor(0xfa, 0xd6, 0x72));
            QPainterPath front;
            // The front flap is drawn after the back, so it covers it. Its top edge is shifted
            // right and slants back to the left at the bottom, giving the open look.
            front.moveTo(3 * u, 6.5 * u);
            front.lineTo(15.3 * u, 6.5 * u);
            front.lineTo(13.5 * u, 13 * u);
            front.lineTo(1 * u, 13 * u);
            front.closeSubpath();
            p.drawPath(front);
        },
        {16, 32});
}
