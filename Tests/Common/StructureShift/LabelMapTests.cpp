/*
 * Checks the functions that work on label maps: resizing a map, marking a band along its seams,
 * and filling a hole by copying pixels from shifted places. The tests build tiny images from lists
 * of numbers, call one function and compare its output with results worked out by hand. Map values
 * count from one, with zero for no label, while the shift lists and remap tables are indexed from
 * zero. The last test covers sample widths the functions must refuse.
 */
#include "Common/StructureShift/KXStructureShiftLabelMaps.h"
#include "Platform/Core/KXImageAccess.h"
#include "Tests/Support/TestPictures.h"
#include "Tests/Support/TestSupport.h"

#include <functional>

namespace {

// Values fill the plane row by row and may not outnumber its pixels; with none given the tests
// count on a plane of zeros. A depth other than 8 is written as 16-bit samples, so a 32-bit plane
// has to be made without values.
KXImagePtr plane(int width, int height, int depth, const std::vector<int>& values = {})
{
    __KXImage* image = nullptr;
    // gtest's fatal assertions need a function that returns void, so a failed creation is only
    // recorded here and the helper goes on.
    EXPECT_OK(KXImageCreateWithParams2({0, 0, width, height}, depth, 1, kKXColorSpaceTypeGray, 0,
                                       kKXImageDataSourceMemory, &image));
    KXImagePtr held = KXImagePtr::adopt(image);
    for (size_t i = 0; i < values.size(); ++i) {
        // At width 4, value 6 lands at x = 6 % 4 = 2 and y = 6 / 4 = 1.
        const int x = int(i) % width, y = int(i) / width;
        if (depth == 8)
            *held->pixel<uint8_t>(x, y) = uint8_t(values[i]);
        else
            *held->pixel<uint16_t>(x, y) = uint16_t(values[i]);
    }
    return held;
}

// Widens either depth to int, so one expected list serves both.
int sample(const __KXImage* image, int x, int y)
{
    return image->depth() == 8 ? *image->pixel<uint8_t>(x, y) : *image->pixel<uint16_t>(x, y);
}

// Draws marked cells as # and the rest as dots, breaking the line after each full row: at width 11
// the first break follows cell 10. A failed comparison then shows the band's shape.
std::string bandText(const std::vector<uint8_t>& band, int width)
{
    std::string text;
    for (size_t i = 0; i < band.size(); ++i)
        text += std::string(band[i] ? "#" : ".") + ((int(i) + 1) % width == 0 ? "\n" : "");
    return text;
}

} // namespace

TEST(StructureShiftLabelMaps, UpsampleReadsTheNearestSourceAndRemapsEveryWidth)
{
    for (int from : {8, 16}) {
        for (int to : {8, 16}) {
            const KXImagePtr source = plane(2, 2, from, {1, 2, 0, 3});
            const KXImagePtr destination = plane(4, 4, to);
            // A source value v becomes table[v - 1] + 1, and 0 stays 0. With {4, 0, 2}, 1 becomes
            // 5, 2 becomes 1 and 3 stays 3, each covering a 2 by 2 block of the destination.
            ASSERT_OK(KXStructureShiftUpsampleLabelMap(source, {4, 0, 2}, destination));
            const std::vector<int> expected = {5, 5, 1, 1, 5, 5, 1, 1, 0, 0, 3, 3, 0, 0, 3, 3};
            for (int i = 0; i < 16; ++i)
                EXPECT_EQ(sample(destination, i % 4, i / 4), expected[size_t(i)]) << from << " " << to << " " << i;

            // Shrinking works too: the single pixel reads the source's top-left 1, which maps to
            // 5.
            const KXImagePtr half = plane(1, 1, to);
            ASSERT_OK(KXStructureShiftUpsampleLabelMap(source, {4, 0, 2}, half));
            EXPECT_EQ(sample(half, 0, 0), 5);
        }
    }
    const KXImagePtr source = plane(2, 1, 8, {1, 3});
    const KXImagePtr narrow = plane(2, 1, 8), wide = plane(2, 1, 16);
    // The source holds a 3, so a table of two entries is too short. A negative entry is refused,
    // and entry 255 would be written as 256, which 8 bits can't hold but 16 bits can.
    EXPECT_EQ(KXStructureShiftUpsampleLabelMap(source, {0, 1}, narrow), kKXErrBadParam);
    EXPECT_EQ(KXStructureShiftUpsampleLabelMap(source, {0, 1, -1}, narrow), kKXErrBadParam);
    EXPECT_EQ(KXStructureShiftUpsampleLabelMap(source, {0, 1, 255}, narrow), kKXErrBadParam);
    ASSERT_OK(KXStructureShiftUpsampleLabelMap(source, {0, 1, 255}, wide));
    EXPECT_EQ(sample(wide, 1, 0), 256);
}

TEST(StructureShiftLabelMaps, SeamBandGrowsFromSeamsThroughTheHoleOnly)
{
    // A 9 by 5 hole inside a 11 by 7 image, split into two labels at column 5.
    std::vector<int> hole(77, 0), labels(77, 0);
    for (int y = 1; y < 6; ++y)
        for (int x = 1; x < 10; ++x) {
            hole[size_t(y * 11 + x)] = 255;
            labels[size_t(y * 11 + x)] = x < 5 ? 1 : 2;
        }
    const KXImagePtr mask = plane(11, 7, 8, hole), map = plane(11, 7, 16, labels);
    std::vector<uint8_t> band;
    // At radius 0 a hole pixel is marked when it touches a different label, and the zeros around
    // the hole count as one. That gives the hole's outline and both sides of the seam, columns 4
    // and 5.
    ASSERT_OK(KXStructureShiftMarkSeamBand(mask, map, 0, &band));
    EXPECT_EQ(bandText(band, 11), "...........\n"
                                  ".#########.\n"
                                  ".#..##...#.\n"
                                  ".#..##...#.\n"
                                  ".#..##...#.\n"
                                  ".#########.\n"
                                  "...........\n");
    // One step of growth leaves only column 7 of row 3 unmarked: the nearest marks, in columns 5
    // and 9 and rows 1 and 5, are all two pixels away.
    ASSERT_OK(KXStructureShiftComputeRefineBand(mask, map, 1, band));
    EXPECT_EQ(bandText(band, 11), "...........\n"
                                  ".#########.\n"
                                  ".#########.\n"
                                  ".######.##.\n"
                                  ".#########.\n"
                                  ".#########.\n"
                                  "...........\n");
    // However large the radius, the band stays inside the hole, which has 9 * 5 = 45 pixels.
    ASSERT_OK(KXStructureShiftMarkSeamBand(mask, map, 100000, &band));
    EXPECT_EQ(std::count(band.begin(), band.end(), 1), 45);
    // The map still has its seam, but nothing is marked without a hole. The vector comes in with
    // 45 marks, so the call must also clear old ones.
    const KXImagePtr noHole = plane(11, 7, 16);
    ASSERT_OK(KXStructureShiftMarkSeamBand(noHole, map, 3, &band));
    EXPECT_EQ(std::count(band.begin(), band.end(), 1), 0);
}

TEST(StructureShiftLabelMaps, StrictMontageCopiesValidSourcesAndRefusesTheRest)
{
    const KXImagePtr image = makeTestPicture({0, 0, 8, 6}, {.depth = 16, .planes = 4});
    std::vector<int> hole(48, 0), labels(48, 0);
    for (int y = 2; y < 4; ++y)
        for (int x = 3; x < 5; ++x) {
            hole[size_t(y * 8 + x)] = 1;
            labels[size_t(y * 8 + x)] = x == 3 ? 1 : 2;
        }
    // Label n picks entry n - 1. Label 1 moves column 3 to column 0, and label 2 is the zero
    // shift, which is accepted in the hole and leaves column 4 as it was.
    const KXStructureShiftLabelList shifts = {{-3, 0}, {0, 0}, {-1, 0}, {0, -3}, {20, 0}};
    const KXImagePtr mask = plane(8, 6, 8, hole);
    auto run = [&](const std::vector<int>& values) {
        KXImagePtr output;
        EXPECT_OK(KXImageCreateCopy(image, output.out()));
        const KXImagePtr map = plane(8, 6, 8, values);
        const int status = KXStructureShiftComposeMontage(image, mask, shifts, map, output);
        // The label check must accept exactly the maps that the montage accepts, so every run
        // compares the two answers.
        EXPECT_EQ(KXStructureShiftCheckLabelMap(mask, shifts, map), status == kKXNoError);
        return std::make_pair(status, output);
    };
    const auto [status, output] = run(labels);
    ASSERT_OK(status);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x) {
            const bool filled = hole[size_t(y * 8 + x)] && x == 3;
            const uint16_t* want = image->pixel<uint16_t>(filled ? 0 : x, y);
            const uint16_t* got = output->pixel<uint16_t>(x, y);
            for (int p = 0; p < 3; ++p)
                EXPECT_EQ(got[p], want[p]) << x << "," << y;
            EXPECT_EQ(got[3], image->pixel<uint16_t>(x, y)[3]) << "alpha is never copied";
        }
    for (int bad : {0, 3, 4, 5, 6}) { // none, onto the hole, off the top, off the side, beyond the list
        std::vector<int> values = labels;
        // Only the pixel at (4, 2) changes, so a single bad label is enough to refuse the map.
        // Label 3 reads (3, 2) in the hole, label 4 row -1, label 5 column 24, and label 6 has no
        // entry in the list of five.
        values[size_t(2 * 8 + 4)] = bad;
        EXPECT_EQ(run(values).first, kKXErrBadParam) << bad;
    }
}

TEST(StructureShiftLabelMaps, PointMontageScalesCoarseShiftsAndSkipsUnusableOnes)
{
    const KXImagePtr image = makeTestPicture({0, 0, 16, 8}, {.depth = 8, .planes = 3});
    std::vector<int> hole(128, 0);
    for (int y = 0; y < 8; ++y)
        for (int x = 8; x < 16; ++x)
            hole[size_t(y * 16 + x)] = 65535;
    const KXImagePtr mask = plane(16, 8, 16, hole);
    // A map a quarter of the size: its right half says "two map pixels left", which is 8 image pixels left; the
    // bottom-right map pixel points beyond the image, and one is unlabelled.
    const KXImagePtr map = plane(4, 2, 8, {0, 0, 1, 1, 0, 0, 2, 0});
    KXImagePtr output;
    ASSERT_OK(KXImageCreateCopy(image, output.out()));
    // The image is four times the map's size, so {-2, 0} becomes 8 pixels left and {5, 0} becomes
    // 20 right, past the last column. Unlike the strict montage, this one skips such pixels and
    // unlabelled ones, leaves the output as it was there and still succeeds.
    ASSERT_OK(KXStructureShiftComposeScaledMontage(image, mask, {{-2, 0}, {5, 0}}, map, output));
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x) {
            const bool moved = x >= 8 && (y < 4 || false);
            EXPECT_EQ(std::memcmp(output->pixel(x, y), image->pixel(moved ? x - 8 : x, y), 3), 0) << x << "," << y;
        }
    // A label with no entry in the list is still an error: the map holds a 2 and the list has one
    // shift.
    EXPECT_EQ(KXStructureShiftComposeScaledMontage(image, mask, {{-2, 0}}, map, output), kKXErrBadParam);
}

// Images of 32-bit samples can be made, but the kernels have instances for 8- and 16-bit samples only: read through
// either, a float's bytes would be taken for labels or mask values and a float output written in part. Each row gives
// one kernel a 32-bit image in one place, and the kernel refuses it before it reads a pixel.
TEST(StructureShiftLabelMaps, KernelsRefuseSampleWidthsTheyHaveNoInstanceFor)
{
    const _KXRect bounds {0, 0, 4, 3};
    const KXImagePtr image = makeTestPicture(bounds, {.depth = 8, .planes = 3});
    const KXImagePtr wideImage = makeTestPicture(bounds, {.depth = 32, .planes = 3});
    const KXImagePtr mask = plane(4, 3, 8, std::vector<int>(12, 255)), wideMask = plane(4, 3, 32);
    const KXImagePtr labels = plane(4, 3, 8, std::vector<int>(12, 1)), wideLabels = plane(4, 3, 32);
    const KXStructureShiftLabelList shifts = {{0, 0}};
    const std::vector<_KXPoint> points = {{0, 0}};
    // Gives a call its own output to write, in the format of its input. The temporary lives until
    // the call's full expression ends, so passing its raw pointer is valid.
    auto copyOf = [](const KXImagePtr& from) {
        KXImagePtr copy;
        EXPECT_OK(KXImageCreateCopy(from, copy.out()));
        return copy;
    };
    std::vector<uint8_t> band;
    const struct {
        const char* input;
        // The label check returns a bool, so its rows turn false into the format error and the
        // loop can compare one status throughout.
        std::function<int()> call;
    } rows[] = {
        {"a montage of a 32-bit image",
         [&] { return KXStructureShiftComposeMontage(wideImage, mask, shifts, labels, copyOf(wideImage).get()); }},
        {"a montage through a 32-bit mask",
         [&] { return KXStructureShiftComposeMontage(image, wideMask, shifts, labels, copyOf(image).get()); }},
        {"a montage from a 32-bit label map",
         [&] { return KXStructureShiftComposeMontage(image, mask, shifts, wideLabels, copyOf(image).get()); }},
        {"a label check through a 32-bit mask",
         [&] { return KXStructureShiftCheckLabelMap(wideMask, shifts, labels) ? kKXNoError : kKXErrBadFormat; }},
        {"a label check of a 32-bit label map",
         [&] { return KXStructureShiftCheckLabelMap(mask, shifts, wideLabels) ? kKXNoError : kKXErrBadFormat; }},
        {"a scaled montage of a 32-bit image",
         [&] {
             return KXStructureShiftComposeScaledMontage(wideImage, mask, points, labels, copyOf(wideImage).get());
         }},
        {"a scaled montage through a 32-bit mask",
         [&] { return KXStructureShiftComposeScaledMontage(image, wideMask, points, labels, copyOf(image).get()); }},
        {"a scaled montage from a 32-bit label map",
         [&] { return KXStructureShiftComposeScaledMontage(image, mask, points, wideLabels, copyOf(image).get()); }},
        {"an upsampling of a 32-bit label map",
         [&] { return KXStructureShiftUpsampleLabelMap(wideLabels, {0}, labels); }},
        {"an upsampling into a 32-bit label map",
         [&] { return KXStructureShiftUpsampleLabelMap(labels, {0}, copyOf(wideLabels).get()); }},
        {"a seam band through a 32-bit mask", [&] { return KXStructureShiftMarkSeamBand(wideMask, labels, 2, &band); }},
        {"a seam band of a 32-bit label map", [&] { return KXStructureShiftMarkSeamBand(mask, wideLabels, 2, &band); }},
    };
    for (const auto& row : rows)
        EXPECT_EQ(row.call(), kKXErrBadFormat) << row.input;
    // The same calls at a width they know are accepted: each row's refusal is the width's alone.
    EXPECT_OK(KXStructureShiftComposeMontage(image, mask, shifts, labels, copyOf(image).get()));
    // Needs labels to still hold its ones, although one row above passes it directly as the
    // destination of an upsampling.
    EXPECT_TRUE(KXStructureShiftCheckLabelMap(mask, shifts, labels));
    EXPECT_OK(KXStructureShiftComposeScaledMontage(image, mask, points, labels, copyOf(image).get()));
}
