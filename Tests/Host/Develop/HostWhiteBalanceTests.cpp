#include "Platform/Core/KXImage.h"
#include "Platform/Core/KXImageAccess.h"
#include "Platform/Document/KXImageFormat.h"
#include "Platform/Foundation/CFURL.h"
#include "Tests/Support/HostRun.h"
#include "Tests/Support/SyntheticDNG.h"
#include "Tests/Support/TestSupport.h"

#include <QDir>
#include <QTemporaryDir>

#include <cmath>

// A white balance set in Kelvin takes effect, in `kxhost develop` and in `kxhost edit` alike: a grey patch, lit by
// daylight as the synthetic camera's as-shot white says, turns blue when the light is said to be warmer and amber when
// it is said to be cooler, by the ratio of the two lights' colours.

namespace {

/// The mean of the picture's middle, in linear sRGB.
_KXVec3F linearMiddle(const QString& path)
{
    KXDocPtr doc;
    EXPECT_EQ(KXImageFormatCreateDocFromFile(CFURL::fromPath(path).get(), nullptr, nullptr, doc.out()), kKXNoError);
    if (!doc || doc->layers.empty())
        return {};
    const __KXImage* image = KXLayerGetImage(doc->layers.front().get());
    double sum[3] {};
    int count = 0;
    for (int y = image->height() / 4; y < image->height() * 3 / 4; ++y) {
        for (int x = image->width() / 4; x < image->width() * 3 / 4; ++x, ++count) {
            const _KXVec4F pixel = KXImageGetPixel(image, x, y);
            for (int c = 0; c < 3; ++c) {
                const double v = (&pixel.x)[c];
                sum[c] += v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
            }
        }
    }
    return {float(sum[0] / count), float(sum[1] / count), float(sum[2] / count)};
}

/// The colour of a black body at `kelvin` in linear sRGB, its green 1: the locus's chromaticity after Kim and others
/// (2002), to XYZ and then sRGB with the standard matrix.
_KXVec3F blackBody(double kelvin)
{
    const double t = kelvin, t2 = t * t, t3 = t2 * t;
    const double x = t <= 4000 ? -0.2661239e9 / t3 - 0.2343589e6 / t2 + 0.8776956e3 / t + 0.179910
                               : -3.0258469e9 / t3 + 2.1070379e6 / t2 + 0.2226347e3 / t + 0.240390;
    const double x2 = x * x, x3 = x2 * x;
    const double y = t <= 2222 ? -1.1063814 * x3 - 1.34811020 * x2 + 2.18555832 * x - 0.20219683
                   : t <= 4000 ? -0.9549476 * x3 - 1.37418593 * x2 + 2.09137015 * x - 0.16748867
                               : 3.0817580 * x3 - 5.87338670 * x2 + 3.75112997 * x - 0.37001483;
    const double X = x / y, Y = 1, Z = (1 - x - y) / y;
    const double r = 3.2404542 * X - 1.5371385 * Y - 0.4985314 * Z;
    const double g = -0.9692660 * X + 1.8760108 * Y + 0.0415560 * Z;
    const double b = 0.0556434 * X - 0.2040259 * Y + 1.0572252 * Z;
    return {float(r / g), 1, float(b / g)};
}

class HostWhiteBalance : public testing::Test {
protected:
    void SetUp() override
    {
        SyntheticDNG dng;
        dng.width = 96;
        dng.height = 64;
        dng.scene = [](int, int) { return _KXVec3F {0.18f, 0.18f, 0.18f}; };
        raw = folder.filePath("grey.dng");
        ASSERT_TRUE(dng.write(raw));
    }

    /// Blue over red of the grey as developed, over that of the grey as shot.
    double blueOverRed(const QString& command, const QStringList& options = {})
    {
        const QString out = folder.filePath(command + ".png");
        const HostRun run = kxhost(QStringList {command, raw, out, "--depth", "16"} + options);
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        const _KXVec3F c = linearMiddle(out);
        return double(c.z) / double(c.x) / mAsShot;
    }

    QTemporaryDir folder;
    QString raw;
    double mAsShot = 1;
};

} // namespace

TEST_F(HostWhiteBalance, AKelvinTemperatureWarmsOrCoolsAGreyByTheRatioOfTheLights)
{
    mAsShot = blueOverRed("develop");
    ASSERT_GT(mAsShot, 0.9);
    ASSERT_LT(mAsShot, 1.1) << "the as-shot grey is grey";
    // The camera's as-shot white is sRGB's, about 6500 K. A grey balanced for a light of K kelvin comes out as much
    // bluer or yellower as the light of 6500 K is than that of K.
    const _KXVec3F daylight = blackBody(6504);
    for (const double kelvin : {3000.0, 4500.0, 9000.0}) {
        SCOPED_TRACE(kelvin);
        const _KXVec3F light = blackBody(kelvin);
        const double expected = (double(daylight.z) / light.z) / (double(daylight.x) / light.x);
        const QString setting = QString("RAWDecodeTempKelvinKey=%1").arg(kelvin);
        const double developed = blueOverRed("develop", {"--set", setting});
        EXPECT_NEAR(developed, expected, 0.2 * expected) << "develop";
        const double edited = blueOverRed("edit", {"bundle_color_tone:" + setting, "--reset"});
        EXPECT_NEAR(edited, expected, 0.2 * expected) << "edit";
        const double reopened = blueOverRed("edit");
        EXPECT_NEAR(reopened, edited, 0.005) << "the edit is kept";
    }
}

// A relative temperature is the user's own too: on the development bundle and on the colour bundle it warms the grey,
// without a white balance mode given beside it, and stays on a reopen.
TEST_F(HostWhiteBalance, ARelativeTemperatureWarmsWithoutAMode)
{
    mAsShot = blueOverRed("develop");
    for (const QString& setting :
         {QString("bundle_color_tone:ColorEnhancerTemp=1"), QString("bundle_color:ColorEnhancerTemp=2")}) {
        SCOPED_TRACE(setting.toStdString());
        const double edited = blueOverRed("edit", {setting, "--reset"});
        EXPECT_LT(edited, 0.8) << "warmer";
        EXPECT_NEAR(blueOverRed("edit"), edited, 0.005) << "the edit is kept";
    }
    EXPECT_NEAR(blueOverRed("edit", {"bundle_color:ColorEnhancerTemp=2,white_balance=0", "--reset"}), 1, 0.05)
        << "as shot, when the edit says so";
}

// A local RAW adjustment's temperature moves the develop's by a share of the way in Kelvin to the end of its range: a
// tenth either way casts the grey as a light of that temperature would.
TEST_F(HostWhiteBalance, AnAdjustmentsTemperatureMovesAShareOfTheWayInKelvin)
{
    mAsShot = blueOverRed("develop");
    const _KXVec3F daylight = blackBody(6504);
    for (const double amount : {0.1, -0.1}) {
        SCOPED_TRACE(amount);
        const double kelvin = amount > 0 ? 6504 + amount * (50000 - 6504) : 6504 + amount * (6504 - 2000);
        const _KXVec3F light = blackBody(kelvin);
        const double expected = (double(daylight.z) / light.z) / (double(daylight.x) / light.x);
        const double edited
            = blueOverRed("edit", {QString("bundle_adjustment_raw:AdjustmentRawTemp=%1").arg(amount), "--reset"});
        EXPECT_NEAR(edited, expected, 0.2 * expected);
    }
}
