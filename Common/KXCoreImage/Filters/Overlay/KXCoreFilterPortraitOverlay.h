#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"

#include <array>

class IKXCoreOverlayTarget;
class IKXCoreOverlayPortraitLayer;
struct KXEffectsFacePoints;

inline constexpr CFStringRef kKXPortraitOverlayExtent = CFSTR("PortraitExtent");

/// What a portrait overlay hit test answers, and the part that a drag moves. The codes below 17 and from 21 to 24 are
/// the face points of the same index.
enum KXPortraitOverlayHit : int {
    kKXPortraitHitNone = -1,
    kKXPortraitHitLeftEye = 0,  ///< The left eye's centre: moves the whole eye.
    kKXPortraitHitRightEye = 5, ///< The right eye's centre.
    kKXPortraitHitMouth = 10,   ///< The mouth's centre: moves the whole mouth.
    kKXPortraitHitAddLeftEye = 17,
    kKXPortraitHitAddRightEye = 18,
    kKXPortraitHitAddMouthLeft = 19,
    kKXPortraitHitAddMouthRight = 20,
    kKXPortraitHitFaceTopLeft = 21,
    kKXPortraitHitFaceTopRight = 22,
    kKXPortraitHitFaceBottomRight = 23,
    kKXPortraitHitFaceBottomLeft = 24,
    kKXPortraitHitFaceInside = 25, ///< Inside the face box: moves it.
    kKXPortraitHitFaceOutside = 26,
};

/// Shows and edits the facial features that the portrait tools work on, over the canvas image (input 0): each eye's
/// centre, four outline points and two lid curves; the mouth's centre, six points and its lip curves; with the face
/// tool, the face box and its corners. It reads the points from the eye, mouth and skin enhancers that its parent
/// view holds, maps them through the target bundle's stack into drawing space, draws them, answers hit tests
/// and writes drags into the enhancers' parameters.
///
/// The portrait view layer makes one for each overlay image, hit test or drag, on the GUI thread; the bundle and view
/// are borrowed. The points are computed when the picture is asked for, so the render draws them as they were then.
class KXCoreFilterPortraitOverlay final : public KXCoreFilterOf<KXCoreFilterPortraitOverlay> {
public:
    static const KXFilterDefinition kDefinition;
    static constexpr int kFacePointCount = 27;
    using FacePoints = std::array<_KXPointF, kFacePointCount>;

    void setParentView(IKXCoreOverlayPortraitLayer* view) { mParentView = view; }
    IKXCoreOverlayPortraitLayer* parentView() const { return mParentView; }
    void setTargetBundle(IKXCoreOverlayTarget* bundle) { mTargetBundle = bundle; }
    IKXCoreOverlayTarget* targetBundle() const { return mTargetBundle; }
    void setExtent(_KXRectF extent) { setParamKXRectF(kKXPortraitOverlayExtent, extent); }
    _KXRectF extent() const { return paramKXRectF(kKXPortraitOverlayExtent); }
    void setInputImage(KXCoreImage* image) override { setInputImageAtIndex(0, image); }

    /// Reads the points and flags from the enhancers into drawing space; an empty face box is replaced, in the skin
    /// enhancer too, by a square of half the visible picture's shorter side. Without a target bundle, no points.
    void updateFacePoints();
    const FacePoints& facePoints() const { return mFacePoints; }
    bool isEditingFace() const { return mEditingFace; }
    bool isEyesTool() const { return mEyesTool; }
    bool isMouthTool() const { return mMouthTool; }

    /// The point under `point` (in the enhancers' coordinates), as a `KXPortraitOverlayHit`.
    int hitTest(_KXPointF point);
    /// Moves the points of `part` by `point - previous` in the enhancers; a point to add is set at `point`. Always 0.
    int drag(_KXPointF& point, _KXPointF previous, int part);

    /// Over input 0's extent; null without it.
    KXSharedPtrCpp<KXCoreImage> outputImage() override;
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;
    void copy(const KXCoreFilter* from) override;
    std::string description() const override;

private:
    void setUniforms(KXFilterUniforms& uniforms) const override;
    /// What the kernel and the CPU path draw.
    KXEffectsFacePoints drawnPoints() const;
    /// Forward through the stack, then into the view layer's local space, at the overlay's magnification.
    _KXPointF toDrawingSpace(_KXPointF point) const;

    IKXCoreOverlayTarget* mTargetBundle = nullptr;
    IKXCoreOverlayPortraitLayer* mParentView = nullptr;
    bool mEditingFace = false;
    bool mEyesTool = false;
    bool mMouthTool = false;
    bool mLeftEyeEnabled = false;
    bool mRightEyeEnabled = false;
    bool mMouthEnabled = false;
    bool mMouthClosed = false;
    FacePoints mFacePoints {};
};
