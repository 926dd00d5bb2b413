#pragma once

#include "image/photoreader.h"

#include <QImage>

#include <functional>
#include <string>

// A JPEG decoded by libjpeg straight into its upright place: rows come out of the decoder
// in strips of a few lines and are written where the turn puts them, so the photo's pixels
// are touched once and no second image is made. A large photo's quarter turn is placed by a
// thread of its own while the next strips decode, so that a portrait photo decodes about as
// fast as a landscape one.

struct JpegDecodeOptions {
    int angle = 0;  // the clockwise turn to apply: 0, 90, 180 or 270
    qint64 maxImageBytes = DefaultMaxImageBytes;  // larger photos are refused before decoding
    // The photo this one replaces, or null. Its pages are written over when they fit and
    // nothing can fail any more; where memory is short it is released before the new
    // pixels are taken.
    QImage* replaced = nullptr;
    // 1, 2, 4 or 8: the photo comes out reduced by this much each way, scaled inside the
    // IDCT, so most of it is never expanded to pixels (for thumbnails).
    int scaleDenom = 1;
    // Asked between strips of rows: true stops the decode (it throws), for a photo nobody
    // waits for any more. Called from the decoding thread.
    const std::function<bool()>* stop = nullptr;
    // Called from the decoding thread after each strip of rows with the image as decoded so
    // far, its rows still to come grey: to show a photo as it arrives. Only for a copy made
    // there and then; the decoder goes on writing into it.
    const std::function<void(const QImage& sofar)>* reveal = nullptr;
    // 1, or 2, 4 or 8: what reveal is given is then not the image but a copy reduced by this
    // much each way, upright, a pixel from the middle of each block, grey where still to
    // come. The photo itself is left ungreyed and written once, and the stand-in costs next
    // to nothing beside the decode.
    int revealDenom = 1;
};

struct JpegDecoded {
    // Format_RGB32, or Format_Grayscale8 for a grey photo that is not turned: what Qt's
    // decoder gives, pixel for pixel, followed by rotateImage.
    QImage image;
    // libjpeg's first warning of missing or damaged data, whose place is filled with grey;
    // empty for a whole photo.
    std::string damage;
};

// Decodes the JPEG file open as fd, from its start. Throws std::runtime_error with the
// reason: libjpeg's message, or one of ours for a cut-off file, a photo over the limit or a
// layout that cannot be shown.
JpegDecoded decodeJpeg(int fd, const JpegDecodeOptions& options);
