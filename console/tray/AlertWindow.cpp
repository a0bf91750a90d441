/*
 * Drives the alert window's show and hide. RefreshTaskBarPosition reads the screen and finds the
 * panel, and ShowAlert and HideAlert run a QVariantAnimation forward or backward. ApplyFrame turns
 * each animation value into geometry through SlideStep, and SlideFinished either starts the close
 * timer or hides the window. The panel edge is kept process-wide in g_lastTaskBarEdge and picks
 * the slide direction. The child controls sit on m_face, which moves inside the window so that the
 * visible part slides with it.
 */
#include "console/tray/AlertWindow.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <qdrawutil.h>
#include <stdexcept>

namespace {
// Shared by every alert window of the process, as the panel is the desktop's.
PanelEdge g_lastTaskBarEdge = PanelEdge::None;

QRect PanelRect(const QRect& screen, const PanelPosition& panel) {
    const int d = panel.Thickness;
    switch (panel.Edge) {
        case PanelEdge::Left: return {screen.left(), screen.top(), d, screen.height()};
        case PanelEdge::Top: return {screen.left(), screen.top(), screen.width(), d};
        // right() is the last column, so the panel begins d - 1 columns to its left; Bottom works
        // the same way with bottom().
        case PanelEdge::Right: return {screen.right() - d + 1, screen.top(), d, screen.height()};
        case PanelEdge::Bottom: return {screen.left(), screen.bottom() - d + 1, screen.width(), d};
        case PanelEdge::None: break;
    }
    // No panel: an empty strip just below the screen.
    return {screen.left(), screen.bottom() + 1, screen.width(), 0};
}
}  // namespace

TKMAlert::TKMAlert(QWidget* owner)
    : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                         Qt::X11BypassWindowManagerHint | Qt::WindowDoesNotAcceptFocus),
      m_foregroundColor(QGuiApplication::palette().color(QPalette::ToolTipBase)) {
    // Together with the window flags, this keeps a shown alert from taking focus from the window
    // in use.
    setAttribute(Qt::WA_ShowWithoutActivating);
    m_face = new QWidget(this);
    m_face->setObjectName(QStringLiteral("Face"));
    // Sizes both the face and the still hidden window.
    SetAlertSize(QSize(169, 153));
    m_closeTimer.setObjectName(QStringLiteral("CloseTimer"));
    m_closeTimer.setTimerType(Qt::PreciseTimer);
    m_closeTimer.setInterval(m_closeDelay);
    connect(&m_closeTimer, &QTimer::timeout, this, &TKMAlert::CloseTimerTick);
    m_slide.setDuration(kSlideMs);
    m_slide.setStartValue(0.0);
    m_slide.setEndValue(1.0);
    connect(&m_slide, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { ApplyFrame(value.toDouble()); });
    connect(&m_slide, &QVariantAnimation::finished, this, &TKMAlert::SlideFinished);
}

PanelEdge TKMAlert::LastTaskBarEdge() { return g_lastTaskBarEdge; }

void TKMAlert::SetCloseDelay(int ms) {
    if (ms == m_closeDelay) return;  // the same value does not restart a running timer
    m_closeDelay = ms;
    m_closeTimer.setInterval(ms);
}

void TKMAlert::SetAutoClose(bool on) {
    m_autoClose = on;
    if (!on) m_closeTimer.stop();
}

void TKMAlert::SetForegroundColor(const QColor& color) {
    m_foregroundColor = color;
    update();
}

bool TKMAlert::RefreshTaskBarPosition() {
    QRect screen;
    QRect available;
    if (m_screenAreas) {
        std::tie(screen, available) = m_screenAreas();
    } else {
        // No primary screen (a display going away, a monitor unplugged): any
        // screen left will do; with none the alert is not shown, and nothing
        // is thrown into the event loop.
        const QScreen* primary = QGuiApplication::primaryScreen();
        if (primary == nullptr && !QGuiApplication::screens().isEmpty()) primary = QGuiApplication::screens().first();
        if (primary != nullptr) {
            screen = primary->geometry();
            available = primary->availableGeometry();
        }
    }
    if (!screen.isValid() || screen.isEmpty()) return false;
    m_screen = screen;
    m_panel = FindPanel(screen, available);
    m_taskBarRect = PanelRect(screen, m_panel);
    // Updated on each successful read; HideAlert compares against it.
    g_lastTaskBarEdge = m_panel.Edge;
    return true;
}

void TKMAlert::ShowAlert() {
    m_slide.stop();
    hide();
    // Any running slide is dropped and the window hidden first, so each new alert starts from
    // shown 0.
    if (!RefreshTaskBarPosition()) return;  // no screen to show it on
    m_direction = DirectionFor(g_lastTaskBarEdge);
    SlideIn();
}

void TKMAlert::SlideIn() {
    if (OnShow) OnShow(this);
    const QSize full = m_face->size();
    m_fullGeometry = QRect(AlertPosition(m_screen, m_panel, m_direction, full), full);
    m_slidingIn = true;
    // The first frame is set before show(), so the window does not appear at full size first;
    // SlideStep keeps it one pixel wide.
    ApplyFrame(0.0);
    show();
    m_slide.setDirection(QAbstractAnimation::Forward);
    m_slide.start();
}

void TKMAlert::HideAlert() {
    if (OnClose) OnClose(this);
    const PanelEdge remembered = g_lastTaskBarEdge;
    RefreshTaskBarPosition();
    m_closeTimer.stop();
    // A slide along the old panel edge would no longer match the screen, so the window collapses
    // to the centre instead.
    if (g_lastTaskBarEdge != remembered) m_direction = kDirectionCollapse;
    // Already hidden: the callback has run and the timer is stopped, so there is nothing to slide.
    if (!isVisible()) return;
    m_slide.stop();
    m_slidingIn = false;
    // Backward runs the values from 1 down to 0, which is the slide-in in reverse.
    m_slide.setDirection(QAbstractAnimation::Backward);
    m_slide.start();
}

void TKMAlert::CloseTimerTick() {
    // The close timer repeats, so it is stopped before hiding.
    m_closeTimer.stop();
    HideAlert();
}

void TKMAlert::SlideFinished() {
    if (m_slidingIn) {
        ApplyFrame(1.0);
        if (m_autoClose && !m_closeTimer.isActive()) m_closeTimer.start();  // a running timer is not restarted
    } else {
        hide();
        // Once hidden, the full geometry is restored so the window keeps its full size while
        // hidden.
        ApplyFrame(1.0);
    }
}

void TKMAlert::ApplyFrame(double shown) {
    const SlideFrame frame = SlideStep(m_fullGeometry, m_direction, shown);
    m_faceOffset = frame.ContentOffset;
    m_face->move(m_faceOffset);
    setGeometry(frame.Geometry);
    update();
}

void TKMAlert::SetAlertSize(const QSize& size) {
    m_face->resize(size);
    // While shown, the window's size is left to the slide frames; the new face size takes effect
    // at the next ShowAlert.
    if (!isVisible()) resize(size);
}

QSize TKMAlert::AlertSize() const { return m_face->size(); }

void TKMAlert::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The face is painted where it sits during the slide, so the parts that are clipped stay out
    // of view.
    QRect face(m_faceOffset, m_face->size());
    painter.fillRect(face, m_foregroundColor);
    const QPalette& pal = palette();
    qDrawWinPanel(&painter, face, pal, false);                     // raised edge
    qDrawWinPanel(&painter, face.adjusted(-1, -1, 1, 1), pal, true);  // sunken edge, one pixel out
}
