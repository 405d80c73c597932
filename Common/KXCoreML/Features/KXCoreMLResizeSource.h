#pragma once

#include "Platform/Core/KXImage.h"

#include <cstdint>

/// The source of an AI resize: its pixels, of which it holds a reference, and a counter that every change of them
/// raises, so that the results of a job that read older pixels can be told apart. It has no lock: replacing the pixels
/// while a job reads them is for the caller to avoid.
class KXCoreMLResizeSource {
public:
    KXCoreMLResizeSource() = default;
    KXCoreMLResizeSource(const KXCoreMLResizeSource&) = default;
    KXCoreMLResizeSource& operator=(const KXCoreMLResizeSource&) = default;

    /// Raises the counter, also for the same image again or for none.
    void setPixels(__KXImage* pixels);
    /// The caller tells that the pixels changed in place.
    void bumpPixelsID() { ++mPixelsID; }

    KXImagePtr pixels() const { return mPixels; }
    uint64_t pixelsID() const { return mPixelsID; }
    /// The pixels' bounds, or an empty rectangle at the origin without pixels.
    _KXRect sourceBounds() const;

private:
    KXImagePtr mPixels;
    uint64_t mPixelsID = 0;
};
