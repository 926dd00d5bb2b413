#include "files/folderreport.h"

#include "files/paths.h"
#include "files/photofolder.h"
#include "files/recordfile.h"
#include "files/recordobject.h"
#include "files/safewrite.h"
#include "files/textencoding.h"

#include <QFileInfo>

#include <exception>

namespace {

// The report is the same in every locale: the record's numbers are read back from the texts
// the window would show, written with ".".
const NumberFormat DotFormat{".", ""};

}  // namespace

QStringList reportPhotoPaths(const QStringList& paths, QStringList& missing)
{
    QStringList photos;
    for (const QString& path : paths) {
        const QFileInfo info(path);
        if (info.isDir()) {
            QString folder = path;
            // "site/" lists "site/a.jpg", not "site//a.jpg".
            while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
                folder.chop(1);
            photos += listPhotoFiles(folder);
        } else if (info.exists()) {
            photos += path;
        } else {
            missing += path;
        }
    }
    return photos;
}

ReportRow reportRow(const std::string& photoPath, const PhotoSizeReader& photoSize)
{
    ReportRow row;
    row.file = photoPath;
    const std::string recordPath = changeExtension(photoPath, ".json");
    if (!regularFileExists(recordPath)) {
        row.status = StatusNoRecord;
        return row;
    }
    std::string bytes;
    try {
        RecordObject record = readRecordObject(recordPath);
        if (!record.parsed) {
            row.status = StatusUnreadableRecord;
            return row;
        }
        row.width = record.number("width");
        row.height = record.number("height");
        bytes = std::move(record.bytes);
    } catch (const std::exception&) {  // out of memory on a huge record
        row.status = StatusUnreadableRecord;
        return row;
    }

    // The marks a record leaves out stay where the window puts them for this photo.
    MeasurementState state;
    bool sized = false;
    try {
        const PhotoSize size = photoSize(photoPath);
        state.imageWidth = size.width;
        state.imageHeight = size.height;
        placeDefaultMarks(state);
        sized = true;
    } catch (const std::exception&) {
    }
    RecordFields fields{"0", "0", "0", "", state.marks, state.measureRect};
    applyRecordText(bytes, fields, DotFormat);
    row.recordRead = true;
    row.description = fields.description;
    row.kValue = textToNumber(fields.kValueText, DotFormat);
    row.distance = textToNumber(fields.distanceText, DotFormat);
    row.vAngle = textToNumber(fields.vAngleText, DotFormat);

    if (!(row.kValue > 0 && row.distance > 0)) {
        row.status = StatusInputsNotPositive;
        return row;
    }
    if (!sized) {
        row.status = StatusUnreadablePhoto;
        return row;
    }
    row.perspective = solvePerspective({fields.marks, double(state.imageWidth), double(state.imageHeight),
                                        row.kValue, row.distance});
    if (!row.perspective.ok()) {
        row.status = StatusNotRectangle;
        return row;
    }
    row.solved = true;
    return row;
}
