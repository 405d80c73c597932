/*
 * Checks the filter base class, the blit filter and the two lists that make filters by class name.
 * Two small local filter classes supply the parameters and the identity state that the base-class
 * tests need, while the production filters are used where a real shader, a real identity value or
 * a complete listing matters. Each test builds its own filters, feeds them small generated images
 * or rectangles, and compares results that can be worked out by hand. The shared lists are read
 * through const pointers, and the test that adds a class works on a copy, so no test depends on
 * the order in which the others run.
 */
#include "Common/KXCoreImage/Filters/Base/KXCoreDirectFilters.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Common/KXCoreImage/Filters/Detail/KXCoreFilterCorrectedGaussianBlur2D.h"
#include "Common/KXCoreImage/Filters/Detail/KXCoreFilterMotionBlur.h"
#include "Common/KXCoreImage/Filters/Detail/KXCoreFilterRadialBlur.h"
#include "Common/KXCoreImage/Filters/Effect/KXCoreFilterVignette.h"
#include "Common/KXCoreImage/Filters/Primitive/KXCoreFilterBlit.h"
#include "Common/KXCoreImage/Filters/Retouch/KXCoreFilterFillSkinColor.h"
#include "Common/KXCoreImage/Filters/Retouch/KXCoreFilterReduceShine.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterAdjustShadows.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterBlackAndWhitePoints.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterChannelMixer.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterColorBalance.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterColorEnhancer.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterContrast.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterExposure.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterGamma.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterLevels.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterSaturation.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterTint.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterWindow.h"
#include "Platform/Core/KXImageAccess.h"
#include "Platform/Core/KXString.h"
#include "Tests/Support/FilterTest.h"

namespace {

constexpr CFStringRef kStrength = CFSTR("Strength");
constexpr CFStringRef kMode = CFSTR("Mode");
constexpr CFStringRef kSeed = CFSTR("Seed");

// Carries no shader, so it shows what the base class does by itself. The using-declarations repeat
// two base members in the public section, so that the tests can call them directly.
class Sample final : public KXCoreFilterOf<Sample> {
public:
    // The three parameters differ on purpose: one has a default and limits, one has a type but no
    // default, and one is hidden with a default of 7. Several expectations below rest on these
    // differences and on the numbers 0.5 and 7.
    static inline const KXFilterDefinition kDefinition {
        .className = "Sample",
        .displayName = "A sample",
        .params = {floatParam(kStrength, "Strength", {.initial = 0.5, .min = 0, .max = 2}),
                   typedParam<int>(kMode, "Mode", "SampleMode", {}), hiddenParam(kSeed, 7)},
    };

    // Leaves the seed's value out of comparisons between filters. Whether the key is present still
    // counts, as the comparison test shows.
    bool ignoreOnCompare(CFStringRef key) const override { return CFEqual(key, kSeed); }
    using KXCoreFilter::calcCropTransform;
    using KXCoreFilter::pixelStepForImageAtIndex;
};

// A filter that leaves its input as it is, but whose class doesn't ask to hand it back.
class Still final : public KXCoreFilterOf<Still> {
public:
    // Without parameters, nothing but the override below decides whether the filter counts as
    // identity.
    static inline const KXFilterDefinition kDefinition {.className = "Still", .displayName = "Still"};

protected:
    // Reports identity unconditionally, so a test can tell this answer apart from the class's
    // separate request to have its input handed back.
    bool isIdentity() const override { return true; }
};

// Returns the base pointer type whatever T is, so that all instantiations share one signature and
// their addresses can sit in one list of plain function pointers.
template <class T>
KXSharedPtrCpp<KXCoreFilter> makeFilter()
{
    return KXMakeShared<T>();
}

// The extent is fixed at 200 by 100 from the origin, and the mapping and crop tests compute with
// that size. Only the depth and the number of planes vary, which is what the format test needs.
KXSharedPtrCpp<KXCoreImage> imageOf(int depth, int planes)
{
    return makeTestImage({0, 0, 200, 100}, {.depth = depth, .planes = planes});
}

} // namespace

// The moved case keeps the size at 90 by 60 in both rectangles, so it shifts by (-520, 330)
// without scaling and keeps the default tolerance. The enlarged and reduced cases change the size,
// so pixels are interpolated and a tolerance of 0.01 is allowed.
INSTANTIATE_FILTER_TESTS(
    Blit, filterCase<KXCoreFilterBlit>("Unchanged", {}, {.translucent = true}),
    filterCase<KXCoreFilterBlit>("MovedWithBorder", {{kKXBlitSrcR, _KXRectF {20, -30, 90, 60}},
                                                     {kKXBlitDstR, _KXRectF {-500, 300, 90, 60}},
                                                     {kKXBlitBorderColor, _KXVec4F {0.2f, 0.4f, 0.6f, 1}}}),
    filterCase<KXCoreFilterBlit>("Enlarged", {{kKXBlitDstR, _KXRectF {5, 9, 150, 131}}}, {.tolerance = 0.01f}),
    filterCase<KXCoreFilterBlit>("Reduced", {{kKXBlitDstR, _KXRectF {5, 9, 61, 47}}}, {.tolerance = 0.01f}));

TEST(Blit, MapsBetweenItsRectangles)
{
    KXCoreFilterBlit blit;
    blit.setInputImage(imageOf(8, 3).get());
    // With neither rectangle set, the output covers exactly the input's extent.
    EXPECT_EQ(blit.outputImage()->extent(), KXRectFMake(0, 0, 200, 100));

    // A 100-unit square goes to a 200-unit square that starts at x = 10, so the scale is 2 and the
    // shift is 10 in x only. Backward, (60, 50) becomes ((60 - 10) / 2, 50 / 2) = (25, 25).
    // Forward, the rectangle at (10, 10) starts at (10 * 2 + 10, 10 * 2) = (30, 20), and its sides
    // double to 20.
    blit.setSrcR({0, 0, 100, 100});
    blit.setDstR({10, 0, 200, 200});
    EXPECT_EQ(blit.mapPointBackward(0, {60, 50}), KXPointFMake(25, 25));
    EXPECT_EQ(blit.mapRectForward(0, {10, 10, 10, 10}), KXRectFMake(30, 20, 20, 20));

    // The switch must survive copying and must select a different shader. The copy's name shows
    // the first, and a listing that differs from a plain blit's shows the second.
    blit.setSampler2DRect(true);
    EXPECT_EQ(blit.makeCopy()->name(), "BlitSampler2DRect");
    EXPECT_NE(blit.fragmentListingSpirV(), KXCoreFilterBlit().fragmentListingSpirV());
}

// Mapping forward scales by destination size over source size, and mapping backward by the
// inverse, so an empty rectangle on either side puts a zero in a divisor. The test asks only for
// finite results, not for particular ones, because no mapping is meaningful here.
TEST(Blit, MapsToFinitePlacesWhenARectangleItDividesByIsEmpty)
{
    struct Row {
        const char* name;
        _KXRectF source;
        _KXRectF destination;
    };
    // The first two rows empty the source, once in both directions and once in width alone, where
    // the height of 30 still divides normally. The last row empties the destination, so the
    // backward direction is the one at risk.
    const Row rows[] = {
        {"no source", {0, 0, 0, 0}, {10, 10, 50, 50}},
        {"a source of no width", {20, 20, 0, 30}, {10, 10, 50, 50}},
        {"a source outside the input, so no destination", {500, 500, 40, 40}, {}},
    };
    // An infinite or NaN value in any one of the four fields fails the rectangle.
    const auto finite = [](_KXRectF r) {
        return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) && std::isfinite(r.height);
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new filter for each row keeps one row's rectangles from reaching the next.
        KXCoreFilterBlit blit;
        blit.setInputImage(imageOf(8, 3).get());
        blit.setSrcR(row.source);
        blit.setDstR(row.destination);
        const _KXRectF rect {20, 20, 10, 10};
        EXPECT_TRUE(finite(blit.mapRectBackward(0, rect)));
        EXPECT_TRUE(finite(blit.mapRectForward(0, rect)));
        EXPECT_TRUE(finite(blit.roiForRect(0, rect)));
        for (const _KXPointF p : {blit.mapPointBackward(0, {20, 20}), blit.mapPointForward(0, {20, 20})})
            EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
    }
}

TEST(Filter, TakesAttributesAndDefaultsFromItsDefinition)
{
    Sample filter;
    // The hidden seed has no entry in the expected list, and the mode's entry has no default,
    // minimum or maximum because its definition gives none. The numbers are written as floats to
    // match a parameter of type float.
    const auto expected = CFDictionary::make({
        {CFSTR("FilterClass"), "Sample"},
        {CFSTR("FilterDisplayName"), "A sample"},
        {CFSTR("FilterParams"), CFArray::make({CFDictionary::make({{CFSTR("FilterParameterName"), "Strength"},
                                                                   {CFSTR("FilterParameterDisplayName"), "Strength"},
                                                                   {CFSTR("FilterParameterType"), "float"},
                                                                   {CFSTR("FilterParameterDefault"), 0.5f},
                                                                   {CFSTR("FilterParameterMinimum"), 0.0f},
                                                                   {CFSTR("FilterParameterMaximum"), 2.0f}}),
                                               CFDictionary::make({{CFSTR("FilterParameterName"), "Mode"},
                                                                   {CFSTR("FilterParameterDisplayName"), "Mode"},
                                                                   {CFSTR("FilterParameterType"), "SampleMode"}})})},
    });
    EXPECT_TRUE(CFEqual(filter.attributes().get(), expected));
    EXPECT_TRUE(filter.isDefault());
    // A parameter without a default isn't stored until someone sets it, so the key is absent
    // rather than zero.
    EXPECT_FALSE(filter.hasParam(kMode));
    EXPECT_FALSE(filter.hasSpirvCode());
    // Without shader code there are no uniforms to fill, and the base class answers with this code
    // before a null argument matters. A filter that has a shader gives a different error, as the
    // next test shows.
    EXPECT_EQ(filter.updateShaderVariables(nullptr), kKXErrNotImplemented);

    // Resetting brings the strength back from 1 to 0.5 but leaves the hidden seed at 8 instead of
    // its initial 7. A caller that needs hidden values restored must set them itself.
    filter.setParamFloat(kStrength, 1);
    filter.setParamInt(kSeed, 8);
    EXPECT_FALSE(filter.isDefault());
    ASSERT_OK(filter.resetParameters());
    EXPECT_EQ(filter.paramFloat(kStrength), 0.5f);
    EXPECT_EQ(filter.paramInt(kSeed), 8);
}

// A draw's vertex data and a filter's uniforms are written through the objects the render hands over: without them the
// filter refuses, rather than writing through a null.
TEST(Filter, RefusesToWriteThroughNothing)
{
    KXCoreFilterExposure exposure;
    // Having a shader is a precondition here: a filter without one answers kKXErrNotImplemented,
    // as Sample does, and the null would never be put to the test.
    ASSERT_TRUE(exposure.hasSpirvCode());
    EXPECT_EQ(exposure.updateShaderVariables(nullptr), kKXErrBadParam);
    EXPECT_EQ(exposure.vertexData({0, 0, 8, 8}, nullptr), kKXErrUnexpected);
}

// A colour counts as one of the named ones only if all four floats match exactly. Any other colour
// is reported as custom, and its named value is then TransparentBlack, so callers must ask
// isCustomSamplerBorderColor before relying on that value.
TEST(Filter, NamesOnlyTheThreeBorderColoursBitForBit)
{
    using enum KXGPUSamplerDesc::BorderColor;
    // The last row is why == on floats isn't enough: -0.0f equals 0 in arithmetic but has a
    // different sign bit, so this near-black counts as custom instead of OpaqueBlack.
    const std::tuple<_KXVec4F, KXGPUSamplerDesc::BorderColor, bool> kCases[] = {
        {{0, 0, 0, 0}, TransparentBlack, false},    {{0, 0, 0, 1}, OpaqueBlack, false},
        {{1, 1, 1, 1}, OpaqueWhite, false},         {{0, 0, 0, 0.5f}, TransparentBlack, true},
        {{-0.0f, 0, 0, 1}, TransparentBlack, true},
    };
    for (const auto& [color, value, custom] : kCases) {
        EXPECT_EQ(KXCoreFilter::samplerBorderColorValue(color), value) << color.x << " " << color.w;
        EXPECT_EQ(KXCoreFilter::isCustomSamplerBorderColor(color), custom) << color.x << " " << color.w;
    }
}

TEST(Filter, ComparesByParametersAlone)
{
    Sample a;
    Sample b;
    // An input image, another scale factor and a seed of 99 instead of 7 must all leave the two
    // filters equal. Only the strength, changed from 0.5 to 1, tells them apart.
    b.setInputImage(imageOf(8, 3).get());
    b.setScaleFactor(0.5f);
    b.setParamInt(kSeed, 99);
    EXPECT_TRUE(a == b);
    b.setParamFloat(kStrength, 1);
    EXPECT_TRUE(a != b);

    // Ignoring a key covers its value, not its presence: a filter that lacks the seed altogether
    // differs from one that holds it.
    Sample withoutIgnoredKey;
    withoutIgnoredKey.parameters()->remove(kSeed);
    EXPECT_TRUE(a != withoutIgnoredKey);
}

TEST(Filter, SurvivesArchivesWithValuesOfTheWrongShape)
{
    constexpr CFStringRef kList = CFSTR("List");
    Sample filter;
    // Each entry has the wrong shape for its reader: text where a float is read, five bytes where
    // a matrix needs sixteen floats, and a list whose element is a number instead of a dictionary.
    const auto archive
        = CFDictionary::make({{kStrength, "text"}, {kMode, QByteArray("short")}, {kList, CFArray::make({1})}});
    // Loading succeeds all the same; the mismatch shows up only on reading, and then as a neutral
    // value. The strength reads as 0, not as its default of 0.5, and the matrix as identity.
    ASSERT_OK(filter.loadInfo(archive));
    EXPECT_EQ(filter.paramFloat(kStrength), 0);
    EXPECT_TRUE(filter.paramQMatrix4x4(kMode).isIdentity());
    // Index 0 exists but holds no dictionary, while -1 and 1 lie on either side of the one-element
    // list. In all three cases the write has no effect, and the read that follows gives 0.
    for (const int index : {-1, 0, 1}) {
        filter.setParamIndexedFloat(kList, index, kStrength, 1);
        EXPECT_EQ(filter.paramIndexedFloat(kList, index, kStrength), 0);
    }
}

TEST(Filter, ChangingAnIndexedValueLeavesCopiesAlone)
{
    constexpr CFStringRef kList = CFSTR("List");
    Sample filter;
    // The value sits two levels down, in a dictionary inside a list. If a copy shares those
    // containers, the setter must replace them instead of editing them in place, or the duplicate
    // would read 2 as well.
    filter.setParam(kList, CFArray::make({CFDictionary::make({{kStrength, 1.0f}})}));
    const auto duplicate = filter.makeCopy();
    filter.setParamIndexedFloat(kList, 0, kStrength, 2);
    EXPECT_EQ(filter.paramIndexedFloat(kList, 0, kStrength), 2);
    EXPECT_EQ(duplicate->paramIndexedFloat(kList, 0, kStrength), 1);
}

TEST(Filter, KeepsEmptyInputSlotsAndTakesTheRichestFormat)
{
    Sample filter;
    // A filter with no input still yields an output image that has a filter chain. Its root filter
    // simply has no input, and the format falls back to 16-bit RGBA.
    const KXSharedPtrCpp<KXCoreImage> unfed = filter.outputImage();
    ASSERT_TRUE(unfed && unfed->hasFilterChain());
    EXPECT_FALSE(unfed->rootFilter()->inputImage());
    EXPECT_EQ(filter.outputImageDesc().pixelFormat(), KXGPUFormat::R16G16B16A16_UINT);

    const auto gray = imageOf(16, 1);
    // Filling slot 2 first makes the count 3, with slots 0 and 1 left empty. Setting the same
    // image again adds no second reference, and passing null doesn't clear the slot, so the image
    // is still found at index 2. The reference count of 2 is this test's pointer plus the filter's
    // one.
    filter.setInputImageAtIndex(2, gray);
    filter.setInputImageAtIndex(2, gray);
    filter.setInputImageAtIndex(2, nullptr);
    EXPECT_EQ(filter.inputImageCount(), 3);
    EXPECT_EQ(filter.inputImageAtIndex(1), nullptr);
    EXPECT_EQ(filter.indexOfInputImage(gray), 2);
    EXPECT_EQ(gray->RefCount(), 2);
    // A slot before the first is no slot: the image is neither taken nor written anywhere.
    filter.setInputImageAtIndex(-1, gray);
    EXPECT_EQ(filter.inputImageCount(), 3);
    EXPECT_EQ(gray->RefCount(), 2);

    // The 8-bit three-plane input decides the pixel format, while the storage format is 16-bit
    // float with four channels. The two are separate answers and must not be swapped for each
    // other.
    filter.setInputImage(imageOf(8, 3).get());
    EXPECT_EQ(filter.outputImageDesc().pixelFormat(), KXGPUFormat::R8G8B8_UINT);
    EXPECT_EQ(filter.outputImageDesc().storageFormat(), KXGPUFormat::R16G16B16A16_SFLOAT);
}

// Only the classes that ask for it hand back their input at identity; every other filter gets an image of its own.
TEST(Filter, HandsBackItsInputAtIdentityOnlyWhereItsClassAsks)
{
    const auto input = imageOf(8, 4);
    // Being at identity isn't enough by itself: this filter reports identity, yet its output is a
    // new image with a filter chain.
    Still still;
    still.setInputImage(input.get());
    const KXSharedPtrCpp<KXCoreImage> own = still.outputImage();
    ASSERT_TRUE(own && own->hasFilterChain());
    EXPECT_NE(own.get(), input.get());

    using Maker = KXSharedPtrCpp<KXCoreFilter> (*)();
    for (const Maker make : std::initializer_list<Maker> {
             &makeFilter<KXCoreFilterAdjustShadows>, &makeFilter<KXCoreFilterBlackAndWhitePoints>,
             &makeFilter<KXCoreFilterChannelMixer>, &makeFilter<KXCoreFilterColorBalance>,
             &makeFilter<KXCoreFilterColorEnhancer>, &makeFilter<KXCoreFilterContrast>,
             &makeFilter<KXCoreFilterCorrectedGaussianBlur2D>, &makeFilter<KXCoreFilterExposure>,
             &makeFilter<KXCoreFilterFillSkinColor>, &makeFilter<KXCoreFilterGamma>, &makeFilter<KXCoreFilterLevels>,
             &makeFilter<KXCoreFilterMotionBlur>, &makeFilter<KXCoreFilterRadialBlur>,
             &makeFilter<KXCoreFilterReduceShine>, &makeFilter<KXCoreFilterSaturation>, &makeFilter<KXCoreFilterTint>,
             &makeFilter<KXCoreFilterVibrance>, &makeFilter<KXCoreFilterVignette>, &makeFilter<KXCoreFilterWindow>}) {
        const KXSharedPtrCpp<KXCoreFilter> filter = make();
        SCOPED_TRACE(filter->name());
        // Holding the dictionary in a local keeps it alive while the loop uses the list and
        // entries borrowed from it.
        const CFMutableDictionaryPtr attributes = filter->attributes();
        const CFArrayRef params = attributes->get<CFArrayRef>(kKXFilterParams);
        // Moves each parameter that declares an identity value to that value, and leaves the
        // others at their defaults. A filter without a parameter list skips the loop and is tested
        // as made.
        for (CFIndex index = 0; params && index < CFArrayGetCount(params); ++index) {
            const auto* param = static_cast<CFDictionaryRef>(CFArrayGetValueAtIndex(params, index));
            if (const CFTypeRef identity = CFDictionaryGetValue(param, kKXFilterParameterIdentity))
                filter->setParameter(static_cast<CFStringRef>(CFDictionaryGetValue(param, kKXFilterParameterName)),
                                     identity);
        }
        filter->setInputImage(input.get());
        // Compares pointers, not pixels: the very same image object must come back, not an equal
        // copy.
        EXPECT_EQ(filter->outputImage().get(), input.get());
    }
}

TEST(Filter, CopiesItsInputOnTheCPUWithoutStretchingIt)
{
    Sample filter;
    // The picture covers 10 to 29 in both directions. The destination is filled with white
    // beforehand, so any pixel the filter leaves alone can be recognised afterwards.
    const KXImagePtr source = makeTestPicture({10, 10, 20, 20}, {.planes = 3});
    filter.setInputImage(KXCoreImage::imageFromKXImage(source).get());
    const KXImagePtr destination = KXImageMake({0, 0, 40, 40}, 16, 4);
    KXImageFill(destination, 255);
    // A rectangle that reaches past the picture: the part over the picture is copied pixel for pixel.
    ASSERT_OK(filter.applyToCPUImage(destination, {5, 5, 15, 15}, nullptr));
    // The rectangle covers 5 to 19, so only 10 to 19 is shared with the picture, and those pixels
    // keep their coordinates. Pixel (7, 12) is inside the rectangle but left of the picture, and
    // (20, 12) is inside the picture but just right of the rectangle, so both stay white. Fitting
    // the whole picture into the rectangle would change what lands at (10, 10) and (17, 12).
    EXPECT_EQ(KXImageGetPixel(destination, 17, 12), KXImageGetPixel(source, 17, 12));
    EXPECT_EQ(KXImageGetPixel(destination, 10, 10), KXImageGetPixel(source, 10, 10));
    EXPECT_EQ(KXImageGetPixel(destination, 7, 12), KXVec4FMake(1, 1, 1, 1));
    EXPECT_EQ(KXImageGetPixel(destination, 20, 12), KXVec4FMake(1, 1, 1, 1));

    // One beside it gets nothing of the picture.
    ASSERT_OK(filter.applyToCPUImage(destination, {32, 0, 8, 40}, nullptr));
    // The picture ends at x = 29 and the rectangle starts at 32, so nothing is shared. Row 15 lies
    // within the picture's rows, so edge pixels smeared sideways would show up here.
    for (const int x : {32, 36, 39})
        EXPECT_EQ(KXImageGetPixel(destination, x, 15), KXVec4FMake(1, 1, 1, 1)) << x;
}

// An input without a texture has no pixel size: its step is nothing, never the infinity of a division by zero, which
// a shader would spread over the whole picture.
TEST(Filter, AnInputWithoutATextureHasNoPixelStep)
{
    Sample filter;
    EXPECT_EQ(filter.pixelStepForImageAtIndex(0), KXPointFMake(0, 0)) << "no input";
    const KXImagePtr pixels = makeTestPicture({0, 0, 20, 20}, {.planes = 3});
    const KXSharedPtrCpp<KXCoreImage> input = KXCoreImage::imageFromKXImage(pixels);
    // Makes sure that the image made from CPU pixels really has no texture yet. Otherwise the zero
    // step below would be expected for the wrong reason.
    ASSERT_TRUE(KXRectFEmpty(input->textureExtent()));
    filter.setInputImage(input.get());
    EXPECT_EQ(filter.pixelStepForImageAtIndex(0), KXPointFMake(0, 0));
}

TEST(Filter, FollowsTheCropThroughTheLayersPlacement)
{
    Sample filter;
    filter.setInputImage(imageOf(8, 3).get());
    // Rectangles are given at 100 percent and the filter works at half size, so the 400 by 200
    // canvas becomes 200 by 100, the crop 100 by 50 and the layer's offset 20.
    filter.setScaleFactor(0.5f);
    filter.setCanvasRectAt100({0, 0, 400, 200});
    filter.setFilteredImageRectAt100({0, 0, 400, 200});
    filter.setCropInfo({.enabled = true, .angle = 180, .rect = {0, 0, 200, 100}});
    filter.setLayerTransform({.origin = {40, 0}});

    _KXRectF rect;
    _KXPointF center;
    KXAffineTransform transform;
    filter.calcCropTransform(rect, center, transform, true);
    EXPECT_EQ(rect, KXRectFMake(0, 0, 100, 50));
    // At half size the crop's centre is (50, 25). Turned by 180 degrees about the canvas centre
    // (100, 50) it lands at (150, 75), and taking off the layer's offset of 20 gives (130, 75).
    EXPECT_TRUE(KXPointFEqual2(center, {130, 75}, 1e-3f));
    // The same centre as a fraction of the canvas is (130 / 200, 75 / 100) = (0.65, 0.75), which
    // must become the middle of the cropped picture. With false as the last argument the point
    // comes back unchanged.
    EXPECT_TRUE(KXPointFEqual2(filter.uncroppedCenterToCroppedCenter({0.65f, 0.75f}, true), {0.5f, 0.5f}, 1e-4f));
    EXPECT_TRUE(KXPointFEqual2(filter.uncroppedCenterToCroppedCenter({0.65f, 0.75f}, false), {0.65f, 0.75f}, 1e-4f));
}

TEST(Filter, ListsThePictureFilesOfAFolder)
{
    const QTemporaryDir folder;
    for (const char* name : {"b.png", "a.TIF", "notes.txt"})
        writeFile(folder.filePath(name), "x");
    std::deque<KXString> names;
    KXString extension = "unchanged";
    // A folder that doesn't exist leaves the caller's extension as it was.
    KXCoreFilter::loadFiles(folder.filePath("missing"), names, extension);
    EXPECT_EQ(extension, "unchanged");
    KXCoreFilter::loadFiles(folder.path(), names, extension);
    // Names come back sorted and without their extensions, and the text file is left out. An
    // upper-case extension still counts as a picture. The one extension returned is that of the
    // first name in the list, with its case kept: a.TIF gives ".TIF", not ".png".
    EXPECT_EQ(names, (std::deque<KXString> {"a", "b"}));
    EXPECT_EQ(extension, ".TIF");
}

// Each listed class name makes the filter its entry describes, a variant too whose attributes name the class it
// varies (the sunshine filter without a default amount).
TEST(FilterMgr, MakesEveryRegisteredClassByItsName)
{
    const KXCoreFilterMgr* registry = KXCoreFilterMgr::sharedInstance();
    std::vector<KXCoreFilterInfo*> infos;
    ASSERT_OK(registry->sortedFilterInfos(infos));
    // The order ignores case, so the check must fold the display names in the same way.
    EXPECT_TRUE(std::ranges::is_sorted(infos, {}, [](auto* info) { return info->displayName().toCaseFolded(); }));

    KXSharedPtrCpp<KXCoreFilter> filter;
    for (const KXCoreFilterInfo* info : infos) {
        ASSERT_OK(registry->createFilterWithParams(info->className(), nullptr, filter));
        EXPECT_TRUE(CFEqual(filter->attributes().get(), info->attrs())) << info->className()->toStdString();
    }

    const auto params = CFDictionary::make({{kKXExposureAmount, 2.0f}});
    // The stored amount of 2 reads back as an exposure of 4, so the accessor returns a converted
    // value. This also shows that the parameters passed in reach the new filter.
    ASSERT_OK(registry->createFilterWithParams(CFSTR("KXCoreFilterExposure"), params, filter));
    EXPECT_EQ(KXDynamicCast<KXCoreFilterExposure>(filter)->exposure(), 4);
    // Lookup is case-sensitive. An unknown name and a missing name give different errors.
    EXPECT_EQ(registry->createFilterWithParams(CFSTR("kxcorefilterexposure"), nullptr, filter), kKXErrBadParam);
    EXPECT_EQ(registry->createFilterWithParams(nullptr, nullptr, filter), kKXErrBadData);
}

// A class whose creator makes nothing on a later call (its memory gone) is refused rather than loaded through a null
// or handed out as made.
TEST(FilterMgr, RefusesWhatItCannotTake)
{
    // Works on a copy, so the class added below never enters the shared registry that other tests
    // count and walk.
    KXCoreFilterMgr registry = *KXCoreFilterMgr::sharedInstance();
    int calls = 0;
    // The creator succeeds once and gives null from then on. The test relies on registration using
    // up that first call to learn the class's attributes, so that both requests below meet the
    // null.
    registry.addInfo(CFSTR("KXCoreFilterOnce"), [&calls]() -> KXSharedPtrCpp<KXCoreFilter> {
        return calls++ == 0 ? KXCoreFilterMgr::create<KXCoreFilterExposure>() : nullptr;
    });
    const auto params = CFDictionary::make({{kKXExposureAmount, 2.0f}});
    // Without parameters a null could be handed out as a success; with them it would be used for
    // loading. Both paths must give kKXErrMemory and leave the caller's pointer empty.
    for (const CFDictionaryRef rowParams : {CFDictionaryRef(nullptr), CFDictionaryRef(params)}) {
        KXSharedPtrCpp<KXCoreFilter> filter;
        EXPECT_EQ(registry.createFilterWithParams(CFSTR("KXCoreFilterOnce"), rowParams, filter), kKXErrMemory);
        EXPECT_FALSE(filter);
    }
}

// The registry holds the classes that archives name, and appends them to what the list already holds; the stages,
// overlays and strokes that their users make directly are reached by name through a list of their own.
TEST(FilterMgr, HoldsOnlyTheClassesThatArchivesName)
{
    const KXCoreFilterMgr* registry = KXCoreFilterMgr::sharedInstance();
    const KXCoreDirectFilters* direct = KXCoreDirectFilters::sharedInstance();
    std::vector<KXCoreFilterInfo*> registered;
    ASSERT_OK(registry->sortedFilterInfos(registered));
    // The total is written out, so registering or removing a class that archives name means
    // changing this number and the 131 below.
    EXPECT_EQ(registered.size(), 130u);
    // Starts with one entry already in the vector: a call that cleared it first would end at 130
    // instead of 131.
    std::vector<KXCoreFilterInfo*> appended {registered.front()};
    ASSERT_OK(registry->sortedFilterInfos(appended));
    EXPECT_EQ(appended.size(), 131u);

    KXSharedPtrCpp<KXCoreFilter> filter;
    ASSERT_OK(registry->createFilterWithParams(CFSTR("KXCoreFilterBlend"), nullptr, filter));
    EXPECT_TRUE(filter->isDefault());
    for (const CFStringRef name : {CFSTR("KXCoreFilterTrimap"), CFSTR("KXCoreFilterMesh"),
                                   CFSTR("KXCoreFilterClippingMask"), CFSTR("KXCoreFilterCropOverlay")}) {
        SCOPED_TRACE(name->toStdString());
        // A fresh pointer for each name, so the check that a refusal leaves it empty can't be
        // confused by a filter made earlier.
        KXSharedPtrCpp<KXCoreFilter> made;
        EXPECT_EQ(registry->createFilterWithParams(name, nullptr, made), kKXErrBadParam);
        EXPECT_FALSE(made);
        ASSERT_OK(direct->createFilter(name, made));
        EXPECT_TRUE(CFEqual(made->attributes()->get<CFStringRef>(kKXFilterClass), name));
    }
    // The separation holds in the other direction too: a class from the registry can't be made
    // through the direct list.
    EXPECT_EQ(direct->createFilter(CFSTR("KXCoreFilterExposure"), filter), kKXErrBadParam);
    EXPECT_EQ(direct->createFilter(nullptr, filter), kKXErrBadData);

    std::vector<KXCoreFilterInfo*> others;
    ASSERT_OK(direct->sortedFilterInfos(others));
    // Together the two checks show that the lists split all registrations between them: the sizes
    // add up to the total, and no entry of the second list counts as registered.
    EXPECT_EQ(registered.size() + others.size(), KXCoreFilterMgr::Registration::all().size());
    for (const KXCoreFilterInfo* info : others)
        EXPECT_FALSE(KXCoreFilterMgr::isRegisteredClass(info->className()->toStdString()));
}

// Every filter describes itself with one separator between its settings and its input, whether or not
// its settings end in one.
TEST(Filter, EveryDescriptionSeparatesItsInputOnce)
{
    std::vector<KXCoreFilterInfo*> infos;
    ASSERT_OK(KXCoreFilterMgr::sharedInstance()->sortedFilterInfos(infos));
    // With an empty list the loop would check nothing and still pass.
    ASSERT_FALSE(infos.empty());
    // Taken before the direct filters are appended, because the loop uses this index to decide
    // which of the two lists can make an entry. Asking the wrong one would give kKXErrBadParam.
    const size_t registered = infos.size();
    std::vector<KXCoreFilterInfo*> direct;
    ASSERT_OK(KXCoreDirectFilters::sharedInstance()->sortedFilterInfos(direct));
    infos.insert(infos.end(), direct.begin(), direct.end());
    const KXSharedPtrCpp<KXCoreImage> input = makeTestImage({0, 0, 8, 8});
    for (size_t index = 0; index < infos.size(); ++index) {
        const KXCoreFilterInfo* info = infos[index];
        const std::string name = info->className()->toStdString();
        SCOPED_TRACE(name);
        KXSharedPtrCpp<KXCoreFilter> filter;
        if (index < registered)
            ASSERT_OK(KXCoreFilterMgr::sharedInstance()->createFilterWithParams(info->className(), nullptr, filter));
        else
            ASSERT_OK(KXCoreDirectFilters::sharedInstance()->createFilter(info->className(), filter));
        filter->setInputImage(input.get());
        const std::string text = filter->description();
        // Settings that end in ", " followed by another ", " would read ", , ", which the first
        // search finds. The second catches two commas with no space between them.
        EXPECT_EQ(text.find(", ,"), std::string::npos) << text;
        EXPECT_EQ(text.find(",,"), std::string::npos) << text;
    }
}
