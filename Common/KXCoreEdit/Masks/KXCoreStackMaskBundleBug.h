#pragma once

#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundle.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskSettings.h"
#include "Common/KXCoreImage/Filters/Mask/KXPreviewBugModel.h"

#include <array>

class KXCoreFilterMaskBug;
struct KXCoreCropParams;

/// The gradient mask: linear, reflected or radial, drawn by a gradient model that its one filter item holds. The
/// bundle settles a radial gradient's inversion against its operation and the base, re-expresses the model when the
/// image is cropped or turned, and stores it relative to the filtered image for documents of the oldest settings.
class KXCoreStackMaskBundleBug : public KXCoreStackMaskBundle {
public:
    static constexpr const char* kClassID = "mask_bundle_id_bug";
    /// The first version whose radial gradients are settled at render time, and the first that honours subtraction
    /// on a white base.
    static constexpr int kRadialSettledVersion = 1;
    static constexpr int kRadialSubtractVersion = 2;

    KXCoreStackMaskBundleBug();

    int createInfo(IKXCoreStackCreateArchiveDelegate* delegate, CFMutableDictionaryPtr& info) override;
    int loadInfo(IKXCoreStackLoadArchiveDelete* delegate, CFDictionaryRef info) override;
    int rotate(const KXCoreRotateParams& params) override;
    int crop(const KXCoreCropParams& params) override;
    int createBrushImage(KXCoreStackCreateImageParams& params, KXCoreImage* input,
                         KXSharedPtrCpp<KXCoreImage>& out) override;
    bool mobileSafe() const override { return true; }
    QString displayName() const override;

    /// Borrowed, or null.
    __KXPreviewBugModel* bugModel() const;
    void setBugModel(__KXPreviewBugModel* model);
    bool isLinearGradient() const;
    bool isRadialGradient() const;
    bool selected() const;
    void setSelected(bool selected);
    int version() const { return mVersion; }
    KXCoreFilterMaskBug* maskBugFilter() const;

protected:
    bool calcRadialInvert(KXCoreStackMaskCompositeOp op, KXCoreStackDefaultMaskType type) const;
    /// Re-expresses the model for a new reference rectangle.
    int setCrop(const KXCoreCropParams& params);

private:
    static const std::array<KXCoreStackMaskSetting<KXCoreStackMaskBundleBug>, 1> kSettings;

    int mVersion = 2;
};
