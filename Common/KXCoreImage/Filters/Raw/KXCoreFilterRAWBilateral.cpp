/*
 * Performs one direction of a two-pass smoothing, chosen by mVertical. outputImage takes the
 * version from the photo's proxy builder, builds the point table when the new vertical pass needs
 * it, and leaves mOldVersion and mSampleCount behind. roiForRect and setUniforms read that state,
 * so outputImage has to run before they can reflect the photo. The CPU path uses neither the table
 * nor that state; it copies a finished map while holding the photo's lock.
 */
#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWBilateral.h"

#include "Common/KXCoreImage/Engine/KXCoreImageDesc.h"
#include "Common/KXCoreImage/GPU/KXGPUDeviceMgr.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Rawlix/IKXRawlixData.h"
#include "Platform/Rawlix/KXRawBilateralSpec.h"

const KXFilterDefinition KXCoreFilterRAWBilateral::kDefinition {
    .className = "KXCoreFilterRAWBilateral",
    .displayName = "RAWBilateral",
    .title = "RAWBilateral",
    .fragment = KX_KERNEL(RawBilateral_frag),
};

KXCoreFilterRAWBilateral::KXCoreFilterRAWBilateral(bool vertical)
    : mVertical(vertical)
{
}

KXSharedPtrCpp<KXCoreFilter> KXCoreFilterRAWBilateral::makeCopy() const
{
    // The direction goes through the constructor, then copy brings over the version and sample
    // count that outputImage worked out.
    KXSharedPtrCpp<KXCoreFilter> duplicate = KXMakeShared<KXCoreFilterRAWBilateral>(mVertical);
    duplicate->copy(this);
    return duplicate;
}

void KXCoreFilterRAWBilateral::copy(const KXCoreFilter* from)
{
    if (const auto* source = copyBase(from)) {
        mOldVersion = source->mOldVersion;
        mSampleCount = source->mSampleCount;
        mVertical = source->mVertical;
    }
}

namespace {

/// The points reach a share of the photo's map, whose size the proxy builder holds (none without one).
KXRawBilateralSpec pointSpec(const KXRawProxyBuilder* proxy)
{
    // Shared by radius and outputImage, so the margin requested around a tile and the points in
    // the table derive from the same map size.
    KXRawBilateralSpec spec;
    spec.setup(proxy ? proxy->mapWidth() : 0, proxy ? proxy->mapHeight() : 0, 1);
    return spec;
}

} // namespace

int KXCoreFilterRAWBilateral::radius() const
{
    return pointSpec(rawProxy()).radius();
}

KXSharedPtrCpp<KXCoreImage> KXCoreFilterRAWBilateral::outputImage()
{
    const KXRawProxyBuilder* proxy = rawProxy();
    // Read again on each call, so a change in the photo's version is picked up here. Without a
    // proxy builder the new version applies.
    mOldVersion = proxy && proxy->useOldBilateral();
    if (!mOldVersion && mVertical) {
        KXRawBilateralSpec spec = pointSpec(proxy);
        spec.buildTables(true);
        std::vector<float> points;
        // Each point becomes three neighbouring floats, dx, dy and weight, to match the
        // three-channel format below: 5 points give 15 floats and a data width of 5.
        for (const KXRawBilateralSpec::Point& point : spec.points())
            points.insert(points.end(), {float(point.dx), float(point.dy), point.weight});
        mSampleCount = int(spec.points().size());
        KXCoreImageDesc desc;
        desc.setPixelFormat(KXGPUTextureDesc::pixelFormatFromLayout(32, 3, kKXImageDataTypeFloat));
        desc.setStorageFormat(KXGPUTextureDesc::storageFormatFromLayout(32, 3, kKXImageDataTypeFloat));
        desc.setDataSize({mSampleCount, 0, 0});
        std::vector<float> table(points.size());
        resizeLUT(mSampleCount, mSampleCount, 3, points.data(), table.data());
        desc.setData(CFData::make(table.data(), CFIndex(table.size() * sizeof(float))).get());
        const KXSharedPtrCpp<KXCoreImage> tableImage = KXCoreImage::imageFromDesc(&desc);
        setInputImageAtIndex(1, tableImage);
    }
    return KXCoreImage::imageFromKXCoreFilter(this, inputExtent(0));
}

KXCoreImageDesc KXCoreFilterRAWBilateral::outputImageDesc() const
{
    const KXCoreImage* input = inputImage();
    const KXCoreImageDesc* desc = input ? input->rootDesc() : nullptr;
    return desc ? KXCoreImageDesc(*desc) : KXCoreFilter::outputImageDesc();
}

_KXRectF KXCoreFilterRAWBilateral::roiForRect(int, _KXRectF rect) const
{
    // Every third pixel, as far as half the old version's range on either side.
    constexpr float kOldReach = 3 * (KXRawBilateralSpec::kOldRange / 2);
    // A negative inset grows the rectangle, here only along the axis of the pass. Were kOldRange
    // 10, the reach would be 3 * 5 = 15 pixels on each side.
    if (mOldVersion)
        return mVertical ? KXRectFInset(rect, 0, -kOldReach) : KXRectFInset(rect, -kOldReach, 0);
    // The new version's vertical pass reads its points as far as their radius around the pixel; a tile of it needs
    // its input that far beyond its edges. The horizontal pass only passes its input through.
    const auto reach = float(mVertical ? radius() : 0);
    // Points carry offsets in both axes, so this grows all four sides: a radius of 4 turns a 100
    // by 100 tile into 108 by 108. For the horizontal pass the reach is 0 and the rectangle stays
    // as it is.
    return KXRectFInset(rect, -reach, -reach);
}

int KXCoreFilterRAWBilateral::inputImageCountForRender(KXGPUDeviceType engine) const
{
    return KXGPUDeviceMgr::supportsDynamicInputImages(engine) ? inputImageCount() : 2;
}

KXCoreImage* KXCoreFilterRAWBilateral::inputImageAtIndexForRender(int index, KXGPUDeviceType engine) const
{
    KXCoreImage* input = inputImageAtIndex(index);
    // Only an empty slot is replaced, so a table set by outputImage still reaches the kernel.
    if (!input && !KXGPUDeviceMgr::supportsDynamicInputImages(engine))
        return inputImage();
    return input;
}

void KXCoreFilterRAWBilateral::setUniforms(KXFilterUniforms& uniforms) const
{
    setRatioUniforms(uniforms);
    uniforms.set("OldVersion", mOldVersion ? 1 : 0);
    // The horizontal pass reports no samples, whatever count copy may have brought over.
    uniforms.set("Samples", mVertical ? mSampleCount : 0);
    uniforms.set("Vertical", mVertical ? 1 : 0);
    // Only the old vertical pass has a threshold of its own; the other three combinations share
    // kThreshold.
    uniforms.set("Threshold",
                 mVertical && mOldVersion ? KXRawBilateralSpec::kOldVerticalThreshold : KXRawBilateralSpec::kThreshold);
    uniforms.set("Min", 0.0f);
    uniforms.set("Max", 1.0f);
    // The scaled range loses its fraction: a product of 7.5 is passed as 7.
    uniforms.set("range", int(scaleFactor() * KXRawBilateralSpec::kOldRange));
}

int KXCoreFilterRAWBilateral::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress*) const
{
    if (!mVertical)
        return kKXNoError;
    // Without the photo's proxy or its map there is nothing to copy, which is no fault to log. The copy writes 16-bit
    // samples, so a destination of another depth is refused rather than written past its end.
    IKXRawlixData* data = rawData();
    if (!data || !data->rawProxy() || !destination || destination->depth() != 16)
        return kKXErrGeneric;
    // Held until the function returns, so it covers the test of the built flag, the build and the
    // copy below. Otherwise two renders of one photo could both find the flag unset, or the map
    // could be rebuilt while its rows are being read.
    const StMutexLocker lock(data->mutex());
    const KXRawMaps::Smoothed* smoothed = nullptr;
    KX_TRY(KXCatchErrors([&] {
        if (!data->isMapBuilt()) {
            data->setMapBuilt(true);
            KXRawProxyBuilder::buildMapProc(data->rawProxy());
        }
        smoothed = data->rawProxy()->smoothedMaps();
        return kKXNoError;
    }));
    if (!smoothed)
        return kKXErrGeneric;
    const KXRawPlane16& map = smoothed->map;
    // Map and destination share one coordinate system, with no scaling between them. Clipping to
    // both keeps the row pointers within their pixels.
    const _KXRect area = KXRectIntersect(KXRectIntersect(KXRectFToKXRectISQ(rect), map.area()), destination->bounds());
    const int planes = destination->planes();
    for (int y = area.y; y < area.bottom(); ++y) {
        const uint16_t* in = map.at(area.x, y);
        uint16_t* out = destination->pixel<uint16_t>(area.x, y);
        // Only the first plane is written. The map holds one value a pixel while out advances by
        // the plane count, so with four planes the values land at samples 0, 4, 8 and the others
        // keep what they held.
        for (int x = 0; x < area.width; ++x, out += planes)
            *out = in[x];
    }
    return kKXNoError;
}
