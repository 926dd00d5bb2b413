#include "ui/uMain.h"

#include "files/paths.h"
#include "files/recordfile.h"
#include "files/settingsfile.h"
#include "ui/messagebox.h"
#include "ui/uBrowser.h"

#include <QFileDialog>

void TfrmMain::loadPhoto(const QString& /*path*/)
{
}

void TfrmMain::readRecordFile()
{
}

void TfrmMain::writeRecordFile()
{
}

void TfrmMain::readSettings()
{
}

void TfrmMain::writeSettings()
{
}

QString TfrmMain::chooseImageFile()
{
    return {};
}

QString TfrmMain::chooseDataFolder()
{
    return {};
}

bool TfrmMain::runBrowser(TfrmBrowser& browser, const QString& folder)
{
    return browser.browseFolder(folder);
}

void TfrmMain::btnSaveClick()
{
}

void TfrmMain::miOpenClick()
{
}

void TfrmMain::miOpenFolderClick()
{
}

void TfrmMain::miSaveClick()
{
}

void TfrmMain::miExitClick()
{
    close();
}

void TfrmMain::save()
{
}
