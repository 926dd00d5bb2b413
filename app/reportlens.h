#pragma once

#include "files/folderreport.h"

#include <string>
#include <vector>

// The lens of each photo of a report, as the window would choose it: a profile of the user's
// that fits the photo, else the lens database, else none; K from the record, else from the
// photo's Exif data, or the profile's own. The profiles are read once here and the lens
// database on the first photo that needs it; the chooser may be called from any thread.
// forcedProfilePath, when not empty, names a profile that every photo uses (where it can be
// scaled to the photo); it throws FileError when that profile cannot be read. Profiles of the
// folder that cannot be read are left out and their messages added to errors. Otherwise
// each photo's folder's choice in the settings file at settingsPath (when given) applies, as
// it does in the window.
LensChooser reportLensChooser(const std::string& profileFolder, const std::string& forcedProfilePath,
                              std::vector<std::string>& errors, const std::string& settingsPath = {});
