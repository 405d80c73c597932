#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWBasePixelConvert.h"
#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWDebayer.h"
#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWDecodeStage1.h"
#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWGamma.h"
#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWGradientSmooth.h"
#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWHotPixel.h"
#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWProxyFromChroma.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Foundation/CFURL.h"
#include "Platform/Rawlix/IKXRawlixData.h"
#include "Platform/Rawlix/KXRawTypes.h"
#include "Platform/Rawlix/KXRawlix.h"
#include "Tests/Support/FilterTest.h"
#include "Tests/Support/StackSourceImages.h"
#include "Tests/Support/SyntheticDNG.h"
#include "Tests/Support/TestSupport.h"

#include <QTemporaryDir>

namespace {

/// What the first stage draws from, which no archive holds: a photo of the chart, its mosaic and its proxy builder's
/// map.
void feedChart(KXCoreFilterRAWDecodeStage1& stage)
{
    SyntheticDNG dng;
    dng.width = 96;
    dng.height = 72;
    const QTemporaryDir folder;
    const QString path = folder.filePath("chart.dng");
    ASSERT_TRUE(dng.write(path));
    KXSharedPtrCpp<IKXRawlixData> data;
    ASSERT_OK(KXRawlixDecodeForGPU(CFURL::fromPath(path).get(), data.out()));
    stage.setRawDataRef(KXDocRawDataCreate(data).get());
    stage.setRawImage(StackSourceImages::rawImage(data).get());
    stage.setProxyImage(StackSourceImages::proxyImage(data).get());
}

} // namespace

// The RAW filters that work on any picture, the mosaic stages among them (a picture's first channel read as a Bayer
// mosaic), and the first stage of a photo's development over a photo of the chart; the other stages of a photo's
// development are tested with photos.

INSTANTIATE_FILTER_TESTS(
    Raw,
    // Its inputs are the photo's mosaic and map, not the test pictures.
    filterCase<KXCoreFilterRAWDecodeStage1>("DecodeStage1", {}, {}, feedChart),
    // A mosaic begins a site above and to the left of the sensor's first site, at the picture's origin.
    filterCase<KXCoreFilterRAWHotPixel>("HotPixel", {}, {.bounds = {0, 0, 96, 72}}),
    // Where two directions are as even, the paths' roundings of the input may choose differently.
    filterCase<KXCoreFilterRAWDebayer>("Debayer", {}, {.bounds = {0, 0, 96, 72}, .outliers = 0.001f}),
    filterCase<KXCoreFilterRAWGradientSmooth>("GradientSmooth", {}, {.bounds = {0, 0, 96, 72}}),
    filterCase<KXCoreFilterRAWProxyFromChroma>("ProxyFromChroma",
                                               {{kKXRawProxyFromChromaWBCoef, _KXVec3F {0.5f, 1, 0.8f}}}),
    filterCase<KXCoreFilterRAWBasePixelConvert>("BasePixelConvert", {}, {},
                                                [](KXCoreFilterRAWBasePixelConvert& filter) {
                                                    ASSERT_TRUE(filter.setProcessVersions(kKXRawFirstProcessVersion,
                                                                                          kKXRawCurrentProcessVersion));
                                                }),
    // YCbCr is signed on the GPU and offset on the CPU, so only the chain can compare it.
    filterCase<KXCoreFilterRAWGamma>("ReverseGamma", {}, {.planes = 3}, [](KXCoreFilterRAWGamma& filter) {
        filter.setLut(nullptr);
        filter.setIsReverse(true);
        filter.setClampValue(0.8f);
        filter.setFloat16(false);
    }));
