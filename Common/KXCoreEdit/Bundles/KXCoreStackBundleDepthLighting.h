#pragma once

#include "Common/KXCoreEdit/Bundles/KXCoreStackBundle.h"
#include "Common/KXCoreImage/Engine/KXCoreImage.h"

#include <cstdint>

class KXCoreFilterDepthLighting;
class KXCoreStackMips;
struct __KXProgress;

/// Relights a photo by distance, guided by a depth map that the bundle owns: estimated once by the depth-estimation
/// model, brought to full resolution by a joint bilateral upsampling guided by the photo, kept in the node's cached
/// item under the controller's model ID (so that a reopened document finds it) and as a mip pyramid for renders at any
/// zoom. The model version that made the map is archived, and a map made again uses that version.
class KXCoreStackBundleDepthLighting : public KXCoreStackBundle {
public:
    static const KXCoreStackBundleKind kKind;

    KXCoreStackBundleDepthLighting();
    ~KXCoreStackBundleDepthLighting() override;

    int reset() override { return KXCoreStackBundle::reset(); }
    /// "depth_generation_version", except in presets.
    int createInfo(IKXCoreStackCreateArchiveDelegate* delegate, CFMutableDictionaryPtr& info) override;
    int loadInfo(IKXCoreStackLoadArchiveDelete* delegate, CFDictionaryRef info) override;
    /// Drops everything, even when the flag doesn't change.
    void setEnabled(bool enabled) override;
    /// Turns the cached map and drops the pyramid, which the next render rebuilds from it.
    int rotate(const KXCoreRotateParams& params) override;
    int copyPixels(KXCoreStackNode* source, const KXCoreStackCopyParams& params) override;
    int reloadInfo(CFDictionaryRef info) override;
    bool mobileSafe() override { return false; }

    /// Whether the node's cached item lacks the map.
    bool needMaskGeneration() const;
    /// Estimates the map on the photo at 518 pixels on its shorter side, upsamples it to full size guided by the photo
    /// and stores it in the cached item and as the pyramid. Blocks on two renders and the inference; `progress` may
    /// cancel.
    int generateDepthMask(__KXProgress* progress);
    /// Null drops the pyramid.
    void setPixels(KXCorePixelPair* pair);
    void setStackMips(KXCoreStackMips* mips);
    KXCoreStackMips* stackMips() const { return mDepthMips.get(); }
    /// Input 1 of the filter; a null image is refused.
    void setDepthMaskImage(KXCoreImage* image);
    /// -1 until a model made the map.
    int32_t depthGenerationVersion() const { return mDepthGenerationVersion; }

    /// Item 0's filter, which the bundle's definition makes the depth lighting filter.
    KXCoreFilterDepthLighting* depthLightingFilter() const;
    float nearBrightness() const;
    void setNearBrightness(float value);
    float farBrightness() const;
    void setFarBrightness(float value);
    float nearTemp() const;
    void setNearTemp(float value);
    float farTemp() const;
    void setFarTemp(float value);
    float transition() const;
    void setTransition(float value);
    bool visualizeDepth() const;
    void setVisualizeDepth(bool visualize);

protected:
    int prepareToCreateImage(KXCoreStackCreateImageParams& params) override;

private:
    float param(CFStringRef key) const;
    void setParam(CFStringRef key, float value);

    int32_t mDepthGenerationVersion = -1;
    KXSharedPtrCpp<KXCoreStackMips> mDepthMips;
};
