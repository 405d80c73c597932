// The camera colour model, against LibRaw's matrices and lcms2's chromatic adaptation.

#include "Platform/Foundation/CFURL.h"
#include "Platform/Rawlix/Color/KXRawColorModel.h"
#include "Platform/Rawlix/Color/KXRawlixColorConversion.h"
#include "Platform/Rawlix/IKXRawlixData.h"
#include "Platform/Rawlix/KXRawlix.h"
#include "Tests/Support/SyntheticDNG.h"
#include "Tests/Support/TestSupport.h"

#include <QTemporaryDir>

#include <Eigen/Core>
#include <Eigen/LU>
#include <lcms2.h>
#include <libraw/libraw.h>

#include <limits>

struct KXRawlixColorConversionTestAccess {
    static KXRawMatrix inverse(const KXRawMatrix& matrix) { return KXRawlixColorConversion::matrixInverse(matrix); }
};

namespace {

using Matrix = Eigen::Matrix<double, 3, 3, Eigen::RowMajor>;
using Vector = Eigen::Vector3d;

Matrix toMatrix(const KXRawMatrix& values)
{
    Matrix matrix;
    for (int index = 0; index < 9; ++index)
        matrix(index / 3, index % 3) = values[index];
    return matrix;
}

Matrix toMatrix(const KXRawMatrixD& values)
{
    return Eigen::Map<const Matrix>(values.data());
}

Matrix proPhotoToXYZ()
{
    Matrix matrix;
    matrix << 0.7976749, 0.1351917, 0.0313534, 0.2880402, 0.7118741, 0.0000857, 0, 0, 0.82521;
    return matrix;
}

/// sRGB's primaries, adapted to D50 by Bradford's method, as its ICC profiles have them.
Matrix sRGBToXYZD50()
{
    Matrix matrix;
    matrix << 0.4360747, 0.3850649, 0.1430804, 0.2225045, 0.7168786, 0.0606169, 0.0139322, 0.0971045, 0.7141733;
    return matrix;
}

/// A file's model and white balance as the RAW library decodes them.
KXRawProxyBuilder decoded(const QString& path)
{
    KXSharedPtrCpp<IKXRawlixData> data;
    EXPECT_OK(KXRawlixDecodeForGPU(CFURL::fromPath(path).get(), data.out()));
    return data && data->rawProxy() ? *data->rawProxy() : KXRawProxyBuilder();
}

KXRawColorModel syntheticCamera()
{
    const double xyzToCamera[] {0.6722, -0.0635, -0.0963, -0.4287, 1.2460, 0.2028, -0.0908, 0.2162, 0.5668};
    KXRawColorCalibration calibration;
    std::copy(std::begin(xyzToCamera), std::end(xyzToCamera), calibration.xyzToCamera.begin());
    return *KXRawColorModel::make({calibration});
}

} // namespace

TEST(RawColor, UnderItsCalibrationsLightACameraGoesToSRGBAsLibRawsMatrixTakesIt)
{
    // The synthetic camera was lit by D65, the light of its one matrix; LibRaw's camera-to-sRGB matrix is the
    // reference.
    const QTemporaryDir folder;
    const QString path = folder.filePath("chart.dng");
    ASSERT_TRUE(SyntheticDNG().write(path));
    QStringList files {path};
    if (QFileInfo::exists(samplePath("raw/canon_eos_30d.cr2")))
        files.append(samplePath("raw/canon_eos_30d.cr2"));
    for (const QString& file : files) {
        LibRaw raw;
        ASSERT_EQ(raw.open_file(file.toLocal8Bit().constData()), LIBRAW_SUCCESS);
        Matrix theirs;
        for (int index = 0; index < 9; ++index)
            theirs(index / 3, index % 3) = raw.imgdata.color.rgb_cam[index / 3][index % 3];
        const float* daylight = raw.imgdata.color.pre_mul;
        KXRawProxyBuilder proxy = decoded(file);
        const KXRawVec3 neutral {1 / daylight[0], 1 / daylight[1], 1 / daylight[2]};
        const Matrix ours = sRGBToXYZD50().inverse() * proPhotoToXYZ()
                          * toMatrix(proxy.sensorInfo().colorModel.cameraToWorking(neutral));
        // LibRaw's rows give white for a balanced white; ours give D65's luminance 1.
        EXPECT_LT((ours / ours.row(1).sum() - theirs).cwiseAbs().maxCoeff(), 2e-3)
            << QFileInfo(file).fileName().toStdString() << "\n"
            << ours << "\n"
            << theirs;
    }
}

TEST(RawColor, UnderAnotherLightTheCamerasColoursAdaptToD50AsBradfordsMethodHasIt)
{
    const KXRawColorModel camera = syntheticCamera();
    const Matrix toCamera = toMatrix(camera.calibrations().front().xyzToCamera);
    for (const double kelvin : {2856.0, 4000.0, 9000.0}) {
        const KXRawVec3 neutral = camera.neutralFor({kelvin, 0});
        const KXRawChromaticity white = KXRawTemperature {kelvin, 0}.toChromaticity();
        const cmsCIEXYZ sceneWhite {white.x / white.y, 1, (1 - white.x - white.y) / white.y};
        const Matrix toWorking = toMatrix(camera.cameraToWorking(neutral));
        EXPECT_LT((toWorking * Vector::Ones() - Vector::Ones()).cwiseAbs().maxCoeff(), 1e-4) << kelvin << " K";

        // A colour of the scene, as the camera sees it, comes out as lcms2 adapts it to D50.
        for (const Vector& xyz : {Vector(0.2, 0.15, 0.05), Vector(0.1, 0.2, 0.3), Vector(0.3, 0.2, 0.25)}) {
            const Vector site = toCamera * xyz;
            const Vector balanced {site[0] / neutral[0], site[1] / neutral[1], site[2] / neutral[2]};
            const Vector ours = proPhotoToXYZ() * toWorking * balanced;
            const cmsCIEXYZ original {xyz[0], xyz[1], xyz[2]};
            cmsCIEXYZ adapted;
            ASSERT_TRUE(cmsAdaptToIlluminant(&adapted, &sceneWhite, cmsD50_XYZ(), &original));
            // Our neutral balances its largest channel to 1, so the colours differ by that scale alone.
            const Vector expected = Vector(adapted.X, adapted.Y, adapted.Z) * (ours[1] / adapted.Y);
            EXPECT_LT((ours - expected).cwiseAbs().maxCoeff(), 2e-3 * ours[1]) << kelvin << " K";
        }
    }
}

TEST(RawColor, ALightsNeutralLeadsBackToTheLight)
{
    const KXRawColorModel camera = syntheticCamera();
    for (const KXRawTemperature light :
         {KXRawTemperature {2856, 0}, {3500, 8}, {5003, -10}, {6504, 9.8}, {10000, 0}, {15000, 20}}) {
        const KXRawTemperature found = camera.lightFor(camera.neutralFor(light));
        EXPECT_NEAR(found.kelvin, light.kelvin, light.kelvin * 0.005);
        EXPECT_NEAR(found.tint, light.tint, 0.5) << light.kelvin << " K";
    }
}

TEST(RawColor, TwoCalibrationsAreBlendedByTheLightsReciprocalTemperature)
{
    KXRawColorCalibration warm = syntheticCamera().calibrations().front();
    warm.illuminant = 17; // Standard light A.
    KXRawColorCalibration cool = warm;
    cool.illuminant = 21;
    for (int column = 0; column < 3; ++column)
        cool.xyzToCamera[6 + column] *= 1.3; // Bluer in daylight.
    const KXRawColorModel camera = *KXRawColorModel::make({cool, warm});
    EXPECT_EQ(camera.calibrations().front().illuminant, 17) << "warmest first";
    EXPECT_DOUBLE_EQ(camera.warmWeight(2856), 1);
    EXPECT_DOUBLE_EQ(camera.warmWeight(6504), 0);
    EXPECT_NEAR(camera.warmWeight(1 / ((1 / 2856.0 + 1 / 6504.0) / 2)), 0.5, 1e-9);
    EXPECT_DOUBLE_EQ(camera.warmWeight(2000), 1) << "held at the ends";
    EXPECT_DOUBLE_EQ(camera.warmWeight(20000), 0);
    // At either end, the neutral is that of the end's own matrix.
    const auto blueOverGreen = [](KXRawVec3 neutral) { return neutral[2] / neutral[1]; };
    EXPECT_NEAR(blueOverGreen(camera.neutralFor({6504, 0})),
                blueOverGreen(KXRawColorModel::make({cool})->neutralFor({6504, 0})), 1e-4);
    EXPECT_NEAR(blueOverGreen(camera.neutralFor({2856, 0})),
                blueOverGreen(KXRawColorModel::make({warm})->neutralFor({2856, 0})), 1e-4);
    EXPECT_FALSE(KXRawColorModel::make({KXRawColorCalibration {}})) << "a matrix of zeros";
}

// A matrix without an inverse (a camera whose response to white is nothing in one channel makes its normalised row not
// a number) turns no colour into a non-finite one: the conversion leaves the colours as they are.
TEST(RawColor, TheConversionsInverseOfASingularMatrixIsTheIdentity)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        KXRawMatrix matrix;
        bool singular;
    };
    const Case cases[] = {
        {"two rows alike", {0.5f, 0.25f, 0.25f, 0.5f, 0.25f, 0.25f, 0.125f, 0.125f, 0.75f}, true},
        {"a row of zeros", {0.5f, 0.3f, 0.2f, 0, 0, 0, 0.1f, 0.1f, 0.8f}, true},
        {"a row that is not a number", {0.5f, 0.3f, 0.2f, nan, nan, nan, 0.1f, 0.1f, 0.8f}, true},
        {"a camera's matrix", {0.62f, 0.31f, 0.07f, -0.12f, 1.05f, 0.07f, 0.03f, -0.2f, 1.17f}, false},
    };
    for (const Case& c : cases) {
        const KXRawMatrix inverse = KXRawlixColorConversionTestAccess::inverse(c.matrix);
        const Matrix expected = c.singular ? Matrix::Identity() : Matrix(toMatrix(c.matrix).inverse());
        for (int index = 0; index < 9; ++index)
            EXPECT_NEAR(inverse[index], expected(index / 3, index % 3), 1e-5) << c.name << ", element " << index;
    }
}
