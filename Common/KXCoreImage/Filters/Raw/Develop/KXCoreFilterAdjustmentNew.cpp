/*
 * Develops a RAW picture again with an adjustment's own amounts, then lays paint over it and adds
 * grain or smoothing. outputImage() drives the preparation: it finds the colour stage beneath,
 * brings a base develop in line with the parent, builds the own tables and stores the ratios
 * between the two as inputs 4 to 7. updateShaderVariables() then feeds the kernel, while
 * applyToCPUImage() takes the same steps pixel by pixel through CPUTone. Both depend on the
 * proxies, matrix, gamma and paint colour that outputImage() leaves in members, so it has to run
 * first.
 */
#include "Common/KXCoreImage/Filters/Raw/Develop/KXCoreFilterAdjustmentNew.h"

#include "Common/KXCoreImage/Engine/KXCoreImageDesc.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Common/KXCoreImage/Filters/Detail/KXCoreFilterSurfaceBlur.h"
#include "Common/KXCoreImage/Filters/Effect/KXCoreFilterFilmGrain.h"
#include "Common/KXCoreImage/Filters/Raw/Develop/KXCoreFilterRAWColorAdv.h"
#include "Common/KXCoreImage/Filters/Raw/Develop/KXCoreFilterRAWDecodeStage2.h"
#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWBase.h"
#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWGamma.h"
#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWLut.h"
#include "Platform/Core/KXLog.h"
#include "Platform/Core/KXMutex.h"
#include "Platform/Foundation/CFData.h"
#include "Platform/Rawlix/IKXRawlixData.h"
#include "Platform/Rawlix/KXDocRawData.h"

namespace {

// The inputs after the picture beneath: the develop's maps and the colour stage's output, then the tables that
// outputImage makes, in the order of the kernel's samplers.
constexpr int kMapInput = 1;
constexpr int kEdgeInput = 2;
// The fourth channel of this picture is read as the local luminance.
constexpr int kMapRefInput = 3;
// This and the next three must stay consecutive, as setSamplerAttributesForIndex() tests them as
// one range.
constexpr int kGainInput = 4;
constexpr int kShadowHighlightInput = 5;
// Holds the own develop's black offset and scale as they are, whereas the other tables are ratios
// to the base.
constexpr int kDehazeInput = 6;
constexpr int kMidtoneInput = 7;
/// What the grain and the smoothing scale their CPU work by, on the develop's float16 pixels.
constexpr float kNoiseCPUScale = 32;
/// A negative noise smooths: within this radius, across steps up to this threshold.
constexpr int kSmoothingRadius = 10;
constexpr float kSmoothingThreshold = 0.04f;
// Keeps the divisions in develop() defined where a pixel or its surroundings are black.
constexpr float kEpsilon = 0.0001f;

std::vector<float> resampled(const std::vector<float>& table, int channels, int to)
{
    // `to` counts entries, each of `channels` floats, so a two-channel table of 256 entries takes
    // 512 floats.
    std::vector<float> out(static_cast<size_t>(to) * channels);
    KXCoreFilterRAWBase::resizeLUT(int(table.size()) / channels, to, channels, table.data(), out.data());
    return out;
}

// The second table must be at least as long as the first: {a, b} and {c, d} give {a, c, b, d}, one
// pair for each entry of a two-channel table.
std::vector<float> interleaved(const std::vector<float>& first, const std::vector<float>& second)
{
    std::vector<float> out(first.size() * 2);
    for (size_t i = 0; i < first.size(); ++i) {
        out[2 * i] = first[i];
        out[2 * i + 1] = second[i];
    }
    return out;
}

/// The luma, chroma and hue of the colour blend, with the weights given.
struct LumaChromaHue {
    float luma;
    // The largest channel minus the smallest.
    float chroma;
    // From 0 to 1 around the colour circle: red 0, green 1/3, blue 2/3. A gray gets 0.
    float hue;
};

LumaChromaHue toLumaChromaHue(const float* c, const float* weights)
{
    // The comparisons treat ties unevenly so that the two indices differ in every case, which
    // `middle` needs. Three equal channels give lowest 2 and highest 0, so middle 1.
    const int lowest = c[0] < c[1] ? (c[0] < c[2] ? 0 : 2) : (c[1] < c[2] ? 1 : 2);
    const int highest = c[0] < c[1] ? (c[1] >= c[2] ? 1 : 2) : (c[0] >= c[2] ? 0 : 2);
    const int middle = 3 - lowest - highest;
    const float luma = weights[0] * c[0] + weights[1] * c[1] + weights[2] * c[2];
    const float chroma = c[highest] - c[lowest];
    float hue = 0;
    if (chroma > 0) {
        // Tells how far the middle channel has climbed from the lowest to the highest. For (0.8,
        // 0.4, 0.2) the chroma is 0.6 and d is 0.2 / 0.6 = 0.333; red is highest, so h is 0.333
        // and the hue 0.056.
        const float d = (c[middle] - c[lowest]) / chroma;
        float h = 2.0f * float(highest) + (middle > highest ? d : -d);
        // The sign by index order fails between red and blue, which are neighbours across the
        // circle's seam. Red with some blue has to count back from 6, and blue with some red on
        // from 4.
        if (highest == 0 && middle == 2)
            h = 6 - d;
        else if (highest == 2 && middle == 0)
            h = 4 + d;
        hue = h / 6;
    }
    return {luma, chroma, hue};
}

// Builds the pure colour of the hue and chroma with its lowest channel at 0, then scales it and
// adds gray until its luma is L. The result for an L of 0 or less is black.
void fromLumaChromaHue(float L, float C, float H, const float* weights, float* out)
{
    // The sixth of the circle, with `f` the place within it. The default case takes sixth 0 and
    // also a hue that rounded up to 1, which is red again.
    const int k = int(6 * H);
    const float f = 6 * H - float(k);
    float c[3];
    switch (k) {
    case 1: c[0] = C * (1 - f), c[1] = C, c[2] = 0; break;
    case 2: c[0] = 0, c[1] = C, c[2] = C * f; break;
    case 3: c[0] = 0, c[1] = C * (1 - f), c[2] = C; break;
    case 4: c[0] = C * f, c[1] = 0, c[2] = C; break;
    case 5: c[0] = C, c[1] = 0, c[2] = C * (1 - f); break;
    default: c[0] = C, c[1] = C * f, c[2] = 0; break;
    }
    float scale = 0;
    float gray = 0;
    if (L > 0) {
        const float l1 = weights[0] * c[0] + weights[1] * c[1] + weights[2] * c[2];
        if (L <= l1) {
            // The pure colour is already too bright, so it is darkened as a whole. L is above 0
            // here, so l1 is too.
            scale = L / l1;
        } else {
            gray = L - l1;
            scale = 1;
            if (C + gray > 1) {
                // Gray alone would push the highest channel past 1, so scale and gray are solved
                // for a peak of 1 and a luma of L. Pure red with C = 0.8 has l1 = 0.24 at weights
                // 0.30, 0.59 and 0.11; for L = 0.6 the scale is 0.4 / 0.56 = 0.714 and gray 0.429,
                // which gives (1, 0.429, 0.429), of luma 0.6.
                scale = (1 - L) / (C - l1);
                gray = 1 - scale * C;
            }
        }
    }
    for (int i = 0; i < 3; ++i)
        out[i] = scale * c[i] + gray;
}

/// Vibrance over a colour: weak colours move most, and the channel sum is kept.
void applyVibrance(float result[3], float amount)
{
    // A tiny divisor in place of 0 for black pixels.
    const float floor = std::ldexp(1.0f, -32);
    const float mx = std::max({result[0], result[1], result[2]});
    const float mn = std::min({result[0], result[1], result[2]});
    // The spread from the largest channel grows by r, which falls to 1 as the smallest channel
    // nears 0. With an amount of 0.5, (0.6, 0.5, 0.4) gives r = 1.333 and (0.6, 0.467, 0.333);
    // bringing the sum back from 1.4 to 1.5 makes it (0.643, 0.5, 0.357).
    const float r = 1 + amount - amount * ((mx - mn) / std::max(mx, floor));
    const float before = result[0] + result[1] + result[2];
    for (int c = 0; c < 3; ++c)
        result[c] = result[c] * r + mx * (1 - r);
    const float after = std::max(result[0] + result[1] + result[2], floor);
    for (int c = 0; c < 3; ++c)
        result[c] = result[c] * before / after;
}

/// The paint colour laid over a colour with weight `w`; where only its colour is painted, the colour keeps its luma and
/// takes the paint's chroma and hue.
void applyPaint(float result[3], const float paint[3], const LumaChromaHue& paintColor, float w, bool colorOnly,
                const float weights[3])
{
    // Starts as the plain paint colour, which stands unless just the colour is painted.
    float painted[3] {paint[0], paint[1], paint[2]};
    if (colorOnly) {
        const LumaChromaHue pixel = toLumaChromaHue(result, weights);
        fromLumaChromaHue(pixel.luma, paintColor.chroma, paintColor.hue, weights, painted);
    }
    for (int c = 0; c < 3; ++c)
        result[c] = result[c] + (painted[c] - result[c]) * w;
}

} // namespace

// Own over base, entry by entry, so that 1 means no change. An entry whose base is 0 gets 1 as
// well. The base must be at least as long as the own table.
std::vector<float> KXCoreFilterAdjustmentNew::quotient(std::span<const float> own, std::span<const float> base)
{
    std::vector<float> out(own.size());
    for (size_t i = 0; i < own.size(); ++i)
        out[i] = base[i] != 0 ? own[i] / base[i] : 1;
    return out;
}

KXRawMatrix KXCoreFilterAdjustmentNew::inverseOf(const KXRawMatrix& m)
{
    const float det
        = m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) + m[2] * (m[3] * m[7] - m[6] * m[4]);
    // A singular matrix has no inverse: the identity leaves the colours as they come.
    if (det == 0)
        return kKXRawIdentityMatrix;
    // The transposed cofactors over the determinant, row by row.
    return {(m[4] * m[8] - m[5] * m[7]) / det, (m[2] * m[7] - m[1] * m[8]) / det, (m[1] * m[5] - m[2] * m[4]) / det,
            (m[5] * m[6] - m[3] * m[8]) / det, (m[0] * m[8] - m[2] * m[6]) / det, (m[2] * m[3] - m[0] * m[5]) / det,
            (m[3] * m[7] - m[4] * m[6]) / det, (m[1] * m[6] - m[0] * m[7]) / det, (m[0] * m[4] - m[1] * m[3]) / det};
}

const KXFilterDefinition KXCoreFilterAdjustmentNew::kDefinition {
    .className = "KXCoreFilterAdjustmentNew",
    .displayName = "KXCoreFilterAdjustmentNew",
    .name = "AdjustmentNew",
    .params = KXCoreFilterAdjustmentRaw::kDefinition.params,
    .vertex = KX_KERNEL(AdjustmentNew_vert),
    .fragment = KX_KERNEL(AdjustmentNew_frag),
};

KX_REGISTER_FILTER(KXCoreFilterAdjustmentNew);

KXCoreFilterAdjustmentNew::KXCoreFilterAdjustmentNew() = default;
KXCoreFilterAdjustmentNew::~KXCoreFilterAdjustmentNew() = default;

void KXCoreFilterAdjustmentNew::copy(const KXCoreFilter* from)
{
    KXCoreFilterAdjustmentRaw::copy(from);
    const auto* source = dynamic_cast<const KXCoreFilterAdjustmentNew*>(from);
    if (!source) {
        // By now the base class has done its part of the copy, so just this class's members stay
        // as they were.
        KX_LOGGED(kKXErrBadParam);
        return;
    }
    // These are the results of the last outputImage(); without the two proxies
    // updateShaderVariables() refuses to run.
    mBaseRawFilter = source->mBaseRawFilter;
    mInverseMatrix = source->mInverseMatrix;
    mPaintColor = source->mPaintColor;
    mForwardGamma = source->mForwardGamma;
    mOwnProxy = source->mOwnProxy;
    mBaseProxy = source->mBaseProxy;
}

CFMutableDictionaryPtr KXCoreFilterAdjustmentNew::attributes() const
{
    return kDefinition.createAttributes();
}

std::string KXCoreFilterAdjustmentNew::description() const
{
    KX_LOGGED(kKXErrUnexpected);
    return {};
}

void KXCoreFilterAdjustmentNew::setBaseRawFilter(KXCoreFilterRAWDecodeStage2* filter)
{
    mBaseRawFilter = KXRetain(filter);
}

void KXCoreFilterAdjustmentNew::purgeSnapShotRawResources()
{
    KXCoreFilterAdjustmentRaw::purgeSnapShotRawResources();
    // outputImage() notices the missing base filter and has setParentRawFilter() make it again.
    mBaseRawFilter = nullptr;
}

// Makes the base filter, which develops the photo without this adjustment, on the first call with
// a parent. Later calls keep that filter and just pass on settings. A null parent drops it.
void KXCoreFilterAdjustmentNew::setParentRawFilter(KXCoreFilterRAWDecodeStage2* parent)
{
    KXCoreFilterAdjustmentRaw::setParentRawFilter(parent);
    if (!parent) {
        mBaseRawFilter = nullptr;
        return;
    }
    if (!mBaseRawFilter) {
        KXDocRawDataPtr copy;
        // The base filter works on a copy of the RAW data. If the parent has none yet, it starts
        // without, and developBase() fills it in later.
        if (parent->rawDataRef())
            KXDocRawDataCreateCopy2(parent->rawDataRef(), true, copy.out());
        mBaseRawFilter = KXMakeShared<KXCoreFilterRAWDecodeStage2>();
        mBaseRawFilter->setRawDataRef(copy);
        // These Kelvin values are the point from which developOwn() moves by the adjustment's
        // temperature and tint.
        if (parent->supportsKelvin() && parent->useKelvin()) {
            mBaseRawFilter->setUseKelvin(true);
            float kelvin = mBaseRawFilter->tempKelvin();
            float kelvinTint = mBaseRawFilter->tintKelvin();
            parent->relativeToKelvinTempertureTint(0, 0, kelvin, kelvinTint);
            mBaseRawFilter->setTempKelvin(kelvin);
            mBaseRawFilter->setTintKelvin(kelvinTint);
        }
        mBaseRawFilter->setHighlightRecoveryV2(parent->highlightRecoveryV2());
    }
    if (KXCoreFilterRAWDecodeStage2* own = rawFilter())
        own->copyProcessSettingsFrom(parent);
    mBaseRawFilter->setFilteredImageRectAt100(filteredImageRectAt100());
}

// Walks down through input 0 of each filter to the develop's colour stage and takes over its maps
// and output as inputs 1 to 3. It fails when an image on the way has no filter. When the chain
// merely ends, it succeeds with `colorStage` empty and leaves the inputs alone.
bool KXCoreFilterAdjustmentNew::findColorStage(KXSharedPtrCpp<KXCoreFilter>& colorStage)
{
    // The develop's colour stage lies somewhere below the picture beneath.
    KXCoreImage* colorOutput = nullptr;
    for (KXCoreImage* image = inputImage(); image;) {
        KXSharedPtrCpp<KXCoreFilter> filter = image->rootFilterCopy();
        if (!filter)
            return false;
        if (dynamic_cast<KXCoreFilterRAWColorAdv*>(filter.get())) {
            colorStage = std::move(filter);
            colorOutput = image;
            break;
        }
        image = filter->inputImageAtIndex(0);
    }
    // An image that already has pixels is wrapped as a plain image of those pixels; any other is
    // passed on as it is.
    const auto onCPUImage = [](KXCoreImage* image) {
        __KXImage* pixels = image ? image->rootImage() : nullptr;
        return pixels ? KXCoreImage::imageFromKXImage(pixels) : KXRetain(image);
    };
    // Inputs 1 and 2 of the colour stage are its map and its edges, which keep those numbers here.
    if (colorStage) {
        setInputImageAtIndex(kMapInput, onCPUImage(colorStage->inputImageAtIndex(1)).get());
        setInputImageAtIndex(kEdgeInput, onCPUImage(colorStage->inputImageAtIndex(2)).get());
        setInputImageAtIndex(kMapRefInput, colorOutput);
    }
    return true;
}

// Brings the base develop up to date and keeps its tone in mBaseProxy. Returns null, with the
// former proxy kept, when the base has no colour stage, proxy or forward table.
const KXCoreFilterRAWColorAdv* KXCoreFilterAdjustmentNew::developBase(KXCoreFilterRAWDecodeStage2& parent,
                                                                      const KXCoreFilter* colorStage)
{
    const bool changed = mBaseRawFilter->copyProcessSettingsFrom(&parent);
    rawFilter()->copyProcessSettingsFrom(&parent);
    const CFStringRef baseProfile = mBaseRawFilter->cameraProfile();
    // Compared before the parent's profile is set below, after which the two would no longer
    // differ.
    const bool profileChanged = baseProfile && !CFEqual(baseProfile, parent.cameraProfile());
    // Developing the base is the costly part, so it runs again just for a first use, another
    // profile or changed settings.
    if (!mBaseRawFilter->colorAdvFilter() || profileChanged || changed) {
        if (!mBaseRawFilter->rawDataRef() && parent.rawDataRef()) {
            KXDocRawDataPtr copy;
            KXDocRawDataCreateCopy(parent.rawDataRef(), copy.out());
            mBaseRawFilter->setRawDataRef(copy);
        }
        if (colorStage) {
            // The base has to start from the same three inputs as the photo's colour stage, or the
            // ratios of its tables would describe another picture.
            for (int index = 0; index < 3; ++index)
                mBaseRawFilter->setInputImageAtIndex(index, colorStage->inputImageAtIndex(index));
        }
        mBaseRawFilter->setCameraProfile(parent.cameraProfile());
        // Run for the colour stage and tables it leaves behind; the image itself is dropped.
        mBaseRawFilter->outputImage();
    }
    const KXCoreFilterRAWColorAdv* baseColor = mBaseRawFilter->colorAdvFilter();
    if (!baseColor || !baseColor->proxySnapshot() || !baseColor->scaleLutData())
        return nullptr;
    mBaseProxy = baseColor->proxySnapshot();
    return baseColor;
}

// Turns the adjustment's amounts into the parameters of its own proxy, builds the tables, keeps
// the tone in mOwnProxy and returns the forward table. The caller must have checked that `own` has
// a proxy.
std::vector<float> KXCoreFilterAdjustmentNew::developOwn(KXCoreFilterRAWDecodeStage2& own,
                                                         const KXCoreFilterRAWDecodeStage2& parent)
{
    const RawDecodeMode mode = parent.decodeMode();
    // The profile has to be set before it is loaded, and both come before the proxy is used.
    own.setCameraProfile(parent.cameraProfile());
    own.loadCameraProfile();
    own.setDecodeMode(mode);
    KXRawProxyBuilder* ownProxy = own.rawProxy();

    std::vector<float> ownForward(static_cast<size_t>(KXCoreFilterRAWBase::scaleLutLevels()));
    KXRawProcessParams params;
    float temperature = temp();
    float tintAmount = tint();
    // In Kelvin mode the amounts are percentages that move the base's temperature and tint within
    // the Kelvin limits, and the result goes in as a picked white.
    if (mBaseRawFilter->useKelvin()) {
        const float kelvin
            = calcPercentValue(mBaseRawFilter->tempKelvin(), kKXDevelopMinKelvin, kKXDevelopMaxKelvin, temperature);
        const float kelvinTint = calcPercentValue(mBaseRawFilter->tintKelvin(), kKXDevelopMinKelvinTint,
                                                  kKXDevelopMaxKelvinTint, tintAmount);
        const KXRawVec3 rgb = ownProxy->RGBfromColorTempTint(kelvin, kelvinTint);
        const float most = std::max({rgb[0], rgb[1], rgb[2]});
        params.pick = true;
        // The gains that bring the light's colour to neutral: (0.5, 1, 0.8) gives (2, 1, 1.25).
        params.pickColor = {most / rgb[0], most / rgb[1], most / rgb[2]};
        // The picked colour already holds the white balance, so leaving these in place would apply
        // it twice.
        temperature = tintAmount = 0;
    }
    params.temperature = temperature;
    params.tint = tintAmount;
    params.exposure = exposure() / KXRawProcessParams::kExposureStops;
    params.whites = whites();
    params.blacks = blacks();
    // The proxy counts dehazing the other way round from the adjustment.
    params.dehaze = -dehaze();
    params.saturation = saturation();
    params.shadows = shadows();
    params.highlights = hilites();
    params.midtones = midtones();
    params.contrast = contrast();
    params.brightness = 0;
    params.clarity = structure();
    params.denoiseLuma = 0.001f;
    params.denoiseChroma = 0.001f;
    params.decodeMode = mode;
    params.relative = true;
    ownProxy->processParams() = params;
    ownProxy->buildTables(ownForward.data(), int(ownForward.size()), KXCoreFilterRAW::kFloat16Range);
    // Taken after buildTables(), so that the snapshot holds the tables of these parameters for
    // both render paths.
    mOwnProxy = ownProxy->snapshot();
    return ownForward;
}

// Stores what separates the own develop from the base as inputs 4 to 7, and works out how to undo
// the base's colours. Both proxies must be set by now.
void KXCoreFilterAdjustmentNew::setToneTables(const KXCoreFilterRAWColorAdv& baseColor,
                                              const std::vector<float>& ownForward)
{
    // The gain of each tone against the photo's own.
    const int levels = KXCoreFilterRAWBase::scaleLutLevels();
    const auto* baseForward = reinterpret_cast<const float*>(baseColor.scaleLutData()->bytes());
    const int baseLength = int(baseColor.scaleLutData()->length() / sizeof(float));
    std::vector<float> gains(static_cast<size_t>(levels));
    const std::vector<float> resizedOwn = resampled(ownForward, 1, levels);
    for (int i = 0; i < levels; ++i) {
        // Entries past the end of the base table count as 0 and so get a gain of 1.
        const float b = i < baseLength ? baseForward[i] : 0;
        // A tone that the own develop maps to 0.6 and the base to 0.4 gets a gain of 1.5.
        gains[i] = b > 0 ? resizedOwn[i] / b : 1;
    }
    setInputImageAtIndex(kGainInput, KXCoreFilterRAWBase::tableImage(gains, 1, inputImageAtIndex(kGainInput)).get());

    const KXRawToneSetup& ownTone = mOwnProxy->tone();
    const KXRawToneSetup& baseTone = mBaseProxy->tone();
    const int range = KXCoreFilterRAWBase::mapRange();
    const auto vectorOf
        = [](const KXRawToneSetup::MapTable& table) { return std::vector<float>(table.begin(), table.end()); };
    // Two tables share one image, the shadow and highlight ratio in the first channel and the
    // highlight base in the second.
    const std::vector<float> shadowHighlight = interleaved(quotient(ownTone.shadowHighlight, baseTone.shadowHighlight),
                                                           quotient(ownTone.highlightBase, baseTone.highlightBase));
    setInputImageAtIndex(kShadowHighlightInput,
                         KXCoreFilterRAWBase::tableImage(resampled(shadowHighlight, 2, range), 2,
                                                         inputImageAtIndex(kShadowHighlightInput))
                             .get());
    const std::vector<float> dehaze = interleaved(vectorOf(ownTone.dehazeBlack), vectorOf(ownTone.dehazeScale));
    setInputImageAtIndex(
        kDehazeInput,
        KXCoreFilterRAWBase::tableImage(resampled(dehaze, 2, range), 2, inputImageAtIndex(kDehazeInput)).get());
    setInputImageAtIndex(
        kMidtoneInput, KXCoreFilterRAWBase::tableImage(resampled(quotient(ownTone.midtone, baseTone.midtone), 1, range),
                                                       1, inputImageAtIndex(kMidtoneInput))
                           .get());

    // White balance, then the matrix: undone together.
    KXRawMatrix combined;
    // Scaling column c by channel c's white balance equals balancing the camera's colour first and
    // applying the matrix after. One inverse therefore leads back to before both, where develop()
    // puts in the own white balance.
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column)
            combined[3 * row + column] = baseTone.colorMatrix[3 * row + column] * baseTone.whiteBalance[column];
    }
    mInverseMatrix = inverseOf(combined);
    // Taken from the base, since the picture beneath carries the base's gamma; the result is
    // encoded with it again.
    mForwardGamma = KXCoreFilterRAWGamma::getGamma(baseColor.forwardLut());
}

void KXCoreFilterAdjustmentNew::updateEffectivePaintColor(const KXCoreFilterRAWDecodeStage2& parent)
{
    // Cleared first, so that without paint the weight is 0 and applyPaint() changes nothing.
    mPaintColor = {0, 0, 0, 0};
    if (paintOpacity() <= 0)
        return;
    _KXVec3F color = paintColor();
    // The paint runs back through the LUT first and the gamma after, into the encoding of the
    // picture it is mixed with. A stage that the parent lacks is passed over.
    if (const KXCoreFilterRAWLut* lut = parent.lutFilter())
        color = lut->reverseColor(color);
    if (const KXCoreFilterRAWGamma* gamma = parent.reverseGammaFilter())
        color = gamma->reverseColor(color);
    // The weight is the mode's opacity times the set one: 0.5 and 0.8 give 0.4.
    mPaintColor = {color.x, color.y, color.z, paintModeToPaintOpacity(paintMode()) * paintOpacity()};
}

// The sign of the noise picks the filter: above 0 grain, below 0 smoothing by its absolute amount.
// At 0 the image comes back without another filter on top.
KXSharedPtrCpp<KXCoreImage> KXCoreFilterAdjustmentNew::withNoise(KXSharedPtrCpp<KXCoreImage> out) const
{
    if (noise() > 0) {
        const auto grain = KXMakeShared<KXCoreFilterFilmGrain>(kNoiseCPUScale);
        grain->setGrainAmount(noise());
        grain->setInputImage(out);
        grain->setScaleFactor(scaleFactor());
        return grain->outputImage();
    }
    if (noise() < 0) {
        const auto blur = KXMakeShared<KXCoreFilterSurfaceBlur>(kNoiseCPUScale);
        blur->setAmount(-noise());
        blur->setInputImage(out);
        blur->setRadius(kSmoothingRadius);
        blur->setThreshold(kSmoothingThreshold);
        blur->setScaleFactor(scaleFactor());
        return blur->outputImage();
    }
    return out;
}

// Each step relies on the one before: the inputs, the base develop, the own tables, then the
// ratios and the paint. The note about a missing develop is set first and cleared just before the
// end, so an early return leaves it standing.
KXSharedPtrCpp<KXCoreImage> KXCoreFilterAdjustmentNew::outputImage()
{
    // It adjusts a develop: the sensor data's colour stage below the picture beneath, and the develop's own filter.
    noteMissing("a RAW develop beneath it");
    KXSharedPtrCpp<KXCoreFilter> colorStage;
    if (!findColorStage(colorStage))
        return nullptr;

    KXCoreFilterRAWDecodeStage2* parent = parentRawFilter();
    // The base filter is gone after a purge or if no parent was set; with a parent at hand it can
    // be made again.
    if (!mBaseRawFilter) {
        KXLog("mBaseRawFilter is NULL!");
        if (parent)
            setParentRawFilter(parent);
        if (!mBaseRawFilter)
            return nullptr;
    }
    KXCoreFilterRAWDecodeStage2* own = rawFilter();
    // developOwn() uses the proxy without a check of its own.
    if (!parent || !own || !own->rawProxy()) {
        KX_LOGGED(kKXErrNoObject);
        return nullptr;
    }
    const KXCoreFilterRAWColorAdv* baseColor = developBase(*parent, colorStage.get());
    if (!baseColor) {
        KX_LOGGED(kKXErrNoObject);
        return nullptr;
    }
    // developOwn() is an argument and so finishes before setToneTables() starts, which needs the
    // mOwnProxy it sets. mBaseProxy comes from developBase() above.
    setToneTables(*baseColor, developOwn(*own, *parent));
    updateEffectivePaintColor(*parent);

    const KXCoreImage* beneath = inputImage();
    if (!beneath)
        return nullptr;
    noteMissing(nullptr);
    return withNoise(KXCoreImage::imageFromKXCoreFilter(this, beneath->extent()));
}

KXCoreImageDesc KXCoreFilterAdjustmentNew::outputImageDesc() const
{
    const KXCoreImage* input = inputImage();
    const KXCoreImageDesc* desc = input ? input->rootDesc() : nullptr;
    return desc ? KXCoreImageDesc(*desc) : KXCoreFilter::outputImageDesc();
}

// Scales a rectangle from the picture to a smaller map by the lesser of the two size ratios. With
// a 4000 × 3000 picture and a 2000 × 1500 map, (100, 200, 400, 400) becomes (50, 100, 200, 200).
// Without an input or a sized picture it stays unscaled.
_KXRectF KXCoreFilterAdjustmentNew::mapRectForOutput(int index, _KXRectF rect) const
{
    const KXCoreImage* input = inputImageAtIndex(index);
    const KXCoreImage* base = inputImage();
    if (!input || !base || base->extent().width <= 0 || base->extent().height <= 0)
        return rect;
    const _KXRectF extent = input->extent();
    return KXRectFScale(rect, std::min(extent.width / base->extent().width, extent.height / base->extent().height));
}

_KXRectF KXCoreFilterAdjustmentNew::inputRectForOutput(int index, _KXRectF rect) const
{
    // The two maps are smaller than the picture, so their part is scaled first and then brought to
    // whole pixels. The other inputs take the rectangle unscaled.
    return KXRectFToKXRectFISQ(index == kMapInput || index == kEdgeInput ? mapRectForOutput(index, rect) : rect);
}

_KXRectF KXCoreFilterAdjustmentNew::roiForRect(int index, _KXRectF rect) const
{
    // Chooses as inputRectForOutput() does but leaves the fractions in, so a change to the set of
    // maps must be made in both.
    return index == kMapInput || index == kEdgeInput ? mapRectForOutput(index, rect) : rect;
}

int KXCoreFilterAdjustmentNew::setSamplerAttributesForIndex(unsigned index, KXGPUSamplerDesc* sampler) const
{
    using Desc = KXGPUSamplerDesc;
    const bool isMap = index == kMapInput || index == kEdgeInput;
    const bool isTable = index >= kGainInput && index <= kMidtoneInput;
    // The picture and the colour stage's output are read pixel for pixel. The maps are stretched
    // over the picture and the tables read between their entries, so those are filtered.
    sampler->magFilter = sampler->minFilter = isMap || isTable ? Desc::Filter::Linear : Desc::Filter::Nearest;
    sampler->addressModeU = Desc::AddressMode::ClampToEdge;
    if (!isTable)
        sampler->addressModeV = Desc::AddressMode::ClampToEdge;
    sampler->borderColor = Desc::BorderColor::TransparentBlack;
    return kKXNoError;
}

// Hands the kernel the own tone, its ratios to the base and the geometry of the maps. It refuses
// to run before outputImage() has set both proxies.
int KXCoreFilterAdjustmentNew::updateShaderVariables(KXGPUShaderVariables* variables) const
{
    KX_REQUIRE(mOwnProxy && mBaseProxy, kKXErrNoObject);
    KX_TRY(KXCoreFilter::updateShaderVariables(variables));
    const KXRawToneSetup& own = mOwnProxy->tone();
    const KXRawToneSetup& base = mBaseProxy->tone();
    KXFilterUniforms fragment(*variables);
    KXFilterUniforms vertex = fragment.vertexStage();

    const float scale = scaleFactor();
    const KXCoreImage* input = inputImage();
    const KXCoreImage* map = inputImageAtIndex(kMapInput);
    // `r` is a whole extent and `t` the part that the texture holds, which is smaller in a tile.
    // Without a map the picture's own extents stand in.
    const _KXRectF r0 = input ? input->extent() : _KXRectF();
    const _KXRectF t0 = input ? input->textureExtent() : _KXRectF();
    const _KXRectF r1 = map ? map->extent() : r0;
    const _KXRectF t1 = map ? map->textureExtent() : t0;
    // Each of these sizes ends up as a divisor below. If one is 0, the map is read with a rate of
    // 1 and no shift.
    const bool valid = r0.width > 0 && r0.height > 0 && t0.width > 0 && t0.height > 0 && t1.width > 0 && t1.height > 0
                    && r1.width > 0 && r1.height > 0;
    // A step of the picture's texture, not of its whole extent: in a tile the places around a pixel lie as far apart
    // as in the whole picture.
    vertex.set("uPixelStep",
               mOwnProxy->isNonRaw() || !valid ? _KXVec2F {0, 0} : _KXVec2F {scale / t0.width, scale / t0.height});
    // Rate and bias take a place in the picture's texture to one in the map's. Say a 4000 wide
    // picture has a texture of 1000 at x = 2000, and its 2000 wide map one of 600 at 950. The rate
    // is 1000 · 2000 / (600 · 4000) = 0.833.
    vertex.set("uMapRate", valid ? _KXVec2F {t0.width * r1.width / (t1.width * r0.width),
                                             t0.height * r1.height / (t1.height * r0.height)}
                                 : _KXVec2F {1, 1});
    // In the same example the bias is (0.5 - 0.475) / 0.3 = 0.083. The texture's left edge then
    // falls 50 pixels into the map's, at 1000, which is half of 2000 as it should be.
    vertex.set("uMapBias", valid ? _KXVec2F {(t0.x / r0.width - t1.x / r1.width) / (t1.width / r1.width),
                                             (t0.y / r0.height - t1.y / r1.height) / (t1.height / r1.height)}
                                 : _KXVec2F {0, 0});

    const KXRawMatrix& m = own.colorMatrix;
    const KXRawMatrix& inv = mInverseMatrix;
    fragment.set("WhiteBalance", _KXVec4F {own.whiteBalance[0], own.whiteBalance[1], own.whiteBalance[2], 0});
    // The picture beneath already carries the base's exposure, so just the ratio is applied.
    fragment.set("ExpBase", own.exposureBase / base.exposureBase);
    fragment.set("Matrix", KXMatrix3x3FMake(m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8]));
    fragment.set("uInvMat", KXMatrix3x3FMake(inv[0], inv[1], inv[2], inv[3], inv[4], inv[5], inv[6], inv[7], inv[8]));
    fragment.set("LocalContrast", own.localContrast);
    fragment.set("Blacks", own.blacks);
    fragment.set("Whites", own.whites);
    fragment.set("MaxScale", own.maxScale);
    const bool version2 = mOwnProxy->majorProcessVersion() >= 2;
    fragment.set("MajorProcessVersion", mOwnProxy->majorProcessVersion());
    // Before process version 2 the kernel gets 0 here, whatever the proxy says.
    fragment.set("EdgeSensitivity", version2 ? mOwnProxy->edgeSensitivity() : 0.0f);
    fragment.set("UseOldBilateral", mOwnProxy->useOldBilateral() ? 1 : 0);
    fragment.set("uGammaForward", mForwardGamma);
    fragment.set("uGammaReverse", 1 / mForwardGamma);
    fragment.set("uVibrance", vibrance());
    fragment.set("uPaintColor", mPaintColor);
    fragment.set("uPaintModeColor", paintsColorOnly() ? 1 : 0);
    return kKXNoError;
}

namespace {

/// Writes colour channels in the develop's 16-bit encoding, in which `maximum` stands for 32, and an opaque alpha
/// where there is one.
void writePixel(uint16_t* out, const float rgb[3], float maximum, bool alpha)
{
    // With a maximum of 65535, 1.0 becomes 2048, which leaves room for highlights up to 32. The
    // clamp keeps larger and negative values from wrapping around in 16 bits.
    for (int c = 0; c < 3; ++c)
        out[c] = uint16_t(std::clamp(int(maximum * 0.03125f * rgb[c] + 0.5f), 0, int(maximum)));
    if (alpha)
        out[3] = uint16_t(maximum);
}

} // namespace

/// What the CPU path develops a pixel again with, taken once a render: the own develop's maps and tone, and the gains
/// that take the base develop's tones to the own one's. Each step is the kernel's, on its 0 to 1 scale.
struct KXCoreFilterAdjustmentNew::CPUTone {
    // This pointer and the next lead into the filter's mOwnProxy, so a CPUTone must not outlive
    // it.
    const KXRawProxyBuilder* own = nullptr;
    const KXRawToneSetup* tone = nullptr;
    // The stored value that stands for 32.
    float maximum = 1;
    /// From a pixel of the picture to a position in the develop's half-size maps, and the kernel's step between its
    /// nine places there, in pixels of the picture.
    float mapRateX = 0;
    float mapRateY = 0;
    float pixelStep = 0;
    float forwardGamma = 1;
    // The own exposure over the base's.
    float expRatio = 1;
    // Softens the edge weight in develop(): the larger it is, the more a pixel must differ from
    // its surroundings to count as an edge.
    float slant = 0;
    std::vector<float> gains;
    std::vector<float> shadowHighlight;
    std::vector<float> highlightBase;
    std::vector<float> midtone;
    // The own develop's matrix, from camera to output colours.
    KXRawMatrix matrix = kKXRawIdentityMatrix;
    // Undoes the base's white balance and matrix; it isn't the inverse of `matrix`.
    KXRawMatrix inverse = kKXRawIdentityMatrix;

    /// A table read linearly at a value of 0 to 1, as the kernel's samplers read it.
    static float lookUp(const std::vector<float>& table, float value)
    {
        return interpolateTable(table.data(), value, int(table.size()) - 1);
    }

    /// A map read as the kernel reads it: the mean of nine places, each filtered linearly with the edges repeated.
    template <class Sample>
    float mapMean(const KXRawPlaneOf<Sample>& map, float fullScale, int x, int y) const
    {
        // No map counts as black surroundings.
        if (map.size() == 0)
            return 0;
        const _KXRect area = map.area();
        // Samples have their centres at halves, hence the shift by 0.5: u = 3 lies midway between
        // samples 2 and 3.
        const auto at = [&](float u, float v) {
            const float fx = u - 0.5f;
            const float fy = v - 0.5f;
            const int ix = int(std::floor(fx));
            const int iy = int(std::floor(fy));
            const float tx = fx - float(ix);
            const float ty = fy - float(iy);
            const auto sample = [&](int dx, int dy) { return float(map.nearest(area.x + ix + dx, area.y + iy + dy)); };
            return (sample(0, 0) * (1 - tx) + sample(1, 0) * tx) * (1 - ty)
                 + (sample(0, 1) * (1 - tx) + sample(1, 1) * tx) * ty;
        };
        // The nine places centre half a step past the pixel's middle. With a step of 1 and a rate
        // of 0.5, pixel 10 gives (10 + 0.5 + 0.5) · 0.5 = 5.5, the middle of map sample 5, and its
        // neighbours lie at 5 and 6.
        const float u = (float(x) + 0.5f + 0.5f * pixelStep) * mapRateX;
        const float v = (float(y) + 0.5f + 0.5f * pixelStep) * mapRateY;
        float sum = 0;
        for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx)
                sum += at(u + pixelStep * mapRateX * float(dx), v + pixelStep * mapRateY * float(dy));
        }
        // The factor is the mean of nine places, and the division brings the map's samples to the
        // 0 to 1 scale.
        return 0.1111f * sum / fullScale;
    }

    /// Takes the pixel `in` of the picture beneath at (x, y) back to the camera's light and develops it again with the
    /// own develop's amounts; `ref` is the colour stage's local luminance there.
    void develop(const uint16_t* in, int x, int y, float ref, float result[3]) const
    {
        // The picture beneath is gamma encoded, so it is made linear before the matrix can be
        // undone.
        const float gInv = 1 / forwardGamma;
        float rgb[3];
        for (int c = 0; c < 3; ++c)
            rgb[c] = powf(float(in[c]) * 32 / maximum, gInv);
        float wb[3];
        float p[3];
        for (int c = 0; c < 3; ++c) {
            // The inverse takes out the base's matrix and white balance, and the own white balance
            // goes in at once.
            wb[c] = (inverse[3 * c] * rgb[0] + inverse[3 * c + 1] * rgb[1] + inverse[3 * c + 2] * rgb[2])
                  * tone->whiteBalance[c];
            p[c] = std::max(wb[c] * tone->maxScale, 0.0f);
        }
        const KXRawMaps::Smoothed* maps = own->smoothedMaps();
        const float m0 = maps ? mapMean(maps->map, kKXRawFullScale, x, y) : 0;
        const float lumA = (wb[0] + wb[1] + wb[2]) * 0.3333f;
        const float lumB = (p[0] + p[1] + p[2]) * 0.3333f;

        float e;
        // The weight `e` tells how much of an edge lies here. The old way reads it from the edge
        // map. The other compares the pixel with its surroundings: with a slant of 0.01, a squared
        // difference of 0.01 gives 0.5 · 1.01 = 0.505.
        if (own->useOldBilateral()) {
            e = maps ? mapMean(maps->edges, 1, x, y) : 0;
        } else {
            const float q = (m0 - lumB) * (m0 - lumB);
            e = std::min(q / (q + slant) * (1 + slant), 1.0f);
        }
        e = std::clamp(e, 0.0f, 1.0f);
        // On even ground the tone follows the smoothed surroundings, and at an edge the finer
        // local luminance, so that one side's tone doesn't spread to the other.
        const float m = m0 + (ref - m0) * e;
        float base = expRatio * lookUp(highlightBase, m0);
        // The order counts, as each table is read at the tone that the steps before have reached.
        // With m = 0.4 and a base of 1, a midtone ratio of 1.25 makes the next table be read at
        // 0.5.
        base *= lookUp(midtone, m * base);
        base *= lookUp(shadowHighlight, m * base);
        // Strengthens the difference between a spot and its surroundings: ref = 0.6 against m =
        // 0.5 at a local contrast of 0.5 gives about 1.1.
        const float s
            = 1 + (std::clamp(ref, 0.0f, 1.0f) / (std::clamp(m, 0.0f, 1.0f) + kEpsilon) - 1) * tone->localContrast;
        const float black
            = tone->blacks - interpolateTable(tone->dehazeBlack.data(), m, KXRawToneSetup::kMapTableLength - 1);
        const float toneScale = s * interpolateTable(tone->dehazeScale.data(), m, KXRawToneSetup::kMapTableLength - 1);

        float toned[3];
        // The ratio of the two lumas takes maxScale out again, which `p` carries while black and
        // contrast are applied. The whites raise bright pixels more than dark ones.
        const float gain = (lumA + kEpsilon) / (lumB + kEpsilon) * base * (1 + lumB * tone->whites);
        for (int c = 0; c < 3; ++c)
            toned[c] = std::max((p[c] * toneScale + black) * gain, 0.0f);
        for (int c = 0; c < 3; ++c) {
            const float v = std::max(
                matrix[3 * c] * toned[0] + matrix[3 * c + 1] * toned[1] + matrix[3 * c + 2] * toned[2], 0.0f);
            // Looked up by the channel's own linear value, since the gains are listed by tone; the
            // gamma comes last to match the picture beneath.
            result[c] = powf(v * lookUp(gains, v), forwardGamma);
        }
    }
};

// Gathers what develop() needs once, ahead of the pixel loop. The caller must have checked both
// proxies.
int KXCoreFilterAdjustmentNew::prepareCPUTone(float maximum, CPUTone& tone) const
{
    const KXRawProxyBuilder& own = *mOwnProxy;
    const KXRawToneSetup& ownTone = own.tone();
    const KXRawToneSetup& baseTone = mBaseProxy->tone();
    const float scale = scaleFactor();
    tone.own = &own;
    tone.tone = &ownTone;
    tone.maximum = maximum;
    // The kernel's places in the maps: the picture's pixel stretched over the maps, a pixel step apart.
    const KXCoreImage* input = inputImage();
    const _KXRectF picture = input ? input->extent() : _KXRectF();
    const bool valid = picture.width > 0 && picture.height > 0 && own.mapWidth() > 0 && own.mapHeight() > 0;
    // Without a sized picture or map the rates and the step stay 0, so that nothing is divided by
    // 0 and each pixel reads the same place.
    tone.mapRateX = valid ? float(own.mapWidth()) / picture.width : 0;
    tone.mapRateY = valid ? float(own.mapHeight()) / picture.height : 0;
    tone.pixelStep = own.isNonRaw() || !valid ? 0 : scale;
    tone.forwardGamma = mForwardGamma;
    tone.expRatio = ownTone.exposureBase / baseTone.exposureBase;

    _KXVec3 size {};
    int length = 0;
    // Read back from the image that setToneTables() stored, so the run fails if that hasn't
    // happened.
    const float* gainTable = KXCoreFilterRAWBase::getLutPtr(inputImageAtIndex(kGainInput), size, length);
    KX_REQUIRE(gainTable && size.x >= 1, kKXErrNoObject);
    tone.gains.assign(gainTable, gainTable + size.x);
    // These ratios keep the tables' full length, while the images for the kernel hold versions
    // resampled to the map range.
    tone.shadowHighlight = quotient(ownTone.shadowHighlight, baseTone.shadowHighlight);
    tone.highlightBase = quotient(ownTone.highlightBase, baseTone.highlightBase);
    tone.midtone = quotient(ownTone.midtone, baseTone.midtone);
    // Before process version 2 the slant is fixed.
    tone.slant = own.majorProcessVersion() >= 2 ? own.processEdgeSlant(0.01f) : 0.01f;
    tone.matrix = ownTone.colorMatrix;
    tone.inverse = mInverseMatrix;
    return kKXNoError;
}

int KXCoreFilterAdjustmentNew::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress*) const
{
    KX_REQUIRE(destination && destination->depth() == 16 && destination->planes() >= 3, kKXErrBadParam);
    // Cut to the destination, since the loops write through raw pointers.
    const _KXRect area = KXRectIntersect(KXRectFToKXRectISQ(rect), destination->bounds());
    // The picture beneath (the develop's picture before its tables), the colour stage's output and the result are all
    // in the develop's 16-bit encoding, in which 1.0 is a 32nd of the maximum: the develop's tables read the result in
    // it, and a blend over the picture beneath reads it so by this filter's CPU scale.
    const float maximum = float(this->maximum());
    const bool alpha = destination->hasAlpha();
    const float w = mPaintColor.w;
    const float paint[3] {mPaintColor.x, mPaintColor.y, mPaintColor.z};
    // Full paint hides the picture, so it is written without developing anything and needs neither
    // proxies nor inputs. Painting just the colour still needs each pixel's luma and goes the long
    // way.
    if (w >= 1 && !paintsColorOnly()) {
        for (int y = area.y; y < area.bottom(); ++y) {
            uint16_t* out = destination->pixel<uint16_t>(area.x, y);
            for (int x = 0; x < area.width; ++x, out += destination->planes())
                writePixel(out, paint, maximum, alpha);
        }
        return kKXNoError;
    }

    KX_REQUIRE(mOwnProxy && mBaseProxy, kKXErrNoObject);
    const KXCoreImage* input = inputImage();
    const KXCoreImage* mapRef = inputImageAtIndex(kMapRefInput);
    const __KXImage* source = input ? input->rootImage() : nullptr;
    const __KXImage* reference = mapRef ? mapRef->rootImage() : nullptr;
    KX_REQUIRE(source && source->depth() == 16 && source->planes() >= 3, kKXErrBadParam);
    // Four planes, because the loop reads the local luminance from the fourth.
    KX_REQUIRE(reference && reference->depth() == 16 && reference->planes() >= 4, kKXErrBadParam);

    // The engine thread takes no RAW data mutex (a render waits on it while holding one): the maps are the filter's
    // own proxy's, built where the photo's data have none yet or the proxy asks for them again.
    IKXRawlixData* data = KXDocRawDataGetRawlixData(rawData());
    if (data && (!data->isMapBuilt() || mOwnProxy->mapRebuildRequest())) {
        data->setMapBuilt(true);
        KXRawProxyBuilder::buildMapProc(mOwnProxy.get());
    }
    CPUTone tone;
    // Comes after the maps are built, because it reads their size from the proxy.
    KX_TRY(prepareCPUTone(maximum, tone));

    const float vibranceAmount = vibrance();
    // They sum to 1, on which fromLumaChromaHue() relies: gray added to each channel then raises
    // the luma by just that much.
    constexpr float kBlendWeights[3] {0.30f, 0.59f, 0.11f};
    // The same for all pixels, so it is worked out once.
    const LumaChromaHue paintColor = toLumaChromaHue(paint, kBlendWeights);
    const bool colorOnly = paintsColorOnly();
    const _KXRect bounds = source->bounds();
    const _KXRect referenceBounds = reference->bounds();
    for (int y = area.y; y < area.bottom(); ++y) {
        uint16_t* out = destination->pixel<uint16_t>(area.x, y);
        for (int x = area.x; x < area.right(); ++x, out += destination->planes()) {
            const uint16_t* in = source->pixel<uint16_t>(std::clamp(x, bounds.x, bounds.right() - 1),
                                                         std::clamp(y, bounds.y, bounds.bottom() - 1));
            // Beyond their bounds both pictures read as their nearest edge.
            const uint16_t* local
                = reference->pixel<uint16_t>(std::clamp(x, referenceBounds.x, referenceBounds.right() - 1),
                                             std::clamp(y, referenceBounds.y, referenceBounds.bottom() - 1));
            // Decoded without the gamma step that the colour channels go through in develop():
            // 2048 of 65535 is about 1.
            const float ref = float(local[3]) * 32 / maximum;
            float result[3];
            tone.develop(in, x, y, ref, result);
            applyVibrance(result, vibranceAmount);
            // Paint goes on after the vibrance, which would otherwise shift the chosen colour.
            applyPaint(result, paint, paintColor, w, colorOnly, kBlendWeights);
            writePixel(out, result, maximum, alpha);
        }
    }
    return kKXNoError;
}
