/*
 * Pure geometry for the alert window. FindPanel measures the band that each screen edge loses to
 * the work area, and DirectionFor turns the widest band's edge into a slide direction.
 * AlertPosition places the full window next to that band, and SlideStep gives each frame of the
 * animation.
 */
#include "console/tray/AlertPlacement.h"

#include <algorithm>
#include <cmath>

PanelPosition FindPanel(const QRect& screen, const QRect& available) {
    if (!screen.isValid() || !available.isValid()) return {};
    // QRect's right() and bottom() are inclusive, so these differences are band widths: a
    // 1920x1080 screen with a work area 1040 high from the top gives bottom = 1079 - 1039 = 40.
    const int bottom = screen.bottom() - available.bottom();
    const int top = available.top() - screen.top();
    const int right = screen.right() - available.right();
    const int left = available.left() - screen.left();
    PanelPosition best;
    for (auto [edge, band] : {std::pair{PanelEdge::Bottom, bottom}, std::pair{PanelEdge::Top, top},
                              std::pair{PanelEdge::Right, right}, std::pair{PanelEdge::Left, left}}) {
        // A strict greater-than keeps the earlier edge on a tie and leaves None when every band is
        // 0.
        if (band > best.Thickness) best = {edge, band};
    }
    return best;
}

int DirectionFor(PanelEdge edge) {
    switch (edge) {
        case PanelEdge::Left: return kDirectionRight;
        case PanelEdge::Top: return kDirectionDown;
        case PanelEdge::Right: return kDirectionLeft;
        case PanelEdge::Bottom:
        case PanelEdge::None: return kDirectionUp;
    }
    return kDirectionUp;
}

QPoint AlertPosition(const QRect& screen, const PanelPosition& panel, int direction, const QSize& window) {
    const int sw = screen.width();
    const int sh = screen.height();
    const int w = window.width();
    const int h = window.height();
    const int d = panel.Thickness;
    QPoint p;
    switch (direction) {
        case kDirectionDown: p = {sw - w, d}; break;
        case kDirectionLeft: p = {sw - d - w, sh - h}; break;
        case kDirectionRight: p = {d, sh - h}; break;
        // Bottom panel or none: with a 1920x1080 screen, a 40-pixel panel and a 169x153 window,
        // the corner is (1751, 887).
        default: p = {sw - w, sh - d - h}; break;
    }
    return screen.topLeft() + p;
}

SlideFrame SlideStep(const QRect& full, int direction, double shown) {
    shown = std::clamp(shown, 0.0, 1.0);
    const int W = full.width();
    const int H = full.height();
    // A window cannot be empty: the first and last steps keep one pixel.
    const int w = std::max(1, static_cast<int>(std::lround(W * shown)));
    const int h = std::max(1, static_cast<int>(std::lround(H * shown)));
    const int x = full.x();
    const int y = full.y();
    switch (direction) {
        case kDirectionUp:  // out of a bottom panel: the top of the contents shows first
            return {QRect(x, y + H - h, W, h), QPoint(0, 0)};
        case kDirectionDown:
            return {QRect(x, y, W, h), QPoint(0, h - H)};
        case kDirectionLeft:
            return {QRect(x + W - w, y, w, H), QPoint(0, 0)};
        case kDirectionRight:
            return {QRect(x, y, w, H), QPoint(w - W, 0)};
        default:  // collapse to (or grow from) the centre
            return {QRect(x + (W - w) / 2, y + (H - h) / 2, w, h), QPoint((w - W) / 2, (h - H) / 2)};
    }
}
