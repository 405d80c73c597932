#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWDecode.h"

#include "Common/KXCoreImage/Filters/Raw/Develop/KXCoreFilterRAWDecodeStage2.h"
#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWDecodeStage1.h"
#include "Common/Utilities/KXQtPathUtils.h"
#include "Platform/Core/KXFileMgr.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Core/KXProduct.h"
#include "Platform/Foundation/CFURL.h"
#include "Platform/Rawlix/IKXRawlixData.h"
#include "Platform/Rawlix/KXRawlix.h"

#include <mutex>

namespace {

/// The settings, in the order in which they reach the develop stage.
constexpr CFStringRef kSettings[] {kKXDevelopTemp,    kKXDevelopTint,     kKXDevelopExposure,   kKXDevelopWhites,
                                   kKXDevelopBlacks,  kKXDevelopDehaze,   kKXDevelopSaturation, kKXDevelopShadows,
                                   kKXDevelopHilites, kKXDevelopContrast, kKXDevelopBrightness, kKXDevelopStructure};

KXFilterParam setting(CFStringRef key, const char* name, float range)
{
    return floatParam(key, name, {.initial = 0, .identity = 0, .min = -range, .max = range});
}

/// The sample and what is made of it, once per process, for every decode filter. Whether the sample could be read is
/// not asked: without its data the first stage says so. `status` is that of making its images.
struct Sample {
    KXSharedPtrCpp<IKXRawlixData> data;
    KXSharedPtrCpp<KXCoreImage> raw;
    KXSharedPtrCpp<KXCoreImage> proxy;
    int status = kKXNoError;
};

const Sample& sample()
{
    static Sample sample;
    static std::once_flag once;
    std::call_once(once, [] {
        const QString tables = KXQtPathUtils::getUserAppDataPathForProduct(kKXProductPriskLayers->toQString());
        const CFURLPtr cameras = CFURL::fromPath(tables + "/cameras.xml");
        const CFURLPtr cameraSpec = CFURL::fromPath(tables + "/camera_spec.jsn");
        const CFURLPtr isoSpec = CFURL::fromPath(tables + "/iso_spec.jsn");
        KXRawlixInit(cameras.get(), cameraSpec.get(), isoSpec.get()); // The library works without its tables.

        QString folder;
        KXQtPathUtils::getFolderPath(kKXFolderDomainUser, kKXFolderTypePictures, "telar Samples", folder);
        const CFURLPtr file = CFURL::fromPath(folder + "/E10DFARRAW.CRW");
        KXRawlixDecodeForGPU(file.get(), sample.data.out());
        if (!sample.data)
            return;
        KXImagePtr raw;
        KXImagePtr proxy;
        sample.status = KXCoreFilterRAWDecodeStage1::createRawImage(sample.data, raw.out());
        if (sample.status == kKXNoError)
            sample.status = KXCoreFilterRAWDecodeStage1::createProxyImage(sample.data, proxy.out());
        sample.raw = raw ? KXCoreImage::imageFromKXImage(raw.get()) : nullptr;
        sample.proxy = proxy ? KXCoreImage::imageFromKXImage(proxy.get()) : nullptr;
    });
    return sample;
}

} // namespace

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

KXCoreFilterRAWDecode::KXCoreFilterRAWDecode() = default;
KXCoreFilterRAWDecode::~KXCoreFilterRAWDecode() = default;

void KXCoreFilterRAWDecode::copy(const KXCoreFilter* from)
{
    if (const auto* source = copyBase(from)) {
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
    const Sample& photo = sample();
    if (photo.status != kKXNoError) {
        KX_LOGGED(photo.status);
        return nullptr;
    }
    const KXDocRawDataPtr handle = KXDocRawDataCreate(photo.data);
    setRawDataRef(handle.get());
    const KXRawProxyBuilder* proxy = rawProxy();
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
    const KXSharedPtrCpp<KXCoreImage> demosaiced = mStage1->outputImage();

    mStage2->setFilteredImageRectAt100(filteredImageRectAt100());
    mStage2->setScaleFactor(scaleFactor());
    mStage2->setRawDataRef(handle.get());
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
void KXCoreFilterRAWDecode::setTemp(float value) { setParamFloat(kKXDevelopTemp, value); }
float KXCoreFilterRAWDecode::tint() const { return paramFloat(kKXDevelopTint); }
void KXCoreFilterRAWDecode::setTint(float value) { setParamFloat(kKXDevelopTint, value); }
float KXCoreFilterRAWDecode::saturation() const { return paramFloat(kKXDevelopSaturation); }
void KXCoreFilterRAWDecode::setSaturation(float value) { setParamFloat(kKXDevelopSaturation, value); }
// clang-format on
