#pragma once

#include "Common/KXCoreEdit/Bundles/KXCoreStackBundle.h"
#include "Common/KXCoreEdit/Masks/KXAIQuickMask.h"

class KXCoreFilterAIQuickMask;

/// The tint that shows, while the user picks segments of the photo's AI segment map, what is kept (blue) and what is
/// dropped (red). A temporary node, never archived; it draws only in interactive previews, whose render ID starts with
/// "Previewer", and passes every other render through. Set on the thread that drives the tool; no lock.
class KXCoreStackBundleAIQuickMaskOverlay : public KXCoreStackBundle {
public:
    /// (38, 128, 235) at alpha 128/255, and (255, 38, 0) at alpha 50/255.
    static constexpr _KXVec4F kKeepColor {0.14901961f, 0.50196081f, 0.92156863f, 0.50196081f};
    static constexpr _KXVec4F kDropColor {1.0f, 0.14901961f, 0.0f, 0.19607843f};

    KXCoreStackBundleAIQuickMaskOverlay();

    KXAIQuickMask* aiQuickMask() const { return mAIQuickMask.get(); }
    /// Keeps a reference and hands the mask to the overlay filter.
    void setAIQuickMask(KXAIQuickMask* mask);
    /// False, changing nothing, when both equal the current ones.
    bool setSelection(const KXAIQuickMaskSelection& keep, const KXAIQuickMaskSelection& drop);
    const KXAIQuickMaskSelection& keepSelection() const { return mKeepSelection; }
    const KXAIQuickMaskSelection& dropSelection() const { return mDropSelection; }
    float blurRadius() const { return mBlurRadius; }
    /// False when the radius is unchanged.
    bool setBlurRadius(float radius);
    KXCoreFilterAIQuickMask* overlayFilter() const;

    /// Makes a new segment map for the turned photo.
    int rotate(const KXCoreRotateParams& params) override;
    int createFiltersImage(KXCoreStackCreateImageParams& params, KXCoreImage* input, KXCoreImage*& out) override;

private:
    // The segment-anything overlay draws its tint the same way.
    friend class KXCoreStackBundleSegmentAnythingOverlay;

    /// Whether a render is an interactive preview.
    static bool isPreviewRender(const KXCoreStackCreateImageParams& params);
    /// Lays `colour` over `input` where `mask` (in the photo's geometry at 100 % times the render's scale) is set:
    /// softened by `blurRadius`, brought into the layer's geometry by the stack controller, and blended normally.
    static int tintThroughMask(KXCoreStackBundle& bundle, KXCoreStackCreateImageParams& params, KXCoreImage* input,
                               KXCoreImage* mask, float blurRadius, _KXVec4F colour, KXCoreImage*& out);
    int createOverlayPart(KXCoreStackCreateImageParams& params, KXCoreImage* input, _KXRectF frame,
                          const KXAIQuickMaskSelection& selection, _KXVec4F colour, KXCoreImage*& out);

    KXSharedPtrCpp<KXAIQuickMask> mAIQuickMask;
    KXAIQuickMaskSelection mKeepSelection;
    KXAIQuickMaskSelection mDropSelection;
    float mBlurRadius = 1.0f;
};
