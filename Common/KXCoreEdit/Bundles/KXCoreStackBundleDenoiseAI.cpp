/*
 * Removes noise and blur from a photo with machine-learning models, first as a preview and then
 * for good. An adjustment begins with beginAdjustment, which sets up the source, the output and
 * the progress. Each preview render schedules a job for the visible part and shows the newest
 * result loaded so far, without waiting. applyAdjustment runs the model on the whole photo,
 * replaces the controller's base chroma pixels and ends the adjustment. Finished pixels can be
 * cached under a key made from the settings, so that a later apply can skip the model.
 */
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleDenoiseAI.h"

#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleKind.h"
#include "Common/KXCoreEdit/Bundles/PCModel.h"
#include "Common/KXCoreEdit/Controllers/IKXCoreStackDocCtrlr.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackBundleParams.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackCtrlr.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackCachedItem.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackItem.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackMips.h"
#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Engine/KXCorePixelCreator.h"
#include "Common/KXCoreImage/Engine/KXCorePixelJob.h"
#include "Common/KXCoreImage/Engine/KXCorePixelPair.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreStackCreateImageParams.h"
#include "Common/KXCoreImage/Filters/Detail/KXCoreFilterDenoiseAI.h"
#include "Common/KXCoreImage/GPU/KXCoreRotateParams.h"
#include "Common/KXCoreML/Features/KXCoreMLDenoise.h"
#include "Common/KXCoreML/Features/KXCoreMLDenoiseOutput.h"
#include "Common/KXCoreML/Features/KXCoreMLDenoiseSource.h"
#include "Common/KXCoreML/Inference/KXCoreMLInferenceJob.h"
#include "Common/KXCoreML/Inference/KXCoreMLInferenceService.h"
#include "Common/KXServices/ImageCache/KXPhotoSettingsCacheMgr.h"
#include "Common/Utilities/KXQtPath.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXLog.h"
#include "Platform/Core/KXProgress.h"
#include "Platform/Foundation/CFDictionary.h"
#include "Platform/Foundation/CFString.h"
#include "Platform/Rawlix/KXDocRawData.h"

#include <atomic>
#include <chrono>

namespace {

// Shared by all bundles of the process and read by the constructor and reset(); atomic, so that it
// can be set from another thread.
std::atomic<bool> sDefaultEnableState = false;
// Style 2 falls to the last case of lumaAmountForStyle and so gives a full luma amount of 1.0.
std::atomic<int32_t> sDefaultStyle = 2;

constexpr CFStringRef kDenoiseModelID = CFSTR("denoise_model_id");
constexpr CFStringRef kDeblurModelID = CFSTR("deblur_model_id");
constexpr CFStringRef kAutoLuma = CFSTR("auto_luma");
constexpr CFStringRef kChromaCacheKey = CFSTR("denoise_chroma_cache_key");
/// Written by older versions: the denoise version less one.
constexpr CFStringRef kOldModelID = CFSTR("model_id");

const QString kAfterMipsName = QStringLiteral("KXCoreStackBundleDenoiseAI");
const QString kRenderID = QStringLiteral("Denoise");

/// Interactive jobs go before the job of an apply.
constexpr uint64_t kInteractivePriority = 200000;
constexpr uint64_t kApplyPriority = 100000;

/// The base pixels are replaced next: their CPU copy goes, unless it is the only one, which the replacement needs.
void purgeChromaCPUPixels(KXCoreStackCtrlr* ctrlr)
{
    KXCoreStackMips* mips = ctrlr->chromaMips();
    if (mips && mips->pixelPair() && mips->pixelPair()->hasTexture())
        mips->pixelPair()->purgeCPUPixels();
}

QString number(float value)
{
    // Nine significant digits tell any two floats apart, so different amounts give different cache
    // keys: 0.1f is written as 0.100000001.
    return QString::number(double(value), 'g', 9);
}

} // namespace

const KXCoreStackBundleKind KXCoreStackBundleDenoiseAI::kKind {
    .classIDs = {PCModel::kBundleDenoiseAI},
    .className = "KXCoreStackBundleDenoiseAI",
    .items = {{"KXCoreFilterDenoiseAI"}},
};
KX_REGISTER_BUNDLE(KXCoreStackBundleDenoiseAI);

KXCoreStackBundleDenoiseAI::KXCoreStackBundleDenoiseAI()
{
    setDeblurID(kKXCoreMLDeblurIDNone);
    setEnabled(sDefaultEnableState);
}

KXCoreStackBundleDenoiseAI::~KXCoreStackBundleDenoiseAI()
{
    // The inference service is shared by all bundles, so the jobs of this one have to be cancelled
    // before it goes.
    cancelAdjustment();
}

void KXCoreStackBundleDenoiseAI::setDefaultEnableState(bool enabled)
{
    sDefaultEnableState = enabled;
}

bool KXCoreStackBundleDenoiseAI::defaultEnableState()
{
    return sDefaultEnableState;
}

KXCoreStackBundleDenoiseAI::Style KXCoreStackBundleDenoiseAI::getDefaultStyle()
{
    return sDefaultStyle;
}

void KXCoreStackBundleDenoiseAI::setDefaultStyle(Style style)
{
    sDefaultStyle = style;
}

float KXCoreStackBundleDenoiseAI::lumaAmountForStyle(Style style)
{
    // Style 0 gives 0.5 and style 1 gives 0.7; any other number counts as the strongest.
    return style == 0 ? 0.5f : style == 1 ? 0.7f : 1.0f;
}

KXCoreStackCtrlr* KXCoreStackBundleDenoiseAI::controller() const
{
    // Null outside a stack and also for a controller of another class, so callers have to check
    // before they use it.
    return dynamic_cast<KXCoreStackCtrlr*>(stackCtrlr());
}

KXCoreFilterDenoiseAI* KXCoreStackBundleDenoiseAI::blendFilter() const
{
    const KXCoreStackItem* item = blendStackItem();
    return item ? dynamic_cast<KXCoreFilterDenoiseAI*>(item->filter()) : nullptr;
}

float KXCoreStackBundleDenoiseAI::itemFloat(CFStringRef key) const
{
    const KXCoreStackItem* item = blendStackItem();
    // Without a blend item the amount reads as 0 and a new one is dropped silently, which also
    // holds for the named getters and setters below.
    return item ? item->paramFloat(key) : 0.0f;
}

void KXCoreStackBundleDenoiseAI::setItemFloat(CFStringRef key, float value)
{
    if (KXCoreStackItem* item = blendStackItem())
        item->setParamFloat(key, value);
}

float KXCoreStackBundleDenoiseAI::noiseLumaAmount() const
{
    return itemFloat(kKXDenoiseAILumaAmount);
}
void KXCoreStackBundleDenoiseAI::setNoiseLumaAmount(float amount)
{
    setItemFloat(kKXDenoiseAILumaAmount, amount);
}
float KXCoreStackBundleDenoiseAI::noiseColorAmount() const
{
    return itemFloat(kKXDenoiseAIColorAmount);
}
void KXCoreStackBundleDenoiseAI::setNoiseColorAmount(float amount)
{
    setItemFloat(kKXDenoiseAIColorAmount, amount);
}
float KXCoreStackBundleDenoiseAI::noiseDetailAmount() const
{
    return itemFloat(kKXDenoiseAIDetailAmount);
}
void KXCoreStackBundleDenoiseAI::setNoiseDetailAmount(float amount)
{
    setItemFloat(kKXDenoiseAIDetailAmount, amount);
}
float KXCoreStackBundleDenoiseAI::deblurAmount() const
{
    return itemFloat(kKXDenoiseAIDeblurAmount);
}
void KXCoreStackBundleDenoiseAI::setDeblurAmount(float amount)
{
    setItemFloat(kKXDenoiseAIDeblurAmount, amount);
}
float KXCoreStackBundleDenoiseAI::microSharpenAmount() const
{
    return itemFloat(kKXDenoiseAIMicroSharpenAmount);
}
void KXCoreStackBundleDenoiseAI::setMicroSharpenAmount(float amount)
{
    setItemFloat(kKXDenoiseAIMicroSharpenAmount, amount);
}

void KXCoreStackBundleDenoiseAI::resolveAndInvalidate(bool denoiseChanged)
{
    // The flag tells which ID was just set and so which resolver gets the pair. The effect image
    // goes afterwards, as it was made with the former IDs.
    if (denoiseChanged)
        KXCoreMLDenoise::resolveDenoise(mDenoiseID, mDeblurID);
    else
        KXCoreMLDenoise::resolveDeblur(mDenoiseID, mDeblurID);
    invalidateEffectImage();
}

void KXCoreStackBundleDenoiseAI::setDenoiseID(KXCoreMLDenoiseID id)
{
    // An unchanged ID keeps the effect image and causes no new render.
    if (id == mDenoiseID)
        return;
    mDenoiseID = id;
    resolveAndInvalidate(true);
}

void KXCoreStackBundleDenoiseAI::setDeblurID(KXCoreMLDeblurID id)
{
    if (id == mDeblurID)
        return;
    mDeblurID = id;
    resolveAndInvalidate(false);
}

void KXCoreStackBundleDenoiseAI::setAutoLuma(bool autoLuma)
{
    mAutoLuma = autoLuma;
    // Turning the mode on replaces the present amount with the default style's; turning it off
    // leaves the amount as it stands.
    if (autoLuma)
        setNoiseLumaAmount(lumaAmountForStyle(getDefaultStyle()));
}

KXCFAImageInfoPattern KXCoreStackBundleDenoiseAI::pattern() const
{
    return mSource ? mSource->pattern() : kKXCFAPatternRGB;
}

void KXCoreStackBundleDenoiseAI::setDenoiseSource(KXCoreMLDenoiseSource* source)
{
    mSource = KXRetain(source);
}

void KXCoreStackBundleDenoiseAI::setDenoiseOutput(KXCoreMLDenoiseOutput* output)
{
    mOutput = KXRetain(output);
}

void KXCoreStackBundleDenoiseAI::resetModelDefaults()
{
    // With neither model chosen there is nothing to set defaults for, and the amounts stay.
    if (mDenoiseID == kKXCoreMLDenoiseIDNone && mDeblurID == kKXCoreMLDeblurIDNone)
        return;
    // Deblurring alone: the noise amounts go to 0, and automatic luma goes off so that it doesn't
    // claim an amount of its own.
    if (mDenoiseID == kKXCoreMLDenoiseIDNone) {
        mAutoLuma = false;
        setNoiseLumaAmount(0);
        setNoiseDetailAmount(0);
        setNoiseColorAmount(0);
        setDeblurAmount(1.0f);
        return;
    }
    mAutoLuma = true;
    setNoiseLumaAmount(lumaAmountForStyle(getDefaultStyle()));
    setNoiseColorAmount(1.0f);
    if (mDeblurID == kKXCoreMLDeblurIDNone) {
        // The split lies between IDs 4 and 5: ID 4 gets detail 0.5 and no micro sharpening, ID 5
        // gets 0.25 of each.
        const bool early = mDenoiseID < 5;
        setNoiseDetailAmount(early ? 0.5f : 0.25f);
        setMicroSharpenAmount(early ? 0.0f : 0.25f);
        setDeblurAmount(0);
    } else {
        // With both models on, the deblurring takes the place of the detail amount. Micro
        // sharpening keeps its value in this branch.
        setNoiseDetailAmount(0);
        setDeblurAmount(1.0f);
    }
}

int KXCoreStackBundleDenoiseAI::reset()
{
    KX_TRY(KXCoreStackBundle::reset());
    setEnabled(sDefaultEnableState);
    setDenoiseID(kKXCoreMLDenoiseIDAny);
    setDeblurID(kKXCoreMLDeblurIDNone);
    // Comes last, since the defaults depend on the IDs as the two setters have left them.
    resetModelDefaults();
    return kKXNoError;
}

int KXCoreStackBundleDenoiseAI::resetName(KXCoreStackResetNameParams& params)
{
    if (params.name == kDetailsHighNoise) {
        // The model to switch off is set first, so that the wanted one is resolved against the new
        // pair and not against an ID left from before. The next branch does the same the other way
        // round.
        setDeblurID(kKXCoreMLDeblurIDNone);
        setDenoiseID(kKXCoreMLDenoiseIDAny);
    } else if (params.name == kDetailsDeblur) {
        setDenoiseID(kKXCoreMLDenoiseIDNone);
        setDeblurID(kKXCoreMLDeblurIDAny);
    } else if (params.name == kDetailsHighNoiseDeblur) {
        setDenoiseID(kKXCoreMLDenoiseIDAny);
        setDeblurID(kKXCoreMLDeblurIDAny);
    } else {
        return KXCoreStackBundle::reset();
    }
    resetModelDefaults();
    return kKXNoError;
}

int KXCoreStackBundleDenoiseAI::initWithBundleInfo(KXCoreStackBundleInfo* info)
{
    KX_TRY(KXCoreStackBundle::initWithBundleInfo(info));
    // The defaults are written to the blend item's parameters, so they follow the base's set-up:
    // without an item they would be lost.
    resetModelDefaults();
    return kKXNoError;
}

int KXCoreStackBundleDenoiseAI::createInfo(IKXCoreStackCreateArchiveDelegate* delegate, CFMutableDictionaryPtr& info)
{
    KX_TRY(KXCoreStackBundle::createInfo(delegate, info));
    info->set(kDenoiseModelID, int32_t(mDenoiseID));
    info->set(kDeblurModelID, int32_t(mDeblurID));
    info->set(kAutoLuma, mAutoLuma);
    // The key names an entry in one photo's cache, so it goes into that photo's settings and not
    // into other archives.
    if (isPhotoSettingsContext(delegate) && !mChromaCacheKey.isEmpty())
        info->set(kChromaCacheKey, CFString::make(mChromaCacheKey));
    return kKXNoError;
}

void KXCoreStackBundleDenoiseAI::readArchiveKeys(CFDictionaryRef info)
{
    // Cleared first, so that an archive without a key doesn't leave the bundle pointing to the
    // pixels of its former settings.
    mChromaCacheKey.clear();
    if (const CFStringRef key = info->get<CFStringRef>(kChromaCacheKey))
        mChromaCacheKey = key->toQString();
    if (info->contains(kOldModelID)) {
        // The old number counts from one lower: a stored 3 becomes denoise ID 4. Those archives
        // know no deblurring.
        mDenoiseID = info->get<int32_t>(kOldModelID, 0) + 1;
        mDeblurID = kKXCoreMLDeblurIDNone;
    }
    // Read after the old key, so that the newer one wins when an archive has both. The IDs are
    // assigned directly, without the setters, and stay as archived.
    if (info->contains(kDenoiseModelID))
        mDenoiseID = info->get<int32_t>(kDenoiseModelID, mDenoiseID);
    if (info->contains(kDeblurModelID))
        mDeblurID = info->get<int32_t>(kDeblurModelID, mDeblurID);
    // Set directly, because setAutoLuma(true) would replace the luma amount from the archive with
    // the default style's.
    mAutoLuma = info->get<bool>(kAutoLuma, false);
}

int KXCoreStackBundleDenoiseAI::loadInfo(IKXCoreStackLoadArchiveDelete* delegate, CFDictionaryRef info)
{
    KX_TRY(KXCoreStackBundle::loadInfo(delegate, info));
    if (info)
        readArchiveKeys(info);
    return kKXNoError;
}

int KXCoreStackBundleDenoiseAI::reloadInfo(CFDictionaryRef info)
{
    KX_TRY(KXCoreStackBundle::reloadInfo(info));
    if (info)
        readArchiveKeys(info);
    // The controller is told last, when the new IDs and the key are in place, as it may look at
    // them while it responds. A plain load doesn't tell it.
    if (IKXCoreStackCtrlr* ctrlr = stackCtrlr())
        ctrlr->changedChromaPixels();
    return kKXNoError;
}

int KXCoreStackBundleDenoiseAI::copyPixels(KXCoreStackNode* source, const KXCoreStackCopyParams& params)
{
    KX_TRY(KXCoreStackBundle::copyPixels(source, params));
    // A node of another class has only the base's pixels to give, which isn't an error.
    auto* other = dynamic_cast<KXCoreStackBundleDenoiseAI*>(source);
    if (!other)
        return kKXNoError;
    if (other->isAdjustable())
        KX_TRY(copyDenoiseState(other));
    // Copied here as well for a source with no adjustment under way, which skips copyDenoiseState.
    mChromaCacheKey = other->mChromaCacheKey;
    return kKXNoError;
}

int KXCoreStackBundleDenoiseAI::addCachedItems(KXCoreStackCachedItemGroup& items) const
{
    KX_TRY(KXCoreStackBundle::addCachedItems(items));
    // A bundle that is switched off doesn't report its entry, even though it still holds the key.
    if (enabled() && !mChromaCacheKey.isEmpty())
        items.add(mChromaCacheKey);
    return kKXNoError;
}

int KXCoreStackBundleDenoiseAI::rotate(const KXCoreRotateParams& params)
{
    KX_TRY(KXCoreStackBundle::rotate(params));
    KXCoreStackCtrlr* ctrlr = controller();
    if (!params.rotateCachedItems || !enabled() || !ctrlr || ctrlr->disableNoiseAndSharpen() || !ctrlr->chromaMips())
        return kKXNoError;
    // The orientation is part of the key, so the entry for the old orientation no longer matches
    // after a turn.
    const QString key = createChromaCacheKey(params.toOrientation);
    if (key.isEmpty())
        return kKXNoError;
    // Turning back to an earlier orientation finds its entry, and taking over the key is enough.
    // Otherwise the present pixels are written under the new key, unless an adjustment is open or
    // the controller doesn't cache pixels.
    if (KXPhotoSettingsCacheMgr::sharedInstance()->exists(ctrlr->modelID(), key)) {
        mChromaCacheKey = key;
    } else if (ctrlr->chromaMips()->pixelPair() && ctrlr->cachePixels() && !isAdjustable()) {
        saveCachedChromaPixelPair(ctrlr->chromaMips()->pixelPair(), true, params.toOrientation);
    }
    return kKXNoError;
}

int KXCoreStackBundleDenoiseAI::updateParams(KXCoreMLDenoiseParams& params) const
{
    const KXCoreFilterDenoiseAI* filter = blendFilter();
    // Succeeds with `params` untouched, so the caller goes on with the defaults of the struct.
    if (!filter)
        return kKXNoError;
    // Micro sharpening isn't among the parameters handed to the model; createChromaCacheKey adds
    // it by itself.
    params.denoiseID = mDenoiseID;
    params.deblurID = mDeblurID;
    params.noiseLumaAmount = filter->noiseLumaAmount();
    params.noiseColorAmount = filter->noiseColorAmount();
    params.noiseDetailAmount = filter->noiseDetailAmount();
    params.deblurAmount = filter->deblurAmount();
    return kKXNoError;
}

QString KXCoreStackBundleDenoiseAI::createChromaCacheKey(KXMetaDataOrientation orientation)
{
    KXCoreStackCtrlr* ctrlr = controller();
    KXCoreStackMips* mips = ctrlr ? ctrlr->chromaMips() : nullptr;
    KXCorePixelPair* pair = mips ? mips->pixelPair() : nullptr;
    // An empty key tells callers that the cache can't be used; they go on without it and don't
    // fail.
    if (!pair) {
        KX_LOGGED(kKXErrNoObject);
        return {};
    }
    const _KXRect bounds = pair->bounds();
    KXCoreMLDenoiseParams params;
    if (KX_LOGGED(updateParams(params)) != kKXNoError)
        return {};
    // Holds each setting that this bundle feeds into the result, plus place and scale, so that a
    // change leads to another entry. IDs 4 and 0 with luma 0.7, detail 0.5, colour 1, no
    // deblurring or sharpening and automatic luma give 4:0:0.699999988:0.5:1:0:0:1 after the
    // prefix, then orientation, bounds and scale. Changing the layout makes existing entries
    // unreachable.
    return QStringLiteral("hushlet-chroma:1:%1:%2:%3:%4:%5:%6:%7:%8:%9:%10:%11:%12:%13:%14")
        .arg(params.denoiseID)
        .arg(params.deblurID)
        .arg(number(params.noiseLumaAmount), number(params.noiseDetailAmount), number(params.noiseColorAmount),
             number(params.deblurAmount), number(microSharpenAmount()))
        .arg(mAutoLuma ? 1 : 0)
        .arg(int(orientation))
        .arg(bounds.x)
        .arg(bounds.y)
        .arg(bounds.width)
        .arg(bounds.height)
        .arg(number(ctrlr->relative100Scale()));
}

int KXCoreStackBundleDenoiseAI::beginAdjustment(__KXDocRawData* rawData, KXMetaDataOrientation orientation, bool, int,
                                                __KXProgress*)
{
    // An adjustment already open is kept, with its output and after image.
    if (mSource)
        return kKXNoError;
    bool proxy = false;
    KX_TRY(KXDocRawDataIsRawProxy(rawData, &proxy));
    // A raw proxy isn't an error, but no source is set for it, so no adjustment begins.
    if (proxy)
        return kKXNoError;
    KXCoreStackCtrlr* ctrlr = controller();
    const auto source = KXMakeShared<KXCoreMLDenoiseSource>();
    const auto output = KXMakeShared<KXCoreMLDenoiseOutput>();
    const KXSharedPtrC<__KXProgress> progress = KXProgressCreate();
    KX_TRY(
        KX_LOGGED(source->initialize(ctrlr->chromaMips()->pixelPair(), rawData, ctrlr->cfaImageInfo(), orientation)));
    // Stored only after the source has been initialized, so a failure leaves the bundle without a
    // half-made adjustment.
    mSource = source;
    mOutput = output;
    mProgress = progress;
    return kKXNoError;
}

void KXCoreStackBundleDenoiseAI::cancelAdjustment()
{
    // Zero means that no job was queued. A second call therefore skips the service and finds the
    // pointers empty, which lets applyAdjustment and the destructor both end the same adjustment.
    if (mJobTypeID) {
        KXCoreMLInferenceService::sharedInstance().cancelJobsByTypeID(mJobTypeID, true);
        mJobTypeID = 0;
    }
    // Dropped after the jobs are cancelled, since those work on this source and output. The cache
    // key stays: it belongs to the settings, not to the adjustment.
    mSource.reset();
    mOutput.reset();
    mProgress.reset();
    if (mAfterMips) {
        mAfterMips->clear();
        mAfterMips.reset();
    }
}

// Returns true when work has resumed and a new image is due; pausing, or a call that changes
// nothing, returns false.
bool KXCoreStackBundleDenoiseAI::pause(bool paused)
{
    if (paused == mPaused)
        return false;
    mPaused = paused;
    if (!isAdjustable())
        return false;
    if (!paused) {
        // No job is scheduled here: the render that follows does it through createFiltersImage.
        invalidateEffectImage();
        return true;
    }
    if (mJobTypeID) {
        // Stops the jobs but keeps the source, the output and the after image, so that resuming
        // doesn't need beginAdjustment again.
        KXCoreMLInferenceService::sharedInstance().cancelJobsByTypeID(mJobTypeID, false);
        mJobTypeID = 0;
    }
    return false;
}

int KXCoreStackBundleDenoiseAI::copyDenoiseState(KXCoreStackBundleDenoiseAI* other)
{
    KX_REQUIRE(other, kKXErrBadParam);
    mDenoiseID = other->mDenoiseID;
    mDeblurID = other->mDeblurID;
    mAutoLuma = other->mAutoLuma;
    mChromaCacheKey = other->mChromaCacheKey;
    // Source and output are shared with the other bundle, not copied, so both draw on the same
    // results.
    setDenoiseSource(other->mSource);
    setDenoiseOutput(other->mOutput);
    // If the other bundle had no adjustment to share, whatever was open here is ended too.
    if (!isAdjustable()) {
        cancelAdjustment();
        return kKXNoError;
    }
    // Each bundle has its own progress object, so cancelling through one doesn't stop the other's
    // job.
    if (!mProgress)
        mProgress = KXProgressCreate();
    // Generation 0 is one that scheduleJob doesn't load, so the next numbered result counts as
    // newer and replaces this image.
    if (other->mAfterMips && other->mAfterMips->cpuPixels())
        KX_TRY(loadAfterImage(other->mAfterMips->cpuPixels(), 0));
    return kKXNoError;
}

bool KXCoreStackBundleDenoiseAI::resourcePath(KXQtPath& path)
{
    KXCoreStackCtrlr* ctrlr = controller();
    if (!ctrlr)
        return false;
    // Built from the present settings and not taken from mChromaCacheKey, so after a change of
    // settings the path is that of the new entry.
    const QString key = createChromaCacheKey(ctrlr->orientation());
    return !key.isEmpty() && KXPhotoSettingsCacheMgr::sharedInstance()->path(ctrlr->modelID(), key, path);
}

int KXCoreStackBundleDenoiseAI::loadAfterImage(__KXImage* image, uint64_t generation)
{
    if (!image)
        return kKXNoError;
    if (!mAfterMips)
        mAfterMips = KXMakeShared<KXCoreStackMips>(kAfterMipsName, false);
    // The same generation means the same result, which needn't be loaded again.
    if (mAfterMips->cpuPixels() && generation == mAfterGeneration)
        return kKXNoError;
    mAfterGeneration = generation;
    return KX_LOGGED(mAfterMips->load(image));
}

// Prepares the job but doesn't schedule it; the caller does that, with or without waiting.
int KXCoreStackBundleDenoiseAI::queueJob(KXCoreMLInferenceJob& job, uint64_t priorityBias)
{
    // Jobs of another type are out of date once this one comes and are cancelled. Jobs of the same
    // type stay.
    if (job.jobTypeID() != mJobTypeID) {
        if (mJobTypeID)
            KXCoreMLInferenceService::sharedInstance().cancelJobsByTypeID(mJobTypeID, false);
        mJobTypeID = job.jobTypeID();
    }
    KXCoreStackCtrlr* ctrlr = controller();
    // Added as signed numbers so that a negative bias works: with -50 an interactive job gets
    // 199950 and an apply job 99950.
    job.setPriority(uint64_t(int64_t(ctrlr->inferencePriorityBias()) + int64_t(priorityBias)));
    job.setMaxThreads(uint64_t(ctrlr->maxCPUs()));
    return kKXNoError;
}

int KXCoreStackBundleDenoiseAI::scheduleJob(const _KXRectF& rect)
{
    if (!isAdjustable() || mPaused)
        return kKXNoError;
    KXCoreMLDenoiseParams params;
    KX_TRY(updateParams(params));
    KXCoreMLInferenceJob job;
    KXSharedPtrC<__KXImage> image;
    uint64_t generation = 0;
    // True means that there is a job to run. An image can come back in either case, so it is
    // handled separately below.
    if (mOutput->prepareJob(mSource, params, mSource->mapRect(rect), mProgress, job, image, generation, false)) {
        KX_TRY(queueJob(job, kInteractivePriority));
        // The progress object serves one job after another, so a cancel left from an earlier one
        // has to be cleared before the new job starts.
        KXProgressSetCancel(mProgress, false);
        KX_TRY(KXCoreMLInferenceService::sharedInstance().scheduleJob(job));
    }
    // Generation 0 marks an image that isn't to be shown as a result.
    if (image && generation != 0) {
        if (!mAfterMips)
            mAfterMips = KXMakeShared<KXCoreStackMips>(kAfterMipsName, false);
        // This runs with each preview render, so pixels that are already loaded are not loaded
        // again.
        if (!mAfterMips->cpuPixels() || generation != mAfterGeneration) {
            mAfterGeneration = generation;
            KX_TRY(mAfterMips->load(image.get()));
        }
    }
    return kKXNoError;
}

int KXCoreStackBundleDenoiseAI::createFiltersImage(KXCoreStackCreateImageParams& params, KXCoreImage* input,
                                                   KXCoreImage*& out)
{
    out = nullptr;
    if (!isAdjustable()) {
        // The caller receives a reference of its own, hence the retain before the detach.
        out = KXRetain(input).detach();
        return kKXNoError;
    }
    KXCoreStackCtrlr* ctrlr = controller();
    const _KXRectF request = params.roi();
    const float mag = ctrlr->calcMipMag(params.completeScaleFactor());
    // Jobs are scheduled for preview renders with a region to show; other renders use what is
    // loaded.
    if (!KXRectFEmpty(request) && params.preview()) {
        // The region is in the scaled image, so it is divided by the scale first: at 0.5 a width
        // of 400 becomes 800. The input's extent is scaled likewise and cuts off what lies outside
        // the photo.
        const _KXRectF rect = ctrlr->mapRectBackward(KXRectFScaleD(request, 1.0 / mag));
        const _KXRectF extent = KXRectFScaleD(input->extent(), 1.0 / mag);
        KX_TRY(scheduleJob(KXRectFIntersect(rect, extent)));
    }
    // May still be the result of an earlier job: the preview shows it until the next one is
    // loaded.
    if (mAfterMips && mAfterMips->cpuPixels()) {
        KXSharedPtrCpp<KXCoreImage> after;
        bool changed = false;
        KX_TRY(mAfterMips->imageForMagCopy(params.renderID(), mag, after, changed));
        KXCoreFilterDenoiseAI* const filter = blendFilter();
        filter->setOrientation(KXMetaDataOrientationCombine(mSource->orientation(), mSource->rawOrientation()));
        filter->setSourceBoundsAt100(KXRectToKXRectF(mSource->orientedSize()));
        // The base runs the filters on the after image in place of the input.
        KX_TRY(KXCoreStackBundle::createFiltersImage(params, after, out));
    }
    // Before the first result arrives the input passes through unchanged.
    if (!out)
        out = KXRetain(input).detach();
    return kKXNoError;
}

int KXCoreStackBundleDenoiseAI::applyAdjustment(int threads, __KXProgress* progress, bool cachePixels)
{
    // Ends the adjustment on every way out, including errors, a cache hit and the early return of
    // a disabled bundle.
    struct EndAdjustment {
        KXCoreStackBundleDenoiseAI* bundle;
        ~EndAdjustment() { bundle->cancelAdjustment(); }
    } end {this};
    if (!isAdjustable() || !enabled())
        return kKXNoError;
    const auto start = std::chrono::steady_clock::now();
    KXCoreStackCtrlr* ctrlr = controller();
    // Has to come before both places below that replace the base pixels.
    KX_TRY(ctrlr->saveOriginalChromaPixels());
    KXSharedPtrCpp<KXCorePixelPair> cached;
    // A miss isn't an error: `cached` stays null and the model runs.
    loadCachedChromaPixelPair(cached, ctrlr->orientation());
    if (cached) {
        purgeChromaCPUPixels(ctrlr);
        return KX_LOGGED(ctrlr->applyPixelPairToBaseImage(cached, false));
    }
    KXCoreMLDenoiseParams params;
    KX_TRY(updateParams(params));
    KXCoreMLInferenceJob job;
    KXSharedPtrC<__KXImage> image;
    uint64_t generation = 0;
    // Takes the whole photo, unlike a preview, which asks for the visible part. The caller's
    // progress is set on the job itself.
    if (mOutput->prepareJob(mSource, params, KXRectToKXRectF(mSource->bounds()), {}, job, image, generation, true)) {
        KX_TRY(queueJob(job, kApplyPriority));
        job.setProgress(progress);
        // Waits for the model, as the steps below need its result.
        KX_TRY(KXCoreMLInferenceService::sharedInstance().scheduleJobSync(job));
    }
    const auto modelDone = std::chrono::steady_clock::now();
    // If prepareJob gave no image, it is fetched from the output, which the finished job has
    // filled by now.
    if (!image)
        mOutput->imageCopy(image, generation);
    if (image) {
        if (!mAfterMips)
            mAfterMips = KXMakeShared<KXCoreStackMips>(kAfterMipsName, false);
        // No comparison of generations here: the final image replaces whatever preview was loaded.
        mAfterGeneration = generation + 1;
        KX_TRY(mAfterMips->load(image.get()));
    }
    KXCoreStackCreateImageParams imageParams(kRenderID);
    imageParams.setRenderID(kRenderID);
    // The scale of the base pixels, because the rendered ones take their place.
    imageParams.setScaleFactor(ctrlr->relative100Scale());
    KXSharedPtrCpp<KXCoreImage> rendered;
    KX_TRY(createImage(imageParams, ctrlr->base100CoreImage(), rendered.outRef()));
    const auto pixelJob = KXMakeShared<KXCorePixelJob>(rendered, KXCorePixelJob::kRenderModeGPU);
    pixelJob->setOutputModeTexture(ctrlr->useBasePixelTextures());
    pixelJob->setThreads(threads);
    pixelJob->setProgress(progress);
    // Keeps the position of the base pixels. loadCachedChromaPixelPair later rejects an entry
    // whose bounds differ from theirs.
    pixelJob->setPixelOriginToZero(false);
    KX_TRY(KXCorePixelCreator::sharedInstance()->renderJobSync(pixelJob));
    const auto pair = KXMakeShared<KXCorePixelPair>(pixelJob->pixels(), pixelJob->texture());
    // Only now, since the render above still read the base image.
    purgeChromaCPUPixels(ctrlr);
    KX_TRY(ctrlr->applyPixelPairToBaseImage(pair, false));
    // Comes after the base has been replaced, and a failed write is logged without undoing the
    // adjustment.
    if (cachePixels)
        saveCachedChromaPixelPair(pair, true, ctrlr->orientation());
    const auto now = std::chrono::steady_clock::now();
    const auto ms = [](auto d) { return int(std::chrono::duration_cast<std::chrono::milliseconds>(d).count()); };
    KXLog("********************** Details AI: Total: %d ms Model: %d ms Post: %d ms", ms(now - start),
          ms(modelDone - start), ms(now - modelDone));
    return kKXNoError;
}

void KXCoreStackBundleDenoiseAI::saveCachedChromaPixelPair(KXCorePixelPair* pair, bool save,
                                                           KXMetaDataOrientation orientation)
{
    KXCoreStackCtrlr* ctrlr = controller();
    KXPhotoSettingsCacheMgr* cache = KXPhotoSettingsCacheMgr::sharedInstance();
    if (!pair || !save || !ctrlr)
        return;
    const QString key = createChromaCacheKey(orientation);
    if (key.isEmpty())
        return;
    // Pixels that exist only as a texture are fetched for writing and freed again below; a CPU
    // copy that was already there stays.
    const bool downloaded = !pair->cpuPixels();
    if (downloaded && KX_LOGGED(pair->downloadPixels()) != kKXNoError)
        return;
    const KXPhotoSettingsCacheWriteParams params {ctrlr->modelID(), key, cacheThreadCount()};
    // The key is remembered only after a successful write, so that the settings don't name an
    // entry that isn't there.
    if (KX_LOGGED(cache->putImage(params, pair->cpuPixels())) == kKXNoError)
        mChromaCacheKey = key;
    if (downloaded)
        pair->purgeCPUPixels();
}

int KXCoreStackBundleDenoiseAI::loadCachedChromaPixelPair(KXSharedPtrCpp<KXCorePixelPair>& pair,
                                                          KXMetaDataOrientation orientation)
{
    pair.reset();
    // The key needs the controller, its chroma mips and their pixels: without them it is empty.
    const QString key = createChromaCacheKey(orientation);
    if (key.isEmpty())
        return kKXNoError;
    KXCoreStackCtrlr* ctrlr = controller();
    KXPhotoSettingsCacheMgr* cache = KXPhotoSettingsCacheMgr::sharedInstance();
    KXPhotoSettingsCacheReadParams params;
    params.photoID = ctrlr->modelID();
    params.settingsKey = key;
    params.threadCount = cacheThreadCount();
    // Asks for the form that the base pixels use, so that the pair can replace them as it is.
    params.textureMode = ctrlr->useBasePixelTextures() ? kKXPhotoSettingsCacheTextureModeTexture
                                                       : kKXPhotoSettingsCacheTextureModeNone;
    KXSharedPtrCpp<KXCorePixelPair> found;
    // A failed read or an empty entry counts as a miss: the method reports no error and leaves
    // `pair` null for the caller to check.
    if (cache->getPixelPairCopy(params, found) != kKXNoError || !found || found->isEmpty())
        return kKXNoError;
    KXCoreStackMips* mips = ctrlr->chromaMips();
    // The stored pixels must cover the same area as the base, or they would be laid over it in the
    // wrong place.
    if (!mips || !mips->pixelPair() || !KXRectEqual(found->bounds(), mips->pixelPair()->bounds()))
        return kKXNoError;
    pair = std::move(found);
    // Set once the entry has been accepted, so a rejected one leaves the former key in place.
    mChromaCacheKey = key;
    return kKXNoError;
}
