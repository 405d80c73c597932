#pragma once

#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundle.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskSettings.h"

#include <array>

class KXSkyMask;

/// A mask of the estimated depth of the scene: a depth model of the inference service looks at a small copy of the
/// photo, and the answer becomes full-resolution mask pixels, kept in the mips and the node's cached item.
class KXCoreStackMaskBundleDepthEstimation : public KXCoreStackMaskBundle {
public:
    static constexpr const char* kClassID = "mask_bundle_id_depth_estimation";
    /// The shorter side of the photo that the model sees.
    static constexpr float kModelInputSide = 518;

    KXCoreStackMaskBundleDepthEstimation();

    int createInfo(IKXCoreStackCreateArchiveDelegate* delegate, CFMutableDictionaryPtr& info) override;
    int loadInfo(IKXCoreStackLoadArchiveDelete* delegate, CFDictionaryRef info) override;
    int rotate(const KXCoreRotateParams& params) override;
    int createBrushImage(KXCoreStackCreateImageParams& params, KXCoreImage* input,
                         KXSharedPtrCpp<KXCoreImage>& out) override;
    bool usesPixels() const override { return true; }
    bool wholeLayerPixelMask() const override { return true; }
    int modelVersion() const { return mModelVersion; }
    /// The stack's scale against the photo at 100 % when the pixels were built.
    float pixelsScale() const { return mPixelsScale; }
    /// Archived for the host; it doesn't change this kind's image.
    int postProcessVersion() const { return mPostProcessVersion; }

protected:
    /// Builds the pixels when the request needs them, or gives the input back for a preview without pixels.
    int createBrushImagePixels(KXCoreStackCreateImageParams& params, KXCoreImage* input,
                               KXSharedPtrCpp<KXCoreImage>& out);
    int cachePixels(KXCoreStackCreateImageParams& params, KXCoreImage* input, KXSharedPtrCpp<KXCoreImage>& out);
    int createPixelImage(KXCoreStackCreateImageParams& params, KXCoreImage* input, KXSharedPtrCpp<KXCoreImage>& out);

private:
    static const std::array<KXCoreStackMaskSetting<KXCoreStackMaskBundleDepthEstimation>, 2> kSettings;

    /// -1: the latest, resolved at the first build.
    int mModelVersion = -1;
    float mPixelsScale = 1;
    int mPostProcessVersion = sMakeMaskInspectButtonsWorkTheSame ? 1 : 0;
};

/// The current sky mask: the sky that the sky-mask service finds, kept as pixels; a photo without sky passes the
/// composite below through.
class KXCoreStackMaskBundleSky2 : public KXCoreStackMaskBundle {
public:
    static constexpr const char* kClassID = "mask_bundle_id_sky2";

    KXCoreStackMaskBundleSky2();

    int createInfo(IKXCoreStackCreateArchiveDelegate* delegate, CFMutableDictionaryPtr& info) override;
    int loadInfo(IKXCoreStackLoadArchiveDelete* delegate, CFDictionaryRef info) override;
    int rotate(const KXCoreRotateParams& params) override;
    int copyPixels(KXCoreStackNode* source, const KXCoreStackCopyParams& params) override;
    int createBrushImage(KXCoreStackCreateImageParams& params, KXCoreImage* input,
                         KXSharedPtrCpp<KXCoreImage>& out) override;
    bool usesPixels() const override { return true; }
    bool wholeLayerPixelMask() const override { return true; }
    int addCachedItems(KXCoreStackCachedItemGroup& group) const override;
    void resourceInfo(KXCoreResourceInfo& info) const override;
    bool valid() const { return mValid; }
    int version() const { return mVersion; }
    /// The stored pixels' scale against the photo at 100 %, as the sky-mask service last answered.
    float pixelsScale() const { return mPixelsScale; }
    /// Takes over an answer of the sky-mask service.
    int loadSkyMask(KXSkyMask& mask);

protected:
    int cachePixels(KXCoreStackCreateImageParams& params, KXCoreImage* input, KXSharedPtrCpp<KXCoreImage>& out);
    int createBrushImagePixels(KXCoreStackCreateImageParams& params, KXCoreImage* input,
                               KXSharedPtrCpp<KXCoreImage>& out);
    int createPixelImage(KXCoreStackCreateImageParams& params, KXCoreImage* input, KXSharedPtrCpp<KXCoreImage>& out);
    int createPostProcessPixelImage(KXCoreStackCreateImageParams& params, const KXSharedPtrCpp<KXCoreImage>& image,
                                    KXSharedPtrCpp<KXCoreImage>& out);

private:
    static const std::array<KXCoreStackMaskSetting<KXCoreStackMaskBundleSky2>, 1> kSettings;

    float mPixelsScale = 1;
    bool mValid = true;
    int mVersion = sMakeMaskInspectButtonsWorkTheSame ? 1 : 0;
};
