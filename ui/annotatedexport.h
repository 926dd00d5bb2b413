#pragma once

#include "core/measurement.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <atomic>
#include <cstdint>

// What is written on an exported photo besides the marks: the results as the window shows
// them ("2000.00 cm"; empty when there is none) and the description.
struct AnnotationTexts {
    QString width;
    QString height;
    QString description;
};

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
// width beside the rectangle's top edge and the height beside its right edge, and the
// description as a caption along the bottom.
void drawAnnotations(QImage& image, const MeasurementState& state, const AnnotationTexts& texts);

enum class ExportResult { Written, Cancelled };

// Writes photo with the annotations to path as PNG or JPEG by its extension. The file is
// written under a temporary name in the same folder and renamed at the end, so a failure or
// cancelling leaves no partial file and an existing file as it was. cancel is polled while
// the encoder writes; bytesWritten (when given) counts what has been written so far. Takes
// one RGB32 copy of the photo. Throws FileError naming the file and the reason.
ExportResult writeAnnotatedImage(const QImage& photo, const MeasurementState& state, const AnnotationTexts& texts,
                                 const QString& path, const std::atomic<bool>& cancel,
                                 std::atomic<std::int64_t>* bytesWritten = nullptr);
