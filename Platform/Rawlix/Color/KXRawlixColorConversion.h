#pragma once

#include "Platform/Rawlix/KXRawTypes.h"

struct __KXDocRawData;

/// The colour transform between a photo's camera space (base pixels before white balance, 1 being the white level)
/// and linear sRGB: white-balance gains and the two matrices. A plain value, set up afresh from the photo's current
/// proxy builder for each use.
class KXRawlixColorConversion {
public:
    /// Fills every member from the photo; the value is unchanged when the photo's data can't be read. For an ordinary
    /// photo, or one without a proxy builder, the camera space is linear ProPhoto RGB.
    int setup(const __KXDocRawData* handle);

    /// Camera value × gain is the white-balanced value.
    const float* coef() const { return mCoef.data(); }
    const float* invCoef() const { return mInvCoef.data(); }
    /// Row-major; white-balanced camera RGB to linear sRGB.
    const float* camera2RGB() const { return mCamera2RGB.data(); }
    /// Row-major; linear sRGB to white-balanced camera RGB. Each row sums to 1, before a scale factor above 1 divides
    /// it, so that sRGB white is camera white.
    const float* rgb2Camera() const { return mRgb2Camera.data(); }

private:
    friend struct KXRawlixColorConversionTestAccess;

    static void matrixNormalize(KXRawMatrix& matrix);
    static KXRawMatrix matrixMul(const KXRawMatrix& a, const KXRawMatrix& b);
    /// The adjugate over the determinant; the identity for a singular matrix, which no photo can reach.
    static KXRawMatrix matrixInverse(const KXRawMatrix& matrix);

    KXRawVec3 mCoef {};
    KXRawVec3 mInvCoef {};
    KXRawMatrix mCamera2RGB {};
    KXRawMatrix mRgb2Camera {};
};
