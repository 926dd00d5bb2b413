#include "files/photofolder.h"

#include <QCollator>
#include <QDir>
#include <QLocale>

#include <algorithm>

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
    const QDir::Filters kinds = QDir::AllEntries | QDir::Hidden | QDir::System;
    for (const char* pattern : {"*.jpg", "*.jpeg", "*.png"}) {
        QStringList names = dir.entryList({QString::fromLatin1(pattern)}, kinds, QDir::NoSort);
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
