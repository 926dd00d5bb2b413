#pragma once

#include "files/safewrite.h"

#include <functional>
#include <string>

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
