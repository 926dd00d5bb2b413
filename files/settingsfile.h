#pragma once

#include "files/safewrite.h"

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
