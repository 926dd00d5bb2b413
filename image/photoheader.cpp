#include "image/photoheader.h"

#include "image/jpegorientation.h"
#include "image/photoreader.h"

#include <stdexcept>
#include <utility>

PhotoHeader readPhotoHeader(const std::string& path)
{
    QSize size;
    {
        PhotoSource source(path);
        size = source.reader().size();
        if (!size.isValid() || size.isEmpty())
            throw std::runtime_error(source.errorText());
    }
    PhotoHeader header{size.width(), size.height()};
    // The same turn the window applies when it loads the photo.
    const int turn = turnForOrientation(readJpegOrientation(path));
    if (turn == 90 || turn == 270)
        std::swap(header.width, header.height);
    return header;
}
