/*
 * Paints the dialogs' small pictures with QPainter on transparent square pixmaps. Most shapes are
 * laid out on a 16-unit grid and scaled by u = side / 16, so one routine serves every size.
 * DrawHelpPicture instead sizes its circle and font straight from the side, and DrawPageHeader
 * fills whatever size it is given. DrawPagePicture picks the settings pages' icons by PagePicture
 * and hands the Reports page to DrawReportPicture.
 */
#include "console/common/DialogPictures.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace {

// The outline and accent colours shared by the pictures.
const QColor kInk(0x22, 0x3a, 0x66);
const QColor kBlue(0x2f, 0x6d, 0xc4);

// A transparent start, so only the drawn shapes show against the dialog's background.
QPixmap Blank(int side) {
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

// A sheet with ruled lines; the report and the service pictures start from it.
void DrawSheet(QPainter& p, double u) {
    QPainterPath sheet;
    // The outline cuts the top right corner from (10,1) to (13,4), which reads as a folded page.
    sheet.moveTo(3 * u, 1 * u);
    sheet.lineTo(10 * u, 1 * u);
    sheet.lineTo(13 * u, 4 * u);
    sheet.lineTo(13 * u, 15 * u);
    sheet.lineTo(3 * u, 15 * u);
    sheet.closeSubpath();
    p.setPen(QPen(kInk, 0.8 * u));
    p.setBrush(Qt::white);
    p.drawPath(sheet);
    p.setPen(QPen(QColor(0x8a, 0x9c, 0xb8), 0.8 * u));
    // Three ruled lines at heights 6, 8.5 and 11 units; at side 32 they fall at 12, 17 and 22 px.
    for (double y : {6.0, 8.5, 11.0}) p.drawLine(QPointF(5 * u, y * u), QPointF(11 * u, y * u));
}

}  // namespace

QPixmap DrawReportPicture(int side) {
    QPixmap pixmap = Blank(side);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const double u = side / 16.0;
    DrawSheet(p, u);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xd0, 0x30, 0x30));
    // The red warning dot sits over the sheet's lower right corner, with a radius of 3 units.
    p.drawEllipse(QPointF(11.5 * u, 12.5 * u), 3 * u, 3 * u);
    p.setPen(QPen(Qt::white, 1.2 * u, Qt::SolidLine, Qt::RoundCap));
    // A white exclamation mark inside the dot: a stroke, then a point below it.
    p.drawLine(QPointF(11.5 * u, 10.8 * u), QPointF(11.5 * u, 12.8 * u));
    p.drawPoint(QPointF(11.5 * u, 14.3 * u));
    return pixmap;
}

QPixmap DrawCalendarPicture(int side) {
    QPixmap pixmap = Blank(side);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const double u = side / 16.0;
    // The page box spans 1.5 to 14.5 units across and 2.5 to 14.5 units down.
    const QRectF page(1.5 * u, 2.5 * u, 13 * u, 12 * u);
    p.setPen(QPen(kInk, 0.8 * u));
    p.setBrush(Qt::white);
    p.drawRoundedRect(page, 1.5 * u, 1.5 * u);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xd0, 0x30, 0x30));
    // The red band forms the calendar's top strip, just inside the page outline.
    p.drawRect(QRectF(2 * u, 3 * u, 12 * u, 3 * u));
    p.setBrush(kBlue);
    // Twelve day squares in three rows of four, spaced 2.7 units across and 2.2 units down; the
    // last column starts at 3 + 8.1 = 11.1 units.
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 4; ++col) p.drawRect(QRectF((3 + 2.7 * col) * u, (7.5 + 2.2 * row) * u, 1.6 * u, 1.4 * u));
    return pixmap;
}

QPixmap DrawHelpPicture(int side) {
    QPixmap pixmap = Blank(side);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(kBlue);
    p.drawEllipse(QRectF(0.5, 0.5, side - 1.0, side - 1.0));
    QFont font = p.font();
    font.setBold(true);
    // An integer pixel size, e.g. 24 for side 32 or 12 for side 16.
    font.setPixelSize(side * 3 / 4);
    p.setFont(font);
    p.setPen(Qt::white);
    // Centred in the whole pixmap rather than in the circle's half-pixel inset.
    p.drawText(QRectF(0, 0, side, side), Qt::AlignCenter, QStringLiteral("?"));
    return pixmap;
}

QPixmap DrawPagePicture(PagePicture picture, int side) {
    QPixmap pixmap = Blank(side);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const double u = side / 16.0;
    // Every case draws on the same painter, except Reports, which returns a new picture and drops
    // the blank one.
    switch (picture) {
        case PagePicture::Monitor: {
            // A screen with a pulse line.
            p.setPen(QPen(kInk, 0.8 * u));
            p.setBrush(QColor(0x1c, 0x2a, 0x40));
            p.drawRoundedRect(QRectF(1 * u, 2 * u, 14 * u, 10 * u), 1 * u, 1 * u);
            p.setBrush(kInk);
            // The screen's stand, below the frame.
            p.drawRect(QRectF(5 * u, 13 * u, 6 * u, 1.5 * u));
            QPainterPath pulse;
            // A pulse line like the tray badge's, flattened to fit inside the screen.
            pulse.moveTo(2.5 * u, 7.5 * u);
            pulse.lineTo(5.5 * u, 7.5 * u);
            pulse.lineTo(7 * u, 4 * u);
            pulse.lineTo(9 * u, 10.5 * u);
            pulse.lineTo(10.5 * u, 7.5 * u);
            pulse.lineTo(13.5 * u, 7.5 * u);
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(QColor(0x6f, 0xd0, 0x5c), 1.2 * u, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.drawPath(pulse);
            break;
        }
        case PagePicture::Update: {
            // A green arrow into a tray.
            p.setPen(QPen(kInk, 1.2 * u, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.setBrush(Qt::NoBrush);
            QPainterPath tray;
            // An open tray: left, bottom and right sides, with no top.
            tray.moveTo(2 * u, 10 * u);
            tray.lineTo(2 * u, 14 * u);
            tray.lineTo(14 * u, 14 * u);
            tray.lineTo(14 * u, 10 * u);
            p.drawPath(tray);
            QPainterPath arrow;
            // The arrow is one closed outline: a shaft 6.5 to 9.5 units wide, a head spanning 4 to
            // 12 units and a tip at 11 units down.
            arrow.moveTo(6.5 * u, 1.5 * u);
            arrow.lineTo(9.5 * u, 1.5 * u);
            arrow.lineTo(9.5 * u, 6.5 * u);
            arrow.lineTo(12 * u, 6.5 * u);
            arrow.lineTo(8 * u, 11 * u);
            arrow.lineTo(4 * u, 6.5 * u);
            arrow.lineTo(6.5 * u, 6.5 * u);
            arrow.closeSubpath();
            p.setPen(QPen(QColor(0x14, 0x50, 0x16), 0.8 * u));
            p.setBrush(QColor(0x3f, 0xa8, 0x3a));
            p.drawPath(arrow);
            break;
        }
        case PagePicture::Reports: return DrawReportPicture(side);
        case PagePicture::Service: {
            // A gear.
            const QPointF c(8 * u, 8 * u);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0x6a, 0x78, 0x8e));
            // The teeth are drawn around the centre: the origin moves there, and each of the eight
            // rectangles is turned a further 45 degrees, covering the full circle.
            p.translate(c);
            for (int i = 0; i < 8; ++i) {
                p.drawRect(QRectF(-1.3 * u, -7.2 * u, 2.6 * u, 3 * u));
                p.rotate(45);
            }
            // Back to pixmap coordinates for the body. Its 5.2-unit radius covers the teeth's
            // inner ends, which start 4.2 units out.
            p.resetTransform();
            p.drawEllipse(c, 5.2 * u, 5.2 * u);
            p.setBrush(Qt::white);
            // A white hub hole with a radius of 2 units.
            p.drawEllipse(c, 2 * u, 2 * u);
            break;
        }
        case PagePicture::Proxy: {
            // Two computers joined through a middle node.
            p.setPen(QPen(kInk, 1 * u));
            // The links are drawn first so the node and the computers paint over their ends.
            p.drawLine(QPointF(3 * u, 11 * u), QPointF(8 * u, 5 * u));
            p.drawLine(QPointF(13 * u, 11 * u), QPointF(8 * u, 5 * u));
            p.setBrush(QColor(0xf0, 0xa0, 0x20));
            p.drawEllipse(QPointF(8 * u, 4.5 * u), 3 * u, 3 * u);
            p.setBrush(kBlue);
            p.drawRect(QRectF(0.8 * u, 10 * u, 5 * u, 4 * u));
            p.drawRect(QRectF(10.2 * u, 10 * u, 5 * u, 4 * u));
            break;
        }
        case PagePicture::Mail: {
            // An envelope.
            const QRectF r(1 * u, 3.5 * u, 14 * u, 9.5 * u);
            p.setPen(QPen(kInk, 0.8 * u));
            p.setBrush(QColor(0xfa, 0xf4, 0xd8));
            p.drawRect(r);
            p.setBrush(Qt::NoBrush);
            QPainterPath flap;
            flap.moveTo(r.topLeft());
            // The flap's lines meet at the middle, 9 units down.
            flap.lineTo(r.center().x(), 9 * u);
            flap.lineTo(r.topRight());
            p.drawPath(flap);
            break;
        }
    }
    return pixmap;
}

QPixmap DrawPageHeader(const QSize& size) {
    QPixmap pixmap(size);
    QPainter p(&pixmap);
    // A horizontal gradient, dark blue at the left fading to pale at the right.
    QLinearGradient fill(0, 0, size.width(), 0);
    fill.setColorAt(0, QColor(0x3a, 0x5f, 0x9e));
    fill.setColorAt(1, QColor(0xc8, 0xd6, 0xee));
    p.fillRect(pixmap.rect(), fill);
    p.setPen(QColor(0x16, 0x2c, 0x5a));
    // A dark line along the bottom row separates the band from the page below.
    p.drawLine(0, size.height() - 1, size.width(), size.height() - 1);
    return pixmap;
}
