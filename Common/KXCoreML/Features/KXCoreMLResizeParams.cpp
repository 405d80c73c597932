/*
 * Decides when two sets of resize parameters count as the same and which models can serve them.
 * Equality matters beyond this class, since the resize output starts its bookkeeping over when it
 * fails.
 */
#include "Common/KXCoreML/Features/KXCoreMLResizeParams.h"

#include "Platform/Core/KXGeometry.h"

namespace {

constexpr float kTolerance = 0.001f;

} // namespace

bool KXCoreMLResizeParams::hasDenoise() const
{
    return mDenoiseID != kKXCoreMLDenoiseIDNone && (mNoiseLuma > 0 || mNoiseColor > 0);
}

bool KXCoreMLResizeParams::operator==(const KXCoreMLResizeParams& other) const
{
    // The tolerance absorbs rounding in computed scales: 2.0 and 2.0005 are equal, 2.0 and 2.01
    // are not.
    const bool sameScale = KXFloatsEqual(float(mScaleFactor), float(other.mScaleFactor), kTolerance);
    // Without a model, only the scale and the three Hx values count; differing denoise settings
    // don't make the parameters unequal.
    if (mResizeID == kKXCoreMLResizeIDNoModel)
        return other.mResizeID == kKXCoreMLResizeIDNoModel && sameScale && mBiasYHx == other.mBiasYHx
            && mThresholdHx == other.mThresholdHx && mSmoothnessHx == other.mSmoothnessHx;
    return mResizeID == other.mResizeID && mTileOverlapFactor == other.mTileOverlapFactor && sameScale
        && mDenoiseID == other.mDenoiseID && KXFloatsEqual(mNoiseLuma, other.mNoiseLuma, kTolerance)
        && KXFloatsEqual(mNoiseColor, other.mNoiseColor, kTolerance)
        && KXFloatsEqual(mNoiseDetail, other.mNoiseDetail, kTolerance);
}

KXCoreMLProblemIDSetSelector KXCoreMLResizeParams::selector() const
{
    KXCoreMLProblemIDSetSelector set;
    KXCoreMLProblemIDSelector resize(CFSTR("image-super-resolution"));
    // A multiple of 1000 accepts its whole range: 2000 matches IDs from 2000 up to 2999, while
    // 2001 matches itself alone.
    if (mResizeID % 1000 == 0) {
        resize.require(mResizeID, KXCoreMLProblemIDSelector::GreaterOrEqual);
        resize.require((mResizeID / 1000 + 1) * 1000, KXCoreMLProblemIDSelector::Less);
    } else {
        resize.require(mResizeID, KXCoreMLProblemIDSelector::Equal);
    }
    set.require(resize);
    if (mDenoiseID == kKXCoreMLDenoiseIDAny)
        set.require(KXCoreMLProblemIDSelector(CFSTR("denoise"), -1, KXCoreMLProblemIDSelector::GreaterOrEqual));
    else if (mDenoiseID != kKXCoreMLDenoiseIDNone)
        set.require(KXCoreMLProblemIDSelector(CFSTR("denoise"), mDenoiseID, KXCoreMLProblemIDSelector::Equal));
    return set;
}
