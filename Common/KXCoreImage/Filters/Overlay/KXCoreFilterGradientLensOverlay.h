#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"
#include "Common/KXCoreImage/Filters/Mask/KXPreviewBugModel.h"

#include <vector>

class IKXCoreStackCtrlr;
class IKXCoreOverlayTarget;
class IKXCoreOverlayLayer;
struct KXEffectsBugHandles;

inline constexpr CFStringRef kKXMaskBugExtent = CFSTR("MaskBugExtent");

/// The handles of a gradient mask that a press can hit.
enum KXBugPart : uint32_t {
    kKXBugPartNone = 0,
    kKXBugPartOtherCenter = 'bpMR', ///< The centre ring of another bug than the selected one.
    kKXBugPartRotation = 'bpRG',
    kKXBugPartFeather = 'bpFB', ///< The gradient's feather line, or the radial's feather ellipse.
    kKXBugPartBody = 'bpBD',
    kKXBugPartTopFeather = 'bFTB',
    kKXBugPartBottomFeather = 'bFBB',
    kKXBugPartTopExtent = 'bSBT',
    kKXBugPartBottomExtent = 'bSBB',
    kKXBugPartFeatherBand = 'bpFb', ///< Inside the feather but outside the body.
    kKXBugPartGripRight = 'bpGR',
    kKXBugPartGripLeft = 'bpGL',
    kKXBugPartGripBottom = 'bpGB',
    kKXBugPartGripTop = 'bpGT',
    kKXBugPartEllipse = 'bpSB',     ///< The radial's inner ellipse edge.
    kKXBugPartInitialDrag = 'bpIC', ///< A new bug being dragged out.
};

/// What a press hit: the bug (borrowed, null for nothing), its part, and the handle's angle in degrees, a multiple of
/// 45, for the cursor.
struct KXBugHitRec {
    __KXPreviewBugModel* bug = nullptr;
    uint32_t part = kKXBugPartNone;
    int32_t angle = 0;
};

/// What the two gradient-mask overlays share: the handles of bugs (gradient-mask models) drawn over the canvas as
/// anti-aliased lines with a halo. The overlay keeps the geometry that its last `outputImage` computed, so the render
/// that follows draws the models as they were then. One instance serves one overlay image, hit test or drag; the view,
/// bundle and models are borrowed.
class KXCoreFilterBugOverlayBase : public KXCoreFilter {
public:
    /// At most this many bugs' centre rings are drawn: the kernels hold that many.
    static constexpr int kMaxCenterHandles = 6;

    /// The geometry of the handles, in the overlay's drawing space.
    struct OverlayParams {
        int handleCount = 0;
        int selectedIndex = -1;
        uint32_t shape = 0;
        float devicePixelRatio = 0;
        float centerHandleRadius = 0;
        float rotationHandleRadius = 0;
        float gripRadius = 0;
        _KXPointF direction {0, 0};
        _KXPointF normal {0, 0};
        _KXMatrix2x2F rotation {{0, 0, 0, 0}};
        _KXPointF center {0, 0};
        _KXPointF rotationHandle {0, 0};
        float angle = 0;
        float featherDistance = 0;
        float topExtent = 0;
        float bottomExtent = 0;
        float topFeather = 0;
        float bottomFeather = 0;
        _KXPointF extentPoints[2] {};
        _KXPointF outerExtentPoints[2] {};
        float radii[4] {};
        std::vector<_KXPointF> centerHandles;
        bool hasBug = false;
        float magnification = 0;
    };

    void setTargetBundle(IKXCoreOverlayTarget* bundle) { mTargetBundle = bundle; }
    IKXCoreOverlayTarget* targetBundle() const { return mTargetBundle; }
    void setParentView(IKXCoreOverlayLayer* view) { mParentView = view; }
    void setImageBounds(const _KXRectF& bounds) { mImageBounds = bounds; }
    void setHitTestTolerance(float tolerance) { mHitTolerance = tolerance; }
    void setExtent(_KXRectF extent) { setParamKXRectF(kKXMaskBugExtent, extent); }
    _KXRectF extent() const { return paramKXRectF(kKXMaskBugExtent); }
    static void setMaximumMaskBugsAllowed(int count) { sMaximumMaskBugs = count; }
    const OverlayParams& overlayParams() const { return mParams; }

    KXSharedPtrCpp<KXCoreImage> outputImage() override;
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;

    /// The handle under a point of the stack's forward image coordinates.
    KXBugHitRec hitTest(_KXPointF point) const;
    /// Changes the hit bug as the pointer moved from `previous` to `current`; where the model took only part of the
    /// change, `current` moves back to where the handle really is. Always 0.
    int drag(_KXPointF& current, _KXPointF previous, const KXBugHitRec& hit) const;

protected:
    KXCoreFilterBugOverlayBase() = default;

    /// For `copy`, once the source is known to be of the receiver's own class: its bundle, view, image bounds and
    /// handle geometry. The hit tolerance stays the receiver's.
    void copyOverlay(const KXCoreFilterBugOverlayBase& source);

    /// The gradient lens overlay measures rotations as the model's minus a quarter turn, turns bugs about the middle of
    /// the image, and ignores the drag of a new bug.
    virtual bool isGradientLens() const = 0;
    /// The bug of a listed centre.
    virtual __KXPreviewBugModel* listedBug(int index) const = 0;

    /// The bug whose full handles show, with its shape and angle as this overlay reads them, and the centres listed.
    struct Selection {
        IKXCoreStackCtrlr* ctrlr = nullptr;
        __KXPreviewBugModel* bug = nullptr;
        int selectedIndex = -1;
        uint32_t shape = 0;
        float angleOffset = 0; ///< Added to the model's rotation before the stack maps it.
        std::vector<__KXPreviewBugModel*> listed;
    };
    virtual Selection select() const = 0;

    OverlayParams calcOverlayParams(IKXCoreOverlayLayer* view, const Selection& selection) const;
    /// The bug's centre in drawing space.
    _KXPointF centerInDrawingSpace(IKXCoreOverlayLayer* view, IKXCoreStackCtrlr* ctrlr, __KXPreviewBugModel* bug) const;
    void setUniforms(KXFilterUniforms& uniforms) const override;
    /// What the kernel and the CPU path draw.
    KXEffectsBugHandles handles() const;
    /// The colours of the lines and of their halos.
    virtual void lineColors(_KXVec4F& inner, _KXVec4F& outer) const
    {
        inner = {1, 1, 1, 1};
        outer = {0, 0, 0, 1};
    }

    float hitTolerance() const { return mHitTolerance; }
    IKXCoreOverlayLayer* parentView() const { return mParentView; }

private:
    static inline int sMaximumMaskBugs = 0;

    IKXCoreOverlayTarget* mTargetBundle = nullptr;
    IKXCoreOverlayLayer* mParentView = nullptr;
    _KXRectF mImageBounds {0, 0, 0, 0};
    OverlayParams mParams;
    float mHitTolerance = 5;
};

/// The handles of one gradient mask over the canvas: a ring at its centre, a rotation handle on a short stem, the
/// centre line and its two dashed feather lines. It always draws the gradient's handles, whatever the model's shape.
class KXCoreFilterGradientLensOverlay final
    : public KXCoreFilterOf<KXCoreFilterGradientLensOverlay, KXCoreFilterBugOverlayBase> {
public:
    static const KXFilterDefinition kDefinition;

    void setTargetBug(__KXPreviewBugModel* bug) { mTargetBug = bug; }
    __KXPreviewBugModel* targetBug() const { return mTargetBug; }
    void setInputImage(KXCoreImage* image) override { setInputImageAtIndex(0, image); }

    void copy(const KXCoreFilter* from) override;
    std::string description() const override;

private:
    Selection select() const override;
    void lineColors(_KXVec4F& inner, _KXVec4F& outer) const override;
    bool isGradientLens() const override { return true; }
    __KXPreviewBugModel* listedBug(int) const override { return mTargetBug; }

    __KXPreviewBugModel* mTargetBug = nullptr;
};

/// The handles of every gradient mask of a bundle over the canvas: full handles for the selected one (or one model
/// alone), in its own shape (gradient, reflected or radial), and a centre ring for each.
class KXCoreFilterMaskBugOverlay final : public KXCoreFilterOf<KXCoreFilterMaskBugOverlay, KXCoreFilterBugOverlayBase> {
public:
    static const KXFilterDefinition kDefinition;

    /// With `singleModel`, the overlay shows this model alone; without, the bundle's bugs.
    void setTargetBugModel(__KXPreviewBugModel* model, bool singleModel)
    {
        mTargetModel = model;
        mSingleModel = singleModel;
    }
    void setInputImage(KXCoreImage* image) override { setInputImageAtIndex(0, image); }

    void copy(const KXCoreFilter* from) override;
    std::string description() const override;

private:
    Selection select() const override;
    bool isGradientLens() const override { return false; }
    __KXPreviewBugModel* listedBug(int index) const override;

    __KXPreviewBugModel* mTargetModel = nullptr;
    bool mSingleModel = false;
};
