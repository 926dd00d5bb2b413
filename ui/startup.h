#pragma once

#include "image/pagebuffer.h"

#include <QString>

#include <thread>

class QWidget;
class TfrmMain;

// Opens what the command line named in the shown window: a photo, or the image browser on a
// folder (run once the event loop has started, so the window is on screen behind it). The one
// place where a path from outside the window's own menus comes in.
void openStartupPath(TfrmMain& window, const QString& path);

// What the window's first paint would wait for, done beside work that cannot move, on threads
// of its own: the font configuration is read while the display's connection is made, and the
// window's fresh backing store is faulted in while the window is shown and exposed.
class StartupWarmUp {
public:
    StartupWarmUp();  // before the application object
    StartupWarmUp(const StartupWarmUp&) = delete;
    StartupWarmUp& operator=(const StartupWarmUp&) = delete;
    ~StartupWarmUp();

    // Shows the built window.
    void show(QWidget& window);

private:
    std::thread fonts_;
    PageFaulter backingStore_;
};
