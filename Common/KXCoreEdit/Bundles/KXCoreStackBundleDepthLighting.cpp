/*
 * Relights a photo with a depth map handed to the filter as its mask, and manages that map's life.
 * The slider accessors only forward to the filter of item 0. The map lives in two places: the
 * cached item, keyed by the controller's model ID, and the pyramid in mDepthMips, which serves
 * renders at any scale. Before a render, prepareToCreateImage fills whichever is absent,
 * estimating the map or reading it back, then scales, transforms and hands it over. Rotation and
 * copying must keep both in step with the photo, and the archive methods carry the version used
 * for estimation.
 */
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleDepthLighting.h"

#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleKind.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackDepthMap.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackCachedItem.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackItem.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackMips.h"
#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Engine/KXCorePixelPair.h"
#include "Common/KXCoreImage/Filters/Base/IKXCoreStackCtrlr.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreStackArchiveDelegates.h"
#include "Common/KXCoreImage/Filters/Effect/KXCoreFilterDepthLighting.h"

namespace {

// Shared by createInfo, loadInfo and reloadInfo; with a different string, versions in documents
// already saved would no longer be found.
constexpr CFStringRef kVersionKey = CFSTR("depth_generation_version");

} // namespace

// The single item must stay the depth lighting filter at index 0, because depthLightingFilter
// casts it without a check.
const KXCoreStackBundleKind KXCoreStackBundleDepthLighting::kKind {
    .classIDs = {"bundle_depth_lighting"},
    .className = "KXCoreStackBundleDepthLighting",
    .items = {{"KXCoreFilterDepthLighting"}},
};
KX_REGISTER_BUNDLE(KXCoreStackBundleDepthLighting);

KXCoreStackBundleDepthLighting::KXCoreStackBundleDepthLighting() = default;
KXCoreStackBundleDepthLighting::~KXCoreStackBundleDepthLighting() = default;

// The cast is unchecked and item 0 is dereferenced directly, so this and every accessor built on
// it need the items of kKind to be in place.
KXCoreFilterDepthLighting* KXCoreStackBundleDepthLighting::depthLightingFilter() const
{
    return static_cast<KXCoreFilterDepthLighting*>(stackItemAtIndex(0)->filter());
}

float KXCoreStackBundleDepthLighting::param(CFStringRef key) const
{
    return depthLightingFilter()->paramFloat(key);
}

void KXCoreStackBundleDepthLighting::setParam(CFStringRef key, float value)
{
    depthLightingFilter()->setParamFloat(key, value);
}

float KXCoreStackBundleDepthLighting::nearBrightness() const
{
    return param(kKXDepthLightingNearBrightness);
}

void KXCoreStackBundleDepthLighting::setNearBrightness(float value)
{
    setParam(kKXDepthLightingNearBrightness, value);
}

float KXCoreStackBundleDepthLighting::farBrightness() const
{
    return param(kKXDepthLightingFarBrightness);
}

void KXCoreStackBundleDepthLighting::setFarBrightness(float value)
{
    setParam(kKXDepthLightingFarBrightness, value);
}

float KXCoreStackBundleDepthLighting::nearTemp() const
{
    return param(kKXDepthLightingNearTemp);
}

void KXCoreStackBundleDepthLighting::setNearTemp(float value)
{
    setParam(kKXDepthLightingNearTemp, value);
}

float KXCoreStackBundleDepthLighting::farTemp() const
{
    return param(kKXDepthLightingFarTemp);
}

void KXCoreStackBundleDepthLighting::setFarTemp(float value)
{
    setParam(kKXDepthLightingFarTemp, value);
}

float KXCoreStackBundleDepthLighting::transition() const
{
    return param(kKXDepthLightingTransition);
}

void KXCoreStackBundleDepthLighting::setTransition(float value)
{
    setParam(kKXDepthLightingTransition, value);
}

bool KXCoreStackBundleDepthLighting::visualizeDepth() const
{
    return depthLightingFilter()->visualizeDepth();
}

// Unlike the float setters, which just forward the value, this one also invalidates the effect
// image itself.
void KXCoreStackBundleDepthLighting::setVisualizeDepth(bool visualize)
{
    depthLightingFilter()->setVisualizeDepth(visualize);
    invalidateEffectImage();
}

int KXCoreStackBundleDepthLighting::createInfo(IKXCoreStackCreateArchiveDelegate* delegate,
                                               CFMutableDictionaryPtr& info)
{
    KX_TRY(KXCoreStackBundle::createInfo(delegate, info));
    // A preset can be applied to other photos, so it carries no version; loading one leaves the
    // bundle's version as it was. A null delegate counts as a normal save.
    if (!delegate || delegate->context() != kKXCoreStackArchiveContextPreset)
        info->set(kVersionKey, mDepthGenerationVersion);
    return kKXNoError;
}

int KXCoreStackBundleDepthLighting::loadInfo(IKXCoreStackLoadArchiveDelete* delegate, CFDictionaryRef info)
{
    KX_TRY(KXCoreStackBundle::loadInfo(delegate, info));
    // An archive without the key keeps the current value: a stored 3 gives 3, while a new bundle
    // without the key stays at -1.
    if (const std::optional<int32_t> version = info->find<int32_t>(kVersionKey))
        mDepthGenerationVersion = *version;
    return kKXNoError;
}

// In contrast to loadInfo, a failure of the base class doesn't stop the version from being read;
// its status is returned afterwards.
int KXCoreStackBundleDepthLighting::reloadInfo(CFDictionaryRef info)
{
    const int status = KXCoreStackBundle::reloadInfo(info);
    if (const std::optional<int32_t> version = info->find<int32_t>(kVersionKey))
        mDepthGenerationVersion = *version;
    return status;
}

void KXCoreStackBundleDepthLighting::setEnabled(bool enabled)
{
    KXCoreStackNode::setEnabled(enabled);
    invalidateEntireImage();
}

void KXCoreStackBundleDepthLighting::setDepthMaskImage(KXCoreImage* image)
{
    // The filter refuses a null image and logs it.
    depthLightingFilter()->setDepthMaskImage(image);
}

// Only the cached item counts here: a bundle that holds a pyramid but has no entry for this model
// ID still answers true.
bool KXCoreStackBundleDepthLighting::needMaskGeneration() const
{
    return !cachedItem() || !cachedItem()->exists(stackCtrlr()->modelID());
}

// Shares the caller's pyramid by retaining it, whereas copyPixels makes a separate one.
void KXCoreStackBundleDepthLighting::setStackMips(KXCoreStackMips* mips)
{
    mDepthMips = KXRetain(mips);
}

void KXCoreStackBundleDepthLighting::setPixels(KXCorePixelPair* pair)
{
    if (!pair) {
        mDepthMips.reset();
        return;
    }
    IKXCoreStackCtrlr* const ctrlr = stackCtrlr();
    // Textures are used if either the controller or the pair asks for them; the controller may be
    // null here, and then the pair alone decides.
    const bool textures = (ctrlr && ctrlr->useBasePixelTextures()) || pair->useTextures();
    const auto mips = KXMakeShared<KXCoreStackMips>(classID(), textures);
    // The method returns no status, so a load error reaches the log but not the caller.
    KX_LOGGED(mips->load(pair));
    mDepthMips = mips;
}

int KXCoreStackBundleDepthLighting::generateDepthMask(__KXProgress* progress)
{
    IKXCoreStackCtrlr* const ctrlr = stackCtrlr();
    KXSharedPtrCpp<KXCorePixelPair> pair;
    // An error or a cancel returns here, before the cached item and the pyramid are touched, so an
    // earlier map survives.
    KX_TRY(KXCoreStackEstimateDepth(ctrlr, mDepthGenerationVersion, progress, pair));
    (void)saveCachedItem(ctrlr->modelID(), pair, 1.0f);
    setPixels(pair);
    return kKXNoError;
}

int KXCoreStackBundleDepthLighting::prepareToCreateImage(KXCoreStackCreateImageParams& params)
{
    IKXCoreStackCtrlr* const ctrlr = stackCtrlr();
    KXCoreStackCachedItemReadParams read;
    read.photoID = ctrlr->modelID();
    read.threadCount = cacheThreadCount();
    // Estimation runs inside the render, without a progress object to cancel it. It also sets the
    // pyramid, so the read below is then skipped.
    if (!cachedItem() || !cachedItem()->exists(read.photoID))
        KX_TRY(generateDepthMask(nullptr));
    // Reached with a cached map but no pyramid, as after rotate or setPixels(nullptr). The map is
    // read at scale 1.0 because the pyramid is built from full size.
    if (!mDepthMips) {
        __KXImage* cached = nullptr;
        KX_TRY(cachedItem()->createPixelsScaled(read, 1.0f, cached));
        const KXImagePtr pixels = KXAdoptC(cached);
        const auto pair = KXMakeShared<KXCorePixelPair>();
        pair->setCPUPixels(pixels.get());
        setPixels(pair);
    }
    KXSharedPtrCpp<KXCoreImage> image;
    bool changed = false;
    KX_TRY(mDepthMips->imageForMagCopy(read.photoID, params.completeScaleFactor(), image, changed));
    // The map must go through the same transform as the photo, or its depths would fall on the
    // wrong pixels.
    if (params.transformImage()) {
        KXSharedPtrCpp<KXCoreImage> transformed;
        KX_TRY(ctrlr->createImageWithTransform(params, image, transformed.outRef()));
        image = transformed;
    }
    setDepthMaskImage(image);
    return kKXNoError;
}

int KXCoreStackBundleDepthLighting::rotate(const KXCoreRotateParams& params)
{
    KXCoreStackCachedItemReadParams read;
    read.photoID = stackCtrlr()->modelID();
    read.threadCount = cacheThreadCount();
    KX_TRY(KXCoreStackBundle::rotate(params));
    if (cachedItem() && cachedItem()->exists(read.photoID)) {
        KX_TRY(cachedItem()->rotate(read, params, nullptr));
        // The pyramid still has the old orientation, and prepareToCreateImage rebuilds it only
        // when it is null. With no cached entry it can stay, since the next render estimates a new
        // map and replaces it.
        mDepthMips.reset();
    }
    return kKXNoError;
}

int KXCoreStackBundleDepthLighting::copyPixels(KXCoreStackNode* source, const KXCoreStackCopyParams& params)
{
    KX_TRY(KXCoreStackBundle::copyPixels(source, params));
    // A source of another type, or one without a pyramid, leaves this bundle's pyramid as it is.
    if (const auto* const other = dynamic_cast<const KXCoreStackBundleDepthLighting*>(source);
        other && other->mDepthMips) {
        KXCoreStackMips* copy = nullptr;
        KX_TRY(other->mDepthMips->createCopy(copy));
        // Takes over the reference that createCopy returned, so no extra retain is made.
        mDepthMips = KXAdopt(copy);
    }
    return kKXNoError;
}
