/*
 * Turns an image into a drawing of its histogram. outputImage() builds a chain of helper filters:
 * scale the source, count each channel, merge the counts, smooth them and find their maximum. It
 * then makes the merged, smoothed and maximum images the filter's own inputs 0, 1 and 2, which the
 * kernel and applyToCPUImage() draw from. The colours, clip rectangles and other style settings
 * are plain members, passed on alike by setUniforms() for the GPU and by KXEffectsHistogramStyle
 * for the CPU.
 */
#include "Common/KXCoreImage/Filters/Primitive/KXCoreFilterHistogram2D.h"

#include "Common/KXCoreImage/Engine/KXCoreFilterHistogramMax1D.h"
#include "Common/KXCoreImage/Engine/KXCoreFilterHistogramMerge1D.h"
#include "Common/KXCoreImage/Engine/KXCoreFilterHistogramSmoothing1D.h"
#include "Common/KXCoreImage/Engine/KXCorePixelCreator.h"
#include "Common/KXCoreImage/Filters/Geometry/KXCoreFilterBilinearScaleTransform.h"
#include "Common/KXCoreImage/Filters/Primitive/KXCoreFilterHistogram1D.h"
#include "Common/KXCoreImage/GPU/KXGPUDeviceMgr.h"
#include "Platform/Document/KXImageFormat.h"
#include "Platform/Effects/KXEffectsPrimitive.h"

namespace {

/// The longest side that is measured.
constexpr float kLargestSide = 256;

} // namespace

const KXFilterDefinition KXCoreFilterHistogram2D::kDefinition {
    .className = "KXCoreFilterHistogram2D",
    .displayName = "Histogram2D",
    .name = "Histogram-2D",
    .params = {typedParam<_KXRectF>(
        kKXHistogram2DExtent, "Extent", "KXRectF",
        {.initial = kKXRectFInfinite, .identity = kKXRectFInfinite, .min = _KXRectF {}, .max = kKXRectFInfinite})},
    .vertex = KX_KERNEL(ThreeInputs_vert),
    .fragment = KX_KERNEL(Histogram2D_frag),
};

KXCoreFilterHistogram2D::KXCoreFilterHistogram2D()
{
    // Replaces the infinite initial value of the definition, since the curves are scaled to the
    // extent and need a finite one.
    setExtent({0, 0, 300, 150});
    // Reads past either end of a histogram repeat its end bin instead of fading into a border.
    setSamplerAddressMode(KXGPUSamplerDesc::AddressMode::ClampToEdge);
}

// The header only forward-declares the helper filters; here their types are complete.
KXCoreFilterHistogram2D::~KXCoreFilterHistogram2D() = default;

void KXCoreFilterHistogram2D::copy(const KXCoreFilter* from)
{
    // These settings aren't parameters, so a new member of this kind needs its own line here. The
    // helper filters aren't copied: the copy makes its own in outputImage().
    if (const KXCoreFilterHistogram2D* source = copyBase(from)) {
        std::copy_n(source->mShow, 3, mShow);
        mUseFilterStyle = source->mUseFilterStyle;
        mBlackClipRect = source->mBlackClipRect;
        mWhiteClipRect = source->mWhiteClipRect;
        mColors = source->mColors;
        mLineWidth = source->mLineWidth;
    }
}

std::string KXCoreFilterHistogram2D::description() const
{
    const _KXRectF e = extent();
    const _KXRectF i = inputExtent();
    return KXUtilsFormat("HISTOGRAM 2D filter<%p, extent:(%.2f %.2f %.2f %.2f), inputImage:<%p, extent:(%.2f %.2f %.2f "
                         "%.2f)>>",
                         this, e.x, e.y, e.width, e.height, inputImage(), i.x, i.y, i.width, i.height);
}

void KXCoreFilterHistogram2D::dumpImage(KXCoreImage* image, const char* name)
{
    KXCorePixelJob job(image, KXCorePixelJob::kRenderModeAuto);
    // If rendering fails, the error is logged and nothing is dumped.
    if (KX_LOGGED(KXCorePixelCreator::sharedInstance()->renderJobSync(&job)) == kKXNoError)
        KXImageFormatDumpImageUTF8(job.pixelsShared().get(), name);
}

KXSharedPtrCpp<KXCoreImage> KXCoreFilterHistogram2D::outputImage()
{
    // Held by a shared pointer, because clearInputImages() below drops the filter's own hold on
    // the source. After this call input 0 is the merged histogram, so the source must be set again
    // before the next call.
    const KXSharedPtrCpp<KXCoreImage> input = inputImageAtIndexShared(0);
    if (!input) {
        KX_LOGGED(kKXErrNoObject);
        return nullptr;
    }
    if (!mDownscale)
        mDownscale = KXMakeShared<KXCoreFilterBilinearScaleTransform>();
    if (!mHistogram)
        mHistogram = KXMakeShared<KXCoreFilterHistogram1D>();
    if (!mSmoothing)
        mSmoothing = KXMakeShared<KXCoreFilterHistogramSmoothing1D>();
    if (!mMax)
        mMax = KXMakeShared<KXCoreFilterHistogramMax1D>();
    // The helpers are made once and kept for later calls; the merge is needed only when separate
    // colour curves are drawn.
    if (!lumaOnly() && !mMerge)
        mMerge = KXMakeShared<KXCoreFilterHistogramMerge1D>();

    // Measured at 256 pixels on the longer side, enlarged as well as reduced.
    const _KXRectF e = input->extent();
    mDownscale->setInputImage(input.get());
    // A 1024 × 512 source is scaled by 0.25 and one of 100 × 50 by 2.56; both are measured at 256
    // × 128, so their counts are of like size.
    mDownscale->setScale(kLargestSide / std::max(e.width, e.height));
    const KXSharedPtrCpp<KXCoreImage> measured = mDownscale->outputImage();

    // One filter serves all channels in turn, so the input and channel must be set before each
    // outputImage(). The input is set anew each time because
    // KXCoreFilterHistogram1D::outputImage() may replace it.
    const auto histogramOf = [&](HistogramChannel channel) {
        mHistogram->setInputImage(measured.get());
        mHistogram->setChannel(channel);
        return mHistogram->outputImage();
    };
    const KXSharedPtrCpp<KXCoreImage> luma = histogramOf(kHistogramLuma);
    // A single histogram has its counts in all four channels already, so with luma alone it can
    // stand in for the merged image.
    KXSharedPtrCpp<KXCoreImage> merged = luma;
    if (!lumaOnly()) {
        mMerge->clearInputImages();
        for (const HistogramChannel channel : {kHistogramRed, kHistogramGreen, kHistogramBlue}) {
            // The enum values serve as input indices: red 0, green 1 and blue 2, with luma
            // following at 3.
            mMerge->setInputImageAtIndex(channel, histogramOf(channel).get());
        }
        mMerge->setInputImageAtIndex(3, luma.get());
        merged = mMerge->outputImage();
    }
    mSmoothing->setInputImage(merged.get());
    const KXSharedPtrCpp<KXCoreImage> smoothed = mSmoothing->outputImage();
    // The maximum is taken from the smoothed curve, not from the raw counts, whose peaks can
    // differ.
    mMax->setInputImage(smoothed.get());
    const KXSharedPtrCpp<KXCoreImage> highest = mMax->outputImage();

    // The order below is the one that applyToCPUImage() relies on: merged, smoothed, maximum.
    clearInputImages();
    setInputImageAtIndex(0, merged.get());
    setInputImageAtIndex(1, smoothed.get());
    setInputImageAtIndex(2, highest.get());
    return KXCoreImage::imageFromKXCoreFilter(this, extent());
}

_KXRectF KXCoreFilterHistogram2D::roiForRect(int index, _KXRectF) const
{
    if (inputImageAtIndex(index))
        return inputExtent(index);
    return inputExtent(0);
}

int KXCoreFilterHistogram2D::vertexData(_KXRectF, KXGPUVertexData* data) const
{
    return KXCoreFilter::vertexData(extent(), data);
}

int KXCoreFilterHistogram2D::inputImageCountForRender(KXGPUDeviceType engine) const
{
    // Where the number of inputs can't vary, all three slots of the kernel are counted, even those
    // without an image.
    return KXGPUDeviceMgr::supportsDynamicInputImages(engine) ? inputImageCount() : 3;
}

KXCoreImage* KXCoreFilterHistogram2D::inputImageAtIndexForRender(int index, KXGPUDeviceType engine) const
{
    KXCoreImage* input = inputImageAtIndex(index);
    // Fills an empty slot with input 0 on such devices, so that each counted slot has an image if
    // input 0 has one.
    if (!input && !KXGPUDeviceMgr::supportsDynamicInputImages(engine))
        return inputImageAtIndex(0);
    return input;
}

_KXVec4F KXCoreFilterHistogram2D::relativeClipRect(_KXRectF rect) const
{
    // With an extent of (0, 0, 300, 150), the rectangle at (270, 0) of size 30 × 15 becomes (0.9,
    // 0, 1, 0.1).
    const _KXRectF r = KXRectFCreateResIndependent(extent(), rect);
    return {r.x, r.y, r.x + r.width, r.y + r.height};
}

// The order is fixed by the mask: red and blue give 1 + 4 = 5, the place of redBlue, and all three
// give 7. Entry 0, where no curve covers, stays transparent.
std::array<_KXVec4F, 8> KXCoreFilterHistogram2D::channelColors() const
{
    // By a mask of red 1, green 2 and blue 4.
    return {_KXVec4F {},  mColors.red,     mColors.green,     mColors.redGreen,
            mColors.blue, mColors.redBlue, mColors.greenBlue, mColors.all};
}

void KXCoreFilterHistogram2D::setUniforms(KXFilterUniforms& uniforms) const
{
    // The values here and in the style of applyToCPUImage() must stay in step, or the GPU and CPU
    // pictures differ.
    const std::array<_KXVec4F, 8> fills = channelColors();
    const std::array<_KXVec4F, 3> lines {mColors.redLine, mColors.greenLine, mColors.blueLine};
    uniforms.set("uBlackClipRect", relativeClipRect(mBlackClipRect));
    uniforms.set("uWhiteClipRect", relativeClipRect(mWhiteClipRect));
    uniforms.set("uChannelColors", std::span<const _KXVec4F>(fills));
    uniforms.set("uLineColors", std::span<const _KXVec4F>(lines));
    uniforms.set("uBlackClipColor", mColors.shadowClipping);
    uniforms.set("uWhiteClipColor", mColors.highlightClipping);
    uniforms.set("uLineWidth", mLineWidth);
    uniforms.set("uRed", mShow[0]);
    uniforms.set("uGreen", mShow[1]);
    uniforms.set("uBlue", mShow[2]);
    uniforms.set("uUseFilterStyle", mUseFilterStyle);
}

int KXCoreFilterHistogram2D::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const
{
    KX_REQUIRE(inputPixels(0) && inputPixels(1) && inputPixels(2), kKXErrNoObject);
    KXEffectsHistogramStyle style {
        .channelColors = channelColors(),
        .lineColors = {mColors.redLine, mColors.greenLine, mColors.blueLine},
        .blackClipColor = mColors.shadowClipping,
        .whiteClipColor = mColors.highlightClipping,
        .blackClipRect = relativeClipRect(mBlackClipRect),
        .whiteClipRect = relativeClipRect(mWhiteClipRect),
        .lineWidth = mLineWidth,
        .shown = {mShow[0], mShow[1], mShow[2]},
        .filterStyle = mUseFilterStyle,
    };
    const _KXRect integerRect = KXRectFToKXRectISQ(rect);
    return KX_LOGGED(KXEffectsHistogramPicture(inputPixels(0), inputPixels(1), inputPixels(2), destination,
                                               &integerRect, extent(), style, progress));
}
