#include "console/tray/ConsoleApp.h"

#include <QApplication>
#include <memory>

#include "console/common/MessageBox.h"
#include "console/tray/ServiceControl.h"
#include "console/tray/SingleInstance.h"
#include "console/tray/TrayForm.h"

int RunConsole(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("orvane"));
    QApplication::setQuitOnLastWindowClosed(false);  // a tray program ends by "Exit" only

    SingleInstance lock("Tallgrove");
    switch (lock.TryAcquire()) {
        case SingleInstance::Result::Acquired: break;
        case SingleInstance::Result::HeldElsewhere:
            MessageBox::Show(nullptr, QStringLiteral("Orvane"), QStringLiteral("Program is running."),
                             MessageBox::Icon::Error, MessageBox::Buttons::Ok);
            return 1;
        case SingleInstance::Result::Failed:
            MessageBox::Show(nullptr, QStringLiteral("Orvane"), QStringLiteral("Error open/create mutex"),
                             MessageBox::Icon::Error, MessageBox::Buttons::Ok);
            return 1;
    }

    TForm1 form(std::make_shared<ServiceControl>());
    if (form.FormCreate() == TForm1::StartResult::Exit || form.TerminateRequested()) return 1;
    form.FormShow();
    return QApplication::exec();
}
