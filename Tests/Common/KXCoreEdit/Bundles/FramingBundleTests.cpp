/*
 * Exercises the borders and watermark bundles by building each one from a class ID and a list of
 * filter names, setting or archiving its values, and rendering it over a small grey image. Where a
 * bundle has nothing to do, the tests compare image pointers, since the input itself must come
 * back; where it draws, they rasterise the result and read pixels. Created images arrive through a
 * raw out pointer whose reference the test adopts. The longer watermark test keeps changing one
 * bundle, so its steps depend on their order.
 */
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleBorders.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleWatermark.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackCtrlr.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreStackCreateImageParams.h"
#include "Common/KXCoreImage/Filters/Geometry/KXCoreFilterBorders.h"
#include "Common/Utilities/KXQtPath.h"
#include "Platform/Core/KXImageAccess.h"
#include "Tests/Common/KXCoreEdit/Bundles/BundleTestSupport.h"
#include "Tests/Support/RenderTest.h"

#include <QImage>
#include <QTemporaryDir>

#include <algorithm>
#include <functional>

#include <gtest/gtest.h>

namespace {

/// A stack controller that renders nothing and has no document.
class BareCtrlr final : public KXCoreStackCtrlr {
public:
    int createCopy(KXCoreStackCtrlr*& copy, const KXCoreStackCopyParams&) override
    {
        // The new controller is detached so that its reference passes to the caller through the
        // raw pointer; a shared pointer left holding it would release it at the end of the
        // statement. The copy starts blank, taking nothing from the parameters.
        copy = KXMakeShared<BareCtrlr>().detach();
        return kKXNoError;
    }
};

// Builds a bundle with one filter and casts it to the wanted class. A wrong class is reported with
// its ID but doesn't end the test, because the fatal gtest assertions can't be used in a function
// that returns a value.
template <class Bundle>
KXSharedPtrCpp<Bundle> make(const QString& classID, const QString& filter)
{
    auto bundle = KXDynamicCast<Bundle>(makeBundle(classID, {filter}));
    EXPECT_TRUE(bundle) << classID.toStdString();
    return bundle;
}

} // namespace

TEST(BordersBundle, KeepsItsAutoFitOverArchivesWithoutItAndComparesIt)
{
    auto borders = make<KXCoreStackBundleBorders>("bundle_borders", "KXCoreFilterBorders");
    EXPECT_TRUE(borders->autoFitToCanvas());
    EXPECT_EQ(QString::fromUtf8(borders->borderName()->toQString().toUtf8()), "White Square.png");
    EXPECT_EQ(borders->categoryName()->toQString(), "Simple");
    EXPECT_FALSE(borders->isUserBorder());
    CFMutableDictionaryPtr info;
    ASSERT_EQ(borders->createInfo(nullptr, info), kKXNoError);
    EXPECT_EQ(info->find<bool>(kKXBordersAutoFitToCanvas), true);

    auto other = make<KXCoreStackBundleBorders>("bundle_borders", "KXCoreFilterBorders");
    // Two bundles fresh from their defaults are equal, so the inequality after the next change can
    // come from the auto-fit flag alone.
    EXPECT_TRUE(*borders == *other);
    borders->setAutoFitToCanvas(false);
    EXPECT_FALSE(*borders == *other);
    // The flag is now false while its default is true. Loading an archive without the key must
    // leave it false, which tells keeping the current value apart from falling back to the
    // default; the reset then brings the default back.
    info->remove(kKXBordersAutoFitToCanvas);
    ASSERT_EQ(borders->loadInfo(nullptr, info), kKXNoError);
    EXPECT_FALSE(borders->autoFitToCanvas());
    ASSERT_EQ(borders->reset(), kKXNoError);
    EXPECT_TRUE(borders->autoFitToCanvas());
    EXPECT_FALSE(*borders == *makeCountingBundle());
}

TEST(BordersBundle, PassesTheImageOnWhenNoBundleAfterItIsEdited)
{
    auto borders = make<KXCoreStackBundleBorders>("bundle_borders", "KXCoreFilterBorders");
    const KXSharedPtrCpp<KXCoreImage> grey = makeGreyImage();
    KXCoreStackCreateImageParams params("render");
    KXCoreImage* out = nullptr;
    ASSERT_EQ(borders->createTransformedImage(params, grey.get(), out), kKXNoError);
    // Takes over the reference that the call handed out, so it is released with this pointer.
    // Equal pointers show that the input was passed on and not wrapped in a new image.
    const auto adopted = KXSharedPtrCpp<KXCoreImage>::adopt(out);
    EXPECT_EQ(adopted.get(), grey.get());
}

// A border outside a stack, one whose filter item is missing, one under a controller without a document, or one
// that is not in a group has nothing to place: its image is its input, and the filter gets no canvas and no crop.
TEST(BordersBundle, WithoutAControllerOrAFilterItPassesTheImageOn)
{
    const KXSharedPtrCpp<KXCoreImage> grey = makeGreyImage();
    auto ctrlr = KXMakeShared<BareCtrlr>();
    TestModel model(ctrlr.get());
    auto group = KXMakeShared<TestGroup>();
    model.insertNodeAtIndex(group, -1);
    auto after = makeCountingBundle();
    group->insertNodeAtIndex(after, -1);
    // The edited bundle comes after the border in the group, because the border is inserted at
    // index 0 below. That rules out the reason for passing the image on that the previous test
    // covers, and leaves the missing document as the cause.
    ctrlr->setTargetBundleNoMessage(after);

    auto inGroup = make<KXCoreStackBundleBorders>("bundle_borders", "KXCoreFilterBorders");
    group->insertNodeAtIndex(inGroup, 0);
    auto underModel = make<KXCoreStackBundleBorders>("bundle_borders", "KXCoreFilterBorders");
    // Inserted straight into the model, beside the group, so its parent is the model.
    model.insertNodeAtIndex(underModel, 0);
    const struct {
        const char* what;
        KXSharedPtrCpp<KXCoreStackBundleBorders> bundle;
    } cases[] = {
        {"no stack controller", make<KXCoreStackBundleBorders>("bundle_borders", "KXCoreFilterBorders")},
        {"no border filter", KXDynamicCast<KXCoreStackBundleBorders>(makeBundle("bundle_borders", {}))},
        {"a controller without a document", inGroup},
        {"a parent that is not a group", underModel},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(c.bundle) << c.what;
        KXCoreStackCreateImageParams params("render");
        KXCoreImage* out = nullptr;
        EXPECT_EQ(c.bundle->createFiltersImage(params, grey.get(), out), kKXNoError) << c.what;
        const auto filtered = KXSharedPtrCpp<KXCoreImage>::adopt(out);
        EXPECT_TRUE(filtered) << c.what;
        // The case built without filters has nothing at index 0 and skips these checks. For the
        // others an empty canvas rectangle and a disabled crop show that no placement was worked
        // out.
        if (const KXCoreFilterBorders* filter = c.bundle->filterAtIndex<KXCoreFilterBorders>(0)) {
            EXPECT_EQ(filter->canvasRectAt100(), _KXRectF {}) << c.what;
            EXPECT_FALSE(filter->cropInfo().enabled) << c.what;
        }
        // The first image is already owned by the adopted pointer, so the raw one is cleared
        // before it is used again.
        out = nullptr;
        EXPECT_EQ(c.bundle->createTransformedImage(params, grey.get(), out), kKXNoError) << c.what;
        EXPECT_EQ(KXSharedPtrCpp<KXCoreImage>::adopt(out).get(), grey.get()) << c.what;
    }
}

using WatermarkBundle = RenderTest;

// A watermark bundle whose archive lost its filter has no placement to give: it answers the centre and zeros, takes no
// setting, and renders the photo as it is even with a picture to place.
TEST_F(WatermarkBundle, RefusesWhatItCannotTake)
{
    const auto bare = KXDynamicCast<KXCoreStackBundleWatermark>(makeBundle("bundle_watermark_doc", {}));
    ASSERT_TRUE(bare);
    bare->setPosition(KXCoreFilterWatermark::kTopLeft);
    bare->setInset(0.2f);
    bare->setOpacity(0.5f);
    bare->setSize(0.25f);
    EXPECT_EQ(bare->position(), KXCoreFilterWatermark::kCenter);
    // Had the three setters taken effect, the sum would be 0.2 + 0.5 + 0.25 = 0.95.
    EXPECT_EQ(bare->inset() + bare->opacity() + bare->size(), 0);

    QTemporaryDir folder;
    QImage red(40, 20, QImage::Format_RGB888);
    red.fill(Qt::red);
    const QString path = folder.filePath("mark.png");
    ASSERT_TRUE(red.save(path));
    // The picture is accepted even without a filter, so the unchanged render below is due to the
    // missing filter and not to a missing picture.
    ASSERT_EQ(bare->setWatermarkImage(KXQtPath(path, false)), kKXNoError);
    const KXSharedPtrCpp<KXCoreImage> photo = makeGreyImage({0, 0, 64, 48});
    KXCoreStackCreateImageParams params("bare");
    KXCoreImage* out = nullptr;
    ASSERT_EQ(bare->createFiltersImage(params, photo.get(), out), kKXNoError);
    const auto rendered = KXSharedPtrCpp<KXCoreImage>::adopt(out);
    EXPECT_EQ(rendered.get(), photo.get());
}

TEST_F(WatermarkBundle, PlacesThePictureReadFromAFileAndKeepsItWhenAFileFails)
{
    QTemporaryDir folder;
    QImage red(40, 20, QImage::Format_RGB888);
    red.fill(Qt::red);
    const QString path = folder.filePath("mark.png");
    ASSERT_TRUE(red.save(path));

    auto watermark = make<KXCoreStackBundleWatermark>("bundle_watermark_doc", "KXCoreFilterWatermark");
    EXPECT_EQ(watermark->position(), KXCoreFilterWatermark::kCenter);
    EXPECT_FLOAT_EQ(watermark->size(), 0.5f);
    watermark->setPosition(KXCoreFilterWatermark::kTopLeft);
    watermark->setOpacity(1);
    watermark->setSize(0.5f);
    EXPECT_EQ(watermark->position(), KXCoreFilterWatermark::kTopLeft);

    // Renders the filters alone over a fresh 64 by 48 grey photo. The photo is a temporary that is
    // gone when the statement ends, so the returned image has to keep what it still needs of it.
    const auto render = [&](const char* id, float scale) {
        KXCoreStackCreateImageParams params(id);
        params.setScaleFactor(scale);
        KXCoreImage* out = nullptr;
        EXPECT_EQ(watermark->createFiltersImage(params, makeGreyImage({0, 0, 64, 48}).get(), out), kKXNoError);
        return KXSharedPtrCpp<KXCoreImage>::adopt(out);
    };
    // Without a picture the photo passes as it is.
    KXImagePtr plain = renderImage(render("first", 1), kOnCPU);
    ASSERT_TRUE(plain);
    EXPECT_NEAR(KXImageGetPixel(plain, 5, 5).x, 0.5f, 0.01f);

    ASSERT_EQ(watermark->setWatermarkImage(KXQtPath(path, false)), kKXNoError);
    // The failed read must leave the red picture in place; the renders below would show plain grey
    // if it had been cleared first.
    EXPECT_NE(watermark->setWatermarkImage(KXQtPath(folder.filePath("missing.png"), false)), kKXNoError);
    for (const auto mode : {kOnGPU, kOnCPU}) {
        const KXImagePtr marked = renderImage(render("second", 1), mode);
        ASSERT_TRUE(marked);
        // 32 by 16 at the top left.
        EXPECT_GT(KXImageGetPixel(marked, 5, 5).x, 0.9f);
        EXPECT_LT(KXImageGetPixel(marked, 5, 5).y, 0.1f);
        // Half of the photo's 64 pixel width is 32, and the 40 by 20 picture keeps its 2 to 1
        // shape, which gives 16 rows. The point (40, 30) is outside both, so the grey must be
        // untouched there.
        EXPECT_NEAR(KXImageGetPixel(marked, 40, 30).x, 0.5f, 0.01f);
    }

    // A new picture replaces the one a render of the same ID drew.
    const auto cached = [&] {
        // Goes through createImage with one fixed ID. A result kept from an earlier call and
        // looked up by this ID alone would come back stale, which the comparisons below would
        // catch.
        KXCoreStackCreateImageParams params("same");
        KXCoreImage* out = nullptr;
        EXPECT_EQ(watermark->createImage(params, makeGreyImage({0, 0, 64, 48}).get(), out), kKXNoError);
        return renderImage(KXSharedPtrCpp<KXCoreImage>::adopt(out), kOnCPU);
    };
    const KXImagePtr before = cached();
    ASSERT_TRUE(before);
    EXPECT_GT(KXImageGetPixel(before, 5, 5).x, 0.9f);
    QImage blue(40, 20, QImage::Format_RGB888);
    blue.fill(Qt::blue);
    const QString bluePath = folder.filePath("blue.png");
    ASSERT_TRUE(blue.save(bluePath));
    ASSERT_EQ(watermark->setWatermarkImage(KXQtPath(bluePath, false)), kKXNoError);
    const KXImagePtr after = cached();
    ASSERT_TRUE(after);
    EXPECT_LT(KXImageGetPixel(after, 5, 5).x, 0.1f);
    EXPECT_GT(KXImageGetPixel(after, 5, 5).z, 0.9f);

    // So does each placing setting.
    const auto differ = [](const KXImagePtr& a, const KXImagePtr& b) {
        // Finds the largest difference in one colour channel over the whole 64 by 48 photo,
        // leaving out alpha. The threshold of 0.1 ignores rounding but catches a mark that moves,
        // shrinks or fades over the grey.
        float most = 0;
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x) {
                const auto p = KXImageGetPixel(a, x, y), q = KXImageGetPixel(b, x, y);
                most = std::max({most, std::abs(p.x - q.x), std::abs(p.y - q.y), std::abs(p.z - q.z)});
            }
        return most > 0.1f;
    };
    // The changes add up on the same bundle, so the order matters. Opacity goes last because a
    // mark at opacity 0 is invisible and would hide the effect of a setting changed after it.
    const struct {
        const char* what;
        std::function<void()> change;
    } settings[] = {
        {"position", [&] { watermark->setPosition(KXCoreFilterWatermark::kBottomRight); }},
        {"size", [&] { watermark->setSize(0.25f); }},
        {"inset", [&] { watermark->setInset(0.2f); }},
        {"opacity", [&] { watermark->setOpacity(0); }},
    };
    for (const auto& setting : settings) {
        // Rendered again for each setting, so the comparison covers this one change and not those
        // made before it.
        const KXImagePtr was = cached();
        setting.change();
        const KXImagePtr now = cached();
        ASSERT_TRUE(was && now) << setting.what;
        EXPECT_TRUE(differ(was, now)) << setting.what << " changes a render of the same ID";
    }
}
