// The alert window's evidence: what the failing try saw, its phase times and
// the check's last 10 results, read for a failure row; on the tray form's real
// alert window after a poll, and absent where there is no history.
#include <QApplication>
#include <QDateTime>
#include <QLabel>
#include <QTemporaryDir>
#include <QtTest>

#include "HistoryFile.h"
#include "console/common/MessageBox.h"
#include "console/history/AlertEvidence.h"
#include "console/tray/AlertWindow.h"
#include "console/tray/ServiceControl.h"
#include "console/tray/TrayForm.h"
#include "platform/Registry.h"
#include "store/ErrorDate.h"
#include "tests/console/ConsoleFixture.h"

namespace {

std::string LocalText(std::int64_t time) {
    return QDateTime::fromSecsSinceEpoch(time).toString("yyyy-MM-dd HH:mm:ss").toStdString();
}

// web1 HTTP every five minutes for two hours up to `last`: healthy, then a 503 at
// `last - 1800` and a refused connection at `last`.
void WriteHttpHour(HistoryFile& file, std::int64_t last) {
    const std::int64_t id = file.AddCheck("web1", "HTTP", "80");
    file.AddCheck("web1", "HTTP", "8080");  // another port of the same type, never sampled
    for (std::int64_t t = last - 7200; t <= last; t += 300) {
        if (t == last - 1800) {
            file.AddSample(id, t, 1, 1'004, 1, 1'003);
            file.AddEvidence(id, t, "HTTP/1.1 503 Service Unavailable");
        } else if (t == last) {
            file.AddSample(id, t, 1, 0, 0);
            file.AddEvidence(id, t, "connect: connection refused");
        } else {
            file.AddSample(id, t, 0, 21, 1, 20);
        }
    }
}

}  // namespace

class TestAlertEvidence : public QObject {
    Q_OBJECT
private slots:
    void the_failing_try_and_the_ten_before_it() {
        QTemporaryDir dir;
        HistoryFile file(dir.filePath("history.db").toStdString());
        const std::int64_t last = 1'800'000'000;
        WriteHttpHour(file, last);
        const struct {
            const char* Case;
            std::int64_t Recorded;
            const char* Evidence;
            const char* Phases;
            std::int64_t Newest;
        } cases[] = {
            {"the last failure", last + 20, "connect: connection refused", "connect 0 ms, total 0 ms", last},
            {"the earlier failure, read later", last - 1800 + 20, "HTTP/1.1 503 Service Unavailable",
             "connect 1 ms, first byte 1003 ms, total 1004 ms", last - 1800},
        };
        for (const auto& c : cases) {
            const PopupEvidence e = ReadAlertEvidence(file.Path(), "web1", "HTTP", "80", LocalText(c.Recorded));
            QVERIFY2(e.Found, c.Case);
            QCOMPARE(e.Evidence, QString::fromLatin1(c.Evidence));
            QCOMPARE(e.Phases, QString::fromLatin1(c.Phases));
            QCOMPARE(e.LastResults.size(), std::size_t{kAlertLastResults});
            QCOMPARE(e.LastResults.front().Time, c.Newest);
        }
        // The port of the failure row may name a check never sampled: the type's sampled one is used.
        QVERIFY(ReadAlertEvidence(file.Path(), "web1", "HTTP", "8080", LocalText(last)).Found);
        QVERIFY(!ReadAlertEvidence(file.Path(), "web1", "Ping", "", LocalText(last)).Found);
        QVERIFY(!ReadAlertEvidence(dir.filePath("none.db").toStdString(), "web1", "HTTP", "80", LocalText(last)).Found);
        QVERIFY(!ReadAlertEvidence(std::string(), "web1", "HTTP", "80", LocalText(last)).Found);
    }

    void the_lines_on_a_face_and_hidden_without_evidence() {
        QWidget face;
        face.resize(310, 220);
        PopupEvidence e;
        e.Found = true;
        e.Evidence = QStringLiteral("HTTP/1.1 503 Service Unavailable");
        e.Phases = QStringLiteral("connect 1 ms, total 1004 ms");
        for (int i = 0; i < 10; ++i) e.LastResults.push_back({100 - i, i == 0 ? 1 : (i == 4 ? 2 : 0), {}, {}, {}, {}, {}, {}});
        QCOMPARE(ShowAlertEvidence(&face, 146, 310, e), 51);
        auto* received = face.findChild<QLabel*>("EvidenceLabel");
        QVERIFY(received != nullptr);
        QCOMPARE(received->text(), e.Evidence);
        QCOMPARE(received->y(), 146);
        QCOMPARE(face.findChild<QLabel*>("PhaseLabel")->text(), e.Phases);
        // Oldest first, the failing try last.
        QCOMPARE(face.findChild<QLabel*>("LastResultsLabel")->toolTip(),
                 QString(5, QChar(0x2713)) + '?' + QString(3, QChar(0x2713)) + QChar(0x2717));

        QCOMPARE(ShowAlertEvidence(&face, 146, 310, PopupEvidence{}), 0);
        QVERIFY(face.findChild<QLabel*>("EvidenceLabel")->isHidden());
        QVERIFY(face.findChild<QLabel*>("LastResultsCaption")->isHidden());
    }

    void the_tray_forms_alert_shows_them_after_a_poll() {
        ConsoleFixture fixture;
        QVERIFY(fixture.Ok());
        const std::int64_t last = QDateTime::currentSecsSinceEpoch() - 30;
        HistoryFile file((fixture.InstallFolder() + "/history.db").toStdString());
        WriteHttpHour(file, last);
        auto form = std::make_unique<TForm1>(std::make_shared<ServiceControl>());
        MessageBox::SetNextAnswer(MessageBox::Answer::No);  // "Service is not installed, install?"
        QCOMPARE(form->FormCreate(), TForm1::StartResult::Run);
        form->FormShow();

        // Without the key's value the alert is as it always was (the
        // installer writes it: taken away here, as an older key lacks it).
        platform::RegistryKey::WriteValues(kInstallHive, kInstallKey, {{"HDatabasePath", ""}});
        fixture.InsertFailure("web1", "HTTP", LocalText(last + 5), "HTTP Server Error", "127.0.0.1", "80");
        form->Timer1Timer();
        TKMAlert* alert = form->KMAlert2();
        QCOMPARE(alert->AlertSize(), QSize(310, 153));
        auto* received = alert->findChild<QLabel*>("EvidenceLabel");
        QVERIFY(received == nullptr || received->isHidden());
        alert->HideAlert();

        platform::RegistryKey::WriteValues(kInstallHive, kInstallKey, {{"HDatabasePath", "history.db"}});
        fixture.InsertFailure("web1", "HTTP", LocalText(last + 6), "HTTP Server Error", "127.0.0.1", "80");
        form->Timer1Timer();
        received = alert->findChild<QLabel*>("EvidenceLabel");
        QVERIFY(received != nullptr);
        QVERIFY(!received->isHidden());
        QCOMPARE(received->text(), QStringLiteral("connect: connection refused"));
        QVERIFY(alert->AlertSize().height() > 153);
        QCOMPARE(alert->findChild<QLabel*>("LastResultsLabel")->toolTip().size(), kAlertLastResults);
        alert->HideAlert();
        MessageBox::ClearAnswers();
    }
};

QTEST_MAIN(TestAlertEvidence)
#include "tst_alertevidence.moc"
