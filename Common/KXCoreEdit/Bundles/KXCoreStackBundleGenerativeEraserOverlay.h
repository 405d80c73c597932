#pragma once

#include "Common/KXCoreEdit/Bundles/KXCoreStackBundle.h"

class KXCoreFilterQuickMaskOverlay;

/// The red and green tint over the area that the generative eraser is to fill: its own mask (black to start with)
/// decides where the red shows. Made by the stack controller in its own group; a temporary node, never archived.
class KXCoreStackBundleGenerativeEraserOverlay : public KXCoreStackBundle {
public:
    KXCoreStackBundleGenerativeEraserOverlay();

    KXCoreFilterQuickMaskOverlay* spotColorFilter() const;
    KXCoreStackDefaultMaskType initialMaskType() override { return kKXCoreStackDefaultMaskBlack; }
    int createFiltersImage(KXCoreStackCreateImageParams& params, KXCoreImage* input, KXCoreImage*& out) override;

private:
    /// Pure red and pure green of sRGB in the working space, raised to the power 1.8, at half strength.
    static _KXVec4F keepColor();
    static _KXVec4F dropColor();
};
