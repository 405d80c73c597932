/*
 * Checks the filter that draws a gradient mask model over a picture: its GPU output against the
 * model's own routine, its scaling, and its archive. The model describes the shape in fractions,
 * and the filter's extent says which rectangle those fractions refer to, so a test sets both
 * before it renders. The result is the input multiplied by the mask.
 */
#include "Common/KXCoreImage/Filters/Mask/KXCoreFilterMaskBug.h"
#include "Platform/Core/KXImageAccess.h"
#include "Platform/Foundation/CFPropertyList.h"
#include "Tests/Support/FilterTest.h"

/// In StrokeTests.cpp.
void savePicture(const KXImagePtr& image, const char* name);

namespace {

/// Lays a model of the shape over the table's test bounds.
std::function<void(KXCoreFilterMaskBug&)> withShape(uint32_t shape, float rotation = 0, bool inverted = false)
{
    // Captures by copy, because the function is called later, when the arguments of withShape are
    // gone.
    return [=](KXCoreFilterMaskBug& filter) {
        // Each call makes a new model, so two filters prepared by the same function don't share
        // state. The local pointer ends with the call, which leaves the filter to keep the model
        // alive.
        const KXSharedPtrCpp<TelarBugModel> model = KXMakeShared<TelarBugModel>();
        model->setShape(shape);
        // The centre, the radius and the two feathers all differ from each other, so a mix-up
        // between axes or between the sides of the shape changes the picture.
        model->setCenter({0.4f, 0.6f});
        model->setHorizontalRadius(0.3f);
        model->setFeather(kKXBugFeatherAmount, 0.4f);
        model->setFeather(kKXBugFeatherTop, 0.3f);
        model->setRotation(rotation);
        model->setOpacity(0.9f);
        model->setInverted(inverted);
        filter.setBugModel(model.get());
        filter.setExtent({37, -21, 96, 72});
    };
}

} // namespace

// Each shape is turned by a different angle, and the radial one is also inverted, over translucent
// input.
INSTANTIATE_FILTER_TESTS(GradientMask,
                         filterCase<KXCoreFilterMaskBug>("Linear", {}, {}, withShape(kKXBugShapeGradient, 0.3f)),
                         filterCase<KXCoreFilterMaskBug>("Radial", {}, {.translucent = true},
                                                         withShape(kKXBugShapeRadial, 0.5f, true)),
                         filterCase<KXCoreFilterMaskBug>("Reflected", {}, {}, withShape(kKXBugShapeReflected, 1.1f)));

using GradientMaskFilter = RenderTest;

TEST_F(GradientMaskFilter, AgreesWithTheModelsOwnApplyWithinALevel)
{
    const _KXRect bounds {0, 0, 200, 160};
    const KXImagePtr photo = makeTestPicture(bounds, {.planes = 4});
    // Covers a straight, a round and an inverted shape, all turned by 0.7 radians on bounds that
    // aren't square, where confusing width and height would show.
    for (const uint32_t shape : {kKXBugShapeGradient, kKXBugShapeRadial, kKXBugShapeReflectedInverted}) {
        const KXSharedPtrCpp<TelarBugModel> model = KXMakeShared<TelarBugModel>();
        model->setShape(shape);
        model->setRotation(0.7f);
        model->setFeather(kKXBugFeatherAmount, 0.3f);
        KXCoreFilterMaskBug filter;
        filter.setInputImage(KXCoreImage::imageFromKXImage(photo).get());
        filter.setBugModel(model.get());
        filter.setExtent(KXRectToKXRectF(bounds));
        const KXImagePtr gpu = renderImage(filter.outputImage(), kOnGPU);
        ASSERT_TRUE(gpu);
        savePicture(gpu, KXUtilsFormat("gradient-%08x", shape).c_str());

        // The model's routine changes the image it is given, so it works on a copy and the photo
        // stays intact for the next shape.
        KXImagePtr applied;
        ASSERT_OK(KXImageCreateLike(photo, bounds, applied.out()));
        ASSERT_OK(KXImageBlit(photo, bounds, applied, bounds));
        ASSERT_OK(KXPreviewBugModelApplyToImage(model.get(), applied));
        float worst = 0;
        for (int y = 0; y < bounds.height; ++y) {
            for (int x = 0; x < bounds.width; ++x) {
                const _KXVec4F a = KXImageGetPixel(gpu, x, y);
                const _KXVec4F b = KXImageGetPixel(applied, x, y);
                // Keeps the largest difference of the three colour channels over the whole
                // picture; alpha isn't compared.
                worst = std::max({worst, std::abs(a.x - b.x), std::abs(a.y - b.y), std::abs(a.z - b.z)});
            }
        }
        EXPECT_LE(worst, 1 / 255.0f) << std::hex << shape;
    }
}

TEST_F(GradientMaskFilter, HalvesTheFallOffAtHalfScale)
{
    // Over (0, 0, 1000, 800) at scale 0.5 the feather of 0.5 spans 100 render pixels on each side of row 200.
    const KXImagePtr white = KXImageMake({0, 0, 500, 400}, 16, 4);
    KXImageFillColor(white, {1, 1, 1, 1}, 0, 3);
    const KXSharedPtrCpp<TelarBugModel> model = KXMakeShared<TelarBugModel>();
    model->setShape(kKXBugShapeGradient);
    KXCoreFilterMaskBug filter;
    filter.setInputImage(KXCoreImage::imageFromKXImage(white).get());
    filter.setBugModel(model.get());
    // The extent is in full-size units while the white image is already half as large. The filter
    // has to apply the scale to the extent itself.
    filter.setExtent({0, 0, 1000, 800});
    filter.setScaleFactor(0.5f);
    for (const auto path : {kOnCPU, kOnGPU}) {
        const KXImagePtr result = renderImage(filter.outputImage(), path);
        ASSERT_TRUE(result);
        // The default centre, 0.5 of 800, is row 400, or 200 once scaled. The ramp covers 0.5 of
        // 800, or 200 scaled rows, from 100 to 300: the mask is 0 at its start, one half in the
        // middle and 1 at its end.
        EXPECT_NEAR(KXImageGetPixel(result, 250, 100).x, 0, 2e-3);
        EXPECT_NEAR(KXImageGetPixel(result, 250, 200).x, 0.5f, 2e-3);
        EXPECT_NEAR(KXImageGetPixel(result, 250, 300).x, 1, 2e-3);
    }
}

TEST_F(GradientMaskFilter, RestoresItsModelFromItsArchive)
{
    KXCoreFilterMaskBug filter;
    // Calls the returned function at once, here outside the table.
    withShape(kKXBugShapeReflectedInverted, 0.2f, true)(filter);
    filter.setSelected(true);
    CFMutableDictionaryPtr info;
    ASSERT_OK(filter.createInfo(info));
    // Goes through real XML, so the values have to survive being written as text and parsed again.
    const CFDataPtr archive = CFPropertyListWrite(info.get(), kCFPropertyListXMLFormat_v1_0);
    KXCoreFilterMaskBug reloaded;
    // The parsed list is a temporary that ends with this statement, so the comparisons below use
    // what the filter has taken over from it.
    ASSERT_OK(reloaded.loadInfo(CFCast<CFDictionary>(CFPropertyListRead(archive).get())));
    ASSERT_TRUE(reloaded.bugModel());
    EXPECT_TRUE(KXPreviewBugModelEqual(reloaded.bugModel(), filter.bugModel()));
    EXPECT_TRUE(reloaded.selected());

    KXCoreFilterMaskBug empty;
    empty.setInputImage(makeTestImage({0, 0, 8, 8}).get());
    const KXImagePtr destination = KXImageMake({0, 0, 8, 8}, 16, 4);
    // An input image without a model is refused, not passed through unchanged.
    EXPECT_EQ(empty.applyToCPUImage(destination, {0, 0, 8, 8}, nullptr), kKXErrBadParam);
}
