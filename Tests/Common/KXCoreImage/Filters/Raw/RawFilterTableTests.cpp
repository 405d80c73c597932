#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWBasePixelConvert.h"
#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWDebayer.h"
#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWGamma.h"
#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWGradientSmooth.h"
#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWHotPixel.h"
#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWProxyFromChroma.h"
#include "Platform/Rawlix/KXRawTypes.h"
#include "Tests/Support/FilterTest.h"

// The RAW filters that work on any picture, the mosaic stages among them (a picture's first channel read as a Bayer
// mosaic); the other stages of a photo's development are tested with photos.

INSTANTIATE_FILTER_TESTS(
    Raw,
    // A sensor's mosaic starts at the picture's origin.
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
