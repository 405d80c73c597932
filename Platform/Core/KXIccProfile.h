#pragma once

#include "Platform/Core/KXColorProfile.h"
#include "Platform/Foundation/CFString.h"

#include <lcms2.h>

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

/// A function from 0..1 to 0..1, sampled evenly.
class KXCurveTable {
public:
    template <class Function>
    void sample(const Function& function)
    {
        mValues.resize(kSteps + 2);
        for (int i = 0; i <= kSteps; ++i)
            mValues[i] = function(float(i) / kSteps);
        mValues[kSteps + 1] = mValues[kSteps];
    }

    /// `x` must lie in 0..1.
    float operator()(float x) const
    {
        const float position = x * kSteps;
        const int index = int(position);
        const float* value = mValues.data() + index;
        return value[0] + (value[1] - value[0]) * (position - float(index));
    }

private:
    static constexpr int kSteps = 4096;

    std::vector<float> mValues;
};

/// An RGB space that is three curves and a matrix, as most are.
struct KXMatrixSpace {
    _KXMatrix3x3F toXYZ;
    KXCurveTable decode[3];
    /// Looked up with the square root of a linear value, which takes the steep start out of a gamma curve.
    KXCurveTable encodeRoot[3];
};

template <auto kFree>
struct KXLcmsDeleter {
    void operator()(auto* object) const { kFree(object); }
};
using KXLcmsProfile = std::unique_ptr<void, KXLcmsDeleter<cmsCloseProfile>>;
using KXLcmsTransform = std::unique_ptr<void, KXLcmsDeleter<cmsDeleteTransform>>;

/// The bytes of an ICC profile and what follows from them. It never changes, so profiles and threads share it.
class KXIccProfile {
public:
    using Ptr = std::shared_ptr<const KXIccProfile>;

    /// Null when the bytes are no profile.
    static Ptr parse(std::span<const uint8_t> bytes);
    /// Null for a code that names no space.
    static Ptr standard(KXColorProfileStandardProfile code);
    static Ptr standardNamed(CFStringRef name);

    std::span<const uint8_t> bytes() const { return mBytes; }
    CFStringRef name() const { return mName; }
    KXColorSpaceType colorSpace() const { return mColorSpace; }
    /// A handle for one thread's use.
    KXLcmsProfile open() const;
    /// Null for a profile of any other kind.
    const KXMatrixSpace* matrixSpace() const;
    KXColorProfileStandardProfile standardCode() const;

private:
    std::vector<uint8_t> mBytes;
    CFStringPtr mName;
    KXColorSpaceType mColorSpace = kKXColorSpaceTypeUnknown;
    mutable std::once_flag mMatrixSpaceRead;
    mutable std::optional<KXMatrixSpace> mMatrixSpace;
};
