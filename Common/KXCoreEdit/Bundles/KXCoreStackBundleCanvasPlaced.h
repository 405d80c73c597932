#pragma once

#include "Common/KXCoreEdit/Bundles/KXCoreStackBundle.h"

/// The base of the bundles whose item 0's filter draws on the document's canvas (texturizer, sun flare, weather):
/// before each render the filter gets the canvas, the layer's transform, the filtered image and the crop, and with
/// auto fit it fits the canvas when the canvas lies inside the image and the layer is not scaled down. A kind declares
/// the setting "auto_fit_to_canvas" (true, kept when absent) and says where its fit goes.
class KXCoreStackBundleCanvasPlaced : public KXCoreStackBundle {
public:
    static constexpr CFStringRef kAutoFitToCanvas = CFSTR("auto_fit_to_canvas");

    int reset() override;
    void invalidateOnLayerTransform() override { invalidateEffectImage(); }

    bool autoFitToCanvas() const;
    void setAutoFitToCanvas(bool fit);

protected:
    /// 1026 without a stack controller or the filter; without a document the canvas and the crop are left as they are.
    int prepareToCreateImage(KXCoreStackCreateImageParams& params) override;
    /// Whether the other bundle's auto fit is this one's, and the base's comparison.
    bool canvasPlacedEqual(const KXCoreStackBundleCanvasPlaced& other) const;
    /// Hands the fit to the filter.
    virtual void setFitToCanvas(bool fit) = 0;
};
