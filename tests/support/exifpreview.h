#pragma once

// Camera-like JPEGs: an Exif segment with the orientation in IFD0 and a small JPEG preview
// in IFD1, padded with black bars to 4:3 as cameras write it for 3:2 photos.

#include "jpegbytes.h"

#include <QByteArray>
#include <QImage>
#include <QPainter>

namespace exifpreview {

using namespace jpegbytes;

// An APP1 Exif segment: IFD0 with the orientation (0: none), IFD1 pointing at preview.
// previewOffsetShift moves the recorded offset off the real one, for damaged files.
inline QByteArray exifWithPreview(int orientation, const QByteArray& preview, bool le = false,
                                  int previewOffsetShift = 0)
{
    QList<IfdEntry> ifd0Entries;
    if (orientation != 0)
        ifd0Entries.append(shortEntry(0x0112, orientation, le));
    const int ifd0Size = 2 + 12 * int(ifd0Entries.size()) + 4;
    const int ifd1Offset = 8 + ifd0Size;
    const int previewOffset = ifd1Offset + 2 + 2 * 12 + 4;
    const QByteArray ifd0 = ifd(ifd0Entries, le, -1, order32(ifd1Offset, le));
    const QByteArray ifd1 = ifd({longEntry(0x0201, previewOffset + previewOffsetShift, le),
                                 longEntry(0x0202, preview.size(), le)},
                                le);
    return segment(0xE1, exifId + tiffHeader(le, 8) + ifd0 + ifd1 + preview);
}

// photo scaled into a 160 x 120 preview; a photo of another shape than 4:3 sits between
// black bars, as cameras pad it.
inline QImage paddedPreview(const QImage& photo, QSize size = QSize(160, 120))
{
    QImage preview(size, QImage::Format_RGB32);
    preview.fill(Qt::black);
    const QImage content = photo.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QPainter painter(&preview);
    painter.drawImage((size.width() - content.width()) / 2, (size.height() - content.height()) / 2, content);
    return preview;
}

// A JPEG of photo as stored, with orientation and a padded preview of it as a camera writes.
inline QByteArray cameraJpeg(const QImage& photo, int orientation, int quality = 90,
                             QSize previewSize = QSize(160, 120))
{
    const QByteArray preview = encodedImage(paddedPreview(photo, previewSize), "JPEG", 85);
    return spliceAfterSoi(encodedImage(photo, "JPEG", quality), exifWithPreview(orientation, preview));
}

}  // namespace exifpreview
