// The alert window: where it goes for each panel edge, how it slides, and its
// close timer.
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QScreen>
#include <QtTest>

#include "console/tray/AlertWindow.h"

namespace {
const QRect kScreen(0, 0, 1024, 768);
const QSize kAlert(310, 153);
}  // namespace

class AlertWindowTest : public QObject {
    Q_OBJECT
private slots:
    void placement_data();
    void placement();
    void slideStepsStayAgainstThePanel_data();
    void slideStepsStayAgainstThePanel();
    void realWindowLandsBesideThePanel_data();
    void realWindowLandsBesideThePanel();
    void realWindowOnThisDesktop();
    void noScreenShowsNothingAndThrowsNothing();
    void panelMovedWhileShownCollapsesOnClose();
    void secondShowAlertDoesNotRestartCloseDelay();
    void showAndCloseEventsAndHideAlert();
};

void AlertWindowTest::placement_data() {
    QTest::addColumn<QRect>("screen");
    QTest::addColumn<QRect>("available");
    QTest::addColumn<int>("edge");
    QTest::addColumn<int>("thickness");
    QTest::addColumn<int>("direction");
    QTest::addColumn<QPoint>("position");
    QTest::newRow("bottom panel") << kScreen << QRect(0, 0, 1024, 738) << 3 << 30 << 1 << QPoint(714, 585);
    QTest::newRow("top panel") << kScreen << QRect(0, 30, 1024, 738) << 1 << 30 << 2 << QPoint(714, 30);
    QTest::newRow("right panel") << kScreen << QRect(0, 0, 984, 768) << 2 << 40 << 3 << QPoint(674, 615);
    QTest::newRow("left panel") << kScreen << QRect(40, 0, 984, 768) << 0 << 40 << 4 << QPoint(40, 615);
    QTest::newRow("no panel") << kScreen << kScreen << -1 << 0 << 1 << QPoint(714, 615);
    // Panels at top and bottom: the wider band wins.
    QTest::newRow("top 24, bottom 48") << kScreen << QRect(0, 24, 1024, 696) << 3 << 48 << 1 << QPoint(714, 567);
    // A screen right of the primary one: positions are in desktop coordinates.
    QTest::newRow("second screen, left panel")
        << QRect(1024, 0, 1280, 1024) << QRect(1074, 0, 1230, 1024) << 0 << 50 << 4 << QPoint(1074, 871);
}

void AlertWindowTest::placement() {
    QFETCH(QRect, screen);
    QFETCH(QRect, available);
    QFETCH(int, edge);
    QFETCH(int, thickness);
    QFETCH(int, direction);
    QFETCH(QPoint, position);
    const PanelPosition panel = FindPanel(screen, available);
    QCOMPARE(static_cast<int>(panel.Edge), edge);
    QCOMPARE(panel.Thickness, thickness);
    QCOMPARE(DirectionFor(panel.Edge), direction);
    QCOMPARE(AlertPosition(screen, panel, direction, kAlert), position);
}

void AlertWindowTest::slideStepsStayAgainstThePanel_data() {
    QTest::addColumn<int>("direction");
    QTest::newRow("up") << kDirectionUp;
    QTest::newRow("down") << kDirectionDown;
    QTest::newRow("left") << kDirectionLeft;
    QTest::newRow("right") << kDirectionRight;
    QTest::newRow("collapse") << kDirectionCollapse;
}

void AlertWindowTest::slideStepsStayAgainstThePanel() {
    QFETCH(int, direction);
    const QRect full(QPoint(714, 585), kAlert);
    const SlideFrame done = SlideStep(full, direction, 1.0);
    QCOMPARE(done.Geometry, full);
    QCOMPARE(done.ContentOffset, QPoint(0, 0));
    const SlideFrame start = SlideStep(full, direction, 0.0);
    QVERIFY(!start.Geometry.isEmpty());
    const SlideFrame half = SlideStep(full, direction, 0.5);
    QVERIFY(full.contains(half.Geometry));
    // The window's edge against the panel stays there; the contents move with the
    // other edge, so the side that leaves the panel first is what shows.
    const QRect g = half.Geometry;
    switch (direction) {
        case kDirectionUp:
            QCOMPARE(g.bottom(), full.bottom());
            QCOMPARE(g.height(), 77);
            QCOMPARE(half.ContentOffset, QPoint(0, 0));
            break;
        case kDirectionDown:
            QCOMPARE(g.top(), full.top());
            QCOMPARE(half.ContentOffset, QPoint(0, g.height() - full.height()));
            break;
        case kDirectionLeft:
            QCOMPARE(g.right(), full.right());
            QCOMPARE(g.width(), 155);
            QCOMPARE(half.ContentOffset, QPoint(0, 0));
            break;
        case kDirectionRight:
            QCOMPARE(g.left(), full.left());
            QCOMPARE(half.ContentOffset, QPoint(g.width() - full.width(), 0));
            break;
        default:
            QVERIFY(qAbs(g.center().x() - full.center().x()) <= 1);
            QVERIFY(qAbs(g.center().y() - full.center().y()) <= 1);
            break;
    }
}

void AlertWindowTest::realWindowLandsBesideThePanel_data() { placement_data(); }

void AlertWindowTest::realWindowLandsBesideThePanel() {
    QFETCH(QRect, screen);
    QFETCH(QRect, available);
    QFETCH(int, edge);
    QFETCH(int, direction);
    QFETCH(QPoint, position);
    TKMAlert alert;
    alert.SetAlertSize(kAlert);
    alert.SetScreenAreas([&] { return std::pair{screen, available}; });
    alert.ShowAlert();
    QVERIFY(alert.isVisible());
    QVERIFY(alert.Sliding());
    QTRY_VERIFY_WITH_TIMEOUT(!alert.Sliding(), 3000);
    QCOMPARE(alert.geometry(), QRect(position, kAlert));
    QCOMPARE(alert.Face()->pos(), QPoint(0, 0));
    QCOMPARE(alert.Direction(), direction);
    QCOMPARE(static_cast<int>(TKMAlert::LastTaskBarEdge()), edge);
    QVERIFY(alert.CloseTimer()->isActive());
    const Qt::WindowFlags flags = alert.windowFlags();
    QVERIFY(flags.testFlag(Qt::FramelessWindowHint));
    QVERIFY(flags.testFlag(Qt::WindowStaysOnTopHint));
    QVERIFY((flags & Qt::WindowType_Mask) == Qt::Tool);
}

void AlertWindowTest::realWindowOnThisDesktop() {
    // Whatever desktop the test runs on (offscreen, or Xvfb with a panel).
    const QScreen* screen = QGuiApplication::primaryScreen();
    QVERIFY(screen != nullptr);
    const QRect geometry = screen->geometry();
    const PanelPosition panel = FindPanel(geometry, screen->availableGeometry());
    const int direction = DirectionFor(panel.Edge);
    TKMAlert alert;
    alert.SetAlertSize(kAlert);
    alert.ShowAlert();
    QTRY_VERIFY_WITH_TIMEOUT(!alert.Sliding(), 3000);
    QCOMPARE(alert.geometry(), QRect(AlertPosition(geometry, panel, direction, kAlert), kAlert));
    QVERIFY(geometry.contains(alert.geometry()));
    QVERIFY(screen->availableGeometry().contains(alert.geometry()));
    qInfo("screen %dx%d, panel edge %d thickness %d, alert at %d,%d", geometry.width(), geometry.height(),
          static_cast<int>(panel.Edge), panel.Thickness, alert.x(), alert.y());
}

namespace {

// Holds the running slide halfway, whatever the machine's load: the frame of
// that moment is drawn before this returns. ResumeSlide lets it run on.
void HoldSlideHalfway(TKMAlert& alert) {
    QVERIFY(alert.Sliding());
    alert.Slide()->pause();
    alert.Slide()->setCurrentTime(TKMAlert::kSlideMs / 2);
}

void ResumeSlide(TKMAlert& alert) { alert.Slide()->resume(); }

}  // namespace

void AlertWindowTest::panelMovedWhileShownCollapsesOnClose() {
    QRect available(0, 0, 1024, 738);  // bottom panel
    TKMAlert alert;
    alert.SetAlertSize(kAlert);
    alert.SetScreenAreas([&] { return std::pair{kScreen, available}; });
    alert.ShowAlert();
    QTRY_VERIFY_WITH_TIMEOUT(!alert.Sliding(), 3000);
    QCOMPARE(alert.Direction(), kDirectionUp);

    available = QRect(40, 0, 984, 768);  // the panel moves to the left edge
    alert.HideAlert();
    QCOMPARE(alert.Direction(), kDirectionCollapse);
    HoldSlideHalfway(alert);  // shrinking around the centre of the old place
    const QPoint centre = QRect(QPoint(714, 585), kAlert).center();
    QVERIFY(alert.isVisible());
    QVERIFY(alert.width() < kAlert.width() && alert.height() < kAlert.height());
    QVERIFY((alert.geometry().center() - centre).manhattanLength() <= 2);
    ResumeSlide(alert);
    QTRY_VERIFY_WITH_TIMEOUT(!alert.isVisible(), 3000);

    // The next showing takes the new edge.
    alert.ShowAlert();
    QTRY_VERIFY_WITH_TIMEOUT(!alert.Sliding(), 3000);
    QCOMPARE(alert.Direction(), kDirectionRight);
    QCOMPARE(alert.pos(), QPoint(40, 615));
}

void AlertWindowTest::secondShowAlertDoesNotRestartCloseDelay() {
    // Long enough that no stall of a busy machine lets it run out unseen.
    constexpr int kDelay = 3000;
    TKMAlert alert;
    alert.SetAlertSize(kAlert);
    alert.SetCloseDelay(kDelay);
    QElapsedTimer clock;
    qint64 closedAt = -1;
    alert.OnClose = [&](TKMAlert*) { closedAt = clock.elapsed(); };

    QElapsedTimer sinceShow;
    sinceShow.start();
    alert.ShowAlert();
    QTRY_VERIFY_WITH_TIMEOUT(!alert.Sliding(), 3000);
    clock.start();
    // The close delay runs from the end of the slide-in, not from the showing:
    // what is left of it plus the time since the showing exceeds the delay by
    // about the slide's length (however late this test saw the slide end).
    const int expected = alert.CloseTimer()->remainingTime();
    const qint64 shownFor = sinceShow.elapsed();
    QVERIFY2(expected > 0 && expected <= kDelay, qPrintable(QString::number(expected)));
    QVERIFY2(expected + shownFor >= kDelay + TKMAlert::kSlideMs / 2,
             qPrintable(QString("%1 ms left after %2 ms shown").arg(expected).arg(shownFor)));

    QTest::qWait(600);
    const int leftBefore = alert.CloseTimer()->remainingTime();
    QVERIFY(leftBefore > 0);
    alert.SetCloseDelay(kDelay);  // as the tray form does before every showing
    alert.ShowAlert();
    QVERIFY(alert.Sliding());
    QTRY_VERIFY_WITH_TIMEOUT(!alert.Sliding(), 3000);
    QVERIFY(alert.isVisible());
    // Restarted, it would have about the whole delay left again.
    const int leftAfter = alert.CloseTimer()->remainingTime();
    QVERIFY2(leftAfter <= leftBefore, qPrintable(QString("%1 ms left, %2 before").arg(leftAfter).arg(leftBefore)));

    QTRY_VERIFY_WITH_TIMEOUT(closedAt >= 0, kDelay + 10000);
    // Never before its time; late by as much as a busy machine makes it.
    QVERIFY2(closedAt >= expected - 50,
             qPrintable(QString("closed after %1 ms, expected %2").arg(closedAt).arg(expected)));
    QTRY_VERIFY_WITH_TIMEOUT(!alert.isVisible(), 3000);
    QVERIFY(!alert.CloseTimer()->isActive());
}

void AlertWindowTest::showAndCloseEventsAndHideAlert() {
    TKMAlert alert;
    alert.SetAlertSize(kAlert);
    alert.SetScreenAreas([] { return std::pair{kScreen, QRect(0, 30, 1024, 738)}; });  // top panel
    int shows = 0;
    int closes = 0;
    alert.OnShow = [&](TKMAlert* sender) {
        QCOMPARE(sender, &alert);
        ++shows;
    };
    alert.OnClose = [&](TKMAlert*) { ++closes; };
    alert.ShowAlert();
    QCOMPARE(shows, 1);
    HoldSlideHalfway(alert);
    // Sliding down out of the top panel: the window hangs from the panel and shows
    // the lower part of its face first.
    QCOMPARE(alert.y(), 30);
    QVERIFY(alert.height() < kAlert.height());
    QVERIFY(alert.Face()->y() < 0);
    ResumeSlide(alert);
    QTRY_VERIFY_WITH_TIMEOUT(!alert.Sliding(), 3000);

    alert.HideAlert();
    QCOMPARE(closes, 1);
    QVERIFY(!alert.CloseTimer()->isActive());
    QCOMPARE(alert.Direction(), kDirectionDown);  // the panel stayed: slides back up
    HoldSlideHalfway(alert);
    QCOMPARE(alert.y(), 30);
    QVERIFY(alert.height() < kAlert.height());
    ResumeSlide(alert);
    QTRY_VERIFY_WITH_TIMEOUT(!alert.isVisible(), 3000);
}

void AlertWindowTest::noScreenShowsNothingAndThrowsNothing() {
    TKMAlert alert;
    alert.SetAlertSize(kAlert);
    alert.SetScreenAreas([] { return std::pair{QRect(), QRect()}; });
    alert.ShowAlert();  // must not throw
    QVERIFY(!alert.isVisible());
    alert.HideAlert();
    QVERIFY(!alert.isVisible());
}

QTEST_MAIN(AlertWindowTest)
#include "tst_alertwindow.moc"
