/*
 * Takes a sample portrait through face retouching from detection to rendered pixels. The photo is
 * scaled down, deepened to 16 bits and loaded into a stack controller, which then supplies both
 * the picture to search and the rectangle the face is measured in. One face bundle comes back; its
 * filters are checked, switched on and chained over the photo, and the result is rendered beside
 * the untouched photo. At the end a group runs its own search on the same controller, and its face
 * is compared with the first by width.
 */
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundlePortrait.h"
#include "Common/KXCoreEdit/Controllers/PCStackCtrlr.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackGroupPortrait.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackImageParams.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackItem.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreStackCreateImageParams.h"
#include "Common/KXCoreImage/Filters/Retouch/KXCoreFilterEyeEnhancer.h"
#include "Common/KXCoreImage/Filters/Retouch/KXCoreFilterFaceEnhancer.h"
#include "Common/KXCoreImage/Filters/Retouch/KXCoreFilterMouthEnhancer.h"
#include "Common/KXCoreImage/Filters/Retouch/KXCoreFilterSkinEnhancer.h"
#include "Common/KXServices/ExploreService/Items/KXExploreKey.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Core/KXImageAccess.h"
#include "Platform/Document/KXDoc.h"
#include "Platform/Document/KXImageFormat.h"
#include "Platform/Foundation/CFArray.h"
#include "Platform/Foundation/CFURL.h"
#include "Tests/Support/PCModelTest.h"
#include "Tests/Support/RenderTest.h"

#include "Tests/Support/TestSupport.h"
#include <QDir>
#include <QImage>

namespace {

class StackFaceBundles : public RenderTest {
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        // The table of bundle infos is reached without an instance, so an earlier test may have
        // filled it already. Registration then does not run again.
        if (KXCoreStackCtrlr::bundleInfos("group_portrait").empty())
            ASSERT_OK(PCStackCtrlr::registerModel(&pcTestHost()));
    }

    /// A stack over the sample portrait at 600 pixels along its longer side.
    KXSharedPtrCpp<PCStackCtrlr> portraitStack()
    {
        KXDocPtr doc;
        // ASSERT macros leave with a plain return, which a function returning a controller cannot
        // do. A failure here is recorded by EXPECT and the rest still runs.
        EXPECT_OK(KXImageFormatCreateDocFromFile(CFURL::fromPath(samplePath("photos/portrait.png")).get(), nullptr,
                                                 nullptr, doc.out()));
        const __KXImage* full = KXDocGetCompositeOrFirstLayerImage(doc);
        const _KXRect b = KXImageGetBounds(full);
        KXSharedPtrC<__KXImage> small;
        // The double 600.0 keeps the division fractional. A picture of 1200 by 1800 gets 600 /
        // 1800 = 0.333 and becomes 400 by 600, while integer division would give 0.
        EXPECT_OK(KXImageCreateScaledImage(full, 600.0 / std::max(b.width, b.height), small.out()));
        KXSharedPtrC<__KXImage> deep;
        EXPECT_OK(KXImageConvertToDepth(small.get(), 16, deep.out()));
        auto ctrlr = KXMakeShared<PCStackCtrlr>();
        const auto params = KXMakeShared<KXCoreStackImageParams>();
        params->setBaseImage(deep.get());
        params->setEdit(true);
        EXPECT_OK(ctrlr->loadImage(params.get()));
        EXPECT_OK(ctrlr->configure());
        return ctrlr;
    }
};

// Writes an 8-bit copy without alpha into the temporary folder, for looking at by eye. No test
// reads it back, and a later run replaces a picture of the same name.
void writePicture(const __KXImage* pixels, const QString& name)
{
    const _KXRect b = KXImageGetBounds(pixels);
    QImage image(b.width, b.height, QImage::Format_RGB32);
    for (int y = 0; y < b.height; ++y) {
        for (int x = 0; x < b.width; ++x) {
            // The image's bounds need not start at zero, whereas QImage counts from zero, so the
            // origin is added on the reading side alone.
            const _KXVec4F p = KXImageGetPixel(pixels, b.x + x, b.y + y);
            // Clamping comes before scaling because qRgb keeps just the low 8 bits: 1.2 would
            // become 306 and wrap to 50. Adding 0.5 rounds, so 0.5 gives 128.
            const auto level = [](float v) { return int(std::clamp(v, 0.0f, 1.0f) * 255 + 0.5f); };
            image.setPixel(x, y, qRgb(level(p.x), level(p.y), level(p.z)));
        }
    }
    image.save(QDir::temp().filePath(name));
}

/// Opens the group's search, which `findFaces` runs only on a stack whose image has been loaded.
class OpenGroup final : public KXCoreStackGroupPortrait {
public:
    using KXCoreStackGroupPortrait::searchFaces;
};

} // namespace

TEST_F(StackFaceBundles, APortraitGivesOneFaceBundleWithItsEyesMouthMaskAndThumbnail)
{
    SKIP_WITHOUT_SAMPLES();
    const auto ctrlr = portraitStack();
    KXCoreImage* created = nullptr;
    ASSERT_OK(KXCoreStackGroupPortrait::createOptimalImage(ctrlr.get(), created));
    // The reference that came through the raw pointer is adopted at once, so that any ASSERT that
    // returns early below still releases it.
    const KXSharedPtrCpp<KXCoreImage> image = KXAdopt(created);
    ASSERT_TRUE(image);
    CFArray* made = nullptr;
    ASSERT_OK(KXCoreStackGroupPortrait::createFaceBundles(KXExploreKey(), image.get(), ctrlr->origImageRectAt100(),
                                                          false, made, nullptr));
    const CFMutableArrayPtr faces = CFMutableArrayPtr::adopt(made);
    ASSERT_TRUE(faces);
    ASSERT_EQ(faces->count(), 1);
    // This is a plain pointer into the array, as are the filters taken from it. The array has to
    // live to the end of the test, where the eye filter's width is read again.
    auto* face = faces->get<KXCoreStackBundlePortrait*>(0);
    ASSERT_TRUE(face);
    EXPECT_TRUE(face->autoDetected());
    ASSERT_TRUE(face->thumbImage());
    EXPECT_EQ(KXImageGetBounds(face->thumbImage()).height, 26);
    EXPECT_TRUE(face->hasMask());

    const _KXRectF photo = ctrlr->origImageRectAt100();
    const KXCoreFilterEyeEnhancer* eyes = face->eyeFilter();
    ASSERT_TRUE(eyes);
    EXPECT_TRUE(eyes->leftEnabled() || eyes->rightEnabled());
    // The limits are wide and catch a width in the wrong space: on a photo 400 wide, a face
    // between 20 and 400 passes.
    EXPECT_GT(eyes->faceWidth(), photo.width * 0.05f);
    EXPECT_LT(eyes->faceWidth(), photo.width);
    EXPECT_TRUE(KXPointFInRectF(eyes->faceCenter(), photo));
    // The skin filter's width and bounds are twice the face's (they are taken in detection space).
    EXPECT_NEAR(face->skinEnhancer()->faceWidth(), 2 * eyes->faceWidth(), 1e-3);
    EXPECT_TRUE(face->mouthFilter()->mouthEnabled());
    EXPECT_EQ(face->faceFilter()->faceCenter(), eyes->faceCenter());
    const _KXVec3F skin = face->skinEnhancer()->skinColor();
    EXPECT_GT(skin.x, skin.z) << "skin is warmer than it is blue";

    // The face's filters retouch the photo where the face is: the skin is smoothed, the eyes and the teeth whitened.
    KXCoreImage* base = nullptr;
    ASSERT_OK(KXCoreStackBundlePortrait::createScaledImage(ctrlr.get(), 1, base));
    const KXSharedPtrCpp<KXCoreImage> photoImage = KXAdopt(base);
    face->skinEnhancer()->setEnabled(true);
    face->skinEnhancer()->setAmount(1);
    face->skinEnhancer()->setMethod(0);
    face->skinEnhancer()->setSmoothing(1);
    face->eyeFilter()->setEnabled(true);
    face->eyeFilter()->setWhitening(1);
    face->eyeFilter()->setBrightness(0.5f);
    face->mouthFilter()->setEnabled(true);
    face->mouthFilter()->setWhitening(1);
    face->faceFilter()->setEnabled(true);
    face->faceFilter()->setSlimFace(1);
    KXSharedPtrCpp<KXCoreImage> current = photoImage;
    // All four filters are prepared before any is rendered. Both of their inputs start as the
    // untouched photo, and they share the bundle's one eye filter. The cast gives null for an item
    // that is no portrait filter, which ends the test.
    for (int i = 0; i < 4; ++i) {
        auto* filter = dynamic_cast<KXCoreFilterPortraitEnhancerBase*>(face->stackItemAtIndex(i)->filter());
        ASSERT_TRUE(filter);
        filter->setInputImageAtIndex(0, photoImage.get());
        filter->setInputImageAtIndex(1, photoImage.get());
        filter->setEyeEnhancerFilter(face->eyeFilter());
        filter->remapCoordinate(nullptr);
    }
    // Now the filters are chained: the photo goes into item 0, its output into item 1, and so on.
    // The separate pointer for the running image leaves photoImage untouched for the comparison.
    for (int i = 0; i < 4; ++i) {
        KXCoreFilter* filter = face->stackItemAtIndex(i)->filter();
        filter->setInputImage(current.get());
        current = filter->outputImage();
        ASSERT_TRUE(current);
    }
    // Slimming is applied by a call of its own, on the finished output of the four filters.
    current = face->faceFilter()->createTransformedImage(KXCoreStackCreateImageParams(QStringLiteral("test")),
                                                         current.get());
    const KXImagePtr before = renderImage(photoImage, kOnGPU);
    const KXImagePtr after = renderImage(current, kOnGPU);
    ASSERT_TRUE(before && after);
    writePicture(before.get(), QStringLiteral("face-before.png"));
    writePicture(after.get(), QStringLiteral("face-after.png"));
    // A difference of 0.05 is about 13 of 255 levels, well above rounding noise. The check at
    // pixel 2, 2 then shows that the change is not spread over the whole photo.
    EXPECT_GT(maxDifference(after.get(), before.get()), 0.05f);
    EXPECT_NEAR(KXImageGetPixel(after.get(), 2, 2).x, KXImageGetPixel(before.get(), 2, 2).x, 0.01f)
        << "far from the face nothing changes";

    // The group's own search, on the face finder's queue, finds the same face.
    const auto group = KXMakeShared<OpenGroup>();
    CFArray* searched = nullptr;
    int commands = 0;
    // The counter is raised before it is compared, so the answer is true and the search is told to
    // go on. The count is read after the search has returned.
    const KXCoreStackGroupPortrait::Progress progress = [&](KXProgressCmdType) { return ++commands > 0; };
    ASSERT_OK(group->searchFaces(ctrlr.get(), &progress, searched));
    const CFMutableArrayPtr found = CFMutableArrayPtr::adopt(searched);
    ASSERT_TRUE(found);
    ASSERT_EQ(found->count(), 1);
    EXPECT_GE(commands, 2);
    auto* again = found->get<KXCoreStackBundlePortrait*>(0);
    ASSERT_TRUE(again);
    // The two widths may differ by 5 percent: for a first width of 200, anything from 190 to 210
    // counts as the same face.
    EXPECT_NEAR(again->eyeFilter()->faceWidth(), eyes->faceWidth(), 0.05f * eyes->faceWidth());
}
