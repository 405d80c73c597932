/*
 * Holds what one preview job works with: its URL and key, priority and flags, presets, image data
 * and compute steps. The setters for shared objects keep a reference of their own, which the
 * destructor gives up. Settings are looked up by preset type through the shared `KXNDService`,
 * which names the plug-in IDs that belong to a type. The disk cache key comes from the explore key
 * if that is valid, and from the URL otherwise. Nothing here locks, so callers that share an
 * object between threads must do so themselves.
 */
#include "Common/KXServices/PreviewService/KXPreviewSvcParams.h"

#include "Common/KXCoreImage/Filters/Raw/Develop/KXQtCoreRawCalibration.h"
#include "Common/KXServices/ImageCache/KXImageCache.h"
#include "Common/KXServices/ImageCache/KXImageCacheCollection.h"
#include "Common/KXServices/NDService/KXNDService.h"
#include "Common/KXServices/PreviewService/KXPreviewSvcFSM.h"
#include "Platform/Core/KXColorProfile.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Document/KXDoc.h"
#include "Platform/Document/KXImageFormat.h"

#include <algorithm>
#include <list>

namespace {

/// The plug-in IDs of a preset type, from a settings service that can tell them.
template <class Service>
bool presetTypeIDs(Service* service, const std::string& type, std::list<std::string>& ids)
{
    // Decided at compile time: for a service type without this method the function is just false,
    // and `getSettings()` then finds nothing. It has to be a template, since only there is the
    // branch not taken left uncompiled. A null service also gives false.
    if constexpr (requires { service->getPhotoSettingPresetTypes(type, ids); })
        return service && service->getPhotoSettingPresetTypes(type, ids) == kKXNoError;
    else
        return false;
}

template <class Preset>
std::vector<std::string> pluginIDsOf(const Preset* preset)
{
    if constexpr (requires { preset->pluginID(); })
        return {preset->pluginID().begin(), preset->pluginID().end()};
    else
        return {};
}

} // namespace

KXPreviewSvcParams::KXPreviewSvcParams()
{
    init();
}

KXPreviewSvcParams::KXPreviewSvcParams(const KXQtPath& url)
{
    init();
    mUrl = url;
}

KXPreviewSvcParams::~KXPreviewSvcParams()
{
    mDiskCacheCollection.reset();
    mPreset.reset();
    mStateMachine.reset();
    mBaseImage.reset();
    mColorProfile.reset();
    mPhotoSettings.clear();
    mRawData.reset();
    // This is a raw pointer with a manual reference count, so unlike the smart pointers it would
    // not be released by itself.
    setLensCorrectionData(nullptr);
    mImageParams.reset();
    mCalibration.reset();
}

void KXPreviewSvcParams::init()
{
    // -1 means that no priority is set yet. It is written directly because `setPriority()` would
    // treat it as a change.
    mPriority = -1;
    mJobFlags = 0;
    mJobID = 0;
    mThumbnailHQRequestedSize = {0, 0};
    mFitRequestedSize = {0, 0};
    mFinalSize = {0, 0};
    mQueued = false;
    mDiskCacheCollection.reset();
    mPreset.reset();
    mImageParams.reset();
    mStateMachine.reset();
}

void KXPreviewSvcParams::setPriority(int priority)
{
    if (priority == mPriority)
        return;
    // The first priority after -1 is kept as the original: setting 5 and then 2 leaves the
    // priority at 2 and the original at 5.
    if (mPriority == -1)
        mOriginalPriority = priority;
    mPriority = priority;
}

void KXPreviewSvcParams::setDiskCacheCollection(KXImageCacheCollection* collection)
{
    mDiskCacheCollection = KXRetain(collection);
}

void KXPreviewSvcParams::setPreset(KXNDPresetWrapper* preset)
{
    mPreset = KXRetain(preset);
}

void KXPreviewSvcParams::setStateMachine(KXPreviewSvcFSM* machine)
{
    mStateMachine = KXRetain(machine);
}

// Keeps one reference to the data. Passing null just drops the old one; passing the pointer
// already held changes nothing.
void KXPreviewSvcParams::setLensCorrectionData(void* data)
{
    if (data == mLensCorrectionData)
        return;
    if (data)
        KXImageFormatRetainLensCorrectionData(data);
    if (mLensCorrectionData)
        KXImageFormatReleaseLensCorrectionData(mLensCorrectionData);
    mLensCorrectionData = data;
}

void KXPreviewSvcParams::addComputeStep(ComputeStepWhen when, bool runWhenCached, const ComputeStep& step)
{
    mComputeSteps.append({when, runWhenCached, step});
}

// Returns copies in the order the steps were added. `runWhenCached` is not looked at, so the
// caller has to heed it.
QList<KXPreviewSvcParams::_ComputeStep> KXPreviewSvcParams::findComputeSteps(ComputeStepWhen when) const
{
    QList<_ComputeStep> steps;
    for (const _ComputeStep& step : mComputeSteps) {
        if (step.when == when)
            steps.append(step);
    }
    return steps;
}

// The copy is a second reference to the same calibration, not a new object; the caller owns it and
// must release it.
KXQtCoreRawCalibration* KXPreviewSvcParams::getCalibrationCopy() const
{
    return KXSharedPtrCpp<KXQtCoreRawCalibration>(mCalibration).detach();
}

void KXPreviewSvcParams::setCalibration(KXQtCoreRawCalibration* calibration)
{
    mCalibration = KXRetain(calibration);
}

void KXPreviewSvcParams::setRawData(__KXDocRawData* data)
{
    mRawData = KXRetainC(data);
}

void KXPreviewSvcParams::setImageParams(KXCoreStackImageParams* params)
{
    mImageParams = KXSharedPtrC<KXCoreStackImageParams>::retain(params);
}

void KXPreviewSvcParams::setColorProfile(__KXColorProfile* profile)
{
    mColorProfile = KXRetainC(profile);
}

// The pointers are borrowed: they carry no reference and may dangle once the list is changed or
// this object is destroyed.
std::vector<KXNDPresetWrapper*> KXPreviewSvcParams::photoSettings() const
{
    std::vector<KXNDPresetWrapper*> borrowed;
    for (const KXSharedPtrCpp<KXNDPresetWrapper>& settings : mPhotoSettings)
        borrowed.push_back(settings.get());
    return borrowed;
}

void KXPreviewSvcParams::setPhotoSettings(KXNDPresetWrapper* settings)
{
    // Retained before the list is cleared, since `settings` may be a pointer borrowed from this
    // very list, which might hold its last reference.
    KXSharedPtrCpp<KXNDPresetWrapper> kept = KXRetain(settings);
    mPhotoSettings.clear();
    if (kept)
        mPhotoSettings.push_back(std::move(kept));
}

void KXPreviewSvcParams::addPhotoSettings(KXNDPresetWrapper* settings)
{
    // Null is dropped here and in `setPhotoSettings()`, so readers of the list can use its entries
    // unchecked.
    if (settings)
        mPhotoSettings.push_back(KXRetain(settings));
}

// Finds the first record whose first plug-in ID belongs to the preset type; further IDs are
// ignored, so a record with IDs a and b does not match a type that lists only b. `settings` is
// borrowed, and null when the result is false.
bool KXPreviewSvcParams::getSettings(const std::string& presetType, KXNDPresetWrapper*& settings) const
{
    settings = nullptr;
    std::list<std::string> ids;
    const KXSharedPtrCpp<KXNDService> service = KXNDService::sharedInstanceAddRef();
    if (!presetTypeIDs(service.get(), presetType, ids))
        return false;
    for (const KXSharedPtrCpp<KXNDPresetWrapper>& record : mPhotoSettings) {
        const std::vector<std::string> plugins = pluginIDsOf(record.get());
        if (!plugins.empty() && std::find(ids.begin(), ids.end(), plugins.front()) != ids.end()) {
            settings = record.get();
            return true;
        }
    }
    return false;
}

bool KXPreviewSvcParams::containsSettings(const std::string& presetType) const
{
    KXNDPresetWrapper* found = nullptr;
    return getSettings(presetType, found);
}

bool KXPreviewSvcParams::valid() const
{
    // A job with flags needs a priority; without flags, -1 is accepted. Either way the URL must
    // have a path, even if an explore key is set.
    if (mJobFlags != 0 && mPriority == -1)
        return false;
    return !mUrl.path().isEmpty();
}

QString KXPreviewSvcParams::makeDiskCachePKFromExploreKey(const KXExploreKey& key)
{
    return QString::fromStdString(key.value());
}

// Empty when there is neither a valid explore key nor a path. The key is worked out on each call,
// so it follows a later `setExploreKey()`.
QString KXPreviewSvcParams::makeDiskCacheKey() const
{
    if (mExploreKey.isValid())
        return makeDiskCachePKFromExploreKey(mExploreKey);
    if (mUrl.path().isEmpty())
        return {};
    return KXImageCache::makeID(mUrl);
}
