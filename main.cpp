#include "ui/uMain.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // Lets Wayland desktops match the window to its menu entry and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.mirelta.Mirelta"));
    TfrmMain window;
    window.show();
    return app.exec();
}
