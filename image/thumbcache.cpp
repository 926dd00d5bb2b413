#include "image/thumbcache.h"

#include "core/thumbgrid.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QTemporaryFile>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char UriKey[] = "Thumb::URI";
constexpr char MTimeKey[] = "Thumb::MTime";

// Makes folder and any missing parent, each new one private to the user as the standard asks.
bool makePrivateFolder(const QString& folder)
{
    const QString clean = QDir::cleanPath(folder);
    qsizetype from = 1;
    for (;;) {
        const qsizetype slash = clean.indexOf(QLatin1Char('/'), from);
        const QString part = slash < 0 ? clean : clean.left(slash);
        if (::mkdir(QFile::encodeName(part).constData(), 0700) != 0 && errno != EEXIST)
            return false;
        if (slash < 0)
            break;
        from = slash + 1;
    }
    return QFileInfo(clean).isDir();
}

}  // namespace

ThumbnailCache ThumbnailCache::standard(double devicePixelRatio)
{
    QString base = qEnvironmentVariable("XDG_CACHE_HOME");
    // A relative value is invalid by the base-directory rules and is ignored.
    if (base.isEmpty() || !QDir::isAbsolutePath(base)) {
        const QString home = QDir::homePath();
        if (home.isEmpty())
            return ThumbnailCache();
        base = home + QStringLiteral("/.cache");
    }
    // The largest cell side in device pixels decides which size serves it.
    const double cellSide = std::max(ThumbBoxWidth, ThumbBoxHeight) * devicePixelRatio;
    if (std::isfinite(cellSide) && cellSide > LargeSize)
        return ThumbnailCache(base + QStringLiteral("/thumbnails/x-large"), XLargeSize);
    return ThumbnailCache(base + QStringLiteral("/thumbnails/large"), LargeSize);
}

ThumbnailCache::ThumbnailCache(QString folder, int maxSide)
    : folder_(std::move(folder))
    , maxSide_(maxSide)
{
}

QByteArray ThumbnailCache::fileUri(const QString& photoPath)
{
    return QUrl::fromLocalFile(QDir::cleanPath(QFileInfo(photoPath).absoluteFilePath())).toEncoded();
}

QString ThumbnailCache::entryPath(const QString& photoPath) const
{
    const QByteArray md5 = QCryptographicHash::hash(fileUri(photoPath), QCryptographicHash::Md5).toHex();
    return folder_ + QLatin1Char('/') + QString::fromLatin1(md5) + QStringLiteral(".png");
}

QImage ThumbnailCache::read(const QString& photoPath, std::int64_t mtimeSeconds) const
{
    if (!enabled())
        return {};
    // Opened without blocking and checked to be a regular file before anything is read: a
    // FIFO put at an entry's name would otherwise stop the worker in open() for good.
    const int fd = ::open(QFile::encodeName(entryPath(photoPath)).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return {};
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return {};
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return {};
    }
    QImageReader reader(&file, "png");
    reader.setAutoTransform(false);
    // QImageReader::text() cannot look up keys holding "::" before the read, so the entry is
    // decoded first; entries are small.
    QImage image;
    if (!reader.read(&image) || image.isNull())
        return {};
    if (image.text(QLatin1String(UriKey)).toUtf8() != fileUri(photoPath))
        return {};
    bool ok = false;
    const qint64 mtime = image.text(QLatin1String(MTimeKey)).trimmed().toLongLong(&ok);
    if (!ok || mtime != mtimeSeconds)
        return {};
    return image;
}

bool ThumbnailCache::write(const QString& photoPath, std::int64_t mtimeSeconds, const QImage& upright) const
{
    if (!enabled() || upright.isNull() || !makePrivateFolder(folder_))
        return false;
    // QTemporaryFile creates the file with mode 0600, which the standard asks for.
    QTemporaryFile temp(folder_ + QStringLiteral("/.mirelta-XXXXXX.png"));
    if (!temp.open())
        return false;
    {
        // The keys go on the image: QImageWriter::setText would split them at their "::".
        QImage entry = upright;
        entry.setText(QLatin1String(UriKey), QString::fromUtf8(fileUri(photoPath)));
        entry.setText(QLatin1String(MTimeKey), QString::number(mtimeSeconds));
        entry.setText(QStringLiteral("Software"), QStringLiteral("Mirelta"));
        QImageWriter writer(&temp, "png");
        // Qt maps quality 89 to zlib level 1: several times quicker than the default on
        // photos, for entries a little larger.
        writer.setQuality(89);
        if (!writer.write(entry))
            return false;
    }
    if (!temp.flush())
        return false;
    temp.close();
    // rename() replaces an older entry in one step; on failure the temporary file goes.
    if (std::rename(QFile::encodeName(temp.fileName()).constData(),
                    QFile::encodeName(entryPath(photoPath)).constData()) != 0)
        return false;
    temp.setAutoRemove(false);
    return true;
}

bool photoModificationTime(const QString& photoPath, std::int64_t& seconds)
{
    struct stat st {};
    if (::stat(QFile::encodeName(photoPath).constData(), &st) != 0)
        return false;
    seconds = static_cast<std::int64_t>(st.st_mtim.tv_sec);
    return true;
}

bool photoModificationTime(int fd, std::int64_t& seconds)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return false;
    seconds = static_cast<std::int64_t>(st.st_mtim.tv_sec);
    return true;
}
