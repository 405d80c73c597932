/*
 * Gives the RAW stages their common ground: access to the raw data, float lookup tables as images,
 * uniforms for the kernels, and a CPU path that draws site by site. The accessors all go through
 * the raw data reference that a stage holds and that `copy` passes on. On the CPU, `drawSitesCPU`
 * loads the first input into a `KXRawSiteReader` and calls a function for each destination pixel;
 * the mosaic stage supplies its own `siteCPU` as that function. The kernels get the matching
 * geometry from the ratio and site uniforms.
 */
#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWBase.h"

#include "Common/KXCoreImage/Engine/KXCoreImageDesc.h"
#include "Common/KXCoreImage/GPU/KXGPUSpirvCode.h"
#include "Platform/Core/KXImageAccess.h"
#include "Platform/Effects/KXEffectsDriver.h"
#include "Platform/Rawlix/Color/KXRaw3DLut.h"
#include "Platform/Rawlix/IKXRawlixData.h"

#include <QFile>

#include <algorithm>
#include <cstring>

// The copy refers to the same raw data as its source. If the source is not a RAW filter, the error
// is logged and the raw data reference stays as it was, after the base part has been copied.
void KXCoreFilterRAWBase::copy(const KXCoreFilter* from)
{
    KXCoreFilter::copy(from);
    const auto* source = dynamic_cast<const KXCoreFilterRAWBase*>(from);
    if (!source) {
        KX_LOGGED(kKXErrBadParam);
        return;
    }
    setRawDataRef(source->rawDataRef());
}

// May be null, so each accessor below tests it and answers null or false for a stage without raw
// data.
IKXRawlixData* KXCoreFilterRAWBase::rawData() const
{
    return KXDocRawDataGetRawlixData(mRawData.get());
}

KXRawProxyBuilder* KXCoreFilterRAWBase::rawProxy() const
{
    const IKXRawlixData* data = rawData();
    return data ? data->rawProxy() : nullptr;
}

KXRawProxyBuilder::Snapshot KXCoreFilterRAWBase::rawSnapshot() const
{
    const IKXRawlixData* data = rawData();
    return data ? data->proxySnapshot() : nullptr;
}

KXRawSource* KXCoreFilterRAWBase::rawSource() const
{
    const IKXRawlixData* data = rawData();
    return data ? data->rawSource() : nullptr;
}

KXRawFileSupport* KXCoreFilterRAWBase::rawSupport() const
{
    const IKXRawlixData* data = rawData();
    return data ? data->rawSupport() : nullptr;
}

bool KXCoreFilterRAWBase::isNonRaw() const
{
    const IKXRawlixData* data = rawData();
    return data && data->isNonRaw();
}

bool KXCoreFilterRAWBase::isRawProxy() const
{
    const IKXRawlixData* data = rawData();
    return data && data->isRawProxy();
}

bool KXCoreFilterRAWBase::supportsKelvin() const
{
    const IKXRawlixData* data = rawData();
    return data && data->supportsKelvin();
}

bool KXCoreFilterRAWBase::supportsCameraProfiles() const
{
    const IKXRawlixData* data = rawData();
    return data && data->supportsCameraProfiles();
}

// Without a proxy the layout counts as Bayer, so a stage has a definite answer before any proxy
// exists.
bool KXCoreFilterRAWBase::isBayerLayout() const
{
    const KXRawProxyBuilder* proxy = rawProxy();
    return !proxy || proxy->isBayer();
}

// The values are interleaved by channel: 12 floats in 4 channels make a table 3 entries wide.
// `channels` must not be zero, since it divides the count. `held` may be null and is returned in
// place of the new image when both hold the same table.
KXSharedPtrCpp<KXCoreImage> KXCoreFilterRAWBase::tableImage(const std::vector<float>& values, int channels,
                                                            KXCoreImage* held)
{
    KXCoreImageDesc desc;
    desc.setPixelFormat(KXGPUTextureDesc::pixelFormatFromLayout(32, channels, kKXImageDataTypeFloat));
    desc.setStorageFormat(KXGPUTextureDesc::storageFormatFromLayout(32, channels, kKXImageDataTypeFloat));
    desc.setDataSize({int(values.size()) / channels, 0, 0});
    desc.setData(CFData::make(values.data(), CFIndex(values.size() * sizeof(float))).get());
    return keepSameTable(KXCoreImage::imageFromDesc(&desc), held);
}

// Returns the held image when the new one has the same formats, size and bytes, so an unchanged
// table keeps its identity. The lengths are compared before the bytes, so the comparison cannot
// run past the shorter block. It compares bytes, not numbers: 0.0 and -0.0 count as different.
KXSharedPtrCpp<KXCoreImage> KXCoreFilterRAWBase::keepSameTable(KXSharedPtrCpp<KXCoreImage> made, KXCoreImage* held)
{
    const KXCoreImageDesc* a = made ? made->rootDesc() : nullptr;
    const KXCoreImageDesc* b = held ? held->rootDesc() : nullptr;
    const CFDataRef aData = a ? a->data() : nullptr;
    const CFDataRef bData = b ? b->data() : nullptr;
    if (aData && bData && a->pixelFormat() == b->pixelFormat() && a->storageFormat() == b->storageFormat()
        && a->dataSize() == b->dataSize() && aData->length() == bData->length()
        && std::memcmp(aData->bytes(), bData->bytes(), size_t(aData->length())) == 0)
        return KXRetain(held);
    return made;
}

KXSharedPtrCpp<KXCoreImage> KXCoreFilterRAWBase::createLutFromKXRaw3DLut(const KXRaw3DLut* lut)
{
    if (!lut || !lut->data() || lut->dimension() <= 0)
        return nullptr;
    const int n = lut->dimension();
    KXCoreImageDesc desc;
    desc.setPixelFormat(KXGPUTextureDesc::pixelFormatFromLayout(32, 4, kKXImageDataTypeFloat));
    desc.setStorageFormat(KXGPUTextureDesc::storageFormatFromLayout(32, 4, kKXImageDataTypeFloat));
    desc.setDataSize({n, n, n});
    // The conversion to CFIndex comes first so that the whole product is computed in that type,
    // not in int. A dimension of 33 gives 35937 entries.
    const CFIndex length = CFIndex(n) * n * n * KXRaw3DLut::kFloatsPerEntry * CFIndex(sizeof(float));
    desc.setData(CFData::make(lut->data(), length).get());
    return KXCoreImage::imageFromDesc(&desc);
}

// `size` and `length` are written only when a pointer is returned, so callers set them to zero
// beforehand. `length` is in bytes, and the data is taken to be 32-bit floats without a check of
// the format.
const float* KXCoreFilterRAWBase::getLutPtr(const KXCoreImage* lut, _KXVec3& size, int& length)
{
    // The image's own description, not a copy: a copy duplicates the bytes, and would free them on return. These
    // live as long as the image.
    const KXCoreImageDesc* desc = lut ? lut->rootDesc() : nullptr;
    const CFDataRef data = desc ? desc->data() : nullptr;
    if (!data)
        return nullptr;
    size = desc->dataSize();
    length = int(data->length());
    return reinterpret_cast<const float*>(data->bytes());
}

// Inverts a rising curve sampled evenly from 0 to 1: for each output position it finds where the
// input reaches that value and interpolates the index there. With the input 0, 0.1, 0.3, 0.6, 1
// and t = 0.5, j stops at 3 and the result is (2 * 0.1 + 3 * 0.2) / 1.2 = 0.667, which is index
// 2.667 of 4.
KXSharedPtrCpp<KXCoreImage> KXCoreFilterRAWBase::createReverseLut(const KXCoreImage* lut)
{
    _KXVec3 size {};
    int length = 0;
    const float* in = getLutPtr(lut, size, length);
    // The smaller of the stated width and the floats really held, so a short data block is not
    // read past its end.
    const int n = in ? std::min(size.x, int(length / sizeof(float))) : 0;
    KXCoreImageDesc desc;
    desc.setPixelFormat(KXGPUTextureDesc::pixelFormatFromLayout(32, 1, kKXImageDataTypeFloat));
    desc.setStorageFormat(KXGPUTextureDesc::storageFormatFromLayout(32, 1, kKXImageDataTypeFloat));
    desc.setDataSize(size);
    // With fewer than two entries there is no segment to invert, and the image is described
    // without data.
    if (n >= 2) {
        std::vector<float> out(size_t(n), 0.0f);
        int j = 0;
        for (int i = 1; i < n; ++i) {
            const float t = float(i) / float(n - 1);
            // j is not reset between outputs: t only grows, so one pass over the input serves the
            // whole table. If the curve ends below 1, j stays on the last entry and the result
            // continues the last segment's slope.
            while (j < n - 1 && t > in[j])
                ++j;
            const int below = std::max(j - 1, 0);
            const float span = (in[j] - in[below]) * float(n - 1);
            // The span is zero on a flat stretch and also when j is 0, where both ends are the
            // same entry. The plain index is used then instead of dividing by zero.
            out[i] = span > 0 ? (float(below) * (in[j] - t) + float(j) * (t - in[below])) / span : float(j) / (n - 1);
        }
        desc.setData(CFData::make(out.data(), CFIndex(out.size() * sizeof(float))).get());
    }
    return KXCoreImage::imageFromDesc(&desc);
}

_KXVec3F KXCoreFilterRAWBase::reverseColor(const KXCoreImage* lut, _KXVec3F color)
{
    _KXVec3 size {};
    int length = 0;
    const float* in = getLutPtr(lut, size, length);
    const int n = in ? std::min(size.x, int(length / sizeof(float))) : 0;
    // A missing table or a single entry leaves the colour as it is.
    if (n < 2)
        return color;
    const auto reverse = [&](float c) {
        int j = 0;
        while (j < n - 1 && c > in[j])
            ++j;
        const float d = in[j] - c;
        return float(j) / float(n - 1) * (1 - d) + float(j - 1) / float(n - 1) * d;
    };
    return {reverse(color.x), reverse(color.y), reverse(color.z)};
}

// Resamples linearly with both ends kept: from 3 entries to 5 the step is 0.5, so output 1 is the
// mean of inputs 0 and 1. Enlarging must not be done in place, because outputs would overwrite
// entries still to be read; only equal sizes allow for the same pointer explicitly.
void KXCoreFilterRAWBase::resizeLUT(int from, int to, int channels, const float* source, float* destination)
{
    if (to == from) {
        if (source != destination)
            std::copy_n(source, size_t(to) * channels, destination);
        return;
    }
    if (from <= 0 || to <= 0)
        return;
    // A single output entry has no interval to divide by, so a step of zero makes it the first
    // source entry.
    const float step = to > 1 ? float(from - 1) / float(to - 1) : 0.0f;
    for (int i = 0; i < to; ++i) {
        const float x = float(i) * step;
        const int j0 = std::min(from - 1, int(x));
        const float f = x - float(j0);
        const int j1 = std::min(from - 1, j0 + 1);
        for (int c = 0; c < channels; ++c)
            destination[i * channels + c] = (1 - f) * source[j0 * channels + c] + f * source[j1 * channels + c];
    }
}

// The fallback for a stage that does not draw on the CPU: it logs the stage's name, leaves the
// destination untouched and returns an error.
int KXCoreFilterRAWBase::applyToCPUImage(__KXImage*, _KXRectF, __KXProgress*) const
{
    KXLog("%s has no CPU path", name().c_str());
    return KX_LOGGED(kKXErrNotImplemented);
}

const KXKernel* KXCoreFilterRAWBase::vertexKernel() const
{
    return KX_KERNEL(RawVertex_vert);
}

KXGPUSpirvCode* KXCoreFilterRAWBase::vertexListingSpirV() const
{
    return KXGPUSpirvCode::forKernel(vertexKernel());
}

// Every input gets the same sampling. Nearest keeps magnification from blending neighbouring
// sites, which carry different colours in a mosaic. Clamping on both axes means that reads outside
// repeat the edge and the border colour does not come into play.
int KXCoreFilterRAWBase::setSamplerAttributesForIndex(unsigned, KXGPUSamplerDesc* sampler) const
{
    KX_REQUIRE(sampler, kKXErrBadParam);
    sampler->magFilter = KXGPUSamplerDesc::Filter::Nearest;
    sampler->addressModeU = KXGPUSamplerDesc::AddressMode::ClampToEdge;
    sampler->addressModeV = KXGPUSamplerDesc::AddressMode::ClampToEdge;
    sampler->borderColor = KXGPUSamplerDesc::BorderColor::TransparentBlack;
    return kKXNoError;
}

KXCoreFilterRAWBase::Ratios KXCoreFilterRAWBase::calcRatios() const
{
    // Without an input or its texture, the ratios are nothing, never the infinity of a division by zero, which a
    // kernel would spread over the whole picture.
    const KXCoreImage* input = inputImage();
    const _KXRectF extent = input ? input->textureExtent() : _KXRectF {};
    const float scale = scaleFactor();
    if (KXRectFEmpty(extent))
        return {};
    // For a texture of 4000 × 3000 at scale 2, the step is 2 / 4000 = 0.0005 across and the size
    // is 2000 × 1500.
    return {{scale / extent.width, scale / extent.height},
            {extent.x / scale, extent.y / scale},
            {extent.width / scale, extent.height / scale}};
}

void KXCoreFilterRAWBase::setRatioUniforms(KXFilterUniforms& uniforms) const
{
    const Ratios ratios = calcRatios();
    const _KXVec2F step {ratios.pixelStep.x, ratios.pixelStep.y};
    // The step is set for the vertex stage as well as in the general set, so both must be given
    // the same value.
    uniforms.vertexStage().set("uPixelStep", step);
    uniforms.set("uPixelStep", step);
    uniforms.set("uTextureOrigin", _KXVec2F {ratios.textureOrigin.x, ratios.textureOrigin.y});
    uniforms.set("uTextureSize", _KXVec2F {ratios.textureSize.x, ratios.textureSize.y});
}

void KXCoreFilterRAWBase::setSiteUniforms(KXFilterUniforms& uniforms) const
{
    setRatioUniforms(uniforms);
    const _KXRectF extent = inputExtent(0);
    // The sensor size is the extent of the first input, whereas the ratios set above come from its
    // texture extent. The two need not agree.
    uniforms.set("uSensorSize", _KXVec2F {extent.width, extent.height});
    const KXCoreImage* second = inputImageAtIndex(1);
    const _KXRectF secondTexture = second ? second->textureExtent() : _KXRectF {};
    uniforms.set("uTextureOrigin1", _KXVec2F {secondTexture.x, secondTexture.y});
    const _KXPoint phase = sitePhase();
    uniforms.set("uSitePhase", _KXVec2F {float(phase.x), float(phase.y)});
}

// Falls back to a phase of (0, 0) when there is no proxy.
_KXPoint KXCoreFilterRAWBase::sitePhase() const
{
    const KXRawProxyBuilder::Snapshot proxy = rawSnapshot();
    return proxy ? proxy->sensorPhase() : _KXPoint {};
}

KXSharedPtrCpp<KXRawFilterKXImageToYCbCrFloat> KXCoreFilterRAWBase::yCbCrInput(__KXImage* source, float sampleRange,
                                                                               const KXRawCancelFlag& cancel)
{
    auto input = KXMakeShared<KXRawFilterKXImageToYCbCrFloat>(source, false);
    input->scale = sampleRange;
    // The input is handed a pointer into `cancel`, not a copy of its state, so a later
    // cancellation can reach it.
    input->setCancelPtr(cancel.pointer());
    return input;
}

// Cancellation is tested first, so a pull that failed because it was stopped is reported as
// cancelled, not as a general error. A pull that finished is also reported as cancelled if the
// flag is set by then.
int KXCoreFilterRAWBase::pullResult(bool pulled, const KXRawCancelFlag& cancel)
{
    if (cancel.isSet())
        return kKXErrCancelled;
    return pulled ? kKXNoError : kKXErrGeneric;
}

// A null path and a file that cannot be opened both give an empty string, so callers cannot tell
// them from an empty file. Only the sampler's type name is rewritten; the coordinates in the
// shader stay as they are.
std::string KXCoreFilterRAWBase::shaderString(const char* path)
{
    if (!path)
        return {};
    QFile file(QString::fromUtf8(path));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll().replace("sampler2DRect", "sampler2D").toStdString();
}

namespace {

int siteWrap(int p, int period)
{
    // The remainder takes the sign of p in C++: -1 % 2 is -1, which is raised to 1.
    const int r = p % period;
    return r < 0 ? r + period : r;
}

// Brings a position outside the sensor back to one at the same place in the colour pattern. With
// size 10 and period 2, -1 becomes 1, 10 becomes 8 and 11 becomes 9, so even stays even and odd
// stays odd.
int siteFold(int p, int size, int period)
{
    return p < 0 ? siteWrap(p, period) : p < size ? p : size - period + (p - size) % period;
}

} // namespace

// Copies the first channel of the plane into a float array, so later reads do not touch the image.
// For a mosaic, site (0, 0) lies at pixel (1, 1), and the sites are one fewer than the sensor size
// each way.
KXRawSiteReader::KXRawSiteReader(const __KXImage* plane, _KXRectF sensor, int period, _KXPoint phase, bool isMosaic)
    : mBounds(KXImageGetBounds(plane))
    , mWidth(int(sensor.width) - (isMosaic ? 1 : 0))
    , mHeight(int(sensor.height) - (isMosaic ? 1 : 0))
    , mPeriod(period)
    , mPhase(phase)
    , mStart(isMosaic ? 1 : 0)
{
    // Negative sizes are raised to zero before the conversion to size_t, where they would turn
    // into huge counts. An empty plane then reads as 0 everywhere.
    mPlane.resize(size_t(std::max(mBounds.width, 0)) * size_t(std::max(mBounds.height, 0)));
    size_t i = 0;
    for (int y = mBounds.y; y < mBounds.bottom(); ++y) {
        for (int x = mBounds.x; x < mBounds.right(); ++x)
            mPlane[i++] = KXImageGetPixel(plane, x, y).x;
    }
}

// The order matters: fold in site coordinates, shift to pixels, then clamp to the plane, which may
// cover only part of the sensor. For a mosaic 11 wide with period 2, site 10 folds to 8 and is
// read from pixel 9.
float KXRawSiteReader::operator()(int x, int y) const
{
    if (mPlane.empty())
        return 0;
    const int fx = std::clamp(siteFold(x, mWidth, mPeriod) + mStart, mBounds.x, mBounds.right() - 1) - mBounds.x;
    const int fy = std::clamp(siteFold(y, mHeight, mPeriod) + mStart, mBounds.y, mBounds.bottom() - 1) - mBounds.y;
    return mPlane[size_t(fy) * size_t(mBounds.width) + size_t(fx)];
}

// Repeats the nearest edge pixel without folding, so a read outside may land on a site of another
// colour. Use the call operator where the colour has to match.
float KXRawSiteReader::clamped(int x, int y) const
{
    if (mPlane.empty())
        return 0;
    const int fx = std::clamp(x + mStart, mBounds.x, mBounds.right() - 1) - mBounds.x;
    const int fy = std::clamp(y + mStart, mBounds.y, mBounds.bottom() - 1) - mBounds.y;
    return mPlane[size_t(fy) * size_t(mBounds.width) + size_t(fx)];
}

// `mosaicIn` and `mosaicOut` shift the input and the output separately, because a stage may read a
// mosaic and draw a full picture or the reverse. With `mosaicOut`, pixel (1, 1) is site (0, 0),
// and pixel 0 asks for site -1, which the reader folds back inside.
int KXCoreFilterRAWBase::drawSitesCPU(__KXImage* destination, _KXRectF rect, __KXProgress* progress,
                                      const std::function<_KXVec4F(const KXRawSiteReader&, int, int)>& site,
                                      bool mosaicIn, bool mosaicOut) const
{
    const __KXImage* mosaic = inputPixels(0);
    KX_REQUIRE(mosaic && destination, kKXErrNoObject);
    const KXRawSiteReader reader(mosaic, inputExtent(0), sitePeriod(), sitePhase(), mosaicIn);
    const int start = mosaicOut ? 1 : 0;
    return KXEffectsMapPixels(destination, KXRectFToKXRectISQ(rect), progress, [&](glm::ivec2 place) {
        const _KXVec4F v = site(reader, place.x - start, place.y - start);
        return KXPixel(v.x, v.y, v.z, v.w);
    });
}

// A source of another kind leaves the flag unchanged; the base copy already logs a source that is
// not a RAW filter.
void KXCoreFilterRAWMosaicStage::copy(const KXCoreFilter* from)
{
    KXCoreFilterRAWBase::copy(from);
    if (const auto* source = dynamic_cast<const KXCoreFilterRAWMosaicStage*>(from))
        mDrawnByChroma = source->mDrawnByChroma;
}

int KXCoreFilterRAWMosaicStage::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const
{
    // Success here means that there was nothing to do: the destination is not written.
    if (mDrawnByChroma)
        return kKXNoError;
    const int status = drawSitesCPU(
        destination, rect, progress, [&](const KXRawSiteReader& site, int x, int y) { return siteCPU(site, x, y); },
        readsMosaic(), drawsMosaic());
    // Cancellation is an expected outcome and is passed on without a log entry; other errors are
    // logged.
    return status == kKXNoError || status == kKXErrCancelled ? status : KX_LOGGED(status);
}
