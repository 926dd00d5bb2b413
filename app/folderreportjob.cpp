#include "app/folderreportjob.h"

#include "files/csvreport.h"
#include "image/markfit.h"
#include "image/photofile.h"
#include "image/photoheader.h"

#include <memory>

PhotoSize readPhotoSize(const std::string& photoPath)
{
    const PhotoHeader header = readPhotoHeader(photoPath);
    return PhotoSize{header.width, header.height, header.camera};
}

ReportRow FolderReportJob::row(const std::string& photoPath) const
{
    // A row's size and its edge fit read the photo through one opening: on a network folder
    // each opening is a round trip.
    std::unique_ptr<PhotoFile> rowPhoto;
    const auto openRowPhoto = [&rowPhoto](const std::string& path) -> PhotoFile& {
        if (!rowPhoto || rowPhoto->path() != path)
            rowPhoto = std::make_unique<PhotoFile>(path);
        return *rowPhoto;
    };
    const PhotoSizeReader sizeReader = [&](const std::string& path) {
        const PhotoHeader header = readPhotoHeader(openRowPhoto(path));
        return PhotoSize{header.width, header.height, header.camera};
    };
    ReportOptions rowOptions = options;
    if (rowOptions.fitEdges && !rowOptions.edgeFitter)
        rowOptions.edgeFitter = [&, photo = QImage(), decodedPath = std::string()](
                                    const std::string& path, const std::array<MarkPoint, 4>& marks,
                                    const LensCorrection* lens) mutable {
            // Each lens the sides judge is a fit of its own, on one decoding.
            if (photo.isNull() || decodedPath != path) {
                photo = QImage();
                openRowPhoto(path).decode(photo, DefaultMaxImageBytes, true);
                decodedPath = path;
            }
            // How precisely a record's marks were placed is not known, in the window either.
            return fitMarksToEdges(photo, marks, markFitOptions(std::nullopt, lens));
        };
    return reportRow(photoPath, sizeReader, rowOptions);
}

bool FolderReportJob::run(const QStringList& photos) const
{
    const auto goOn = [this](int done) { return !proceed || proceed(done); };
    if (!write(std::string(CsvByteOrderMark) + (measurementRows ? csvMeasurementHeader() : csvHeader(options.fitEdges))))
        return false;
    const int count = int(photos.size());
    std::string lastFolderError;
    for (int i = 0; i < count; ++i) {
        if (!goOn(i))
            return false;
        const ReportRow row = this->row(photos[i].toStdString());
        if (!row.folderError.empty() && row.folderError != lastFolderError) {
            lastFolderError = row.folderError;
            if (folderFailed)
                folderFailed(row.folderError);
        }
        if (!write(measurementRows ? csvMeasurementRows(row) : csvRow(row, options.fitEdges)))
            return false;
    }
    return goOn(count);
}
