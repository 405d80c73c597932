/*
 * Starts the engine for each test and renders lazy images synchronously into pixels. The fixture's
 * set-up goes through `startEngine`, which must succeed before a render; `renderInTiles` repeats
 * `renderImage` and joins the parts.
 */
#include "Tests/Support/RenderTest.h"

#include <QCoreApplication>

int startEngine(bool validate)
{
    KX_TRY(startGPU(validate));
    static std::once_flag once;
    // `SetUp` calls this for each test, but the shutdown is registered once; it runs as the
    // QCoreApplication is destroyed.
    std::call_once(once, [] { qAddPostRoutine([] { KXCorePixelCreator::sharedInstance()->shutdown(); }); });
    return KXCorePixelCreator::sharedInstance()->startup();
}

void RenderTest::SetUp()
{
    ASSERT_OK(startEngine());
}

KXSharedPtrCpp<KXCoreImage> makeTestImage(_KXRect bounds, const TestPictureOptions& options)
{
    return KXCoreImage::imageFromKXImage(makeTestPicture(bounds, options).get());
}

KXImagePtr renderImage(const KXSharedPtrCpp<KXCoreImage>& image, KXCorePixelJob::RenderMode mode, _KXRectF rect)
{
    KXCorePixelJob job(image, mode);
    job.setDrawR(rect);
    // Pixels keep their image coordinates, so `renderInTiles` can blit with one rectangle for
    // source and target.
    job.setPixelOriginToZero(false);
    EXPECT_OK(KXCorePixelCreator::sharedInstance()->renderJobSync(&job))
        << (mode == kOnCPU ? "on the CPU" : "on the GPU");
    return job.pixelsShared();
}

KXImagePtr renderInTiles(const KXSharedPtrCpp<KXCoreImage>& image, KXCorePixelJob::RenderMode mode, _KXSize tile)
{
    const _KXRect bounds = KXRectFToKXRectISQ(image->extent());
    KXImagePtr whole = KXImageMake(bounds, image->rootDesc()->depth(), image->rootDesc()->numPlanes());
    for (int y = bounds.y; y < bounds.bottom(); y += tile.height) {
        for (int x = bounds.x; x < bounds.right(); x += tile.width) {
            // Tiles at the edge are cut: 100 pixels in tiles of 64 give 64 and 36.
            const _KXRect rect = KXRectIntersect({x, y, tile.width, tile.height}, bounds);
            const KXImagePtr part = renderImage(image, mode, KXRectToKXRectF(rect));
            if (!part || KXImageBlit(part, rect, whole, rect) != kKXNoError)
                return nullptr;
        }
    }
    return whole;
}
