#include "ui/startup.h"

#include "ui/uMain.h"

#include <QBackingStore>
#include <QGuiApplication>
#include <QImage>
#include <QPointer>
#include <QTimer>

#include <fontconfig/fontconfig.h>

#include <system_error>

void openStartupPath(TfrmMain& window, const QString& path)
{
    QTimer::singleShot(0, &window, [target = QPointer<TfrmMain>(&window), path] {
        if (target)
            target->openPath(path);
    });
}

StartupWarmUp::StartupWarmUp()
{
    // Qt's font database starts with the same call, which is then already done.
    try {
        fonts_ = std::thread([] { FcInit(); });
    } catch (const std::system_error&) {
        // No thread to be had: Qt reads the configuration itself, as without this.
    }
}

StartupWarmUp::~StartupWarmUp()
{
    if (fonts_.joinable())
        fonts_.join();
    backingStore_.finish();
}

void StartupWarmUp::show(QWidget& window)
{
    if (fonts_.joinable())
        fonts_.join();
    // X11's backing store would get its pixels at the first paint, once the display has exposed
    // the window, and fault them in as it fills them: here it gets them before the window is
    // shown, and a thread faults them in meanwhile. (Other platforms make their buffers only
    // as they paint; a maximised window's size is the desktop's to give.)
    const bool sizeKnown = !(window.windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen));
    if (sizeKnown && QGuiApplication::platformName() == QLatin1String("xcb")) {
        window.winId();  // the native window, and with it the backing store
        QBackingStore* store = window.backingStore();
        if (store && store->size() != window.size())
            store->resize(window.size());
        QPaintDevice* device = store ? store->paintDevice() : nullptr;
        if (device && device->devType() == QInternal::Image) {
            auto* image = static_cast<QImage*>(device);
            // constBits never copies; the pages are only faulted in, not written.
            backingStore_.start(const_cast<uchar*>(image->constBits()), std::size_t(image->sizeInBytes()));
        }
    }
    window.show();
}
