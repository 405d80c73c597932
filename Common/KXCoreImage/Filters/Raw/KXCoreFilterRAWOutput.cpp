/*
 * Ends the develop chain in two separate ways. As a chain filter it hands the GPU kernel a matrix,
 * a bias and the proxy's settings, while its per-pixel CPU version copies finished RGB, inverts
 * negatives and picks an alpha. The static functions need no filter object: they link library
 * stages into a pull chain, colour first and lens correction last, and nothing is computed until
 * the last stage is asked for the area. The photo's data is shared, so its mutex is held while the
 * map is built and the proxy is copied; the stages then work from that snapshot.
 */
#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWOutput.h"

#include "Common/KXCoreImage/Engine/KXCoreImageDesc.h"
#include "Common/KXCoreImage/Filters/Raw/KXRawFilterKXImage.h"
#include "Common/KXCoreImage/Filters/Raw/KXRawFilterYCbCrToRGB.h"
#include "Common/KXCoreImage/Filters/Raw/RawYCbCr.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Effects/KXEffectsCopy.h"
#include "Platform/Rawlix/IKXRawlixData.h"
#include "Platform/Rawlix/Stages/KXRawDefringe.h"
#include "Platform/Rawlix/Stages/KXRawDistortion.h"
#include "Platform/Rawlix/Stages/KXRawGammaLut.h"
#include "Platform/Rawlix/Stages/KXRawNoise.h"
#include "Platform/Rawlix/Stages/KXRawOutput.h"
#include "Platform/Rawlix/Stages/KXRawSharpen.h"

#include <cstdlib>

const KXFilterDefinition KXCoreFilterRAWOutput::kDefinition {
    .className = "KXCoreFilterRAWOutput",
    .displayName = "RAWOutput",
    .title = "RAWOutput",
    .fragment = KX_KERNEL(RawOutput_frag),
};

KXCoreFilterRAWOutput::KXCoreFilterRAWOutput(bool hasSharpen)
    : mHasSharpen(hasSharpen)
{
}

// The constructor argument alone carries mHasSharpen; copy then brings over what the base class
// holds as well.
KXSharedPtrCpp<KXCoreFilter> KXCoreFilterRAWOutput::makeCopy() const
{
    KXSharedPtrCpp<KXCoreFilter> duplicate = KXMakeShared<KXCoreFilterRAWOutput>(mHasSharpen);
    duplicate->copy(this);
    return duplicate;
}

void KXCoreFilterRAWOutput::copy(const KXCoreFilter* from)
{
    if (const auto* source = copyBase(from))
        mHasSharpen = source->mHasSharpen;
}

// The description follows the chroma image's root, not input 0. Without input 1, or when its root
// has no description, the base class decides.
KXCoreImageDesc KXCoreFilterRAWOutput::outputImageDesc() const
{
    const KXCoreImage* chroma = inputImageAtIndex(1);
    const KXCoreImageDesc* desc = chroma ? chroma->rootDesc() : nullptr;
    return desc ? KXCoreImageDesc(*desc) : KXCoreFilter::outputImageDesc();
}

int KXCoreFilterRAWOutput::setSamplerAttributesForIndex(unsigned index, KXGPUSamplerDesc* sampler) const
{
    // Input 0 is read pixel for pixel: filtered sampling would blend a neighbour in wherever its coordinate falls a
    // rounding error short of a texel's centre, which depends on the tile, so tiles would differ.
    const auto filter = index == 0 ? KXGPUSamplerDesc::Filter::Nearest : KXGPUSamplerDesc::Filter::Linear;
    sampler->magFilter = filter;
    sampler->minFilter = filter;
    // Coordinates past the border repeat the edge texel, as the CPU version does for input 0 by
    // clamping x and y. The border colour has no effect in this mode.
    sampler->addressModeU = KXGPUSamplerDesc::AddressMode::ClampToEdge;
    sampler->addressModeV = KXGPUSamplerDesc::AddressMode::ClampToEdge;
    sampler->borderColor = KXGPUSamplerDesc::BorderColor::TransparentBlack;
    return kKXNoError;
}

// Chooses the matrix by what input 0 holds: RGB after a sharpen stage, which needs no conversion
// for the normal picture, or YCbCr. Edges and luma share a matrix and win over chroma when several
// views are switched on.
void KXCoreFilterRAWOutput::setUniforms(KXFilterUniforms& uniforms) const
{
    // Three equal rows put the same value into all three channels, so the view is grey. RGB of (1,
    // 0.5, 0) gives 0.299 + 0.2935 = 0.5925 in each.
    constexpr _KXMatrix3x3F kLumaOfRGB
        = KXMatrix3x3FMake(0.299f, 0.587f, 0.114f, 0.299f, 0.587f, 0.114f, 0.299f, 0.587f, 0.114f);
    // With YCbCr input the luma is already the first component and only has to be repeated;
    // kSecond does the same for the second.
    constexpr _KXMatrix3x3F kFirst = KXMatrix3x3FMake(1, 0, 0, 1, 0, 0, 1, 0, 0);
    constexpr _KXMatrix3x3F kChromaOfRGB
        = KXMatrix3x3FMake(-0.168736f, -0.331264f, 0.5f, -0.168736f, -0.331264f, 0.5f, -0.168736f, -0.331264f, 0.5f);
    constexpr _KXMatrix3x3F kSecond = KXMatrix3x3FMake(0, 1, 0, 0, 1, 0, 0, 1, 0);
    _KXMatrix3x3F matrix = mHasSharpen ? kKXRawIdentity3x3 : kKXRawYCbCrToRGB;
    _KXVec3F bias {0, 0, 0};
    if (showEdgesOnly() || showLumaOnly()) {
        matrix = mHasSharpen ? kLumaOfRGB : kFirst;
    } else if (showChromaOnly()) {
        matrix = mHasSharpen ? kChromaOfRGB : kSecond;
        // Chroma is signed: its RGB weights add up to 0, so a grey pixel gives 0 and is shown at
        // 0.5. Pure blue reaches 0.5 + 0.5 = 1 and full yellow -0.5 + 0.5 = 0, which fills the
        // visible range exactly.
        bias = {0.5f, 0.5f, 0.5f};
    }
    const KXRawProxyBuilder* proxy = rawProxy();
    const Ratios ratios = calcRatios();
    uniforms.set("uPixelStep", _KXVec2F {ratios.pixelStep.x, ratios.pixelStep.y});
    uniforms.set("uInputToRGB", matrix);
    uniforms.set("uBias", bias);
    uniforms.set("uShowEdgesOnly", showEdgesOnly());
    uniforms.set("uThreshold", proxy ? proxy->sharpenThreshold() : 0.0f);
    uniforms.set("uNegative", proxy ? proxy->decodeMode() : 0);
}

// Input 1 is optional here, but input 0 and the destination must be 16-bit with at least three
// planes. No matrix is applied, so input 0 has to be RGB whatever mHasSharpen says.
int KXCoreFilterRAWOutput::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress*) const
{
    const __KXImage* source = inputPixels(0);
    const __KXImage* chroma = inputPixels(1);
    KX_REQUIRE(source && destination && source->depth() == 16 && destination->depth() == 16, kKXErrBadParam);
    KX_REQUIRE(source->planes() >= 3 && destination->planes() >= 3, kKXErrBadParam);
    // As in the kernel, a chroma image without alpha stands for an opaque one, and a destination without alpha takes
    // the colour alone: the plane counts of the two needn't agree.
    const bool alphaFromChroma = chroma && chroma->hasAlpha() && destination->hasAlpha();
    const bool opaqueChroma = chroma && !chroma->hasAlpha();
    const KXRawProxyBuilder* proxy = rawProxy();
    const int negative = proxy ? proxy->decodeMode() : 0;
    const _KXRect area = KXRectIntersect(KXRectFToKXRectISQ(rect), destination->bounds());
    for (int y = area.y; y < area.bottom(); ++y) {
        uint16_t* out = destination->pixel<uint16_t>(area.x, y);
        for (int x = area.x; x < area.right(); ++x, out += destination->planes()) {
            const uint16_t* in
                = source->pixel<uint16_t>(std::clamp(x, source->bounds().x, source->bounds().right() - 1),
                                          std::clamp(y, source->bounds().y, source->bounds().bottom() - 1));
            std::copy_n(in, 3, out);
            // The inversion works in place on the destination's three samples, so it has to follow
            // the copy; the source stays unchanged for other tiles.
            KXRawGammaLut::invertNegative(out, negative);
            if (destination->hasAlpha()) {
                const bool inChroma = chroma && KXPointInRect({x, y}, chroma->bounds());
                // The chroma image's alpha counts only inside its bounds, as its coordinates
                // aren't clamped. Outside them, or with no chroma image, the source's own alpha is
                // used, or 65535 if it has none. A chroma image without alpha gives 65535 even
                // where the source has alpha.
                out[3] = alphaFromChroma && inChroma         ? chroma->pixel<uint16_t>(x, y)[3]
                       : !opaqueChroma && source->hasAlpha() ? in[3]
                                                             : 65535;
            }
        }
    }
    return kKXNoError;
}

int KXCoreFilterRAWOutput::applyToCPUImage(__KXImage* source, __KXImage* destination, _KXRectF rect, _KXRect full,
                                           IKXRawlixData* data, __KXProgress* progress, const float* scaleLut)
{
    if (!source || !destination || !data || !data->rawProxy())
        return KX_LOGGED(kKXErrBadParam);
    KX_REQUIRE(destination->depth() == 16 && destination->planes() >= 3, kKXErrBadParam);
    const KXRawCancelFlag cancel(progress);
    const _KXRect area = KXRectIntersect(KXRectFToKXRectISQ(rect), destination->bounds());
    // An empty area succeeds before the lock is taken, so it never triggers the map build.
    if (KXRectEmpty(area))
        return kKXNoError;

    KXRawProxyBuilder::Snapshot proxy;
    auto color = KXMakeShared<KXRawColorAdv>();
    {
        // Checking the flag and building the map under one lock keeps two threads from both
        // building it. The snapshot is taken after the build, and the colour stage is set up
        // before the lock is released.
        const StMutexLocker lock(data->mutex());
        if (!data->isMapBuilt()) {
            data->setMapBuilt(true);
            KX_TRY(KXCatchErrors([&] {
                KXRawProxyBuilder::buildMapProc(data->rawProxy());
                return kKXNoError;
            }));
        }
        proxy = data->proxySnapshot();
        if (scaleLut) {
            color->setProxy(proxy);
            // The caller's table must hold kTableLength floats, the size that createScaleLut
            // allocates. This branch skips both setupTransforms and the midtone correction below.
            color->setTable({scaleLut, size_t(KXRawColorAdv::kTableLength)});
        } else {
            color->setupTransforms(*proxy);
            // A midtone table that gives black no gain, though it reaches 1, would blacken the deepest shadows.
            KXRawProxyBuilder fixed = *color->proxy();
            // The correction is made on a copy, so the shared snapshot keeps its values. Defringe
            // and noise read the proxy back from the colour stage and therefore see the corrected
            // one; sharpening and distortion use the snapshot.
            if (fixed.fixMidtoneStart())
                color->setProxy(fixed.snapshot());
        }
    }
    const KXRawProcessParams& params = proxy->processParams();
    const bool lensCorrection = proxy->correctsDistortion();
    const bool detail = !data->isDetailOff();

    KXSharedPtrCpp<KXRawFilter> last = KXMakeShared<KXRawFilterKXImage>(source, false);
    // Links a stage behind the current end of the chain and makes it the new end, so the order of
    // the append calls is the order of processing. Each stage gets the same cancel flag, which
    // lets a long pull stop in any of them.
    const auto append = [&](KXSharedPtrCpp<KXRawFilter> stage) {
        stage->setCancelPtr(cancel.pointer());
        stage->setSource(last);
        last = std::move(stage);
    };
    // The first stage has no source and doesn't go through append, so it gets its cancel flag
    // here.
    last->setCancelPtr(cancel.pointer());
    append(color);
    if (params.defringePurple != 0 || params.defringeGreen != 0) {
        auto defringe = KXMakeShared<KXRawDefringe>();
        defringe->setupTransforms(*color->proxy());
        append(defringe);
    }
    if (detail && (params.denoiseLuma != 0 || params.denoiseChroma != 0)) {
        // An ordinary photo's noise doesn't follow a sensor's ISO speed: it is taken as that of the base speed.
        KXRawProxyBuilder noiseProxy = *color->proxy();
        if (noiseProxy.isNonRaw())
            noiseProxy.processParams().nonRawNoise = 1.0f;
        auto noise = KXMakeShared<KXRawNoise>();
        noise->setupTransforms(noiseProxy);
        append(noise);
    }
    // Either branch must leave RGB for the gamma stage: KXRawOutput closes the sharpening branch,
    // and the plain YCbCr conversion stands in for both when there is nothing to sharpen.
    if (detail && proxy->sharpness() != 0) {
        auto sharpen = KXMakeShared<KXRawSharpen>();
        sharpen->setupTransforms(*proxy);
        sharpen->setLowLevelDefringe(!proxy->isNonRaw());
        append(sharpen);
        append(KXMakeShared<KXRawOutput>());
    } else {
        append(KXMakeShared<KXRawFilterYCbCrToRGB>());
    }
    append(KXMakeShared<KXRawGammaLut>(color.get()));
    // Lens distortion is a function of the position in the whole picture, hence the size of full
    // and not of the tile; with the tile's size, neighbouring tiles would bend differently and not
    // meet. Colour and alpha both go through here, so their geometry agrees.
    const auto distortionOver = [&](KXSharedPtrCpp<KXRawFilter> input) {
        auto distortion = KXMakeShared<KXRawDistortion>();
        distortion->setupTransforms(*proxy, full.width, full.height);
        distortion->setCancelPtr(cancel.pointer());
        distortion->setSource(input.get());
        return distortion;
    };
    if (lensCorrection)
        last = distortionOver(last);

    // The alpha first, into the last three planes; the colour then takes the first three.
    if (destination->hasAlpha()) {
        if (!source->hasAlpha()) {
            KX_TRY(KXEffectsFillColor(destination, &area, {0, 0, 0, 1}));
        } else if (lensCorrection) {
            // The transparency bends as the colours do: the stage reads it as three samples of alpha.
            auto alpha = KXMakeShared<KXRawFilterKXImage>(source, true);
            alpha->setCancelPtr(cancel.pointer());
            const KXRawFilter::Buffer<uint16_t> bent = distortionOver(alpha)->pull<uint16_t>(area);
            // The flag is tested before the buffer, so that a cancelled pull that returns nothing
            // is reported as cancelled and not as a generic error. The colour pull below keeps the
            // same order.
            if (cancel.isSet())
                return kKXErrCancelled;
            if (!bent)
                return kKXErrGeneric;
            KX_TRY(KXImageWrite2(destination, area, 1, 3, &bent[0]));
        } else {
            // This also copies the source's undeveloped colours, which the loop at the end
            // overwrites.
            KX_TRY(KXEffectsCopyImage(source, destination, &area));
        }
    }

    const KXRawFilter::Buffer<uint16_t> pixels = last->pull<uint16_t>(area);
    if (cancel.isSet())
        return kKXErrCancelled;
    if (!pixels)
        return kKXErrGeneric;
    const int planes = destination->planes();
    for (int y = 0; y < area.height; ++y) {
        // The buffer is packed, three samples to a pixel, and starts at the area's top left
        // corner: with a width of 100, row 2 begins at sample 600. The destination is addressed in
        // picture coordinates and may have a fourth plane, so its step differs.
        const uint16_t* in = &pixels[size_t(y) * area.width * 3];
        uint16_t* out = destination->pixel<uint16_t>(area.x, area.y + y);
        for (int x = 0; x < area.width; ++x, in += 3, out += planes)
            std::copy_n(in, 3, out);
    }
    return kKXNoError;
}

int KXCoreFilterRAWOutput::applyToCPUImage(__KXImage* source, __KXImage* destination, _KXRectF rect, _KXRect full,
                                           IKXRawlixData* data)
{
    return applyToCPUImage(source, destination, rect, full, data, nullptr, nullptr);
}

int KXCoreFilterRAWOutput::applyToCPUImageWithScaleLut(__KXImage* source, __KXImage* destination, _KXRectF rect,
                                                       IKXRawlixData* data, const float* scaleLut)
{
    // The source's bounds serve as the full picture, so the source must be the whole photo and not
    // a tile. A null source gets an empty rectangle here and is then refused with kKXErrBadParam.
    return applyToCPUImage(source, destination, rect, source ? source->bounds() : _KXRect {}, data, nullptr, scaleLut);
}

// Without a proxy this returns kKXNoError and leaves the caller's pointer untouched, so success
// alone doesn't mean that there is a table to free.
int KXCoreFilterRAWOutput::createScaleLut(IKXRawlixData* data, float** table)
{
    KX_REQUIRE(data && table, kKXErrBadParam);
    const StMutexLocker lock(data->mutex());
    if (KXRawProxyBuilder* proxy = data->rawProxy()) {
        auto* values = static_cast<float*>(std::malloc(KXRawColorAdv::kTableLength * sizeof(float)));
        KX_REQUIRE(values, kKXErrMemory);
        // The tables are built on a copy, which keeps the photo's own proxy as it was.
        KXRawProxyBuilder copy = *proxy;
        copy.buildTables(values, KXRawColorAdv::kTableLength, 32);
        *table = values;
    }
    return kKXNoError;
}
