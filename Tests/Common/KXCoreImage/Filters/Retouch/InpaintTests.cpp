/*
 * Fills holes in small synthetic pictures with the inpaint filter and compares the rendered pixels
 * with a known answer. The structure-shift fill is held against what the host program makes of the
 * same picture, PatchMatch against the unpainted pixels and the colours around the hole, and the
 * membrane against the ramp under the blot. The remaining tests check the settings an empty
 * archive gives and the error codes for missing or misplaced input. Each test that renders sets
 * method, picture and mask before it asks for the output image.
 */
#include "Common/KXCoreImage/Filters/Retouch/KXCoreFilterInpaint.h"
#include "Platform/Core/KXImageAccess.h"
#include "Platform/Document/KXDoc.h"
#include "Platform/Document/KXImageFormat.h"
#include "Tests/Support/FilterTest.h"
#include "Tests/Support/HostRun.h"

#include <QTemporaryDir>

#include <functional>

namespace {

constexpr _KXRect kHole {60, 34, 10, 8};

KXSharedPtrCpp<KXCoreImage> lazy(const KXImagePtr& pixels)
{
    return KXCoreImage::imageFromKXImage(pixels.get());
}

/// A smooth ramp with a magenta blot, 8 bits.
KXImagePtr rampWithBlot(_KXRect bounds, _KXRect blot)
{
    const KXImagePtr pixels = KXImageMake(bounds, 8, 3);
    for (int y = bounds.y; y < bounds.bottom(); ++y) {
        for (int x = bounds.x; x < bounds.right(); ++x) {
            // Right and bottom are exclusive, so an empty rectangle matches no pixel; the membrane
            // test passes one to get the ramp without its blot.
            const bool inBlot = x >= blot.x && x < blot.right() && y >= blot.y && y < blot.bottom();
            // Dividing by the full width stops the ramp just short of its end: at x 127 of 128,
            // red is 0.2 + 0.6 * 127 / 128, about 0.795.
            const float u = float(x - bounds.x) / bounds.width;
            const float v = float(y - bounds.y) / bounds.height;
            KXImageSetPixel(pixels, x, y,
                            inBlot ? _KXVec4F {1, 0, 1, 1} : _KXVec4F {0.2f + 0.6f * u, 0.3f + 0.4f * v, 0.5f, 1});
        }
    }
    return pixels;
}

KXImagePtr holeMask(_KXRect bounds, _KXRect hole)
{
    const KXImagePtr pixels = KXImageMake(bounds, 8, 1);
    KXImageFill(pixels.get(), 0);
    KXImageFillRect(pixels.get(), hole, {1, 1, 1, 1});
    return pixels;
}

// A fatal assertion returns only from the function it stands in, which has to be void, so after a
// failed save the calling test still goes on.
void save(const KXImagePtr& image, const QString& path)
{
    const KXDocPtr doc = KXDocCreateWithImage(image.get(), nullptr);
    ASSERT_OK(KXImageFormatSaveDoc(doc.get(), CFURL::fromPath(path).get(), kKXImageFormatUnknown));
}

// A failed load is reported and gives null, so check the result before reading pixels. The image
// is retained because the document holding it is released on return.
KXImagePtr load(const QString& path)
{
    KXDocPtr doc;
    EXPECT_OK(KXImageFormatCreateDocFromFile(CFURL::fromPath(path).get(), nullptr, nullptr, doc.out()));
    return doc ? KXRetainC(KXDocGetCompositeOrFirstLayerImage(doc.get())) : nullptr;
}

// The hole lies 30 pixels right and 20 down from the corner of the input's own extent, so it
// follows a picture that doesn't start at (0, 0). The input image has to be set first, as its
// extent is read here.
void prepareMembrane(KXCoreFilterInpaint& filter)
{
    const _KXRect bounds = KXRectFToKXRectISQ(filter.inputImage()->extent());
    filter.setMaskImage(lazy(holeMask(bounds, {bounds.x + 30, bounds.y + 20, 12, 9})).get());
}

} // namespace

INSTANTIATE_FILTER_TESTS(Inpaint, filterCase<KXCoreFilterInpaint>("Membrane", {{kKXInpaintFilterType, 0}},
                                                                  {.planes = 3, .gpu = false}, prepareMembrane));

using Inpaint = RenderTest;

TEST_F(Inpaint, TheFilterFillsAHoleAsTheHostDoes)
{
    const _KXRect bounds {0, 0, 128, 80};
    const KXImagePtr picture = rampWithBlot(bounds, kHole);
    QTemporaryDir folder;
    const QString in = folder.filePath("in.png");
    const QString mask = folder.filePath("mask.png");
    const QString out = folder.filePath("out.png");
    // Host and filter both start from this file: the host reads it by path and the filter loads it
    // back below. Rounding on the way through the file is thus in both inputs and can't show up as
    // a difference.
    save(picture, in);
    save(holeMask(bounds, kHole), mask);
    const HostRun host = kxhost({"inpaint", in, mask, out}, 300000);
    ASSERT_EQ(host.exitCode, 0) << host.err.toStdString();
    const KXImagePtr expected = load(out);
    ASSERT_TRUE(expected);

    KXCoreFilterInpaint filter;
    filter.setMethod(kKXInpaintMethodStructureShift);
    filter.setApplyGamma(false);
    filter.setInputImage(lazy(load(in)).get());
    filter.setMaskImage(lazy(holeMask(bounds, kHole)).get());
    const KXImagePtr filled = renderImage(filter.outputImage(), kOnCPU);
    ASSERT_TRUE(filled);
    float largest = 0;
    for (int y = 0; y < bounds.height; ++y)
        for (int x = 0; x < bounds.width; ++x)
            for (int c = 0; c < 3; ++c)
                largest = std::max(largest,
                                   std::abs(KXImageGetPixel(filled, x, y)[c] - KXImageGetPixel(expected, x, y)[c]));
    // One 8-bit step is 1/255, with a hundredth of a step to spare for float rounding. The worst
    // channel of the whole picture counts, so pixels outside the hole have to agree too.
    EXPECT_LE(largest, 1.01f / 255);
    // The magenta blot is gone: the hole now continues the ramp.
    const _KXVec4F centre = KXImageGetPixel(filled, 65, 38);
    // At (65, 38) the ramp has green 0.3 + 0.4 * 38 / 80 = 0.49 and blue 0.5, while the blot has 0
    // and 1, so an unfilled hole fails both checks.
    EXPECT_GT(centre.y, 0.3f);
    EXPECT_NEAR(centre.z, 0.5f, 0.05f);
}

// PatchMatch rebuilds its whole window; only the painted pixels are taken from it, so a thin diagonal stroke changes
// nothing else inside its bounding box.
TEST_F(Inpaint, PatchMatchChangesOnlyThePaintedPixels)
{
    const _KXRect bounds {0, 0, 160, 120};
    const KXImagePtr picture = KXImageMake(bounds, 8, 3);
    const KXImagePtr stroke = KXImageMake(bounds, 8, 1);
    KXImageFill(stroke.get(), 0);
    for (int y = 0; y < bounds.height; ++y) {
        for (int x = 0; x < bounds.width; ++x) {
            const bool dark = (x / 10 + y / 10) % 2 != 0;
            KXImageSetPixel(picture, x, y,
                            dark ? _KXVec4F {float(x % 32) / 31, float(y % 24) / 23, 0.3f, 1}
                                 : _KXVec4F {0.8f, 0.25f, 0.15f, 1});
            // The stroke follows the line from (50, 40) to (110, 80). The cross product is the
            // distance from that line times its length, about 72, so the limit of 3 * 72 = 216
            // keeps pixels less than about 3 away. At x 80 the line passes y 60: y 63 gives 180
            // and is painted, y 64 gives 240 and is not.
            if (x >= 50 && x <= 110 && std::abs((y - 40) * 60 - (x - 50) * 40) < 3 * 72)
                KXImageSetPixel(stroke, x, y, {1, 1, 1, 1});
        }
    }
    KXCoreFilterInpaint filter;
    filter.setMethod(kKXInpaintMethodPatchMatch);
    // The cube-root working space rounds every 8-bit pixel it passes through, painted or not.
    filter.setApplyGamma(false);
    filter.setInputImage(lazy(picture).get());
    filter.setMaskImage(lazy(stroke).get());
    const KXImagePtr filled = renderImage(filter.outputImage(), kOnCPU);
    ASSERT_TRUE(filled);
    int painted = 0;
    int changedElsewhere = 0;
    for (int y = 0; y < bounds.height; ++y) {
        for (int x = 0; x < bounds.width; ++x) {
            const _KXVec4F before = KXImageGetPixel(picture, x, y);
            const _KXVec4F after = KXImageGetPixel(filled, x, y);
            // The three differences are summed and held against half an 8-bit step, so a change of
            // one level in a single channel already counts.
            const bool changed
                = std::abs(before.x - after.x) + std::abs(before.y - after.y) + std::abs(before.z - after.z)
                > 0.5f / 255;
            if (KXImageGetPixel(stroke, x, y).x > 0)
                painted += changed;
            else
                changedElsewhere += changed;
        }
    }
    // Without this check a filter that returned the picture untouched would pass, as nothing would
    // have changed elsewhere either.
    EXPECT_GT(painted, 0) << "the stroke is filled";
    EXPECT_EQ(changedElsewhere, 0);
}

// A 16-bit photo, with or without alpha, is matched on its colours scaled to 8 bits: a hole inside the red half is
// filled from red, never from the blue half, which a clipped or five-channel copy could not tell apart.
TEST_F(Inpaint, PatchMatchMatchesADeeperPhotoOnItsOwnColours)
{
    const _KXRect bounds {0, 0, 96, 64};
    const _KXRect hole {16, 24, 12, 12};
    for (const int planes : {3, 4}) {
        SCOPED_TRACE(planes);
        const KXImagePtr picture = KXImageMake(bounds, 16, planes);
        for (int y = 0; y < bounds.height; ++y)
            for (int x = 0; x < bounds.width; ++x)
                KXImageSetPixel(picture, x, y,
                                x < 48 ? _KXVec4F {0.6f, 0.1f + 0.002f * float(y), 0.1f, 1}
                                       : _KXVec4F {0.1f, 0.1f + 0.002f * float(y), 0.6f, 1});
        KXCoreFilterInpaint filter;
        filter.setMethod(kKXInpaintMethodPatchMatch);
        filter.setApplyGamma(false);
        filter.setInputImage(lazy(picture).get());
        filter.setMaskImage(lazy(holeMask(bounds, hole)).get());
        const KXImagePtr filled = renderImage(filter.outputImage(), kOnCPU);
        ASSERT_TRUE(filled);
        int blue = 0;
        // The red half has 0.6 red and 0.1 blue, the other half the reverse, so comparing the two
        // channels tells which half a filled pixel came from.
        for (int y = hole.y; y < hole.bottom(); ++y)
            for (int x = hole.x; x < hole.right(); ++x)
                blue += KXImageGetPixel(filled, x, y).z > KXImageGetPixel(filled, x, y).x;
        EXPECT_EQ(blue, 0);
    }
}

TEST_F(Inpaint, TheMembraneMeetsTheEdgeOfTheHole)
{
    const _KXRect bounds {0, 0, 128, 80};
    KXCoreFilterInpaint filter;
    filter.setMethod(kKXInpaintMethodMembrane);
    filter.setInputImage(lazy(rampWithBlot(bounds, kHole)).get());
    filter.setMaskImage(lazy(holeMask(bounds, kHole)).get());
    const KXImagePtr filled = renderImage(filter.outputImage(), kOnCPU);
    ASSERT_TRUE(filled);
    // A linear ramp is its own smooth membrane.
    const KXImagePtr clean = rampWithBlot(bounds, {});
    // An unfilled blot is far outside the 2.5 steps allowed: its green is 0 where the ramp has
    // 0.47 at y 34.
    for (int y = kHole.y; y < kHole.bottom(); ++y)
        for (int x = kHole.x; x < kHole.right(); ++x)
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(KXImageGetPixel(filled, x, y)[c], KXImageGetPixel(clean, x, y)[c], 2.5f / 255);
}

TEST(InpaintFilter, OldArchivesLoadAsTheMembraneFillOnTheCPU)
{
    KXCoreFilterInpaint fresh;
    EXPECT_EQ(fresh.method(), kKXInpaintMethodPatchMatch);
    EXPECT_TRUE(fresh.useGPUReconstruction());
    EXPECT_TRUE(fresh.applyGamma());
    KXCoreFilterInpaint loaded;
    // Settings missing from the dictionary fall back to the membrane on the CPU, not to the
    // defaults of a new filter checked above. The two sets have to stay separate, or old archives
    // would render differently.
    ASSERT_OK(loaded.loadInfo(CFDictionary::make({}).get()));
    EXPECT_EQ(loaded.method(), kKXInpaintMethodMembrane);
    EXPECT_FALSE(loaded.useGPUReconstruction());
    // The membrane fill needs no reference at all.
    EXPECT_TRUE(KXRectFEmpty(loaded.roiForRect(2, {0, 0, 10, 10})));
    EXPECT_EQ(loaded.description().rfind("INPAINT filter<", 0), 0u);
}

// A mask that lies wholly beside the picture leaves PatchMatch an empty window: its crops can't be made, and the fill
// fails with their code instead of searching nothing.
// What the fill's helpers refuse rather than read through.
TEST(InpaintFilter, ItsHelpersRefuseWhatIsMissing)
{
    const KXImagePtr picture = rampWithBlot({0, 0, 16, 12}, {4, 4, 3, 3});
    const KXImagePtr mask = holeMask({0, 0, 16, 12}, {4, 4, 3, 3});
    const struct {
        const char* what;
        std::function<int(__KXImage**)> call;
    } rows[] = {
        {"a crop of nothing",
         [](__KXImage** out) {
             return KXCoreFilterInpaint::CreateCrop(nullptr, {0, 0, 4, 4}, out);
         }},
        {"a mask of no picture",
         [](__KXImage** out) { return KXCoreFilterInpaint::CreateMaskFromPicture(nullptr, out); }},
        {"PatchMatch without a reference",
         [&](__KXImage** out) {
             return KXCoreFilterInpaint::PatchMatch(nullptr, picture.get(), mask.get(), out, nullptr, false);
         }},
        {"PatchMatch without a mask",
         [&](__KXImage** out) {
             return KXCoreFilterInpaint::PatchMatch(picture.get(), picture.get(), nullptr, out, nullptr, false);
         }},
        {"PatchMatch in its working space without a picture",
         [&](__KXImage** out) {
             return KXCoreFilterInpaint::PatchMatchChroma(picture.get(), nullptr, mask.get(), true, out, nullptr,
                                                          false);
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // The pointer starts as null and has to stay null after a refusal, so a caller that gets
        // an error has no image to release.
        __KXImage* out = nullptr;
        EXPECT_EQ(row.call(&out), kKXErrBadParam);
        EXPECT_EQ(out, nullptr);
    }
}

TEST_F(Inpaint, PatchMatchRefusesAMaskBesideThePicture)
{
    const _KXRect bounds {0, 0, 64, 48};
    const KXImagePtr picture = rampWithBlot(bounds, {20, 20, 6, 6});
    KXCoreFilterInpaint filter;
    filter.setMethod(kKXInpaintMethodPatchMatch);
    filter.setInputImage(lazy(picture).get());
    // The mask starts at (200, 150) and the picture ends at 64 by 48, so they share no pixel.
    filter.setMaskImage(lazy(holeMask({200, 150, 16, 16}, {204, 154, 8, 8})).get());
    const KXImagePtr destination = KXImageMake(bounds, 8, 3);
    KXImageFill(destination.get(), 0);
    // The CPU pass is called directly because renderImage hands back an image, not the status
    // compared here.
    EXPECT_EQ(filter.applyToCPUImage(destination.get(), KXRectToKXRectF(bounds), nullptr), kKXErrBadParam);
}
