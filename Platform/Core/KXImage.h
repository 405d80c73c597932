#pragma once

#include "Platform/Core/KXGeometry.h"
#include "Platform/Core/KXMatrix.h"
#include "Platform/Core/KXOrientation.h"
#include "Platform/Core/KXSharedPtr.h"

#include <cstddef>
#include <memory>
#include <optional>

// Images in main memory. KXImageAccess.h has the tools for looping over their pixels.
//
// - A sample is a uint8_t (0 to 255), a uint16_t (0 to 65535) or a float (0 to 1, and free to go beyond).
// - A pixel has one to four interleaved planes. Alpha, if any, is the last one, and is straight: not premultiplied.
// - Rows are tightly packed. Every coordinate and rectangle is in the space of the image's bounds, which may lie
//   anywhere.
// - Where planes differ between two sides of a copy, grey spreads to red, green and blue, a colour gives its first
//   plane as grey, and missing alpha is opaque.
//
// Any number of threads may read an image, or write separate pixels of it. Changing its bounds needs it to oneself.
// Large operations use all cores; a `threads` argument of 1 keeps one on the calling thread. A `Create` function leaves
// a reference for the caller in `out`, or null when it fails.

struct __CFString;
struct __KXProgress;

enum KXColorSpaceType : int32_t {
    kKXColorSpaceTypeUnknown = 0,
    kKXColorSpaceTypeGray = 1,
    kKXColorSpaceTypeRGB = 2,
    kKXColorSpaceTypeCMYK = 3,
    kKXColorSpaceTypeBitmap = 4,
    kKXColorSpaceTypeIndexed = 5,
    kKXColorSpaceTypeMultichannel = 6,
    kKXColorSpaceTypeDuotone = 7,
    kKXColorSpaceTypeLab = 8,
};

/// How a caller wants pixels kept. The default is one block of memory as well, so every image reports that kind.
enum KXImageDataSourceType : int32_t {
    kKXImageDataSourceDefault = 0,
    kKXImageDataSourceMemory = 1,
};

enum KXImageDataType : int32_t {
    kKXImageDataTypeUnknown = 0,
    kKXImageDataTypeUnsigned = 1,
    kKXImageDataTypeFloat = 2,
    kKXImageDataTypeSigned = 3,
};

/// The filter of a copy that changes size. Every one of them takes all source pixels into account when it reduces.
enum KXBlitMode : int32_t {
    kKXBlitModeDefault = 0,  ///< Averages areas to reduce, and is bicubic to enlarge.
    kKXBlitModeArea = 1,     ///< Averages areas both ways, so enlarged pixels stay square.
    kKXBlitModeBilinear = 2, ///< Averages areas to reduce, and is bilinear to enlarge. Never overshoots: for masks.
    kKXBlitModeBicubic = 3,
    kKXBlitModeLanczos = 4,
};

enum KXImageTransformMethod : int32_t {
    kKXImageTransformNearest = 1,
    kKXImageTransformBilinear = 2,
    kKXImageTransformBicubic = 3,
};

inline constexpr int kKXImageMaxPlanes = 4;
/// As a `rowBytes` argument: the rows of the buffer follow each other without a gap.
inline constexpr ptrdiff_t kKXImagePackedRows = -1;
/// As a `threads` argument: as many as there are cores.
inline constexpr int kKXAllThreads = 0;

/// What an image is made from. Archives store these 36 bytes as they are.
struct KXImageCreateParams {
    _KXRect bounds;
    int32_t depth = 8;  ///< Bits of a sample: 8, 16 or 32.
    int32_t planes = 3; ///< Alpha included.
    KXColorSpaceType colorSpace = kKXColorSpaceTypeRGB;
    int32_t transparency = 0; ///< The number of alpha planes: 0 or 1.
    KXImageDataSourceType dataSourceType = kKXImageDataSourceDefault;

    friend bool operator==(const KXImageCreateParams&, const KXImageCreateParams&) = default;
};
static_assert(sizeof(KXImageCreateParams) == 36);

/// How pixels lie in a caller's buffer. With two or four components, the last one is alpha.
struct KXImageLayout {
    int bits = 32; ///< Unsigned: 8 or 16. Float: 16 (half) or 32.
    KXImageDataType type = kKXImageDataTypeFloat;
    int components = 4;
    ptrdiff_t rowBytes = 0;   ///< From a pixel to the one below it.
    ptrdiff_t colBytes = 0;   ///< From a pixel to the next one.
    ptrdiff_t planeBytes = 0; ///< From a component to the next one of the same pixel.

    /// The components of a pixel side by side, in packed rows of `width` pixels.
    static constexpr KXImageLayout interleaved(int bits, KXImageDataType type, int components, int width)
    {
        const ptrdiff_t sample = bits / 8;
        return {bits, type, components, sample * components * width, sample * components, sample};
    }

    /// One whole plane of `size` after another.
    static constexpr KXImageLayout planar(int bits, KXImageDataType type, int components, _KXSize size)
    {
        const ptrdiff_t sample = bits / 8;
        return {bits, type, components, sample * size.width, sample, sample * size.width * size.height};
    }
};

struct __KXImage;
using KXImageRef = __KXImage*;
using KXImagePtr = KXSharedPtrC<__KXImage>;

struct __KXImage final : public CBaseCore {
    /// Use a `KXImageCreate` function, which checks the parameters.
    __KXImage(const KXImageCreateParams& params, std::shared_ptr<void> pixels);
    __KXImage(const __KXImage&) = delete;
    __KXImage& operator=(const __KXImage&) = delete;

    const KXImageCreateParams& params() const { return mParams; }
    _KXRect bounds() const { return mParams.bounds; }
    int width() const { return mParams.bounds.width; }
    int height() const { return mParams.bounds.height; }
    int depth() const { return mParams.depth; }
    int planes() const { return mParams.planes; }
    int colorPlanes() const { return mParams.planes - mParams.transparency; }
    bool hasAlpha() const { return mParams.transparency != 0; }

    int planeBytes() const { return mParams.depth / 8; }
    int colBytes() const { return planeBytes() * planes(); }
    int rowBytes() const { return colBytes() * width(); }
    size_t byteCount() const { return size_t(rowBytes()) * size_t(height()); }

    /// The first sample of the pixel (x, y), which must lie inside the bounds.
    template <class Sample = uint8_t>
    Sample* pixel(int x, int y)
    {
        return reinterpret_cast<Sample*>(address(x, y));
    }
    template <class Sample = uint8_t>
    const Sample* pixel(int x, int y) const
    {
        return reinterpret_cast<const Sample*>(address(x, y));
    }

    /// The first sample of the leftmost pixel of row `y`.
    template <class Sample = uint8_t>
    Sample* row(int y)
    {
        return pixel<Sample>(mParams.bounds.x, y);
    }
    template <class Sample = uint8_t>
    const Sample* row(int y) const
    {
        return pixel<Sample>(mParams.bounds.x, y);
    }

    /// The first sample of the image.
    template <class Sample = uint8_t>
    Sample* data()
    {
        return static_cast<Sample*>(mPixels.get());
    }
    template <class Sample = uint8_t>
    const Sample* data() const
    {
        return static_cast<const Sample*>(mPixels.get());
    }

    /// The buffer that holds the pixels; whoever holds it keeps the pixels alive, even after `swapPixels`.
    const std::shared_ptr<void>& pixelBuffer() const { return mPixels; }

    void setOrigin(_KXPoint origin);
    /// Exchanges pixels and parameters with `other`.
    void swapPixels(__KXImage& other);

    KXSharedPtrC<const __CFString> name; ///< For diagnostics.
    void* adapter = nullptr;             ///< Not owned: what presents the image to another library.
    std::optional<_KXPoint> stashedOrigin;

private:
    uint8_t* address(int x, int y) const
    {
        return static_cast<uint8_t*>(mPixels.get()) + ptrdiff_t(y - mParams.bounds.y) * rowBytes()
             + ptrdiff_t(x - mParams.bounds.x) * colBytes();
    }

    KXImageCreateParams mParams;
    std::shared_ptr<void> mPixels;
};

// Making images. New pixels are zero. Empty bounds, or a format that doesn't exist, give kKXErrBadParam; a size that
// can't be had gives kKXErrMemory.

/// Grey for one or two planes and RGB for more, with alpha for two or four. Null on failure.
KXImagePtr KXImageMake(_KXRect bounds, int depth, int planes);
int KXImageCreateWithParams2(_KXRect bounds, int depth, int planes, KXColorSpaceType colorSpace, int transparency,
                             KXImageDataSourceType dataSourceType, __KXImage** out);
int KXImageCreateWithParams3(const KXImageCreateParams& params, __KXImage** out);
/// An image of the format of `model` over other bounds.
int KXImageCreateLike(const __KXImage* model, _KXRect bounds, __KXImage** out);
/// An image over packed pixels of the caller's. They must outlive it, unless `owner` keeps them alive.
int KXImageCreateMemory(_KXRect bounds, int depth, int planes, KXColorSpaceType colorSpace, int transparency,
                        void* pixels, __KXImage** out, std::shared_ptr<void> owner = nullptr);

__KXImage* KXImageRetain(__KXImage* image);
void KXImageRelease(__KXImage* image);

// Properties. Those of a null image are zero.

int KXImageGetCreateParams(const __KXImage* image, KXImageCreateParams* params);
inline _KXRect KXImageGetBounds(const __KXImage* image)
{
    return image ? image->bounds() : _KXRect {};
}
inline int KXImageGetWidth(const __KXImage* image)
{
    return image ? image->width() : 0;
}
inline int KXImageGetHeight(const __KXImage* image)
{
    return image ? image->height() : 0;
}
inline int KXImageGetDepth(const __KXImage* image)
{
    return image ? image->depth() : 0;
}
inline int KXImageGetNumPlanes(const __KXImage* image)
{
    return image ? image->planes() : 0;
}
inline int KXImageGetHiPlane(const __KXImage* image)
{
    return image ? image->planes() - 1 : 0;
}
inline int KXImageGetTransparency(const __KXImage* image)
{
    return image ? image->params().transparency : 0;
}
inline int KXImageGetPlaneBytes(const __KXImage* image)
{
    return image ? image->planeBytes() : 0;
}
inline int KXImageGetColBytes(const __KXImage* image)
{
    return image ? image->colBytes() : 0;
}
inline int KXImageGetRowBytes(const __KXImage* image)
{
    return image ? image->rowBytes() : 0;
}
/// The bytes that the pixels take.
inline size_t KXImageGetSize(const __KXImage* image)
{
    return image ? image->byteCount() : 0;
}
KXColorSpaceType KXImageGetColorSpaceType(const __KXImage* image);
KXImageDataSourceType KXImageGetDataSourceType(const __KXImage* image);

const __CFString* KXImageGetName(const __KXImage* image);
void KXImageSetName(__KXImage* image, const __CFString* name);
void* KXImageGetImageAdapter(const __KXImage* image);
void KXImageSetImageAdapter(__KXImage* image, void* adapter);

/// Renders a sharpened copy of `source` with up to `threads` threads into `*out` (one reference, the caller's); the
/// flag is handed on unread. The library above installs it once, before any proxy is made, and may be asked from any
/// thread, so it must block until the pixels are there.
using KXImageSharpenPixelsCB = int (*)(__KXImage* source, int threads, bool flag, __KXImage** out);
/// Installs the sharpen-pixels callback for the proxy code (null takes it away).
void KXImageSetSharpenPixelsCB(KXImageSharpenPixelsCB callback);
/// The installed sharpen-pixels callback, or null when none is.
KXImageSharpenPixelsCB KXImageGetSharpenPixelsCB();

/// The pixels never move, so this is `data()`, and there is no need to unlock.
inline void* KXImageLockBuffer(__KXImage* image)
{
    return image ? image->data() : nullptr;
}
inline void KXImageUnlockBuffer(__KXImage*) {}

/// Moves the bounds to `origin`, and the pixels with them.
int KXImageAdjustOrigin(__KXImage* image, _KXPoint origin);
/// As KXImageAdjustOrigin, but remembers the present origin for KXImagePopOrigin.
int KXImagePushOrigin(__KXImage* image, _KXPoint origin);
void KXImagePopOrigin(__KXImage* image);
/// The origin that KXImagePopOrigin would go back to.
_KXPoint KXImageGetOriginStash(const __KXImage* image);
/// Cuts or extends the image. The given planes keep their pixels where they lie; all else becomes zero.
int KXImageAdjustBounds(__KXImage* image, _KXRect bounds, int firstPlane, int lastPlane);

// Copies

int KXImageCreateCopy(const __KXImage* image, __KXImage** out);
int KXImageCreateMemImageFromImage(const __KXImage* image, __KXImage** out);
/// A copy of `rect`, which becomes its bounds. What lies outside the image is zero.
int KXImageCreateSubImageFromImage(const __KXImage* image, _KXRect rect, __KXImage** out);
/// The same, moved to the origin (0, 0).
int KXImageCreateCrop(const __KXImage* image, _KXRect rect, __KXImage** out);
/// A copy with the given depth and planes, in a format as KXImageMake chooses it.
int KXImageCreateConverted(const __KXImage* image, int depth, int planes, __KXImage** out);
int KXImageConvertToDepth(const __KXImage* image, int depth, __KXImage** out);
/// Also adds an opaque alpha plane to an image that has none.
int KXImageConvertToDepthWithTransparency(const __KXImage* image, int depth, __KXImage** out);
/// Drops the alpha plane, and leaves the colours as they are.
int KXImageCreateCopyRemoveTransparency(const __KXImage* image, __KXImage** out);
/// A grey image of the first plane.
int KXImageCreateMaskImageFromImage(const __KXImage* image, __KXImage** out);
/// An RGB image with the first plane in all three.
int KXImageCreateRGBMaskImage(const __KXImage* image, __KXImage** out);

// Turned copies. They keep the image's origin.

/// Does to the pixels what `orientation` asks for, which brings a photo upright.
int KXImageCreateOrientedImage(const __KXImage* image, KXMetaDataOrientation orientation, __KXImage** out);
int KXImageCreateRotatedImage(const __KXImage* image, KXCoreRotateDirection direction, __KXImage** out);
int KXImageRotate90CW(const __KXImage* image, KXImageDataSourceType, __KXImage** out);
int KXImageRotate90CCW(const __KXImage* image, KXImageDataSourceType, __KXImage** out);
int KXImageRotate180(const __KXImage* image, KXImageDataSourceType, __KXImage** out);
int KXImageFlipHorizontal(const __KXImage* image, KXImageDataSourceType, __KXImage** out);

// Blitting and resampling. Colours are weighted by their alpha while they are filtered.

/// Copies `sourceRect` onto `destinationRect`, converting depth and planes, and resampling when the sizes differ. What
/// falls outside the destination is dropped. Where the source rectangle leaves its image, a plain copy leaves the
/// destination alone, and a resampling one repeats the edge. The two images may be the same.
int KXImageBlit(const __KXImage* source, _KXRect sourceRect, __KXImage* destination, _KXRect destinationRect,
                KXBlitMode mode = kKXBlitModeDefault);
int KXImageBlit2(const __KXImage* source, _KXRect sourceRect, __KXImage* destination, _KXRect destinationRect,
                 KXBlitMode mode, __KXProgress* progress);

/// The result's origin and size are the image's times `scale`, to the nearest pixel and at least 1 by 1.
int KXImageCreateScaledImage(const __KXImage* image, double scale, __KXImage** out);
int KXImageCreateScaledImage2(const __KXImage* image, double scale, int threads, KXBlitMode mode, __KXImage** out);
/// Halves the size `levels` times, rounding up.
int KXImageCreateOneMip(const __KXImage* image, int levels, __KXImage** out);

/// Fills `rect` of the destination with the source as `transform` carries it there. Beyond the source lies `fill`.
int KXImageTransformImageWithMethod(const __KXImage* source, __KXImage* destination, _KXRect rect,
                                    const KXAffineTransform& transform, KXImageTransformMethod method,
                                    _KXVec4F fill = {});
int KXImageTransformImageWithMethodReplicatingEdges(const __KXImage* source, __KXImage* destination, _KXRect rect,
                                                    const KXAffineTransform& transform, KXImageTransformMethod method);

// Filling

/// Sets every sample to `value` of 255, whatever the depth.
int KXImageFill(__KXImage* image, uint8_t value);
/// Sets each plane of the range to the component of `values` with its index.
int KXImageFillColor(__KXImage* image, _KXVec4F values, int firstPlane, int lastPlane);
/// Sets the pixels of `rect` to a colour of red, green, blue and alpha.
int KXImageFillRect(__KXImage* image, _KXRect rect, _KXVec4F color);
/// Opaque squares of `size` pixels, the first of them with its corner at `phase`.
int KXImageFillCheckerboard(__KXImage* image, int size, _KXPoint phase = {}, _KXVec3F first = {1, 1, 1},
                            _KXVec3F second = {0.8f, 0.8f, 0.8f});

// Moving pixels to and from a buffer, whose first pixel is the top left one of `rect`. Reads outside the image repeat
// its edge, and writes outside it are dropped.

/// The planes of the range, interleaved, at the image's own depth.
int KXImageRead2(const __KXImage* image, _KXRect rect, int firstPlane, int lastPlane, void* buffer,
                 ptrdiff_t rowBytes = kKXImagePackedRows);
int KXImageWrite2(__KXImage* image, _KXRect rect, int firstPlane, int lastPlane, const void* buffer,
                  ptrdiff_t rowBytes = kKXImagePackedRows);

/// Converts depth and planes. Full scale is 1 in a float; what goes to an integer is rounded and clamped.
int KXImageReadWithConversion(const __KXImage* image, _KXRect rect, const KXImageLayout& layout, int threads,
                              void* buffer);
int KXImageWriteWithConversion(__KXImage* image, _KXRect rect, const KXImageLayout& layout, int threads,
                               const void* buffer);
/// Other names of these two, for callers that count on what happens outside the image.
inline constexpr auto& KXImageReadWithConversionClampToEdge = KXImageReadWithConversion;
inline constexpr auto& KXImageWriteWithConversionClipped = KXImageWriteWithConversion;
