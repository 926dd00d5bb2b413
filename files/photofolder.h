#pragma once

#include <QString>
#include <QStringList>

// The photos of one folder as the browser and the report list them: its .jpg, then .jpeg,
// then .png entries (any letter case), each pattern's names in the order a file manager
// shows them (letter case ignored, digits by value: IMG_2 before IMG_10), as folder + "/" +
// name. A missing or unreadable folder lists nothing. The folder path is used as given, so
// one that ends in "/" gives paths with "//", which open all the same.
QStringList listPhotoFiles(const QString& folder);
