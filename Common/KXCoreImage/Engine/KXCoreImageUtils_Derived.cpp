/*
 * Derives images from existing ones by wiring up filters. The checkerboard, colour and scaling
 * functions only set inputs and parameters and hand back the filter's output image, without
 * starting a render themselves. The proxy function goes further: it builds a sharpening graph,
 * renders it synchronously and returns finished pixels. The shorter colour overload looks up the
 * profile's cube and leaves the rest to the longer one.
 */
#include "Common/KXCoreImage/Engine/KXCoreImageBuilder.h"
#include "Common/KXCoreImage/Engine/KXCoreImageUtils.h"
#include "Common/KXCoreImage/Engine/KXCorePixelCreator.h"
#include "Common/KXCoreImage/Filters/Geometry/KXCoreFilterBilinearScaleTransform.h"
#include "Common/KXCoreImage/Filters/Primitive/KXCoreFilterBlend.h"
#include "Common/KXCoreImage/Filters/Primitive/KXCoreFilterCheckerboard.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterColorCorrection.h"
#include "Platform/Core/KXColorProfile.h"

namespace {

/// Unsharp masking of proxies: a one-pixel radius, half again as strong, and sparing the faintest detail.
constexpr float kProxySharpenRadius = 1.0f;
constexpr float kProxySharpenStrength = 1.53f;
constexpr float kProxySharpenThreshold = 4.0f;
/// With fewer threads than this a proxy is sharpened on the CPU alone.
constexpr int kProxyGPUThreads = 2;

} // namespace

// Reports success in every case, so a caller has to look at `out` itself to learn whether there is
// an image.
int KXCoreImageUtils::createImageWithCheckerBoard(const _KXRectF& rect, KXCoreImage* image,
                                                  KXSharedPtrCpp<KXCoreImage>& out)
{
    KXCoreFilterCheckerboard checkerboard;
    checkerboard.setParamKXRectF(kKXCheckerboardExtent, rect);
    const KXSharedPtrCpp<KXCoreImage> backdrop = checkerboard.outputImage();

    // The checkerboard is the lower input, so it shows through wherever the image is transparent.
    KXCoreFilterBlend blend;
    if (image)
        blend.setInputAboveImage(image);
    if (backdrop)
        blend.setInputBelowImage(backdrop);
    out = blend.outputImage();
    return kKXNoError;
}

int KXCoreImageUtils::createImageWithColorProfile(KXCoreImage* image, __KXColorProfile* profile,
                                                  KXSharedPtrCpp<KXCoreImage>& out)
{
    KX_REQUIRE(image && profile, kKXErrBadParam);
    CFDataRef cube = KXColorProfileGetColorCube(profile);
    KX_REQUIRE(cube, kKXErrNoObject);
    KX_TRY(createImageWithColorProfile(image, profile, cube, out));
    return kKXNoError;
}

int KXCoreImageUtils::createImageWithColorProfile(KXCoreImage* image, __KXColorProfile* profile, CFDataRef colorCube,
                                                  KXSharedPtrCpp<KXCoreImage>& out)
{
    KX_REQUIRE(image && colorCube, kKXErrBadParam);
    // A three-dimensional table of g³ RGB floats.
    const int grid = KXColorProfileGetGridSize(profile);
    KXCoreImageDesc desc;
    desc.setPixelFormat(KXGPUTextureDesc::pixelFormatFromLayout(32, 3, kKXImageDataTypeFloat));
    desc.setStorageFormat(KXGPUTextureDesc::storageFormatFromLayout(32, 3, kKXImageDataTypeFloat));
    // The cube has the same number of steps along each axis. For a grid of 33 that makes 35937
    // entries of three 4-byte floats, so the data has to hold 431244 bytes.
    desc.setDataSize({grid, grid, grid});
    desc.setData(colorCube);
    const KXSharedPtrCpp<KXCoreImage> cubeImage = KXCoreImage::imageFromDesc(&desc);
    KX_REQUIRE(cubeImage, kKXErrMemory);

    KXCoreFilterColorCorrection correction;
    correction.setInputImage(image);
    correction.setColorCubeImage(cubeImage);
    correction.setProfile(profile);
    out = correction.outputImage();
    return kKXNoError;
}

int KXCoreImageUtils::createScaledImage(KXCoreImage* image, float scale, KXSharedPtrCpp<KXCoreImage>& out)
{
    KXCoreFilterBilinearScaleTransform scaler;
    if (image)
        scaler.setInputImage(image);
    scaler.setScale(scale);
    out = scaler.outputImage();
    return kKXNoError;
}

int KXCoreImageUtils::CreateSharpenedProxyPixels(__KXImage* source, int threads, bool, __KXImage** out)
{
    *out = nullptr;
    const auto builder = KXMakeShared<KXCoreImageBuilder>();
    builder->setLatestImagePixels(source);
    static_cast<void>(builder->unsharpMask(kProxySharpenRadius, kProxySharpenStrength, kProxySharpenThreshold));
    // Cropping after the mask gives the result the bounds of the source, whatever the sharpening
    // does to the extent.
    builder->crop(KXRectToKXRectF(KXImageGetBounds(source)));

    // The comparison is strict: two threads still mean the CPU, and three or more leave the choice
    // to the automatic mode.
    const auto mode = threads > kProxyGPUThreads ? KXCorePixelJob::kRenderModeAuto : KXCorePixelJob::kRenderModeCPU;
    const auto job = KXMakeShared<KXCorePixelJob>(builder->latestImage(), mode);
    job->setThreads(threads);
    job->setKXImageDataSourceType(KXImageGetDataSourceType(source));
    // If the render fails, `*out` keeps the null set on entry. On success the caller gets a
    // reference of its own, so the pixels outlive the job.
    KX_TRY(KXCorePixelCreator::sharedInstance()->renderJobSync(job));
    *out = KXRetainC(job->pixels()).detach();
    return kKXNoError;
}
