#pragma once
// The host list's pictures of a check's state, 16 x 16, drawn in code: a green
// tick (up), an amber "!" (failing), a red cross (down), a blue cross
// (acknowledged), a grey "?" (unknown) and a grey ring with a dash (not
// checked). Made on first use and kept.
#include <QIcon>
#include <array>

#include "console/mainwindow/CheckStateStore.h"

class StatePictures {
public:
    const QIcon& Icon(CheckDisplayState state);
    static QPixmap Draw(CheckDisplayState state, int side = 16);

private:
    std::array<QIcon, kCheckDisplayStateCount> m_icons;
};
