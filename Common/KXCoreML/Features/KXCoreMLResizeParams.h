#pragma once

#include "Common/KXCoreML/Features/KXCoreMLDenoiseMethod.h"
#include "Common/KXCoreML/Store/KXCoreMLProblemID.h"

#include <cstdint>

/// Which super-resolution model: a multiple of 1000 asks for the newest version of that thousand, another value for
/// exactly that version. kKXCoreMLResizeIDNoModel names the resize method that runs no model.
using KXCoreMLResizeID = int32_t;

constexpr KXCoreMLResizeID kKXCoreMLResizeIDNoModel = 1;
constexpr KXCoreMLResizeID kKXCoreMLResizeIDDefault = 1000;

/// One AI resize request: the model, the scale, the tile overlap, an optional denoise stage with its strengths, and the
/// parameters of the method without a model (kept and compared, not run here). A plain value; setters don't check.
class KXCoreMLResizeParams {
public:
    KXCoreMLResizeParams() = default;
    KXCoreMLResizeParams(const KXCoreMLResizeParams&) = default;
    KXCoreMLResizeParams& operator=(const KXCoreMLResizeParams&) = default;

    KXCoreMLResizeID resizeID() const { return mResizeID; }
    void setResizeID(KXCoreMLResizeID id) { mResizeID = id; }
    double scaleFactor() const { return mScaleFactor; }
    void setScaleFactor(double scale) { mScaleFactor = scale; }
    int tileOverlapFactor() const { return mTileOverlapFactor; }
    void setTileOverlapFactor(int factor) { mTileOverlapFactor = factor; }
    KXCoreMLDenoiseID denoiseID() const { return mDenoiseID; }
    void setDenoiseID(KXCoreMLDenoiseID id) { mDenoiseID = id; }
    float noiseLuma() const { return mNoiseLuma; }
    void setNoiseLuma(float value) { mNoiseLuma = value; }
    float noiseColor() const { return mNoiseColor; }
    void setNoiseColor(float value) { mNoiseColor = value; }
    /// Carried and compared; the model isn't given it.
    float noiseDetail() const { return mNoiseDetail; }
    void setNoiseDetail(float value) { mNoiseDetail = value; }
    int biasYHx() const { return mBiasYHx; }
    void setBiasYHx(int value) { mBiasYHx = value; }
    int thresholdHx() const { return mThresholdHx; }
    void setThresholdHx(int value) { mThresholdHx = value; }
    int smoothnessHx() const { return mSmoothnessHx; }
    void setSmoothnessHx(int value) { mSmoothnessHx = value; }

    /// A denoise model is named and one of the two strengths that the model is given is above 0.
    bool hasDenoise() const;

    /// For the method without a model, only the scale and its three parameters count; for a model, everything but
    /// those three. Floats are equal within 0.001.
    bool operator==(const KXCoreMLResizeParams& other) const;
    bool operator!=(const KXCoreMLResizeParams& other) const { return !(*this == other); }

    /// The problem sets of the models that can serve these parameters: "image-super-resolution" and, with a denoise
    /// model named, "denoise".
    KXCoreMLProblemIDSetSelector selector() const;

private:
    KXCoreMLResizeID mResizeID = kKXCoreMLResizeIDDefault;
    double mScaleFactor = 1.0;
    int mTileOverlapFactor = 1;
    KXCoreMLDenoiseID mDenoiseID = kKXCoreMLDenoiseIDNone;
    float mNoiseLuma = 0;
    float mNoiseColor = 0;
    float mNoiseDetail = 0;
    int mBiasYHx = 3;
    int mThresholdHx = 1;
    int mSmoothnessHx = 6;
};
