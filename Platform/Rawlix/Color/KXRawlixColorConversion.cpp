/*
 * Derives the white-balance gains and the two matrices that carry colours between a photo's camera
 * space and linear sRGB. Setup starts from the sensor's calibration or, for an ordinary photo,
 * from fixed ProPhoto matrices; both branches then share the normalising, scaling and inverting.
 * The inverse is taken last, so that it undoes the finished forward matrix.
 */
#include "Platform/Rawlix/Color/KXRawlixColorConversion.h"

#include "Platform/Core/KXErrors.h"
#include "Platform/Rawlix/IKXRawlixData.h"
#include "Platform/Rawlix/KXDocRawData.h"

#include <cmath>

namespace {

/// Linear sRGB to XYZ, adapted to D50.
constexpr KXRawMatrix kSRGBToXYZD50 {0.4360747f, 0.3850649f, 0.1430804f, 0.2225045f, 0.7168786f,
                                     0.0606169f, 0.0139322f, 0.0971045f, 0.7141733f};
/// XYZ under D50 to linear ProPhoto RGB, the camera space of an ordinary photo.
constexpr KXRawMatrix kXYZD50ToProPhoto {1.3459433f, -0.2556075f, -0.0511118f, -0.5445989f, 1.5081673f,
                                         0.0205351f, 0,           0,           1.2118129f};

} // namespace

int KXRawlixColorConversion::setup(const __KXDocRawData* handle)
{
    IKXRawlixData* data = nullptr;
    KX_TRY(KXDocRawDataGetRawlixData(handle, &data));
    // A snapshot, because another thread may be developing the photo with other settings as this reads it.
    const KXRawProxyBuilder::Snapshot proxy = data ? data->proxySnapshot() : nullptr;

    float scale = 1;
    if (!proxy || proxy->isNonRaw()) {
        mCoef = {1, 1, 1};
        mInvCoef = {1, 1, 1};
        // Matrices act on column vectors, so the right-hand factor applies first: sRGB to XYZ,
        // then XYZ to ProPhoto.
        mRgb2Camera = matrixMul(kXYZD50ToProPhoto, kSRGBToXYZD50);
    } else {
        const KXRawSensorInfo& sensor = proxy->sensorInfo();
        const float white = sensor.whiteLevel;
        // A white level below full scale raises the gains: at half of full scale s is 0.5, so a
        // multiplier of 2 gives a gain of 4 and an inverse of 0.25. Other levels leave the
        // multipliers as they are.
        const float s = white > 0 && white < kKXRawFullScale ? white / kKXRawFullScale : 1;
        const KXRawVec3 multipliers = proxy->cameraWhiteBalance();
        for (int c = 0; c < 3; ++c) {
            mCoef[c] = multipliers[c] / s;
            mInvCoef[c] = s / multipliers[c];
        }
        const KXRawMatrixD toCamera = sensor.xyzToCamera();
        for (int row = 0; row < 3; ++row) {
            for (int column = 0; column < 3; ++column) {
                // The same product as matrixMul, but with a double-precision left factor.
                float sum = 0;
                for (int k = 0; k < 3; ++k)
                    sum = float(sum + toCamera[3 * row + k] * double(kSRGBToXYZD50[3 * k + column]));
                mRgb2Camera[3 * row + column] = sum;
            }
        }
        scale = proxy->scaleFactor();
    }
    // Normalising would cancel a scale applied earlier, so the division comes after it. Dividing
    // here makes the inverse larger by the same factor.
    matrixNormalize(mRgb2Camera);
    if (scale > 1) {
        for (float& element : mRgb2Camera)
            element /= scale;
    }
    mCamera2RGB = matrixInverse(mRgb2Camera);
    return kKXNoError;
}

void KXRawlixColorConversion::matrixNormalize(KXRawMatrix& matrix)
{
    for (int row = 0; row < 3; ++row) {
        // A row of 2, 1, 1 becomes 0.5, 0.25, 0.25, so white input gives 1 in the row's channel.
        const double reciprocal = 1.0 / (double(matrix[3 * row]) + matrix[3 * row + 1] + matrix[3 * row + 2]);
        for (int column = 0; column < 3; ++column)
            matrix[3 * row + column] = float(matrix[3 * row + column] * reciprocal);
    }
}

KXRawMatrix KXRawlixColorConversion::matrixMul(const KXRawMatrix& a, const KXRawMatrix& b)
{
    KXRawMatrix product {};
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            for (int k = 0; k < 3; ++k)
                product[3 * row + column] += a[3 * row + k] * b[3 * k + column];
        }
    }
    return product;
}

KXRawMatrix KXRawlixColorConversion::matrixInverse(const KXRawMatrix& m)
{
    const KXRawMatrix adjugate {
        m[4] * m[8] - m[5] * m[7], m[2] * m[7] - m[1] * m[8], m[1] * m[5] - m[2] * m[4],
        m[5] * m[6] - m[3] * m[8], m[0] * m[8] - m[2] * m[6], m[2] * m[3] - m[0] * m[5],
        m[3] * m[7] - m[4] * m[6], m[1] * m[6] - m[0] * m[7], m[0] * m[4] - m[1] * m[3],
    };
    // First row times the adjugate's first column. The test below turns away zero, subnormal,
    // infinite and NaN determinants before the division.
    const float determinant = m[0] * adjugate[0] + m[1] * adjugate[3] + m[2] * adjugate[6];
    if (!std::isnormal(determinant))
        return kKXRawIdentityMatrix;
    KXRawMatrix inverse;
    for (size_t index = 0; index < inverse.size(); ++index)
        inverse[index] = adjugate[index] / determinant;
    return inverse;
}
