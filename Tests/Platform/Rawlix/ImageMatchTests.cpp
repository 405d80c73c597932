#include "Common/Utilities/KXQtImageMatch.h"
#include "Common/Utilities/KXQtImageUtils.h"
#include "Common/Utilities/KXQtPath.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Foundation/CFURL.h"
#include "Platform/Rawlix/IKXRawlixData.h"
#include "Platform/Rawlix/KXRawlix.h"
#include "Tests/Support/SyntheticDNG.h"
#include "Tests/Support/TestSupport.h"

#include <QTemporaryDir>
#include <QTransform>

#include <cmath>

namespace {

/// A scene with enough corners and edges to be found again after a turn and a scaling: tiles of varied colour and
/// brightness, with a few thin bars across them.
_KXVec3F texturedScene(int x, int y)
{
    const uint32_t cell = uint32_t((x / 24) * 7919 + (y / 24) * 104729);
    const uint32_t hash = (cell * 2654435761u) >> 8;
    const float level = 0.04f + 0.6f * float(hash % 97) / 96.0f;
    _KXVec3F color {level * (0.6f + 0.4f * float(hash % 5) / 4), level, level * (0.6f + 0.4f * float(hash % 7) / 6)};
    if ((x + 2 * y) % 61 < 3)
        color = {0.02f, 0.02f, 0.02f};
    return color;
}

/// The camera's picture of the file at the sliders, as a preview: developed, then turned a quarter and halved.
QImage developedReference(const QString& path, const KXRawProcessParams& sliders)
{
    KXSharedPtrCpp<IKXRawlixData> data;
    EXPECT_OK(KXRawlixDecodeForGPU(CFURL::fromPath(path).get(), data.out()));
    EXPECT_OK(data->finishSetup());
    __KXImage* raw = nullptr;
    EXPECT_OK(KXRawlixDevelopWithSliders(data, &sliders, nullptr, &raw));
    const KXImagePtr pixels = KXAdoptC(raw);
    const QImage picture = KXQtImageUtils::createQImageFromKXImage(pixels);
    return picture.transformed(QTransform().rotate(90))
        .scaled(picture.height() / 2, picture.width() / 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

} // namespace

TEST(ImageMatch, FindsTheSlidersOfATurnedSmallerReference)
{
    QTemporaryDir folder;
    const QString path = folder.filePath("scene.dng");
    SyntheticDNG dng;
    dng.width = 480;
    dng.height = 320;
    dng.scene = texturedScene;
    ASSERT_TRUE(dng.write(path));

    KXRawProcessParams truth;
    truth.exposure = 0.1f;
    truth.temperature = 0.3f;
    truth.saturation = 0.25f;
    const QImage reference = developedReference(path, truth);
    ASSERT_FALSE(reference.isNull());

    KXQtImageMatch matcher;
    matcher.setThreadCount(2);
    ASSERT_TRUE(matcher.load(KXQtPath(path, false), reference, 0));
    ASSERT_TRUE(matcher.setup(false));
    const double before = matcher.residual();
    ASSERT_TRUE(matcher.matchColor());
    ASSERT_TRUE(matcher.matchTone());
    ASSERT_TRUE(matcher.matchSaturation());
    const double after = matcher.residual();
    EXPECT_LT(after, 0.4 * before) << before << " -> " << after;

    const KXRawProcessParams& solved = matcher.rawProxyBuilder()->processParams();
    EXPECT_NEAR(solved.exposure, truth.exposure, 0.04);
    EXPECT_NEAR(solved.temperature, truth.temperature, 0.15);
    EXPECT_GT(solved.saturation, 0.05f);
    float kelvin = 0;
    float tint = 0;
    matcher.rawProxyBuilder()->wbToKelvinTint(kelvin, tint);
    EXPECT_GT(kelvin, 0);
}

TEST(ImageMatch, StopsWhereThePicturesHaveNothingInCommon)
{
    QTemporaryDir folder;
    const QString path = folder.filePath("scene.dng");
    SyntheticDNG dng;
    dng.width = 480;
    dng.height = 320;
    dng.scene = texturedScene;
    ASSERT_TRUE(dng.write(path));

    QImage flat(200, 150, QImage::Format_RGB888);
    flat.fill(QColor(128, 128, 128));
    KXQtImageMatch matcher;
    EXPECT_FALSE(matcher.matchColor());
    EXPECT_FALSE(matcher.load(KXQtPath(folder.filePath("missing.dng"), false), flat, 0));
    ASSERT_TRUE(matcher.load(KXQtPath(path, false), flat, 0));
    EXPECT_FALSE(matcher.setup(false));
    EXPECT_FALSE(matcher.matchTone());
    EXPECT_LT(matcher.residual(), 0);
}
