// The host editor on the offscreen platform, driven through its widgets by their
// names: pages, category list and icons, initial values, keys, validation, the
// edit's filling, and the add command's path from the dialog to the store.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>
#include <memory>

#include "console/common/MessageBox.h"
#include "console/hosteditor/HostCheckTable.h"
#include "console/hosteditor/HostEditorDialog.h"
#include "console/hosteditor/HostStore.h"
#include "tests/console/ConsoleFixture.h"

namespace {

// Warns rather than failing, so each test checks for null wherever a missing widget matters.
template <typename T>
T* Find(const QWidget& parent, const QString& name) {
    T* widget = parent.findChild<T*>(name);
    if (widget == nullptr) qWarning("no %s named %s", T::staticMetaObject.className(), qPrintable(name));
    return widget;
}

// Finds a check's item in the category list. Its category is a top-level index, and its position
// is the count of earlier kinds in the same category. For example, if kinds 0, 3 and 5 share
// category 2, kind 5 is child 2 of top-level item 2.
QTreeWidgetItem* ItemOf(const TForm4& form, int kind) {
    auto* list = form.findChild<QTreeWidget*>(QStringLiteral("CategoryButtons1"));
    const auto category = static_cast<int>(kHostCheckKinds[kind].Category);
    int position = 0;
    for (int k = 0; k < kind; ++k)
        if (kHostCheckKinds[k].Category == kHostCheckKinds[kind].Category) ++position;
    return list->topLevelItem(category)->child(position);
}

// The icon index the list stores per item, compared with TForm4::kImageEnabled or
// kImageNotEnabled.
int ImageOf(const TForm4& form, int kind) { return ItemOf(form, kind)->data(0, TForm4::kImageIndexRole).toInt(); }

// Flattens values to one line for QCOMPARE: eleven "|"-separated host fields ending with the check
// count, then ";type,port,send" for each check. The two-string arg fills %2 and %3 together. A
// fresh editor gives "0|||1|0||0||0|SMS|0".
QString Dump(const HostEditorValues& v) {
    QString text = QStringLiteral("%1|%2|%3|%4|%5|%6|%7|%8|%9|%10|%11")
                       .arg(v.ActiveCheck)
                       .arg(QString::fromStdString(v.Host), QString::fromStdString(v.IP))
                       .arg(v.TimeOut)
                       .arg(v.SendEmail)
                       .arg(QString::fromStdString(v.SendEmailTo))
                       .arg(v.RunExternal)
                       .arg(QString::fromStdString(v.RunPath))
                       .arg(v.UserPlugin)
                       .arg(QString::fromStdString(v.PluginName))
                       .arg(v.Checks.size());
    for (const auto& c : v.Checks)
        text += QStringLiteral(";%1,%2,%3").arg(QString::fromStdString(c.CheckType)).arg(c.CheckPort).arg(QString::fromStdString(c.CheckSend));
    return text;
}

}  // namespace

class HostEditorTest : public QObject {
    Q_OBJECT
private slots:
    // Drops any answer a test queued but no box used, so it cannot answer a box in the next test.
    void cleanup() { MessageBox::ClearAnswers(); }
    void pageButtonsShowTheirPages();
    void categoryListHoldsTheEighteenChecksInOrder();
    void itemsShowTheirSettingsPages();
    void enableBoxesTurnOnlyTheirOwnIcons();
    void initialValues();
    void enterClosesWithOkAndEscWithCancel_data();
    void enterClosesWithOkAndEscWithCancel();
    void refusedValuesKeepTheDialogOpen_data();
    void refusedValuesKeepTheDialogOpen();
    void acceptCheckMessageKeepsTheDialogOpen();
    void loadRowsFillsTheControls();
    void nameCanBeLocked();
    void pagesByKeyboard();
    void addFlowStoresOnOkAndNothingOnEsc();
    void editFlowReplacesTheHostsRows();
};

void HostEditorTest::pageButtonsShowTheirPages() {
    TForm4 form(nullptr);
    auto* pages = Find<QStackedWidget>(form, "cxPageControl2");
    QVERIFY(pages != nullptr);
    QCOMPARE(pages->currentWidget()->objectName(), QStringLiteral("cxTabSheet1"));
    const std::pair<const char*, const char*> buttons[] = {
        {"dxBarLargeButton21", "cxTabSheet2"}, {"dxBarLargeButton22", "cxTabSheet3"}, {"dxBarLargeButton20", "cxTabSheet1"}};
    form.show();
    for (const auto& [name, page] : buttons) {
        auto* button = Find<QToolButton>(form, name);
        QVERIFY(button != nullptr);
        // A real mouse click needs the form to be shown.
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(pages->currentWidget()->objectName(), QString::fromLatin1(page));
        // The clicked button stays pressed to mark the page shown.
        QVERIFY(button->isChecked());
    }
    QCOMPARE(Find<QToolButton>(form, "dxBarLargeButton20")->text(), QStringLiteral("Host Settings"));
    QCOMPARE(Find<QToolButton>(form, "dxBarLargeButton21")->text(), QStringLiteral("Checks"));
    QCOMPARE(Find<QToolButton>(form, "dxBarLargeButton22")->text(), QStringLiteral("Not Active Host"));
}

void HostEditorTest::categoryListHoldsTheEighteenChecksInOrder() {
    TForm4 form(nullptr);
    auto* list = Find<QTreeWidget>(form, "CategoryButtons1");
    QVERIFY(list != nullptr);
    const QStringList expected[] = {
        {"TCP", "FTP", "SSH", "Telnet", "SMTP", "DNS", "HTTP", "POP3", "IMAP", "HTTPS", "Ping", "Tracert"},
        {"MySQL", "MSSQL", "Oracle"},
        {"CPU Usage", "Free Disk Space", "Folder Size"}};
    const char* captions[] = {"Port Checks", "SQL Checks", "RMA"};
    // Three categories; only the port checks start open, and every item starts with the
    // not-enabled icon.
    QCOMPARE(list->topLevelItemCount(), 3);
    for (int c = 0; c < 3; ++c) {
        QTreeWidgetItem* category = list->topLevelItem(c);
        QCOMPARE(category->text(0), QString::fromLatin1(captions[c]));
        QCOMPARE(category->isExpanded(), c == 0);
        QStringList items;
        for (int i = 0; i < category->childCount(); ++i) {
            items << category->child(i)->text(0);
            QCOMPARE(category->child(i)->data(0, TForm4::kImageIndexRole).toInt(), TForm4::kImageNotEnabled);
        }
        QCOMPARE(items, expected[c]);
    }
}

void HostEditorTest::itemsShowTheirSettingsPages() {
    TForm4 form(nullptr);
    auto* pages = Find<QStackedWidget>(form, "cxPageControl1");
    QVERIFY(pages != nullptr);
    // The settings pages start on the Free Disk Space page before any item is clicked.
    QCOMPARE(pages->currentWidget()->objectName(), QStringLiteral("cxTabDiskFree"));  // before the first click
    auto* list = Find<QTreeWidget>(form, "CategoryButtons1");
    form.show();
    Find<QToolButton>(form, "dxBarLargeButton21")->click();
    // Every category is opened and each item is scrolled into view, so its rectangle lies in the
    // viewport where the click lands.
    list->expandAll();
    for (int kind = 0; kind < kHostCheckKindCount; ++kind) {
        QTreeWidgetItem* item = ItemOf(form, kind);
        list->scrollToItem(item);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(item).center());
        // Each kind's item shows the page the kind table names.
        QCOMPARE(pages->currentWidget()->objectName(), QString::fromLatin1(kHostCheckKinds[kind].Page));
    }
    // A click on a category folds it.
    QTreeWidgetItem* sql = list->topLevelItem(1);
    // A click on the SQL category, which expandAll opened, closes it.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(sql).center());
    QVERIFY(!sql->isExpanded());
}

void HostEditorTest::enableBoxesTurnOnlyTheirOwnIcons() {
    TForm4 form(nullptr);
    form.show();
    Find<QToolButton>(form, "dxBarLargeButton21")->click();
    auto* pages = Find<QStackedWidget>(form, "cxPageControl1");
    for (int kind = 0; kind < kHostCheckKindCount; ++kind) {
        // Each kind's enable box carries the caption the table gives it and starts unchecked.
        auto* box = Find<QCheckBox>(form, kHostCheckKinds[kind].EnableBox);
        QVERIFY(box != nullptr);
        QCOMPARE(box->text(), QString::fromLatin1(kHostCheckKinds[kind].EnableCaption));
        QVERIFY(!box->isChecked());
        // The box's page is shown so the box is visible and takes the click.
        pages->setCurrentWidget(box->parentWidget());
        // A point near the left edge, where the indicator is drawn in a left-to-right layout; a
        // click there toggles the box.
        const QPoint indicator(6, box->height() / 2);
        QTest::mouseClick(box, Qt::LeftButton, {}, indicator);
        QVERIFY2(box->isChecked(), kHostCheckKinds[kind].EnableBox);
        for (int other = 0; other < kHostCheckKindCount; ++other)
            QCOMPARE(ImageOf(form, other), other == kind ? TForm4::kImageEnabled : TForm4::kImageNotEnabled);
        QTest::mouseClick(box, Qt::LeftButton, {}, indicator);
        // Unchecking puts the not-enabled icon back.
        QCOMPARE(ImageOf(form, kind), TForm4::kImageNotEnabled);
    }
}

void HostEditorTest::initialValues() {
    TForm4 form(nullptr);
    for (int kind = 0; kind < kHostCheckKindCount; ++kind) {
        const HostCheckKind& k = kHostCheckKinds[kind];
        auto* spin = Find<QSpinBox>(form, k.SpinEdit);
        QVERIFY(spin != nullptr);
        // Each spin starts at the table's value and sits directly on the kind's own page.
        QCOMPARE(spin->value(), k.Initial);
        QCOMPARE(spin->parentWidget()->objectName(), QString::fromLatin1(k.Page));
        if (k.TextEdit != nullptr) QCOMPARE(Find<QLineEdit>(form, k.TextEdit)->text(), QString());
    }
    // The MSSQL spin starts at 1532.
    QCOMPARE(Find<QSpinBox>(form, "cxSpinEditMSSQL")->value(), 1532);
    // The ICMP time-outs are seconds, as the service reads them.
    for (const char* page : {"cxTabPing", "cxTabTracert"}) {
        QStringList labels;
        // Collects all labels of the page, so both the time-out's caption and its unit are found.
        for (auto* label : Find<QWidget>(form, page)->findChildren<QLabel*>()) labels << label->text();
        QVERIFY2(labels.contains("TimeOut :") && labels.contains("sec."), qPrintable(labels.join(',')));
    }
    auto* plugin = Find<QComboBox>(form, "cxComboBox1");
    // Two plugin names, with "SMS" first.
    QCOMPARE(plugin->count(), 2);
    QCOMPARE(plugin->itemText(0), QStringLiteral("SMS"));
    QCOMPARE(plugin->itemText(1), QStringLiteral("SMS!"));
    QCOMPARE(Find<QLineEdit>(form, "sFilenameEdit1")->maxLength(), 255);
    // A fresh editor returns the default values; no check is enabled, so the check count is 0.
    QCOMPARE(Dump(form.Values()), Dump(HostEditorValues{}));
    QCOMPARE(Dump(form.Values()), QStringLiteral("0|||1|0||0||0|SMS|0"));
}

void HostEditorTest::enterClosesWithOkAndEscWithCancel_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("result");
    // Line edits, spin, boxes, combo and both buttons of the host and action pages, each tried
    // with Enter and with Esc.
    for (const char* control : {"Host", "Ip", "cxSpinEdit1", "cxCheckBox1", "cxTextEdit1", "sFilenameEdit1",
                                "cxComboBox1", "cxCheckBox4", "cxButton1", "cxButton2"}) {
        QTest::addRow("Enter in %s", control) << control << int(Qt::Key_Return) << int(QDialog::Accepted);
        QTest::addRow("Esc in %s", control) << control << int(Qt::Key_Escape) << int(QDialog::Rejected);
    }
    // A spin edit on a check page must also close the dialog with Enter.
    QTest::addRow("Enter in a check page's spin edit") << "cxSpinEditHTTP" << int(Qt::Key_Return) << int(QDialog::Accepted);
}

void HostEditorTest::enterClosesWithOkAndEscWithCancel() {
    QFETCH(QString, control);
    QFETCH(int, key);
    QFETCH(int, result);
    TForm4 form(nullptr);
    // Valid values with one check, so Enter is accepted without a message.
    Find<QLineEdit>(form, "Host")->setText("web1");
    Find<QLineEdit>(form, "Ip")->setText("web1.example.org");
    Find<QCheckBox>(form, "cxCheckBoxHTTP")->setChecked(true);
    form.show();
    auto* widget = Find<QWidget>(form, control);
    QVERIFY(widget != nullptr);
    auto* pages = Find<QStackedWidget>(form, "cxPageControl2");
    // Walks up from the control to the child of the page stack and shows that page, so the control
    // can take focus.
    for (QWidget* w = widget; w != nullptr; w = w->parentWidget())
        if (w->parentWidget() == pages) pages->setCurrentWidget(w);
    // A control on a check's settings page needs that page shown as well.
    if (auto* checks = Find<QStackedWidget>(form, "cxPageControl1"); checks->isAncestorOf(widget))
        checks->setCurrentWidget(widget->parentWidget());
    widget->setFocus();
    const int boxes = MessageBox::Count();
    // The key goes to the widget that took the focus, which can be a child of the control; with no
    // focus widget, it goes to the control.
    QTest::keyClick(QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : widget, Qt::Key(key));
    QCOMPARE(form.result(), result);
    QVERIFY(!form.isVisible());
    // No message box came up.
    QCOMPARE(MessageBox::Count(), boxes);
}

void HostEditorTest::refusedValuesKeepTheDialogOpen_data() {
    QTest::addColumn<QString>("control");  // the control given the bad value
    QTest::addColumn<QString>("value");    // typed into it, or set as its number
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("page");       // the page shown after the refusal
    QTest::addColumn<QString>("checkPage");  // and the check's settings page
    const QString hostPage = "cxTabSheet1", checksPage = "cxTabSheet2", actionPage = "cxTabSheet3";
    QTest::newRow("empty name") << "Host" << "" << "Please enter the host name." << hostPage << "";
    QTest::newRow("blank in the name") << "Host" << "web 1" << "A host name cannot contain blanks." << hostPage << "";
    QTest::newRow("## in the name") << "Host" << "web##1" << "\"##\" is not allowed in the host name." << hostPage << "";
    QTest::newRow("## in the address") << "Ip" << "10.0.0.1##" << "\"##\" is not allowed in the IP address." << hostPage
                                       << "";
    QTest::newRow("## in the mail") << "cxTextEdit1" << "a##b" << "\"##\" is not allowed in the e-mail address."
                                    << actionPage << "";
    QTest::newRow("## in the disk") << "cxTextEditDiskSpace" << "C:##"
                                     << "\"##\" is not allowed in the settings of the Free Disk Space check."
                                     << checksPage << "cxTabDiskFree";
    // The refused address is quoted inside the message.
    const QString badAddress = "The IP address \"%1\" is not valid: enter an IPv4 or IPv6 address or a host name.";
    QTest::newRow("empty address") << "Ip" << "" << "Please enter the IP address." << hostPage << "";
    QTest::newRow("address 999.999.1.1") << "Ip" << "999.999.1.1" << badAddress.arg("999.999.1.1") << hostPage << "";
    QTest::newRow("address with blanks") << "Ip" << "ad ip here" << badAddress.arg("ad ip here") << hostPage << "";
    // cxSpinEdit1 holds the host's TimeOut; 0 is below the 1 min the message asks for.
    QTest::newRow("host TimeOut 0") << "cxSpinEdit1" << "0" << "The TimeOut must be at least 1 min." << hostPage << "";
    // 70000 has to reach the spin unclamped for the editor's own check to refuse it.
    QTest::newRow("HTTP port 70000") << "cxSpinEditHTTP" << "70000"
                                     << "The port of the HTTP check must be between 1 and 65535." << checksPage
                                     << "cxTabHTTP";
    QTest::newRow("MySQL port 99999") << "cxSpinEditmysql" << "99999"
                                      << "The port of the MySQL check must be between 1 and 65535." << checksPage
                                      << "cxTabMysql";
    QTest::newRow("TCP port 0") << "cxSpinEditTCP" << "0" << "The port of the TCP check must be between 1 and 65535."
                                << checksPage << "cxTabTCP";
    QTest::newRow("Ping time-out 0") << "cxSpinEditPing" << "0"
                                     << "The time-out of the Ping check must be at least 1 sec." << checksPage
                                     << "cxTabPing";
    // An empty control means every check is disabled; the list of checks is then expected to take
    // the focus.
    QTest::newRow("no check") << "" << ""
                              << "A host needs at least one check: enable one on the Checks page." << checksPage << "";
}

// Each refused value: its message, the page that holds it shown with the cursor
// in it, and every value kept as typed.
void HostEditorTest::refusedValuesKeepTheDialogOpen() {
    QFETCH(QString, control);
    QFETCH(QString, value);
    QFETCH(QString, message);
    QFETCH(QString, page);
    QFETCH(QString, checkPage);
    TForm4 form(nullptr);
    form.setWindowTitle("Add host");
    // Set only if the caller's check runs.
    bool checked = false;
    form.SetAcceptCheck([&checked](const HostEditorValues&) {
        checked = true;
        return QString();
    });
    Find<QCheckBox>(form, "cxCheckBox1")->setChecked(true);
    Find<QLineEdit>(form, "Host")->setText("web1");
    Find<QLineEdit>(form, "Ip")->setText("192.0.2.7");
    // Valid values on every page, so the one bad value is the only refusal.
    Find<QSpinBox>(form, "cxSpinEdit1")->setValue(3);
    Find<QCheckBox>(form, "cxCheckBoxDiskFree")->setChecked(true);
    Find<QLineEdit>(form, "cxTextEditDiskSpace")->setText("C:");
    Find<QCheckBox>(form, "cxCheckBoxHTTP")->setChecked(true);
    Find<QSpinBox>(form, "cxSpinEditHTTP")->setValue(8080);
    Find<QCheckBox>(form, "cxCheckBoxPing")->setChecked(true);
    Find<QSpinBox>(form, "cxSpinEditPing")->setValue(2);
    Find<QCheckBox>(form, "cxCheckBox2")->setChecked(true);
    Find<QLineEdit>(form, "cxTextEdit1")->setText("ops@example.org");
    Find<QLineEdit>(form, "sFilenameEdit1")->setText("/usr/local/bin/alert");
    if (control.isEmpty()) {
        // For "no check", every enable box is turned off.
        for (const HostCheckKind& kind : kHostCheckKinds)
            Find<QCheckBox>(form, kind.EnableBox)->setChecked(false);
    } else if (auto* spin = form.findChild<QSpinBox*>(control)) {
        // The check that owns the spin is enabled, so the bad value is among the values taken.
        for (const HostCheckKind& kind : kHostCheckKinds)
            if (control == kind.SpinEdit) Find<QCheckBox>(form, kind.EnableBox)->setChecked(true);
        // The text is set as a number. The spin's range lets 70000 and 99999 through, as the
        // expected messages show.
        spin->setValue(value.toInt());
    } else {
        // Otherwise the control is a line edit and takes the text.
        QVERIFY(Find<QLineEdit>(form, control) != nullptr);
        Find<QLineEdit>(form, control)->setText(value);
    }
    // Values before OK, to show that the refusal changes none of them.
    const QString before = Dump(form.Values());
    form.show();
    auto* pages = Find<QStackedWidget>(form, "cxPageControl2");
    auto* checkPages = Find<QStackedWidget>(form, "cxPageControl1");

    // Start from another page, so that showing the refused value is seen to work.
    QTest::mouseClick(Find<QToolButton>(form, page == "cxTabSheet1" ? "dxBarLargeButton22" : "dxBarLargeButton20"),
                      Qt::LeftButton);
    // SSH's page holds no refused value, so a switch of the settings page can be seen.
    checkPages->setCurrentWidget(Find<QWidget>(form, "cxTabSSH"));
    // The box is answered Ok at once instead of waiting.
    MessageBox::SetNextAnswer(MessageBox::Answer::Ok);
    const int boxes = MessageBox::Count();
    // A click on cxButton1 goes through the same refusal as Enter below.
    QTest::mouseClick(Find<QPushButton>(form, "cxButton1"), Qt::LeftButton);
    // Exactly one message per refusal.
    QCOMPARE(MessageBox::Count(), boxes + 1);
    QCOMPARE(MessageBox::LastText(), message);
    QVERIFY(form.isVisible());
    QVERIFY(!checked);  // the caller's check runs only on values the editor takes
    QCOMPARE(Dump(form.Values()), before);
    // The page holding the bad value is shown.
    QCOMPARE(pages->currentWidget()->objectName(), page);
    const QString focusName = control.isEmpty() ? QStringLiteral("CategoryButtons1") : control;
    QVERIFY(form.focusWidget() != nullptr);
    // The focus is in the refused control or inside it, as with a spin's own line edit.
    QVERIFY2(form.focusWidget()->objectName() == focusName || Find<QWidget>(form, focusName)->isAncestorOf(form.focusWidget()),
             qPrintable(form.focusWidget()->objectName()));
    // When a check's value is refused, its settings page is shown too.
    if (!checkPage.isEmpty()) QCOMPARE(checkPages->currentWidget()->objectName(), checkPage);

    // Enter refuses them the same way.
    MessageBox::SetNextAnswer(MessageBox::Answer::Ok);
    // Enter in Host refuses the values even when the bad value is on another page.
    QTest::keyClick(Find<QLineEdit>(form, "Host"), Qt::Key_Return);
    QCOMPARE(MessageBox::Count(), boxes + 2);
    QCOMPARE(MessageBox::LastText(), message);
    QVERIFY(form.isVisible());
    QCOMPARE(Dump(form.Values()), before);
}

void HostEditorTest::acceptCheckMessageKeepsTheDialogOpen() {
    TForm4 form(nullptr);
    form.setWindowTitle("Add host");
    QStringList seen;
    // The caller's check gets the editor's values on each OK. Its message keeps the editor open,
    // an exception's text is shown as a message, and an empty string lets the editor close.
    form.SetAcceptCheck([&seen](const HostEditorValues& values) {
        seen << QString::fromStdString(values.Host);
        if (values.Host == "web1") return QStringLiteral("Host exist.");
        if (values.Host == "broken") throw std::runtime_error("database is locked");
        return QString();
    });
    auto* name = Find<QLineEdit>(form, "Host");
    name->setText("web1");
    Find<QLineEdit>(form, "Ip")->setText("192.0.2.7");
    Find<QCheckBox>(form, "cxCheckBoxPing")->setChecked(true);
    Find<QSpinBox>(form, "cxSpinEditPing")->setValue(4);
    const QString before = Dump(form.Values());
    form.show();

    MessageBox::SetNextAnswer(MessageBox::Answer::Ok);
    // "web1" gives "Host exist.", which is shown while the values stay unchanged.
    QTest::keyClick(name, Qt::Key_Return);
    QCOMPARE(MessageBox::LastText(), QStringLiteral("Host exist."));
    QVERIFY(form.isVisible());
    QCOMPARE(Dump(form.Values()), before);

    // An exception from the check is caught and its text shown, and the editor stays open.
    name->setText("broken");
    MessageBox::SetNextAnswer(MessageBox::Answer::Ok);
    QTest::keyClick(name, Qt::Key_Return);
    QCOMPARE(MessageBox::LastText(), QStringLiteral("database is locked"));
    QVERIFY(form.isVisible());

    name->setText("web2");
    const int boxes = MessageBox::Count();
    // web2 passes, so the editor closes without a box.
    QTest::keyClick(name, Qt::Key_Return);
    QCOMPARE(MessageBox::Count(), boxes);
    QCOMPARE(form.result(), int(QDialog::Accepted));
    // The check ran once per OK, each time with the name as typed.
    QCOMPARE(seen, (QStringList{"web1", "broken", "web2"}));
    QCOMPARE(form.Values().Checks.size(), size_t(1));
    QCOMPARE(form.Values().Checks[0].CheckPort, 4);
}

void HostEditorTest::loadRowsFillsTheControls() {
    // One stored row of host db1 with the given check; all rows share the host-wide fields except
    // where changed below.
    auto row = [](const std::string& type, int port, const std::string& send = "") {
        TJobsInfo r;
        r.Folder = "Folders\\Office\\";
        r.ActiveCheck = 1;
        r.Host = "db1";
        r.IP = "192.0.2.9";
        r.TimeOut = 1;
        r.CheckType = type;
        r.CheckPort = port;
        r.CheckSend = send;
        return r;
    };
    // Six rows: "Mysql" and "ORACLE" are taken as MySQL and Oracle, while File Size is left out of
    // the values.
    std::vector<TJobsInfo> rows = {row("TCP", 8080), row("Mysql", 3307), row("File Size", 10, "/var/log/x"),
                                   row("ORACLE", 1599), row("Free Disk Space", 5, "C:"), row("Folder Size", 700, "/srv")};
    // The host-wide values shown are those of the last row.
    TJobsInfo& last = rows.back();
    // These host-wide fields differ from the other rows, so the expected values show they come
    // from the last row.
    last.ActiveCheck = 0;
    last.TimeOut = 5;
    last.SendEmail = 1;
    last.SendEmailTo = "ops@example.org";
    last.RunExternal = 1;
    last.RunPath = "/usr/local/bin/alert";
    last.UserPlugin = 1;
    last.PluginName = "SMS!";

    TForm4 form(nullptr);
    // LoadRows fills spins, text, enable boxes and icons from the rows.
    form.LoadRows(rows);
    QCOMPARE(Find<QLineEdit>(form, "Host")->text(), QStringLiteral("db1"));
    // The stored port 3307 replaces the spin's initial value.
    QCOMPARE(Find<QSpinBox>(form, "cxSpinEditmysql")->value(), 3307);
    QCOMPARE(Find<QLineEdit>(form, "cxTextEditDiskSpace")->text(), QStringLiteral("C:"));
    for (const char* box : {"cxCheckBoxTCP", "cxCheckBoxMysql", "cxCheckBoxOracle", "cxCheckBoxDiskFree", "cxCheckBoxFolderSize"})
        QVERIFY2(Find<QCheckBox>(form, box)->isChecked(), box);
    const QStringList enabled = {"TCP", "MySql", "Oracle", "Free Disk Space", "Folder Size"};
    for (int kind = 0; kind < kHostCheckKindCount; ++kind)
        QCOMPARE(ImageOf(form, kind), enabled.contains(kHostCheckKinds[kind].CheckType) ? TForm4::kImageEnabled
                                                                                        : TForm4::kImageNotEnabled);
    // Five checks come back, with the spellings MySql and Oracle, and with the last row's
    // host-wide fields; File Size is absent.
    QCOMPARE(Dump(form.Values()), QStringLiteral("0|db1|192.0.2.9|5|1|ops@example.org|1|/usr/local/bin/alert|1|SMS!|5"
                                                 ";TCP,8080,;MySql,3307,;Oracle,1599,;Free Disk Space,5,C:"
                                                 ";Folder Size,700,/srv"));

    // Only those three spellings are taken for another check's.
    TForm4 other(nullptr);
    // The lowercase spellings load nothing, while "MySql" loads its port 4. The plugin is empty
    // because these rows give none.
    other.LoadRows({row("mysql", 1), row("oracle", 2), row("tcp", 3), row("MySql", 4)});
    QCOMPARE(Dump(other.Values()), QStringLiteral("1|db1|192.0.2.9|1|0||0||0||1;MySql,4,"));
}

void HostEditorTest::nameCanBeLocked() {
    TForm4 form(nullptr);
    auto* name = Find<QLineEdit>(form, "Host");
    QVERIFY(name->isEnabled());
    // An edit locks the name by disabling its field.
    form.SetNameEditable(false);
    QVERIFY(!name->isEnabled());
}

// The cursor starts in "Name :"; Ctrl+Tab, Ctrl+Shift+Tab, Ctrl+PgDn and
// Ctrl+PgUp go round the pages with the cursor on each page's first control, and
// the page buttons are reached by Tab and pressed by Space.
void HostEditorTest::pagesByKeyboard() {
    TForm4 form(nullptr);
    form.show();
    // Keys go to the focus widget, which needs the window to be active.
    QVERIFY(QTest::qWaitForWindowActive(&form));
    auto focus = [] { return QApplication::focusWidget() != nullptr ? QApplication::focusWidget()->objectName() : QString(); };
    auto press = [](int key, Qt::KeyboardModifiers modifiers) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), modifiers);
    };
    auto* pages = Find<QStackedWidget>(form, "cxPageControl2");
    QCOMPARE(focus(), QStringLiteral("Host"));
    // Each step gives the key, its modifiers, the page expected and the control then holding the
    // cursor. Ctrl+PgDn from the third page wraps to the first, and Ctrl+PgUp from the first wraps
    // to the third.
    const std::tuple<int, Qt::KeyboardModifiers, const char*, const char*> steps[] = {
        {Qt::Key_Tab, Qt::ControlModifier, "cxTabSheet2", "CategoryButtons1"},
        {Qt::Key_PageDown, Qt::ControlModifier, "cxTabSheet3", "cxCheckBox2"},
        {Qt::Key_PageDown, Qt::ControlModifier, "cxTabSheet1", "Host"},
        {Qt::Key_PageUp, Qt::ControlModifier, "cxTabSheet3", "cxCheckBox2"},
        {Qt::Key_Tab, Qt::ControlModifier | Qt::ShiftModifier, "cxTabSheet2", "CategoryButtons1"},
    };
    for (const auto& [key, modifiers, page, control] : steps) {
        press(key, modifiers);
        QCOMPARE(pages->currentWidget()->objectName(), QString::fromLatin1(page));
        QCOMPARE(focus(), QString::fromLatin1(control));
    }
    // Backwards from the first control of the host page are the page buttons.
    press(Qt::Key_PageDown, Qt::ControlModifier);
    press(Qt::Key_PageDown, Qt::ControlModifier);
    QCOMPARE(focus(), QStringLiteral("Host"));
    // Tab stops once in the group of page buttons, the arrows move in it.
    QStringList reached;
    // Presses Backtab at most three times, stopping at the first page button reached; the names
    // reached show in a failure.
    for (int i = 0; i < 3 && !focus().startsWith("dxBarLargeButton"); ++i) {
        press(Qt::Key_Backtab, Qt::ShiftModifier);
        reached << focus();
    }
    QVERIFY2(focus().startsWith("dxBarLargeButton"), qPrintable(reached.join(',')));
    // Left arrows move inside the button group to the Checks button.
    for (int i = 0; i < 3 && focus() != "dxBarLargeButton21"; ++i) {
        press(Qt::Key_Left, Qt::NoModifier);
        reached << focus();
    }
    QVERIFY2(focus() == "dxBarLargeButton21", qPrintable(reached.join(',')));
    // Space presses the button, which shows the Checks page.
    press(Qt::Key_Space, Qt::NoModifier);
    QCOMPARE(pages->currentWidget()->objectName(), QStringLiteral("cxTabSheet2"));

    // An edit starts in "IP address :", its name being fixed.
    TForm4 edit(nullptr);
    // A locked name cannot take focus, so the edit starts in Ip.
    edit.SetNameEditable(false);
    edit.show();
    QVERIFY(QTest::qWaitForWindowActive(&edit));
    QCOMPARE(focus(), QStringLiteral("Ip"));
}

// The add command as the main window runs it: the dialog shown modally, the
// existence check on OK, and the rows written only when it closed with OK.
void HostEditorTest::addFlowStoresOnOkAndNothingOnEsc() {
    ConsoleFixture fixture;
    QVERIFY(fixture.Ok());
    // A store on the fixture installation's jobs database.
    const HostStore store((fixture.InstallFolder() + "/jobs.db").toStdString());
    auto add = [&store](int key) {
        TForm4 form(nullptr);
        form.setWindowTitle("Add host");
        // The accept check refuses any name the store already holds.
        form.SetAcceptCheck([&store](const HostEditorValues& values) {
            return store.HostExists(values.Host) ? QStringLiteral("Host exist.") : QString();
        });
        // A zero-delay timer runs once exec has started the modal loop, so the typing and the key
        // press happen inside it.
        QTimer::singleShot(0, &form, [&form, key] {
            Find<QLineEdit>(form, "Host")->setText("web1");
            Find<QLineEdit>(form, "Ip")->setText("192.0.2.1");
            Find<QCheckBox>(form, "cxCheckBoxPing")->setChecked(true);
            Find<QSpinBox>(form, "cxSpinEditPing")->setValue(3);
            QTest::keyClick(Find<QLineEdit>(form, "Host"), Qt::Key(key));
        });
        // Only an accepted dialog reaches the store.
        if (form.exec() != QDialog::Accepted) return std::vector<std::string>{};
        return store.AddHost("Folders\\", form.Values());
    };

    // Esc writes nothing.
    QVERIFY(add(Qt::Key_Escape).empty());
    QVERIFY(!store.HostExists("web1"));
    QCOMPARE(store.ReadHost("web1").size(), size_t(0));

    // Enter stores one Ping row, with its time-out 3 as CheckPort, in the folder given to AddHost.
    QCOMPARE(add(Qt::Key_Return), std::vector<std::string>{"Ping"});
    const auto rows = store.ReadHost("web1");
    QCOMPARE(rows.size(), size_t(1));
    QCOMPARE(rows[0].CheckPort, 3);
    QCOMPARE(rows[0].Folder, std::string("Folders\\"));
}

// The edit command as the main window runs it: the stored rows loaded, HTTP
// unchecked and SSH checked, OK, and all rows of the host replaced.
void HostEditorTest::editFlowReplacesTheHostsRows() {
    ConsoleFixture fixture;
    QVERIFY(fixture.Ok());
    const HostStore store((fixture.InstallFolder() + "/jobs.db").toStdString());
    // The host is stored directly with TCP and HTTP, and every other field at its default.
    HostEditorValues values;
    values.ActiveCheck = 1;
    values.Host = "web1";
    values.IP = "192.0.2.1";
    values.Checks = {{"TCP", 8080, ""}, {"HTTP", 80, ""}};
    store.AddHost("Folders\\Office\\", values);

    TForm4 form(nullptr);
    form.setWindowTitle("Edit host");
    // As in an edit, the name is fixed, and Enter is pressed in Ip.
    form.SetNameEditable(false);
    const auto rows = store.ReadHost("web1");
    // The rows are loaded before exec, so the timer's changes apply on top of the loaded values.
    form.LoadRows(rows);
    QTimer::singleShot(0, &form, [&form] {
        Find<QCheckBox>(form, "cxCheckBoxHTTP")->setChecked(false);
        Find<QCheckBox>(form, "cxCheckBoxSSH")->setChecked(true);
        QTest::keyClick(Find<QLineEdit>(form, "Ip"), Qt::Key_Return);
    });
    QCOMPARE(form.exec(), int(QDialog::Accepted));
    // HTTP's port stays on its page though it is no longer used.
    QCOMPARE(Find<QSpinBox>(form, "cxSpinEditHTTP")->value(), 80);
    // The rows are replaced under the folder of the last row read, as the edit command does.
    const auto written = store.ReplaceHost("web1", rows.back().Folder, form.Values());
    // HTTP is gone, and SSH follows TCP with its page's initial port 22.
    QCOMPARE(written, (std::vector<std::string>{"TCP", "SSH"}));
    const auto after = store.ReadHost("web1");
    QCOMPARE(after.size(), size_t(2));
    QCOMPARE(after[0].CheckType + ":" + std::to_string(after[0].CheckPort), std::string("TCP:8080"));
    QCOMPARE(after[1].CheckType + ":" + std::to_string(after[1].CheckPort), std::string("SSH:22"));
    // The new rows keep the folder and the active state of the old ones.
    QCOMPARE(after[1].Folder, std::string("Folders\\Office\\"));
    QCOMPARE(after[1].ActiveCheck, 1);
}

// Builds the application and runs every private slot as a test. The moc include is needed because
// the Q_OBJECT class lives in this .cpp.
QTEST_MAIN(HostEditorTest)
#include "tst_hosteditor.moc"
