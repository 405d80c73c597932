#pragma once

#include "Platform/Rawlix/Color/KXRaw3DLut.h"
#include "Platform/Rawlix/Color/KXRawColorModel.h"

#include <memory>

/// A DNG camera profile (a DCP file), prepared for one photo. Its hue and saturation maps and its look are baked into
/// the colour table that this object is, which maps ProPhoto RGB; it is only `isValid` when the profile has one of
/// them or a tone curve. Immutable.
class KXRawCameraProfile final : public KXRaw3DLut {
public:
    static constexpr int kToneCurveLength = 8192;

    /// Null when the bytes are not a usable profile. The maps are blended for the light that gave `asShotNeutral`.
    static std::shared_ptr<const KXRawCameraProfile> load(const QByteArray& bytes, KXRawVec3 asShotNeutral);

    const QByteArray& bytes() const { return mBytes; }
    const KXRawColorModel& colorModel() const { return mColorModel; }
    /// In stops.
    float exposureOffset() const { return mExposureOffset; }
    /// From linear to linear; empty when the profile has none.
    std::span<const float> toneCurve() const { return mToneCurve; }

    bool requirePreGamma() const override { return true; }
    bool applyCurve() const override { return !mToneCurve.empty(); }

private:
    QByteArray mBytes;
    KXRawColorModel mColorModel;
    float mExposureOffset = 0;
    std::vector<float> mToneCurve;
};
