/*
 * Draws each check state's picture with QPainter on a 16-unit grid scaled to the side asked for,
 * and keeps one icon per state once made. LookOf picks a fill, a ring colour and a sign for the
 * state; Draw paints a ringed disc and then the sign; Icon caches Draw's result in m_icons,
 * indexed by the state's enum value.
 */
#include "console/mainwindow/StatePictures.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

// What tells one state's picture from another: the disc's fill, its ring colour and the sign drawn
// inside it.
struct Look {
    QColor Fill;
    QColor Edge;
    enum class Mark { Tick, Bang, Cross, Question, Dash } Sign;
};

// NotChecked, and any value the switch does not name, falls through to a transparent fill with a
// dash, so that picture is a bare ring.
Look LookOf(CheckDisplayState state) {
    using Mark = Look::Mark;
    switch (state) {
        case CheckDisplayState::Up: return {QColor(0x2e, 0x9d, 0x3a), QColor(0x1b, 0x6b, 0x25), Mark::Tick};
        case CheckDisplayState::Failing: return {QColor(0xf2, 0xa0, 0x1c), QColor(0xb0, 0x6a, 0x00), Mark::Bang};
        case CheckDisplayState::Down: return {QColor(0xd3, 0x2f, 0x2f), QColor(0x8e, 0x12, 0x12), Mark::Cross};
        // Acknowledged uses the same cross as Down; only the colours tell the two apart.
        case CheckDisplayState::Acknowledged: return {QColor(0x3d, 0x6f, 0xc4), QColor(0x1f, 0x45, 0x8a), Mark::Cross};
        case CheckDisplayState::Unknown: return {QColor(0x8a, 0x93, 0x9e), QColor(0x5a, 0x62, 0x6c), Mark::Question};
        case CheckDisplayState::NotChecked: break;
    }
    return {Qt::transparent, QColor(0x9a, 0xa0, 0xa8), Mark::Dash};
}

}  // namespace

QPixmap StatePictures::Draw(CheckDisplayState state, int side) {
    const Look look = LookOf(state);
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // Every coordinate below is on a 16 x 16 grid. For side 32 the scale is 2, so the disc at 1.5
    // with size 13 covers pixels 3 to 29.
    p.scale(side / 16.0, side / 16.0);
    p.setPen(QPen(look.Edge, 1));
    p.setBrush(look.Fill);
    p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
    // A white sign would vanish on a transparent disc, so NotChecked draws its dash in the ring
    // colour.
    const QColor mark = state == CheckDisplayState::NotChecked ? look.Edge : QColor(Qt::white);
    p.setPen(QPen(mark, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    switch (look.Sign) {
        case Look::Mark::Tick: p.drawPolyline(QPolygonF({QPointF(4.5, 8.5), QPointF(7, 11), QPointF(11.5, 5)})); break;
        case Look::Mark::Bang:
            p.drawLine(QPointF(8, 4.5), QPointF(8, 8.5));
            p.drawPoint(QPointF(8, 11.5));
            break;
        case Look::Mark::Cross:
            p.drawLine(QPointF(5.5, 5.5), QPointF(10.5, 10.5));
            p.drawLine(QPointF(10.5, 5.5), QPointF(5.5, 10.5));
            break;
        case Look::Mark::Question: {
            QPainterPath hook;
            hook.moveTo(5.8, 6.3);
            hook.cubicTo(5.8, 3.6, 10.4, 3.6, 10.4, 6.3);
            hook.cubicTo(10.4, 8.0, 8.0, 8.0, 8.0, 9.4);
            // The hook is an open path, and the disc's brush would otherwise fill it as a closed
            // shape.
            p.setBrush(Qt::NoBrush);
            p.drawPath(hook);
            p.drawPoint(QPointF(8, 12));
            break;
        }
        case Look::Mark::Dash: p.drawLine(QPointF(5, 8), QPointF(11, 8)); break;
    }
    return pixmap;
}

const QIcon& StatePictures::Icon(CheckDisplayState state) {
    // The state's value must be below kCheckDisplayStateCount. A null icon means not drawn yet:
    // the first call draws it at the default 16 and every later call returns the same object.
    QIcon& icon = m_icons[static_cast<std::size_t>(state)];
    if (icon.isNull()) icon = QIcon(Draw(state));
    return icon;
}
