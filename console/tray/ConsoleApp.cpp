#include "console/tray/ConsoleApp.h"

#include <QApplication>
#include <cstdio>
#include <memory>

#include "console/common/MessageBox.h"
#include "console/tray/InstanceChannel.h"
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
            // The running console shows its main window; this one says why it ends.
            InstanceChannel::AskToRaise(InstanceChannel::NameFor(lock));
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
    // A later start of the console brings this one's main window to the front.
    InstanceChannel channel;
    QObject::connect(&channel, &InstanceChannel::RaiseRequested, &form, &TForm1::TrayIcon1Click);
    if (!channel.Listen(InstanceChannel::NameFor(lock)))
        std::fprintf(stderr, "orvane: a later start cannot reach this console: %s\n", qPrintable(channel.Error()));
    return QApplication::exec();
}
