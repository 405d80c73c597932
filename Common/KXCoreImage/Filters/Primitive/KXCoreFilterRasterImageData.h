#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"

#include <mutex>

struct KXCoreRotateParams;

inline constexpr CFStringRef kKXRasterImageData = CFSTR("RasterImageData");

/// Holds CPU pixels together with, or instead of, their archived form: a blob under "RasterImageData", raw, run-length
/// (PackBits) or LZW (as TIFF codes it) coded. Each form is made from the other when it is first needed, and then both
/// describe the same pixels. It draws nothing itself.
///
/// The blob: the mode (uint32), the image's 36-byte create parameters, then the pixels, little-endian throughout. A
/// blob comes from archives, so every length in it is checked before it is used.
class KXCoreFilterRasterImageData : public KXCoreFilter {
public:
    enum CompressionMode : uint32_t {
        kCompressionNone = 0,
        kCompressionRLE = 1,
        kCompressionLZW = 2,
    };

    static constexpr size_t kHeaderSize = 40;

    KXCoreFilterRasterImageData() = default;

    CompressionMode compressionMode() const { return mCompressionMode; }
    /// For the next blob that is built; a blob already held is archived as it is.
    void setCompressionMode(CompressionMode mode) { mCompressionMode = mode; }
    /// Each makes its argument the only form held, and clears the inputs so that the next output is made anew.
    void setData(CFDataRef data);
    void setImage(__KXImage* image);
    CFDataRef data() const { return mData.get(); }
    /// Decodes the blob first when only that is held. Borrowed; null when neither is held or the blob is bad.
    __KXImage* image() const;
    /// Turns the pixels by quarter turns.
    virtual int rotate(const KXCoreRotateParams& params);

    KXSharedPtrCpp<KXCoreFilter> makeCopy() const override { return nullptr; }
    KXSharedPtrCpp<KXCoreImage> outputImage() override { return nullptr; }
    CFMutableDictionaryPtr attributes() const override { return nullptr; }
    void copy(const KXCoreFilter* from) override;
    /// Adds the blob, building it when only the pixels are held.
    int createInfo(CFMutableDictionaryPtr& info) const override;
    int loadInfo(CFDictionaryRef info) override;

protected:
    void setDataRef(CFDataRef data) { mData = CFDataPtr::retain(data); }
    void setImageRef(__KXImage* image) { mImage = KXImagePtr::retain(image); }
    /// Decodes the blob into the pixels.
    int setImageFromData() const;

private:
    int buildData() const;

    // Decoding and building fill in the other form of a const filter, which several threads may render at once.
    mutable std::recursive_mutex mMutex;
    mutable CompressionMode mCompressionMode = kCompressionRLE;
    mutable CFDataPtr mData;
    mutable KXImagePtr mImage;
};
