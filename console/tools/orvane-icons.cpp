// orvane-icons OUTDIR: writes the console's badge as the desktop's icons,
// OUTDIR/hicolor/<N>x<N>/apps/orvane.png (green: the service runs) and
// orvane-stopped.png (grey), at the sizes desktops ask for. Run at build time.
#include <QDir>
#include <QGuiApplication>
#include <QPixmap>

#include <cstdio>

#include "console/common/ConsolePictures.h"

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);  // painting needs an application; the offscreen platform will do
    if (argc != 2) {
        std::fprintf(stderr, "usage: orvane-icons OUTDIR\n");
        return 2;
    }
    for (int side : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const QString folder = QStringLiteral("%1/hicolor/%2x%2/apps").arg(QString::fromLocal8Bit(argv[1])).arg(side);
        if (!QDir().mkpath(folder)) return 1;
        if (!DrawServiceBadge(side, true).save(folder + QStringLiteral("/orvane.png"))) return 1;
        if (!DrawServiceBadge(side, false).save(folder + QStringLiteral("/orvane-stopped.png"))) return 1;
    }
    return 0;
}
