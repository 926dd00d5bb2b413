#include "image/photoheader.h"

#include "image/photofile.h"


PhotoHeader readPhotoHeader(const std::string& path)
{
    PhotoFile file(path);
    return readPhotoHeader(file);
}

PhotoHeader readPhotoHeader(PhotoFile& file)
{
    // The size the decode will give, upright as the window shows it.
    const PhotoInfo info = file.info();
    const QSize upright = info.upright();
    return PhotoHeader{upright.width(), upright.height(), info.camera};
}
