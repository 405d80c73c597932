#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWDecode.h"
#include "Platform/Core/KXProduct.h"
#include "Tests/Support/FilterTest.h"
#include "Tests/Support/SyntheticDNG.h"
#include "Tests/Support/TestSupport.h"

#include <QDir>
#include <QTemporaryDir>

// The decode filter develops the sample that it finds among the user's pictures, once for the process. Here that is a
// photo of the chart, in a pictures folder of this program's own.

namespace {

void placeTheSample()
{
    static const QTemporaryDir pictures;
    static const bool placed = [] {
        const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
        writeFile(config + "/user-dirs.dirs", "XDG_PICTURES_DIR=\"" + QFile::encodeName(pictures.path()) + "\"\n");
        SyntheticDNG chart;
        chart.width = 96;
        chart.height = 72;
        return QDir().mkpath(pictures.filePath("telar Samples"))
            && chart.write(pictures.filePath("telar Samples/E10DFARRAW.CRW"));
    }();
    ASSERT_TRUE(placed);
    ASSERT_OK(KXCoreFilterRAWDecode::initialize(KXProductGetProduct(kKXProductPriskLayers)));
}

} // namespace

// Where two directions are as even at a patch's edge, the paths' demosaics may choose differently.
INSTANTIATE_FILTER_TESTS(Decode, filterCase<KXCoreFilterRAWDecode>("Sample", {}, {.outliers = 0.002f},
                                                                   [](KXCoreFilterRAWDecode&) { placeTheSample(); }));

// The sample's mosaic holds every site of the sensor where the stages read it, so the photo develops over the sensor's
// own rectangle, its last row and column included.
TEST(DecodeFilter, DevelopsTheSampleOverTheSensorsOwnRectangle)
{
    placeTheSample();
    KXCoreFilterRAWDecode filter;
    const KXSharedPtrCpp<KXCoreImage> image = filter.outputImage();
    ASSERT_TRUE(image);
    EXPECT_EQ(image->extent(), (_KXRectF {0, 0, 96, 72}));
}
