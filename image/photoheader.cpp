#include "image/photoheader.h"

#include "image/photofile.h"

#include <utility>

PhotoHeader readPhotoHeader(const std::string& path)
{
    PhotoFile file(path);
    return readPhotoHeader(file);
}

PhotoHeader readPhotoHeader(PhotoFile& file)
{
    // Qt's reader gives the size the decode will give; the turn is the one the window applies.
    const QSize size = file.qtSize();
    PhotoHeader header{size.width(), size.height(), file.jpegHeader().camera};
    const int turn = turnForOrientation(file.orientation());
    if (turn == 90 || turn == 270)
        std::swap(header.width, header.height);
    return header;
}
