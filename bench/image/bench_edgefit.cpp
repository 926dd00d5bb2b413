// Fitting four marks to a panel's edges on a 24 MP photo, against one full-photo cv::Sobel
// (x gradient of the 8-bit luminance, one thread) and a plain pass over the photo's pixels,
// in the same run. The fit reads only the pixels around the sides: its coarse search of a
// band 24 px either side and the fine fit must cost about one Sobel, and at most 30 ms.
//
// Allocates: the 6000 x 4000 RGB32 photo (96 MB), the panel's coverage and the 8-bit
// luminance (24 MB each) and Sobel's 16-bit output (48 MB) once, before timing; the timed
// Sobel writes into the same output every time. A timed fit allocates its sample lines and
// profiles (some 300 KB).
#include "benchsupport.h"

#include "image/markfit.h"

#include <QPainter>
#include <QPolygonF>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <cmath>

using namespace benchsupport;

int main()
{
    constexpr int W = 6000, H = 4000;
    QImage photo = photoLike(W, H, 12);
    const std::array<MarkPoint, 4> truth{{{1510.3, 1020.7}, {4420.6, 1180.2}, {4380.9, 3050.4}, {1580.1, 2890.8}}};
    {
        // The panel's coverage of each pixel, laid over the photo in linear light, as light
        // adds up in a camera (QPainter would blend the sRGB levels themselves).
        QImage coverage(W, H, QImage::Format_Grayscale8);
        coverage.fill(0);
        QPainter painter(&coverage);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        QPolygonF polygon;
        // QPainter's pixel centres are at half coordinates; the marks count them whole.
        for (const MarkPoint& p : truth)
            polygon << QPointF(p.x + 0.5, p.y + 0.5);
        painter.drawPolygon(polygon);
        painter.end();
        std::array<double, 256> linear{};
        for (int i = 0; i < 256; ++i) {
            const double c = i / 255.0;
            linear[std::size_t(i)] = c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
        }
        const auto level = [](double l) {
            const double c = std::clamp(l, 0.0, 1.0);
            return int(std::lround(255.0 * (c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1 / 2.4) - 0.055)));
        };
        const int panel[3] = {235, 230, 220};
        for (int y = 0; y < H; ++y) {
            auto* row = reinterpret_cast<QRgb*>(photo.scanLine(y));
            const std::uint8_t* cover = coverage.constScanLine(y);
            for (int x = 0; x < W; ++x) {
                if (!cover[x])
                    continue;
                const double a = cover[x] / 255.0;
                const int was[3] = {qRed(row[x]), qGreen(row[x]), qBlue(row[x])};
                int now[3];
                for (int ch = 0; ch < 3; ++ch)
                    now[ch] = level(a * linear[std::size_t(panel[ch])] + (1 - a) * linear[std::size_t(was[ch])]);
                row[x] = qRgb(now[0], now[1], now[2]);
            }
        }
    }
    std::array<MarkPoint, 4> rough = truth;
    for (std::size_t k = 0; k < 4; ++k) {
        rough[k].x += 6 * std::cos(0.7 + 1.7 * double(k));
        rough[k].y += 6 * std::sin(0.7 + 1.7 * double(k));
    }
    std::printf("24 MP photo (%d x %d, RGB32) with a panel about 2900 x 1900 px, marks 6 px off\n", W, H);

    const EdgeFitResult check = fitMarksToEdges(photo, rough);
    double worst = 0;
    for (std::size_t k = 0; k < 4; ++k)
        worst = std::max(worst, std::hypot(check.marks[k].x - truth[k].x, check.marks[k].y - truth[k].y));
    std::printf("fit: %s, worst corner %.3f px from the drawn one, worst residual %.3f px\n",
                check.ok() ? "ok" : check.firstFailure().c_str(), worst, check.worstResidualPx());

    cv::setNumThreads(1);
    const cv::Mat rgba(H, W, CV_8UC4, photo.bits(), std::size_t(photo.bytesPerLine()));
    cv::Mat grey;
    cv::cvtColor(rgba, grey, cv::COLOR_BGRA2GRAY);
    cv::Mat gradient(H, W, CV_16S);
    cv::Sobel(grey, gradient, CV_16S, 1, 0);

    std::vector<double> fitMs, sobelMs, passMs;
    volatile std::uint64_t sink = 0;
    for (int run = 0; run < 15; ++run) {
        fitMs.push_back(timeMs([&] { sink = sink + std::uint64_t(fitMarksToEdges(photo, rough).ok()); }));
        sobelMs.push_back(timeMs([&] { cv::Sobel(grey, gradient, CV_16S, 1, 0); }));
        passMs.push_back(timeMs([&] {
            std::uint64_t sum = 0;
            for (int y = 0; y < H; ++y) {
                const auto* row = reinterpret_cast<const std::uint32_t*>(photo.constScanLine(y));
                for (int x = 0; x < W; ++x)
                    sum += row[x] & 0xFF00FF;
            }
            sink = sink + sum;
        }));
    }
    const double fit = median(fitMs), sobel = median(sobelMs), pass = median(passMs);
    std::printf("fit of four sides:           %7.2f ms (median of 15; target <= 30 ms)\n", fit);
    std::printf("cv::Sobel, 8-bit, 1 thread:  %7.2f ms\n", sobel);
    std::printf("plain pass over the pixels:  %7.2f ms\n", pass);
    std::printf("ratio fit / Sobel: %.3f, fit / plain pass: %.3f\n", fit / sobel, fit / pass);
    return check.ok() && worst < 0.1 ? 0 : 1;
}
