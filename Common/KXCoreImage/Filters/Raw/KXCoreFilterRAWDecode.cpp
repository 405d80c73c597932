/*
 * Develops a sample photo through two stage filters. outputImage() decodes the photo on first use,
 * wraps its mosaic and proxy map as grey images in the process-wide Sample, and feeds them to the
 * first stage. It then passes that stage's image and three maps, together with the settings, to
 * the develop stage. The photo and its images are common to all instances, while the settings live
 * in each filter's own keyed parameters, which the accessors at the end read and write.
 */
#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWDecode.h"

#include "Common/KXCoreImage/Filters/Raw/Develop/KXCoreFilterRAWDecodeStage2.h"
#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWDecodeStage1.h"
#include "Common/Utilities/KXQtPathUtils.h"
#include "Platform/Core/KXFileMgr.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Core/KXProduct.h"
#include "Platform/Foundation/CFURL.h"
#include "Platform/Rawlix/IKXRawlixData.h"
#include "Platform/Rawlix/KXRawSource.h"
#include "Platform/Rawlix/KXRawlix.h"

#include <cstdlib>
#include <memory>

namespace {

/// The settings, in the order in which they reach the develop stage.
constexpr CFStringRef kSettings[] {kKXDevelopTemp,    kKXDevelopTint,     kKXDevelopExposure,   kKXDevelopWhites,
                                   kKXDevelopBlacks,  kKXDevelopDehaze,   kKXDevelopSaturation, kKXDevelopShadows,
                                   kKXDevelopHilites, kKXDevelopContrast, kKXDevelopBrightness, kKXDevelopStructure};

// Each setting is an offset about a neutral 0, so min mirrors max: a range of 5 gives -5 to 5.
KXFilterParam setting(CFStringRef key, const char* name, float range)
{
    return floatParam(key, name, {.initial = 0, .identity = 0, .min = -range, .max = range});
}

/// What every decode filter develops: the sample photo and its two source images. Each is made by the first filter
/// that finds it missing and then kept until the process ends. Filters are built on one thread, so there is no lock.
struct Sample {
    KXSharedPtrCpp<IKXRawlixData> data;
    KXSharedPtrCpp<KXCoreImage> raw;
    KXSharedPtrCpp<KXCoreImage> proxy;
};

Sample& sample()
{
    // Built on the first call with its three pointers null, which is how outputImage() tells what
    // is still to be made.
    static Sample sample;
    return sample;
}

/// Decodes the sample. The library works without its camera tables, and without the sample there is nothing to make.
void decodeSample(Sample& sample)
{
    const QString tables = KXQtPathUtils::getUserAppDataPathForProduct(kKXProductPriskLayers->toQString());
    const CFURLPtr cameras = CFURL::fromPath(tables + "/cameras.xml");
    const CFURLPtr cameraSpec = CFURL::fromPath(tables + "/camera_spec.jsn");
    const CFURLPtr isoSpec = CFURL::fromPath(tables + "/iso_spec.jsn");
    KXRawlixInit(cameras.get(), cameraSpec.get(), isoSpec.get());

    QString folder;
    KXQtPathUtils::getFolderPath(kKXFolderDomainUser, kKXFolderTypePictures, "telar Samples", folder);
    const CFURLPtr file = CFURL::fromPath(folder + "/E10DFARRAW.CRW");
    // The result isn't passed on. outputImage() goes by sample.data alone, so as long as that is
    // null each further call tries the decode again.
    KXRawlixDecodeForGPU(file.get(), sample.data.out());
}

/// A 16-bit grey image of `size` at the origin, written row by row from `rows`; null where it can't be made.
KXSharedPtrCpp<KXCoreImage> greyImage(_KXSize size, const uint16_t* rows)
{
    KXImagePtr image;
    if (const int status = KXImageCreateWithParams2({0, 0, size.width, size.height}, 16, 1, kKXColorSpaceTypeGray, 0,
                                                    KXImageDataSourceType {}, image.out());
        status != kKXNoError) {
        KX_LOGGED(status);
        return nullptr;
    }
    for (int y = 0; y < size.height; ++y) {
        // The samples must be packed without padding between rows. The casts come before the
        // product, so that the offset into a large picture isn't computed in int.
        const uint16_t* row = rows + size_t(y) * size_t(size.width);
        // The stride is in bytes, two for each sample: a row of 4000 pixels takes 8000.
        if (const int status = KXImageWrite2(image.get(), {0, y, size.width, 1}, 0, 0, row, ptrdiff_t(size.width) * 2);
            status != kKXNoError) {
            KX_LOGGED(status);
            return nullptr;
        }
    }
    return KXCoreImage::imageFromKXImage(image.get());
}

/// The sample's mosaic, which begins a site above and to the left of the sensor's first site, as the first stage reads
/// a mosaic.
KXSharedPtrCpp<KXCoreImage> mosaicImage(const IKXRawlixData& data, KXRawSource& source)
{
    const _KXSize size {data.width(), data.height()};
    // The buffer is released with free() on return, after greyImage() has read it. The origin
    // moves but the size stays that of the sensor, so at a width of 6000 the columns 0 to 5999
    // hold the sites -1 to 5998.
    const std::unique_ptr<void, decltype(&std::free)> mosaic(source.rect(-1, -1, size.width, size.height), &std::free);
    return greyImage(size, static_cast<const uint16_t*>(mosaic.get()));
}

} // namespace

// These are the twelve keys of kSettings in another order. A setting added here has to be added
// there too, or it would be stored but not reach the develop stage.
const KXFilterDefinition KXCoreFilterRAWDecode::kDefinition {
    .className = "KXCoreFilterRAWDecode",
    .displayName = "RAWDecode",
    .title = "RAWDecode",
    .params = {setting(kKXDevelopExposure, "Exposure", 5), setting(kKXDevelopContrast, "Contrast", 1),
               setting(kKXDevelopBrightness, "Brightness", 1), setting(kKXDevelopShadows, "Shadows", 1),
               setting(kKXDevelopHilites, "Highlights", 1), setting(kKXDevelopWhites, "Whites", 1),
               setting(kKXDevelopBlacks, "Blacks", 1), setting(kKXDevelopDehaze, "Dehaze", 1),
               setting(kKXDevelopStructure, "Structure", 1), setting(kKXDevelopTemp, "Temp", 4),
               setting(kKXDevelopTint, "Tint", 4), setting(kKXDevelopSaturation, "Saturation", 1)},
};

// Defined here, where both stage types are complete; the header only declares them forward.
KXCoreFilterRAWDecode::KXCoreFilterRAWDecode() = default;
KXCoreFilterRAWDecode::~KXCoreFilterRAWDecode() = default;

void KXCoreFilterRAWDecode::copy(const KXCoreFilter* from)
{
    if (const auto* source = copyBase(from)) {
        // The stages are shared, not cloned: source and copy then drive the same two objects, and
        // each outputImage() loads its own settings into them before it runs them.
        mStage1 = source->mStage1;
        mStage2 = source->mStage2;
    }
}

int KXCoreFilterRAWDecode::initialize(__KXProduct* product)
{
    return KXCoreFilterRAWDecodeStage2::initialize(product);
}

KXSharedPtrCpp<KXCoreImage> KXCoreFilterRAWDecode::outputImage()
{
    Sample& photo = sample();
    if (!photo.data)
        decodeSample(photo);
    const KXDocRawDataPtr handle = KXDocRawDataCreate(photo.data);
    // Comes before rawProxy(), so that the builder asked for below is the sample's.
    setRawDataRef(handle.get());
    const KXRawProxyBuilder* proxy = rawProxy();
    KXRawSource* source = photo.data ? photo.data->rawSource() : nullptr;

    // Made once, then reused by later calls of any instance. A failed conversion leaves the
    // pointer null and ends the call before either stage is touched, so the next call tries again.
    if (!photo.raw && source) {
        photo.raw = mosaicImage(*photo.data, *source);
        if (!photo.raw)
            return nullptr;
    }
    // Without maps the proxy image stays null, and the first stage then skips its bilateral and
    // edge passes.
    if (!photo.proxy && proxy && proxy->maps()) {
        const KXRawPlane16& map = proxy->maps()->proxy();
        photo.proxy = greyImage({map.width(), map.height()}, map.data());
        if (!photo.proxy)
            return nullptr;
    }
    if (!mStage1)
        mStage1 = KXMakeShared<KXCoreFilterRAWDecodeStage1>();
    if (!mStage2)
        mStage2 = KXMakeShared<KXCoreFilterRAWDecodeStage2>();
    // Without the sample there is no proxy builder to take a process version from.
    if (proxy)
        mStage2->setProcessVersion(proxy->processVersion());

    mStage1->setRawDataRef(handle.get());
    mStage1->setRawImage(photo.raw);
    mStage1->setProxyImage(photo.proxy);
    // Has to run before the map getters below, which hand out the maps of the last run.
    const KXSharedPtrCpp<KXCoreImage> demosaiced = mStage1->outputImage();

    mStage2->setFilteredImageRectAt100(filteredImageRectAt100());
    mStage2->setScaleFactor(scaleFactor());
    mStage2->setRawDataRef(handle.get());
    // Copied on each call, since the setters change only this filter's own parameters and the
    // develop stage keeps a set of its own.
    for (const CFStringRef key : kSettings)
        mStage2->setParamFloat(key, paramFloat(key));
    mStage2->setInputImage(demosaiced);
    mStage2->setMapImage(mStage1->mapImage());
    mStage2->setEdgeMapImage(mStage1->edgeMapImage());
    mStage2->setHRMapImage(mStage1->HRMapImage());
    return mStage2->outputImage();
}

// clang-format off
float KXCoreFilterRAWDecode::exposure() const { return paramFloat(kKXDevelopExposure); }
// The setters store the value under its key without clamping it here. It takes effect at the next
// outputImage(), which copies it to the develop stage.
void KXCoreFilterRAWDecode::setExposure(float value) { setParamFloat(kKXDevelopExposure, value); }
float KXCoreFilterRAWDecode::contrast() const { return paramFloat(kKXDevelopContrast); }
void KXCoreFilterRAWDecode::setContrast(float value) { setParamFloat(kKXDevelopContrast, value); }
float KXCoreFilterRAWDecode::brightness() const { return paramFloat(kKXDevelopBrightness); }
void KXCoreFilterRAWDecode::setBrightness(float value) { setParamFloat(kKXDevelopBrightness, value); }
float KXCoreFilterRAWDecode::shadows() const { return paramFloat(kKXDevelopShadows); }
void KXCoreFilterRAWDecode::setShadows(float value) { setParamFloat(kKXDevelopShadows, value); }
float KXCoreFilterRAWDecode::hilites() const { return paramFloat(kKXDevelopHilites); }
void KXCoreFilterRAWDecode::setHilites(float value) { setParamFloat(kKXDevelopHilites, value); }
float KXCoreFilterRAWDecode::whites() const { return paramFloat(kKXDevelopWhites); }
void KXCoreFilterRAWDecode::setWhites(float value) { setParamFloat(kKXDevelopWhites, value); }
float KXCoreFilterRAWDecode::blacks() const { return paramFloat(kKXDevelopBlacks); }
void KXCoreFilterRAWDecode::setBlacks(float value) { setParamFloat(kKXDevelopBlacks, value); }
float KXCoreFilterRAWDecode::dehaze() const { return paramFloat(kKXDevelopDehaze); }
void KXCoreFilterRAWDecode::setDehaze(float value) { setParamFloat(kKXDevelopDehaze, value); }
float KXCoreFilterRAWDecode::structure() const { return paramFloat(kKXDevelopStructure); }
void KXCoreFilterRAWDecode::setStructure(float value) { setParamFloat(kKXDevelopStructure, value); }
float KXCoreFilterRAWDecode::temp() const { return paramFloat(kKXDevelopTemp); }
// Runs from -4 to 4 about 0 like the tint, so it is a relative shift and not a temperature in
// kelvin.
void KXCoreFilterRAWDecode::setTemp(float value) { setParamFloat(kKXDevelopTemp, value); }
float KXCoreFilterRAWDecode::tint() const { return paramFloat(kKXDevelopTint); }
void KXCoreFilterRAWDecode::setTint(float value) { setParamFloat(kKXDevelopTint, value); }
float KXCoreFilterRAWDecode::saturation() const { return paramFloat(kKXDevelopSaturation); }
void KXCoreFilterRAWDecode::setSaturation(float value) { setParamFloat(kKXDevelopSaturation, value); }
// clang-format on
