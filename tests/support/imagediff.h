#pragma once

#include <QImage>

#include <algorithm>
#include <cstdlib>

namespace KyTest {

// How far two images of one size lie apart: the largest difference of a
// colour channel at any pixel, and the number of pixels that differ at all.
struct ImageDifference
{
    int worst = 0;
    int apart = 0;
};

inline ImageDifference imageDifference(const QImage &a, const QImage &b)
{
    ImageDifference d;
    for (int y = 0; y < std::min(a.height(), b.height()); ++y) {
        for (int x = 0; x < std::min(a.width(), b.width()); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            const int channel =
                std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                          std::abs(qBlue(p) - qBlue(q))});
            d.worst = std::max(d.worst, channel);
            d.apart += channel > 0 ? 1 : 0;
        }
    }
    return d;
}

} // namespace KyTest
