#include "Platform/Core/KXImage.h"

#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXParallel.h"
#include "Platform/System/KXSystemMemory.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

constexpr int64_t kLargestInt = std::numeric_limits<int32_t>::max();
/// Far above any photograph. It keeps a damaged file from asking for all the memory there is.
constexpr int64_t kLargestImageBytes = int64_t(1) << 36;

bool edgesFit(_KXRect bounds)
{
    return int64_t(bounds.x) + bounds.width <= kLargestInt && int64_t(bounds.y) + bounds.height <= kLargestInt;
}

int validate(const KXImageCreateParams& params)
{
    KX_REQUIRE(params.depth == 8 || params.depth == 16 || params.depth == 32, kKXErrBadParam);
    KX_REQUIRE(params.planes >= 1 && params.planes <= kKXImageMaxPlanes, kKXErrBadParam);
    KX_REQUIRE(params.transparency == 0 || params.transparency == 1, kKXErrBadParam);
    KX_REQUIRE(!KXRectEmpty(params.bounds) && edgesFit(params.bounds), kKXErrBadParam);
    const int64_t rowBytes = int64_t(params.bounds.width) * params.planes * (params.depth / 8);
    KX_REQUIRE(rowBytes <= kLargestInt && rowBytes * params.bounds.height <= kLargestImageBytes, kKXErrMemory);
    return kKXNoError;
}

} // namespace

__KXImage::__KXImage(const KXImageCreateParams& params, std::shared_ptr<void> pixels)
    : mParams(params)
    , mPixels(std::move(pixels))
{
    mParams.dataSourceType = kKXImageDataSourceMemory;
    // A lone plane is the picture, whatever its maker calls it.
    if (mParams.planes == 1)
        mParams.transparency = 0;
}

void __KXImage::setOrigin(_KXPoint origin)
{
    mParams.bounds.x = origin.x;
    mParams.bounds.y = origin.y;
}

void __KXImage::swapPixels(__KXImage& other)
{
    std::swap(mParams, other.mParams);
    std::swap(mPixels, other.mPixels);
}

KXImagePtr KXImageMake(_KXRect bounds, int depth, int planes)
{
    KXImagePtr image;
    KXImageCreateWithParams2(bounds, depth, planes, planes < 3 ? kKXColorSpaceTypeGray : kKXColorSpaceTypeRGB,
                             planes % 2 == 0, kKXImageDataSourceMemory, image.out());
    return image;
}

int KXImageCreateWithParams2(_KXRect bounds, int depth, int planes, KXColorSpaceType colorSpace, int transparency,
                             KXImageDataSourceType dataSourceType, __KXImage** out)
{
    return KXImageCreateWithParams3({bounds, depth, planes, colorSpace, transparency, dataSourceType}, out);
}

namespace {

/// From this size on, a block that the heap hands out again is cleared on every core, in pieces of a quarter of this:
/// the images of a band of a photo of eight to twelve megapixels at 8 or 16 bits a sample take one to four megabytes,
/// and the thread that makes each of them would otherwise keep the others waiting while it clears it.
constexpr size_t kClearedInParallel = size_t(1) << 20;

/// A block of `count` items of `size` bytes that reads as zeros, as calloc gives. The system hands out large zeroed
/// blocks without touching them, and backs their pages only once they are written; a large block that the heap hands
/// out again is cleared in pieces on every core, so that the thread that makes an image, as each step of a render on
/// the CPU does, doesn't keep the threads that draw it waiting.
std::shared_ptr<void> clearedBlock(size_t count, size_t size)
{
    if (size != 0 && count > std::numeric_limits<size_t>::max() / size)
        return {};
    const size_t bytes = count * size;
    if (bytes < kClearedInParallel)
        return {std::calloc(count, size), std::free};
    if (KXSystemMapsBlankBlockAlone(bytes))
        return KXSystemMapBlankBlock(bytes);
    std::shared_ptr<void> block(std::malloc(bytes), std::free);
    if (!block || KXSystemIsFreshBlock(block.get()))
        return block;
    constexpr size_t kPiece = kClearedInParallel / 4;
    auto* const start = static_cast<unsigned char*>(block.get());
    KXParallelFor(int((bytes + kPiece - 1) / kPiece), nullptr, [&](int piece) {
        const size_t offset = size_t(piece) * kPiece;
        std::memset(start + offset, 0, std::min(kPiece, bytes - offset));
        return kKXNoError;
    });
    return block;
}

} // namespace

int KXImageCreateWithParams3(const KXImageCreateParams& params, __KXImage** out)
{
    KX_REQUIRE(out, kKXErrBadParam);
    *out = nullptr;
    KX_TRY(validate(params));
    const size_t pixelCount = size_t(params.bounds.width) * size_t(params.bounds.height);
    const size_t pixelBytes = size_t(params.planes * params.depth / 8);
    std::shared_ptr<void> pixels = clearedBlock(pixelCount, pixelBytes);
    KX_REQUIRE(pixels, kKXErrMemory);
    KXSystemPreferLargePages(pixels.get(), pixelCount * pixelBytes);
    *out = new __KXImage(params, std::move(pixels));
    return kKXNoError;
}

int KXImageCreateLike(const __KXImage* model, _KXRect bounds, __KXImage** out)
{
    KX_REQUIRE(out, kKXErrBadParam);
    *out = nullptr;
    KXImageCreateParams params;
    KX_TRY(KXImageGetCreateParams(model, &params));
    params.bounds = bounds;
    return KXImageCreateWithParams3(params, out);
}

int KXImageCreateMemory(_KXRect bounds, int depth, int planes, KXColorSpaceType colorSpace, int transparency,
                        void* pixels, __KXImage** out, std::shared_ptr<void> owner)
{
    KX_REQUIRE(out, kKXErrBadParam);
    *out = nullptr;
    KX_REQUIRE(pixels, kKXErrBadParam);
    const KXImageCreateParams params {bounds, depth, planes, colorSpace, transparency};
    KX_TRY(validate(params));
    *out = new __KXImage(params, std::shared_ptr<void>(std::move(owner), pixels));
    return kKXNoError;
}

__KXImage* KXImageRetain(__KXImage* image)
{
    return KXRetainC(image).detach();
}

void KXImageRelease(__KXImage* image)
{
    KXAdoptC(image).reset();
}

int KXImageGetCreateParams(const __KXImage* image, KXImageCreateParams* params)
{
    KX_REQUIRE(image && params, kKXErrBadParam);
    *params = image->params();
    return kKXNoError;
}

KXColorSpaceType KXImageGetColorSpaceType(const __KXImage* image)
{
    return image ? image->params().colorSpace : kKXColorSpaceTypeUnknown;
}

KXImageDataSourceType KXImageGetDataSourceType(const __KXImage* image)
{
    return image ? image->params().dataSourceType : kKXImageDataSourceDefault;
}

const __CFString* KXImageGetName(const __KXImage* image)
{
    return image ? image->name.get() : nullptr;
}

void KXImageSetName(__KXImage* image, const __CFString* name)
{
    if (image)
        image->name = KXRetainC(name);
}

void* KXImageGetImageAdapter(const __KXImage* image)
{
    return image ? image->adapter : nullptr;
}

void KXImageSetImageAdapter(__KXImage* image, void* adapter)
{
    if (image)
        image->adapter = adapter;
}

namespace {

std::atomic<KXImageSharpenPixelsCB> sSharpenPixels {nullptr};

} // namespace

void KXImageSetSharpenPixelsCB(KXImageSharpenPixelsCB callback)
{
    sSharpenPixels.store(callback, std::memory_order_release);
}

KXImageSharpenPixelsCB KXImageGetSharpenPixelsCB()
{
    return sSharpenPixels.load(std::memory_order_acquire);
}

int KXImageAdjustOrigin(__KXImage* image, _KXPoint origin)
{
    KX_REQUIRE(image && edgesFit({origin.x, origin.y, image->width(), image->height()}), kKXErrBadParam);
    image->setOrigin(origin);
    return kKXNoError;
}

int KXImagePushOrigin(__KXImage* image, _KXPoint origin)
{
    const _KXPoint present = KXImageGetBounds(image).origin();
    KX_TRY(KXImageAdjustOrigin(image, origin));
    image->stashedOrigin = present;
    return kKXNoError;
}

void KXImagePopOrigin(__KXImage* image)
{
    if (image && image->stashedOrigin)
        image->setOrigin(*std::exchange(image->stashedOrigin, std::nullopt));
}

_KXPoint KXImageGetOriginStash(const __KXImage* image)
{
    return image ? image->stashedOrigin.value_or(image->bounds().origin()) : _KXPoint {};
}

int KXImageAdjustBounds(__KXImage* image, _KXRect bounds, int firstPlane, int lastPlane)
{
    KXImagePtr adjusted;
    KX_TRY(KXImageCreateSubImageFromImage(image, bounds, adjusted.out()));
    if (firstPlane > 0)
        KX_TRY(KXImageFillColor(adjusted, {}, 0, firstPlane - 1));
    if (lastPlane < image->planes() - 1)
        KX_TRY(KXImageFillColor(adjusted, {}, lastPlane + 1, image->planes() - 1));
    image->swapPixels(*adjusted);
    return kKXNoError;
}
