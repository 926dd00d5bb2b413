#pragma once

#include "files/safewrite.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

inline constexpr const char* SettingsSection = "Settings";
inline constexpr const char* LastFolderKey = "LastFolder";

// LastFolder of section Settings, "" when the file, section or key is missing.
// Throws FileError("Unable to open file \"<path>\": <cause>") when the file exists but cannot be read.
std::string readSettings(const std::string& settingsPath);

// Rewrites the settings file with LastFolder = folder, keeping everything else in it.
// Throws FileError on any failure; the old file survives.
void writeSettings(const std::string& settingsPath, const std::string& folder);

// The same, with a probe that watches (and in tests may fail) the write of the new file.
void writeSettings(const std::string& settingsPath, const std::string& folder, const WriteProbe& probe);

// The unit lengths and areas are shown in: its key ("mm", "cm", "m", "in", "ft-in") in
// section Settings; "" when the file or the key is missing. Throws FileError as readSettings does.
inline constexpr const char* LengthUnitKey = "LengthUnit";
std::string readLengthUnitKey(const std::string& settingsPath);
// Stores key, keeping everything else in the file. Throws FileError as writeSettings does.
void writeLengthUnitKey(const std::string& settingsPath, const std::string& key);

// The photos opened last, most recent first, in a section of their own: Photo1=... Photo10=...
inline constexpr const char* RecentSection = "RecentPhotos";
inline constexpr std::size_t MaxRecentPhotos = 10;

struct RecentPhotos {
    std::vector<std::string> photos;   // those still there, most recent first, no two alike
    std::vector<std::string> dropped;  // those that have gone, for the caller to tell of
};

// The recent photos of the settings file; a photo for which exists is false is dropped (and
// named in dropped), as are repeats and empty entries. Throws FileError as readSettings does.
RecentPhotos readRecentPhotos(const std::string& settingsPath,
                              const std::function<bool(const std::string&)>& exists = regularFileExists);

// photos with photo put first: an earlier entry of it goes, and the list keeps ten.
std::vector<std::string> withRecentPhoto(std::vector<std::string> photos, const std::string& photo);

// Rewrites the recent photos' section with photos (at most ten kept), keeping everything else.
// Throws FileError as writeSettings does.
void writeRecentPhotos(const std::string& settingsPath, const std::vector<std::string>& photos);

// The main window's place on screen, in a section of its own. Position and size are of the
// window's normal (not maximised) geometry, the area inside its frame, in logical pixels.
inline constexpr const char* WindowSection = "Window";

struct WindowGeometry {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool maximized = false;
    std::vector<int> splitterSizes;  // empty: the splitter keeps its first-start layout
};

// The stored geometry; none when the section is missing or any of X, Y, Width, Height is
// missing or not a number (width and height above zero), so the window keeps its first-start
// layout. A bad Splitter entry alone leaves splitterSizes empty. Throws FileError as readSettings does.
std::optional<WindowGeometry> readWindowGeometry(const std::string& settingsPath);

// Stores geometry, keeping everything else in the file. Throws FileError as writeSettings does.
void writeWindowGeometry(const std::string& settingsPath, const WindowGeometry& geometry);

// The errors a photo's inputs count where its record tells none, one standard deviation
// each, in a section of their own: DistanceError in metres, KValueError as a share of K.
inline constexpr const char* ErrorsSection = "Errors";

struct DefaultInputErrors {
    double distanceM = 0.01;
    double kRelative = 0.005;
    double referenceCm = 0.1;  // ReferenceTolerance: a typed reference's sides, cm
};

// The stored defaults; each one missing, or not a number of at least 0, stays as built in.
// Throws FileError as readSettings does.
DefaultInputErrors readDefaultInputErrors(const std::string& settingsPath);

// Whether the current user may write at path (effective ids; a read-only mount counts).
bool canWritePath(const std::string& path);

// Where the settings file lives: beside the executable, named like it with ".ini", where that
// folder (and the file, if it exists) can be written, as in a build folder or a portable copy.
// Elsewhere, as in a system-wide install, the same name in userConfigFolder, so the folder is
// still remembered. An empty userConfigFolder keeps the file beside the executable.
std::string settingsPathFor(const std::string& executablePath, const std::string& userConfigFolder,
                            const std::function<bool(const std::string&)>& canWrite = canWritePath);

// The user's configuration folder for this program (~/.config/mirelta on Linux); "" when the
// system names none.
std::string userConfigFolder();

// The lens correction the user chose for the photos of a folder, in a section of its own:
// Folder1=<folder> with Choice1=<choice>, and so on. A choice is "none" or "profile:<name>";
// "" (no entry) leaves the choice to the photo's own data.
inline constexpr const char* LensSection = "LensCorrection";
// Throws FileError as readSettings does.
std::string readFolderLensChoice(const std::string& settingsPath, const std::string& folder);
// Stores choice for folder, removing the folder's entry for ""; keeps everything else.
// Throws FileError as writeSettings does.
void writeFolderLensChoice(const std::string& settingsPath, const std::string& folder, const std::string& choice);

// What the calibration dialog was last run with, in a section of its own: Pattern (its name,
// as --pattern takes it), Columns, Rows and Spacing (cm).
inline constexpr const char* CalibrationSection = "Calibration";

struct CalibrationSettings {
    std::string pattern;
    int columns = 0;
    int rows = 0;
    double spacingCm = 0.0;
};

// The stored settings; none when the section is missing or a value is missing or not a
// number (columns and rows from 2, spacing above 0). Throws FileError as readSettings does.
std::optional<CalibrationSettings> readCalibrationSettings(const std::string& settingsPath);
// Stores them, keeping everything else in the file. Throws FileError as writeSettings does.
void writeCalibrationSettings(const std::string& settingsPath, const CalibrationSettings& settings);
