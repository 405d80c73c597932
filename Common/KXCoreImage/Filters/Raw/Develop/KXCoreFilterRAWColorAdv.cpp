/*
 * Develops the photo's colours and tones into linear RGB, on the GPU or the CPU. outputImage turns
 * the settings into tables and constants through the RAW data's proxy builder and puts the tables
 * on the filter's inputs, beside the picture and its maps. A render then either feeds the kernel
 * through updateShaderVariables or runs the RAW library's colour stage in applyToCPUImage. Both
 * need the snapshot in mProxy and fail without it, so outputImage has to come first, on this
 * filter or on the one it was copied from.
 */
#include "Common/KXCoreImage/Filters/Raw/Develop/KXCoreFilterRAWColorAdv.h"

#include "Common/KXCoreImage/Engine/KXCoreImageDesc.h"
#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWGamma.h"
#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWLookLut.h"
#include "Common/KXCoreImage/GPU/KXGPUDeviceMgr.h"
#include "Platform/Core/KXLog.h"
#include "Platform/Core/KXMutex.h"
#include "Platform/Effects/KXEffectsDriver.h"
#include "Platform/Foundation/CFData.h"
#include "Platform/Rawlix/IKXRawlixData.h"
#include "Platform/Rawlix/KXRawHRMap.h"
#include "Platform/Rawlix/KXRawTypes.h"
#include "Platform/Rawlix/Stages/KXRawColorAdv.h"

// The stage reads its settings into the photo's proxy builder, which turns them into tables, and from then on works
// from a snapshot of the builder: renders of this output image see these settings, whatever is written to the
// builder after.

namespace {

constexpr int kInputSlots = 9;
/// The tables that the kernel reads, by input.
constexpr int kForwardInput = 3;
constexpr int kShadowHighlightInput = 4;
constexpr int kDehazeInput = 5;
constexpr int kMidtoneInput = 6;
constexpr int kVignetteInput = 7;
constexpr int kHRMapInput = 8;

/// Whether a 16-bit sample read as a float and rounded back, as the base pixels take it, comes back as it was. It is
/// worked out once over every sample, through the same read.
bool samplesComeBackWhole()
{
    // The static makes the check run once, on the first call. If the image can't be made the
    // answer stays false, and BasePixelSource takes its slower way through floats.
    static const bool whole = [] {
        constexpr int kSamples = 65536;
        const KXImagePtr image = KXImageMake({0, 0, kSamples, 1}, 16, 3);
        if (!image)
            return false;
        uint16_t* samples = image->data<uint16_t>();
        for (int v = 0; v < kSamples; ++v)
            std::fill_n(samples + 3 * v, 3, uint16_t(v));
        std::vector<KXPixel> row(kSamples);
        KXEffectsInput::clampedToEdge(image.get()).readRow(0, 0, row);
        for (int v = 0; v < kSamples; ++v) {
            for (int c = 0; c < 3; ++c) {
                if (std::lround(std::clamp(row[v][c], 0.0f, 1.0f) * kKXRawFullScale) != v)
                    return false;
            }
        }
        return true;
    }();
    return whole;
}

/// The demosaiced image as base pixels for the CPU stage: three 16-bit samples a pixel, the edge repeated beyond it.
class BasePixelSource final : public KXRawFilter {
public:
    // Keeps a plain pointer, so the image has to outlive this source; applyToCPUImage uses both
    // within one call.
    explicit BasePixelSource(const __KXImage* image)
        : mImage(image)
        , mInput(KXEffectsInput::clampedToEdge(image))
    {
    }

    // Gives width * height pixels of three samples in a buffer that passes to the caller through
    // release. Samples are copied straight where the float read is known to be lossless; other
    // depths and plane counts are read as floats and rounded.
    void* rect(int x, int y, int width, int height) override
    {
        Buffer<uint16_t> pixels = makeBuffer<uint16_t>({x, y, width, height}, 3);
        // Colour samples of 16 bits are the base pixels already.
        if (mImage && mImage->depth() == 16 && mImage->colorPlanes() == 3 && samplesComeBackWhole()) {
            const _KXRect bounds = mImage->bounds();
            uint16_t* out = pixels.get();
            for (int line = 0; line < height; ++line) {
                // Clamping each coordinate repeats the edge: with bounds from 0 and 100 pixels
                // wide, columns -2 and -1 read column 0, and column 101 reads column 99.
                const int sourceY = std::clamp(y + line, bounds.y, bounds.bottom() - 1);
                for (int column = 0; column < width; ++column, out += 3)
                    std::copy_n(mImage->pixel<uint16_t>(std::clamp(x + column, bounds.x, bounds.right() - 1), sourceY),
                                3, out);
            }
            return pixels.release();
        }
        std::vector<KXPixel> row(static_cast<size_t>(width));
        for (int line = 0; line < height; ++line) {
            mInput.readRow(x, y + line, row);
            uint16_t* out = pixels.get() + size_t(line) * width * 3;
            for (const KXPixel& pixel : row) {
                for (int c = 0; c < 3; ++c)
                    *out++ = uint16_t(std::lround(std::clamp(pixel[c], 0.0f, 1.0f) * kKXRawFullScale));
            }
        }
        return pixels.release();
    }

private:
    const __KXImage* mImage;
    const KXEffectsInput mInput;
};

/// Two tables of `from` entries, interleaved and resampled to `to` entries.
std::vector<float> interleaved(std::span<const float> first, std::span<const float> second, int to)
{
    // The length comes from the first table alone, so the second has to be at least as long.
    // Tables {a, b} and {c, d} become a, c, b, d, and the channel count of 2 tells the resize to
    // keep them apart.
    const int from = int(first.size());
    std::vector<float> pairs(size_t(from) * 2);
    for (int i = 0; i < from; ++i) {
        pairs[2 * i] = first[i];
        pairs[2 * i + 1] = second[i];
    }
    std::vector<float> resized(size_t(to) * 2);
    KXCoreFilterRAWBase::resizeLUT(from, to, 2, pairs.data(), resized.data());
    return resized;
}

std::vector<float> resized(std::span<const float> table, int to)
{
    std::vector<float> out(static_cast<size_t>(to));
    KXCoreFilterRAWBase::resizeLUT(int(table.size()), to, 1, table.data(), out.data());
    return out;
}

} // namespace

const KXFilterDefinition KXCoreFilterRAWColorAdv::kDefinition {
    .className = "KXCoreFilterRAWColorAdv",
    .displayName = "RAWColorAdv",
    .title = "RAWColorAdv",
    .vertex = KX_KERNEL(RawColorAdv_vert),
    .fragment = KX_KERNEL(RawColorAdv_frag),
};

KXCoreFilterRAWColorAdv::KXCoreFilterRAWColorAdv()
{
    setSamplerBorderColor({0, 0, 0, 0});
}

// The snapshot goes along, which the render methods require, so a copy can render before its own
// outputImage has run.
void KXCoreFilterRAWColorAdv::copy(const KXCoreFilter* from)
{
    if (const KXCoreFilterRAWColorAdv* source = copyBase(from)) {
        mScaleLutData = source->mScaleLutData;
        mReverseLut = source->mReverseLut;
        mProxy = source->mProxy;
        mHighlightRecoveryV2 = source->mHighlightRecoveryV2;
        mDefringeExStrength = source->mDefringeExStrength;
    }
}

CFMutableDictionaryPtr KXCoreFilterRAWColorAdv::attributes() const
{
    return kDefinition.createAttributes();
}

std::string KXCoreFilterRAWColorAdv::description() const
{
    const KXCoreImage* input = inputImage();
    const _KXRectF extent = input ? input->extent() : _KXRectF();
    return KXUtilsFormat("RAWColorAdv filter<%p, inputImage:<%p, extent:(l:%.2f t:%.2f w:%.2f h:%.2f)>>", this, input,
                         extent.x, extent.y, extent.width, extent.height);
}

std::string KXCoreFilterRAWColorAdv::graphvizInfo() const
{
    // Every line ends with a line feed but the last parameter's.
    std::string text;
    const auto add = [&](const char* label, float value, const char* end = "\n") {
        // Settings at 0 are left out, so the text lists only what is in effect: an exposure of 0.5
        // alone gives just exp: 0.500000.
        if (value != 0)
            text += KXUtilsFormat("%s%f", label, value) + end;
    };
    add("exp: ", exposure());
    add("contrast: ", contrast());
    add("bri: ", brightness());
    add("shadows: ", shadows());
    add("hilites: ", hilites());
    add("midtonse: ", midtones());
    add("whites: ", whites());
    add("blacks: ", blacks());
    add("dehaze: ", dehaze());
    add("struct: ", structure());
    add("temp: ", temp());
    add("tint: ", tint());
    add("sat: ", saturation());
    if (wbPick()) {
        text += KXUtilsFormat("wbPick: %f", 1.0) + "\n";
        const _KXVec3F color = wbPickColor();
        text += KXUtilsFormat("wbPickColor: (r:%f g:%f b:%f)", color.x, color.y, color.z) + "\n";
    }
    add("distortion: ", distortion());
    add("vignette: ", vignette());
    add("vignetteMidPt: ", vignetteMidPt());
    add("defringePurple: ", defringePurple());
    add("defringeGreen: ", defringeGreen());
    add("sharpness: ", sharpness());
    add("masking: ", masking());
    add("denoiseLuma: ", denoiseLuma());
    add("denoiseChroma: ", denoiseChroma());
    add("denoiseLumaRadius: ", denoiseLumaRadius());
    add("denoiseChromaRadius: ", denoiseChromaRadius(), "");
    return text;
}

KXCoreImageDesc KXCoreFilterRAWColorAdv::outputImageDesc() const
{
    KXCoreImageDesc desc;
    desc.setToRGBA16();
    return desc;
}

// Translates the filter's settings into the RAW library's terms. A non-RAW photo differs in its
// noise flag and in the offsets added to sharpness and the two denoise amounts. The builder isn't
// touched here; outputImage writes the result to it under the mutex.
KXRawProcessParams KXCoreFilterRAWColorAdv::processParams(bool nonRaw) const
{
    KXRawProcessParams params;
    params.temperature = temp() / KXRawProcessParams::kTempTintRange;
    params.tint = tint() / KXRawProcessParams::kTempTintRange;
    params.exposure = exposure() / KXRawProcessParams::kExposureStops;
    params.whites = whites();
    params.blacks = blacks();
    // The library's sign is the opposite of the setting's: a dehaze of 0.3 goes in as -0.3.
    params.dehaze = -dehaze();
    params.saturation = saturation();
    params.shadows = shadows();
    params.highlights = hilites();
    params.midtones = midtones();
    params.contrast = contrast();
    params.brightness = brightness();
    params.clarity = structure();
    params.pick = wbPick();
    const _KXVec3F pick = wbPickColor();
    params.pickColor = {pick.x, pick.y, pick.z};
    params.distortion = distortion();
    params.vignette = vignette();
    params.vignetteMidPoint = vignetteMidPt();
    params.defringePurple = defringePurple();
    params.defringeGreen = defringeGreen();
    // An ordinary photo's detail settings start from none at all, where a RAW photo's start from what it needs.
    params.sharpness = sharpness() + (nonRaw ? KXRawProcessParams::kSharpnessOff : 0);
    params.masking = masking();
    params.nonRawNoise = nonRaw ? 1 : 0;
    params.denoiseLuma = denoiseLuma() + (nonRaw ? KXRawProcessParams::kDenoiseLumaOff : 0);
    params.denoiseChroma = denoiseChroma() + (nonRaw ? KXRawProcessParams::kDenoiseChromaOff : 0);
    params.denoiseLumaRadius = denoiseLumaRadius();
    params.denoiseChromaRadius = denoiseChromaRadius();
    params.highlightRecoveryV2 = mHighlightRecoveryV2;
    params.defringeExStrength = mDefringeExStrength;
    params.decodeMode = decodeMode();
    params.relative = false;
    // Luminance and chroma noise reduction are off only together; one of the two alone is kept just on.
    const bool lumaOff = params.denoiseLuma == KXRawProcessParams::kDenoiseLumaOff;
    // The comparison can be exact: for a non-RAW photo a setting of 0 plus the constant is the
    // constant itself. With luma at 0 and chroma at 0.2, luma gets 0.001 added and no longer
    // counts as off; with both at 0 nothing changes.
    const bool chromaOff = params.denoiseChroma == KXRawProcessParams::kDenoiseChromaOff;
    if (lumaOff != chromaOff)
        (lumaOff ? params.denoiseLuma : params.denoiseChroma) += 0.001f;
    return params;
}

// Settings go into the builder, tables and constants come out, and the tables become inputs 3 to
// 7. The image returned refers to this filter, and a render calls its methods later with the
// inputs set here.
KXSharedPtrCpp<KXCoreImage> KXCoreFilterRAWColorAdv::outputImage()
{
    KXRawProxyBuilder* proxy = rawProxy();
    const KXCoreImage* input = inputImage();
    if (!proxy || !input) {
        KX_LOGGED(kKXErrNoObject);
        return nullptr;
    }

    std::vector<float> forward(static_cast<size_t>(scaleLutLevels()));
    {
        // Writing the settings, building the tables and taking the snapshot under one lock keeps
        // another writer's settings from slipping in between, so the snapshot matches the forward
        // table.
        const StMutexLocker lock(rawData()->mutex());
        proxy->processParams() = processParams(isNonRaw());
        proxy->buildTables(forward.data(), int(forward.size()), 32);
        mProxy = proxy->snapshot();
    }
    const KXRawToneSetup& tone = mProxy->tone();

    setScaleLutData(CFData::make(forward.data(), CFIndex(forward.size() * sizeof(float))).get());
    // A table that the change leaves as it was keeps its image.
    const auto setTable = [this](int input, const std::vector<float>& values, int channels) {
        setInputImageAtIndex(input, tableImage(values, channels, inputImageAtIndex(input)).get());
    };
    setTable(kForwardInput, forward, 1);
    // The inverse was worked out from the last forward table. reverseLut makes a new one when it
    // is next asked for, so a develop that never needs it doesn't pay for it.
    mReverseLut = nullptr;
    setTable(kShadowHighlightInput, interleaved(tone.shadowHighlight, tone.highlightBase, mapRange()), 2);
    setTable(kDehazeInput, interleaved(tone.dehazeBlack, tone.dehazeScale, mapRange()), 2);
    setTable(kMidtoneInput, resized(tone.midtone, mapRange()), 1);
    setTable(kVignetteInput, resized(tone.vignette, vignetLutRange()), 1);

    KXSharedPtrCpp<KXCoreImage> output = KXCoreImage::imageFromKXCoreFilter(this, input->extent());
    if (mProxy->lookTable()) {
        // The look stage works on YCbCr, and its table maps colours in the working gamma, as the RAW library's colour
        // stage applies it; the picture goes back to linear RGB after it, as this stage gives it without a look.
        const auto toLook = KXMakeShared<KXCoreFilterRAWGamma>();
        toLook->setScaleFactor(scaleFactor());
        toLook->setGamma(1 / kKXRawWorkingGamma);
        toLook->setToYCbCr(true);
        toLook->setInputImage(output);
        const auto look = KXMakeShared<KXCoreFilterRAWLookLut>();
        look->setScaleFactor(scaleFactor());
        look->setRawDataRef(rawDataRef());
        const KXSharedPtrCpp<KXCoreImage> held = toLook->outputImage();
        look->setInputImage(held);
        const auto fromLook = KXMakeShared<KXCoreFilterRAWGamma>();
        fromLook->setScaleFactor(scaleFactor());
        // The same gamma as on the way in, with setIsReverse to undo it. A change to one of the
        // two filters has to be made to the other as well, or the picture wouldn't come back to
        // linear.
        fromLook->setGamma(1 / kKXRawWorkingGamma);
        fromLook->setIsReverse(true);
        fromLook->setFromYCbCr(true);
        const KXSharedPtrCpp<KXCoreImage> looked = look->outputImage();
        fromLook->setInputImage(looked);
        output = fromLook->outputImage();
    }
    return output;
}

// Worked out on the first request and then cached until outputImage clears it. It is made from the
// forward table, so outputImage has to have run before.
KXCoreImage* KXCoreFilterRAWColorAdv::reverseLut()
{
    if (!mReverseLut)
        mReverseLut = createReverseLut(forwardLut());
    return mReverseLut;
}

// Takes a rectangle of the picture to the map's own pixels. For a picture of 4000 by 3000 and a
// map of 1000 by 750 the scale is 0.25, so a width of 200 becomes 50. The smaller ratio serves
// both axes when they differ. A missing image or an empty picture leaves the rectangle as it is,
// which also avoids dividing by 0.
_KXRectF KXCoreFilterRAWColorAdv::mapRectForOutput(int index, _KXRectF rect) const
{
    const KXCoreImage* input = inputImageAtIndex(index);
    const KXCoreImage* base = inputImage();
    if (!input || !base)
        return rect;
    const _KXRectF extent = input->extent();
    const _KXRectF baseExtent = base->extent();
    if (baseExtent.width <= 0 || baseExtent.height <= 0)
        return rect;
    return KXRectFScale(rect, std::min(extent.width / baseExtent.width, extent.height / baseExtent.height));
}

// The picture and the tables keep the output's coordinates; only the three maps are scaled.
// roiForRect is the one that adds the kernel's reach.
_KXRectF KXCoreFilterRAWColorAdv::inputRectForOutput(int index, _KXRectF rect) const
{
    const bool isMap = index == 1 || index == 2 || index == kHRMapInput;
    return KXRectFToKXRectFISQ(isMap ? mapRectForOutput(index, rect) : rect);
}

_KXRectF KXCoreFilterRAWColorAdv::roiForRect(int index, _KXRectF rect) const
{
    // The chroma smoothing reads a pixel's neighbours up to a pixel step away, which is the scale factor in pixels.
    // The maps are read at nine places a map pixel apart, half a pixel off the centre, each filtered linearly.
    constexpr float kMapReach = 2;
    // At a scale of 0.4 this is 1 pixel, at 2.3 it is 3. Rounding up keeps a neighbour at a
    // fractional step inside the area asked for.
    if (index == 0)
        return KXRectFOutset(rect, std::max(1.0f, std::ceil(scaleFactor())));
    // The outermost of the nine places is 1 pixel out, the shift makes it 1.5, and the linear
    // filter reaches half a pixel further: 2 in all.
    if (index == 1 || index == 2)
        return KXRectFOutset(mapRectForOutput(index, rect), kMapReach);
    if (index == kHRMapInput)
        return KXRectFOutset(mapRectForOutput(index, rect), 1);
    return rect;
}

// An engine that can't vary its inputs is always given nine, so each slot needs an image;
// inputImageAtIndexForRender fills the one for the HR map when it is empty.
int KXCoreFilterRAWColorAdv::inputImageCountForRender(KXGPUDeviceType engine) const
{
    return KXGPUDeviceMgr::supportsDynamicInputImages(engine) ? inputImageCount() : kInputSlots;
}

KXCoreImage* KXCoreFilterRAWColorAdv::inputImageAtIndexForRender(int index, KXGPUDeviceType engine) const
{
    KXCoreImage* input = inputImageAtIndex(index);
    // The picture only fills the slot. updateShaderVariables looks at the real input, finds none
    // and sets HighlightV2 to 0.
    if (!input && index == kHRMapInput && !KXGPUDeviceMgr::supportsDynamicInputImages(engine))
        return inputImage();
    return input;
}

// The picture is read with nearest so that its samples aren't mixed, while maps and tables are
// read between their entries and so are interpolated. The table range of 3 to 7 has to follow the
// input constants at the top.
int KXCoreFilterRAWColorAdv::setSamplerAttributesForIndex(unsigned index, KXGPUSamplerDesc* sampler) const
{
    using Desc = KXGPUSamplerDesc;
    const bool isMap = index == 1 || index == 2 || index == kHRMapInput;
    const bool isTable = index >= 3 && index <= 7;
    sampler->magFilter = sampler->minFilter = isMap || isTable ? Desc::Filter::Linear : Desc::Filter::Nearest;
    sampler->addressModeU = Desc::AddressMode::ClampToEdge;
    if (!isTable)
        sampler->addressModeV = Desc::AddressMode::ClampToEdge;
    sampler->borderColor = Desc::BorderColor::TransparentBlack;
    return kKXNoError;
}

// The development's constants are read from the snapshot, not from the filter's settings, so they
// belong to the same build as the tables. Sizes, offsets and steps come from the images and the
// scale.
int KXCoreFilterRAWColorAdv::updateShaderVariables(KXGPUShaderVariables* variables) const
{
    KX_REQUIRE(mProxy, kKXErrNoObject);
    KX_TRY(KXCoreFilter::updateShaderVariables(variables));
    const KXRawProxyBuilder& proxy = *mProxy;
    const KXRawToneSetup& tone = proxy.tone();
    const bool nonRaw = proxy.isNonRaw();
    const bool version2 = proxy.majorProcessVersion() >= 2;

    KXFilterUniforms fragment(*variables);
    KXFilterUniforms vertex = fragment.vertexStage();
    const Ratios ratios = calcRatios();
    const KXCoreImage* map = mapImage();
    const _KXRectF mapTexture = map ? map->textureExtent() : _KXRectF();
    // With a step of 0 the neighbour reads fall on the pixel itself, so a non-RAW photo isn't
    // smoothed through them.
    vertex.set("uPixelStep", nonRaw ? _KXVec2F {0, 0} : _KXVec2F {ratios.pixelStep.x, ratios.pixelStep.y});
    vertex.set("uMapStep", nonRaw || mapTexture.width <= 0 || mapTexture.height <= 0
                               ? _KXVec2F {0, 0}
                               : _KXVec2F {1 / mapTexture.width, 1 / mapTexture.height});

    const auto vec4Of = [](const KXRawVec3& v) { return _KXVec4F {v[0], v[1], v[2], 0}; };
    const KXRawMatrix& m = tone.colorMatrix;
    fragment.set("WhiteBalance", vec4Of(tone.whiteBalance));
    fragment.set("WBBase", vec4Of(tone.baseWhiteBalance));
    fragment.set("ExpBase", tone.exposureBase);
    fragment.set("Matrix", KXMatrix3x3FMake(m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8]));
    fragment.set("LocalContrast", tone.localContrast);
    fragment.set("Blacks", tone.blacks);
    fragment.set("Whites", tone.whites);
    fragment.set("MaxLevel", tone.maxLevel);
    fragment.set("MaxScale", tone.maxScale);
    fragment.set("CropScale", tone.cropScale);
    fragment.set("InvMaxVignetRange", 1 / tone.vignetteRange);
    // From process version 2 on, a non-RAW photo sets IsNonRAW and a RAW photo sets
    // ProcessColorEnhancements; below version 2 both are 0.
    fragment.set("IsNonRAW", nonRaw && version2 ? 1 : 0);
    fragment.set("MajorProcessVersion", proxy.majorProcessVersion());
    fragment.set("ProcessColorEnhancements", version2 && !nonRaw ? 1 : 0);
    fragment.set("ColorBoost", proxy.processColorBoost());
    fragment.set("EdgeSensitivity", version2 ? proxy.edgeSensitivity() : 0.0f);
    const KXCoreImage* input = inputImage();
    const _KXRectF extent = input ? input->extent() : _KXRectF();
    const _KXRectF texture = input ? input->textureExtent() : _KXRectF();
    // The texture can cover a different rectangle than the picture's extent. A texture from (-8,
    // -8) under an extent from (0, 0) gives an offset of (-8, -8).
    fragment.set("Offset", _KXVec2F {texture.x - extent.x, texture.y - extent.y});
    fragment.set("Size", _KXVec2F {extent.width, extent.height});
    fragment.set("TextureSize", _KXVec2F {texture.width, texture.height});
    fragment.set("UseOldBilateral", proxy.useOldBilateral() ? 1 : 0);
    // Needs the setting, an image at the input and the snapshot's own map together. The check asks
    // inputImageAtIndex and not the render variant, which could give the picture in place of the
    // map.
    const bool recovers = proxy.processParams().highlightRecoveryV2 && inputImageAtIndex(kHRMapInput) && proxy.hrMap();
    fragment.set("HighlightV2", recovers ? 1 : 0);
    fragment.set("HRMaxLevel", recovers ? float(KXRawHRMap::maxLevel()) / kKXRawFullScale : 0.0f);
    return kKXNoError;
}

int KXCoreFilterRAWColorAdv::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress*) const
{
    // Without the photo's proxy there are no tables to develop with, and the loop writes 16-bit pixels of three or
    // more planes: anything else is refused rather than read or written past its end.
    KX_REQUIRE(mProxy, kKXErrNoObject);
    const KXCoreImage* input = inputImage();
    const __KXImage* pixels = input ? input->rootImage() : nullptr;
    KX_REQUIRE(pixels && destination && destination->depth() == 16 && destination->planes() >= 3, kKXErrBadParam);

    // The maps are built in the filter's own proxy where the photo's data have none yet or the proxy asks for them
    // again: the engine thread takes no RAW data mutex.
    IKXRawlixData* data = rawData();
    // The flag is raised before the build, so later tiles find it set and build again only when
    // the proxy asks.
    if (data && (!data->isMapBuilt() || mProxy->mapRebuildRequest())) {
        data->setMapBuilt(true);
        KXRawProxyBuilder::buildMapProc(mProxy.get());
    }

    // The progress is not consulted: a tile is developed whole.
    const auto stage = KXMakeShared<KXRawColorAdv>();
    stage->setProxy(mProxy);
    stage->setSource(KXMakeShared<BasePixelSource>(pixels).get());
    stage->setScaleFactor(scaleFactor());
    stage->setBounds(KXRectFToKXRectISQ(input->extent()));

    // The tile is cut to the destination, as rows are written straight into its memory. A tile
    // wholly outside leaves nothing to do and counts as success.
    const _KXRect area = KXRectIntersect(KXRectFToKXRectISQ(rect), destination->bounds());
    if (KXRectEmpty(area))
        return kKXNoError;
    const KXRawFilter::Buffer<float> linear = stage->linearRect(area);
    KX_REQUIRE(linear, kKXErrGeneric);
    const int planes = destination->planes();
    for (int y = 0; y < area.height; ++y) {
        uint16_t* out = destination->pixel<uint16_t>(area.x, area.y + y);
        const float* in = linear.get() + size_t(y) * area.width * 4;
        // The stage gives four floats a pixel whatever the destination holds, so the two pointers
        // move on by different steps.
        for (int x = 0; x < area.width; ++x, out += planes, in += 4) {
            // Half floats are stored as their bit pattern in the 16-bit sample: 1.0 becomes
            // 0x3C00. Values above 1 survive this way, where a whole-number scale would cut them
            // off.
            for (int c = 0; c < 3; ++c)
                out[c] = floatToFloat16(in[c]);
            if (destination->hasAlpha())
                out[3] = floatToFloat16(in[3]);
        }
    }
    return kKXNoError;
}
