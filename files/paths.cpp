/*
 * Finds an extension or a folder by scanning the path's characters from the end, without touching
 * the disk.
 */
#include "files/paths.h"

std::string changeExtension(std::string_view path, std::string_view ext)
{
    for (std::size_t i = path.size(); i-- > 0;) {
        const char c = path[i];
        if (c == '.') {
            // A dot that opens the name starts no extension: "/data/.hidden" gets ext appended.
            if (i > 0 && path[i - 1] != '\\' && path[i - 1] != '/')
                return std::string(path.substr(0, i)).append(ext);
            break;
        }
        if (c == '\\' || c == '/' || c == ':')
            break;
    }
    return std::string(path).append(ext);
}

std::string folderOfPath(std::string_view path)
{
    const std::size_t i = path.find_last_of("\\/:");
    if (i == std::string_view::npos)
        return {};
    const char c = path[i];
    if ((c == '\\' || c == '/') && i > 0) {
        const char before = path[i - 1];
        // A root keeps its separator: "C:\p1.jpg" gives "C:\", since "C:" alone would mean another
        // folder.
        if (before != '\\' && before != '/' && before != ':')
            return std::string(path.substr(0, i));
    }
    return std::string(path.substr(0, i + 1));
}
