#include "app/folderreportjob.h"

#include "files/csvreport.h"
#include "image/markfit.h"
#include "image/photoheader.h"

PhotoSize readPhotoSize(const std::string& photoPath)
{
    const PhotoHeader header = readPhotoHeader(photoPath);
    return PhotoSize{header.width, header.height, header.camera};
}

bool FolderReportJob::run(const QStringList& photos) const
{
    const auto goOn = [this](int done) { return !proceed || proceed(done); };
    ReportOptions rowOptions = options;
    if (rowOptions.fitEdges && !rowOptions.edgeFitter)
        rowOptions.edgeFitter = [](const std::string& path, const std::array<MarkPoint, 4>& marks) {
            return fitPhotoMarksToEdges(path, marks);
        };
    if (!write(csvHeader(rowOptions.fitEdges)))
        return false;
    const int count = int(photos.size());
    std::string lastFolderError;
    for (int i = 0; i < count; ++i) {
        if (!goOn(i))
            return false;
        const ReportRow row = reportRow(photos[i].toStdString(), readPhotoSize, rowOptions);
        if (!row.folderError.empty() && row.folderError != lastFolderError) {
            lastFolderError = row.folderError;
            if (folderFailed)
                folderFailed(row.folderError);
        }
        if (!write(csvRow(row, rowOptions.fitEdges)))
            return false;
    }
    return goOn(count);
}
