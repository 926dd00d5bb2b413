#pragma once

#include <QString>

#include <thread>

class TfrmMain;

// Opens what the command line named in the shown window: a photo, or the image browser on a
// folder (run once the event loop has started, so the window is on screen behind it). The one
// place where a path from outside the window's own menus comes in.
void openStartupPath(TfrmMain& window, const QString& path);

// Reads the font configuration on a thread of its own, to be started before the application
// object: the window's first text waits for it, and the display's connection is made
// meanwhile. Join it once the window is built.
std::thread warmUpFonts();
