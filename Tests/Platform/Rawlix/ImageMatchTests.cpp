#include "Platform/Rawlix/ImageMatch.h"
#include "Platform/Rawlix/KXRawProxyBuilder.h"
#include "Tests/Support/SyntheticDNG.h"
#include "Tests/Support/TestSupport.h"

#include <QImage>
#include <QTemporaryDir>

TEST(ImageMatch, FindsTheSlidersOfATurnedSmallerReference)
{
    QTemporaryDir folder;
    const QString path = folder.filePath("scene.dng");
    SyntheticDNG dng;
    dng.width = 480;
    dng.height = 320;
    dng.scene = SyntheticDNG::texturedScene;
    ASSERT_TRUE(dng.write(path));

    KXRawProcessParams truth;
    truth.exposure = 0.1f;
    truth.temperature = 0.3f;
    truth.saturation = 0.25f;
    const QImage reference = developedPreview(path, truth);
    ASSERT_FALSE(reference.isNull());

    ImageMatch matcher;
    matcher.threadCount = 2;
    ASSERT_TRUE(matcher.load(path, reference, 0));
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
    dng.scene = SyntheticDNG::texturedScene;
    ASSERT_TRUE(dng.write(path));

    QImage flat(200, 150, QImage::Format_RGB888);
    flat.fill(QColor(128, 128, 128));
    ImageMatch matcher;
    EXPECT_FALSE(matcher.matchColor());
    EXPECT_FALSE(matcher.load(folder.filePath("missing.dng"), flat, 0));
    ASSERT_TRUE(matcher.load(path, flat, 0));
    EXPECT_FALSE(matcher.setup(false));
    EXPECT_FALSE(matcher.matchTone());
    EXPECT_LT(matcher.residual(), 0);
}
