/*
 * Simulates a lens blur by gathering on a reduced image with a precomputed aperture table, then
 * enlarging the result. With a mask, a second pass combines the blur with the untouched photo.
 * Brightness, contrast and grain follow, held to the mask by a last blend. This filter's own
 * kernel and CPU pass draw only the brightness and contrast step, through a copy. The table, the
 * blur object and the inner filters are kept between outputs, and the table is rebuilt only when
 * its key changes.
 */
#include "Common/KXCoreImage/Filters/Effect/KXCoreFilterLensBlur.h"

#include "Common/KXCoreImage/Engine/KXCoreImageDesc.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Common/KXCoreImage/Filters/Effect/KXCoreFilterFilmGrain.h"
#include "Common/KXCoreImage/Filters/Effect/KXCoreFilterLensBlurPass1.h"
#include "Common/KXCoreImage/Filters/Effect/KXCoreFilterLensBlurPass2.h"
#include "Common/KXCoreImage/Filters/Geometry/KXCoreFilterBilinearScaleTransform.h"
#include "Common/KXCoreImage/Filters/Primitive/KXCoreFilterBlend.h"
#include "Common/KXCoreImage/GPU/KXGPUDeviceMgr.h"
#include "Common/KXCoreImage/GPU/KXGPUTextureDesc.h"
#include "Platform/Effects/KXEffectsColorMath.h"
#include "Platform/Effects/KXEffectsCopy.h"
#include "Platform/Effects/KXEffectsDriver.h"
#include "Platform/Effects/KXEffectsTone.h"
#include "Platform/Foundation/CFData.h"

#include <cmath>

const KXFilterDefinition KXCoreFilterLensBlur::kDefinition {
    .className = "KXCoreFilterLensBlur",
    .displayName = "Lens Blur",
    .name = "LensBlur",
    .title = "LENS BLUR",
    .params = {
        floatParam(kKXLensBlurRadius, "Radius", {.initial = 15, .identity = 0, .min = 0, .max = 100}),
        floatParam(kKXLensBlurOpticQuality, "Optic Quality", {.initial = 0, .identity = 0, .min = -1, .max = 1}),
        intParam(kKXLensBlurSides, "Sides", {.initial = 9, .identity = 0, .min = 3, .max = 11}),
        floatParam(kKXLensBlurCurvature, "Curvature", {.initial = 1, .identity = 0, .min = -1, .max = 1}),
        floatParam(kKXLensBlurBlooming, "Blooming", {.initial = 4, .identity = 0, .min = 0, .max = 10}),
        floatParam(kKXLensBlurBrightness, "Brightness", {.initial = 0, .identity = 0, .min = -1, .max = 1}),
        floatParam(kKXLensBlurContrast, "Contrast", {.initial = 0, .identity = 0, .min = -1, .max = 1}),
        floatParam(kKXLensBlurGrainAmount, "Film Grain", {.initial = 0, .identity = 0, .min = 0, .max = 1}),
    },
    .fragment = KX_KERNEL(LensBlur_frag),
};

KX_REGISTER_FILTER(KXCoreFilterLensBlur);

namespace {

/// Radii from archives are held to the published range: beyond it the gather pass would run for ever.
float heldRadius(float radius)
{
    // The finite test has to come first, as clamping a NaN gives NaN back. So 250 becomes 100 and
    // -3 becomes 0, while NaN and infinity both become 0, which turns the blur off.
    return std::isfinite(radius) ? std::clamp(radius, 0.0f, 100.0f) : 0;
}

} // namespace

KXCoreFilterLensBlur::KXCoreFilterLensBlur() = default;
KXCoreFilterLensBlur::~KXCoreFilterLensBlur() = default;

// Falls in a straight line from -1 at radius 15 to -3 at 35 and is flat outside: radius 25 gives
// -1 - 10 x 0.1 = -2. It goes by the held parameter, without the render's scale factor.
float KXCoreFilterLensBlur::quality() const
{
    const float r = heldRadius(radius());
    if (r <= 15)
        return -1;
    if (r >= 35)
        return -3;
    return -1 - (r - 15) * 0.1f;
}

// The radius in pixels of the reduced image. Since the image is scaled by scale() before the
// gather, the radius must shrink with it to cover the same part of the photo.
float KXCoreFilterLensBlur::effectiveRadius() const
{
    return heldRadius(radius()) * scaleFactor() * scale();
}

// Holds the values that KXEffectsLensBlurInit builds the table from. A new parameter that shapes
// the table belongs here as well, or changes to it would go on using the old table. Blooming isn't
// part of it, as it is set on the blur object at each output.
KXCoreFilterLensBlur::TableKey KXCoreFilterLensBlur::tableKey() const
{
    return {effectiveRadius(), opticQuality(), sides(), curvature()};
}

void KXCoreFilterLensBlur::updateLensBlur()
{
    const TableKey key = tableKey();
    // The key alone proves nothing: copy() brings it over without the blur object and the table,
    // so both must be present too.
    if (mBlur && mTable && key == mTableKey)
        return;
    // Dropped before the rebuild, so that a failure further down leaves no table of the old shape,
    // and the next call tries again.
    mTable = nullptr;
    mBlur = KXAdopt(KXEffectsLensBlurCreate(1));
    if (!mBlur) {
        KX_LOGGED(kKXErrUnexpected);
        return;
    }
    if (KX_LOGGED(KXEffectsLensBlurInit(mBlur.get(), key.radius, key.sides, key.curvature, 0, key.opticQuality))
        != kKXNoError)
        return;
    // Stored before the table exists. That does no harm if a later step fails, because the test at
    // the top also asks for mTable.
    mTableKey = key;
    const float* data = nullptr;
    int n = 0;
    int w = 0;
    int d = 0;
    if (KX_LOGGED(KXEffectsLensBlurGetBlurTable(mBlur.get(), &data, &n, &w, &d)) != kKXNoError)
        return;
    // The table becomes a volume of single floats, w wide, 2n + 1 high and d deep. The sizes are
    // widened to size_t before they are multiplied, so the product isn't formed in int. With w =
    // 8, n = 3 and d = 2 it is 8 x 7 x 2 x 4 = 448 bytes.
    KXCoreImageDesc desc;
    desc.setPixelFormat(KXGPUTextureDesc::pixelFormatFromLayout(32, 1, kKXImageDataTypeFloat));
    desc.setStorageFormat(KXGPUTextureDesc::storageFormatFromLayout(32, 1, kKXImageDataTypeFloat));
    desc.setDataSize({w, 2 * n + 1, d});
    desc.setData(CFData::make(data, CFIndex(size_t(w) * size_t(2 * n + 1) * size_t(d) * sizeof(float))).get());
    mTable = KXCoreImage::imageFromDesc(&desc);
    if (!mTable)
        KX_LOGGED(kKXErrUnexpected);
}

KXSharedPtrCpp<KXCoreImage> KXCoreFilterLensBlur::outputImage()
{
    const KXSharedPtrCpp<KXCoreImage> input = inputImageAtIndexShared(0);
    if (!input)
        return nullptr;
    // The mask is optional, and the stages that only serve it are made once there is one.
    const KXSharedPtrCpp<KXCoreImage> mask = inputImageAtIndexShared(1);
    const float s = scale();

    KXSharedPtrCpp<KXCoreImage> blurred = input;
    if (heldRadius(radius()) > 0) {
        // Without a table the gather pass lacks its input 1, and the render says so.
        updateLensBlur();
        if (!mPass1)
            mPass1 = KXMakeShared<KXCoreFilterLensBlurPass1>();
        if (!mInputScale)
            mInputScale = KXMakeShared<KXCoreFilterBilinearScaleTransform>();
        if (mask && !mMaskScale)
            mMaskScale = KXMakeShared<KXCoreFilterBilinearScaleTransform>();
        if (!mResultScale)
            mResultScale = KXMakeShared<KXCoreFilterBilinearScaleTransform>();
        if (mask && !mPass2)
            mPass2 = KXMakeShared<KXCoreFilterLensBlurPass2>();

        // Gathering on the smaller image lowers the cost of a large radius. The same factor is
        // used for the mask and its inverse for the result, so the three have to agree.
        mInputScale->setInputImage(input.get());
        mInputScale->setScale(s);
        const KXSharedPtrCpp<KXCoreImage> reduced = mInputScale->outputImage();
        if (!reduced)
            return nullptr;
        // Pass 1 is kept between calls and gets a mask only when there is one now. Without the
        // clearing, a mask since removed would still be used.
        mPass1->clearInputImages();
        mPass1->setInputImage(reduced.get());
        // Set at each output, so a change of blooming needs no new table.
        KXEffectsLensBlurSetHiliteBoost(mBlur.get(), blooming());
        mPass1->setLensBlurObject(mBlur.get());
        mPass1->setTableImage(mTable.get());
        if (mask) {
            mMaskScale->setInputImage(mask.get());
            mMaskScale->setScale(s);
            // If the mask can't be reduced, the gather goes on without it; the second pass still
            // gets the full-size one.
            if (const KXSharedPtrCpp<KXCoreImage> reducedMask = mMaskScale->outputImage())
                mPass1->setMaskImage(reducedMask.get());
        }
        const KXSharedPtrCpp<KXCoreImage> gathered = mPass1->outputImage();
        if (!gathered)
            return nullptr;
        mResultScale->setInputImage(gathered.get());
        // Undoes the reduction: a scale of 0.25 is enlarged by 4.
        mResultScale->setScale(float(1.0 / double(s)));
        blurred = mResultScale->outputImage();
        if (!blurred)
            return nullptr;
        if (mask) {
            // The second pass gets the photo and the mask at full size, so the original pixels it
            // reads haven't been through the two scalings.
            mPass2->setBlurrredImage(blurred.get());
            mPass2->setOriginalImage(input.get());
            mPass2->setMaskImage(mask.get());
            blurred = mPass2->outputImage();
            if (!blurred)
                return nullptr;
        }
    }

    KXSharedPtrCpp<KXCoreImage> finished = blurred;
    if (brightness() != 0 || contrast() != 0) {
        // The finish draws a copy, so that this filter's input stays the photo and a second build doesn't blur the
        // blur.
        const KXSharedPtrCpp<KXCoreFilter> finish = makeCopy();
        // The copy gets the blurred image as its only input; the mask plays no part until the
        // blend at the end.
        finish->clearInputImages();
        finish->setInputImage(blurred.get());
        finished = KXCoreImage::imageFromKXCoreFilter(finish.get(), blurred->extent());
    }
    if (grainAmount() > 0) {
        if (!mGrain)
            mGrain = KXMakeShared<KXCoreFilterFilmGrain>(1.0f);
        mGrain->setScaleFactor(scaleFactor());
        mGrain->setGrainAmount(grainAmount());
        mGrain->setInputImage(finished.get());
        // Grain is an extra: if it fails, the picture without it is kept, whereas a failed blur
        // step gives null.
        if (KXSharedPtrCpp<KXCoreImage> grained = mGrain->outputImage())
            finished = grained;
    }
    // The pointers differ only if the finish or the grain made a new image. The blend then lays
    // that over the image without it, through the mask, so areas outside the mask get neither. At
    // radius 0 the lower layer is the photo itself.
    if (finished != blurred && mask) {
        if (!mBlend)
            mBlend = KXMakeShared<KXCoreFilterBlend>();
        mBlend->setInputBelowImage(blurred.get());
        mBlend->setInputAboveImage(finished.get());
        mBlend->setMaskImage(mask.get());
        mBlend->setAmount(1);
        mBlend->setBlendMode(kKXBlendModeNormal);
        if (KXSharedPtrCpp<KXCoreImage> blended = mBlend->outputImage())
            finished = blended;
    }
    return finished;
}

// Only the key is taken over here. The copy makes its own blur object, table and inner filters
// when its output first needs them.
void KXCoreFilterLensBlur::copy(const KXCoreFilter* from)
{
    if (const auto* source = copyBase(from))
        mTableKey = source->mTableKey;
}

std::string KXCoreFilterLensBlur::description() const
{
    const _KXRectF e = inputExtent(0);
    return KXUtilsFormat("LENS BLUR filter<%p, render quality:%.2f, radius:%.2f, optic qualiity:%.2f sides:%d "
                         "curvature:%.2f blooming:%.2f, brightness:%.2f, contrast:%.2f, grain:%.2f, inputImage:<%p, "
                         "extent:(l:%.2f t:%.2f w:%.2f h:%.2f)>>",
                         this, quality(), radius(), opticQuality(), sides(), curvature(), blooming(), brightness(),
                         contrast(), grainAmount(), static_cast<void*>(inputImage()), e.x, e.y, e.width, e.height);
}

KXCoreImageDesc KXCoreFilterLensBlur::outputImageDesc() const
{
    return inputRootDesc();
}

// This filter's own pass reads just the picture it finishes, so one input is enough where the
// engine can't take a varying number.
int KXCoreFilterLensBlur::inputImageCountForRender(KXGPUDeviceType engine) const
{
    return KXGPUDeviceMgr::supportsDynamicInputImages(engine) ? inputImageCount() : 1;
}

void KXCoreFilterLensBlur::setUniforms(KXFilterUniforms& uniforms) const
{
    uniforms.set("uMidtoneContrast", contrast());
    uniforms.set("uBrightness", brightness());
}

int KXCoreFilterLensBlur::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress*) const
{
    const __KXImage* source = inputPixels(0);
    if (!source)
        return kKXErrGeneric;
    const _KXRect area = KXRectFToKXRectISQ(rect);
    // Contrast writes into the destination, which then becomes the source, so that brightness
    // works on the contrasted pixels. With brightness at 0 the result is already in place and the
    // copy is skipped.
    if (contrast() != 0) {
        KX_TRY(KXEffectsMidtoneContrast(source, destination, &area, contrast()));
        source = destination;
    }
    if (brightness() == 0)
        return source == destination ? kKXNoError : KX_LOGGED(KXEffectsCopyImage(source, destination, &area));
    // The contrast argument is 0 because contrast has been applied above, as a midtone curve.
    return KX_LOGGED(KXEffectsBrightnessContrast(source, destination, &area, brightness(), 0.0f));
}
