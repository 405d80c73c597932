#pragma once

#include "Platform/Core/KXGeometry.h"

#include <array>

/// How sure the eye-state model is that an eye is closed, and that it is open.
struct KXCoreMLEyeState {
    float closedScore = 0;
    float openScore = 1;
};

/// A face as the ML face detector reports it, in image pixels. The landmarks follow the usual 68-point scheme.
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

private:
    float mScore = 0;
    _KXRectF mRect {};
    Landmarks mLandmarks {};
    LandmarkScores mLandmarkScores {};
    KXCoreMLEyeState mLeftEye;
    KXCoreMLEyeState mRightEye;
};
