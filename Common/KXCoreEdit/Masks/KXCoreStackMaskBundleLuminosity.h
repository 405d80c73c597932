#pragma once

#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundle.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskSettings.h"

#include <array>

class KXCoreFilter;

/// A mask made from the brightness of the photo (with its healing), or, with a text document filter, from the
/// luminosity of the rendered text, which it renders once into pixels and keeps. The ranges, feather and density come
/// from the mask options. It owns its text document filter.
class KXCoreStackMaskBundleLuminosity : public KXCoreStackMaskBundle {
public:
    static constexpr const char* kClassID = "mask_bundle_id_luminosity";

    KXCoreStackMaskBundleLuminosity();

    int createInfo(IKXCoreStackCreateArchiveDelegate* delegate, CFMutableDictionaryPtr& info) override;
    int loadInfo(IKXCoreStackLoadArchiveDelete* delegate, CFDictionaryRef info) override;
    int createBrushImage(KXCoreStackCreateImageParams& params, KXCoreImage* input,
                         KXSharedPtrCpp<KXCoreImage>& out) override;
    bool usesPixels() const override { return bool(mTextDocumentFilter); }

    void setUseTransparency(bool use);
    /// The filter that renders the text; null makes this a plain luminosity mask again. A changed text drops the
    /// pixels made from the old one.
    void setTextDocumentFilter(KXCoreFilter* filter);
    KXCoreFilter* textDocumentFilter() const { return mTextDocumentFilter; }

protected:
    KXCoreFilter* luminosityMaskFilter() const;
    int createBrushImagePixels(KXCoreStackCreateImageParams& params, KXCoreImage* input,
                               KXSharedPtrCpp<KXCoreImage>& out);
    int cachePixels(KXCoreStackCreateImageParams& params, KXCoreImage* input, KXSharedPtrCpp<KXCoreImage>& out);
    int createPixelImage(KXCoreStackCreateImageParams& params, KXCoreImage* input, KXSharedPtrCpp<KXCoreImage>& out);
    int createPostProcessPixelImage(KXCoreStackCreateImageParams& params, const KXSharedPtrCpp<KXCoreImage>& image,
                                    KXSharedPtrCpp<KXCoreImage>& out);

private:
    KXSharedPtrCpp<KXCoreFilter> mTextDocumentFilter;
    /// The controller's relative-100 scale when the text pixels were rendered.
    float mCachedPixelsScale = 1;
};

/// A mask of how close each pixel's colour lies to an anchor colour; the colour range filter holds the colour and the
/// tolerance. The version decides when the mask is inverted.
class KXCoreStackMaskBundleColorRange : public KXCoreStackMaskBundle {
public:
    static constexpr const char* kClassID = "mask_bundle_id_color_range";

    KXCoreStackMaskBundleColorRange();

    int createInfo(IKXCoreStackCreateArchiveDelegate* delegate, CFMutableDictionaryPtr& info) override;
    int loadInfo(IKXCoreStackLoadArchiveDelete* delegate, CFDictionaryRef info) override;
    int createBrushImage(KXCoreStackCreateImageParams& params, KXCoreImage* input,
                         KXSharedPtrCpp<KXCoreImage>& out) override;

    QColor anchorColor() const;
    int version() const { return mVersion; }

protected:
    KXCoreFilter* colorRangeMaskFilter() const;

private:
    static const std::array<KXCoreStackMaskSetting<KXCoreStackMaskBundleColorRange>, 1> kSettings;

    int mVersion = 0;
};
