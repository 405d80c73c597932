#pragma once

#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundle.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskSettings.h"
#include "Common/KXCoreImage/Engine/KXCoreImage.h"

#include <array>

class KXCoreFilterRasterImage;

/// A mask whose mask is a finished grey image that somebody else computed: a raster image filter holds it and stores
/// it, compressed, in the archive. The base places and scales it over the photo, lets the kind post-process it and
/// combines it with the masks below.
class KXCoreStackMaskBundleRasterBase : public KXCoreStackMaskBundle {
public:
    KXCoreStackMaskBundleRasterBase();

    int rotate(const KXCoreRotateParams& params) override;
    int containerRectChanged(_KXRectF& oldRect, _KXRectF& newRect) override;
    int createBrushImage(KXCoreStackCreateImageParams& params, KXCoreImage* input,
                         KXSharedPtrCpp<KXCoreImage>& out) override;
    bool wholeLayerPixelMask() const override { return true; }

    KXCoreFilterRasterImage* filter() const;
    __KXImage* image() const;
    void setImage(__KXImage* image);
    float scale() const;
    void setScale(float scale);
    void setExtent(_KXRectF extent);

protected:
    virtual int createPostProcessPixelImage(KXCoreStackCreateImageParams& params,
                                            const KXSharedPtrCpp<KXCoreImage>& image, KXSharedPtrCpp<KXCoreImage>& out)
        = 0;
};

/// A plain raster mask.
class KXCoreStackMaskBundleRaster final : public KXCoreStackMaskBundleRasterBase {
public:
    static constexpr const char* kClassID = "mask_bundle_id_raster";

    KXCoreStackMaskBundleRaster();

protected:
    int createPostProcessPixelImage(KXCoreStackCreateImageParams&, const KXSharedPtrCpp<KXCoreImage>& image,
                                    KXSharedPtrCpp<KXCoreImage>& out) override
    {
        out = image;
        return kKXNoError;
    }
};

/// The mask of a portrait's faces.
class KXCoreStackMaskBundlePortrait final : public KXCoreStackMaskBundleRasterBase {
public:
    static constexpr const char* kClassID = "mask_bundle_class_id_portrait";

    KXCoreStackMaskBundlePortrait();

protected:
    int createPostProcessPixelImage(KXCoreStackCreateImageParams&, const KXSharedPtrCpp<KXCoreImage>& image,
                                    KXSharedPtrCpp<KXCoreImage>& out) override
    {
        out = image;
        return kKXNoError;
    }
};

/// The sky mask of the sky replacement, inverted by its initial paint mode and version.
class KXCoreStackMaskBundleSky final : public KXCoreStackMaskBundleRasterBase {
public:
    static constexpr const char* kClassID = "Sky";
    static constexpr const char* kMaskBundleClassID = kClassID;

    KXCoreStackMaskBundleSky();

    int createInfo(IKXCoreStackCreateArchiveDelegate* delegate, CFMutableDictionaryPtr& info) override;
    int loadInfo(IKXCoreStackLoadArchiveDelete* delegate, CFDictionaryRef info) override;
    /// Sets the initial paint mode and the operation for the base of the group that takes the mask over.
    void adaptToBaseMaskType(KXCoreStackDefaultMaskType type);
    int version() const { return mVersion; }

protected:
    int createPostProcessPixelImage(KXCoreStackCreateImageParams& params, const KXSharedPtrCpp<KXCoreImage>& image,
                                    KXSharedPtrCpp<KXCoreImage>& out) override;

private:
    static const std::array<KXCoreStackMaskSetting<KXCoreStackMaskBundleSky>, 1> kSettings;

    int mVersion = 1;
};
