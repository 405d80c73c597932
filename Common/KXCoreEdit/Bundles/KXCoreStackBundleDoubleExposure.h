#pragma once

#include "Common/KXCoreEdit/Bundles/KXCoreStackBundle.h"

class KXCoreFilterDoubleExposure;
class KXCoreImage;
class KXCorePixelPair;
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

    /// Item 0's filter, borrowed.
    KXCoreFilterDoubleExposure* doubleExposureFilter() const;
    CFStringRef categoryName() const;
    CFStringRef textureName() const;
    bool isUserTexture() const;
    bool visualizeDepth() const;
    void setVisualizeDepth(bool visualize);

    /// Whether the node's cached item lacks the depth map.
    bool needMaskGeneration() const;
    /// Estimates, upsamples and stores the depth map. Blocks on two renders and the inference; `progress` may cancel.
    int generateDepthMask(__KXProgress* progress);
    int generateSubjectMask(__KXProgress* progress);
    /// An invalid mask (no subject found) drops the pyramid and succeeds.
    int loadSubjectMask(KXSubjectMask& mask);
    /// -1 until a model was chosen.
    int32_t depthGenerationVersion() const { return mDepthGenerationVersion; }
    int32_t subjectIDVersion() const { return mSubjectIDVersion; }
    KXCoreStackMips* depthMaskMips() const { return mDepthMaskMips.get(); }
    KXCoreStackMips* subjectMaskMips() const { return mSubjectMaskMips.get(); }

protected:
    int prepareToCreateImage(KXCoreStackCreateImageParams& params) override;

private:
    void readVersions(CFDictionaryRef info);
    void setDepthMaskImage(KXCoreImage* image);
    void setSubjectMaskImage(KXCoreImage* image);
    /// Null drops the pyramid; a pyramid that fails to load is kept.
    void setPixelsDepthMask(KXCorePixelPair* pair);
    /// Null drops the pyramid; one that fails to load leaves the old one.
    int setPixelsSubjectMask(KXCorePixelPair* pair);
    void setStackMipsDepthMask(KXCoreStackMips* mips);
    void setStackMipsSubjectMask(KXCoreStackMips* mips);

    int32_t mDepthGenerationVersion = -1;
    int32_t mSubjectIDVersion = -1;
    KXSharedPtrCpp<KXCoreStackMips> mDepthMaskMips;
    KXSharedPtrCpp<KXCoreStackMips> mSubjectMaskMips;
};
