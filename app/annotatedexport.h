#pragma once

// The annotated export: the photo at full size with the measurement drawn on it and a band
// of text below, written as PNG or JPEG. The words it writes come from the caller (words).

#include "app/overlaypainter.h"
#include "core/measurement.h"
#include "files/fileerror.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

// What is written on an exported photo besides the marks: the results as the window shows
// them ("2000.00 cm"; empty when there is none) and the description.
struct AnnotationTexts {
    QString width;
    QString height;
    QString description;
    // The photo exported: its name and date go into the caption below it, its Exif data into
    // a JPEG export. Empty: no caption line, no Exif.
    QString photoPath;
    // The inputs as the window shows them; empty ones are left out of the caption.
    QString kValue;
    QString distance;
    QString vAngle;
    // The further items, each with its label and value, drawn over the photo too.
    std::vector<ItemDrawing> items;
};

// The words of the caption and of the file's comment, each around its value: "taken %1",
// "file dated %1", "K %1", "distance %1 m", "vertical angle %1°"; "Width: %1", "Height: %1",
// "Description: %1".
enum class CaptionWord { Taken, FileDated, KValue, Distance, VAngle, Width, Height, Description };
using AnnotationWords = std::function<QString(CaptionWord word, const QString& value)>;

// The caption line under the exported photo: its file name, when it was taken (Exif
// DateTimeOriginal; else when the file was last changed) and the inputs used. Empty without
// a photo path.
QString exportCaption(const AnnotationTexts& texts, const AnnotationWords& words);

// The encoder for an export path by its extension: "png", "jpeg" for .jpg and .jpeg (any
// letter case), empty for anything else.
QByteArray exportFormatForPath(const QString& path);

// "<photo folder>/measured/<photo name without extension>-measured.png".
QString defaultExportPath(const QString& photoPath);

// The text height in pixels for an image width: readable when the image is printed at a
// page's width (about 1/60 of it), never below 12.
int annotationTextPixels(int imageWidth);

// Draws the measurement onto image (the upright photo, image pixels as the marks use): the
// white rectangle, the yellow quadrilateral through the marks with a circle on each, the
// width beside the top side (else the bottom side) and the height beside the right side
// (else the left side, upright along it where it does not fit across). A label stays inside
// the photo and outside the target (the quadrilateral and the rectangle) wherever there is
// room for it; where there is none, it goes where it covers least of the target.
void drawAnnotations(QImage& image, const MeasurementState& state, const AnnotationTexts& texts);

// Where drawAnnotations puts the labels of texts on a photo of photoSize, in image pixels;
// a null rect for a label without text.
struct LabelPlaces {
    QRectF width;
    QRectF height;
    bool heightUpright = false;  // the height's text runs up along the side
};
LabelPlaces annotationLabelPlaces(QSize photoSize, const MeasurementState& state, const AnnotationTexts& texts);

// The picture an export writes: the photo with drawAnnotations, and below it a band with the
// description and the caption line. A null image when memory is short.
QImage annotatedImage(const QImage& photo, const MeasurementState& state, const AnnotationTexts& texts,
                      const AnnotationWords& words);

enum class ExportResult { Written, Cancelled };

// Why an annotated export could not be written.
enum class ExportFailure {
    WrongName,  // the name ends in none of .png, .jpg, .jpeg
    NoImage,    // no photo is loaded
    NoMemory,   // the annotated copy could not be had
    System,     // the file system's or writer's reason, in detail
};

// The plain English reason, as what() gives it after the file's name: "not enough memory".
QString plainExportReason(ExportFailure failure, const QString& detail);

// A failed export naming its cause; what() is "Unable to write image \"<path>\": <reason>" in
// plain words, for logs; the window words it through tr().
class ExportError : public FileError {
public:
    ExportError(ExportFailure failure, const QString& path, const QString& detail = {});

    ExportFailure failure() const { return failure_; }
    const QString& path() const { return path_; }
    const QString& detail() const { return detail_; }

private:
    ExportFailure failure_;
    QString path_;
    QString detail_;
};

// Writes annotatedImage to path as PNG or JPEG by its extension. A JPEG keeps the photo's
// Exif data (see exifForExport: upright, its new size, no thumbnail) and carries the caption
// and the results as its comment; a PNG carries them as text chunks. The file is
// written under a temporary name in the same folder and renamed at the end, so a failure or
// cancelling leaves no partial file and an existing file as it was. cancel is polled while
// the encoder writes; bytesWritten (when given) counts what has been encoded so far. Takes
// one RGB32 copy of the photo (with the band), and for JPEG the encoded file in memory.
// Throws ExportError naming the file and the reason.
ExportResult writeAnnotatedImage(const QImage& photo, const MeasurementState& state, const AnnotationTexts& texts,
                                 const AnnotationWords& words, const QString& path, const std::atomic<bool>& cancel,
                                 std::atomic<std::int64_t>* bytesWritten = nullptr);
