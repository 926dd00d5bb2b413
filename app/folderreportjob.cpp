#include "app/folderreportjob.h"

#include "files/csvreport.h"
#include "image/photoheader.h"

PhotoSize readPhotoSize(const std::string& photoPath)
{
    const PhotoHeader header = readPhotoHeader(photoPath);
    return PhotoSize{header.width, header.height};
}

bool FolderReportJob::run(const QStringList& photos) const
{
    const auto goOn = [this](int done) { return !proceed || proceed(done); };
    if (!write(csvHeader()))
        return false;
    const int count = int(photos.size());
    for (int i = 0; i < count; ++i) {
        if (!goOn(i))
            return false;
        if (!write(csvRow(reportRow(photos[i].toStdString(), readPhotoSize))))
            return false;
    }
    return goOn(count);
}
