#pragma once

#include <QString>
#include <QStringList>

// The photo suffixes the program knows, lower case without the dot, in the order the browser
// lists them: jpg, jpeg, png, heic, heif, hif, avif, webp, tif, tiff. Which reader a file gets
// is decided by its content; the names only pick which files are offered as photos.
const QStringList& photoSuffixes();

// The MIME types of those photos, as the desktop entry offers the program for them.
const QStringList& photoMimeTypes();

// "*.jpg *.jpeg ... *.JPG *.JPEG ...": the suffixes as a file dialog's filter pattern, in both
// letter cases.
QString photoFilterPattern();

// Whether a file's name ends in one of the photo suffixes (any letter case).
bool hasPhotoSuffix(const QString& name);

// The photos of one folder as the browser and the report list them: its entries of each
// photo suffix in the order above (any letter case), each suffix's names in the order a file manager
// shows them (letter case ignored, digits by value: IMG_2 before IMG_10), as folder + "/" +
// name. A missing or unreadable folder lists nothing. The folder path is used as given, so
// one that ends in "/" gives paths with "//", which open all the same.
QStringList listPhotoFiles(const QString& folder);

// The photo after (step 1) or before (step -1) photo in its folder's list, by the list above;
// "" at either end, or when photo is not in the list (gone, or not a photo by its name).
QString neighbourPhoto(const QString& photo, int step);

// A photo the folder holds that Qt cannot name: its bytes are not text in the file-name
// encoding (UTF-8), so QDir leaves it out and no QString path opens it.
struct UnnamedPhoto {
    QString printableName;  // the name with each byte that is not UTF-8 written as \xNN
    QString reason;
};

// The entries of folder with a photo's extension whose names Qt cannot represent, in byte
// order of their names; what listPhotoFiles cannot list. Empty for a missing folder.
QList<UnnamedPhoto> unnamedPhotos(const QString& folder);

// Whether an argument's bytes survive the trip through a QString unchanged.
bool isRepresentableName(const QByteArray& name);

// bytes with every byte that is not part of valid UTF-8 (and every control character and
// backslash) written as \xNN or \\, for printing.
QString printableName(const QByteArray& bytes);

// The reason given for a name that Qt cannot represent.
QString unrepresentableNameReason();
