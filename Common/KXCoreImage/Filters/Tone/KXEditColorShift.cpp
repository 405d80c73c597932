/*
 * Resets an edited colour shift to its defaults and copies its values, unconverted, into the
 * colour engine's record.
 */
#include "Common/KXCoreImage/Filters/Tone/KXEditColorShift.h"

void KXEditColorShift::clear()
{
    // The assignment below resets the ranges too, so they are saved first.
    const auto ranges = mRanges;
    *this = KXEditColorShift();
    mRanges = ranges;
}

KRColorShift KXEditColorShift::toKRColorShift() const
{
    return {mSelectedColor[0],
            mSelectedColor[1],
            mSelectedColor[2],
            mHueShift,
            mSaturationShift,
            mValueShift,
            mSmoothness,
            mHueAngleNegative,
            mHueAnglePositive,
            mSaturationRangeNegative,
            mSaturationRangePositive};
}
