#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleDepthLighting.h"

#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleKind.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackCachedItem.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackItem.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackMips.h"
#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Engine/KXCorePixelPair.h"
#include "Common/KXCoreImage/Filters/Base/IKXCoreStackCtrlr.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreStackArchiveDelegates.h"
#include "Common/KXCoreImage/Filters/Effect/KXCoreFilterDepthLighting.h"

namespace {

constexpr CFStringRef kVersionKey = CFSTR("depth_generation_version");

} // namespace

const KXCoreStackBundleKind KXCoreStackBundleDepthLighting::kKind {
    .classIDs = {"bundle_depth_lighting"},
    .className = "KXCoreStackBundleDepthLighting",
    .items = {{"KXCoreFilterDepthLighting"}},
};
KX_REGISTER_BUNDLE(KXCoreStackBundleDepthLighting);

KXCoreStackBundleDepthLighting::KXCoreStackBundleDepthLighting() = default;
KXCoreStackBundleDepthLighting::~KXCoreStackBundleDepthLighting() = default;

KXCoreFilterDepthLighting* KXCoreStackBundleDepthLighting::depthLightingFilter() const
{
    return filterAtIndex<KXCoreFilterDepthLighting>(0);
}

float KXCoreStackBundleDepthLighting::param(CFStringRef key) const
{
    const KXCoreFilterDepthLighting* const filter = depthLightingFilter();
    return filter ? filter->paramFloat(key) : 0;
}

void KXCoreStackBundleDepthLighting::setParam(CFStringRef key, float value)
{
    if (KXCoreFilterDepthLighting* const filter = depthLightingFilter())
        filter->setParamFloat(key, value);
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
    const KXCoreFilterDepthLighting* const filter = depthLightingFilter();
    return filter && filter->visualizeDepth();
}

void KXCoreStackBundleDepthLighting::setVisualizeDepth(bool visualize)
{
    if (KXCoreFilterDepthLighting* const filter = depthLightingFilter())
        filter->setVisualizeDepth(visualize);
    invalidateEffectImage();
}

int KXCoreStackBundleDepthLighting::createInfo(IKXCoreStackCreateArchiveDelegate* delegate,
                                               CFMutableDictionaryPtr& info)
{
    KX_TRY(KXCoreStackBundle::createInfo(delegate, info));
    if (!delegate || delegate->context() != kKXCoreStackArchiveContextPreset)
        info->set(kVersionKey, mDepth.version());
    return kKXNoError;
}

int KXCoreStackBundleDepthLighting::loadInfo(IKXCoreStackLoadArchiveDelete* delegate, CFDictionaryRef info)
{
    KX_TRY(KXCoreStackBundle::loadInfo(delegate, info));
    if (const std::optional<int32_t> version = info->find<int32_t>(kVersionKey))
        mDepth.setVersion(*version);
    return kKXNoError;
}

int KXCoreStackBundleDepthLighting::reloadInfo(CFDictionaryRef info)
{
    const int status = KXCoreStackBundle::reloadInfo(info);
    if (info) {
        if (const std::optional<int32_t> version = info->find<int32_t>(kVersionKey))
            mDepth.setVersion(*version);
    }
    return status;
}

void KXCoreStackBundleDepthLighting::setEnabled(bool enabled)
{
    KXCoreStackNode::setEnabled(enabled);
    invalidateEntireImage();
}

void KXCoreStackBundleDepthLighting::setDepthMaskImage(KXCoreImage* image)
{
    KXCoreFilterDepthLighting* const filter = depthLightingFilter();
    if (!image) {
        KX_LOGGED(kKXErrNoObject);
        return;
    }
    if (filter)
        filter->setDepthMaskImage(image);
}

int KXCoreStackBundleDepthLighting::prepareToCreateImage(KXCoreStackCreateImageParams& params)
{
    KXSharedPtrCpp<KXCoreImage> image;
    KX_TRY(mDepth.image(params, image));
    setDepthMaskImage(image);
    return kKXNoError;
}

int KXCoreStackBundleDepthLighting::rotate(const KXCoreRotateParams& params)
{
    KX_TRY(KXCoreStackBundle::rotate(params));
    KX_TRY(mDepth.rotate(params));
    return kKXNoError;
}

int KXCoreStackBundleDepthLighting::copyPixels(KXCoreStackNode* source, const KXCoreStackCopyParams& params)
{
    KX_TRY(KXCoreStackBundle::copyPixels(source, params));
    if (const auto* const other = dynamic_cast<const KXCoreStackBundleDepthLighting*>(source))
        KX_TRY(mDepth.copyFrom(other->mDepth));
    return kKXNoError;
}
