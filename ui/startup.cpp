#include "ui/startup.h"

#include "ui/uMain.h"

#include <QPointer>
#include <QTimer>

void openStartupPath(TfrmMain& window, const QString& path)
{
    QTimer::singleShot(0, &window, [target = QPointer<TfrmMain>(&window), path] {
        if (target)
            target->openPath(path);
    });
}
