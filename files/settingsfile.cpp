/*
 * Keeps the program's remembered choices (last folder, length unit, recent photos, window place,
 * input errors, lens corrections, calibration) in sections of one INI file, and picks where that
 * file lives. Readers parse the file through loadSettings and check what they find, so a missing
 * or malformed value becomes a default, an empty string or no result. Writers hand a change to
 * updateSettings, which loads the document, applies the change in memory and replaces the file as
 * a whole. Lens choices alone are cached between calls, in one process-wide object guarded by
 * lensChoicesLock, and updateSettings drops that cache around each write.
 */
#include "files/settingsfile.h"

#include "files/fileerror.h"
#include "files/inidocument.h"
#include "files/paths.h"

#include <QStandardPaths>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <unordered_map>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The choices of the settings file read last, kept while its size and modification time stay:
// the window asks at every opening of a photo, and a long file costs its reading each time.
struct LensChoices {
    std::string path;
    // -1 stands for an empty cache; readFolderLensChoice does not accept a negative size as a
    // match, so this state leads to a fresh read.
    long long size = -1;
    long long modifiedNs = -1;
    std::unordered_map<std::string, std::string> byFolder;  // the first entry of a folder
};
// Not recursive: code that holds it must not call forgetLensChoices or updateSettings, or it would
// wait for itself.
std::mutex lensChoicesLock;
LensChoices lensChoices;

// The file's size and modification time, or -1 and -1 when it cannot be stated.
std::pair<long long, long long> fileStamp(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return {-1, -1};
    // Seconds and nanoseconds are joined into one number, so 2 s and 5 ns give 2000000005 and two
    // writes within the same second can still differ.
    return {(long long)st.st_size, (long long)st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec};
}

// Empties the cache if it belongs to this settings file; a cache of another path stays.
void forgetLensChoices(const std::string& settingsPath)
{
    const std::lock_guard<std::mutex> hold(lensChoicesLock);
    if (lensChoices.path == settingsPath)
        lensChoices = {};
}

// The settings as they stand on disk; an empty document when there is no file.
IniDocument loadSettings(const std::string& settingsPath)
{
    // Tested first so that a first start without a file gives defaults, while a file that is there
    // but cannot be read throws.
    if (!regularFileExists(settingsPath))
        return {};
    std::string bytes;
    int errnoValue = 0;
    if (!readWholeFile(settingsPath, bytes, errnoValue))
        throw FileError(openFileErrorText(settingsPath, errnoValue));
    return IniDocument::parse(bytes);
}

// Creates folder and its missing parents. An empty name means the current folder and needs
// nothing.
void ensureFolder(const std::string& folder)
{
    if (folder.empty())
        return;
    std::error_code ec;
    if (std::filesystem::is_directory(folder, ec))
        return;
    std::filesystem::create_directories(folder, ec);
    // Looks at the folder again instead of trusting the return value, which is false also when the
    // folder was already there.
    if (ec || !std::filesystem::is_directory(folder, ec))
        throw FileError("Could not create directory \"" + folder + "\"");
}

// Reads the file afresh, changes it and writes it back, so what others wrote since survives.
void updateSettings(const std::string& settingsPath, const std::function<void(IniDocument&)>& change,
                    const WriteProbe& probe = WriteProbe())
{
    // An unreadable file throws here, before anything is written, so it is not replaced by a
    // document holding just the new value.
    IniDocument settings = loadSettings(settingsPath);
    change(settings);
    // Has to come before the replacement, whose temporary file is created in this same folder.
    ensureFolder(folderOfPath(settingsPath));
    // A rewrite within the clock's tick may keep the size and the time.
    forgetLensChoices(settingsPath);
    replaceFileContents(settingsPath, settings.toBytes(), probe);
    // Needed a second time: a reader that came between the first call and the rename may have
    // cached the old content again.
    forgetLensChoices(settingsPath);
}

// Indexes count from 0 and keys from 1, so index 0 is "Photo1".
std::string recentKey(std::size_t index) { return "Photo" + std::to_string(index + 1); }

// Accepts text that is a whole decimal number and nothing more: "-12" gives -12, while "", " 12",
// "12px" and a value too large for int give none.
std::optional<int> parseInt(std::string_view text)
{
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

}  // namespace

std::string readSettings(const std::string& settingsPath)
{
    return loadSettings(settingsPath).value(SettingsSection, LastFolderKey).value_or(std::string());
}

std::string readLengthUnitKey(const std::string& settingsPath)
{
    return loadSettings(settingsPath).value(SettingsSection, LengthUnitKey).value_or(std::string());
}

void writeLengthUnitKey(const std::string& settingsPath, const std::string& key)
{
    updateSettings(settingsPath, [&](IniDocument& settings) { settings.setValue(SettingsSection, LengthUnitKey, key); });
}

void writeSettings(const std::string& settingsPath, const std::string& folder)
{
    writeSettings(settingsPath, folder, WriteProbe());
}

void writeSettings(const std::string& settingsPath, const std::string& folder, const WriteProbe& probe)
{
    updateSettings(
        settingsPath, [&](IniDocument& settings) { settings.setValue(SettingsSection, LastFolderKey, folder); }, probe);
}

// Walks the ten numbered keys in order, so the result keeps the stored order, and sorts each photo
// into photos or dropped by asking exists.
RecentPhotos readRecentPhotos(const std::string& settingsPath, const std::function<bool(const std::string&)>& exists)
{
    const IniDocument settings = loadSettings(settingsPath);
    RecentPhotos recent;
    for (std::size_t i = 0; i < MaxRecentPhotos; ++i) {
        const std::string photo = settings.value(RecentSection, recentKey(i)).value_or(std::string());
        // A gap is skipped and does not end the list: with Photo1 and Photo3 alone, both are read.
        if (photo.empty() || std::find(recent.photos.begin(), recent.photos.end(), photo) != recent.photos.end())
            continue;
        (exists(photo) ? recent.photos : recent.dropped).push_back(photo);
    }
    return recent;
}

std::vector<std::string> withRecentPhoto(std::vector<std::string> photos, const std::string& photo)
{
    // Removing the earlier entry before inserting moves a known photo to the front: a, b, c with b
    // gives b, a, c.
    photos.erase(std::remove(photos.begin(), photos.end(), photo), photos.end());
    photos.insert(photos.begin(), photo);
    if (photos.size() > MaxRecentPhotos)
        photos.resize(MaxRecentPhotos);
    return photos;
}

void writeRecentPhotos(const std::string& settingsPath, const std::vector<std::string>& photos)
{
    updateSettings(settingsPath, [&](IniDocument& settings) {
        // Runs over all ten keys, not just those in use: with three photos, Photo4 to Photo10 are
        // removed, or old entries would come back at the next read.
        for (std::size_t i = 0; i < MaxRecentPhotos; ++i) {
            if (i < photos.size())
                settings.setValue(RecentSection, recentKey(i), photos[i]);
            else
                settings.removeValue(RecentSection, recentKey(i));
        }
    });
}

DefaultInputErrors readDefaultInputErrors(const std::string& settingsPath)
{
    const IniDocument settings = loadSettings(settingsPath);
    DefaultInputErrors errors;
    // Overwrites value when the key holds a usable number; otherwise the built-in default already
    // in errors stays.
    const auto take = [&](const char* key, double& value) {
        const std::optional<std::string> text = settings.value(ErrorsSection, key);
        double number = 0.0;
        if (text && !text->empty()) {
            const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), number);
            // The whole text must be used up, so "0.02" counts and "0.02m" does not. isfinite is
            // needed because from_chars also reads "inf" and "nan".
            if (ec == std::errc() && end == text->data() + text->size() && std::isfinite(number) && number >= 0)
                value = number;
        }
    };
    take("DistanceError", errors.distanceM);
    take("KValueError", errors.kRelative);
    take("ReferenceTolerance", errors.referenceCm);
    return errors;
}

std::optional<WindowGeometry> readWindowGeometry(const std::string& settingsPath)
{
    const IniDocument settings = loadSettings(settingsPath);
    const auto number = [&](const char* key) {
        const std::optional<std::string> text = settings.value(WindowSection, key);
        return text ? parseInt(*text) : std::nullopt;
    };
    const auto x = number("X"), y = number("Y"), width = number("Width"), height = number("Height");
    // X and Y may be negative, as on a screen left of or above the main one; a width or height of
    // 0 or less rejects the whole geometry.
    if (!x || !y || !width || !height || *width <= 0 || *height <= 0)
        return std::nullopt;
    // A missing or malformed Maximized counts as 0, and any other number than 0 as maximized.
    WindowGeometry geometry{*x, *y, *width, *height, number("Maximized").value_or(0) != 0, {}};
    const std::string splitter = settings.value(WindowSection, "Splitter").value_or(std::string());
    // Splits at the commas. "300,700" gives 300 from positions 0 to 3, then start is 4 and the end
    // is 7, giving 700; start becomes 8, past the size, and the loop ends. The <= lets "300,"
    // reach one more, empty piece, which is then rejected.
    for (std::size_t start = 0; !splitter.empty() && start <= splitter.size();) {
        // Without a further comma, find returns npos, and min turns that into the end of the text.
        const std::size_t comma = std::min(splitter.find(',', start), splitter.size());
        const std::optional<int> size = parseInt(std::string_view(splitter).substr(start, comma - start));
        // One bad size discards them all, since a partial list would not fit the splitter's panes.
        if (!size || *size < 0) {
            geometry.splitterSizes.clear();
            break;
        }
        geometry.splitterSizes.push_back(*size);
        start = comma + 1;
    }
    return geometry;
}

void writeWindowGeometry(const std::string& settingsPath, const WindowGeometry& geometry)
{
    std::string splitter;
    for (const int size : geometry.splitterSizes) {
        // The text is empty just before the first size, so commas stand between sizes and none
        // leads or trails; the reader would reject a trailing one.
        if (!splitter.empty())
            splitter += ',';
        splitter += std::to_string(size);
    }
    updateSettings(settingsPath, [&](IniDocument& settings) {
        settings.setValue(WindowSection, "X", std::to_string(geometry.x));
        settings.setValue(WindowSection, "Y", std::to_string(geometry.y));
        settings.setValue(WindowSection, "Width", std::to_string(geometry.width));
        settings.setValue(WindowSection, "Height", std::to_string(geometry.height));
        settings.setValue(WindowSection, "Maximized", geometry.maximized ? "1" : "0");
        // Removing the key keeps an older layout from surviving when there are no sizes to store.
        if (splitter.empty())
            settings.removeValue(WindowSection, "Splitter");
        else
            settings.setValue(WindowSection, "Splitter", splitter);
    });
}

// Gives false for a path that does not exist too, so callers must check existence first where a
// missing file is acceptable.
bool canWritePath(const std::string& path)
{
    return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
}

std::string settingsPathFor(const std::string& executablePath, const std::string& userConfigFolder,
                            const std::function<bool(const std::string&)>& canWrite)
{
    const std::string besideExecutable = changeExtension(executablePath, ".ini");
    if (userConfigFolder.empty())
        return besideExecutable;
    const std::string folder = folderOfPath(besideExecutable);
    // A file not yet there is no obstacle, as it can be created if the folder is writable.
    const bool fileWritable = !regularFileExists(besideExecutable) || canWrite(besideExecutable);
    // The folder must be writable even when the file is, because saving puts a temporary file
    // beside it and renames that. An empty folder name is tested as ".".
    if (canWrite(folder.empty() ? std::string(".") : folder) && fileWritable)
        return besideExecutable;
    // Keeps the bare file name: "/opt/app/tool.ini" becomes "tool.ini" inside userConfigFolder.
    const std::size_t slash = besideExecutable.find_last_of('/');
    const std::string fileName = slash == std::string::npos ? besideExecutable : besideExecutable.substr(slash + 1);
    return userConfigFolder + "/" + fileName;
}

// Qt derives this folder from the application's name, so that has to be set before the call. The
// folder need not exist yet; updateSettings creates it when first writing.
std::string userConfigFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation).toStdString();
}

namespace {

std::string lensKey(const char* name, int index) { return name + std::to_string(index); }

// Also bounds the memory lensEntry takes, as its lists grow to the highest number found in the
// file.
constexpr int MaxLensEntries = 100000;

// The number after name in key ("Folder12" for "Folder", A to Z in any case), 0 for another key.
int numberedKey(std::string_view key, std::string_view name)
{
    // At least one digit and at most six, enough for 100000.
    if (key.size() <= name.size() || key.size() > name.size() + 6)
        return 0;
    for (std::size_t i = 0; i < name.size(); ++i)
        if ((key[i] | 0x20) != (name[i] | 0x20))
            return 0;
    int n = 0;
    const auto [end, ec] = std::from_chars(key.data() + name.size(), key.data() + key.size(), n);
    // A leading zero is refused, so "Folder012" is not a second spelling of "Folder12"; signs,
    // trailing text and numbers above MaxLensEntries give 0 as well.
    return ec == std::errc() && end == key.data() + key.size() && key[name.size()] != '0' && n > 0 && n <= MaxLensEntries ? n : 0;
}

// The entries are numbered from 1 without gaps; a folder's index, or 0. The section is read in
// one pass: looking each numbered key up in turn would read it once per entry.
// With all, every folder's choice too.
int lensEntry(const IniDocument& settings, const std::string& folder, int& count,
              std::unordered_map<std::string, std::string>* all = nullptr)
{
    // As value() reads them: of keys spelled alike, the first counts.
    std::vector<std::optional<std::string_view>> folders(1), choices(1);
    // The views stored here are read after the pass has ended, so settings must stay unchanged
    // until lensEntry returns.
    settings.forEachValue(LensSection, [&](std::string_view key, std::string_view value) {
        const int f = numberedKey(key, "Folder"), c = f ? 0 : numberedKey(key, "Choice");
        std::vector<std::optional<std::string_view>>& list = f ? folders : choices;
        const int n = f ? f : c;
        if (n == 0)
            return;
        // Slot n belongs to number n and slot 0 stays unused; keys may come in any order, so the
        // list grows as needed.
        if (list.size() <= std::size_t(n))
            list.resize(std::size_t(n) + 1);
        if (!list[std::size_t(n)])
            list[std::size_t(n)] = value;
    });
    int found = 0;
    // A folder without a matching Choice key yields an empty choice.
    const auto choiceOf = [&](int n) {
        return std::size_t(n) < choices.size() && choices[std::size_t(n)] ? std::string(*choices[std::size_t(n)]) : std::string();
    };
    // Stops at the first missing number: with Folder1, Folder2 and Folder4, count ends as 2 and
    // the fourth entry is ignored.
    for (count = 0; count < MaxLensEntries && std::size_t(count + 1) < folders.size() && folders[std::size_t(count + 1)]; ++count) {
        if (!found && *folders[std::size_t(count + 1)] == folder)
            found = count + 1;
        // emplace keeps the entry already there, so the first of two alike folders counts, just as
        // for found.
        if (all)
            all->emplace(std::string(*folders[std::size_t(count + 1)]), choiceOf(count + 1));
    }
    return found;
}

}  // namespace

std::string readFolderLensChoice(const std::string& settingsPath, const std::string& folder)
{
    // The stamp is taken before the file is read. If the file changes in between, the cache
    // carries the older stamp and the next call reads again; the other order could pair old
    // content with a new stamp.
    const auto [size, modified] = fileStamp(settingsPath);
    const std::lock_guard<std::mutex> hold(lensChoicesLock);
    if (size < 0 || lensChoices.path != settingsPath || lensChoices.size != size || lensChoices.modifiedNs != modified) {
        const IniDocument settings = loadSettings(settingsPath);
        LensChoices read{settingsPath, size, modified, {}};
        int count = 0;
        // The index found for the empty folder name is not used; the call serves to fill byFolder.
        lensEntry(settings, std::string(), count, &read.byFolder);
        // Without a stamp nothing may be cached, as a later change could not be noticed.
        lensChoices = size < 0 ? LensChoices{} : std::move(read);
        if (size < 0)
            return {};
    }
    const auto it = lensChoices.byFolder.find(folder);
    return it == lensChoices.byFolder.end() ? std::string() : it->second;
}

void writeFolderLensChoice(const std::string& settingsPath, const std::string& folder, const std::string& choice)
{
    updateSettings(settingsPath, [&](IniDocument& settings) {
        int count = 0;
        const int index = lensEntry(settings, folder, count);
        if (!choice.empty()) {
            // An existing entry is overwritten in place; a new one goes to count + 1, which keeps
            // the numbering unbroken.
            const int at = index ? index : count + 1;
            settings.setValue(LensSection, lensKey("Folder", at), folder);
            settings.setValue(LensSection, lensKey("Choice", at), choice);
            return;
        }
        if (!index)
            return;
        // The last entry fills the gap, so the numbers stay without one.
        if (index != count) {
            // With three entries and the first removed, entry 3 is copied over entry 1 and then
            // deleted below, leaving 1 and 2. The copy must come first, as the removal takes away
            // its source.
            settings.setValue(LensSection, lensKey("Folder", index),
                              settings.value(LensSection, lensKey("Folder", count)).value_or(std::string()));
            settings.setValue(LensSection, lensKey("Choice", index),
                              settings.value(LensSection, lensKey("Choice", count)).value_or(std::string()));
        }
        settings.removeValue(LensSection, lensKey("Folder", count));
        settings.removeValue(LensSection, lensKey("Choice", count));
    });
}

std::optional<CalibrationSettings> readCalibrationSettings(const std::string& settingsPath)
{
    const IniDocument settings = loadSettings(settingsPath);
    CalibrationSettings stored;
    stored.pattern = settings.value(CalibrationSection, "Pattern").value_or(std::string());
    const std::optional<int> columns = parseInt(settings.value(CalibrationSection, "Columns").value_or(std::string()));
    const std::optional<int> rows = parseInt(settings.value(CalibrationSection, "Rows").value_or(std::string()));
    const std::string spacing = settings.value(CalibrationSection, "Spacing").value_or(std::string());
    double spacingCm = 0;
    const auto [end, ec] = std::from_chars(spacing.data(), spacing.data() + spacing.size(), spacingCm);
    // A pattern name is required but not checked against known ones. The comparison is written as
    // !(spacingCm > 0) so that NaN fails too.
    if (stored.pattern.empty() || !columns || !rows || *columns < 2 || *rows < 2 || spacing.empty() || ec != std::errc()
        || end != spacing.data() + spacing.size() || !(spacingCm > 0) || !std::isfinite(spacingCm))
        return std::nullopt;
    stored.columns = *columns;
    stored.rows = *rows;
    stored.spacingCm = spacingCm;
    return stored;
}

void writeCalibrationSettings(const std::string& settingsPath, const CalibrationSettings& stored)
{
    char spacing[64];
    // Without a precision, to_chars writes the shortest text that reads back as the same double,
    // whatever the locale, so 2.5 is stored as "2.5".
    const auto [end, ec] = std::to_chars(spacing, spacing + sizeof spacing, stored.spacingCm);
    // The fallback "0" is refused by readCalibrationSettings, so it reads back as no stored
    // settings, not as a wrong spacing.
    const std::string spacingText = ec == std::errc() ? std::string(spacing, end) : std::string("0");
    updateSettings(settingsPath, [&](IniDocument& settings) {
        settings.setValue(CalibrationSection, "Pattern", stored.pattern);
        settings.setValue(CalibrationSection, "Columns", std::to_string(stored.columns));
        settings.setValue(CalibrationSection, "Rows", std::to_string(stored.rows));
        settings.setValue(CalibrationSection, "Spacing", spacingText);
    });
}
