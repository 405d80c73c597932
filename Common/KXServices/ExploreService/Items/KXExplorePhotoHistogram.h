#pragma once

#include <array>

class QImage;

/// The RGB histogram of a photo. A bin's height is a fraction of the full height, from 0 to 1.
struct KXExplorePhotoHistogram {
    /// What the histogram was made from.
    enum HistogramType : int {
        kHistogramTypeUnknown = 0,
        kHistogramTypePreview = 1,
    };

    static constexpr int kHistogramSize = 256;
    using Bins = std::array<float, kHistogramSize>;

    /// Keeps the type.
    void clear() { *this = {.type = type}; }
    /// `size`, kept within the arrays.
    int binsInUse() const;
    /// A small drawing of the three curves.
    QImage makeImage() const;

    bool operator==(const KXExplorePhotoHistogram&) const = default;

    HistogramType type = kHistogramTypeUnknown;
    int size = 0;
    Bins red {};
    Bins green {};
    Bins blue {};
};
