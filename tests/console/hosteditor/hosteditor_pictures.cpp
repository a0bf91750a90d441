// Draws the host editor in the states worth reviewing, each as a PNG of the
// window with its frame, for scripts/screenshots.sh (run it on a real X server
// with a window manager).
//
//   hosteditor-pictures OUTPUT_FOLDER
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>
#include <QScreen>
#include <QSpinBox>
#include <QStackedWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <cstdio>
#include <functional>

#include "console/hosteditor/HostEditorDialog.h"

namespace {

// Runs the event loop for ms milliseconds in slices of at most 20, so the window is mapped,
// painted and placed before the screen is grabbed.
void Settle(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Stops the program with status 1 on a missing widget instead of handing back null.
template <typename T>
T* Find(const TForm4& form, const char* name) {
    T* widget = form.findChild<T*>(QString::fromLatin1(name));
    if (widget == nullptr) {
        std::fprintf(stderr, "hosteditor-pictures: no widget %s\n", name);
        std::exit(1);
    }
    return widget;
}

// The screen area of the editor and of the message box over it, taken while
// the box is up; then the box is answered.
void ShootWithBox(TForm4& form, const QString& file, bool& saved) {
    // The timer fires while accept below waits in the message box's own loop. After 900 ms the box
    // is up, and the union of both frames is grabbed from the whole screen. If no modal box shows,
    // nothing is saved and saved stays false.
    QTimer::singleShot(900, &form, [&form, file, &saved] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) return;
        const QRect area = form.frameGeometry().united(box->frameGeometry());
        saved = form.screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).save(file);
        // Answering the box lets accept return.
        box->accept();
    });
    form.accept();  // refused: the box comes, the editor stays
}

// Opens the category so the item is visible, then makes the item current.
void ShowItem(TForm4& form, int category, int position) {
    auto* list = Find<QTreeWidget>(form, "CategoryButtons1");
    list->topLevelItem(category)->setExpanded(true);
    list->setCurrentItem(list->topLevelItem(category)->child(position));
}

}  // namespace

// Exit status is 2 for wrong arguments, 1 when a widget is missing or a file cannot be written,
// and 0 when every picture is saved.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: hosteditor-pictures OUTPUT_FOLDER\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));

    // One picture: its file name, the window title, and the changes made to a fresh editor before
    // it is shown.
    struct Picture {
        const char* file;
        const char* caption;
        std::function<void(TForm4&)> prepare;
    };
    const Picture pictures[] = {
        {"host-editor-host.png", "Add host",
         [](TForm4& form) {
             Find<QCheckBox>(form, "cxCheckBox1")->setChecked(true);
             Find<QLineEdit>(form, "Host")->setText("web1");
             Find<QLineEdit>(form, "Ip")->setText("192.0.2.10");
         }},
        {"host-editor-checks.png", "Add host",
         [](TForm4& form) {
             // Opens the Checks page.
             Find<QToolButton>(form, "dxBarLargeButton21")->click();
             for (const char* box : {"cxCheckBoxTCP", "cxCheckBoxHTTP", "cxCheckBoxPing", "cxCheckBoxMSSQL"})
                 Find<QCheckBox>(form, box)->setChecked(true);
             Find<QSpinBox>(form, "cxSpinEditTCP")->setValue(8080);
             // Opens the SQL category, then selects HTTP among the port checks, so both categories
             // show open.
             ShowItem(form, 1, 0);
             ShowItem(form, 0, 6);  // HTTP
         }},
        {"host-editor-checks-ping.png", "Edit host",
         [](TForm4& form) {
             Find<QToolButton>(form, "dxBarLargeButton21")->click();
             Find<QCheckBox>(form, "cxCheckBoxPing")->setChecked(true);
             Find<QSpinBox>(form, "cxSpinEditPing")->setValue(2);
             ShowItem(form, 0, 10);  // Ping
         }},
        {"host-editor-checks-disk.png", "Edit host",
         [](TForm4& form) {
             Find<QToolButton>(form, "dxBarLargeButton21")->click();
             auto* list = Find<QTreeWidget>(form, "CategoryButtons1");
             // The port category starts open; closing it leaves the list to the other two
             // categories.
             list->topLevelItem(0)->setExpanded(false);
             Find<QCheckBox>(form, "cxCheckBoxDiskFree")->setChecked(true);
             Find<QCheckBox>(form, "cxCheckBoxOracle")->setChecked(true);
             Find<QLineEdit>(form, "cxTextEditDiskSpace")->setText("/var");
             Find<QSpinBox>(form, "cxSpinEditDiskFree")->setValue(5);
             ShowItem(form, 1, 0);
             ShowItem(form, 2, 1);  // Free Disk Space
         }},
        // A refused value: the editor shows its page and field under the message.
        {"host-editor-refused.png", "Add host",
         [](TForm4& form) {
             Find<QCheckBox>(form, "cxCheckBox1")->setChecked(true);
             Find<QLineEdit>(form, "Host")->setText("web1");
             Find<QLineEdit>(form, "Ip")->setText("192.0.2.10");
             Find<QCheckBox>(form, "cxCheckBoxHTTP")->setChecked(true);
             // A port above 65535, which the editor refuses on OK.
             Find<QSpinBox>(form, "cxSpinEditHTTP")->setValue(70000);
         }},
        {"host-editor-not-active.png", "Edit host",
         [](TForm4& form) {
             // Opens the Not Active Host page.
             Find<QToolButton>(form, "dxBarLargeButton22")->click();
             Find<QCheckBox>(form, "cxCheckBox2")->setChecked(true);
             Find<QLineEdit>(form, "cxTextEdit1")->setText("ops@example.org");
             Find<QCheckBox>(form, "cxCheckBox3")->setChecked(true);
             Find<QLineEdit>(form, "sFilenameEdit1")->setText("/usr/local/bin/page-admin --urgent");
             // "SMS!" is the second of the two plugin entries.
             Find<QComboBox>(form, "cxComboBox1")->setCurrentText("SMS!");
         }},
    };
    for (const Picture& picture : pictures) {
        // A fresh editor for each picture, so no picture carries another picture's values.
        TForm4 form(nullptr);
        form.setWindowTitle(QString::fromLatin1(picture.caption));
        picture.prepare(form);
        form.show();
        form.raise();
        form.activateWindow();
        // Waits until the editor is shown and painted.
        Settle(700);
        // The refused picture needs the box, shot by ShootWithBox, and then a second picture of
        // the editor alone.
        if (QString::fromLatin1(picture.file) == "host-editor-refused.png") {
            bool saved = false;
            ShootWithBox(form, out.filePath(QString::fromLatin1(picture.file)), saved);
            if (!saved) {
                std::fprintf(stderr, "hosteditor-pictures: cannot write %s\n", picture.file);
                return 1;
            }
            // After OK: the refused field, with the cursor in it.
            Settle(500);
            // After OK the editor is still open and shows the refused field.
            const QRect after = form.frameGeometry();
            if (!form.screen()
                     ->grabWindow(0, after.x(), after.y(), after.width(), after.height())
                     .save(out.filePath(QStringLiteral("host-editor-refused-field.png")))) {
                std::fprintf(stderr, "hosteditor-pictures: cannot write host-editor-refused-field.png\n");
                return 1;
            }
            // Hidden and settled before the next editor, so it cannot appear in the next grab.
            form.hide();
            Settle(100);
            continue;
        }
        // The frame geometry includes the window manager's frame, so the title bar is in the
        // picture.
        const QRect frame = form.frameGeometry();
        const QPixmap shot =
            form.screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
        if (!shot.save(out.filePath(QString::fromLatin1(picture.file)))) {
            std::fprintf(stderr, "hosteditor-pictures: cannot write %s\n", picture.file);
            return 1;
        }
        form.hide();
        Settle(100);
    }
    return 0;
}
