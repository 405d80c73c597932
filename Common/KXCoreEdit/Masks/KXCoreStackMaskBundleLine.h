#pragma once

#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundle.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskSettings.h"

#include <array>

class KXCoreFilterLineMask;
class KXLineMaskShape;

/// The line mask: a free shape of straight and curved segments, filled, feathered and faded by the line-mask filter,
/// which holds the shape and is the bundle's one item.
class KXCoreStackMaskBundleLine : public KXCoreStackMaskBundle {
public:
    static constexpr const char* kClassID = "mask_bundle_id_line";
    /// The first version that renders through the mask options and the mask-combining function.
    static constexpr int kOptionsVersion = 1;

    KXCoreStackMaskBundleLine();

    int createInfo(IKXCoreStackCreateArchiveDelegate* delegate, CFMutableDictionaryPtr& info) override;
    int loadInfo(IKXCoreStackLoadArchiveDelete* delegate, CFDictionaryRef info) override;
    int rotate(const KXCoreRotateParams& params) override;
    int containerRectChanged(_KXRectF& oldRect, _KXRectF& newRect) override;
    int createBrushImage(KXCoreStackCreateImageParams& params, KXCoreImage* input,
                         KXSharedPtrCpp<KXCoreImage>& out) override;
    KXCoreStackDefaultMaskType baseMaskTypeOverride() const override { return kKXCoreStackDefaultMaskNone; }

    KXCoreFilterLineMask* lineMaskFilter() const;
    /// The filter's stored outline: edits through it change the mask.
    KXLineMaskShape& shape();
    const KXLineMaskShape& shape() const;
    void setShape(const KXLineMaskShape& shape);
    void setFeather(float feather);
    void setOpacity(float opacity);
    /// The filter's invert; the base's flag is `KXCoreStackMaskBundle::setInvert`.
    void setInvert(bool invert);
    void setPaintMode(KXCorePaintMode mode);
    int featherPercent() const;
    int opacityPercent() const;
    int version() const { return mVersion; }

private:
    static const std::array<KXCoreStackMaskSetting<KXCoreStackMaskBundleLine>, 1> kSettings;

    int mVersion = 1;
};
