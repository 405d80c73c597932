/*
 * Implements the library's entry points, which return an error code or, for the release call,
 * nothing. The decoding calls gather pixels and sensor facts from a RAW file, stored base pixels
 * or an ordinary image, and all go through createData(), which hands out the data only once it is
 * measured. Development works on a copy of that data: createDefaultPipeline() chains the stages
 * and render() pulls blocks from the last one. Calls that replace the maps, the lens corrections
 * or the proxy image change the data in place, under its mutex.
 */
#include "Platform/Rawlix/KXRawlix.h"

#include "Platform/Core/KXColorProfile.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Core/KXImageAccess.h"
#include "Platform/Core/KXParallel.h"
#include "Platform/Core/KXRawImageInfo.h"
#include "Platform/Foundation/Foundation.h"
#include "Platform/Rawlix/IKXRawlixData.h"
#include "Platform/Rawlix/KXRawCameraTables.h"
#include "Platform/Rawlix/KXRawImage.h"
#include "Platform/Rawlix/KXRawLinearImageInfo.h"
#include "Platform/Rawlix/KXRawProxyBuilder.h"
#include "Platform/Rawlix/Stages/KXRawChroma.h"
#include "Platform/Rawlix/Stages/KXRawGammaLut.h"
#include "Platform/Rawlix/Stages/KXRawNoise.h"
#include "Platform/Rawlix/Stages/KXRawOutput.h"
#include "Platform/Rawlix/Stages/KXRawSharpen.h"

#include <QFileInfo>

#include <utility>

namespace {

// A null URL becomes an empty path, which KXRawlixInit() treats like a lens file that does not
// exist.
QString pathOf(CFURLRef url)
{
    return url ? url->path() : QString();
}

// Only the colour planes are counted, so code that walks the rows itself must step by planes() and
// not by 3.
bool isBasePixels(const __KXImage* image)
{
    return image && image->depth() == 16 && image->colorPlanes() == 3;
}

bool isProcessVersion(int version)
{
    return version >= kKXRawFirstProcessVersion && version <= kKXRawCurrentProcessVersion;
}

/// Makes the data of a photo of `size`, lets `setUp` give it its pixels, and measures them.
template <class SetUp>
int createData(_KXSize size, const KXRawSensorInfo& sensor, __KXProgress* progress, IKXRawlixData** out,
               const SetUp& setUp)
{
    return KXCatchErrors([&]() -> int {
        const auto proxy = KXMakeShared<KXRawProxyBuilder>();
        // The sensor's facts go in before `setUp` runs, because it may ask the proxy for the
        // pattern and phase. finishSetup() comes last, since it needs the pixels and the
        // calibration that `setUp` supplies.
        proxy->setSensorInfo(sensor);
        auto data = KXMakeShared<IKXRawlixData>();
        data->setRawProxy(proxy);
        data->setSize(size.width, size.height);
        setUp(*data, *proxy);
        // `out` is written only after this succeeds; until then it keeps the null that the callers
        // stored in it.
        KX_TRY(data->finishSetup(progress));
        *out = data.detach();
        return kKXNoError;
    });
}

// Makes one row of a half-size picture by averaging blocks of two by two pixels, scaled so that
// full scale becomes 1. The four samples are added as int, where their largest sum, 262140, fits
// easily.
void readHalfSizeRow(const __KXImage& image, int y, std::span<KXRawVec3> colors)
{
    const _KXRect bounds = image.bounds();
    const uint16_t* upper = image.row<uint16_t>(bounds.y + 2 * y);
    // With an odd height the last block has one row, which then counts twice.
    const uint16_t* lower = image.row<uint16_t>(std::min(bounds.y + 2 * y + 1, bounds.bottom() - 1));
    const int planes = image.planes();
    for (int x = 0; x < int(colors.size()); ++x) {
        const int left = 2 * x * planes;
        // The same holds for an odd width: with 5 columns, x = 2 gives column 4 for both left and
        // right.
        const int right = std::min(2 * x + 1, bounds.width - 1) * planes;
        for (int c = 0; c < 3; ++c)
            colors[x][c] = float(upper[left + c] + upper[right + c] + lower[left + c] + lower[right + c])
                         * (0.25f / kKXRawFullScale);
    }
}

/// Fills an image with what a stage of 16-bit RGB gives from (0, 0) on.
int render(KXRawFilter& stage, int threads, __KXProgress* progress, __KXImage& image)
{
    const std::vector<_KXRect> blocks = KXRawCutIntoBlocks({0, 0, image.width(), image.height()});
    // A thread count of 1 makes a single task that walks through all the blocks. Any other count
    // makes one task for each block, and the scheduling is left to KXParallelFor().
    const int tasks = threads == 1 ? 1 : int(blocks.size());
    return KXParallelFor(tasks, progress, [&](int task) -> int {
        // Starting at the task's number and stepping by the number of tasks visits each block
        // exactly once. With 12 blocks, a lone task takes 0, 1, 2 and so on, while with 12 tasks,
        // task 5 takes block 5 and ends.
        for (size_t index = task; index < blocks.size(); index += tasks) {
            KX_TRY(KXProgressCheckCancel(progress));
            const _KXRect block = blocks[index];
            // Several tasks may pull from the same stage at once, so a stage must not change
            // shared state in rect() without guarding it.
            const KXRawFilter::Buffer<uint16_t> pixels = stage.pull<uint16_t>(block);
            KX_REQUIRE(pixels, kKXErrGeneric);
            const auto layout = KXImageLayout::interleaved(16, kKXImageDataTypeUnsigned, 3, block.width);
            // Blocks count from (0, 0), but the image's bounds may start elsewhere, so the block
            // is moved by their origin before it is written.
            KX_TRY(KXImageWriteWithConversion(&image, KXRectOffset(block, image.bounds().x, image.bounds().y), layout,
                                              1, pixels.get()));
        }
        return kKXNoError;
    });
}

/// Base pixels as the head of a pipeline.
class BasePixelSource final : public KXRawFilter {
public:
    // Retains the image, so that it lives as long as the stage does.
    explicit BasePixelSource(__KXImage* image)
        : mImage(KXRetainC(image))
    {
    }

    // The pipeline's coordinates start at 0, so they are moved to the image's bounds before
    // reading. The buffer is given away only when the read succeeds; otherwise it is freed here,
    // and the null result makes the pull fail.
    void* rect(int x, int y, int width, int height) override
    {
        const _KXRect area = KXRectOffset({x, y, width, height}, mImage->bounds().x, mImage->bounds().y);
        Buffer<uint16_t> pixels = makeBuffer<uint16_t>(area, 3);
        const auto layout = KXImageLayout::interleaved(16, kKXImageDataTypeUnsigned, 3, width);
        return KXImageReadWithConversion(mImage, area, layout, 1, pixels.get()) == kKXNoError ? pixels.release()
                                                                                              : nullptr;
    }

private:
    const KXImagePtr mImage;
};

// Builds the whole development pipeline and returns its last stage, from which the others are
// pulled. The proxy is taken by value, so the settings made here stay with this pipeline and do
// not reach the photo's own proxy.
KXSharedPtrCpp<KXRawFilter> createDefaultPipeline(const IKXRawlixData& data, KXRawProxyBuilder proxy,
                                                  const KXRawProcessParams* sliders = nullptr)
{
    KXRawProcessParams params {
        .sharpness = 0.75f, .masking = 0.04f, .denoiseChroma = 0.5f, .denoiseChromaRadius = 0.5f};
    // Fields that are not copied here, such as distortion, vignette, defringing and decodeMode,
    // have no effect through this path, whatever the caller sets. A new slider of colour or tone
    // has to be added to this list to take part.
    if (sliders) {
        // The sliders of colour and tone come from the caller; the detail settings stay the defaults.
        params.temperature = sliders->temperature;
        params.tint = sliders->tint;
        params.exposure = sliders->exposure;
        params.whites = sliders->whites;
        params.blacks = sliders->blacks;
        params.dehaze = sliders->dehaze;
        params.saturation = sliders->saturation;
        params.shadows = sliders->shadows;
        params.highlights = sliders->highlights;
        params.midtones = sliders->midtones;
        params.contrast = sliders->contrast;
        params.brightness = sliders->brightness;
        params.clarity = sliders->clarity;
        params.pick = sliders->pick;
        params.pickColor = sliders->pickColor;
        params.highlightRecoveryV2 = sliders->highlightRecoveryV2;
    }
    // The parameters have to be in the proxy before the first stage is made, because createChain()
    // and the setupTransforms() calls below are given this proxy to set themselves up from.
    proxy.processParams() = params;
    proxy.setRemoveHotPixels(true);
    KXSharedPtrCpp<KXRawFilter> last;
    // Puts a stage behind the current end of the chain and makes it the new end. It returns the
    // stage with its own type, so that the caller can still set it up.
    const auto append = [&](const auto& stage) {
        stage->setSource(last);
        last = stage;
        return stage;
    };

    // Base pixels are already full RGB and enter the chain directly; a mosaic first passes through
    // the chain that makes RGB of it.
    if (data.isChroma())
        last = KXMakeShared<BasePixelSource>(data.linearRGBImage());
    else
        last = KXRawChroma::createChain(data.rawSource(), proxy, nullptr);
    // This stage is kept by name because two later ones need it: noise reduction takes its proxy,
    // and the gamma table is made from the stage itself.
    const auto color = append(KXMakeShared<KXRawColorAdv>());
    color->setupTransforms(proxy);
    // Noise reduction and sharpening are for RAW photos only. The noise stage reads the proxy of
    // the colour stage, so color->setupTransforms() has to come first.
    if (!proxy.isNonRaw()) {
        append(KXMakeShared<KXRawNoise>())->setupTransforms(*color->proxy());
        append(KXMakeShared<KXRawSharpen>())->setupTransforms(proxy);
    }
    append(KXMakeShared<KXRawOutput>());
    return append(KXMakeShared<KXRawGammaLut>(color.get()));
}

/// Both process versions keep base pixels as linear light, so a sample keeps its value between them.
template <class Sample>
int createConversionTable(int fromVersion, int toVersion, int length, Sample* table)
{
    // At least two entries are needed, as the index is divided by length - 1. With length 5, entry
    // 2 is 2 / 4 = 0.5 and entry 4 is 1. The versions are checked but do not influence the values.
    KX_REQUIRE(table && length >= 2 && isProcessVersion(fromVersion) && isProcessVersion(toVersion), kKXErrBadParam);
    for (int index = 0; index < length; ++index)
        table[index] = KXSampleFromFloat<Sample>(float(index) / float(length - 1));
    return kKXNoError;
}

} // namespace

// A lens file that does not exist is accepted, but one that exists and cannot be read is an error.
// The camera tables are loaded in either case, before the two results are judged together.
int KXRawlixInit(CFURLRef cameras, CFURLRef cameraSpec, CFURLRef isoSpec)
{
    const bool lensesRead = !QFileInfo::exists(pathOf(cameras)) || KXRawLensDatabase::addFile(pathOf(cameras));
    const bool tablesRead = KXRawCameraTables::load(pathOf(cameraSpec), pathOf(isoSpec));
    KX_REQUIRE(lensesRead && tablesRead, kKXErrBadData);
    return kKXNoError;
}

// The caller receives the reference that detach() gives up and has to release it.
int KXRawlixCreateRawlixData(IKXRawlixData** out)
{
    KX_REQUIRE(out, kKXErrBadParam);
    *out = KXMakeShared<IKXRawlixData>().detach();
    return kKXNoError;
}

int KXRawlixDecodeForGPU(CFURLRef url, IKXRawlixData** out, __KXProgress* progress, const KXRAWCALIBRATION* calibration)
{
    // `out` is cleared before the other arguments are checked, so a caller finds null there after
    // any later failure.
    KX_REQUIRE(out, kKXErrBadParam);
    *out = nullptr;
    KX_REQUIRE(url, kKXErrBadParam);
    const auto file = KXMakeShared<KXRawFileSupport>(url->path());
    KXRawImage image;
    KX_TRY(image.load(*file, progress));

    const auto setUp = [&](IKXRawlixData& data, KXRawProxyBuilder& proxy) {
        // The calibration can replace the camera's white balance, so it has to be in place before
        // finishSetup() measures the photo.
        if (calibration)
            proxy.setCalibration(*calibration);
        data.setRawSupport(file);
        data.setFocalLengthScaleFactor(file->modelProperty(KXRawFileSupport::kScaleFactor35efl).toFloat());
        // A mosaic becomes a source that knows its pattern and phase; a file that decodes to full
        // RGB is treated as base pixels from here on.
        if (image.isMosaic())
            data.setRawSource(KXMakeShared<KXRawSource>(image.pixels(), proxy.isBayer(), proxy.sensorPhase()).get());
        else
            data.setLinearRGBImage(image.pixels());
    };
    return createData({image.width(), image.height()}, image.sensorInfo(), progress, out, setUp);
}

// Restores a photo from base pixels saved earlier. The sensor's facts and the calibration come
// from the record stored with them, so the RAW file is not needed, and the image is used as it is,
// without conversion.
int KXRawlixDecodeForGPULinearRGB(__KXImage* image, __KXProgress* progress, const __KXLinearImageInfo* info,
                                  IKXRawlixData** out)
{
    KX_REQUIRE(out, kKXErrBadParam);
    *out = nullptr;
    const CFDataRef stored = KXLinearImageInfoGetProxyData(info);
    KX_REQUIRE(isBasePixels(image) && stored, kKXErrBadParam);
    KXRawLinearImageInfo record;
    KX_REQUIRE(record.loadInfo(QByteArray(reinterpret_cast<const char*>(stored->bytes()), stored->length())),
               kKXErrBadData);

    return createData(image->bounds().size(), record.sensor, progress, out,
                      [&](IKXRawlixData& data, KXRawProxyBuilder& proxy) {
                          proxy.setCalibration(record.calibration);
                          proxy.setBasePixelsProcessVersion(KXLinearImageInfoGetProcessVersion(info));
                          // Development starts with the version the base pixels were made with, so
                          // that both agree.
                          proxy.setProcessVersion(proxy.basePixelsProcessVersion());
                          data.setLinearRGBImage(image);
                      });
}

// Converts any image to linear ProPhoto RGB and makes data for it as an ordinary photo. The
// caller's own image ends up holding the converted pixels.
int KXRawlixDecodeForGPUFromKXImage(__KXImage* image, const __KXColorProfile* profile, int processVersion, int threads,
                                    __KXProgress* progress, IKXRawlixData** out)
{
    KX_REQUIRE(out, kKXErrBadParam);
    *out = nullptr;
    KX_REQUIRE(image && isProcessVersion(processVersion), kKXErrBadParam);
    // An image that already has the layout of base pixels is converted in place. Any other, such
    // as one of 8 bits, is converted into a new 16-bit image, whose pixels are then swapped into
    // the caller's.
    const KXImagePtr base
        = isBasePixels(image) ? KXRetainC(image) : KXImageMake(image->bounds(), 16, image->hasAlpha() ? 4 : 3);
    KX_REQUIRE(base, kKXErrMemory);
    const KXColorProfilePtr sRGB = KXColorProfileCreateStandard(kKXColorProfileSRGB);
    const KXColorProfilePtr linear = KXColorProfileCreateStandard(kKXColorProfileLinearProPhoto);
    // An image without a valid profile is taken to be sRGB.
    KX_TRY(KXColorProfileConvertProfile2(KXColorProfileIsValid(profile) ? profile : sRGB.get(), linear, image, base,
                                         image->bounds(), threads, kKXRenderingIntentRelativeColorimetric, progress));
    if (base.get() != image)
        image->swapPixels(*base);

    // The empty sensor info describes a photo that is not RAW, with a white balance of 1, 1, 1.
    return createData(image->bounds().size(), {}, progress, out, [&](IKXRawlixData& data, KXRawProxyBuilder& proxy) {
        proxy.setBasePixelsProcessVersion(processVersion);
        proxy.setProcessVersion(processVersion);
        data.setLinearRGBImage(image);
    });
}

// Gives the bounds and orientation of the undeveloped picture. If `cfaInfo` has an image, both
// come straight from it. Otherwise the bounds are the sensor's, and `cfaInfo` contributes its
// orientation at most.
int KXRawlixCalculateRawBounds(IKXRawlixData* data, __KXCFAImageInfo* cfaInfo, _KXRect& bounds,
                               KXMetaDataOrientation& orientation)
{
    KX_REQUIRE(data, kKXErrBadParam);
    KXMetaDataOrientation from = data->orientation();
    if (cfaInfo) {
        from = KXCFAImageInfoGetOrientation(cfaInfo);
        if (const __KXImage* image = KXCFAImageInfoGetImage(cfaInfo)) {
            bounds = KXImageGetBounds(image);
            orientation = from;
            return kKXNoError;
        }
    }
    const KXRawProxyBuilder* proxy = data->rawProxy();
    KX_REQUIRE(proxy, kKXErrNoObject);
    bounds = {0, 0, proxy->rawWidth(), proxy->rawHeight()};
    orientation = KXMetaDataCalculateOrientation(
        from, KXMetaDataCalcRotateDirection(data->orientation(), kKXMetaDataOrientationNormal));
    // A quarter turn exchanges the sides: 6000 by 4000 becomes 4000 by 6000.
    if (orientation == kKXMetaDataOrientationRotate90CW || orientation == kKXMetaDataOrientationRotate90CCW)
        std::swap(bounds.width, bounds.height);
    return kKXNoError;
}

int KXRawlixConvertCFAToChroma(IKXRawlixData* data, const __KXCFAImageInfo* cfaInfo, int threads,
                               __KXProgress* progress, __KXImage* image)
{
    KX_REQUIRE(data && isBasePixels(image), kKXErrBadParam);
    KX_REQUIRE(data->rawProxy(), kKXErrNoObject);
    // Works on a copy of the proxy, so the hot pixel setting below applies to this conversion
    // alone.
    KXRawProxyBuilder proxy = *data->proxySnapshot();
    KXSharedPtrCpp<KXRawSource> source = KXRetain(data->rawSource());
    if (KXCFAImageInfoIsValid(cfaInfo)) {
        const __KXImage& mosaic = *cfaInfo->image;
        KX_REQUIRE(mosaic.depth() == 16 && mosaic.planes() == 1, kKXErrBadFormat);
        // KXRawSource folds positions by whole periods and needs at least one of them in each
        // direction. The longer period, 6, is demanded for Bayer mosaics too.
        KX_REQUIRE(std::min(mosaic.width(), mosaic.height()) >= KXRawCFA::kXTransPeriod, kKXErrBadData);
        // A mosaic of this photo's sensor, such as a denoised one: its sites lie where the sensor's lie.
        source = KXMakeShared<KXRawSource>(cfaInfo->image, cfaInfo->pattern == kKXCFAPatternBayer, proxy.sensorPhase());
    }
    // This setting counts even when `cfaInfo` holds no valid mosaic and the photo's own is used.
    if (cfaInfo)
        proxy.setRemoveHotPixels(cfaInfo->fixHotPixels);
    // Data made from base pixels has no mosaic of its own, so it can only be converted with one
    // from `cfaInfo`.
    KX_REQUIRE(source, kKXErrNoObject);

    const KXSharedPtrCpp<KXRawChroma> chroma = KXRawChroma::createChain(source, proxy, nullptr);
    return KX_LOGGED(render(*chroma, threads, progress, *image));
}

int KXRawlixDevelop(IKXRawlixData* data, __KXProgress* progress, __KXImage** out)
{
    return KXRawlixDevelopWithSliders(data, nullptr, progress, out);
}

// Develops at the full size of the pixels. Null `sliders` leave colour and tone neutral, which is
// how KXRawlixDevelop() uses it.
int KXRawlixDevelopWithSliders(IKXRawlixData* data, const KXRawProcessParams* sliders, __KXProgress* progress,
                               __KXImage** out)
{
    KX_REQUIRE(out, kKXErrBadParam);
    *out = nullptr;
    KX_REQUIRE(data, kKXErrBadParam);
    // The size is set on a copy, so the caller's data stays as it was, and changes to it meanwhile
    // do not disturb the rendering.
    const KXSharedPtrCpp<IKXRawlixData> photo = data->createCopy();
    KX_REQUIRE(photo->rawProxy() && (photo->isChroma() || photo->rawSource()), kKXErrNoObject);
    const _KXSize size = photo->isChroma() ? photo->linearRGBImage()->bounds().size()
                                           : _KXSize {photo->rawSource()->width(), photo->rawSource()->height()};
    photo->setSize(size.width, size.height);
    KXImagePtr image = KXImageMake({0, 0, size.width, size.height}, 16, 3);
    KX_REQUIRE(image, kKXErrMemory);
    KX_TRY(render(*createDefaultPipeline(*photo, *photo->rawProxy(), sliders), kKXAllThreads, progress, *image));
    *out = image.detach();
    return kKXNoError;
}

// Measures the maps again from RGB pixels, for example after the mosaic was converted anew. The
// lock is held throughout, and the old maps stay in place if measuring fails or is cancelled.
int KXRawlixRebuildProxyFromChromaImage(IKXRawlixData* data, const __KXImage* chroma, __KXProgress* progress)
{
    KX_REQUIRE(data && isBasePixels(chroma), kKXErrBadParam);
    const StMutexLocker lock(data->mutex());
    KXRawProxyBuilder* proxy = data->rawProxy();
    KX_REQUIRE(proxy, kKXErrNoObject);
    std::shared_ptr<const KXRawMaps> maps;
    // Half sizes are rounded up, so 6001 columns give 3001; readHalfSizeRow() repeats the last
    // column or row where its pair is missing.
    KX_TRY(KXRawMaps::create(
        {(chroma->width() + 1) / 2, (chroma->height() + 1) / 2},
        [&](int y, std::span<KXRawVec3> colors) { readHalfSizeRow(*chroma, y, colors); }, proxy->cameraWhiteBalance(),
        !proxy->isNonRaw(), progress, maps));
    proxy->setMaps(std::move(maps));
    return kKXNoError;
}

int KXRawlixRotateMaps2(IKXRawlixData* data, KXMetaDataOrientation orientation, bool)
{
    KX_REQUIRE(data, kKXErrBadParam);
    const StMutexLocker lock(data->mutex());
    KX_REQUIRE(data->isReady(), kKXErrNoObject);
    if (orientation == kKXMetaDataOrientationNormal)
        return kKXNoError;
    return KXCatchErrors([&] {
        // The proxy's maps are replaced by a turned copy and not turned where they are. The data
        // has to be ready for this, as there must be maps to turn.
        data->rawProxy()->setMaps(data->rawProxy()->maps()->createOriented(orientation));
        return kKXNoError;
    });
}

void KXRawlixReleaseProxyImage(IKXRawlixData* data)
{
    if (!data)
        return;
    const StMutexLocker lock(data->mutex());
    data->setProxyImage(nullptr);
}

// Looks up the corrections for a lens and stores them in the proxy. When none are found it still
// updates the proxy, and reports kKXErrNotFound.
int KXRawlixSetLensData3(IKXRawlixData* data, const _KXRawlixLensData& lens, bool automatic)
{
    KX_REQUIRE(data, kKXErrBadParam);
    const StMutexLocker lock(data->mutex());
    KXRawProxyBuilder* proxy = data->rawProxy();
    KX_REQUIRE(proxy, kKXErrNoObject);

    _KXRawlixLensData described = lens;
    // A factor of 0 means that the caller does not know it; the one stored with the photo then
    // takes its place.
    if (described.scaleFactor35mm == 0)
        described.scaleFactor35mm = data->focalLengthScaleFactor();
    const std::optional<KXRAWLENSPARAMS> corrections = KXRawLensDatabase::findCorrections(described);
    // Without a match the parameters are reset to zeros, so those of a lens set earlier do not
    // linger, and automatic correction is turned off even if it was asked for.
    proxy->setLensParams(corrections.value_or(KXRAWLENSPARAMS()));
    proxy->setAutoLensCorrection(automatic && corrections);
    return corrections ? kKXNoError : kKXErrNotFound;
}

int KXRawlixCreateChromaConversionLUTFloat(int fromVersion, int toVersion, int length, float* table)
{
    return createConversionTable(fromVersion, toVersion, length, table);
}

int KXRawlixCreateChromaConversionLUTU16(int fromVersion, int toVersion, int length, uint16_t* table)
{
    return createConversionTable(fromVersion, toVersion, length, table);
}

// Fills `table` with the tone curve of a builder whose sliders are all at their defaults. `table`
// must have room for `levels` samples of `depth` bits: 65536 levels at depth 16 take 131072 bytes.
int KXRawlixCreateChromaLUT(int depth, int levels, int processVersion, bool isNonRaw, void* table)
{
    KX_REQUIRE(table && levels >= 2 && (depth == 8 || depth == 16 || depth == 32), kKXErrBadParam);
    KXRawProxyBuilder neutral;
    neutral.setSensorInfo({.identity = isNonRaw});
    neutral.setProcessVersion(processVersion);
    // The curve is computed in float whatever the depth, and converted to the type of the table's
    // samples only at the end.
    std::vector<float> curve(levels);
    neutral.buildTables(curve.data(), levels);
    KXVisitSampleType(depth, [&]<class Sample>(Sample) {
        std::transform(curve.begin(), curve.end(), static_cast<Sample*>(table), KXSampleFromFloat<Sample>);
    });
    return kKXNoError;
}
