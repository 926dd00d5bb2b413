#pragma once

// JPEG fixtures that Qt's writer cannot make: other chroma subsampling, CMYK, restart
// markers, progressive scans, encoded with libjpeg itself. Users link JPEG::JPEG.

#include <QByteArray>
#include <QImage>

#include <cstdio>
#include <cstdlib>
#include <vector>

extern "C" {
#include <jpeglib.h>
}

namespace jpegencode {

enum class Layout {
    Ycc420,  // what cameras and Qt write
    Ycc422,
    Ycc444,
    Grey,
    Cmyk,    // inverted, as Adobe writes it, with an Adobe marker
    TwoChannel,  // two components of no known colour space: valid JPEG, no picture
};

struct Options {
    Layout layout = Layout::Ycc420;
    int quality = 90;
    bool progressive = false;
    int restartRows = 0;  // a restart marker every this many MCU rows (0: none)
};

// image encoded as options say. Fixtures are valid input, so libjpeg's default error exit
// (which ends the process) never runs.
inline QByteArray encode(const QImage& source, const Options& options = {})
{
    const QImage image = source.convertToFormat(QImage::Format_RGB32);
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr err{};
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    jpeg_mem_dest(&cinfo, &out, &outSize);
    cinfo.image_width = JDIMENSION(image.width());
    cinfo.image_height = JDIMENSION(image.height());
    switch (options.layout) {
    case Layout::Grey:
        cinfo.input_components = 1;
        cinfo.in_color_space = JCS_GRAYSCALE;
        break;
    case Layout::Cmyk:
        cinfo.input_components = 4;
        cinfo.in_color_space = JCS_CMYK;
        break;
    case Layout::TwoChannel:
        cinfo.input_components = 2;
        cinfo.in_color_space = JCS_UNKNOWN;
        break;
    default:
        cinfo.input_components = 3;
        cinfo.in_color_space = JCS_RGB;
        break;
    }
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, options.quality, TRUE);
    if (options.layout == Layout::Ycc422 || options.layout == Layout::Ycc444) {
        cinfo.comp_info[0].h_samp_factor = options.layout == Layout::Ycc422 ? 2 : 1;
        cinfo.comp_info[0].v_samp_factor = 1;
    }
    if (options.progressive)
        jpeg_simple_progression(&cinfo);
    cinfo.restart_in_rows = options.restartRows;
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<JSAMPLE> row(std::size_t(image.width()) * std::size_t(cinfo.input_components));
    while (cinfo.next_scanline < cinfo.image_height) {
        const auto* in = reinterpret_cast<const QRgb*>(image.constScanLine(int(cinfo.next_scanline)));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = in[x];
            JSAMPLE* o = row.data() + std::size_t(x) * std::size_t(cinfo.input_components);
            switch (options.layout) {
            case Layout::Grey:
                o[0] = JSAMPLE(qGray(p));
                break;
            case Layout::TwoChannel:
                o[0] = JSAMPLE(qRed(p));
                o[1] = JSAMPLE(qGreen(p));
                break;
            case Layout::Cmyk: {
                // Inverted CMYK with some black, so that both halves of the conversion count.
                const int k = 255 - (x * 97 + int(cinfo.next_scanline) * 31) % 128;
                o[0] = JSAMPLE(qRed(p));
                o[1] = JSAMPLE(qGreen(p));
                o[2] = JSAMPLE(qBlue(p));
                o[3] = JSAMPLE(k);
                break;
            }
            default:
                o[0] = JSAMPLE(qRed(p));
                o[1] = JSAMPLE(qGreen(p));
                o[2] = JSAMPLE(qBlue(p));
                break;
            }
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    const QByteArray encoded(reinterpret_cast<const char*>(out), qsizetype(outSize));
    std::free(out);
    return encoded;
}

}  // namespace jpegencode
