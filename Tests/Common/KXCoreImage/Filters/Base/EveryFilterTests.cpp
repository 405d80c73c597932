#include "Common/KXCoreImage/Engine/KXCoreFilterInputs.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Common/KXCoreImage/Filters/Primitive/KXCoreFilterBlend.h"
#include "Platform/Core/KXImageAccess.h"
#include "Tests/Support/RenderTest.h"

#include <map>

namespace {

class EveryFilter : public RenderTest {};

/// Filters with a fault that the validation layer reports as they draw without what they lack, which fails any test:
/// they aren't drawn until it is mended.
const std::map<std::string, std::string> kNotDrawn = {};

std::string describe(int status)
{
    return std::to_string(status) + " (" + KXErrorGetDescription(status) + ")";
}

} // namespace

// Every registered filter, with its initial settings, over one small picture, as `kxhost filter` runs it: on both
// paths each draws the picture's rectangle as its geometry maps it (so a filter that keeps the geometry keeps the
// picture's size), or says what it lacks: a picture that it draws from, data of its own (a shape, strokes, a model),
// or, on the CPU, a path of its own. One that gives no picture at all names what it lacks.
TEST_F(EveryFilter, DrawsThePictureOrSaysWhatItLacks)
{
    std::vector<KXCoreFilterInfo*> infos;
    ASSERT_OK(KXCoreFilterMgr::sharedInstance()->sortedFilterInfos(infos));
    const _KXRectF source {0, 0, 48, 32};
    for (const KXCoreFilterInfo* info : infos) {
        const std::string name = info->className()->toStdString();
        if (kNotDrawn.contains(name))
            continue;
        for (const auto mode : {kOnGPU, kOnCPU}) {
            SCOPED_TRACE(name + (mode == kOnCPU ? " on the CPU" : " on the GPU"));
            KXSharedPtrCpp<KXCoreFilter> filter;
            ASSERT_OK(KXCoreFilterMgr::sharedInstance()->createFilterWithParams(info->className(), nullptr, filter));
            const KXSharedPtrCpp<KXCoreImage> input = makeTestImage(KXRectFToKXRectISQ(source));
            filter->setInputImage(input.get());
            const KXSharedPtrCpp<KXCoreImage> output = filter->outputImage();
            // A filter that gives no picture says what it lacks.
            if (!output) {
                EXPECT_TRUE(filter->missingData()) << "gives no picture without saying why";
                continue;
            }
            const _KXRectF drawn = filter->mapRectForward(0, source);
            KXCorePixelJob job(output, mode);
            job.setDrawR(drawn);
            job.setPixelOriginToZero(false);
            const int status = KXCorePixelCreator::sharedInstance()->renderJobSync(&job);
            if (status == kKXNoError) {
                ASSERT_TRUE(job.pixels());
                EXPECT_EQ(KXImageGetBounds(job.pixels()), KXRectFToKXRectISQ(drawn));
            } else {
                const bool refused = status == kKXErrMissingInput || status == kKXErrMissingData
                                  || (mode == kOnCPU && status == kKXErrNotImplemented);
                EXPECT_TRUE(refused) << describe(status);
            }
        }
    }
}

// A filter without the picture that it draws from says so on both paths (the CPU first, before any GPU program has
// been built), and draws once it has it.
TEST_F(EveryFilter, SaysThatAPictureIsMissingAndDrawsWithIt)
{
    const _KXRect bounds {0, 0, 20, 10};
    for (const auto mode : {kOnCPU, kOnGPU}) {
        SCOPED_TRACE(mode == kOnCPU ? "on the CPU" : "on the GPU");
        auto blend = KXMakeShared<KXCoreFilterBlend>();
        const KXSharedPtrCpp<KXCoreImage> above = makeTestImage(bounds);
        blend->setInputAboveImage(above.get());
        KXCorePixelJob lacking(blend->outputImage(), mode);
        EXPECT_EQ(KXCorePixelCreator::sharedInstance()->renderJobSync(&lacking), kKXErrMissingInput);
        EXPECT_STREQ(KXErrorGetDescription(kKXErrMissingInput), "a picture that the filter draws from is missing");

        const KXSharedPtrCpp<KXCoreImage> below = makeTestImage(bounds, {.variant = 1});
        blend->setInputBelowImage(below.get());
        const KXImagePtr pixels = renderImage(blend->outputImage(), mode);
        ASSERT_TRUE(pixels);
        EXPECT_EQ(KXImageGetBounds(pixels.get()), bounds);
    }
}
