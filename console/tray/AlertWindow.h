#pragma once
// TKMAlert: the console's alert window. A frameless, top-most tool window without
// a task-bar entry that slides out beside the desktop's panel, stays CloseDelay
// milliseconds and slides back. It knows nothing of failures: the owner puts its
// controls on Face() and fills them.
#include <QColor>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>
#include <functional>
#include <utility>

#include "console/tray/AlertPlacement.h"

class TKMAlert : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSlideMs = 500;

    // A top-level window; `owner` only owns it.
    explicit TKMAlert(QWidget* owner = nullptr);

    int CloseDelay() const { return m_closeDelay; }
    void SetCloseDelay(int ms);
    QColor ForegroundColor() const { return m_foregroundColor; }
    // Off: the window stays after its slide-in until it is hidden from outside
    // (the owner has more to show). Turning it on does not start the timer.
    void SetAutoClose(bool on);
    bool AutoClose() const { return m_autoClose; }
    void SetForegroundColor(const QColor& color);

    std::function<void(TKMAlert*)> OnShow;   // at the start of every slide-in
    std::function<void(TKMAlert*)> OnClose;  // at the start of every slide-out

    // The surface that carries the child controls; it moves while the window slides.
    QWidget* Face() const { return m_face; }
    // Size of the fully shown window (169 x 153 unless set).
    void SetAlertSize(const QSize& size);
    QSize AlertSize() const;

    // Shows the window beside the panel with a slide-in; the close timer starts
    // when the slide ends, unless it already runs.
    void ShowAlert();
    // Slides the window out (collapses it when the panel moved meanwhile) and
    // stops the close timer.
    void HideAlert();

    int Direction() const { return m_direction; }
    QRect TaskBarRect() const { return m_taskBarRect; }
    bool Sliding() const { return m_slide.state() == QAbstractAnimation::Running; }
    QTimer* CloseTimer() { return &m_closeTimer; }
    // The slide's animation, for tests that hold it at a given moment.
    QVariantAnimation* Slide() { return &m_slide; }
    // The edge last read by any alert window of the process.
    static PanelEdge LastTaskBarEdge();

    // Where the screen and its work area come from (primary screen unless set).
    using ScreenAreas = std::function<std::pair<QRect, QRect>()>;
    void SetScreenAreas(ScreenAreas areas) { m_screenAreas = std::move(areas); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // False (and nothing changed) when there is no screen to place it on.
    bool RefreshTaskBarPosition();
    void SlideIn();
    void CloseTimerTick();
    void ApplyFrame(double shown);
    void SlideFinished();

    QWidget* m_face = nullptr;
    QTimer m_closeTimer;
    QVariantAnimation m_slide;
    bool m_slidingIn = false;
    bool m_autoClose = true;
    int m_closeDelay = 5000;
    QColor m_foregroundColor;
    int m_direction = 0;
    QRect m_screen;
    QRect m_taskBarRect;
    PanelPosition m_panel;
    QRect m_fullGeometry;
    QPoint m_faceOffset;
    ScreenAreas m_screenAreas;
};
