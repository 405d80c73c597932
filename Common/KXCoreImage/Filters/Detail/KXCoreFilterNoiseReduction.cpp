/*
 * Reduces noise by combining the input with two surface blurs, one for luma and one for colour,
 * and with Sobel edges. The helper filters are made on the first call that needs them and kept;
 * their outputs become inputs 1 to 3 and are made again only when the input image or the scale
 * factor changes. The amounts and the two view switches act in the final step alone, so changing
 * them reuses the prepared inputs. Both the GPU and the CPU path rely on the input order of
 * picture, luma blur, colour blur, edges.
 */
#include "Common/KXCoreImage/Filters/Detail/KXCoreFilterNoiseReduction.h"

#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Common/KXCoreImage/Filters/Detail/KXCoreFilterSurfaceBlur.h"
#include "Common/KXCoreImage/Filters/Geometry/KXCoreFilterCrop.h"
#include "Common/KXCoreImage/Filters/Primitive/KXCoreFilterSobel5x5.h"
#include "Platform/Effects/KXEffectsDetail.h"

const KXFilterDefinition KXCoreFilterNoiseReduction::kDefinition {
    .className = "KXCoreFilterNoiseReduction",
    .displayName = "Noise Reduction",
    .name = "NoiseReduction",
    .params = {
        floatParam(kKXNoiseReductionDetailAmount, "Detail Amount",
                   {.initial = kDefaultDetailAmount, .identity = kIdentity, .min = kMinimum, .max = kMaximum,
                    .uniform = "uDetailAmount"}),
        floatParam(kKXNoiseReductionLumaAmount, "Luma Amount",
                   {.initial = kDefaultLumaAmount, .identity = kIdentity, .min = kMinimum, .max = kMaximum,
                    .uniform = "uLumaAmount"}),
        floatParam(kKXNoiseReductionColorAmount, "Color Amount",
                   {.initial = kDefaultColorAmount, .identity = kIdentity, .min = kMinimum, .max = kMaximum,
                    .uniform = "uColorAmount"}),
        boolParam(kKXNoiseReductionShowEdgesOnly, "Show Edges Only",
                  {.initial = false, .identity = false, .min = false, .max = true}),
        boolParam(kKXNoiseReductionShowLumaOnly, "Show Luma Only",
                  {.initial = false, .identity = false, .min = false, .max = true}),
    },
    .vertex = KX_KERNEL(FourInputs_vert),
    .fragment = KX_KERNEL(NoiseReduction_frag),
};

KX_REGISTER_FILTER(KXCoreFilterNoiseReduction);

KXCoreFilterNoiseReduction::KXCoreFilterNoiseReduction() = default;
KXCoreFilterNoiseReduction::~KXCoreFilterNoiseReduction() = default;

std::string KXCoreFilterNoiseReduction::description() const
{
    const _KXRectF extent = inputExtent(0);
    // The text is built by hand to show the input's extent. Pointers are cast to void and floats
    // to double to match the format's specifiers.
    return KXUtilsFormat("NOISE REDUCTION filter<%p, detail:%.2f, luma:%.2f, color:%.2f, showEdges:%s, showLuma:%s, "
                         "inputImage:<%p, extent:(l:%.2f t:%.2f w:%.2f h:%.2f)>>",
                         static_cast<const void*>(this), double(detailAmount()), double(lumaAmount()),
                         double(colorAmount()), showEdgesOnly() ? "YES" : "NO", showLumaOnly() ? "YES" : "NO",
                         static_cast<const void*>(inputImage()), double(extent.x), double(extent.y),
                         double(extent.width), double(extent.height));
}

_KXRectF KXCoreFilterNoiseReduction::roiForRect(int, _KXRectF rect) const
{
    // Two more pixels are asked for on each side, so 10, 10, 100, 100 becomes 8, 8, 104, 104, and
    // the result is cut to the picture. The same margin serves all inputs, as the index is
    // ignored.
    return KXRectFIntersect(KXRectFOutset(rect, 2), inputExtent(0));
}

KXSharedPtrCpp<KXCoreImage> KXCoreFilterNoiseReduction::outputImage()
{
    KXSharedPtrCpp<KXCoreImage> input = inputImageAtIndexShared(0);
    if (!input)
        return nullptr;
    // The detail amount isn't part of this test: on its own it doesn't start the filter. Either
    // view switch does, even with both amounts at identity, because the view has to be drawn.
    if (lumaAmount() == kIdentity && colorAmount() == kIdentity && !showEdgesOnly() && !showLumaOnly())
        return input;
    // Each helper is tested by itself, so a later call makes only those that are still null.
    if (!mEdges) {
        mEdges = KXMakeShared<KXCoreFilterSobel5x5>();
        // Gradients are unnormalised and reach well above 1, which both paths must keep.
        KXCoreImageDesc floats;
        floats.setPixelFormat(KXGPUFormat::R32G32B32A32_SFLOAT);
        floats.setStorageFormat(KXGPUFormat::R32G32B32A32_SFLOAT);
        mEdges->setOutputImageDesc(floats);
    }
    if (!mCrop)
        mCrop = KXMakeShared<KXCoreFilterCrop>();
    if (!mLumaBlur)
        mLumaBlur = KXMakeShared<KXCoreFilterSurfaceBlur>(1.0f);
    if (!mColorBlur)
        mColorBlur = KXMakeShared<KXCoreFilterSurfaceBlur>(1.0f);
    if (!mEdges || !mCrop || !mLumaBlur || !mColorBlur) {
        KX_LOGGED(kKXErrUnexpected);
        return nullptr;
    }
    const _KXRectF extent = input->extent();
    const float scale = scaleFactor();
    // The blurs and the edges follow the scale factor, so they are made again when it changes.
    if (mEdges->inputImage() != input.get() || mInputsScaleFactor != scale) {
        // Runs one helper on the input at the current scale and crops its result to the input's
        // extent, so that the final step gets inputs that cover the same area. It also sets the
        // helper's input image, and for the edge filter that is what the test above compares on
        // the next call. A helper that gives no image yields null here.
        const auto cropped = [&](KXCoreFilter& filter) {
            filter.setInputImage(input.get());
            filter.setScaleFactor(scale);
            const KXSharedPtrCpp<KXCoreImage> output = filter.outputImage();
            if (!output)
                return KXSharedPtrCpp<KXCoreImage>();
            mCrop->setInputImage(output.get());
            mCrop->setCropRect(extent);
            return mCrop->outputImage();
        };
        // Both blurs share quality and threshold and differ only in radius, so the colour is
        // smoothed over twice the reach of the luma. The radii are set without the scale, which
        // the helper above passes on separately.
        for (KXCoreFilterSurfaceBlur* blur : {mLumaBlur.get(), mColorBlur.get()}) {
            blur->setQuality(1);
            blur->setThreshold(0.1f);
        }
        mLumaBlur->setRadius(10);
        mColorBlur->setRadius(20);
        const KXSharedPtrCpp<KXCoreImage> luma = cropped(*mLumaBlur);
        const KXSharedPtrCpp<KXCoreImage> color = cropped(*mColorBlur);
        const KXSharedPtrCpp<KXCoreImage> edges = cropped(*mEdges);
        // These indices are what the CPU path reads by position; a change of order here needs the
        // same change there and in the kernel.
        setInputImageAtIndex(0, input.get());
        setInputImageAtIndex(1, luma.get());
        setInputImageAtIndex(2, color.get());
        setInputImageAtIndex(3, edges.get());
        // Stored last, together with the inputs made for it; a different scale on a later call
        // then triggers the rebuild.
        mInputsScaleFactor = scale;
    }
    // Reached on every call that isn't an early exit, rebuilt or not, so new amounts take effect
    // with the old blurs.
    return KXCoreImage::imageFromKXCoreFilter(this, extent);
}

void KXCoreFilterNoiseReduction::setUniforms(KXFilterUniforms& uniforms) const
{
    // Only the two switches are set by hand; the three amounts name their uniforms in the
    // definition.
    uniforms.set("uShowEdgesOnly", showEdgesOnly() ? 1 : 0);
    uniforms.set("uShowLumaOnly", showLumaOnly() ? 1 : 0);
}

int KXCoreFilterNoiseReduction::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress*) const
{
    // All four images are needed, even for a view that shows only edges or luma, and a single
    // missing one fails the call before anything is drawn.
    for (int index = 0; index < 4; ++index)
        if (!inputPixels(index))
            return kKXErrGeneric;
    // The views of the edges and of the luma are drawn on the CPU as on the GPU.
    const _KXRect integerRect = KXRectFToKXRectISQ(rect);
    return KX_LOGGED(KXEffectsNoiseReduction(inputPixels(0), inputPixels(1), inputPixels(2), inputPixels(3),
                                             destination, &integerRect, nullptr, detailAmount(), lumaAmount(),
                                             colorAmount(), showEdgesOnly(), showLumaOnly()));
}
