/*
 * Feeds a double exposure filter with a depth map, a subject mask and the placement of canvas and
 * photo, and keeps both masks as pyramids between renders. prepareToCreateImage drives the work:
 * it estimates or reads back the depth map, makes the subject mask, scales both for the render and
 * hands them to the filter held as item 0. The pyramids are shared with rotate and copyPixels,
 * while the model versions travel through the archive methods. Once the depth map is stored its
 * pyramid can be dropped, because the next render rebuilds it from the node's cached item.
 */
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleDoubleExposure.h"

#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleKind.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackCanvasPlacement.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackDepthMap.h"
#include "Common/KXCoreEdit/Controllers/IKXCoreStackDocCtrlr.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackCtrlr.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackCachedItem.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackLayer.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackMips.h"
#include "Common/KXCoreImage/Engine/KXCorePixelPair.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreStackArchiveDelegates.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreStackCreateImageParams.h"
#include "Common/KXCoreImage/Filters/Effect/KXCoreFilterDoubleExposure.h"
#include "Common/KXCoreML/Features/KXSubjectMask.h"
#include "Platform/Core/KXImage.h"

namespace {

// These strings are archive keys: createInfo writes them and readVersions looks them up, so a
// changed spelling would leave the versions in stored archives unread.
constexpr CFStringRef kDepthVersion = CFSTR("depth_generation_version");
constexpr CFStringRef kSubjectVersion = CFSTR("subject_id_version");

} // namespace

// The sole item has to stay the double exposure filter, since doubleExposureFilter casts whatever
// it finds at index 0.
const KXCoreStackBundleKind KXCoreStackBundleDoubleExposure::kKind {
    .classIDs = {"bundle_double_exposure"},
    .className = "KXCoreStackBundleDoubleExposure",
    .items = {{"KXCoreFilterDoubleExposure"}},
};
KX_REGISTER_BUNDLE(KXCoreStackBundleDoubleExposure);

KXCoreStackBundleDoubleExposure::KXCoreStackBundleDoubleExposure() = default;
KXCoreStackBundleDoubleExposure::~KXCoreStackBundleDoubleExposure() = default;

// The static_cast checks no type and the accessors below dereference the result at once, so item 0
// must exist and be the double exposure filter before they are called.
KXCoreFilterDoubleExposure* KXCoreStackBundleDoubleExposure::doubleExposureFilter() const
{
    return static_cast<KXCoreFilterDoubleExposure*>(filterAtIndex<KXCoreFilter>(0));
}

CFStringRef KXCoreStackBundleDoubleExposure::categoryName() const
{
    return doubleExposureFilter()->categoryName();
}

CFStringRef KXCoreStackBundleDoubleExposure::textureName() const
{
    return doubleExposureFilter()->textureName();
}

bool KXCoreStackBundleDoubleExposure::isUserTexture() const
{
    return doubleExposureFilter()->isUserTexture();
}

bool KXCoreStackBundleDoubleExposure::visualizeDepth() const
{
    return doubleExposureFilter()->visualizeDepth();
}

void KXCoreStackBundleDoubleExposure::setVisualizeDepth(bool visualize)
{
    doubleExposureFilter()->setVisualizeDepth(visualize);
    // The flag goes straight to the filter, so the effect image made with the old value has to be
    // dropped here.
    invalidateEffectImage();
}

void KXCoreStackBundleDoubleExposure::setDepthMaskImage(KXCoreImage* image)
{
    doubleExposureFilter()->setDepthMaskImage(image);
}

void KXCoreStackBundleDoubleExposure::setSubjectMaskImage(KXCoreImage* image)
{
    doubleExposureFilter()->setSubjectMaskImage(image);
}

int KXCoreStackBundleDoubleExposure::createInfo(IKXCoreStackCreateArchiveDelegate* delegate,
                                                CFMutableDictionaryPtr& info)
{
    KX_TRY(KXCoreStackBundle::createInfo(delegate, info));
    // A null delegate counts as a full archive and gets the versions too. A version still at -1 is
    // written as it stands.
    if (!delegate || delegate->context() != kKXCoreStackArchiveContextPreset) {
        info->set(kDepthVersion, mDepthGenerationVersion);
        info->set(kSubjectVersion, mSubjectIDVersion);
    }
    return kKXNoError;
}

// An absent key leaves its member alone: a dictionary holding only the depth version changes that
// one and keeps the subject version.
void KXCoreStackBundleDoubleExposure::readVersions(CFDictionaryRef info)
{
    if (!info)
        return;
    if (const std::optional<int32_t> version = info->find<int32_t>(kDepthVersion))
        mDepthGenerationVersion = *version;
    if (const std::optional<int32_t> version = info->find<int32_t>(kSubjectVersion))
        mSubjectIDVersion = *version;
}

int KXCoreStackBundleDoubleExposure::loadInfo(IKXCoreStackLoadArchiveDelete* delegate, CFDictionaryRef info)
{
    // The versions are read after the base class has loaded, so a failure there leaves both as
    // they were.
    KX_TRY(KXCoreStackBundle::loadInfo(delegate, info));
    readVersions(info);
    return kKXNoError;
}

int KXCoreStackBundleDoubleExposure::reloadInfo(CFDictionaryRef info)
{
    KX_TRY(KXCoreStackBundle::reloadInfo(info));
    readVersions(info);
    return kKXNoError;
}

// Takes its own reference, so a caller may pass the raw pointer of a local shared pointer and let
// that go out of scope.
void KXCoreStackBundleDoubleExposure::setStackMipsDepthMask(KXCoreStackMips* mips)
{
    mDepthMaskMips = KXRetain(mips);
}

void KXCoreStackBundleDoubleExposure::setStackMipsSubjectMask(KXCoreStackMips* mips)
{
    mSubjectMaskMips = KXRetain(mips);
}

void KXCoreStackBundleDoubleExposure::setPixelsDepthMask(KXCorePixelPair* pair)
{
    if (!pair) {
        setStackMipsDepthMask(nullptr);
        return;
    }
    // Textures are used as soon as either side wants them: the controller for its base pixels, or
    // the pair itself.
    const bool textures = stackCtrlr()->useBasePixelTextures() || pair->useTextures();
    const auto mips = KXMakeShared<KXCoreStackMips>(classID(), textures);
    (void)mips->load(pair);
    setStackMipsDepthMask(mips.get());
}

int KXCoreStackBundleDoubleExposure::setPixelsSubjectMask(KXCorePixelPair* pair)
{
    if (!pair) {
        setStackMipsSubjectMask(nullptr);
        return kKXNoError;
    }
    const bool textures = stackCtrlr()->useBasePixelTextures() || pair->useTextures();
    const auto mips = KXMakeShared<KXCoreStackMips>(classID(), textures);
    KX_TRY(mips->load(pair));
    setStackMipsSubjectMask(mips.get());
    return kKXNoError;
}

// Only the stored map counts, not a depth pyramid in memory. With a cached item that has no entry
// under this photo's model ID the answer is still true.
bool KXCoreStackBundleDoubleExposure::needMaskGeneration() const
{
    return !cachedItem() || !cachedItem()->exists(stackCtrlr()->modelID());
}

int KXCoreStackBundleDoubleExposure::generateDepthMask(__KXProgress* progress)
{
    IKXCoreStackCtrlr* const ctrlr = stackCtrlr();
    KXSharedPtrCpp<KXCorePixelPair> pair;
    KX_TRY(KXCoreStackEstimateDepth(ctrlr, mDepthGenerationVersion, progress, pair));
    (void)saveCachedItem(ctrlr->modelID(), pair.get(), 1.0f);
    // The pyramid is built from the pair in hand, so the render that asked for the estimate need
    // not read the map back from the cached item.
    setPixelsDepthMask(pair.get());
    return kKXNoError;
}

int KXCoreStackBundleDoubleExposure::loadSubjectMask(KXSubjectMask& mask)
{
    if (!mask.valid()) {
        setStackMipsSubjectMask(nullptr);
        return kKXNoError;
    }
    mSubjectIDVersion = mask.version();
    // A pixel pair is preferred. Plain pixels have no texture flag of their own, so on the path
    // below the controller alone decides.
    if (mask.pixelPair())
        return setPixelsSubjectMask(mask.pixelPair());
    const auto mips = KXMakeShared<KXCoreStackMips>(classID(), stackCtrlr()->useBasePixelTextures());
    KX_TRY(mips->load(mask.pixels().get()));
    setStackMipsSubjectMask(mips.get());
    return kKXNoError;
}

int KXCoreStackBundleDoubleExposure::generateSubjectMask(__KXProgress* progress)
{
    KXSubjectMask mask;
    KX_TRY(mask.initialize(stackCtrlr(), progress));
    KX_TRY(mask.makePixels());
    return loadSubjectMask(mask);
}

// Each failing step returns before the later ones, so the base class prepares its image only after
// the depth map, the subject mask and the canvas placement have reached the filter.
int KXCoreStackBundleDoubleExposure::prepareToCreateImage(KXCoreStackCreateImageParams& params)
{
    IKXCoreStackCtrlr* const ctrlr = stackCtrlr();
    KXCoreStackCachedItemReadParams read;
    read.photoID = ctrlr->modelID();
    read.threadCount = cacheThreadCount();
    // Same test as needMaskGeneration. When it estimates, the pyramid is set on the way and the
    // read-back below is skipped.
    if (!cachedItem() || !cachedItem()->exists(read.photoID))
        KX_TRY(generateDepthMask(params.progress()));
    // Reached with a stored map but no pyramid, for example after rotate has dropped it. The image
    // comes back as an owned C reference, which KXAdoptC takes over and releases.
    if (!mDepthMaskMips) {
        __KXImage* cached = nullptr;
        KX_TRY(cachedItem()->createPixelsScaled(read, 1.0f, cached));
        const KXImagePtr pixels = KXAdoptC(cached);
        const auto pair = KXMakeShared<KXCorePixelPair>();
        pair->setCPUPixels(pixels.get());
        setPixelsDepthMask(pair.get());
    }
    KXSharedPtrCpp<KXCoreImage> depth;
    bool changed = false;
    // The pyramid cannot be null here: the branch above installs one whenever it was missing. It
    // gives the map at the scale of this render, and the changed flag is not read afterwards.
    KX_TRY(mDepthMaskMips->imageForMagCopy(read.photoID, params.completeScaleFactor(), depth, changed));
    // The map has to follow the document's transform like the photo, or its depths would lie over
    // the wrong pixels. A second pointer takes the result, so the input stays alive during the
    // call.
    if (params.transformImage()) {
        KXSharedPtrCpp<KXCoreImage> transformed;
        KX_TRY(ctrlr->createImageWithTransform(params, depth, transformed.outRef()));
        depth = transformed;
    }
    setDepthMaskImage(depth.get());

    // The subject mask maker keeps its pixels in the photo settings cache: after the first render it reads them.
    KX_TRY(generateSubjectMask(params.progress()));
    if (mSubjectMaskMips) {
        KXSharedPtrCpp<KXCoreImage> subject;
        // The subject mask takes the same scale and transform as the depth map, so that the two
        // line up in the filter.
        KX_TRY(mSubjectMaskMips->imageForMagCopy(read.photoID, params.completeScaleFactor(), subject, changed));
        if (params.transformImage()) {
            KXSharedPtrCpp<KXCoreImage> transformed;
            KX_TRY(ctrlr->createImageWithTransform(params, subject, transformed.outRef()));
            subject = transformed;
        }
        setSubjectMaskImage(subject.get());
    }

    KXCoreFilterDoubleExposure& filter = *doubleExposureFilter();
    const KXCoreStackCanvasPlacement placement(ctrlr);
    placement.placeCanvas(filter);
    KX_TRY(KXCoreStackBundle::prepareToCreateImage(params));
    placement.placeImage(filter, params);
    return kKXNoError;
}

int KXCoreStackBundleDoubleExposure::rotate(const KXCoreRotateParams& params)
{
    IKXCoreStackCtrlr* const ctrlr = stackCtrlr();
    KXCoreStackCachedItemReadParams read;
    read.photoID = ctrlr->modelID();
    read.threadCount = cacheThreadCount();
    // The base class turns first; if it fails, neither mask has been touched and they still agree
    // with each other.
    KX_TRY(KXCoreStackBundle::rotate(params));
    if (cachedItem() && cachedItem()->exists(read.photoID)) {
        KX_TRY(cachedItem()->rotate(read, params, nullptr));
        // The pyramid is made again from the turned map at the next render.
        setStackMipsDepthMask(nullptr);
    }
    // This pyramid is turned in place, whereas the depth pyramid is dropped because its map is
    // also held by the cached item.
    if (mSubjectMaskMips && mSubjectMaskMips->isValid())
        KX_TRY(mSubjectMaskMips->rotate(params, ctrlr->preferGPU(), ctrlr->maxCPUs(), true));
    return kKXNoError;
}

int KXCoreStackBundleDoubleExposure::copyPixels(KXCoreStackNode* source, const KXCoreStackCopyParams& params)
{
    const auto* const other = dynamic_cast<const KXCoreStackBundleDoubleExposure*>(source);
    // A source of another kind makes the cast null and is refused before the base class copies
    // anything.
    KX_REQUIRE(other, kKXErrBadParam);
    KX_TRY(KXCoreStackBundle::copyPixels(source, params));
    if (other->mDepthMaskMips) {
        KXCoreStackMips* copy = nullptr;
        KX_TRY(other->mDepthMaskMips->createCopy(copy));
        // createCopy hands over an owned reference. KXAdopt holds it for this statement, the
        // setter takes its own, and the temporary then releases the first.
        setStackMipsDepthMask(KXAdopt(copy).get());
    }
    if (other->mSubjectMaskMips) {
        KXCoreStackMips* copy = nullptr;
        KX_TRY(other->mSubjectMaskMips->createCopy(copy));
        setStackMipsSubjectMask(KXAdopt(copy).get());
    }
    return kKXNoError;
}

// The subject mask's pixels are not held in this node's cached item, so their key is added
// separately. The mask object is set up only to build that key; makePixels is not called, so no
// mask is made.
int KXCoreStackBundleDoubleExposure::addCachedItems(KXCoreStackCachedItemGroup& items) const
{
    KX_TRY(KXCoreStackBundle::addCachedItems(items));
    KXSubjectMask mask;
    (void)mask.initialize(stackCtrlr(), nullptr);
    items.add(mask.createGlobalAIModelKey());
    return kKXNoError;
}
