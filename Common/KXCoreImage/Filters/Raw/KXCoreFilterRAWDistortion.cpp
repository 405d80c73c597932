/*
 * Resamples a picture through a lens model and answers, for points and rectangles, where they land
 * on the other side of it. outputImage() comes first: it builds the shared model from the proxy's
 * lens parameters and copies the values the kernel needs, which setUniforms() later sends. The
 * mapping methods ask the same model and return their input unchanged while there is none. CPU
 * rendering takes another path: it sets up a RAW library stage of its own from the proxy and
 * doesn't touch the shared model.
 */
#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWDistortion.h"

#include "Common/KXCoreImage/Filters/Raw/KXCoreDistort.h"
#include "Common/KXCoreImage/Filters/Raw/KXRawFilterKXImage.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Core/KXLog.h"
#include "Platform/Core/KXUtils.h"
#include "Platform/Rawlix/IKXRawlixData.h"
#include "Platform/Rawlix/Stages/KXRawDistortion.h"

#include <algorithm>
#include <cmath>
#include <vector>

const KXFilterDefinition KXCoreFilterRAWDistortion::kDefinition {
    .className = "KXCoreFilterRAWDistortion",
    .displayName = "RAWDistortion",
    .title = "RAWDistortion",
    .fragment = KX_KERNEL(RawDistortion_frag),
};

KXCoreFilterRAWDistortion::KXCoreFilterRAWDistortion() = default;
KXCoreFilterRAWDistortion::~KXCoreFilterRAWDistortion() = default;

void KXCoreFilterRAWDistortion::copy(const KXCoreFilter* from)
{
    if (const auto* source = copyBase(from)) {
        // The pointer is shared, so the copy and its source use one model and one mutex, while the
        // other values are copies of their own. The lens hash stays behind: the copy's next
        // outputImage() compares against its own and, on a mismatch, drops the inverse table for
        // both.
        mDistort = source->mDistort;
        mScale = source->mScale;
        mModel = source->mModel;
        std::copy_n(source->mParams, 4, mParams);
        mCropScale = source->mCropScale;
    }
}

KXSharedPtrCpp<KXCoreImage> KXCoreFilterRAWDistortion::outputImage()
{
    const KXRawProxyBuilder::Snapshot proxy = rawSnapshot();
    if (!proxy || !inputImage())
        return nullptr;
    if (!mDistort)
        mDistort = KXMakeShared<KXCoreDistort>();
    // mapPointForward() may be building the inverse table from this model on another thread, under
    // the same mutex; the lock keeps size and map from changing beneath it.
    const std::lock_guard lock(mDistort->inverseMutex);
    KXRawDistort& model = mDistort->model;
    const _KXRectF extent = inputExtent(0);
    const int width = proxy->rawWidth();
    const int height = proxy->rawHeight();
    const KXRAWLENSPARAMS params = proxy->setupLensParams();
    const uint32_t hash = KXUtilsFastHash(&params, sizeof(params));
    // The inverse table, which is costly, is kept while the lens stays; the next forward mapping rebuilds it. It
    // depends on the picture's size too, through the model's crop scale, so a new size under the same lens drops it.
    if (hash != mLensHash || width != model.width || height != model.height) {
        mLensHash = hash;
        model.dropInverseTable();
    }
    model.width = width;
    model.height = height;
    model.buildGeometricMap(params, KXRawDistort::kDefaultRange);
    mScale = model.scaleX;
    mModel = model.model;
    mParams[0] = model.paramA;
    mParams[1] = model.paramB;
    mParams[2] = model.paramC;
    mParams[3] = model.paramD;
    mCropScale = model.cropScale;
    return KXCoreImage::imageFromKXCoreFilter(this, extent);
}

void KXCoreFilterRAWDistortion::setUniforms(KXFilterUniforms& uniforms) const
{
    const KXCoreImage* input = inputImage();
    const _KXRectF extent = inputExtent(0);
    const _KXRectF texture = input ? input->textureExtent() : _KXRectF {};
    // Texture positions become picture positions, and the half is the pixel's centre. With an
    // extent starting at 0 and a tile texture starting at 256, the first pixel's centre lies at
    // 256.5.
    uniforms.set("Offset", _KXVec2F {texture.x + 0.5f - extent.x, texture.y + 0.5f - extent.y});
    uniforms.set("Size", _KXVec2F {extent.width, extent.height});
    uniforms.set("TextureSize", _KXVec2F {texture.width, texture.height});
    uniforms.set("PixelSize", _KXVec2F {1 / texture.width, 1 / texture.height});
    uniforms.set("Range", float(KXRawDistort::kDefaultRange));
    uniforms.set("Scale", mScale);
    uniforms.set("Model", mModel);
    uniforms.set("ParamA", mParams[0]);
    uniforms.set("ParamB", mParams[1]);
    uniforms.set("ParamC", mParams[2]);
    uniforms.set("ParamD", mParams[3]);
    uniforms.set("CropScale", mCropScale);
}

_KXPointF KXCoreFilterRAWDistortion::mapPointBackward(int index, _KXPointF point) const
{
    if (index != 0 || !mDistort)
        return point;
    const KXRawDistort& model = mDistort->model;
    const float s = scaleFactor();
    // The model works in full-size pixels, so the point is divided by the scale going in and
    // multiplied coming out: at scale 0.5, x = 100 is looked up as 200, and a source at 210 comes
    // back as 105.
    const _KXPointF full {point.x / s, point.y / s};
    if (full.x < 0 || full.y < 0 || full.x > float(model.width) || full.y > float(model.height))
        return point;
    const _KXPointF source = model.fgetCoord(full, {float(model.width), float(model.height)}, false);
    return {source.x * s, source.y * s};
}

_KXPointF KXCoreFilterRAWDistortion::mapPointForward(int index, _KXPointF point) const
{
    if (index != 0 || !mDistort)
        return point;
    KXRawDistort& model = mDistort->model;
    const std::lock_guard lock(mDistort->inverseMutex);
    // The table is built on the first forward mapping after outputImage() has dropped it, using
    // the size stored there. The lock is held through the look-up as well, so the table can't be
    // dropped during it.
    if (!model.hasInverseTable())
        model.buildInverseTable(model.width, model.height);
    const float s = scaleFactor();
    const _KXPointF full {point.x / s, point.y / s};
    if (full.x < 0 || full.y < 0 || full.x > float(model.width) || full.y > float(model.height))
        return {full.x * s, full.y * s};
    const _KXPointF corrected = model.fgetCoordInverse(full, {float(model.width), float(model.height)});
    // The inverse may have no finite answer; the point then stays where it is instead of spreading
    // NaN or infinity to the caller.
    if (!std::isfinite(corrected.x) || !std::isfinite(corrected.y))
        return {full.x * s, full.y * s};
    return {corrected.x * s, corrected.y * s};
}

int KXCoreFilterRAWDistortion::mapPointsForward(int index, int count, _KXPointF* points) const
{
    // The loop condition is also the guard: another input index or a null array leaves the points
    // alone and still returns no error. Each point takes the lock by itself.
    for (int i = 0; index == 0 && points && i < count; ++i)
        points[i] = mapPointForward(index, points[i]);
    return kKXNoError;
}

int KXCoreFilterRAWDistortion::mapPointsBackward(int index, int count, _KXPointF* points) const
{
    for (int i = 0; index == 0 && points && i < count; ++i)
        points[i] = mapPointBackward(index, points[i]);
    return kKXNoError;
}

_KXRectF KXCoreFilterRAWDistortion::mapRectBackward(int index, _KXRectF rect) const
{
    if (index != 0 || !mDistort)
        return rect;
    const float s = scaleFactor();
    // One pixel of the scaled picture, in full-size pixels and rounded up: 4 at scale 0.3. A
    // rectangle that misses the whole picture's size by less than this is taken as the whole, so
    // rounding in the scaled size doesn't cut off an edge.
    const float tolerance = std::ceil(1 / s);
    _KXRectF full {rect.x / s, rect.y / s, rect.width / s, rect.height / s};
    const _KXRectF whole = filteredImageRectAt100();
    if (std::abs(full.width - whole.width) < tolerance && std::abs(full.height - whole.height) < tolerance)
        full = whole;
    const KXRawDistort& model = mDistort->model;
    const _KXRect source = model.findSourceRect(KXRectFToKXRectISQ(full), {float(model.width), float(model.height)});
    // The result covers the requested area as well as the pixels it is drawn from, and is then
    // clipped to what the input has.
    const _KXRectF both = KXRectFSupersect(KXRectToKXRectF(source), full);
    return KXRectFIntersect({both.x * s, both.y * s, both.width * s, both.height * s}, inputExtent(0));
}

std::string KXCoreFilterRAWDistortion::graphvizInfo() const
{
    if (!mDistort)
        return {};
    const KXRawDistort& m = mDistort->model;
    return KXUtilsFormat("standalone:%d\nrange:     %d\nscaleX:    %f\nscaleY:    %f\ncropScale: %f\nparamA:    "
                         "%f\nparamB:    %f\nparamC:    %f\nparamD:    %f\nmodel:     %d\n",
                         mStandAlone ? 1 : 0, m.range, m.scaleX, m.scaleY, m.cropScale, m.paramA, m.paramB, m.paramC,
                         m.paramD, m.model);
}

int KXCoreFilterRAWDistortion::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress*) const
{
    __KXImage* source = inputPixels();
    KX_REQUIRE(source && destination, kKXErrBadFormat);
    const IKXRawlixData* data = rawData();
    if (!data)
        return KX_LOGGED(kKXErrNoObject);
    const _KXRect area = KXRectIntersect(KXRectFToKXRectISQ(rect), destination->bounds());
    if (KXRectEmpty(area))
        return kKXNoError;
    const KXRawProxyBuilder::Snapshot proxy = data->proxySnapshot();
    KX_REQUIRE(proxy, kKXErrNoObject);
    if (!proxy->correctsDistortion())
        return KX_LOGGED(KXImageBlit(source, area, destination, area));

    // The lens model bends the picture's own coordinates, as the kernel does: the stage is asked for the area as it
    // lies in the picture and reads the source there, whatever part of the picture the source holds. Asked relative
    // to the source's origin, each tile of a render would be bent as if it were the top of the picture.
    const auto input = KXMakeShared<KXRawFilterKXImage>(source, false);
    // The size given to the lens transforms follows the data in use. With a map 1000 wide, the
    // proxy size is 2000; for another raw proxy it is the full-size rectangle times the scale,
    // with the fraction cut off.
    _KXSize size {data->width(), data->height()};
    if (data->usesProxySize())
        size = {2 * proxy->mapWidth(), 2 * proxy->mapHeight()};
    else if (data->isRawProxy())
        size = {int(filteredImageRectAt100().width * scaleFactor()),
                int(filteredImageRectAt100().height * scaleFactor())};
    const auto stage = KXMakeShared<KXRawDistortion>();
    stage->setupTransforms(*proxy, size.width, size.height);
    stage->setSource(input);
    const KXRawFilter::Buffer<uint16_t> pixels = stage->pull<uint16_t>({area.x, area.y, area.width, area.height});
    if (!pixels)
        return kKXNoError; // The stage has nothing for this area: the destination stays as it is.
    // Transparency is bent like the colour.
    KXRawFilter::Buffer<uint16_t> alpha;
    if (source->hasAlpha() && destination->hasAlpha()) {
        const auto alphaInput = KXMakeShared<KXRawFilterKXImage>(source, true);
        // The same stage runs again with the transforms already set, so transparency lands exactly
        // where the colour did.
        stage->setSource(alphaInput);
        alpha = stage->pull<uint16_t>({area.x, area.y, area.width, area.height});
        if (!alpha)
            return kKXNoError;
    }
    // The stage's colour fills the destination's first planes, up to three, and its alpha plane takes the bent
    // transparency, or opaque where the source has none. The samples go over at whatever depth the destination has.
    const int planes = destination->planes();
    std::vector<uint16_t> samples(size_t(area.width) * area.height * planes);
    for (size_t i = 0; i < size_t(area.width) * area.height; ++i) {
        uint16_t* out = &samples[i * planes];
        // The stage gives three samples a pixel whatever the destination has: pixel 2 starts at
        // sample 6. Alpha comes in the same form, so the first sample of its three is taken.
        std::copy_n(&pixels[3 * i], std::min(planes, 3), out);
        if (destination->hasAlpha())
            out[planes - 1] = alpha ? alpha[3 * i] : 65535;
    }
    const KXImageLayout layout = KXImageLayout::interleaved(16, kKXImageDataTypeUnsigned, planes, area.width);
    return KX_LOGGED(KXImageWriteWithConversion(destination, area, layout, 0, samples.data()));
}
