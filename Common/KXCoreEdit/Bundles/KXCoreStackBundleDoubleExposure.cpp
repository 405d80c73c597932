#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleDoubleExposure.h"

#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleKind.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackCanvasPlacement.h"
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

namespace {

constexpr CFStringRef kDepthVersion = CFSTR("depth_generation_version");
constexpr CFStringRef kSubjectVersion = CFSTR("subject_id_version");

} // namespace

const KXCoreStackBundleKind KXCoreStackBundleDoubleExposure::kKind {
    .classIDs = {"bundle_double_exposure"},
    .className = "KXCoreStackBundleDoubleExposure",
    .items = {{"KXCoreFilterDoubleExposure"}},
};
KX_REGISTER_BUNDLE(KXCoreStackBundleDoubleExposure);

KXCoreStackBundleDoubleExposure::KXCoreStackBundleDoubleExposure() = default;
KXCoreStackBundleDoubleExposure::~KXCoreStackBundleDoubleExposure() = default;

KXCoreFilterDoubleExposure* KXCoreStackBundleDoubleExposure::doubleExposureFilter() const
{
    return filterAtIndex<KXCoreFilterDoubleExposure>(0);
}

CFStringRef KXCoreStackBundleDoubleExposure::categoryName() const
{
    const KXCoreFilterDoubleExposure* const filter = doubleExposureFilter();
    return filter ? filter->categoryName() : nullptr;
}

CFStringRef KXCoreStackBundleDoubleExposure::textureName() const
{
    const KXCoreFilterDoubleExposure* const filter = doubleExposureFilter();
    return filter ? filter->textureName() : nullptr;
}

bool KXCoreStackBundleDoubleExposure::isUserTexture() const
{
    const KXCoreFilterDoubleExposure* const filter = doubleExposureFilter();
    return filter && filter->isUserTexture();
}

bool KXCoreStackBundleDoubleExposure::visualizeDepth() const
{
    const KXCoreFilterDoubleExposure* const filter = doubleExposureFilter();
    return filter && filter->visualizeDepth();
}

void KXCoreStackBundleDoubleExposure::setVisualizeDepth(bool visualize)
{
    if (KXCoreFilterDoubleExposure* const filter = doubleExposureFilter())
        filter->setVisualizeDepth(visualize);
    invalidateEffectImage();
}

int KXCoreStackBundleDoubleExposure::createInfo(IKXCoreStackCreateArchiveDelegate* delegate,
                                                CFMutableDictionaryPtr& info)
{
    KX_TRY(KXCoreStackBundle::createInfo(delegate, info));
    if (!delegate || delegate->context() != kKXCoreStackArchiveContextPreset) {
        info->set(kDepthVersion, mDepth.version());
        info->set(kSubjectVersion, mSubjectVersion);
    }
    return kKXNoError;
}

void KXCoreStackBundleDoubleExposure::readVersions(CFDictionaryRef info)
{
    if (!info)
        return;
    if (const std::optional<int32_t> version = info->find<int32_t>(kDepthVersion))
        mDepth.setVersion(*version);
    if (const std::optional<int32_t> version = info->find<int32_t>(kSubjectVersion))
        mSubjectVersion = *version;
}

int KXCoreStackBundleDoubleExposure::loadInfo(IKXCoreStackLoadArchiveDelete* delegate, CFDictionaryRef info)
{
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

int KXCoreStackBundleDoubleExposure::setPixelsSubjectMask(KXCorePixelPair* pair)
{
    if (!pair) {
        mSubjectMips.reset();
        return kKXNoError;
    }
    IKXCoreStackCtrlr* const ctrlr = stackCtrlr();
    const bool textures = (ctrlr && ctrlr->useBasePixelTextures()) || pair->useTextures();
    const auto mips = KXMakeShared<KXCoreStackMips>(classID(), textures);
    KX_TRY(mips->load(pair));
    mSubjectMips = mips;
    return kKXNoError;
}

int KXCoreStackBundleDoubleExposure::loadSubjectMask(KXSubjectMask& mask)
{
    if (!mask.valid()) {
        mSubjectMips.reset();
        return kKXNoError;
    }
    IKXCoreStackCtrlr* const ctrlr = stackCtrlr();
    mSubjectVersion = mask.version();
    if (mask.pixelPair())
        return setPixelsSubjectMask(mask.pixelPair());
    const auto mips = KXMakeShared<KXCoreStackMips>(classID(), ctrlr && ctrlr->useBasePixelTextures());
    KX_TRY(mips->load(mask.pixels().get()));
    mSubjectMips = mips;
    return kKXNoError;
}

int KXCoreStackBundleDoubleExposure::generateSubjectMask(__KXProgress* progress)
{
    KXSubjectMask mask;
    KX_TRY(mask.initialize(stackCtrlr(), progress));
    KX_TRY(mask.makePixels());
    return loadSubjectMask(mask);
}

int KXCoreStackBundleDoubleExposure::prepareToCreateImage(KXCoreStackCreateImageParams& params)
{
    IKXCoreStackCtrlr* const ctrlr = stackCtrlr();
    KXCoreFilterDoubleExposure* const filter = doubleExposureFilter();
    KX_REQUIRE(ctrlr && filter, kKXErrNoObject);
    KXSharedPtrCpp<KXCoreImage> depth;
    KX_TRY(mDepth.image(params, depth));
    filter->setDepthMaskImage(depth.get());

    // The subject mask maker keeps its pixels in the photo settings cache: after the first render it reads them.
    KX_TRY(generateSubjectMask(params.progress()));
    if (mSubjectMips) {
        KXSharedPtrCpp<KXCoreImage> subject;
        bool changed = false;
        KX_TRY(mSubjectMips->imageForMagCopy(ctrlr->modelID(), params.completeScaleFactor(), subject, changed));
        if (params.transformImage()) {
            KXSharedPtrCpp<KXCoreImage> transformed;
            KX_TRY(ctrlr->createImageWithTransform(params, subject, transformed.outRef()));
            subject = transformed;
        }
        filter->setSubjectMaskImage(subject.get());
    }

    const KXCoreStackCanvasPlacement placement(ctrlr);
    placement.placeCanvas(*filter);
    KX_TRY(KXCoreStackBundle::prepareToCreateImage(params));
    placement.placeImage(*filter, params);
    return kKXNoError;
}

int KXCoreStackBundleDoubleExposure::rotate(const KXCoreRotateParams& params)
{
    KX_TRY(KXCoreStackBundle::rotate(params));
    KX_TRY(mDepth.rotate(params));
    if (mSubjectMips && mSubjectMips->isValid()) {
        IKXCoreStackCtrlr* const ctrlr = stackCtrlr();
        KX_TRY(mSubjectMips->rotate(params, ctrlr && ctrlr->preferGPU(), ctrlr ? ctrlr->maxCPUs() : 0, true));
    }
    return kKXNoError;
}

int KXCoreStackBundleDoubleExposure::copyPixels(KXCoreStackNode* source, const KXCoreStackCopyParams& params)
{
    const auto* const other = dynamic_cast<const KXCoreStackBundleDoubleExposure*>(source);
    KX_REQUIRE(other, kKXErrBadParam);
    KX_TRY(KXCoreStackBundle::copyPixels(source, params));
    KX_TRY(mDepth.copyFrom(other->mDepth));
    if (other->mSubjectMips) {
        KXCoreStackMips* copy = nullptr;
        KX_TRY(other->mSubjectMips->createCopy(copy));
        mSubjectMips = KXAdopt(copy);
    }
    return kKXNoError;
}

int KXCoreStackBundleDoubleExposure::addCachedItems(KXCoreStackCachedItemGroup& items) const
{
    KX_TRY(KXCoreStackBundle::addCachedItems(items));
    KXSubjectMask mask;
    if (mask.initialize(stackCtrlr(), nullptr) == kKXNoError)
        items.add(mask.createGlobalAIModelKey());
    return kKXNoError;
}
