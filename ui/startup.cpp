#include "ui/startup.h"

#include "ui/uMain.h"

#include <QPointer>
#include <QTimer>

#include <fontconfig/fontconfig.h>

void openStartupPath(TfrmMain& window, const QString& path)
{
    QTimer::singleShot(0, &window, [target = QPointer<TfrmMain>(&window), path] {
        if (target)
            target->openPath(path);
    });
}

std::thread warmUpFonts()
{
    // Qt's font database starts with the same call, which is then already done.
    return std::thread([] { FcInit(); });
}
