/*
 * Lists a folder's photos in the order users see, steps from one photo to its neighbour, and
 * reports entries whose names Qt cannot hold. One suffix table feeds the dialog pattern, the name
 * tests and the listing, so a new suffix is added there, with its MIME type beside it. Ordinary
 * names travel as QString through QDir, while unnamedPhotos reads raw bytes with readdir and keeps
 * just those that fail the round trip through QString. Apart from the two constant tables nothing
 * is kept between calls, so each listing reflects the folder at that moment.
 */
#include "files/photofolder.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <algorithm>
#include <memory>

#include <dirent.h>

const QStringList& photoSuffixes()
{
    static const QStringList suffixes = {
        QStringLiteral("jpg"),  QStringLiteral("jpeg"), QStringLiteral("png"),  QStringLiteral("heic"),
        QStringLiteral("heif"), QStringLiteral("hif"),  QStringLiteral("avif"), QStringLiteral("webp"),
        QStringLiteral("tif"),  QStringLiteral("tiff"),
    };
    return suffixes;
}

const QStringList& photoMimeTypes()
{
    static const QStringList types = {
        QStringLiteral("image/jpeg"), QStringLiteral("image/png"),  QStringLiteral("image/heic"),
        QStringLiteral("image/heif"), QStringLiteral("image/avif"), QStringLiteral("image/webp"),
        QStringLiteral("image/tiff"),
    };
    return types;
}

QString photoFilterPattern()
{
    QStringList patterns;
    for (const QString& suffix : photoSuffixes())
        patterns << QStringLiteral("*.") + suffix;
    for (const QString& suffix : photoSuffixes())
        patterns << QStringLiteral("*.") + suffix.toUpper();
    return patterns.join(QLatin1Char(' '));
}

bool hasPhotoSuffix(const QString& name)
{
    // Only the text after the last dot counts: "a.jpg.txt" gives "txt" and fails, ".jpg" passes,
    // and a name without a dot gives -1.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot >= 0 && photoSuffixes().contains(name.mid(dot + 1).toLower());
}

QStringList listPhotoFiles(const QString& folder)
{
    // Directory order on Linux is arbitrary; users expect names in order. Qt's C locale
    // collates by code point and has no numeric mode, so there the English rules stand in.
    const QLocale locale;
    QCollator collator(locale.language() == QLocale::C ? QLocale(QLocale::English) : locale);
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);

    QStringList paths;
    const QDir dir(folder);
    // System also brings in broken symbolic links, and AllEntries brings in folders, so an entry
    // with a photo's name is listed whatever it is.
    const QDir::Filters kinds = QDir::AllEntries | QDir::Hidden | QDir::System;
    for (const QString& suffix : photoSuffixes()) {
        // QDir matches name filters without regard to case unless told otherwise, so "*.jpg" also
        // finds "A.JPG". The sort below sets the order, hence NoSort.
        QStringList names = dir.entryList({QStringLiteral("*.") + suffix}, kinds, QDir::NoSort);
        // Names equal to the collator (a.JPG, A.jpg) keep a fixed order by their code points.
        std::sort(names.begin(), names.end(), [&](const QString& a, const QString& b) {
            const int c = collator.compare(a, b);
            return c != 0 ? c < 0 : a < b;
        });
        for (const QString& name : names)
            paths.append(folder + QLatin1Char('/') + name);
    }
    return paths;
}

QString neighbourPhoto(const QString& photo, int step)
{
    const QFileInfo info(photo);
    const QStringList photos = listPhotoFiles(info.path());
    const QString name = info.fileName();
    // Compares bare names because the listed paths are rebuilt from info.path() and may be spelled
    // differently from photo: "p.jpg" is listed as "./p.jpg".
    const auto it = std::find_if(photos.begin(), photos.end(),
                                 [&](const QString& path) { return QFileInfo(path).fileName() == name; });
    if (it == photos.end())
        return {};
    // The ends do not wrap: with three photos, step 1 from index 2 gives 3, which is out of range
    // and yields "".
    const qsizetype next = (it - photos.begin()) + step;
    return next >= 0 && next < photos.size() ? photos[next] : QString();
}

bool isRepresentableName(const QByteArray& name)
{
    // Decoding turns an invalid byte into U+FFFD, which encodes as EF BF BD, so such a name comes
    // back changed.
    return QFile::encodeName(QFile::decodeName(name)) == name;
}

namespace {

// Length of the valid UTF-8 sequence at bytes[i], 0 when there is none.
qsizetype utf8SequenceLength(const QByteArray& bytes, qsizetype i)
{
    const auto byte = [&](qsizetype k) { return static_cast<unsigned char>(bytes[k]); };
    const unsigned char lead = byte(i);
    qsizetype length = 0;
    char32_t code = 0;
    if (lead < 0x80)
        return 1;
    // C0 and C1 could only start overlong forms, F5 and up would pass U+10FFFF, and 80 to BF only
    // continue a sequence.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
    } else {
        return 0;
    }
    // Must precede the loop, which would otherwise read past the end when a name stops in
    // mid-sequence.
    if (i + length > bytes.size())
        return 0;
    for (qsizetype k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
        // Each continuation byte adds six bits: C3 A9 starts as 3 and becomes 3 * 64 + 0x29 =
        // 0xE9.
        code = (code << 6) | (byte(i + k) & 0x3F);
    }
    // Rejects overlong forms, such as E0 80 80 for 0, and UTF-16 surrogates, such as ED A0 80 for
    // U+D800.
    const char32_t smallest = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
    if (code < smallest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

bool hasPhotoExtension(const QByteArray& name)
{
    const QByteArray lower = name.toLower();  // ASCII only: the extensions are ASCII
    for (const QString& suffix : photoSuffixes())
        if (lower.endsWith('.' + suffix.toLatin1()))
            return true;
    return false;
}

}  // namespace

QString printableName(const QByteArray& bytes)
{
    QString out;
    for (qsizetype i = 0; i < bytes.size();) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        const qsizetype length = utf8SequenceLength(bytes, i);
        // Steps over one byte only, so that a valid sequence right after a bad byte is still read:
        // FF 41 prints as "\xffA".
        if (length == 0 || c < 0x20 || c == 0x7F) {
            out += QStringLiteral("\\x%1").arg(c, 2, 16, QLatin1Char('0'));
            ++i;
        } else if (c == '\\') {
            // Doubled so that a name really containing the characters "\xff" prints differently
            // from one holding the byte FF.
            out += QStringLiteral("\\\\");
            ++i;
        } else {
            out += QString::fromUtf8(bytes.constData() + i, length);
            i += length;
        }
    }
    return out;
}

QString unrepresentableNameReason()
{
    return QStringLiteral("the name is not valid UTF-8, so it cannot be opened; rename it");
}

QList<UnnamedPhoto> unnamedPhotos(const QString& folder)
{
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(QFile::encodeName(folder).constData()), ::closedir);
    if (!dir)
        return {};
    QList<QByteArray> names;
    while (const dirent* entry = ::readdir(dir.get())) {
        // Copies the bytes, since the next readdir may overwrite the entry.
        const QByteArray name(entry->d_name);
        if (hasPhotoExtension(name) && !isRepresentableName(name))
            names.append(name);
    }
    std::sort(names.begin(), names.end());
    QList<UnnamedPhoto> photos;
    for (const QByteArray& name : names)
        photos.append({printableName(name), unrepresentableNameReason()});
    return photos;
}
