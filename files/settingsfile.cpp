#include "files/settingsfile.h"

#include "files/fileerror.h"
#include "files/inidocument.h"
#include "files/paths.h"

#include <QStandardPaths>

#include <fcntl.h>
#include <filesystem>
#include <system_error>
#include <unistd.h>

namespace {

// The settings as they stand on disk; an empty document when there is no file.
IniDocument loadSettings(const std::string& settingsPath)
{
    if (!regularFileExists(settingsPath))
        return {};
    std::string bytes;
    int errnoValue = 0;
    if (!readWholeFile(settingsPath, bytes, errnoValue))
        throw FileError(openFileErrorText(settingsPath, errnoValue));
    return IniDocument::parse(bytes);
}

void ensureFolder(const std::string& folder)
{
    if (folder.empty())
        return;
    std::error_code ec;
    if (std::filesystem::is_directory(folder, ec))
        return;
    std::filesystem::create_directories(folder, ec);
    if (ec || !std::filesystem::is_directory(folder, ec))
        throw FileError("Could not create directory \"" + folder + "\"");
}

}  // namespace

std::string readSettings(const std::string& settingsPath)
{
    return loadSettings(settingsPath).value(SettingsSection, LastFolderKey).value_or(std::string());
}

void writeSettings(const std::string& settingsPath, const std::string& folder)
{
    writeSettings(settingsPath, folder, WriteProbe());
}

void writeSettings(const std::string& settingsPath, const std::string& folder, const WriteProbe& probe)
{
    IniDocument settings = loadSettings(settingsPath);
    settings.setValue(SettingsSection, LastFolderKey, folder);
    ensureFolder(folderOfPath(settingsPath));
    replaceFileContents(settingsPath, settings.toBytes(), probe);
}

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
    const bool fileWritable = !regularFileExists(besideExecutable) || canWrite(besideExecutable);
    if (canWrite(folder.empty() ? std::string(".") : folder) && fileWritable)
        return besideExecutable;
    const std::size_t slash = besideExecutable.find_last_of('/');
    const std::string fileName = slash == std::string::npos ? besideExecutable : besideExecutable.substr(slash + 1);
    return userConfigFolder + "/" + fileName;
}

std::string userConfigFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation).toStdString();
}
