/*
 * Tests a matcher that recovers the RAW sliders behind a picture. Each test writes a synthetic
 * scene into a temporary folder and sets the matcher against a picture, either a development of
 * that scene with known sliders or one without features. A run goes through load, setup, colour,
 * tone and saturation in that order, and the solved sliders are then read from the matcher's proxy
 * builder. The steps report failure by returning false.
 */
#include "Platform/Rawlix/ImageMatch.h"
#include "Platform/Rawlix/KXRawProxyBuilder.h"
#include "Tests/Support/SyntheticDNG.h"
#include "Tests/Support/TestSupport.h"

#include <QImage>
#include <QTemporaryDir>

#include <sys/resource.h>

TEST(ImageMatch, FindsTheSlidersOfATurnedSmallerReference)
{
    QTemporaryDir folder;
    const QString path = writeMatchScene(folder.path());
    ASSERT_FALSE(path.isEmpty());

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
    // The residual has to lose more than 60 percent: from 10 before the steps, only a value under
    // 4 passes.
    EXPECT_LT(after, 0.4 * before) << before << " -> " << after;

    const KXRawProcessParams& solved = matcher.rawProxyBuilder()->processParams();
    // Exposure may land between 0.06 and 0.14 and temperature between 0.15 and 0.45. Saturation is
    // held only to its direction, above 0.05 where the truth is 0.25.
    EXPECT_NEAR(solved.exposure, truth.exposure, 0.04);
    EXPECT_NEAR(solved.temperature, truth.temperature, 0.15);
    EXPECT_GT(solved.saturation, 0.05f);
    float kelvin = 0;
    float tint = 0;
    matcher.rawProxyBuilder()->wbToKelvinTint(kelvin, tint);
    EXPECT_GT(kelvin, 0);
}

namespace {

// User and system time together, for the whole process or the calling thread as `who` says; 1 s
// and 500000 µs give 1.5.
double cpuSeconds(int who)
{
    rusage usage {};
    getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
         + 1e-6 * double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

} // namespace

// The matcher's developments take the threads it is given: with one, every step works on the caller's thread alone,
// and solves the same sliders as with every processor.
TEST(ImageMatch, KeepsItsWorkWithinItsThreads)
{
    QTemporaryDir folder;
    const QString path = writeMatchScene(folder.path());
    ASSERT_FALSE(path.isEmpty());
    KXRawProcessParams truth;
    truth.exposure = -0.05f;
    truth.temperature = -0.2f;
    const QImage reference = developedPreview(path, truth);
    ASSERT_FALSE(reference.isNull());

    const auto match = [&](int threads, double& elsewhere, double& here) {
        ImageMatch matcher;
        matcher.threadCount = threads;
        // GoogleTest's ASSERT macros return no value, so a lambda that returns parameters can't
        // use them. A failed load is recorded and the run goes on, hence the null test of the
        // builder at the end.
        EXPECT_TRUE(matcher.load(path, reference, 0));
        // The sensor-data library unpacks the file on threads of its own, so the measure starts after the load;
        // OpenCV's feature matching keeps a small share on its own threads too.
        const double process = cpuSeconds(RUSAGE_SELF);
        const double caller = cpuSeconds(RUSAGE_THREAD);
        EXPECT_TRUE(matcher.setup(false) && matcher.matchColor() && matcher.matchTone() && matcher.matchSaturation());
        here = cpuSeconds(RUSAGE_THREAD) - caller;
        // The process's time includes the caller's, which is taken off: 2.3 s in all with 2.0 s
        // here leaves 0.3 s elsewhere, within the 0.5 s allowed below.
        elsewhere = cpuSeconds(RUSAGE_SELF) - process - here;
        return matcher.rawProxyBuilder() ? matcher.rawProxyBuilder()->processParams() : KXRawProcessParams {};
    };
    double elsewhere = 0;
    double here = 0;
    const KXRawProcessParams alone = match(1, elsewhere, here);
    EXPECT_LT(elsewhere, 0.25 * here) << "seconds of other threads: " << elsewhere << " against " << here;
    const KXRawProcessParams shared = match(0, elsewhere, here);
    // The floats are compared exactly, so splitting the work must not change even the rounding of
    // a sum.
    for (const auto field : {&KXRawProcessParams::temperature, &KXRawProcessParams::tint, &KXRawProcessParams::exposure,
                             &KXRawProcessParams::blacks, &KXRawProcessParams::shadows, &KXRawProcessParams::midtones,
                             &KXRawProcessParams::highlights, &KXRawProcessParams::whites,
                             &KXRawProcessParams::contrast, &KXRawProcessParams::saturation})
        EXPECT_EQ(alone.*field, shared.*field);
    // Two runs that solved nothing would agree as well.
    EXPECT_NE(alone.temperature, 0.0f) << "something was solved";
}

TEST(ImageMatch, StopsWhereThePicturesHaveNothingInCommon)
{
    QTemporaryDir folder;
    const QString path = writeMatchScene(folder.path());
    ASSERT_FALSE(path.isEmpty());

    const QImage flat = featurelessPicture();
    ImageMatch matcher;
    // A step before any load fails, and so does loading a missing file; the same matcher must
    // still take a good file afterwards.
    EXPECT_FALSE(matcher.matchColor());
    EXPECT_FALSE(matcher.load(folder.filePath("missing.dng"), flat, 0));
    ASSERT_TRUE(matcher.load(path, flat, 0));
    EXPECT_FALSE(matcher.setup(false));
    EXPECT_FALSE(matcher.matchTone());
    // A negative residual means that there is nothing to measure.
    EXPECT_LT(matcher.residual(), 0);
}
