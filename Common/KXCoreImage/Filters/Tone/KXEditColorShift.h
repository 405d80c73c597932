#pragma once

#include "Platform/Rawlix/Color/KXRaw3DLut.h"

#include <array>
#include <utility>

/// One colour shift as the host edits it: the selected colour on a scale of 255, the shifts, and the hue angles and
/// saturation range that select the colours to move. `toKRColorShift` gives the colour engine's record.
class KXEditColorShift {
public:
    KXEditColorShift() = default;

    /// Clears everything but the ranges.
    void clear();

    std::array<float, 3> selectedColor() const { return mSelectedColor; }
    void setSelectedColor(float red, float green, float blue) { mSelectedColor = {red, green, blue}; }
    float hueShift() const { return mHueShift; }
    void setHueShift(float shift) { mHueShift = shift; }
    float saturationShift() const { return mSaturationShift; }
    void setSaturationShift(float shift) { mSaturationShift = shift; }
    float valueShift() const { return mValueShift; }
    void setValueShift(float shift) { mValueShift = shift; }
    float smoothness() const { return mSmoothness; }
    void setSmoothness(float smoothness) { mSmoothness = smoothness; }
    float smoothnessHueChange() const { return mSmoothness; }
    void setSmoothnessHueChange(float smoothness) { mSmoothness = smoothness; }
    float hueAngleNegative() const { return mHueAngleNegative; }
    void setHueAngleNegative(float angle) { mHueAngleNegative = angle; }
    float hueAnglePositive() const { return mHueAnglePositive; }
    void setHueAnglePositive(float angle) { mHueAnglePositive = angle; }
    float saturationRangeNegative() const { return mSaturationRangeNegative; }
    void setSaturationRangeNegative(float saturation) { mSaturationRangeNegative = saturation; }
    float saturationRangePositive() const { return mSaturationRangePositive; }
    void setSaturationRangePositive(float saturation) { mSaturationRangePositive = saturation; }

    KRColorShift toKRColorShift() const;

private:
    /// The editor's limits of each control, which nothing converts.
    std::array<std::pair<float, float>, 6> mRanges {{{-1, 1}, {-1, 1}, {-1, 1}, {0, 1}, {0, 1}, {0, 1}}};
    std::array<float, 3> mSelectedColor {};
    float mHueShift = 0;
    float mSaturationShift = 0;
    float mValueShift = 0;
    float mSmoothness = 0;
    float mHueAngleNegative = -0.5f;
    float mHueAnglePositive = 0.5f;
    float mSaturationRangeNegative = 0;
    float mSaturationRangePositive = 0;
};
