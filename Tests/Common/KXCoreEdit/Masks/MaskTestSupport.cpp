/*
 * Shared support for the mask tests: a stack controller that serves a test photo, a mask that
 * draws one flat value, and helpers that build, render and sample mask groups. A render starts
 * with maskRequest, goes through the group's createImage and ends in renderImage. The controller
 * and the mask also count the requests they get, so a test can tell how often work was asked for.
 */
#include "Tests/Common/KXCoreEdit/Masks/MaskTestSupport.h"
#include "Tests/Support/TestSupport.h"

#include "Common/KXCoreEdit/Masks/KXCoreStackMaskDB.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterSpotColor.h"
#include "Common/KXServices/ImageCache/KXPhotoSettingsCacheMgr.h"

#include <QTemporaryDir>

namespace {

// The initialiser is run for its side effects, so the mask kinds are registered during static
// initialisation, before tests run.
const bool sRegistered = [] {
    KXCoreStackNode::registerNode(CountingMask::kClassID,
                                  [] { return static_cast<KXCoreStackNode*>(new CountingMask); });
    KXCoreStackMaskDB::registerMaskKinds();
    return true;
}();

} // namespace

int TestStackCtrlr::createNamedImage(const QString& name, KXCoreStackCreateImageParams& params, KXCoreImage*& out)
{
    out = nullptr;
    // Recorded before the photo check, so requests that fail for lack of a photo count too.
    ++namedImageRequests[name];
    namedImageRenderIDs.insert(params.renderID());
    if (!photo)
        return kKXErrNotFound;
    KXImagePtr pixels = photo;
    // At a factor of 1 the photo itself is wrapped; at 0.5 pixels is replaced by a half-size image
    // and photo stays as it was.
    if (params.completeScaleFactor() != 1.0f
        && KXImageCreateScaledImage(photo, params.completeScaleFactor(), pixels.out()) != kKXNoError)
        return kKXErrFailed;
    out = KXCoreImage::imageFromKXImage(pixels).detach();
    return kKXNoError;
}

int TestStackCtrlr::imagePixelsAt100Copy(__KXImage*& image)
{
    image = nullptr;
    if (!photo)
        return kKXErrNotFound;
    return KXImageCreateCopy(photo, &image);
}

CountingMask::CountingMask()
{
    setClassID(kClassID);
}

int CountingMask::createBrushImage(KXCoreStackCreateImageParams& params, KXCoreImage* input,
                                   KXSharedPtrCpp<KXCoreImage>& out)
{
    ++sBuilds;
    auto color = KXMakeShared<KXCoreFilterSpotColor>();
    color->setSingleChannelColor(mValue);
    // The extent follows the request's scale: a 160 by 120 original at 0.5 gives 80 by 60.
    color->setExtent(KXRectFScale(stackCtrlr()->origImageRectAt100(), params.completeScaleFactor()));
    const KXSharedPtrCpp<KXCoreImage> own = color->outputImage();
    return createCompositeImage(params, input, own, 1, out);
}

KXCoreStackCreateImageParams maskRequest(float scale, const QString& renderID)
{
    KXCoreStackCreateImageParams params(renderID);
    params.setScaleFactor(scale);
    params.setDefaultMaskType(kKXCoreStackDefaultMaskBlack);
    return params;
}

KXSharedPtrCpp<KXCoreStackMaskGroup> makeGroup(TestStackRoot& root, KXCoreStackDefaultMaskType type)
{
    KXCoreStackMaskGroup* made = nullptr;
    EXPECT_EQ(KXCoreStackMaskGroup::createMaskGroup(type, made), kKXNoError);
    KXSharedPtrCpp<KXCoreStackMaskGroup> group = KXAdopt(made);
    EXPECT_EQ(root.insertNodeAtIndex(group, -1), kKXNoError);
    return group;
}

// The scale goes into both the request and the output rectangle, which must agree. Without an
// image the result is empty, so callers check it before sampling.
KXImagePtr renderGroup(KXCoreStackMaskGroup& group, TestStackCtrlr& ctrlr, KXCorePixelJob::RenderMode mode, float scale,
                       const QString& renderID)
{
    KXCoreStackCreateImageParams params = maskRequest(scale, renderID);
    KXCoreImage* image = nullptr;
    const int status = group.createImage(params, image);
    EXPECT_EQ(status, kKXNoError);
    KXSharedPtrCpp<KXCoreImage> held = KXAdopt(image);
    if (!held)
        return {};
    return renderImage(held, mode, KXRectFScale(ctrlr.rect, scale));
}

float sampleAt(const __KXImage* image, int x, int y)
{
    // A failed read leaves -1, which no mask value between 0 and 1 can be mistaken for.
    float value = -1;
    const KXImageLayout layout = KXImageLayout::interleaved(32, kKXImageDataTypeFloat, 1, 1);
    EXPECT_EQ(KXImageReadWithConversion(image, {x, y, 1, 1}, layout, 1, &value), kKXNoError);
    return value;
}

void openPhotoSettingsCache(const QString& folder)
{
    // Function statics open the cache once per process: the first call's folder wins and later
    // ones are ignored, though each call checks the stored status again. The temporary folder
    // lasts until the process exits.
    static QTemporaryDir temporary;
    static const int opened = openPhotoSettingsCacheBelow(folder.isEmpty() ? temporary.filePath("cache") : folder);
    ASSERT_EQ(opened, kKXNoError);
}
