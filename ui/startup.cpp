#include "ui/startup.h"

#include "ui/messagebox.h"
#include "ui/uBrowser.h"
#include "ui/uMain.h"

#include <QFileInfo>
#include <QPointer>
#include <QTimer>

#include <exception>

void openStartupPath(TfrmMain& window, const QString& path)
{
    QTimer::singleShot(0, &window, [target = QPointer<TfrmMain>(&window), path] {
        if (!target)
            return;
        if (!QFileInfo(path).isDir()) {
            // Anything else, a missing path included, goes to the photo loader, which reports
            // a failure as any open does.
            target->loadPhoto(path);
            return;
        }
        try {
            TfrmBrowser browser(target);
            if (browser.browseFolder(path) && target)
                target->loadPhoto(browser.selectedPath);
        } catch (const std::exception& e) {
            showMessage(target, QString::fromUtf8(e.what()));
        }
    });
}
