#pragma once

#include <string>
#include <string_view>

// Replaces the extension of the path's last component, or appends ext when it has none.
// "\", "/" and ":" all count as separators, so Windows-style paths work too.
std::string changeExtension(std::string_view path, std::string_view ext);

// The folder part of a path: "/data/site/p1.jpg" -> "/data/site", "/p1.jpg" -> "/", "p1.jpg" -> "".
std::string folderOfPath(std::string_view path);
