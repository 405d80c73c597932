/*
 * Runs one set of checks over every row that a folder of filters instantiates. Each test builds
 * the row's filter through `makeFilter`, takes its output image and renders it in two ways that
 * must agree: GPU and CPU, tiles and whole, original and archive. Two further tests walk the
 * attributes that the filter lists, to see that its parameters have an effect and that the ends of
 * their ranges give finite pixels. The row's options choose the paths and how far pictures may
 * differ. `expectRefusals` stands apart and checks the codes that calls on filters answer.
 */
#include "Tests/Support/FilterTest.h"

#include "Common/Config/KXConfig.h"
#include "Common/KXCoreImage/Engine/KXCoreContext.h"
#include "Common/KXCoreImage/GPU/KXGPUTexture.h"
#include "Platform/Foundation/CFPropertyList.h"

namespace {

/// Not a divisor of the pictures' sides, so that the last tiles are partial.
constexpr _KXSize kTileSize {41, 29};
/// The side of the previewer's tiles, so that its atlas holds several of them.
constexpr int kAtlasTileSize = 40;
/// A change that is more than rounding.
constexpr float kVisibleChange = 0.002f;

/// Shows what converting to integers would hide.
class FindNonFinite final : public KXCoreFilterOf<FindNonFinite> {
public:
    static inline const KXFilterDefinition kDefinition {
        .className = "FindNonFinite", .displayName = "FindNonFinite", .fragment = KX_KERNEL(FindNonFinite_frag)};

    FindNonFinite()
    {
        // Nearest sampling reads each pixel by itself. Interpolation would mix it with its
        // neighbours.
        setSamplerMagFilter(KXGPUSamplerDesc::Filter::Nearest);
        setSamplerMinFilter(KXGPUSamplerDesc::Filter::Nearest);
    }
};

// The minimum and the maximum of a parameter, in that order. An end that isn't a number is left
// out, so the result holds two values, one or none.
std::vector<CFTypePtr> endsOfRange(CFDictionaryRef entry)
{
    std::vector<CFTypePtr> ends;
    for (const CFStringRef key : {kKXFilterParameterMinimum, kKXFilterParameterMaximum}) {
        if (CFCast<CFNumber>(entry->value(key)))
            ends.push_back(CFTypePtr::retain(entry->value(key)));
    }
    return ends;
}

/// Sets the side of a context's tiles for as long as it lives.
class ScopedTileSize {
public:
    // Leaving the scope sets 0 and not the value from before, so these must not be nested.
    explicit ScopedTileSize(int size) { set(size); }
    ~ScopedTileSize() { set(0); }

private:
    static void set(int size) { KXConfig::sharedInstance()->setValueInt("core_context", "context_tile_size", size); }
};

/// Values to try in place of the present one. None for a kind of parameter that can't be varied blindly.
std::vector<CFTypePtr> alternativesTo(CFTypeRef value, CFDictionaryRef entry)
{
    const std::string type = entry->get<std::string>(kKXFilterParameterType);
    // A switch, whether its ends are listed as booleans or as 0 and 1, has only the other state to try.
    if (type == "bool")
        return {CFMake(!CFRead<bool>(value).value_or(false))};
    // The ends come first, and a value derived from the present one follows for the kinds known
    // here. The offsets move a zero as well: a float of 1.5 becomes 0.95, and 0 becomes 0.2. A
    // point, vector or colour gets a different offset for each component, so equal components come
    // apart.
    std::vector<CFTypePtr> values = endsOfRange(entry);
    if (type == "float")
        values.push_back(CFMake(CFRead<float>(value).value_or(0) * 0.5f + 0.2f));
    else if (const auto point = CFRead<_KXPointF>(value); point && (type == "KXPointF" || type == "KXVec2F"))
        values.push_back(CFMake(*point * 0.5f + _KXPointF {0.4f, 0.1f}));
    else if (const auto color = CFRead<_KXVec3F>(value); color && type == "KXVec3F")
        values.push_back(CFMake(*color * 0.5f + _KXVec3F {0.4f, 0.1f, 0.2f}));
    else if (const auto rgba = CFRead<_KXVec4F>(value); rgba && type == "KXVec4F")
        values.push_back(CFMake(*rgba * 0.5f + _KXVec4F {0.4f, 0.1f, 0.2f, 0.3f}));
    return values;
}

} // namespace

// The index serves as the picture's variant, which is what makes the inputs differ. Swapped or
// ignored inputs would not show if they were alike.
void setTestInputs(KXCoreFilter& filter, const FilterTestOptions& options)
{
    for (int index = 0; index < options.inputs; ++index) {
        const TestPictureOptions picture {
            .planes = options.planes, .variant = index, .translucent = options.translucent};
        filter.setInputImageAtIndex(index, makeTestImage(options.bounds, picture).get());
    }
}

// googletest prints a row through this, and `INSTANTIATE_FILTER_TESTS` makes the printed text part
// of the test's name. So a row's name must be unique in its group and hold only letters, digits
// and underscores.
void PrintTo(const FilterCase& row, std::ostream* stream)
{
    *stream << row.name;
}

KXSharedPtrCpp<KXCoreFilter> FilterTest::makeFilter()
{
    // `create` has already set the inputs and run the row's `prepare`, so the parameters come last
    // and win over what that set.
    KXSharedPtrCpp<KXCoreFilter> filter = GetParam().create();
    for (const auto& [key, value] : *GetParam().params)
        filter->setParameter(key, value);
    return filter;
}

// The CPU comes first where the row has both. A row needs at least one path, because the archive
// test takes the front of this list.
std::vector<KXCorePixelJob::RenderMode> FilterTest::paths()
{
    std::vector<KXCorePixelJob::RenderMode> modes;
    if (options().cpu)
        modes.push_back(kOnCPU);
    if (options().gpu)
        modes.push_back(kOnGPU);
    return modes;
}

testing::AssertionResult FilterTest::agree(const KXImagePtr& a, const KXImagePtr& b)
{
    return picturesMatch(a, b, options().tolerance, options().outliers, options().margin);
}

// Each render below starts from a new filter with new inputs, so that none finds what another has uploaded.

TEST_P(FilterTest, GPUEqualsCPU)
{
    const KXSharedPtrCpp<KXCoreImage> image = makeFilter()->outputImage();
    ASSERT_TRUE(image);
    if (options().gpu)
        EXPECT_TRUE(KXCoreImageUtils::imageCanUseGPU(image));
    // A row with a single path has nothing to compare here, and only shows that the filter gives
    // an image.
    if (options().cpu && options().gpu)
        EXPECT_TRUE(agree(renderImage(image, kOnGPU), renderImage(image, kOnCPU)));
}

TEST_P(FilterTest, TilesEqualTheWhole)
{
    for (const auto path : paths()) {
        const KXSharedPtrCpp<KXCoreImage> image = makeFilter()->outputImage();
        ASSERT_TRUE(image);
        // 96 is 2 x 41 + 14 and 72 is 2 x 29 + 14, so neither side of the default bounds is a
        // whole number of tiles.
        const KXImagePtr tiled = renderInTiles(image, path, kTileSize);
        EXPECT_TRUE(agree(tiled, renderImage(image, path))) << (path == kOnCPU ? "on the CPU" : "on the GPU");
    }
}

// A previewer draws tile by tile through its atlas, and the CPU cuts its work into bands of rows.
TEST_P(FilterTest, AtlasAndBandsEqualTheWhole)
{
    const KXSharedPtrCpp<KXCoreImage> image = makeFilter()->outputImage();
    ASSERT_TRUE(image);
    const _KXRectF extent = image->extent();
    if (options().gpu) {
        // The small tiles are set before the previewer is made, and last until the end of this
        // block, so they also hold for the whole render that it is compared with.
        const ScopedTileSize smallTiles(kAtlasTileSize);
        KXSharedPtrCpp<KXGPUTexture> texture;
        const KXCoreImageDesc* desc = image->rootDesc();
        ASSERT_OK(context()->createTexture({extent, desc->depth(), desc->numPlanes()}, texture.outRef()));
        KXCoreContext previewer;
        ASSERT_OK(previewer.initializeWithTexture(texture));
        previewer.updateRenderContext(context());
        previewer.setName("Previewer");
        // Source and target are the same rectangle, so nothing is scaled and the pictures can be
        // compared pixel by pixel.
        ASSERT_OK(previewer.drawImageFromRectToRect(image, extent, extent));
        KXImagePtr drawn;
        ASSERT_OK(context()->downloadTexture(texture, drawn.outRef()));
        EXPECT_TRUE(agree(drawn, renderImage(image, kOnGPU))) << "through the atlas";
    }
    if (options().cpu) {
        KXImagePtr oneBand;
        KXImagePtr bands;
        // The two calls differ only in the argument after the path: 1 for the reference, 0 for the
        // picture cut into bands.
        ASSERT_OK(KXCoreContext::createKXImageFromRect(image, extent, kKXCoreFilterPathCPU, 1, nullptr, oneBand));
        ASSERT_OK(KXCoreContext::createKXImageFromRect(image, extent, kKXCoreFilterPathCPU, 0, nullptr, bands));
        EXPECT_TRUE(agree(bands, oneBand)) << "in bands";
    }
}

TEST_P(FilterTest, CopyAndReloadedArchiveRenderAlike)
{
    const KXSharedPtrCpp<KXCoreFilter> filter = makeFilter();
    const KXSharedPtrCpp<KXCoreFilter> duplicate = filter->makeCopy();
    EXPECT_TRUE(*duplicate == *filter);

    CFMutableDictionaryPtr info;
    ASSERT_OK(filter->createInfo(info));
    // The settings pass through their written XML form and back, so a value that doesn't survive
    // as text shows up as a difference.
    const CFDataPtr archive = CFPropertyListWrite(info.get(), kCFPropertyListXMLFormat_v1_0);
    ASSERT_TRUE(archive);
    // `create` supplies the inputs and whatever no archive holds, but leaves the initial
    // parameters. The row's values can therefore only come from `loadInfo`.
    const KXSharedPtrCpp<KXCoreFilter> reloaded = GetParam().create();
    ASSERT_OK(reloaded->loadInfo(CFCast<CFDictionary>(CFPropertyListRead(archive).get())));

    // One path is enough, since the question is whether the settings arrive. The same settings on
    // the same path should give the same picture, so the row's own tolerance isn't used below.
    const auto path = paths().front();
    const KXImagePtr expected = renderImage(filter->outputImage(), path);
    EXPECT_TRUE(picturesMatch(renderImage(duplicate->outputImage(), path).get(), expected)) << "the copy";
    EXPECT_TRUE(picturesMatch(renderImage(reloaded->outputImage(), path).get(), expected)) << "the archive";
}

TEST_P(FilterTest, EachParameterChangesThePicture)
{
    const KXSharedPtrCpp<KXCoreFilter> filter = makeFilter();
    const CFMutableDictionaryPtr attributes = filter->attributes();
    // A helper pass that lists no attributes has no parameters to try.
    if (!attributes)
        return;
    for (const auto path : paths()) {
        const KXImagePtr before = renderImage(filter->outputImage(), path);
        for (const CFDictionaryRef entry : attributes->get<std::vector<CFDictionaryRef>>(kKXFilterParams)) {
            // An entry that names no parameter can't be set.
            const CFStringRef key = entry->get<CFStringRef>(kKXFilterParameterName);
            const std::vector<CFTypePtr> values = alternativesTo(filter->parameter(key), entry);
            // Passes over kinds of parameter with nothing to try, and those that the row lists as
            // inert.
            if (!key || values.empty() || std::ranges::any_of(options().inertParams, std::bind_front(CFEqual, key)))
                continue;

            // A value that makes the filter step aside shows nothing about what it draws.
            const auto changesPicture = [&](const CFTypePtr& value) {
                // Each value is set on a copy, so `filter` keeps the row's values and one
                // parameter at a time differs from `before`.
                const KXSharedPtrCpp<KXCoreFilter> changed = filter->makeCopy();
                changed->setParameter(key, value);
                const KXSharedPtrCpp<KXCoreImage> image = changed->outputImage();
                // An output that is the input image itself means that the filter stepped aside.
                // With a single value to try, as for a switch, that may be the very change to see,
                // so it is then compared like the others.
                if (image == changed->inputImage() && values.size() > 1)
                    return false;
                return maxDifference(renderImage(image, path).get(), before) > kVisibleChange;
            };
            // One value with a visible effect is enough. The others may well look like the present
            // one, as when the parameter already sits at an end of its range.
            EXPECT_TRUE(std::ranges::any_of(values, changesPicture))
                << key->toStdString() << " changes nothing on the " << (path == kOnCPU ? "CPU" : "GPU");
        }
    }
}

TEST_P(FilterTest, EndsOfTheRangesGiveFinitePixels)
{
    const CFMutableDictionaryPtr attributes = makeFilter()->attributes();
    if (!attributes)
        return;
    for (const CFDictionaryRef entry : attributes->get<std::vector<CFDictionaryRef>>(kKXFilterParams)) {
        const CFStringRef key = entry->get<CFStringRef>(kKXFilterParameterName);
        if (!key)
            continue;
        for (const CFTypePtr& end : endsOfRange(entry)) {
            SCOPED_TRACE(KXUtilsFormat("%s = %g", key->toStdString().c_str(), CFRead<double>(end).value_or(0)));
            // A new filter for each end, so that only this parameter has left the row's values.
            const KXSharedPtrCpp<KXCoreFilter> filter = makeFilter();
            filter->setParameter(key, end);
            const KXSharedPtrCpp<KXCoreImage> image = filter->outputImage();
            ASSERT_TRUE(image);

            // The middle is enough of an image that has been blown up.
            const _KXPointF center = KXRectFCenter(image->extent());
            // An extent of 96 by 72 stays whole, while one of 5000 by 5000 is cut to the 256 by
            // 256 pixels at its centre. An empty extent leaves an empty rectangle, which neither
            // path renders.
            const _KXRectF rect = KXRectFIntersect(image->extent(), {center.x - 128, center.y - 128, 256, 256});
            if (options().cpu && !KXRectFEmpty(rect))
                renderImage(image, kOnCPU, rect);
            if (options().gpu && !KXRectFEmpty(rect)) {
                // The check is a filter pass behind the tested one, so it reads the pixels on the
                // GPU before they are downloaded. Its marks must equal a newly made image of the
                // same size.
                FindNonFinite finder;
                finder.setInputImage(image);
                const KXImagePtr marks = renderImage(finder.outputImage(), kOnGPU, rect);
                ASSERT_TRUE(marks);
                EXPECT_TRUE(picturesMatch(marks, KXImageMake(marks->bounds(), 16, marks->planes()).get()));
            }
        }
    }
}

// Without this, googletest reports a failure in a program that links these tests and gives them no
// rows.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(FilterTest);

void expectRefusals(const std::vector<FilterRefusal>& rows)
{
    for (const auto& row : rows) {
        // All rows run within one test, so the trace tells which filter and which call failed.
        SCOPED_TRACE(testing::Message() << row.filter << ": " << row.what);
        // The filter is a temporary that lives until the call has answered. No row sees what an
        // earlier call left behind.
        EXPECT_EQ(row.call(*row.make()), row.code);
    }
}
