/*
 * Blurs the photo with a pan, zoom or twist motion and can keep a subject out of it by means of a
 * mask. `findTypeStackItems` ties the three blur items to their roles and has to run after
 * anything that may replace the items. During preparation the subject mask is computed once, kept
 * as mips, scaled and transformed for the render, passed through the mask options and given to
 * each blur as its second input. `createFiltersImage` then runs the blurs and adds an optional
 * smoothing. `mProtectedObject` steers the mask: -1 means none, while 0 and 1 use opposite sides
 * of it.
 */
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleMotion.h"

#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleKind.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackCachedItem.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackItem.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackMips.h"
#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Engine/KXCorePixelPair.h"
#include "Common/KXCoreImage/Filters/Base/IKXCoreStackCtrlr.h"
#include "Common/KXCoreImage/Filters/Detail/KXCoreFilterGaussianBlur.h"
#include "Common/KXCoreImage/Filters/Detail/KXCoreFilterMotionBlur.h"
#include "Common/KXCoreImage/Filters/Detail/KXCoreFilterRadialBlur.h"
#include "Common/KXCoreImage/Filters/Effect/KXCoreFilterRadialZoomBlur.h"
#include "Common/KXCoreImage/Filters/Mask/KXCoreFilterMaskOptions.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterGamma.h"
#include "Common/KXCoreML/Features/KXSubjectMask.h"
#include "Platform/Core/KXDictionary.h"

namespace {

constexpr CFStringRef kMaskOptionsKey = CFSTR("mask_options");
constexpr CFStringRef kProtectedObjectKey = CFSTR("protected_object");

// A missing item counts as disabled, so a true result also tells callers that the pointer can be
// used.
bool isEnabled(const KXCoreStackItem* item)
{
    return item && item->enabled();
}

} // namespace

const KXCoreStackBundleKind KXCoreStackBundleMotion::kKind {
    .classIDs = {"bundle_motion"},
    .className = "KXCoreStackBundleMotion",
    .items = {{"KXCoreFilterMotionBlur"}, {"KXCoreFilterRadialBlur"}, {"KXCoreFilterRadialZoomBlur"}},
};
KX_REGISTER_BUNDLE(KXCoreStackBundleMotion);

KXCoreStackBundleMotion::KXCoreStackBundleMotion() = default;

// Other owners may keep the mask options item alive after the bundle, so its link back to the
// bundle is cut first.
KXCoreStackBundleMotion::~KXCoreStackBundleMotion()
{
    if (mMaskOptions)
        mMaskOptions->setParent(nullptr);
}

bool KXCoreStackBundleMotion::isPanFilterEnabled() const
{
    return isEnabled(mPan.get());
}

bool KXCoreStackBundleMotion::isZoomFilterEnabled() const
{
    return isEnabled(mZoom.get());
}

bool KXCoreStackBundleMotion::isTwistFilterEnabled() const
{
    return isEnabled(mTwist.get());
}

// Does nothing until `findTypeStackItems` has found the pan item; the zoom and twist setters
// behave the same way.
void KXCoreStackBundleMotion::setPanFilterEnabled(bool enabled)
{
    if (mPan)
        mPan->setEnabled(enabled);
}

void KXCoreStackBundleMotion::setZoomFilterEnabled(bool enabled)
{
    if (mZoom)
        mZoom->setEnabled(enabled);
}

void KXCoreStackBundleMotion::setTwistFilterEnabled(bool enabled)
{
    if (mTwist)
        mTwist->setEnabled(enabled);
}

// The zoom item holds a `KXCoreFilterRadialBlur`, hence the radial blur keys. The radial zoom blur
// keys belong to the twist item.
void KXCoreStackBundleMotion::setZoomCenterPoint(float x, float y)
{
    if (mZoom) {
        mZoom->setParamFloat(kKXRadialBlurCenterX, x);
        mZoom->setParamFloat(kKXRadialBlurCenterY, y);
    }
}

void KXCoreStackBundleMotion::setTwistCenterPoint(float x, float y)
{
    if (mTwist) {
        mTwist->setParamFloat(kKXRadialZoomBlurCenterX, x);
        mTwist->setParamFloat(kKXRadialZoomBlurCenterY, y);
    }
}

// Records the scale at which the subject mask was made. `prepareToCreateImage` divides by it, so
// it has to match the mips in `mSubjectMips` and must not be zero when they are used.
void KXCoreStackBundleMotion::setProtectedObjectMaskMag(float mag)
{
    mProtectedObjectMaskMag = mag;
}

void KXCoreStackBundleMotion::setPanStackItem(KXCoreStackItem* item)
{
    mPan = KXRetain(item);
}

void KXCoreStackBundleMotion::setZoomStackItem(KXCoreStackItem* item)
{
    mZoom = KXRetain(item);
}

void KXCoreStackBundleMotion::setTwistStackItem(KXCoreStackItem* item)
{
    mTwist = KXRetain(item);
}

// Only takes a reference. Setting the parent of the new item and clearing that of the old one is
// up to `makeMaskOptions`.
void KXCoreStackBundleMotion::setStackItemMaskOptions(KXCoreStackItem* item)
{
    mMaskOptions = KXRetain(item);
}

void KXCoreStackBundleMotion::setStackMips(KXCoreStackMips* mips)
{
    mSubjectMips = KXRetain(mips);
}

// Assigns the roles by filter type and not by position, so the order of the items doesn't matter.
// The pairing is easy to misread: the radial blur is the zoom, and the radial zoom blur is the
// twist. If two items share a type, the later one wins. The call fails while any of the three
// roles is empty.
int KXCoreStackBundleMotion::findTypeStackItems()
{
    for (int i = 0; i < childCount(); ++i) {
        KXCoreStackItem* const item = stackItemAtIndex(i);
        if (!item)
            return KX_LOGGED(kKXErrNotFound);
        KXCoreFilter* const filter = item->filter();
        if (dynamic_cast<KXCoreFilterMotionBlur*>(filter))
            setPanStackItem(item);
        else if (dynamic_cast<KXCoreFilterRadialBlur*>(filter))
            setZoomStackItem(item);
        else if (dynamic_cast<KXCoreFilterRadialZoomBlur*>(filter))
            setTwistStackItem(item);
    }
    if (!mPan || !mZoom || !mTwist)
        return KX_LOGGED(kKXErrNotFound);
    return kKXNoError;
}

// Pan is the one blur switched on at the start, and no object is protected. The items have to be
// found first, because the setters skip a missing one.
void KXCoreStackBundleMotion::initDefaults()
{
    setPanFilterEnabled(true);
    setZoomFilterEnabled(false);
    setTwistFilterEnabled(false);
    mProtectedObject = -1;
}

// Builds the mask options item from an archive, or with a fresh filter when `info` is null. The
// old item is replaced only after the new one has loaded, so a failure leaves the bundle as it
// was.
int KXCoreStackBundleMotion::makeMaskOptions(CFDictionaryRef info)
{
    const KXSharedPtrCpp<KXCoreStackItem> item = KXMakeShared<KXCoreStackItem>();
    if (info)
        KX_TRY(item->loadInfo(nullptr, info));
    else
        KX_TRY(item->initialize(CFSTR("KXCoreFilterMaskOptions"), nullptr));
    item->setParent(this);
    // The replaced item may still be held elsewhere and must not go on pointing at this bundle.
    if (mMaskOptions)
        mMaskOptions->setParent(nullptr);
    setStackItemMaskOptions(item);
    return kKXNoError;
}

int KXCoreStackBundleMotion::initWithBundleInfo(KXCoreStackBundleInfo* info)
{
    // The base class creates the items, which then get their roles, and only after that can the
    // defaults reach them.
    KX_TRY(KXCoreStackBundle::initWithBundleInfo(info));
    KX_TRY(findTypeStackItems());
    initDefaults();
    return makeMaskOptions(nullptr);
}

int KXCoreStackBundleMotion::createInfo(IKXCoreStackCreateArchiveDelegate* delegate, CFMutableDictionaryPtr& info)
{
    KX_TRY(KXCoreStackBundle::createInfo(delegate, info));
    // The mask options item is not one of the bundle's three listed items, so it is archived here
    // under a key of its own.
    if (mMaskOptions) {
        CFMutableDictionaryPtr options;
        KX_TRY(mMaskOptions->createInfo(delegate, options));
        info->set(kMaskOptionsKey, options.get());
    }
    // Written even when it is -1, so that loading the archive also restores the state without
    // protection.
    info->set(kProtectedObjectKey, mProtectedObject);
    return findTypeStackItems();
}

int KXCoreStackBundleMotion::loadInfo(IKXCoreStackLoadArchiveDelete* delegate, CFDictionaryRef info)
{
    KX_TRY(KXCoreStackBundle::loadInfo(delegate, info));
    // An archive without this key leaves the present value in place.
    if (const std::optional<int32_t> index = info->find<int32_t>(kProtectedObjectKey))
        mProtectedObject = *index;
    // An archive without mask options gets a mask-options item with its filter: a bare item could never be archived
    // again, so the edit could no longer be saved.
    const CFDictionaryRef options = KXUtilsCFDictionaryGetCFDictionary(info, kMaskOptionsKey);
    KX_TRY(makeMaskOptions(options));
    // The base load may have put new items in place, so the roles are assigned again; otherwise
    // the setters would act on the old ones.
    return findTypeStackItems();
}

int KXCoreStackBundleMotion::reloadInfo(CFDictionaryRef info)
{
    KX_TRY(KXCoreStackBundle::reloadInfo(info));
    if (const std::optional<int32_t> index = info->find<int32_t>(kProtectedObjectKey))
        mProtectedObject = *index;
    // Unlike `loadInfo`, which makes a new mask options item each time, this loads into the
    // existing one and creates an item only if there is none.
    if (!mMaskOptions)
        KX_TRY(makeMaskOptions(nullptr));
    // Without a dictionary the item keeps what it has.
    if (const CFDictionaryRef options = KXUtilsCFDictionaryGetCFDictionary(info, kMaskOptionsKey))
        KX_TRY(mMaskOptions->loadInfo(nullptr, options));
    return findTypeStackItems();
}

int KXCoreStackBundleMotion::reset()
{
    KX_TRY(KXCoreStackBundle::reset());
    KX_TRY(resetMaskOptions());
    KX_TRY(findTypeStackItems());
    // The defaults come last, so the choice of pan alone holds whatever state the base reset gave
    // the items.
    initDefaults();
    return kKXNoError;
}

// The options shape the mask that the blurs use, so the blurred image is stale after they are
// reset.
int KXCoreStackBundleMotion::resetMaskOptions()
{
    if (mMaskOptions) {
        KX_TRY(mMaskOptions->reset());
        invalidateEffectImage();
    }
    return kKXNoError;
}

KXCoreStackItem* KXCoreStackBundleMotion::stackItemWithClassID(const QString& classID) const
{
    // The mask options item is held outside the list of children, so it is answered for here
    // before the base class searches its own items.
    if (classID == QLatin1String("mask_options"))
        return mMaskOptions;
    return KXCoreStackBundle::stackItemWithClassID(classID);
}

bool KXCoreStackBundleMotion::operator==(const KXCoreStackBundle& other) const
{
    const auto* const that = dynamic_cast<const KXCoreStackBundleMotion*>(&other);
    if (!that || !KXCoreStackBundle::operator==(other))
        return false;
    if (isPanFilterEnabled() != that->isPanFilterEnabled() || isZoomFilterEnabled() != that->isZoomFilterEnabled()
        || isTwistFilterEnabled() != that->isTwistFilterEnabled())
        return false;
    // Two bundles that both lack mask options are equal on this point; if only one lacks them,
    // they differ. Past this test both pointers can be dereferenced.
    if (!mMaskOptions || !that->mMaskOptions)
        return !mMaskOptions && !that->mMaskOptions;
    return *mMaskOptions == *that->mMaskOptions;
}

int KXCoreStackBundleMotion::copyPixels(KXCoreStackNode* source, const KXCoreStackCopyParams& params)
{
    const auto* const motion = dynamic_cast<const KXCoreStackBundleMotion*>(source);
    if (!motion)
        return KX_LOGGED(kKXErrBadParam);
    KX_TRY(KXCoreStackBundle::copyPixels(source, params));
    // The mask is copied together with its scale, since the mips are of no use with another
    // bundle's scale. `createCopy` hands over a reference, which `copied` releases after
    // `setStackMips` has taken its own. If the source has no mask, the one held here stays.
    if (motion->mSubjectMips) {
        KXCoreStackMips* copy = nullptr;
        KX_TRY(motion->mSubjectMips->createCopy(copy));
        const KXSharedPtrCpp<KXCoreStackMips> copied = KXAdopt(copy);
        setStackMips(copied.get());
        mProtectedObjectMaskMag = motion->mProtectedObjectMaskMag;
    }
    return kKXNoError;
}

int KXCoreStackBundleMotion::addCachedItems(KXCoreStackCachedItemGroup& items) const
{
    KX_TRY(KXCoreStackBundle::addCachedItems(items));
    // The key of the subject mask is listed only when an object is protected; with -1 the render
    // doesn't use a mask.
    if (mProtectedObject == 0 || mProtectedObject == 1) {
        KXSubjectMask mask;
        KX_TRY(mask.initialize(stackCtrlr(), nullptr));
        items.add(mask.createGlobalAIModelKey());
    }
    return kKXNoError;
}

int KXCoreStackBundleMotion::rotate(const KXCoreRotateParams& params)
{
    KX_TRY(KXCoreStackBundle::rotate(params));
    // The mask is stored as pixels, so it has to be turned with the photo or it would cover the
    // wrong area. Without a controller the work is done without the GPU and on one CPU.
    if (mSubjectMips) {
        IKXCoreStackCtrlr* const ctrlr = stackCtrlr();
        KX_TRY(mSubjectMips->rotate(params, ctrlr && ctrlr->preferGPU(), ctrlr ? ctrlr->maxCPUs() : 1, true));
    }
    return kKXNoError;
}

// Turns a finished mask into mips and records the scale it was made at. An invalid mask is
// refused, and if mips exist already they are kept and the new mask is ignored.
int KXCoreStackBundleMotion::loadSubjectMask(KXSubjectMask& mask)
{
    if (!mask.valid())
        return KX_LOGGED(kKXErrBadParam);
    if (mSubjectMips)
        return kKXNoError;
    IKXCoreStackCtrlr* const ctrlr = stackCtrlr();
    setProtectedObjectMaskMag(mask.cachedPixelsMag());
    const KXSharedPtrCpp<KXCoreStackMips> mips
        = KXMakeShared<KXCoreStackMips>(classID(), ctrlr && ctrlr->useBasePixelTextures());
    setStackMips(mips.get());
    // A pixel pair is loaded when the mask has one; otherwise the plain pixels are used.
    if (KXCorePixelPair* const pair = mask.pixelPair())
        KX_TRY(mSubjectMips->load(pair));
    else
        KX_TRY(mSubjectMips->load(mask.pixels().get()));
    return kKXNoError;
}

int KXCoreStackBundleMotion::generateSubjectMask(__KXProgress* progress)
{
    // Skips the costly detection when nothing is to be protected or when an earlier render has
    // left a mask.
    if (mProtectedObject == -1 || mSubjectMips)
        return kKXNoError;
    KXSubjectMask mask;
    KX_TRY(mask.initialize(stackCtrlr(), progress));
    KX_TRY(mask.makePixels());
    // A run without a usable mask is not an error. Protection is switched off, so the photo is
    // blurred as a whole and later renders don't repeat the detection.
    if (!mask.valid()) {
        mProtectedObject = -1;
        return kKXNoError;
    }
    return loadSubjectMask(mask);
}

int KXCoreStackBundleMotion::prepareToCreateImage(KXCoreStackCreateImageParams& params)
{
    KX_TRY(KXCoreStackBundle::prepareToCreateImage(params));
    // Drops the inputs of the previous render first. Without this, a blur would keep its old mask
    // at input 1 after protection was switched off.
    for (KXCoreStackItem* const item : {mPan.get(), mZoom.get(), mTwist.get()}) {
        if (item && item->filter())
            item->filter()->clearInputImages();
    }
    if (mProtectedObject == -1)
        return kKXNoError;
    KX_TRY(generateSubjectMask(params.progress()));
    // Tested a second time because `generateSubjectMask` may just have switched protection off.
    // Past this point `mSubjectMips` is set.
    if (mProtectedObject == -1)
        return kKXNoError;
    KXSharedPtrCpp<KXCoreImage> image;
    bool changed = false;
    // The mips are asked for a scale relative to the mask's own. For a render at 0.5 and a mask
    // made at 0.25 that is 0.5 / 0.25 = 2, so the mask is needed at twice its size.
    KX_TRY(mSubjectMips->imageForMagCopy(params.renderID(), params.completeScaleFactor() / mProtectedObjectMaskMag,
                                         image, changed));
    // When the render transforms the photo, the mask goes through the controller's transform too,
    // so that the two still line up. This step can't be done without a controller.
    if (params.transformImage()) {
        IKXCoreStackCtrlr* const ctrlr = stackCtrlr();
        if (!ctrlr)
            return KX_LOGGED(kKXErrNoObject);
        KXSharedPtrCpp<KXCoreImage> transformed;
        KX_TRY(ctrlr->createImageWithTransform(params, image, transformed.outRef()));
        image = transformed;
    }
    auto* const options = mMaskOptions ? dynamic_cast<KXCoreFilterMaskOptions*>(mMaskOptions->filter()) : nullptr;
    if (!options || !image)
        return KX_LOGGED(kKXErrNotFound);
    options->setInputImageAtIndex(0, image);
    // The options work on an image at render scale, so they are told that scale before their
    // output is taken.
    options->setScaleFactor(params.completeScaleFactor());
    KXSharedPtrCpp<KXCoreImage> mask = options->outputImage();
    // A value of 0 inverts the mask, so it protects the area that 1 leaves to the blur, and the
    // other way round.
    if (mProtectedObject == 0) {
        const auto invert = KXMakeShared<KXCoreFilterInvert>();
        invert->setInputImage(mask);
        mask = invert->outputImage();
    }
    // The same mask goes to all three blurs, disabled ones included, so it makes no difference
    // here which of them is switched on.
    for (KXCoreStackItem* const item : {mPan.get(), mZoom.get(), mTwist.get()}) {
        if (item && item->filter())
            item->filter()->setInputImageAtIndex(1, mask);
    }
    return kKXNoError;
}

int KXCoreStackBundleMotion::createFiltersImage(KXCoreStackCreateImageParams& params, KXCoreImage* input,
                                                KXCoreImage*& out)
{
    out = nullptr;
    KXSharedPtrCpp<KXCoreImage> current;
    // The base class runs the blurs first; the smoothing below works on their combined result.
    KX_TRY(KXCoreStackBundle::createFiltersImage(params, input, current.outRef()));
    int smoothing = 0;
    // One blur supplies the smoothing, the first enabled one in the order pan, zoom, twist. With
    // pan at 4 and twist at 10 both enabled, the value is 4. With none enabled it stays 0 and the
    // Gaussian step is skipped.
    if (isPanFilterEnabled()) {
        auto* const filter = dynamic_cast<KXCoreFilterMotionBlur*>(mPan->filter());
        if (!filter)
            return KX_LOGGED(kKXErrNotFound);
        smoothing = filter->smoothing();
    } else if (isZoomFilterEnabled()) {
        auto* const filter = dynamic_cast<KXCoreFilterRadialBlur*>(mZoom->filter());
        if (!filter)
            return KX_LOGGED(kKXErrNotFound);
        smoothing = filter->smoothing();
    } else if (isTwistFilterEnabled()) {
        auto* const filter = dynamic_cast<KXCoreFilterRadialZoomBlur*>(mTwist->filter());
        if (!filter)
            return KX_LOGGED(kKXErrNotFound);
        smoothing = filter->smoothing();
    }
    if (smoothing > 0) {
        const auto gaussian = KXMakeShared<KXCoreFilterGaussianBlur>(false);
        // The radius is passed as the user's value and the render scale separately, so the setting
        // itself doesn't depend on the size of the render.
        gaussian->setScaleFactor(params.completeScaleFactor());
        gaussian->setRadius(float(smoothing));
        gaussian->setInputImage(current);
        current = gaussian->outputImage();
    }
    // If the base class produced no image, the input is returned instead. In both cases `detach`
    // hands the caller a reference that it must release.
    out = (current ? current : KXRetain(input)).detach();
    return kKXNoError;
}
