/*
 * Turns up to 256 bins per colour into three line curves on a small dark image, drawn blue, then
 * green, then red, so red ends on top where they cross. Fewer than two bins leave the plain
 * background, since a line needs two points.
 */
#include "Common/KXServices/ExploreService/Items/KXExplorePhotoHistogram.h"

#include <QImage>
#include <QPainter>

#include <cmath>

namespace {

constexpr int kImageWidth = 260;
constexpr int kImageHeight = 154;

} // namespace

int KXExplorePhotoHistogram::binsInUse() const
{
    return std::clamp(size, 0, kHistogramSize);
}

QImage KXExplorePhotoHistogram::makeImage() const
{
    QImage image(kImageWidth, kImageHeight, QImage::Format_RGB32);
    image.fill(QColor("#141414"));
    const int bins = binsInUse();
    if (bins < 2)
        return image;
    QPainter painter(&image);
    // With 256 bins, 260 / 256 rounds to 1 pixel, so the last point lands at x = 255.
    const int step = static_cast<int>(std::lround(double(kImageWidth) / double(bins)));
    const auto y
        = [](float value) { return kImageHeight - static_cast<int>(std::lround(float(kImageHeight) * value)); };
    const std::pair<const char*, const Bins*> channels[] = {{"blue", &blue}, {"green", &green}, {"red", &red}};
    for (int bin = 1; bin < bins; ++bin) {
        for (const auto& [color, values] : channels) {
            painter.setPen(QPen(QColor(color), 1));
            painter.drawLine((bin - 1) * step, y((*values)[bin - 1]), bin * step, y((*values)[bin]));
        }
    }
    return image;
}
