#include "files/folderreport.h"

#include "files/jsonparse.h"
#include "files/paths.h"
#include "files/photofolder.h"
#include "files/recordfile.h"
#include "files/safewrite.h"
#include "files/textencoding.h"

#include <QFileInfo>

#include <exception>

namespace {

// The report is the same in every locale: the record's numbers are read back from the texts
// the window would show, written with ".".
const NumberFormat DotFormat{".", ""};

std::optional<double> storedNumber(const rapidjson::Value& root, const char* name)
{
    const auto member = root.FindMember(name);
    if (member == root.MemberEnd() || !member->value.IsNumber())
        return std::nullopt;
    return member->value.GetDouble();
}

// Reads the record's bytes and parses them; false when it cannot be read or holds no JSON object.
bool readRecordObject(const std::string& recordPath, std::string& bytes, rapidjson::Document& document)
{
    int errnoValue = 0;
    if (!readWholeFile(recordPath, bytes, errnoValue))
        return false;
    TextEncoding encoding = TextEncoding::Utf8;
    const std::string text = decodeText(bytes, encoding);
    return parseFirstJsonValue(text, document) && document.IsObject();
}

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

ReportRow reportRow(const std::string& photoPath, const PhotoSizeReader& photoSize, const ReportOptions& options)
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
        rapidjson::Document document;
        if (!readRecordObject(recordPath, bytes, document)) {
            row.status = StatusUnreadableRecord;
            return row;
        }
        row.width = storedNumber(document, "width");
        row.height = storedNumber(document, "height");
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
    std::array<MarkPoint, 4> marks = fields.marks;
    if (options.fitEdges && options.edgeFitter) {
        try {
            const EdgeFitResult fit = options.edgeFitter(photoPath, marks);
            marks = fit.marks;
            row.edgeFit = fit.ok() ? "ok" : fit.firstFailure();
            for (const SideFit& side : fit.sides)
                if (side.ok())
                    row.edgeResidual = fit.worstResidualPx();
        } catch (const std::exception&) {
            row.edgeFit = StatusUnreadablePhoto;
        }
    }
    row.perspective = solvePerspective({marks, double(state.imageWidth), double(state.imageHeight),
                                        row.kValue, row.distance});
    if (!row.perspective.ok()) {
        row.status = StatusNotRectangle;
        return row;
    }
    row.solved = true;
    return row;
}
