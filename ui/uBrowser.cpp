#include "ui/uBrowser.h"

TfrmBrowser::TfrmBrowser(QWidget* owner)
    : QDialog(owner)
{
}

bool TfrmBrowser::browseFolder(const QString& /*folder*/)
{
    return exec() == QDialog::Accepted;
}
