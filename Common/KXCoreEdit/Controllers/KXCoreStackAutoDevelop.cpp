/*
 * Computes automatic develop settings for a raw photo and drives the parameters of two stack
 * items, develop and colour, with them. configure() fills the key table; finalize() settles which
 * methods the image supports and drops results of another model ID; compute() runs the chosen
 * method, keeps one value per key and ends in update(), which writes the blended values to the
 * filters. A manual change to a driven key is kept as an offset beside the computed value, so that
 * both can be blended and archived separately. The on/off state, the method and the amounts live
 * in the develop item's parameters, not here.
 */
#include "Common/KXCoreEdit/Controllers/KXCoreStackAutoDevelop.h"

#include "Common/KXCoreEdit/Controllers/KXCoreStackCtrlr.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackItem.h"
#include "Common/KXCoreImage/Filters/Base/IKXCoreStackCtrlr.h"
#include "Common/KXCoreImage/Filters/Raw/Develop/KXCoreFilterRAWDecodeStage2.h"
#include "Common/KXCoreImage/Filters/Raw/Develop/KXRawDevelopKeys.h"
#include "Common/KXCoreML/Features/KXCoreMLAutoDevelop.h"
#include "Common/KXCoreML/Inference/KXCoreMLInferenceJob.h"
#include "Common/KXCoreML/Inference/KXCoreMLInferenceService.h"
#include "Common/Utilities/KXQtImageUtils.h"
#include "Common/Utilities/KXQtPath.h"
#include "Common/Utilities/KXQtStringUtils.h"
#include "Platform/Core/KXColorProfile.h"
#include "Platform/Core/KXDictionary.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Document/KXDoc.h"
#include "Platform/Document/KXImageFormat.h"
#include "Platform/Document/KXMetaData.h"
#include "Platform/Effects/KXEffectsWhiteBalance.h"
#include "Platform/Foundation/CFDictionary.h"
#include "Platform/Foundation/CFURL.h"
#include "Platform/Rawlix/IKXRawlixData.h"
#include "Platform/Rawlix/ImageMatch.h"

#include <QImage>

#include <algorithm>
#include <future>

namespace {

// Archive layout: auto_develop_methods maps a method identifier to a dictionary, which maps each
// driven key to a pair of value and offset. The image ID and the amount version sit beside it at
// the top level.
constexpr CFStringRef kKeyImageID = CFSTR("auto_develop_image_id");
constexpr CFStringRef kKeyMethods = CFSTR("auto_develop_methods");
constexpr CFStringRef kKeyAmountVersion = CFSTR("auto_amount_version");
constexpr CFStringRef kKeyValue = CFSTR("value");
constexpr CFStringRef kKeyOffset = CFSTR("offset");
// The legacy keys are read by loadInfo() and not written by createInfo(), so an archive that has
// them is turned into parameters of the develop filter on loading.
constexpr CFStringRef kLegacyAutoTone = CFSTR("auto_tone");
constexpr CFStringRef kLegacyAutoToneFade = CFSTR("auto_tone_fade");
constexpr CFStringRef kLegacyWhiteBalance = CFSTR("white_balance");
constexpr CFStringRef kLegacyAutoColor = CFSTR("auto_color");

constexpr char kMethodBasic[] = "basic";
constexpr char kMethodPellard[] = "pellard";
constexpr char kModelPrefix[] = "AutoDevelop.";

/// The driven keys, in the order of the values and of the archive: whether each is a tone key (scaled by the tone
/// amount, and applied in every white-balance mode) and whether it lives in the develop item.
struct DrivenKey {
    CFStringRef key;
    bool inRawFilter;
    bool isTone;
};
// Each row reads key, inRawFilter, isTone. Vibrance is the one key that lives in the colour item.
// configure() copies the rows in this order, and from then on mValueKeys and mValueInfos are
// matched by index. Archives find values by key string instead, so reordering rows leaves saved
// values readable, while changing a key's string loses them.
const DrivenKey kDrivenKeys[] = {
    {kKXDevelopExposure, true, true},    {kKXDevelopContrast, true, true},    {kKXDevelopHilites, true, true},
    {kKXDevelopMidtones, true, true},    {kKXDevelopShadows, true, true},     {kKXDevelopWhites, true, true},
    {kKXDevelopBlacks, true, true},      {kKXDevelopStructure, true, true},   {kKXDevelopDehaze, true, true},
    {kKXDevelopTemp, true, false},       {kKXDevelopTint, true, false},       {kKXDevelopTempKelvin, true, false},
    {kKXDevelopTintKelvin, true, false}, {kKXDevelopSaturation, true, false}, {kKXDevelopVibrance, false, false},
};

} // namespace

KXCoreStackAutoDevelop::~KXCoreStackAutoDevelop() = default;

float KXCoreStackAutoDevelop::defaultAmount()
{
    return sDefaultAmount;
}
void KXCoreStackAutoDevelop::setDefaultAmount(float amount)
{
    sDefaultAmount = amount;
}
// computeAdvanced() adds the contrast, midtones, temperature and vibrance biases to the model's
// results before they are stored. A changed bias therefore takes effect at the next computation,
// not on values already cached, and the basic and Pellard methods don't use it.
float KXCoreStackAutoDevelop::defaultContrastBias()
{
    return sDefaultContrastBias;
}
void KXCoreStackAutoDevelop::setDefaultContrastBias(float bias)
{
    sDefaultContrastBias = bias;
}
float KXCoreStackAutoDevelop::defaultMidtonesBias()
{
    return sDefaultMidtonesBias;
}
void KXCoreStackAutoDevelop::setDefaultMidtonesBias(float bias)
{
    sDefaultMidtonesBias = bias;
}
float KXCoreStackAutoDevelop::defaultTemperatureBias()
{
    return sDefaultTemperatureBias;
}
void KXCoreStackAutoDevelop::setDefaultTemperatureBias(float bias)
{
    sDefaultTemperatureBias = bias;
}
float KXCoreStackAutoDevelop::defaultVibranceBias()
{
    return sDefaultVibranceBias;
}
void KXCoreStackAutoDevelop::setDefaultVibranceBias(float bias)
{
    sDefaultVibranceBias = bias;
}
int KXCoreStackAutoDevelop::defaultDenoiseAIISO()
{
    return sDefaultDenoiseAIISO;
}
void KXCoreStackAutoDevelop::setDefaultDenoiseAIISO(int iso)
{
    sDefaultDenoiseAIISO = iso;
}
bool KXCoreStackAutoDevelop::defaultFacettaEnabled()
{
    return sDefaultFacettaEnabled;
}
void KXCoreStackAutoDevelop::setDefaultFacettaEnabled(bool enabled)
{
    sDefaultFacettaEnabled = enabled;
}
int KXCoreStackAutoDevelop::defaultWhiteBalanceMode()
{
    return sDefaultWhiteBalanceMode;
}
void KXCoreStackAutoDevelop::setDefaultWhiteBalanceMode(int mode)
{
    sDefaultWhiteBalanceMode = mode;
}
// The stored wish is combined with the support check on each read, so setting it to true can still
// read back as false.
bool KXCoreStackAutoDevelop::defaultEnableLocalAdjustments()
{
    return sDefaultEnableLocalAdjustments && localAdjustmentsSupported();
}
void KXCoreStackAutoDevelop::setDefaultEnableLocalAdjustments(bool enabled)
{
    sDefaultEnableLocalAdjustments = enabled;
}

// Holds a reference to both items and reads each key's range from the item that owns it;
// applyAuto() clamps to that range. With a null item the range keeps its default. The vectors are
// appended to, so a second call would list every key twice.
void KXCoreStackAutoDevelop::configure(KXCoreStackItem* rawItem, KXCoreStackItem* colorItem)
{
    mRawItem = KXRetain(rawItem);
    mColorItem = KXRetain(colorItem);
    // The owning bundle configures the object once, before it drives any key.
    for (const DrivenKey& driven : kDrivenKeys) {
        ValueKey key;
        key.key = KXString(driven.key);
        key.isTone = driven.isTone;
        key.inRawFilter = driven.inRawFilter;
        if (KXCoreStackItem* item = driven.inRawFilter ? mRawItem.get() : mColorItem.get())
            item->paramMinMaxFloat(driven.key, key.minimum, key.maximum);
        mValueKeys.push_back(key);
        // One info per key, pushed together, keeps both vectors the same length and in the same
        // order.
        mValueInfos.push_back({});
    }
}

// Swaps the item but keeps the ranges, bases and computed values taken so far; the same goes for
// the colour item.
void KXCoreStackAutoDevelop::setRawStackItem(KXCoreStackItem* item)
{
    mRawItem = KXRetain(item);
}

void KXCoreStackAutoDevelop::setColorStackItem(KXCoreStackItem* item)
{
    mColorItem = KXRetain(item);
}

bool KXCoreStackAutoDevelop::enabled() const
{
    return mRawItem && mRawItem->paramBool(kKXDevelopEnableAutoDevelop);
}

// Null without a develop item. Callers that pass the result to CFEqual or CFStringGetLength, which
// don't accept null, first make sure that the item exists, for example through enabled().
CFStringRef KXCoreStackAutoDevelop::method() const
{
    return mRawItem ? mRawItem->paramCFString(kKXDevelopAutoDevelopMethod) : nullptr;
}

// The cast also yields null when the develop item's filter is of another type, so a set item
// doesn't guarantee a raw filter.
KXCoreFilterRAWDecodeStage2* KXCoreStackAutoDevelop::rawFilter() const
{
    return mRawItem ? dynamic_cast<KXCoreFilterRAWDecodeStage2*>(mRawItem->filter()) : nullptr;
}

// Tells whether compute() has work to do. Without cached values the answer is true but
// methodChanged stays false; it becomes true when values exist for a method other than the chosen
// one.
bool KXCoreStackAutoDevelop::dirty(bool& methodChanged) const
{
    methodChanged = false;
    if (!enabled())
        return false;
    if (!mCachedMethod)
        return true;
    if (CFEqual(mCachedMethod.get(), method()))
        return false;
    methodChanged = true;
    return true;
}

bool KXCoreStackAutoDevelop::dirty() const
{
    bool methodChanged = false;
    return dirty(methodChanged);
}

// False in one case: values still have to be computed and the chosen method isn't in methods(),
// for example because an archive names a model that has no manifest here. With current values the
// model isn't needed, so the answer is true.
bool KXCoreStackAutoDevelop::mobileSafe() const
{
    if (!enabled() || !dirty())
        return true;
    const QString current = KXQtStringUtils::createQStringFromCFStringRef(method());
    const std::vector<KXCoreStackAutoDevelopMethod> available = methods();
    return std::any_of(available.begin(), available.end(),
                       [&](const KXCoreStackAutoDevelopMethod& entry) { return entry.method == current; });
}

// Lists the methods by falling rank: the two named models (3 and 2), other AutoDevelop models (1),
// basic (0), Pellard (-1). The stable sort keeps manifest order among models of rank 1. The list
// is never empty, as the last two are always added, but whether the image can use Pellard is
// decided in finalize().
std::vector<KXCoreStackAutoDevelopMethod> KXCoreStackAutoDevelop::methods()
{
    std::vector<KXCoreStackAutoDevelopMethod> list;
    for (const auto& [identifier, manifest] : KXCoreMLInferenceService::sharedInstance().manifests()) {
        const QString id = identifier.toQString();
        if (!id.startsWith(QLatin1String(kModelPrefix)))
            continue;
        const int rank = id == QLatin1String("AutoDevelop.bf3ac.69") ? 3
                       : id == QLatin1String("AutoDevelop.c4c64.34") ? 2
                                                                     : 1;
        list.push_back({QStringLiteral("Lumeric"), id, rank, true});
    }
    list.push_back({QStringLiteral("Dovrel"), QLatin1String(kMethodBasic), 0, true});
    list.push_back({QStringLiteral("Pellard"), QLatin1String(kMethodPellard), -1, false});
    std::stable_sort(
        list.begin(), list.end(),
        [](const KXCoreStackAutoDevelopMethod& a, const KXCoreStackAutoDevelopMethod& b) { return a.rank > b.rank; });
    return list;
}

// Until finalize() has filled the list, basic is the answer. Otherwise the reference points into
// mSupportedMethods, which the next finalize() clears, so don't keep it across that call.
const KXCoreStackAutoDevelopMethod& KXCoreStackAutoDevelop::defaultMethod() const
{
    static const KXCoreStackAutoDevelopMethod kBasic {QStringLiteral("Dovrel"), QLatin1String(kMethodBasic), 0, true};
    return mSupportedMethods.empty() ? kBasic : mSupportedMethods.front();
}

// Prepares the object for the controller's image and must come before compute() can count on a
// method being set. The steps depend on their order: the supported list is needed for the default
// method at the end.
void KXCoreStackAutoDevelop::finalize(IKXCoreStackCtrlr* ctrlr)
{
    // The read-ahead reference has to be taken before supportsPellard() below, which may need the
    // document and would otherwise read the file itself. Once a read has been tried, it would be
    // of no use.
    if (auto* stack = dynamic_cast<KXCoreStackCtrlr*>(ctrlr); stack && !mReferenceDocTried)
        if (std::shared_ptr<KXCoreStackPellardReference> ahead = stack->takePellardReference())
            mReferenceAhead = std::move(ahead);
    const QString modelID = ctrlr->modelID();
    mSupportedMethods.clear();
    for (KXCoreStackAutoDevelopMethod& entry : methods())
        if (entry.method != QLatin1String(kMethodPellard) || supportsPellard(ctrlr->maxCPUs()))
            mSupportedMethods.push_back(std::move(entry));

    KXCoreFilterRAWDecodeStage2* raw = rawFilter();
    if (raw && raw->supportsKelvin()) {
        float kelvin = 0;
        float kelvinTint = 0;
        // Neutral isn't 0 on the Kelvin scale. The base of both Kelvin keys is what a relative
        // temperature and tint of 0 convert to, and applyAuto() blends from there; with a base of
        // 0 a lower amount would pull the temperature towards 0 K.
        raw->relativeToKelvinTempertureTint(0, 0, kelvin, kelvinTint);
        for (ValueKey& key : mValueKeys) {
            if (key.key == KXString(kKXDevelopTempKelvin))
                key.base = kelvin;
            else if (key.key == KXString(kKXDevelopTintKelvin))
                key.base = kelvinTint;
        }
    }
    // Values computed for another model ID don't apply here, so dropping the cached method makes
    // dirty() true and lets compute() run again. The offsets stay, as this doesn't count as a
    // change of method.
    if (mModelID != modelID) {
        mModelID = modelID;
        setCachedMethod(nullptr);
    }
    // An empty method means that none was chosen yet; a choice already made is left alone, even if
    // it isn't in the supported list.
    if (raw && CFStringGetLength(method()) == 0)
        raw->setAutoDevelopMethod(KXQtStringUtils::createCFStringSharedFromQString(defaultMethod().method).get());
}

// Asks the cheap questions first. The reference document is read, which can block on the file,
// just when the raw data can't vouch for a preview match itself.
bool KXCoreStackAutoDevelop::supportsPellard(int threads)
{
    KXCoreFilterRAWDecodeStage2* raw = rawFilter();
    IKXRawlixData* data = raw ? raw->rawData() : nullptr;
    if (!data || raw->isNonRaw())
        return false;
    if (data->supportsPreviewMatch())
        return true;
    return makePellardRefDoc(data, threads) != nullptr;
}

namespace {

QString photoPath(IKXRawlixData* data)
{
    KXRawFileSupport* file = data ? data->rawSupport() : nullptr;
    return file ? file->path() : QString();
}

/// The embedded preview of the photo at `path` that the Pellard method compares with, read with `options`.
int readPellardReference(const QString& path, __KXImageFormatOptions* options, int threads, KXDocPtr& reference)
{
    options->previewSize = {256, 256};
    KXImageFormatOptionsSetOrientation(options, KXMetaDataOrientation(0));
    KXImageFormatOptionsSetThreadCount(options, threads);
    KXImageFormatOptionsSetPreviewTypes(options, kKXImageFormatEmbeddedPreviewOnly | kKXImageFormatIgnoreXMPSidecar
                                                     | kKXImageFormatBySize);
    __KXDoc* doc = nullptr;
    const int status = KXImageFormatGetPreviews2(CFURL::fromPath(path).get(), options, nullptr, &doc);
    // Adopted before the status is looked at, so that a document handed back along with an error
    // is released too.
    reference = KXAdoptC(doc);
    return status;
}

} // namespace

/// A reference being read ahead: its file, its thread count, and the read's status with the document. Copies of a stack
/// share it; the last holder waits for the read to end.
struct KXCoreStackPellardReference {
    QString path;
    int threads = 0;
    // A shared_future, because several holders may call get(); a plain future gives its result
    // once.
    std::shared_future<std::pair<int, KXDocPtr>> read;
};

// Starts the read on a thread of its own and returns at once, or returns null without a path. The
// thread gets its own copy of the path and doesn't touch the raw data, which may thus go away
// meanwhile.
std::shared_ptr<KXCoreStackPellardReference> KXCoreStackAutoDevelop::readPellardReferenceAhead(IKXRawlixData* data,
                                                                                               int threads)
{
    QString path = photoPath(data);
    if (path.isEmpty())
        return nullptr;
    auto ahead = std::make_shared<KXCoreStackPellardReference>();
    ahead->path = path;
    ahead->threads = threads;
    // launch::async matters: the default policy may put the read off until get(), and nothing
    // would be gained. ahead->path is set earlier because the capture moves the path away.
    ahead->read = std::async(std::launch::async, [path = std::move(path), threads] {
        // The memory error stands if the options can't be created.
        std::pair<int, KXDocPtr> result {kKXErrMemory, nullptr};
        if (const KXImageFormatOptionsPtr options = KXImageFormatOptionsCreate())
            result.first = readPellardReference(path, options.get(), threads, result.second);
        return result;
    });
    return ahead;
}

// Returns a borrowed document that mReferenceDoc owns, or null. The file is tried once: a failed
// read is remembered as null and not repeated.
__KXDoc* KXCoreStackAutoDevelop::makePellardRefDoc(IKXRawlixData* data, int threads)
{
    if (mReferenceDocTried)
        return mReferenceDoc.get();
    const KXImageFormatOptionsPtr options = KXImageFormatOptionsCreate();
    const QString path = photoPath(data);
    if (!options || path.isEmpty())
        return nullptr;
    // Set after the checks above, so that a call without a path or options doesn't use up the one
    // attempt.
    mReferenceDocTried = true;
    const std::shared_ptr<KXCoreStackPellardReference> ahead = std::exchange(mReferenceAhead, nullptr);
    int status = kKXNoError;
    // The read-ahead result counts only for the same file and thread count; get() then waits for
    // it if need be. Otherwise the file is read here and the other result is let go.
    if (ahead && ahead->path == path && ahead->threads == threads) {
        std::tie(status, mReferenceDoc) = ahead->read.get();
    } else {
        status = readPellardReference(path, options.get(), threads, mReferenceDoc);
    }
    if (status != kKXNoError) {
        KX_LOGGED(status);
        mReferenceDoc = nullptr;
    }
    return mReferenceDoc.get();
}

// Does nothing while the cached values belong to the chosen method, so it can be called freely.
// Any failure returns before the method is cached, which leaves dirty() true for another try.
void KXCoreStackAutoDevelop::compute(IKXCoreStackCtrlr* ctrlr, __KXProgress* progress)
{
    if (!ctrlr || !enabled())
        return;
    bool methodChanged = false;
    if (mCachedMethod) {
        if (CFEqual(mCachedMethod.get(), method()))
            return;
        methodChanged = true;
    }
    // Held for the whole run, so that the values are cached under the method that produced them
    // even if the parameter changes meanwhile.
    const CFStringPtr identifier = CFStringPtr::retain(method());
    KXCoreFilterRAWDecodeStage2* raw = rawFilter();
    if (!raw) {
        KX_LOGGED(kKXErrBadParam);
        return;
    }
    // Offsets were measured against the old method's values and mean nothing for new ones. With
    // them gone, nothing ties the object to amount version 1, and it moves to version 2.
    if (methodChanged) {
        for (ValueInfo& info : mValueInfos)
            info.offset = 0;
        mAmountVersion = 2;
    }

    const CFMutableDictionaryPtr values = CFDictionary::make();
    int status = kKXNoError;
    if (CFEqual(identifier.get(), CFSTR("pellard")))
        status = computePellard(raw, progress, ctrlr->maxCPUs(), values.get());
    else if (CFEqual(identifier.get(), CFSTR("basic")))
        status = computeBasic(ctrlr, raw, progress, values.get());
    else
        status = computeAdvanced(ctrlr, raw, identifier.get(), progress, values.get());
    if (status != kKXNoError) {
        KX_LOGGED(status);
        return;
    }
    // A key the method didn't deliver becomes invalid, and applyAuto() leaves its parameter alone.
    // Pellard, for instance, gives no structure, dehaze or vibrance.
    for (size_t i = 0; i < mValueKeys.size() && i < mValueInfos.size(); ++i) {
        const CFStringRef key = mValueKeys[i].key.toCFString();
        mValueInfos[i].valid = values->contains(key);
        if (mValueInfos[i].valid)
            mValueInfos[i].value = values->get<float>(key);
    }
    setCachedMethod(identifier.get());
    mModelID = ctrlr->modelID();
    update();
}

// Tone and colour are both worked out from the same small image and land in the same dictionary,
// so the controller renders it once.
int KXCoreStackAutoDevelop::computeBasic(IKXCoreStackCtrlr* ctrlr, KXCoreFilterRAWDecodeStage2* raw, __KXProgress*,
                                         CFMutableDictionaryRef values)
{
    __KXImage* mip = nullptr;
    if (const int status = ctrlr->createGammaCorrectedAutoMip(mip); status != kKXNoError)
        return KX_LOGGED(status);
    const KXImagePtr image = KXAdoptC(mip);
    if (const int status = raw->computeAutoToneValues(image.get(), values); status != kKXNoError)
        return KX_LOGGED(status);
    if (const int status = raw->computeAutoColorValues(image.get(), values); status != kKXNoError)
        return KX_LOGGED(status);
    return kKXNoError;
}

// The method identifier is itself the model ID of the inference job. The job runs synchronously,
// so the provider holds its results when scheduleJobSync() returns.
int KXCoreStackAutoDevelop::computeAdvanced(IKXCoreStackCtrlr* ctrlr, KXCoreFilterRAWDecodeStage2* raw,
                                            CFStringRef method, __KXProgress*, CFMutableDictionaryRef values)
{
    const KXColorProfilePtr working = KXColorProfileCreateStandard(kKXColorProfileProPhoto22);
    __KXImage* mip = nullptr;
    if (const int status = ctrlr->createGammaCorrectedAutoMip(mip); status != kKXNoError)
        return KX_LOGGED(status);
    const KXImagePtr image = KXAdoptC(mip);
    const auto provider = KXMakeShared<KXCoreMLAutoDevelop>();
    provider->setInputImage(image.get());
    provider->setInputColorProfile(working.get());
    KXCoreMLInferenceJob job;
    job.setModelID(method);
    job.setProvider(provider.get());
    // A bias of 0 gives priority 100000, a bias of -10 gives 99990.
    job.setPriority(uint64_t(int64_t(int32_t(ctrlr->inferencePriorityBias() + 100000))));
    if (const int status = KXCoreMLInferenceService::sharedInstance().scheduleJobSync(job); status != kKXNoError)
        return KX_LOGGED(status);

    const float temperature = provider->temperatureRelative() + sDefaultTemperatureBias;
    const std::pair<CFStringRef, float> results[] = {
        {kKXDevelopExposure, provider->exposure()},
        {kKXDevelopContrast, provider->contrast() + sDefaultContrastBias},
        {kKXDevelopHilites, provider->highlights()},
        {kKXDevelopMidtones, provider->midtones() + sDefaultMidtonesBias},
        {kKXDevelopShadows, provider->shadows()},
        {kKXDevelopWhites, provider->whites()},
        {kKXDevelopBlacks, provider->blacks()},
        {kKXDevelopSaturation, provider->saturation()},
        {kKXDevelopVibrance, provider->vibrance() + sDefaultVibranceBias},
        {kKXDevelopStructure, provider->structure()},
        {kKXDevelopDehaze, provider->haze()},
        {kKXDevelopTemp, temperature},
        {kKXDevelopTint, provider->tintRelative()},
    };
    for (const auto& [key, value] : results)
        KXUtilsCFDictionarySetValueFloat(values, key, value);
    // Converted from the temperature with its bias already added, so the relative and the Kelvin
    // keys describe the same white balance.
    if (raw->supportsKelvin()) {
        float kelvin = 0;
        float kelvinTint = 0;
        raw->relativeToKelvinTempertureTint(temperature, provider->tintRelative(), kelvin, kelvinTint);
        KXUtilsCFDictionarySetValueFloat(values, kKXDevelopTempKelvin, kelvin);
        KXUtilsCFDictionarySetValueFloat(values, kKXDevelopTintKelvin, kelvinTint);
    }
    return kKXNoError;
}

// Solves for settings that make the raw render resemble the embedded preview. Missing data, a
// missing preview or a failed match isn't an error: the dictionary stays empty, and compute()
// marks all keys invalid.
int KXCoreStackAutoDevelop::computePellard(KXCoreFilterRAWDecodeStage2* raw, __KXProgress*, int threads,
                                           CFMutableDictionaryRef values)
{
    IKXRawlixData* data = raw->rawData();
    if (!data)
        return kKXNoError;
    __KXDoc* doc = makePellardRefDoc(data, threads);
    KXRawFileSupport* file = data->rawSupport();
    if (!doc || !file)
        return kKXNoError;

    KXMetaDataOrientation orientation = KXMetaDataOrientation(1);
    if (__KXMetaData* metadata = KXDocGetMetaData(doc))
        KXMetaDataGetOrientation(metadata, &orientation);
    KXImagePtr preview = KXRetainC(KXDocGetBestPreview(doc));
    if (!preview)
        return kKXNoError;

    // The smaller ratio fits both sides into 256: 1024 x 512 gives min(0.25, 0.5) = 0.25, hence
    // 256 x 128. Smaller previews aren't enlarged.
    const double scale = std::min(256.0 / preview->width(), 256.0 / preview->height());
    if (scale < 1.0) {
        __KXImage* scaled = nullptr;
        if (const int status = KXImageCreateScaledImage2(preview.get(), scale, threads, kKXBlitModeBicubic, &scaled);
            status != kKXNoError)
            return KX_LOGGED(status);
        preview = KXAdoptC(scaled);
    }
    const KXColorProfilePtr srgb = KXColorProfileCreateStandard(kKXColorProfileSRGB);
    const KXColorProfilePtr working = KXColorProfileCreateStandard(kKXColorProfileProPhoto22);
    if (const int status = KXColorProfileConvertProfile2(srgb.get(), working.get(), preview.get(), preview.get(),
                                                         preview->bounds(), threads, KXRenderingIntent(2));
        status != kKXNoError)
        return KX_LOGGED(status);
    // EXIF orientation 6 asks for a clockwise turn for display and 8 for a counterclockwise one.
    // The turns here are the reverse, which takes an upright picture back to the stored
    // orientation. Mirrored orientations (2, 4, 5, 7) get no turn.
    KXCoreRotateDirection turn = kKXCoreRotateNone;
    switch (int(orientation)) {
    case 3: turn = kKXCoreRotate180; break;
    case 6: turn = kKXCoreRotate90CCW; break;
    case 8: turn = kKXCoreRotate90CW; break;
    default: break;
    }
    if (turn != kKXCoreRotateNone) {
        __KXImage* rotated = nullptr;
        if (const int status = KXImageCreateRotatedImage(preview.get(), turn, &rotated); status != kKXNoError)
            return KX_LOGGED(status);
        preview = KXAdoptC(rotated);
    }

    const QImage reference = KXQtImageUtils::createQImageFromKXImage(preview.get());
    ImageMatch matcher;
    matcher.threadCount = threads;
    // The steps run left to right and stop at the first that fails, so a later one can rely on
    // those before it.
    const bool matched = matcher.load(file->path(), reference, 0) && matcher.setup(false) && matcher.matchColor()
                      && matcher.matchTone() && matcher.matchSaturation();
    if (!matched)
        return kKXNoError;
    const KXRawProcessParams solved = matcher.rawProxyBuilder()->processParams();
    float kelvin = 0;
    float kelvinTint = 0;
    matcher.rawProxyBuilder()->wbToKelvinTint(kelvin, kelvinTint);

    // Baselines are taken off so that the keys hold the difference from the raw proxy's own
    // starting point; without a proxy they count as 0. A solved exposure of 0.5 with a baseline of
    // 0.1 gives (0.5 - 0.1) * 5 = 2.
    const KXRawProxyBuilder* proxy = raw->rawProxy();
    const float exposureBaseline = proxy ? proxy->exposureBaseline() : 0;
    const float shadowsBaseline = proxy ? proxy->shadowsBaseline() : 0;
    float temperature = 0;
    float tint = 0;
    raw->relativeTempTintFromKelvinTempTint(kelvin, kelvinTint, temperature, tint);
    KXUtilsCFDictionarySetValueFloat(values, kKXDevelopExposure, (solved.exposure - exposureBaseline) * 5.0f);
    KXUtilsCFDictionarySetValueFloat(values, kKXDevelopContrast, solved.contrast);
    KXUtilsCFDictionarySetValueFloat(values, kKXDevelopBlacks, solved.blacks);
    KXUtilsCFDictionarySetValueFloat(values, kKXDevelopWhites, solved.whites);
    KXUtilsCFDictionarySetValueFloat(values, kKXDevelopShadows, solved.shadows - shadowsBaseline);
    KXUtilsCFDictionarySetValueFloat(values, kKXDevelopHilites, solved.highlights);
    KXUtilsCFDictionarySetValueFloat(values, kKXDevelopMidtones, solved.midtones);
    KXUtilsCFDictionarySetValueFloat(values, kKXDevelopSaturation, solved.saturation);
    KXUtilsCFDictionarySetValueFloat(values, kKXDevelopTempKelvin, kelvin);
    KXUtilsCFDictionarySetValueFloat(values, kKXDevelopTintKelvin, kelvinTint);
    KXUtilsCFDictionarySetValueFloat(values, kKXDevelopTemp, temperature);
    KXUtilsCFDictionarySetValueFloat(values, kKXDevelopTint, tint);
    return kKXNoError;
}

KXCoreFilter* KXCoreStackAutoDevelop::filterOf(const ValueKey& key) const
{
    KXCoreStackItem* item = key.inRawFilter ? mRawItem.get() : mColorItem.get();
    return item ? item->filter() : nullptr;
}

// Decides whether a key may be driven now, and with what strength. Colour keys take part only in
// white-balance mode 1, so a white balance set otherwise isn't overwritten. The group's amount is
// multiplied by the overall one: 0.8 and 0.5 give 0.4. When the answer is false, amount isn't
// written.
bool KXCoreStackAutoDevelop::applicable(size_t index, float& amount) const
{
    if (index >= mValueInfos.size() || !mValueInfos[index].valid || !mRawItem)
        return false;
    const ValueKey& key = mValueKeys[index];
    const int whiteBalance = mRawItem->paramInt(kKXDevelopWhiteBalance);
    if (whiteBalance != 1 && !key.isTone)
        return false;
    const float all = mRawItem->paramFloat(kKXDevelopAutoDevelopAmount);
    amount = (key.isTone ? mRawItem->paramFloat(kKXDevelopAutoDevelopToneAmount)
                         : mRawItem->paramFloat(kKXDevelopAutoDevelopColorAmount))
           * all;
    return true;
}

// The offset of the tracked key is taken from its current parameter first. In the other order
// applyAuto() would overwrite the manual change with the value from the old offset.
void KXCoreStackAutoDevelop::update()
{
    if (!mRawItem || !mColorItem) {
        KX_LOGGED(kKXErrBadParam);
        return;
    }
    if (!enabled())
        return;
    if (mTrackingKey && mCachedMethod)
        updateOffsets();
    applyAuto();
}

// Writes the cached values again without reading an offset back from the filters.
void KXCoreStackAutoDevelop::applyInfo()
{
    if (mCachedMethod)
        applyAuto();
}

int KXCoreStackAutoDevelop::applyAuto()
{
    for (size_t i = 0; i < mValueKeys.size(); ++i) {
        float k = 0;
        if (!applicable(i, k))
            continue;
        const ValueKey& key = mValueKeys[i];
        const ValueInfo& info = mValueInfos[i];
        float x = 0;
        // With base 0, value 40, offset 10 and k 0.5, version 1 gives (10 + 40) * 0.5 = 25,
        // version 2 gives 40 * 0.5 + 10 = 30. Version 1 scales the offset with the amount, version
        // 2 adds it in full, so a stored offset must be used with the version it was made for.
        if (mAmountVersion == 1)
            x = k > 0 ? (info.offset + info.value) * k + std::max(1 - k, 0.0f) * key.base : info.offset + key.base;
        else
            x = (info.value - key.base) * k + key.base + info.offset;
        if (x > key.maximum)
            x = key.maximum;
        else if (x < key.minimum)
            x = key.minimum;
        filterOf(key)->setParamFloat(key.key.toCFString(), x);
    }
    return kKXNoError;
}

// The inverse of applyAuto() for the tracked key: it finds the offset that yields the current
// parameter. In the example there, a current value of 30 gives 30 - 0 - 40 * 0.5 = 10 in version
// 2. If the key can't be driven now, its offset stays.
int KXCoreStackAutoDevelop::updateOffsets()
{
    for (size_t i = 0; i < mValueKeys.size(); ++i) {
        const ValueKey& key = mValueKeys[i];
        if (!CFEqual(key.key.toCFString(), mTrackingKey.get()))
            continue;
        float k = 0;
        if (!applicable(i, k))
            continue;
        KXCoreFilter* filter = filterOf(key);
        const float current = filter->paramFloat(key.key.toCFString());
        const ValueInfo& info = mValueInfos[i];
        float offset = 0;
        // Version 1 divides by the amount, so an amount of 0 needs the second form, which matches
        // the one in applyAuto().
        if (mAmountVersion == 1)
            offset = k > 0 ? float((double(current) - (double(key.base) * (1.0 - k) + double(k) * info.value)) / k)
                           : current - key.base;
        else
            offset = current - key.base - (info.value - key.base) * k;
        mValueInfos[i].offset = offset;
        return kKXNoError;
    }
    return kKXNoError;
}

// Takes the snapshot that applyBefore() restores. It is taken once, so switching on again keeps
// the first one. Both items must be set.
void KXCoreStackAutoDevelop::setupBefore()
{
    if (mSavedBefore)
        return;
    mSavedBefore = true;
    for (ValueKey& key : mValueKeys)
        key.saved = (key.inRawFilter ? mRawItem.get() : mColorItem.get())->paramFloat(key.key.toCFString());
    mSavedWhiteBalanceMode = mRawItem->paramInt(kKXDevelopWhiteBalance);
}

// Without a snapshot, as when auto develop was already on in a loaded archive, the keys go back to
// their bases and white balance to as shot.
int KXCoreStackAutoDevelop::applyBefore()
{
    for (const ValueKey& key : mValueKeys)
        filterOf(key)->setParamFloat(key.key.toCFString(), mSavedBefore ? key.saved : key.base);
    rawFilter()->setParamInt(kKXDevelopWhiteBalance,
                             mSavedBefore ? mSavedWhiteBalanceMode : kKXEffectsWhiteBalanceAsShot);
    return kKXNoError;
}

// wasOn is read before the flag changes, and the snapshot is taken before the white-balance mode
// is replaced; otherwise the saved mode would be the automatic default. Switching on computes
// nothing, which is left to compute().
void KXCoreStackAutoDevelop::setEnabled(bool on)
{
    KXCoreFilterRAWDecodeStage2* raw = rawFilter();
    const bool wasOn = enabled();
    if (!on && wasOn)
        applyBefore();
    if (on && !wasOn) {
        setupBefore();
        raw->setParamInt(kKXDevelopWhiteBalance, sDefaultWhiteBalanceMode);
    }
    raw->setEnableAutoDevelop(on);
}

// Clears the manual offsets and returns to the default method. The cached method stays, so new
// values are computed only if the default differs from it.
void KXCoreStackAutoDevelop::reset()
{
    for (ValueInfo& info : mValueInfos)
        info.offset = 0;
    KXCoreFilterRAWDecodeStage2* raw = rawFilter();
    raw->setAutoDevelopMethod(KXQtStringUtils::createCFStringSharedFromQString(defaultMethod().method).get());
    raw->setParamInt(kKXDevelopWhiteBalance, enabled() ? sDefaultWhiteBalanceMode : int(kKXEffectsWhiteBalanceAsShot));
}

// Names the key whose manual changes update() turns into an offset; null ends the tracking.
void KXCoreStackAutoDevelop::setTrackingKey(CFStringRef key)
{
    mTrackingKey = CFStringPtr::retain(key);
}

void KXCoreStackAutoDevelop::setCachedMethod(CFStringRef method)
{
    mCachedMethod = CFStringPtr::retain(method);
}

// Follows a renamed image. Otherwise finalize() would see an unknown ID and throw away values that
// still fit.
int KXCoreStackAutoDevelop::makeUnique(const QString& oldID, const QString& newID)
{
    if (mModelID == oldID)
        mModelID = newID;
    return kKXNoError;
}

int KXCoreStackAutoDevelop::createValuesDict(const std::vector<ValueInfo>& infos, CFMutableDictionaryRef& values) const
{
    CFMutableDictionaryPtr made = CFDictionary::make();
    for (size_t i = 0; i < std::min(infos.size(), mValueKeys.size()); ++i)
        if (infos[i].valid)
            made->set(mValueKeys[i].key.toCFString(),
                      CFDictionary::make({{kKeyValue, infos[i].value}, {kKeyOffset, infos[i].offset}}));
    // The caller receives the one reference and must release it.
    values = made.detach();
    return kKXNoError;
}

// A key without an entry becomes invalid, which mirrors how createValuesDict() leaves invalid keys
// out.
int KXCoreStackAutoDevelop::loadValuesDict(CFDictionaryRef values)
{
    for (size_t i = 0; i < std::min(mValueInfos.size(), mValueKeys.size()); ++i) {
        const CFDictionaryRef entry = KXUtilsCFDictionaryGetCFDictionary(values, mValueKeys[i].key.toCFString());
        mValueInfos[i].valid = entry != nullptr;
        if (entry) {
            mValueInfos[i].value = KXUtilsCFDictionaryGetValueFloat(entry, kKeyValue);
            mValueInfos[i].offset = KXUtilsCFDictionaryGetValueFloat(entry, kKeyOffset);
        }
    }
    return kKXNoError;
}

// Adds nothing when no values are cached. Otherwise just the cached method's values are written,
// even if another method is chosen by now.
int KXCoreStackAutoDevelop::createInfo(CFMutableDictionaryRef info) const
{
    if (!mCachedMethod)
        return kKXNoError;
    CFMutableDictionaryRef values = nullptr;
    if (const int status = createValuesDict(mValueInfos, values); status != kKXNoError)
        return KX_LOGGED(status);
    const CFDictionaryPtr held = CFDictionaryPtr::adopt(values);
    info->set(kKeyImageID, KXQtStringUtils::createCFStringSharedFromQString(mModelID));
    const CFMutableDictionaryPtr methods = CFDictionary::make();
    methods->set(mCachedMethod.get(), held);
    info->set(kKeyMethods, methods);
    info->set(kKeyAmountVersion, mAmountVersion);
    return kKXNoError;
}

int KXCoreStackAutoDevelop::loadInfo(CFDictionaryRef info)
{
    setCachedMethod(nullptr);
    KXCoreFilterRAWDecodeStage2* raw = rawFilter();
    if (info) {
        int autoTone = 0;
        // Of the old tone modes, 1 becomes basic and 2 Pellard; any other number switches auto
        // develop off and leaves the method as it is.
        if (KXUtilsCFDictionaryGetValueIntIfPresent(info, kLegacyAutoTone, &autoTone)) {
            raw->setEnableAutoDevelop(autoTone == 1 || autoTone == 2);
            if (autoTone == 1)
                raw->setAutoDevelopMethod(CFSTR("basic"));
            else if (autoTone == 2)
                raw->setAutoDevelopMethod(CFSTR("pellard"));
        }
        float fade = 0;
        if (KXUtilsCFDictionaryGetValueFloatIfPresent(info, kLegacyAutoToneFade, &fade))
            raw->setAutoDevelopAmount(fade);
        int whiteBalance = 0;
        if (KXUtilsCFDictionaryGetValueIntIfPresent(info, kLegacyWhiteBalance, &whiteBalance))
            raw->setParamInt(kKXDevelopWhiteBalance, whiteBalance);
        bool autoColor = false;
        // Comes after the stored white-balance mode on purpose: automatic colour wins when both
        // are present.
        if (KXUtilsCFDictionaryGetValueBoolIfPresent(info, kLegacyAutoColor, &autoColor) && autoColor)
            raw->setParamInt(kKXDevelopWhiteBalance, kKXEffectsWhiteBalanceAuto);
    }

    // Read after the legacy part, which may have just set the method. Values are loaded for this
    // method alone; if there are none, the cache stays empty and compute() has to run.
    const CFStringRef current = method();
    const CFDictionaryRef methods = KXUtilsCFDictionaryGetCFDictionary(info, kKeyMethods);
    if (methods && CFStringGetLength(current) > 0)
        if (const CFDictionaryRef values = KXUtilsCFDictionaryGetCFDictionary(methods, current)) {
            if (const int status = loadValuesDict(values); status != kKXNoError)
                return KX_LOGGED(status);
            setCachedMethod(current);
        }
    // finalize() compares this ID with the controller's and keeps the loaded values only if they
    // match.
    if (const CFStringRef imageID = KXUtilsCFDictionaryGetValueCFStringRef(info, kKeyImageID))
        mModelID = KXQtStringUtils::createQStringFromCFStringRef(imageID);
    // An archive without a version uses the version 1 formula, in which the offset is scaled with
    // the amount.
    if (CFDictionaryContainsKey(info, kKeyAmountVersion))
        KXUtilsCFDictionaryGetValueIntIfPresent(info, kKeyAmountVersion, &mAmountVersion);
    else
        mAmountVersion = 1;
    return kKXNoError;
}
