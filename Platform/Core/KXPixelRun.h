#pragma once

#include "Platform/Core/KXImage.h"

#include <functional>

// What the image operations share: moving a run of pixels between any two layouts.

/// A buffer's layout together with what its planes mean.
struct KXPixelFormat {
    KXImageLayout layout;
    bool hasAlpha = false;

    static KXPixelFormat ofImage(const __KXImage& image);
    static KXPixelFormat ofLayout(const KXImageLayout& layout);
    /// Interleaved floats with the planes of `image`.
    static KXPixelFormat floatsOf(const __KXImage& image);
    static KXPixelFormat rgbaFloats();

    bool isSupported() const;
};

void KXPixelRunConvert(const void* source, const KXPixelFormat& from, void* destination, const KXPixelFormat& to,
                       int count);

/// Reads `count` pixels from (x, y) on, repeating the image's edge beyond it.
void KXPixelRunRead(const __KXImage& image, int y, int x, int count, void* buffer, const KXPixelFormat& format);
/// Writes those of `count` pixels from (x, y) on that lie inside the image.
void KXPixelRunWrite(__KXImage& image, int y, int x, int count, const void* buffer, const KXPixelFormat& format);

/// Calls `band` for bands of the rows of `rect`, on all cores if there are enough pixels to make that worthwhile.
int KXPixelRunBands(_KXRect rect, __KXProgress* progress, const std::function<void(int top, int bottom)>& band);
