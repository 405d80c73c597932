#pragma once

#include "Common/KXCoreEdit/Bundles/KXCoreStackBundle.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackDepthMap.h"

class KXCoreFilterDoubleExposure;
class KXCoreStackMips;
class KXSubjectMask;
struct __KXProgress;

/// A texture photo blended into the edited one (item 0, the double exposure filter), which the bundle feeds with two
/// AI masks of the photo and the document's geometry: a depth map, estimated once and kept in the node's cached item
/// and a pyramid, and a subject mask, made once and kept in a second pyramid. The versions of both models are
/// archived, so that a map made again comes from the same model.
class KXCoreStackBundleDoubleExposure final : public KXCoreStackBundle {
public:
    static const KXCoreStackBundleKind kKind;

    KXCoreStackBundleDoubleExposure();
    ~KXCoreStackBundleDoubleExposure() override;

    /// The versions, except in presets.
    int createInfo(IKXCoreStackCreateArchiveDelegate* delegate, CFMutableDictionaryPtr& info) override;
    int loadInfo(IKXCoreStackLoadArchiveDelete* delegate, CFDictionaryRef info) override;
    int reloadInfo(CFDictionaryRef info) override;
    int rotate(const KXCoreRotateParams& params) override;
    int copyPixels(KXCoreStackNode* source, const KXCoreStackCopyParams& params) override;
    void invalidateOnLayerTransform() override { invalidateEffectImage(); }
    bool mobileSafe() override { return false; }
    int addCachedItems(KXCoreStackCachedItemGroup& items) const override;

    /// Null when item 0 is not the double exposure filter.
    KXCoreFilterDoubleExposure* doubleExposureFilter() const;
    CFStringRef categoryName() const;
    CFStringRef textureName() const;
    bool isUserTexture() const;
    bool visualizeDepth() const;
    void setVisualizeDepth(bool visualize);

    bool needMaskGeneration() const { return mDepth.needGeneration(); }
    int generateDepthMask(__KXProgress* progress) { return mDepth.generate(progress); }
    int generateSubjectMask(__KXProgress* progress);
    /// An invalid mask (no subject found) drops the pyramid and succeeds.
    int loadSubjectMask(KXSubjectMask& mask);
    int32_t depthGenerationVersion() const { return mDepth.version(); }
    int32_t subjectIDVersion() const { return mSubjectVersion; }
    KXCoreStackMips* depthMaskMips() const { return mDepth.mips(); }
    KXCoreStackMips* subjectMaskMips() const { return mSubjectMips.get(); }
    void setPixelsDepthMask(KXCorePixelPair* pair) { mDepth.setPixels(pair); }
    int setPixelsSubjectMask(KXCorePixelPair* pair);

protected:
    /// Needs a stack controller (1026).
    int prepareToCreateImage(KXCoreStackCreateImageParams& params) override;

private:
    void readVersions(CFDictionaryRef info);

    KXCoreStackDepthMap mDepth {*this};
    int32_t mSubjectVersion = -1;
    KXSharedPtrCpp<KXCoreStackMips> mSubjectMips;
};
