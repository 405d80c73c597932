#pragma once

#include <cstdint>

/// Builds an 8-bit mask of a photo from a three-level map of scribbles: 127 where the mask surely is, 255 where it
/// surely isn't, 0 where it is unknown. The photo is a packed three-plane buffer of `Sample`s (16 bits for
/// `unsigned short`). The segmentation is OpenCV's graph cut over colour models of the two scribbled sets. The
/// buffers belong to the caller and must outlive `buildMask`. One thread uses a builder.
template <class Sample>
class KXRawExMask {
public:
    static constexpr uint8_t kUnknown = 0;
    static constexpr uint8_t kKeep = 127;
    static constexpr uint8_t kDrop = 255;

    void setMask(const uint8_t* trimap, uint8_t* result)
    {
        mTrimap = trimap;
        mResult = result;
    }
    void setImage(const Sample* pixels) { mPixels = pixels; }
    void setSize(int width, int height)
    {
        mWidth = width;
        mHeight = height;
    }
    /// False when a buffer or the size is missing, or nothing is marked to keep.
    bool preProcess();
    /// Writes 255 where the mask is and 0 elsewhere. False when the segmentation fails.
    bool buildMask();

private:
    const uint8_t* mTrimap = nullptr;
    uint8_t* mResult = nullptr;
    const Sample* mPixels = nullptr;
    int mWidth = 0;
    int mHeight = 0;
};

extern template class KXRawExMask<unsigned short>;
