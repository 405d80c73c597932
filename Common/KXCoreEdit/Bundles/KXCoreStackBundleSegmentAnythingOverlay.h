#pragma once

#include "Common/KXCoreEdit/Bundles/KXCoreStackBundle.h"
#include "Common/KXCoreML/Features/KXCoreMLSegmentAnything.h"
#include "Common/KXCoreML/Features/KXCoreMLSegmentAnythingMaskState.h"

class KXCoreFilterSegmentAnything;

/// The blue tint over what the current segment-anything prompts select, drawn from the latest mask of its state. A
/// temporary node, never archived; it draws only in interactive previews ("Previewer…" render IDs). Set on the thread
/// that drives the tool; no lock.
class KXCoreStackBundleSegmentAnythingOverlay : public KXCoreStackBundle {
public:
    KXCoreStackBundleSegmentAnythingOverlay();

    KXCoreMLSegmentAnything* segmentAnything() const { return mSegmentAnything.get(); }
    void setSegmentAnything(KXCoreMLSegmentAnything* service);
    /// Stores `state` and copies it into `current`. False when the state's latest mask was there and is shown now;
    /// true when it must still be made, the shown mask being kept until then.
    bool setMaskState(const KXCoreMLSegmentAnythingMaskState& state, KXCoreMLSegmentAnythingMaskState& current);
    /// Takes only the mask pixels of `state`, for the prompts that the stored state shares with it.
    void setMaskStatePixels(const KXCoreMLSegmentAnythingMaskState& state);
    const KXCoreMLSegmentAnythingMaskState& maskState() const { return mMaskState; }
    /// The engine image of the mask shown; borrowed.
    KXCoreImage* maskImage() const { return mMaskImage.get(); }
    float blurRadius() const { return mBlurRadius; }
    bool setBlurRadius(float radius);
    KXCoreFilterSegmentAnything* overlayFilter() const;

    /// Makes a new segment-anything object for the turned photo.
    int rotate(const KXCoreRotateParams& params) override;
    int createFiltersImage(KXCoreStackCreateImageParams& params, KXCoreImage* input, KXCoreImage*& out) override;

private:
    void setMaskImage(KXCoreImage* image) { mMaskImage = KXSharedPtrCpp<KXCoreImage>::retain(image); }
    /// Shows the state's latest mask; a mask that is shown already isn't wrapped again. True when there was one.
    bool takeLatestPixels();

    KXSharedPtrCpp<KXCoreMLSegmentAnything> mSegmentAnything;
    KXCoreMLSegmentAnythingMaskState mMaskState;
    KXSharedPtrCpp<KXCoreImage> mMaskImage;
    /// The CPU mask under the shown image.
    KXImagePtr mMaskPixels;
    float mBlurRadius = 1.0f;
};
