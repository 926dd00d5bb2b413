#pragma once

// Whole files as test fixtures: written in one go, read back in one go.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <QtGlobal>

namespace testsupport {

// The whole file, or "<unreadable>" when it cannot be opened, so that a comparison with
// expected content (even empty content) fails instead of passing on a missing file.
inline QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Makes (or empties) the file and writes content as all of it; false when the file cannot
// be opened or not every byte was written. Use as QVERIFY(writeFile(...)) in a test.
inline bool writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// Writes content as the file name in dir and returns its path, for call sites that need the
// path as a value; a fixture that cannot be written ends the run.
inline QString writeFileIn(const QTemporaryDir& dir, const QString& name, const QByteArray& content)
{
    const QString path = dir.filePath(name);
    if (!writeFile(path, content))
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

// What a failure row names in dir: a folder when content is null, nothing (a missing file)
// when it is empty, else a file holding content. Returns the entry's path, or "" when the
// folder or file cannot be made.
inline QString makeNamedEntry(const QTemporaryDir& dir, const QString& name, const QByteArray& content)
{
    const QString path = dir.filePath(name);
    if (content.isNull())
        return QDir(dir.path()).mkpath(name) ? path : QString();
    if (!content.isEmpty() && !writeFile(path, content))
        return {};
    return path;
}

// utf8 text as a UTF-16 file would hold it: the byte-order mark, then every code unit in the
// chosen byte order.
inline QByteArray utf16(const QByteArray& utf8, bool bigEndian)
{
    QByteArray out = bigEndian ? QByteArray("\xFE\xFF") : QByteArray("\xFF\xFE");
    for (const char16_t unit : QString::fromUtf8(utf8).toStdU16String()) {
        const char high = static_cast<char>(unit >> 8);
        const char low = static_cast<char>(unit & 0xFF);
        out += bigEndian ? high : low;
        out += bigEndian ? low : high;
    }
    return out;
}

}  // namespace testsupport
