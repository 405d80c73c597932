/*
 * Checks that matching a raw file to a reference picture recovers the settings the reference was
 * developed with. The first test develops a written scene with known sliders, solves for them
 * again, and then reuses the filled record for calls that fail. The second leaves out the path,
 * the picture and the record in turn and checks that the refusal is logged.
 */
#include "Common/Utilities/KXQtImageMatch.h"
#include "Common/Utilities/KXQtPath.h"
#include "Platform/Rawlix/ImageMatch.h"
#include "Tests/Support/SyntheticDNG.h"
#include "Tests/Support/TestSupport.h"

#include <QImage>
#include <QTemporaryDir>

TEST(ImageMatchOfAFile, FillsTheRecordWithTheSolvedSlidersAndWhiteBalance)
{
    QTemporaryDir folder;
    const QString path = writeMatchScene(folder.path());
    ASSERT_FALSE(path.isEmpty());
    KXRawProcessParams truth;
    truth.exposure = -0.1f;
    truth.temperature = -0.2f;
    const QImage reference = developedPreview(path, truth);
    ASSERT_FALSE(reference.isNull());

    KXRAWPARAMETERS solved;
    // Starts from a value that can't pass the check for a positive Kelvin below, so passing proves
    // that the match wrote the field.
    solved.temperatureKelvin = -1;
    ASSERT_OK(KXQtImageMatch::match(KXQtPath(path, false), reference, 2, &solved));
    EXPECT_NEAR(solved.process.exposure, truth.exposure, 0.04);
    EXPECT_NEAR(solved.process.temperature, truth.temperature, 0.15);
    EXPECT_GT(solved.temperatureKelvin, 0);

    // A failed match leaves the record cleared.
    const QImage flat = featurelessPicture();
    EXPECT_EQ(KXQtImageMatch::match(KXQtPath(path, false), flat, 0, &solved), kKXErrFailed);
    EXPECT_EQ(solved.process.exposure, 0);
    EXPECT_EQ(solved.temperatureKelvin, 0);
    EXPECT_EQ(KXQtImageMatch::match(KXQtPath(folder.filePath("missing.dng"), false), reference, 0, &solved),
              kKXErrFailed);
}

TEST(ImageMatchOfAFile, RefusesAMissingPathPictureOrRecord)
{
    const QImage picture(4, 4, QImage::Format_RGB888);
    KXRAWPARAMETERS record;
    record.tintKelvin = 7;
    LogCapture log;
    EXPECT_EQ(KXQtImageMatch::match(KXQtPath(), picture, 0, &record), kKXErrBadParam);
    EXPECT_EQ(KXQtImageMatch::match(KXQtPath("/a.dng", false), QImage(), 0, &record), kKXErrBadParam);
    EXPECT_EQ(KXQtImageMatch::match(KXQtPath("/a.dng", false), picture, 0, nullptr), kKXErrBadParam);
    // Bad parameters are refused before the record is touched, unlike a failed match, which clears
    // it; so the 7 survives.
    EXPECT_EQ(record.tintKelvin, 7);
    EXPECT_THAT(log.text(), testing::HasSubstr("1005"));
}
