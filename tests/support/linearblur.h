#pragma once

// A Gaussian blur of one channel of linear light, as a lens blurs: test photos are blurred
// before they are encoded, never after.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace testsupport {

inline void blurLinear(std::vector<float>& v, int w, int h, double sigma)
{
    if (!(sigma > 0))
        return;
    const int r = int(std::ceil(3 * sigma));
    std::vector<float> k(std::size_t(2 * r + 1));
    float sum = 0;
    for (int i = -r; i <= r; ++i)
        sum += k[std::size_t(i + r)] = float(std::exp(-0.5 * i * i / (sigma * sigma)));
    for (float& x : k)
        x /= sum;
    std::vector<float> t(v.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float s = 0;
            for (int i = -r; i <= r; ++i)
                s += k[std::size_t(i + r)] * v[std::size_t(y * w + std::clamp(x + i, 0, w - 1))];
            t[std::size_t(y * w + x)] = s;
        }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float s = 0;
            for (int i = -r; i <= r; ++i)
                s += k[std::size_t(i + r)] * t[std::size_t(std::clamp(y + i, 0, h - 1) * w + x)];
            v[std::size_t(y * w + x)] = s;
        }
}

}  // namespace testsupport
