#include "Common/KXCoreImage/Engine/KXCoreContext.h"

#include "Common/KXCoreImage/Engine/KXCoreContextSupport.h"
#include "Common/KXCoreImage/Engine/KXCoreImageInstruction.h"
#include "Common/KXCoreImage/Engine/KXCoreImageStep.h"
#include "Common/KXCoreImage/Engine/KXCoreImageUtils.h"
#include "Platform/Core/KXParallel.h"
#include "Platform/Document/KXImageFormat.h"
#include "Platform/Effects/KXEffectsCopy.h"

#include <QImage>
#include <QPainter>

namespace {

/// The format of a painter surface that can lie over pixels of this kind.
QImage::Format surfaceFormat(int planes, int depth)
{
    if (depth != 8 && depth != 16)
        return QImage::Format_Invalid;
    switch (planes) {
    case 1: return depth == 8 ? QImage::Format_Grayscale8 : QImage::Format_Grayscale16;
    case 3: return depth == 8 ? QImage::Format_RGB888 : QImage::Format_RGBX64;
    case 4: return depth == 8 ? QImage::Format_RGBA8888 : QImage::Format_RGBA64;
    default: return QImage::Format_Invalid;
    }
}

} // namespace

int KXCoreContext::processInstructionCPU(const KXCoreImageInstruction& instruction)
{
    const KXCoreFilter& shared = *instruction.filter();
    KXCoreImage* image = instruction.image();
    const KXPerfMark mark([&] { return "processInstructionCPU " + shared.name(); });

    const _KXRectF region = regionOf(image);
    KXSharedPtrC<__KXImage> destination;
    if (KXRectFIsAtInfinity(region) || KXRectFIsInfinite(region)) {
        // No filter runs, and the image is transparent. One transparent pixel far from anything drawn stands for its
        // extent, which could be larger than memory where a document is large and the part drawn small, or unbounded.
        KX_TRY(prepareOutputImageCPU(image, {int(kKXRectFAtInfinity.x), int(kKXRectFAtInfinity.y), 1, 1}, destination));
        return KX_LOGGED(KXImageFillColor(destination, {0, 0, 0, 0}, 0, KXImageGetNumPlanes(destination) - 1));
    }

    StandIns standIns;
    for (int index = 0; index < shared.inputImageCount(); ++index) {
        // An input whose pass was skipped has no pixels, and the filter's CPU path doesn't read it.
        if (KXCoreImage* input = shared.inputImageAtIndex(index); input && !mUnreadOnCPU.contains(input)) {
            KXSharedPtrC<__KXImage> pixels;
            KX_TRY(prepareInputImageCPU(input, pixels));
            standIns[input] = input->createStandIn(nullptr, pixels);
        }
    }
    KX_TRY(prepareOutputImageCPU(image, KXRectFToKXRectISQ(region), destination));

    const KXSharedPtrCpp<KXCoreFilter> filter = shared.copyForPass(standIns);
    KX_TRY(filter->useQPainter() ? processInstructionCPUPaint(*filter, destination)
                                 : applyInBands(*filter, destination));
    // A filter that is cancelled may stop early and still report success.
    KX_TRY(KXProgressCheckCancel(mProgress));
    dumpPixels(image, destination);
    return kKXNoError;
}

int KXCoreContext::applyInBands(const KXCoreFilter& filter, __KXImage* destination) const
{
    const _KXRect region = KXImageGetBounds(destination);
    int bands = std::min(KXParallelGetThreadCount() - 1, region.height);
    for (const int limit : {mMaxCPUCores, filter.maxCPUThreads()}) {
        if (limit > 0)
            bands = std::min(bands, limit);
    }
    bands = std::max(bands, 1);

    const bool isLimited = mMaxCPUCores > 0 && mMaxCPUCores < KXParallelGetThreadCount();
    const int rowsPerBand = region.height / bands;
    return KXParallelFor(bands, mProgress, [&](int band) {
        const KXParallelSerialScope keepWithinLimit(isLimited);
        const int top = region.y + band * rowsPerBand;
        const int bottom = band == bands - 1 ? region.bottom() : top + rowsPerBand;
        const _KXRect rect = KXRectMakeWithBounds(region.x, top, region.right(), bottom);
        return applyToCPUImageProc(filter, destination, KXRectToKXRectF(rect), mProgress);
    });
}

int KXCoreContext::applyToCPUImageProc(const KXCoreFilter& filter, __KXImage* destination, _KXRectF band,
                                       __KXProgress* progress)
{
    KX_TRY(KXProgressCheckCancel(progress));
    return KX_LOGGED(filter.applyToCPUImage(destination, band, progress));
}

int KXCoreContext::processInstructionCPUPaint(const KXCoreFilter& filter, __KXImage* destination)
{
    const _KXRect region = KXImageGetBounds(destination);
    const int depth = KXImageGetDepth(destination);
    const QImage::Format format = surfaceFormat(KXImageGetNumPlanes(destination), depth);
    KX_REQUIRE(format != QImage::Format_Invalid, kKXErrMemory);

    __KXImage* backdrop = filter.inputImage() ? filter.inputImage()->rootImage() : nullptr;
    if (backdrop)
        KX_TRY(KXEffectsCopyImage(backdrop, destination, &region));

    // Qt has no format with three planes of 16 bits.
    KXSharedPtrC<__KXImage> canvas = KXRetainC(destination);
    if (format == QImage::Format_RGBX64)
        KX_TRY(KXImageConvertToDepthWithTransparency(destination, depth, canvas.out()));
    {
        QImage surface(static_cast<uchar*>(KXImageLockBuffer(canvas)), region.width, region.height,
                       KXImageGetRowBytes(canvas), format);
        QPainter painter(&surface);
        filter.drawQPainter(painter, QRect(region.x, region.y, region.width, region.height));
    }
    return canvas == destination ? kKXNoError : KX_LOGGED(KXEffectsCopyImage(canvas, destination, &region));
}

int KXCoreContext::prepareInputImageCPU(KXCoreImage* image, KXSharedPtrC<__KXImage>& pixels)
{
    const KXCoreImageStep* step = findStep(image);
    KXSharedPtrCpp<KXGPUTexture> texture;
    if (image->hasFilterChain()) {
        KX_REQUIRE(step && (step->cpuImage() || step->texture()), kKXErrBadData);
        texture = KXRetain(step->texture());
    } else if (image->rootDesc() && image->rootDesc()->data()) {
        // Filters read a table from its description.
        return kKXNoError;
    } else {
        texture = image->rootTextureShared();
    }

    pixels = step ? KXRetainC(step->cpuImage()) : image->rootImageShared();
    if (!pixels && texture) {
        KX_TRY(createKXImage(texture, pixels));
        stepFor(image).setCPUImage(pixels);
    }
    if (pixels)
        dumpPixels(image, pixels);
    return kKXNoError;
}

int KXCoreContext::prepareOutputImageCPU(KXCoreImage* image, _KXRect region, KXSharedPtrC<__KXImage>& pixels)
{
    KXCoreImageStep& step = stepFor(image);
    // The download of a texture may have another layout than the description's.
    pixels = step.texture() ? nullptr : KXRetainC(step.cpuImage());
    step.setTexture(nullptr);
    if (pixels && KXImageGetBounds(pixels).size() == region.size()) {
        KXImageAdjustOrigin(pixels, region.origin());
        return kKXNoError;
    }
    step.setCPUImage(nullptr);
    KX_TRY(createPixelsLike(*image->rootDesc(), region, pixels));
    step.setCPUImage(pixels);
    return kKXNoError;
}

int KXCoreContext::drawToKXImage()
{
    const KXPerfMark mark([&] { return describeDraw("drawToKXImage", mCurrentImage, mROI, mDstRect); });
    if (isImageCanceled())
        return kKXErrCancelled;
    KXSharedPtrC<__KXImage> pixels;
    {
        const KXPerfMark thunkMark(
            [&] { return KXUtilsFormat("memThunkIfNecessary inImage: %p", mCurrentImage.get()); });
        KX_TRY(prepareInputImageCPU(mCurrentImage, pixels));
    }
    // A texture's CPU copy stands for it only when it covers exactly the texture's extent; otherwise the texture is
    // read back.
    const KXCoreImageStep* step = findStep(mCurrentImage);
    KXGPUTexture* texture
        = mCurrentImage->hasFilterChain() ? (step ? step->texture() : nullptr) : mCurrentImage->rootTexture();
    if (pixels && texture && KXImageGetBounds(pixels) != KXRectFToKXRectISQ(texture->extent())) {
        pixels = nullptr;
        KX_TRY(createKXImage(texture, pixels));
    }
    KX_REQUIRE(pixels, kKXErrUnexpected);
    // The destination is the caller's and may hold an earlier picture: where the source doesn't reach, it shows
    // transparent pixels rather than what was there.
    const _KXRect destination = KXRectFToKXRectISQ(mDstRect);
    KX_TRY(KXEffectsFillColor(mDestImage, &destination, KXVec4FMake(0, 0, 0, 0)));
    return KX_LOGGED(KXImageBlit(pixels, KXRectFToKXRectISQ(mROI), mDestImage, destination));
}

void KXCoreContext::dumpPixels(const KXCoreImage* image, __KXImage* pixels) const
{
    if (sDumpImagePixelsCPU || image->shouldDumpContents()) {
        const std::string name = KXUtilsFormat("%d.%s.%p.CPU", mFrameNumber, image->name().c_str(), image);
        if (pixels) {
            const QByteArray folder = KXCoreImageUtils::dumpPath2(mFrameNumber, true).toUtf8();
            KXImageFormatDumpImageUTF8(pixels, name.c_str(), folder.constData());
        }
    }
}
