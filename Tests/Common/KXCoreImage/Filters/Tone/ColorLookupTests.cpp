/*
 * Tests two filters that remap colours: one looks them up in a CUBE file, the other shifts a
 * selected range of hues. The table tests write small files from known functions into the
 * product's support folders, point a filter at them by category and name, and compare the rendered
 * pixels with the function itself. Other tests cover when the file is read, which names are
 * refused, which assets are reported and how incomplete archives load. The last one checks the
 * angles and shifts handed to the colour engine.
 */
#include "Common/Components/KXCoreStackAsset.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterColorTable.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterEditColor.h"
#include "Platform/Core/KXImageAccess.h"
#include "Platform/Foundation/CFURL.h"
#include "Platform/Rawlix/Color/KXRaw3DLut.h"
#include "Tests/Support/FilterTest.h"

#include <QFile>

#include <glm/vec3.hpp>

#include <functional>

namespace {

// The folder writeCube writes into and the category useTable gives the filter; the two must agree
// or the table is not found.
constexpr CFStringRef kCategory = CFSTR("Tests");

/// A colour map that treats each channel differently, so that a table read in the wrong order shows.
glm::vec3 skewed(glm::vec3 c)
{
    // For inputs from 0 to 1 every output stays between 0 and 0.9, so nothing is clipped. (0.1,
    // 0.6, 0.3) gives (0.62, 0.27, 0.33).
    return {0.2f + 0.7f * c.g, 0.9f * c.b, 0.1f + 0.5f * c.r + 0.3f * c.g};
}

/// Writes a CUBE file, whose red index varies fastest, into the colour tables of the user or of the product.
void writeCube(CFStringRef name, int size, const std::function<glm::vec3(glm::vec3)>& map, bool user = true)
{
    CFURLRef url = nullptr;
    ASSERT_OK(KXProductGetSupportFileUrlCopy(KXProductGetProduct(kKXProductPriskEffects), user,
                                             kKXProductSupportColorTables, kCategory, name, true, &url));
    // The call above returns a URL the caller owns; adopting it releases it when the function
    // ends.
    const CFURLPtr file = CFURLPtr::adopt(url);
    QByteArray text = "TITLE \"test\"\nLUT_3D_SIZE " + QByteArray::number(size) + "\n";
    // Red must be the innermost loop, since the format stores no indices and the position of a
    // line alone says which lattice point it belongs to.
    for (int b = 0; b < size; ++b) {
        for (int g = 0; g < size; ++g) {
            for (int r = 0; r < size; ++r) {
                // Spreads the indices over 0 to 1: size 5 gives steps of 0.25. The size must be at
                // least 2, or this divides by zero.
                const glm::vec3 c = map(glm::vec3(r, g, b) / float(size - 1));
                text += QByteArray::number(c.r, 'f', 6) + ' ' + QByteArray::number(c.g, 'f', 6) + ' '
                      + QByteArray::number(c.b, 'f', 6) + '\n';
            }
        }
    }
    QFile out(file->path());
    // A failed assertion leaves only this helper, and the test that called it runs on.
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    // The file is flushed and closed when `out` goes out of scope, so it is complete before a
    // filter reads it.
    out.write(text);
}

void useTable(KXCoreFilterColorTable& filter, CFStringRef name)
{
    writeCube(name, 5, skewed);
    filter.setCategoryName(kCategory);
    filter.setTableName(name);
    filter.setUserTable(true);
}

} // namespace

// The EditColor selection runs from 300 up through 0 to 60, so its minimum is larger than its
// maximum and the range wraps round the hue circle. In the case without a file no table is loaded,
// and switching between the user's and the shared folder therefore changes nothing.
INSTANTIATE_FILTER_TESTS(
    ColorLookup,
    filterCase<KXCoreFilterColorTable>("ColorTable", {{kKXColorTableContrast, 0.3f}, {kKXColorTableSaturation, 0.2f}},
                                       {.translucent = true},
                                       [](KXCoreFilterColorTable& filter) { useTable(filter, CFSTR("Skewed.cube")); }),
    filterCase<KXCoreFilterColorTable>("ColorTableWithoutFile", {{kKXColorTableContrast, -0.4f}},
                                       {.planes = 3, .inertParams = {kKXColorTableUser}}),
    filterCase<KXCoreFilterEditColor>("EditColor",
                                      {{kKXEditColorSelectedRgbPoint, _KXVec3F {0.9f, 0.3f, 0.2f}},
                                       {kKXEditColorHueShift, 40.0f},
                                       {kKXEditColorSaturationShift, 30.0f},
                                       {kKXEditColorLightnessShift, -20.0f},
                                       {kKXEditColorSmoothness, 0.7f},
                                       {kKXEditColorHueSelectedMax, 60.0f},
                                       {kKXEditColorHueSelectedMin, 300.0f},
                                       {kKXEditColorSaturationMin, 0.2f},
                                       {kKXEditColorSaturationMax, 0.9f}},
                                      {.inertParams = {kKXEditColorStyle, kKXEditColorRgbPointCount}}));

using ColorTable = RenderTest;

TEST_F(ColorTable, ReadsACubeFileRedFastestAndInterpolatesBetweenItsPoints)
{
    KXCoreFilterColorTable filter;
    useTable(filter, CFSTR("Direct.cube"));
    const KXImagePtr pixels = KXImageMake({0, 0, 4, 1}, 32, 4);
    // With lattice points every 0.25, most of these values fall between points and need
    // interpolation, while the second colour sits exactly on them.
    const std::array<glm::vec3, 4> colors {glm::vec3(0.1f, 0.6f, 0.3f), glm::vec3(1, 0, 0.5f),
                                           glm::vec3(0.33f, 0.9f, 1), glm::vec3(0.05f, 0.05f, 0.8f)};
    for (int x = 0; x < 4; ++x)
        KXImageSetPixel(pixels, x, 0, {colors[x].r, colors[x].g, colors[x].b, 0.5f});
    filter.setInputImage(KXCoreImage::imageFromKXImage(pixels).get());

    // Trilinear interpolation is exact for an affine map.
    for (const auto path : {kOnCPU, kOnGPU}) {
        const KXImagePtr result = renderImage(filter.outputImage(), path);
        ASSERT_TRUE(result);
        for (int x = 0; x < 4; ++x) {
            const _KXVec4F pixel = KXImageGetPixel(result, x, 0);
            const glm::vec3 expected = skewed(colors[x]);
            EXPECT_NEAR(pixel.x, expected.r, 2e-3) << x;
            EXPECT_NEAR(pixel.y, expected.g, 2e-3) << x;
            EXPECT_NEAR(pixel.z, expected.b, 2e-3) << x;
            // Alpha must come through unchanged, and it must not scale the colours either: they
            // are compared with the map of the full colour.
            EXPECT_NEAR(pixel.w, 0.5f, 2e-3) << x;
        }
    }
}

// A colour a little outside 0 to 1 is carried on from the nearest cell of the lattice, alike on both paths; beyond the
// last lattice point the table's face holds.
TEST_F(ColorTable, CarriesColoursOutsideTheTableOnFromTheNearestCell)
{
    KXCoreFilterColorTable filter;
    useTable(filter, CFSTR("Outside.cube"));
    const KXImagePtr pixels = KXImageMake({0, 0, 2, 1}, 32, 4);
    KXImageSetPixel(pixels, 0, 0, {-0.1f, 0.5f, 0.5f, 1});
    KXImageSetPixel(pixels, 1, 0, {1.5f, 0.5f, 0.5f, 1});
    filter.setInputImage(KXCoreImage::imageFromKXImage(pixels).get());
    for (const auto path : {kOnCPU, kOnGPU}) {
        SCOPED_TRACE(path == kOnCPU ? "on the CPU" : "on the GPU");
        const KXImagePtr result = renderImage(filter.outputImage(), path);
        ASSERT_TRUE(result);
        // Red feeds only the blue output, so that channel tells the cases apart. At -0.1 the
        // continued cell gives 0.2, where clamping to 0 would give 0.25. At 1.5 the held face
        // gives 0.75, where continuing would give 1.0.
        EXPECT_NEAR(KXImageGetPixel(result, 0, 0).z, skewed({-0.1f, 0.5f, 0.5f}).b, 2e-3);
        EXPECT_NEAR(KXImageGetPixel(result, 1, 0).z, skewed({1, 0.5f, 0.5f}).b, 2e-3);
    }
}

TEST_F(ColorTable, ReadsTheFileOnlyWhenItsNameChanges)
{
    KXCoreFilterColorTable filter;
    useTable(filter, CFSTR("Changing.cube"));
    filter.setInputImage(makeTestImage({0, 0, 16, 16}).get());
    // This render makes the filter load the table, before the file changes on disk.
    const KXImagePtr first = renderImage(filter.outputImage(), kOnCPU);

    // Replaces the contents under the same name. Setting that name again is no change, so the
    // filter must keep the table it has already read.
    writeCube(CFSTR("Changing.cube"), 2, [](glm::vec3 c) { return 1.0f - c; });
    filter.setTableName(CFSTR("Changing.cube"));
    EXPECT_TRUE(picturesMatch(renderImage(filter.outputImage(), kOnCPU).get(), first));

    // The shared folder has no such table: the picture passes through.
    filter.setUserTable(false);
    EXPECT_EQ(filter.outputImage().get(), filter.inputImage());
}

TEST_F(ColorTable, KeepsNamesFromDocumentsInsideItsFolders)
{
    // The file really exists, and the first name below would lead to it from the category folder.
    // An untouched picture therefore means that the name was refused, not that nothing was found.
    writeCube(CFSTR("Inside.cube"), 2, [](glm::vec3 c) { return 1.0f - c; });
    for (const CFStringRef name : {CFSTR("../Tests/Inside.cube"), CFSTR("/etc/passwd"), CFSTR("..")}) {
        KXCoreFilterColorTable filter;
        filter.setCategoryName(kCategory);
        filter.setUserTable(true);
        filter.setTableName(name);
        filter.setInputImage(makeTestImage({0, 0, 8, 8}).get());
        EXPECT_EQ(filter.outputImage().get(), filter.inputImage()) << name->toQString().toStdString();
    }
}

TEST(ColorTableAssets, NameTheTableAndWhetherItIsFactoryContent)
{
    KXCoreFilterColorTable filter;
    std::vector<t_KXCoreStackAsset> assets;
    // Each call appends to the list, so the first entry describes the default shared table and the
    // second the same table as a user's own.
    filter.requiredAssets(assets);
    filter.setUserTable(true);
    filter.requiredAssets(assets);
    ASSERT_EQ(assets.size(), 2u);
    EXPECT_EQ(assets[0].factory, 1);
    EXPECT_EQ(assets[0].type, kKXProductSupportColorTables);
    // The asset name joins category and table name, here the filter's defaults.
    EXPECT_EQ(assets[0].name, QStringLiteral("Color Pop/Blues.cube"));
    EXPECT_EQ(assets[1].factory, 0);
}

TEST(ColorTableArchive, CompletesAnArchiveWithoutTheToneControls)
{
    KXCoreFilterColorTable filter;
    // A value set before loading shows that the archive replaces the old state: a contrast missing
    // from it becomes a stored 0 and does not stay at 0.5.
    filter.setContrast(0.5f);
    CFMutableDictionaryPtr info = CFDictionary::make({{kKXColorTableName, "Old.cube"}});
    ASSERT_OK(filter.loadInfo(info.get()));
    EXPECT_TRUE(filter.hasParam(kKXColorTableContrast));
    EXPECT_EQ(filter.contrast(), 0);
    EXPECT_EQ(filter.saturation(), 0);
}

TEST(EditColor, HandsTheEngineHueAnglesAroundTheCentre)
{
    struct Case {
        float center, min, max, negative, positive;
    };
    // The limits become signed offsets from the centre, taken the short way round. For centre 350
    // the minimum 330 gives -20, and the maximum 10 gives -340, which wraps to 20. A minimum equal
    // to the centre gives 0.
    for (const Case& c : {Case {0, 340, 20, -20, 20}, Case {350, 330, 10, -20, 20}, Case {10, 350, 30, -20, 20},
                          Case {40, 40, 50, 0, 10}}) {
        KXCoreFilterEditColor filter;
        filter.setHueSelectedCenter(c.center);
        filter.setHueSelectedMin(c.min);
        filter.setHueSelectedMax(c.max);
        filter.setHueShift(30);
        filter.setLightnessShift(12);
        const KRColorShift shift = filter.getColorShiftForColorEngine();
        EXPECT_EQ(shift.hueAngleNegative, c.negative) << c.center;
        EXPECT_EQ(shift.hueAnglePositive, c.positive) << c.center;
        // The engine counts hue the other way, so the sign flips, while lightness passes through
        // as the value shift unchanged.
        EXPECT_EQ(shift.hueShift, -30);
        EXPECT_EQ(shift.valueShift, 12);
        // No colour was selected here, so this is the red of the filter's default selection, on a
        // scale that reaches 255.
        EXPECT_EQ(shift.selectedRed, 255);
    }
}
