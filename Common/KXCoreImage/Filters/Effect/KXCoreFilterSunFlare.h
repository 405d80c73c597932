#pragma once

#include "Common/KXCoreImage/Filters/Effect/KXCoreFilterTexturizer.h"

/// A photographed sun flare screened over the photo: the texturizer with the flares' files, the screen mode, a
/// texture that counts as opaque and is never turned to the photo's orientation.
class KXCoreFilterSunFlare final : public KXCoreFilterOf<KXCoreFilterSunFlare, KXCoreFilterTexturizer> {
public:
    static const KXFilterDefinition kDefinition;

    _KXRectF roiForRect(int index, _KXRectF rect) const override;

protected:
    KXProductSupportType supportTypeLarge() const override { return kKXProductSupportSunFlare; }
    KXProductSupportType supportTypeSmall() const override { return kKXProductSupportSunFlareSmall; }
    int defaultMode() const override { return 2; }
    CFStringRef defaultCategoryName() const override { return CFSTR("Sun Flare"); }
    CFStringRef defaultTextureName() const override { return CFSTR("Sun-Flare-01.jpg"); }
    bool fillTexture() const override { return true; }
    bool autoRotate() const override { return false; }
};
