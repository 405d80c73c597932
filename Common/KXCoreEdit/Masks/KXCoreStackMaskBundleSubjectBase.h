#pragma once

#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundle.h"

class KXSubjectMask;

/// The base of the subject and background masks: their pixels come from the photo's AI subject mask, kept in the
/// mips at the magnification they were made at; the kinds differ in when they invert them.
class KXCoreStackMaskBundleSubjectBase : public KXCoreStackMaskBundle {
public:
    int rotate(const KXCoreRotateParams& params) override;
    int copyPixels(KXCoreStackNode* source, const KXCoreStackCopyParams& params) override;
    int createBrushImage(KXCoreStackCreateImageParams& params, KXCoreImage* input,
                         KXSharedPtrCpp<KXCoreImage>& out) override;
    bool usesPixels() const override { return true; }
    bool wholeLayerPixelMask() const override { return true; }
    void resourceInfo(KXCoreResourceInfo& info) const override;
    int addCachedItems(KXCoreStackCachedItemGroup& group) const override;

    /// Takes over a subject mask's result.
    int loadSubjectMask(KXSubjectMask& mask);

    /// False once the subject mask found no subject: the composite below then passes through.
    bool valid() const { return mValid; }

protected:
    virtual int createPostProcessPixelImage(KXCoreStackCreateImageParams& params,
                                            const KXSharedPtrCpp<KXCoreImage>& image, KXSharedPtrCpp<KXCoreImage>& out)
        = 0;
    int cachePixels(KXCoreStackCreateImageParams& params, KXCoreImage* input, KXSharedPtrCpp<KXCoreImage>& out);
    int createPixelImage(KXCoreStackCreateImageParams& params, KXCoreImage* input, KXSharedPtrCpp<KXCoreImage>& out);
    /// The rule of inversion of both kinds: by the version, or else by the initial paint mode.
    int version() const { return mVersion; }
    int mVersion = sMakeMaskInspectButtonsWorkTheSame ? 1 : 0;

    int createInfoVersion(IKXCoreStackCreateArchiveDelegate* delegate, CFMutableDictionaryPtr& info);
    int loadInfoVersion(IKXCoreStackLoadArchiveDelete* delegate, CFDictionaryRef info);

private:
    float mPixelsMag = 1;
    bool mValid = true;
};

/// The main subject of the photo.
class KXCoreStackMaskBundleSubject final : public KXCoreStackMaskBundleSubjectBase {
public:
    static constexpr const char* kClassID = "mask_bundle_id_subject";

    KXCoreStackMaskBundleSubject();
    int createInfo(IKXCoreStackCreateArchiveDelegate* delegate, CFMutableDictionaryPtr& info) override
    {
        return createInfoVersion(delegate, info);
    }
    int loadInfo(IKXCoreStackLoadArchiveDelete* delegate, CFDictionaryRef info) override
    {
        return loadInfoVersion(delegate, info);
    }

protected:
    int createPostProcessPixelImage(KXCoreStackCreateImageParams& params, const KXSharedPtrCpp<KXCoreImage>& image,
                                    KXSharedPtrCpp<KXCoreImage>& out) override;
};

/// Everything but the main subject.
class KXCoreStackMaskBundleBackground final : public KXCoreStackMaskBundleSubjectBase {
public:
    static constexpr const char* kClassID = "mask_bundle_id_background";

    KXCoreStackMaskBundleBackground();
    int createInfo(IKXCoreStackCreateArchiveDelegate* delegate, CFMutableDictionaryPtr& info) override
    {
        return createInfoVersion(delegate, info);
    }
    int loadInfo(IKXCoreStackLoadArchiveDelete* delegate, CFDictionaryRef info) override
    {
        return loadInfoVersion(delegate, info);
    }

protected:
    int createPostProcessPixelImage(KXCoreStackCreateImageParams& params, const KXSharedPtrCpp<KXCoreImage>& image,
                                    KXSharedPtrCpp<KXCoreImage>& out) override;
};
