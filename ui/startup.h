#pragma once

#include <QString>

class TfrmMain;

// Opens what the command line named in the shown window: a photo, or the image browser on a
// folder (run once the event loop has started, so the window is on screen behind it). The one
// place where a path from outside the window's own menus comes in.
void openStartupPath(TfrmMain& window, const QString& path);
