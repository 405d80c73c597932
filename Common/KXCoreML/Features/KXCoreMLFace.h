#pragma once

#include "Platform/Core/KXGeometry.h"
#include "Platform/Core/KXMatrix.h"
#include "Platform/Foundation/CFBase.h"

#include <array>
#include <utility>
#include <vector>

struct __KXImage;

/// How sure the eye-state model is that an eye is closed, and that it is open.
struct KXCoreMLEyeState {
    float closedScore = 0;
    float openScore = 1;
};

/// A face as the ML face detector reports it, in image pixels, y growing downwards. The landmarks follow the usual
/// 68-point scheme: 36-41 and 42-47 are the two eyes' contours, 48 and 54 the mouth's corners. A plain value.
class KXCoreMLFace {
public:
    static constexpr int kLandmarkCount = 68;
    using Landmarks = std::array<_KXPointF, kLandmarkCount>;
    using LandmarkScores = std::array<float, kLandmarkCount>;

    KXCoreMLFace() = default;
    KXCoreMLFace(float score, const _KXRectF& rect)
        : mScore(score)
        , mRect(rect)
    {
    }
    KXCoreMLFace(const KXCoreMLFace&) = default;
    KXCoreMLFace& operator=(const KXCoreMLFace&) = default;
    /// A moved-from face holds the default values.
    KXCoreMLFace(KXCoreMLFace&& other) noexcept
        : KXCoreMLFace(static_cast<const KXCoreMLFace&>(other))
    {
        other.clear();
    }
    KXCoreMLFace& operator=(KXCoreMLFace&& other) noexcept
    {
        if (this != &other) {
            *this = static_cast<const KXCoreMLFace&>(other);
            other.clear();
        }
        return *this;
    }

    float score() const { return mScore; }
    void setScore(float score) { mScore = score; }
    _KXRectF rect() const { return mRect; }
    void setRect(const _KXRectF& rect) { mRect = rect; }
    const Landmarks& landmarks() const { return mLandmarks; }
    void setLandmarks(const Landmarks& landmarks) { mLandmarks = landmarks; }
    const LandmarkScores& landmarkScores() const { return mLandmarkScores; }
    void setLandmarkScores(const LandmarkScores& scores) { mLandmarkScores = scores; }
    KXCoreMLEyeState leftEyeState() const { return mLeftEye; }
    void setLeftEyeState(const KXCoreMLEyeState& state) { mLeftEye = state; }
    KXCoreMLEyeState rightEyeState() const { return mRightEye; }
    void setRightEyeState(const KXCoreMLEyeState& state) { mRightEye = state; }

    /// The quadrilateral that a normalised face crop is cut along, from the eyes and the mouth.
    std::array<_KXPointF, 4> alignmentPoints() const;
    /// Takes the corners (0, 0), (0, size), (size, size), (size, 0) of a crop to the alignment points.
    _KXMatrix4x4F computeAlignmentTransform(float size) const;
    /// The face cut out of `image` as a `size` × `size` crop, and this face in the crop's coordinates.
    int createAlignedFaceImage(__KXImage* image, int size, KXCoreMLFace& alignedFace, __KXImage*& out) const;
    /// The face with its box and landmarks carried through `matrix`.
    KXCoreMLFace transformed(const _KXMatrix4x4F& matrix) const;
    _KXPointF faceCenter() const;
    /// The longest side of the alignment quadrilateral.
    float size() const;
    /// The mean of the landmark scores.
    float landmarkScore() const;
    /// A square around the eye, `scale` times its corner-to-corner width, and the mean score of its landmarks.
    std::pair<_KXRectF, float> leftEyeRect(float scale) const;
    std::pair<_KXRectF, float> rightEyeRect(float scale) const;
    /// Whether the eye is open, and how sure the model is; an uncertain eye counts as open at 0.25.
    std::pair<bool, float> leftEyeOpen() const;
    std::pair<bool, float> rightEyeOpen() const;
    bool eyesOpen() const;

    /// A new dictionary that the caller owns.
    int createInfo(CFDictionaryRef& out) const;
    int loadInfo(CFDictionaryRef info);

private:
    void clear()
    {
        const KXCoreMLFace blank;
        *this = blank;
    }

    float mScore = 0;
    _KXRectF mRect {};
    Landmarks mLandmarks {};
    LandmarkScores mLandmarkScores {};
    KXCoreMLEyeState mLeftEye;
    KXCoreMLEyeState mRightEye;
};

/// The faces that overlap no better-scored face by `iouThreshold` or more, best first.
void KXCoreMLFaceNonMaxSuppression(const std::vector<KXCoreMLFace>& faces, float iouThreshold,
                                   std::vector<KXCoreMLFace>& kept);
