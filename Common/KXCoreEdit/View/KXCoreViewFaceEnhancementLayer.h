#pragma once

#include "Common/KXCoreEdit/Stack/KXCoreStackFaceEnhancementInfo.h"
#include "Common/KXCoreEdit/View/KXCoreViewLayer.h"

#include <cstdint>
#include <vector>

class KXCoreFilterFaceEnhancementOverlay;

/// Frames the faces that face enhancement found and switches a face on or off when the user clicks into its frame;
/// the frames are drawn by the face-enhancement overlay filter. The host redraws. GUI thread only.
class KXCoreViewFaceEnhancementLayer : public KXCoreViewLayer {
public:
    KXCoreViewFaceEnhancementLayer();
    ~KXCoreViewFaceEnhancementLayer() override;

    const std::vector<KXCoreStackFaceEnhancementInfo>& faceEnhancements() const { return mFaces; }
    void setFaceEnhancements(const std::vector<KXCoreStackFaceEnhancementInfo>& faces);
    /// The first face (in the list's order) whose hit square holds the layer-local point, or -1.
    int faceIndexAtPoint(_KXPointF local) const;
    /// Flips that face's enabled flag; true when a face was hit.
    bool toggleFaceAtPoint(_KXPointF local);
    /// The face's hit square in layer-local coordinates; empty past the end.
    _KXRectF overlayRectForFaceIndex(uint64_t index) const;
    void onUpdateOverlayImage(KXCoreImage* image) override;

private:
    /// A square of 0.75 (w + h) a side about a point 12 % of the face's height above its centre.
    static _KXRectF overlayFaceRect(_KXRectF face);

    std::vector<KXCoreStackFaceEnhancementInfo> mFaces;
    KXSharedPtrCpp<KXCoreFilterFaceEnhancementOverlay> mOverlay;
};
