/*
 * Collects the options for building a document controller and runs the build through
 * fillInDocCtrlr. Options arrive through the setters or loadDoc, after which createDocCtrlr makes
 * and fills the controller; the static makeDocCtrlr does the same in one call with a builder of
 * its own. References are retained by the setters and released with the builder. The cancel
 * progress carries a cancel into the build, while the display progress shows its advance and is
 * closed here once filling ends. Errors are logged on the way out, but a cancel is returned
 * silently.
 */
#include "Common/KXCoreEdit/Controllers/KXCoreStackDocBuilder.h"

#include "Common/KXCoreEdit/Bundles/PCDocViewInfos.h"
#include "Common/KXCoreEdit/Controllers/PCStackDocCtrlr.h"
#include "Common/KXServices/ExploreService/Items/Metadata/KXExploreMetadataProperties.h"
#include "Common/KXServices/ExploreService/Service/KXExploreService.h"
#include "Common/KXServices/NDService/KXNDPresetWrapper.h"
#include "Platform/Core/KXColorProfile.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Document/KXDoc.h"
#include "Platform/Document/KXImageFormat.h"
#include "Platform/Foundation/CFData.h"
#include "Platform/Foundation/CFURL.h"

#include <QCoreApplication>

#include <algorithm>

// The builder's options and entry points. Filling the controller is in _Fill, the layers' stacks in _Layers, RAW and
// proxy documents in _Raw, the displayed stage and the texture budget in _Progress, the photo loader in _Load.

namespace {

/// What a valid catalog key gives when the catalog service isn't running.
constexpr int kKXErrCatalogNotRunning = 1036;

/// The document's path, when the document library knows one.
void takePathOf(__KXDoc* doc, KXQtPath& path)
{
    // With no document, or a document without a path, the caller's path keeps its former value.
    if (const CFURLRef url = doc ? KXDocGetPath(doc) : nullptr)
        path = KXQtPath(CFURLToPath(url));
}

} // namespace

KXCoreStackDocBuilder::KXCoreStackDocBuilder(IKXHostConfig* hostConfig)
    : mHostConfig(hostConfig)
    , mCancelProgress(KXProgressCreate())
{
    // The callback gets this builder as its context, so a cancel progress exists from the start
    // even if the caller never sets one.
    KXProgressSetCB(mCancelProgress.get(), &KXCoreStackDocBuilder::progressCB, this);
}

KXCoreStackDocBuilder::~KXCoreStackDocBuilder()
{
    // The display progress may outlive the builder, and its cancel callback holds a bare pointer
    // to it, so the callback has to go first.
    KXProgressRemoveCancelCB(mDisplayProgress.get(), &KXCoreStackDocBuilder::displayProgressCancelCB, this);
    // The lens handle is a plain pointer without an owner class; passing null is what releases it.
    setLensData(nullptr);
}

void KXCoreStackDocBuilder::setMaxCPUs(int count)
{
    mMaxCPUs = count;
}

void KXCoreStackDocBuilder::setDoc(__KXDoc* doc)
{
    mDoc = KXRetainC(doc);
}

void KXCoreStackDocBuilder::setImage(__KXImage* image)
{
    mImage = KXRetainC(image);
}

void KXCoreStackDocBuilder::setColorProfile(__KXColorProfile* profile)
{
    mColorProfile = KXRetainC(profile);
}

void KXCoreStackDocBuilder::setLensData(void* data)
{
    // Retained before the old handle is released, so setting the handle already held doesn't
    // destroy it in between.
    void* retained = data ? KXImageFormatRetainLensCorrectionData(data) : nullptr;
    if (mLensData)
        KXImageFormatReleaseLensCorrectionData(mLensData);
    mLensData = retained;
}

void KXCoreStackDocBuilder::setPhotoSettings(CFDataRef settings)
{
    mPhotoSettings = KXSharedPtrC<CFDataRef>::retain(settings);
}

void KXCoreStackDocBuilder::setPreset(CFDataRef preset)
{
    mPreset = KXSharedPtrC<CFDataRef>::retain(preset);
}

void KXCoreStackDocBuilder::setStyle(CFDataRef style)
{
    mStyle = KXSharedPtrC<CFDataRef>::retain(style);
}

void KXCoreStackDocBuilder::setMetaData(KXExploreMetadataProperties* metadata)
{
    mMetaData = KXRetain(metadata);
}

void KXCoreStackDocBuilder::setViewInfos(PCDocViewInfos* infos)
{
    mViewInfos = KXRetain(infos);
}

void KXCoreStackDocBuilder::setDocCtrlr(PCStackDocCtrlr* docCtrlr)
{
    mDocCtrlr = KXRetain(docCtrlr);
}

void KXCoreStackDocBuilder::setCancelProgress(__KXProgress* progress)
{
    mCancelProgress = KXRetainC(progress);
}

// The cancel callback moves from the old progress to the new one, and all stage positions return
// to zero, since they describe an advance the new object hasn't shown. Call it before the build
// opens its stage, because the open-stage flag is cleared too.
void KXCoreStackDocBuilder::setDisplayProgress(__KXProgress* progress)
{
    auto held = KXRetainC(progress);
    KXProgressRemoveCancelCB(mDisplayProgress.get(), &KXCoreStackDocBuilder::displayProgressCancelCB, this);
    mDisplayProgress = std::move(held);
    KXProgressAddCancelCB(mDisplayProgress.get(), &KXCoreStackDocBuilder::displayProgressCancelCB, this);
    mStageTitle.clear();
    mStagePosition = mLayerStageStart = mLayerStageMid = mLayerStageEnd = 0;
    mConfigStageFrom = mConfigStageTo = mConfigStagePosition = 0;
    mStageOpen = false;
}

// The translation context is fixed to this class name, so the text must be listed under it to be
// found. A count of -1 means the text has no plural form.
QString KXCoreStackDocBuilder::tr(const char* text, const char* disambiguation, int count)
{
    return QCoreApplication::translate("KXCoreStackDocBuilder", text, disambiguation, count);
}

bool KXCoreStackDocBuilder::isPartiallyLoaded() const
{
    return mDoc && KXDocGetStatus(mDoc.get()) == kKXDocStatusPartiallyLoaded;
}

bool KXCoreStackDocBuilder::isValidDepthAndColor() const
{
    if (!mDoc)
        return false;
    const int depth = KXDocGetDepth(mDoc.get());
    // Both limits are included: 8 and 16 bits pass, 32 doesn't, and neither does any colour space
    // other than RGB.
    return depth >= 8 && depth <= 16 && KXDocGetColorSpaceType(mDoc.get()) == kKXColorSpaceTypeRGB;
}

// Replaces the document, the progress and the build options, and always turns GPU use off. They
// are stored before the lens data is fetched, so they remain in place even if that step fails.
// Null settings leave an archive set earlier untouched.
int KXCoreStackDocBuilder::loadDoc(__KXDoc* doc, const __CFData* settings, const KXExploreKey& key, int maxCPUs,
                                   bool forceLoadLayers, bool applyLensCorrectionByDefault, bool removeLayers,
                                   __KXProgress* progress)
{
    const KXSharedPtrCpp<KXExploreService> explore = KXExploreService::sharedInstanceAddRef();
    mDoc = KXRetainC(doc);
    setMaxCPUs(maxCPUs);
    mUseGPU = false;
    mCancelProgress = KXRetainC(progress);
    // A settings archive overrules the request: layers are forced only when none is passed.
    mForceLoadLayers = forceLoadLayers && !settings;
    mApplyLensCorrectionByDefault = applyLensCorrectionByDefault;
    mEdit = true;
    mRemoveLayers = removeLayers;
    takePathOf(doc, mPath);
    if (settings)
        setPhotoSettings(settings);
    // Without a key there is no catalog entry to ask for lens data, and the service isn't needed
    // at all.
    if (!key.isValid())
        return kKXNoError;
    KX_REQUIRE(explore, kKXErrCatalogNotRunning);
    void* lens = nullptr;
    const int status = explore->createLensCorrectionData(key, lens);
    // Takes over the reference that came with the handle, whatever the status; setLensData retains
    // its own, so the data survives this function.
    const KXLensCorrectionDataPtr held(lens);
    if (status == kKXNoError)
        setLensData(lens);
    return status == kKXNoError || status == kKXErrCancelled ? status : KX_LOGGED(status);
}

int KXCoreStackDocBuilder::makeDocCtrlr(__KXDoc* doc, const __CFData* settings, const KXExploreKey& key,
                                        const KXCoreStackBuilderParams& params, __KXProgress* progress,
                                        KXCoreStackDocCtrlr*& docCtrlr)
{
    KXCoreStackDocBuilder builder;
    docCtrlr = nullptr;
    builder.mDocKey = key;
    builder.mDoc = KXRetainC(doc);
    builder.setMaxCPUs(params.maxCPUs);
    builder.mUseGPU = params.useGPU;
    builder.mUseBasePixelTextures = params.useBasePixelTextures;
    builder.mCancelProgress = KXRetainC(progress);
    // Depends on the settings passed in, not on those found in the document below: stored settings
    // don't stop layers from being forced.
    builder.mForceLoadLayers = params.forceLoadLayers && !settings;
    builder.mApplyLensCorrectionByDefault = params.applyLensCorrectionByDefault;
    builder.mRemoveLayers = params.removeLayers;
    builder.mDisableNoiseAndSharpen = params.disableNoiseAndSharpen;
    builder.mEdit = true;
    builder.mLoadArchiveSettingsOnly = true;
    takePathOf(doc, builder.mPath);
    // Passed settings come first; otherwise the archive stored in the document is used, if it has
    // one.
    if (settings)
        builder.setPhotoSettings(settings);
    else if (const __KXDocPhotoSettings* stored = doc ? KXDocGetPhotoSettings(doc) : nullptr)
        builder.setPhotoSettings(KXDocPhotoSettingsGetData(stored));
    if (key.isValid()) {
        const KXSharedPtrCpp<KXExploreService> explore = KXExploreService::sharedInstanceAddRef();
        KX_REQUIRE(explore, kKXErrCatalogNotRunning);
        void* lens = nullptr;
        const int status = explore->createLensCorrectionData(key, lens);
        const KXLensCorrectionDataPtr held(lens);
        if (status == kKXNoError)
            builder.setLensData(lens);
        // Stops before a controller exists, so the caller gets null here. Once createDocCtrlr has
        // run, the controller is handed over even with an error.
        KX_TRY(status);
    }
    PCStackDocCtrlr* made = nullptr;
    const int status = builder.createDocCtrlr(made);
    docCtrlr = made;
    // The key goes to the controller only after a successful build; the builder has had its own
    // copy since the start.
    if (status == kKXNoError && key.isValid())
        docCtrlr->setDocKey(key);
    return status == kKXNoError || status == kKXErrCancelled ? status : KX_LOGGED(status);
}

// Convenience form: the parameters it doesn't take keep their defaults, so GPU use and base-pixel
// textures are off and noise reduction and sharpening stay enabled.
int KXCoreStackDocBuilder::makeDocCtrlr(__KXDoc* doc, const __CFData* settings, const KXExploreKey& key, int maxCPUs,
                                        bool forceLoadLayers, bool applyLensCorrectionByDefault, bool removeLayers,
                                        __KXProgress* progress, KXCoreStackDocCtrlr*& docCtrlr)
{
    KXCoreStackBuilderParams params;
    params.maxCPUs = maxCPUs;
    params.forceLoadLayers = forceLoadLayers;
    params.applyLensCorrectionByDefault = applyLensCorrectionByDefault;
    params.removeLayers = removeLayers;
    return makeDocCtrlr(doc, settings, key, params, progress, docCtrlr);
}

int KXCoreStackDocBuilder::createDocCtrlr(PCStackDocCtrlr*& docCtrlr)
{
    // The caller owns the controller from here on, also when filling fails.
    docCtrlr = new PCStackDocCtrlr;
    // These switches are set before filling, so that they already apply while the layers are being
    // built.
    docCtrlr->setDisableNoiseAndSharpen(mDisableNoiseAndSharpen);
    docCtrlr->setUseGPU(mUseGPU);
    const int status = fillInDocCtrlr(docCtrlr);
    if (mStageOpen) {
        // The display jumps to its full length only on success; a failed build ends the stage
        // where it stood.
        if (status == kKXNoError)
            moveDisplay(kDisplayStageUnits);
        endDisplayProgress(status == kKXNoError);
    }
    return status == kKXNoError || status == kKXErrCancelled ? status : KX_LOGGED(status);
}

int KXCoreStackDocBuilder::createDocCtrlrPresetProcessor(PCStackDocCtrlr*& docCtrlr)
{
    // Held by a smart pointer so that every failure path releases the controller. On failure the
    // caller's pointer is not written, not even to null.
    auto made = KXAdopt(new PCStackDocCtrlr);
    made->setDisableNoiseAndSharpen(mDisableNoiseAndSharpen);
    const int status = fillInDocCtrlr(made.get());
    if (mStageOpen) {
        if (status == kKXNoError)
            moveDisplay(kDisplayStageUnits);
        endDisplayProgress(status == kKXNoError);
    }
    if (status != kKXNoError)
        return status == kKXErrCancelled ? status : KX_LOGGED(status);
    // Hands the one reference over to the caller, who must release it.
    docCtrlr = made.detach();
    return kKXNoError;
}

// Each record replaces just one of the three archives, so several records can be loaded in turn. A
// null record or another usage changes nothing and still counts as success.
int KXCoreStackDocBuilder::loadSettings(KXNDPresetWrapper* record)
{
    if (!record)
        return kKXNoError;
    switch (record->usage()) {
    case kKXNDUsagePhotoSettings: setPhotoSettings(record->data()); break;
    case kKXNDUsagePreset: setPreset(record->data()); break;
    case kKXNDUsageStyle: setStyle(record->data()); break;
    default: break;
    }
    return kKXNoError;
}
