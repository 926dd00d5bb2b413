#pragma once

#include <QImage>
#include <QString>

#include <cstdint>

// One size of the freedesktop.org shared thumbnail cache: one PNG per photo named by the MD5
// of its file URI, holding the URI and the photo's modification time, so file managers and
// this program reuse each other's thumbnails. Thumbnails are stored upright, their longest
// side at most maxSide. Every failure here is a miss or a skipped write, never an error.
class ThumbnailCache {
public:
    static constexpr int LargeSize = 256;    // thumbnails/large
    static constexpr int XLargeSize = 512;   // thumbnails/x-large

    // The cache under $XDG_CACHE_HOME (or ~/.cache when unset) whose size covers a browser
    // cell at devicePixelRatio: .../thumbnails/large, or x-large on a high-density screen.
    static ThumbnailCache standard(double devicePixelRatio = 1.0);

    explicit ThumbnailCache(QString folder = {}, int maxSide = LargeSize);

    const QString& folder() const { return folder_; }
    int maxSide() const { return maxSide_; }
    bool enabled() const { return !folder_.isEmpty(); }

    // "file:///..." for the photo's absolute path, percent-encoded.
    static QByteArray fileUri(const QString& photoPath);

    // The entry's path for a photo: <folder>/<md5 of the URI>.png.
    QString entryPath(const QString& photoPath) const;

    // The cached thumbnail when its URI and modification time match the photo's; null image
    // otherwise (absent, stale, damaged, or anything but a regular file: a FIFO or a device
    // there is refused at once, never waited on).
    QImage read(const QString& photoPath, std::int64_t mtimeSeconds) const;

    // Stores upright (at most LargeSize on either side) for the photo: a temporary file in the
    // folder, then a rename, so readers never see half an entry. False when it could not.
    bool write(const QString& photoPath, std::int64_t mtimeSeconds, const QImage& upright) const;

private:
    QString folder_;
    int maxSide_ = LargeSize;
};

// The photo's modification time in whole seconds, as Thumb::MTime holds it; false when the
// file cannot be examined.
bool photoModificationTime(const QString& photoPath, std::int64_t& seconds);

// The same for a photo already open as fd.
bool photoModificationTime(int fd, std::int64_t& seconds);
