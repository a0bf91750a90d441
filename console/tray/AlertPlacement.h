#pragma once
// Where the alert window goes and how it slides, computed from the screen's
// geometry and its available geometry (the work area that desktop panels
// reserve). Pure functions: no window, no screen object.
#include <QPoint>
#include <QRect>
#include <QSize>

// Values as the shell numbers the edges of a desktop panel.
enum class PanelEdge { Left = 0, Top = 1, Right = 2, Bottom = 3, None = -1 };

// Slide directions: 0 collapse to the centre, 1 up from a bottom panel, 2 down
// from a top panel, 3 left from a right-hand panel, 4 right from a left-hand panel.
inline constexpr int kDirectionCollapse = 0;
inline constexpr int kDirectionUp = 1;
inline constexpr int kDirectionDown = 2;
inline constexpr int kDirectionLeft = 3;
inline constexpr int kDirectionRight = 4;

struct PanelPosition {
    PanelEdge Edge = PanelEdge::None;
    int Thickness = 0;
};

// The panel is on the edge where the work area leaves the widest band of the
// screen (ties: bottom, top, right, left). No band at all: no panel.
PanelPosition FindPanel(const QRect& screen, const QRect& available);

// The slide direction that belongs to a panel edge. Without a panel the alert
// behaves as above a bottom panel of thickness 0.
int DirectionFor(PanelEdge edge);

// Top-left corner of the fully shown window: the screen corner next to the panel.
QPoint AlertPosition(const QRect& screen, const PanelPosition& panel, int direction, const QSize& window);

// One step of a slide: the window's geometry and where its contents sit inside it
// when `shown` (0..1) of the window is out. `full` is the fully shown geometry.
struct SlideFrame {
    QRect Geometry;
    QPoint ContentOffset;
};
SlideFrame SlideStep(const QRect& full, int direction, double shown);
