#pragma once

#include "Common/KXCoreEdit/Bundles/KXCoreStackBundle.h"

class KXCoreFilterMatchColor;
class KXCoreFilterRasterImage;

/// The colours of the photo made to follow those of a reference photo (item 0, the match colour filter). The bundle
/// holds the reference pixels and computes the filter's colour table once, from a small render of the photo as it
/// looks just below this bundle. Reference and table travel in the archive (the table not in presets), so a loaded
/// document renders without computing it again.
class KXCoreStackBundleMatchColor final : public KXCoreStackBundle {
public:
    static const KXCoreStackBundleKind kKind;

    /// The side of the square that the render compared with the reference fits in.
    static constexpr float kReferenceSide = 300;

    KXCoreStackBundleMatchColor();
    ~KXCoreStackBundleMatchColor() override;

    int reset() override;
    int createInfo(IKXCoreStackCreateArchiveDelegate* delegate, CFMutableDictionaryPtr& info) override;
    int loadInfo(IKXCoreStackLoadArchiveDelete* delegate, CFDictionaryRef info) override;
    int reloadInfo(CFDictionaryRef info) override;

    /// Null when item 0 is not the match colour filter.
    KXCoreFilterMatchColor* matchColorFilter() const;
    /// Borrowed, or null.
    __KXImage* refPixels() const;
    /// Clears the table, which the next render computes again.
    void setRefPixels(__KXImage* pixels);
    int createMatchColorData(__KXImage* image, __KXImage* reference, CFDataPtr& data, int& dimension);
    static float computeReferenceScaleFactor(const _KXRectF& rect);

protected:
    bool needToMatchColors() const;
    /// The photo as it looks just below this bundle, fitted into the reference's frame. Needs a stack controller
    /// (1026) and a reference (1006).
    int createMatchColorImage(KXSharedPtrCpp<KXCoreImage>& image);
    int createMatchColorPixels(KXImagePtr& pixels);
    int prepareToCreateImage(KXCoreStackCreateImageParams& params) override;

private:
    int readInfo(CFDictionaryRef info, int loaded);

    KXSharedPtrCpp<KXCoreFilterRasterImage> mReference;
};
