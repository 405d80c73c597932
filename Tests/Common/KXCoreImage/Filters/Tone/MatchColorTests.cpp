/*
 * Checks how a colour table is built from a pair of pictures, how the match filter takes or
 * refuses such a table, and how the restore filter passes its own strengths on to a match. Static
 * functions of the match filter fill a data block and a dimension, and a filter needs both before
 * it changes the photo. Two setup helpers do this for the shared filter cases, while the other
 * tests read the table's entries directly or compare the picture that comes out. A filter that
 * can't use its table hands back its input image itself, so several tests compare pointers and not
 * pixels.
 */
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterColorEnhancer.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterMatchColor.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterRestore.h"
#include "Platform/Core/KXImageAccess.h"
#include "Tests/Support/FilterTest.h"

namespace {

// The origin is off zero, and negative in y, so that code which takes a picture to start at 0, 0
// would show. The pixels run from x 37 to 132 and from y -21 to 50.
constexpr _KXRect kBounds {37, -21, 96, 72};

/// Restores the first test picture towards the second.
void matchToSecondPicture(KXCoreFilterMatchColor& filter)
{
    const KXImagePtr image = makeTestPicture(kBounds);
    // The reference has the same bounds as the image, because the restore compares the two where
    // they overlap and gives no table when they don't.
    const KXImagePtr reference = makeTestPicture(kBounds, {.variant = 1});
    CFDataPtr data;
    int dimension = 0;
    ASSERT_OK(KXCoreFilterMatchColor::createMatchColorRestore(image, reference, data, dimension));
    filter.setColorData(data.get());
    filter.setColorDataDim(dimension);
}

const float* entries(const CFDataPtr& data)
{
    // The pointer is into the data's own block, so it holds only as long as the data does. An
    // entry is four floats, and callers step by 4 for each one.
    return reinterpret_cast<const float*>(data->bytes());
}

} // namespace

// The setup function at the end supplies the table, which the list of values doesn't hold. Without
// it the strengths would have nothing to act on and the photo would pass unchanged.
INSTANTIATE_FILTER_TESTS(MatchColor, filterCase<KXCoreFilterMatchColor>("Restored",
                                                                        {{kKXMatchColorContrast, 0.3f},
                                                                         {kKXMatchColorSaturation, -0.2f},
                                                                         {kKXMatchColorColor, 0.8f},
                                                                         {kKXMatchColorLuminosity, 0.6f}},
                                                                        {}, matchToSecondPicture));

TEST(MatchColorRestore, IsTheIdentityForAColourfulReferenceLikeTheImage)
{
    const KXImagePtr image = makeTestPicture(kBounds);
    CFDataPtr data;
    int dimension = 0;
    // The same picture is both image and reference, so the table has nothing to correct and should
    // give back the colour that each lattice point stands for.
    ASSERT_OK(KXCoreFilterMatchColor::createMatchColorRestore(image, image, data, dimension));
    ASSERT_EQ(dimension, 32);
    // A lattice of 32 steps a side has 32768 entries of four 4-byte floats, 524288 bytes in all.
    ASSERT_EQ(data->length(), 32 * 32 * 32 * 16);
    for (const auto& [r, g, b] : {std::tuple {0, 0, 0}, std::tuple {31, 5, 17}, std::tuple {12, 31, 31}}) {
        // Blue runs fastest and red slowest. For {31, 5, 17} the entry is 17 + 160 + 31744 =
        // 31921, which starts at float 127684. The three picks have unequal channels, so a table
        // with red and blue swapped would fail.
        const float* entry = entries(data) + (b + 32 * g + 1024 * r) * 4;
        // Lattice points run from 0 to 31, so dividing by 31 and not 32 puts the last one at
        // exactly 1.
        EXPECT_NEAR(entry[0], r / 31.0f, 1e-4);
        EXPECT_NEAR(entry[1], g / 31.0f, 1e-4);
        EXPECT_NEAR(entry[2], b / 31.0f, 1e-4);
        EXPECT_EQ(entry[3], 1);
    }
}

TEST(MatchColorRestore, TurnsEverythingGreyForAGreyReference)
{
    const KXImagePtr image = makeTestPicture(kBounds);
    const KXImagePtr reference = KXImageMake(kBounds, 16, 3);
    KXImageFillColor(reference, {0.4f, 0.4f, 0.4f, 1}, 0, 2);
    CFDataPtr data;
    int dimension = 0;
    ASSERT_OK(KXCoreFilterMatchColor::createMatchColorRestore(image, reference, data, dimension));
    // A step of 97 reads 338 of the 32768 entries. As it shares no factor with 32, the picks vary
    // in all three channels and don't stay on one face of the lattice.
    for (int entry = 0; entry < 32 * 32 * 32; entry += 97) {
        const float* color = entries(data) + entry * 4;
        // The channels are compared with each other and not with 0.4: the colour has to go, but
        // the test leaves open which grey comes out.
        EXPECT_NEAR(color[0], color[1], 2e-3) << entry;
        EXPECT_NEAR(color[1], color[2], 2e-3) << entry;
    }
}

// Two pictures that don't overlap, or a missing one, give no table.
TEST(MatchColorRestore, NeedsTheImagesToOverlap)
{
    const KXImagePtr image = KXImageMake({0, 0, 4, 4}, 8, 3);
    const KXImagePtr reference = KXImageMake({10, 10, 4, 4}, 8, 3);
    for (const auto& [first, second] :
         {std::pair(image.get(), reference.get()), {nullptr, reference.get()}, {image.get(), nullptr}}) {
        CFDataPtr data;
        // The 7 is a marker: finding it unchanged afterwards shows that a refused call leaves the
        // dimension as the caller had it.
        int dimension = 7;
        EXPECT_EQ(KXCoreFilterMatchColor::createMatchColorRestore(first, second, data, dimension), kKXErrBadParam);
        EXPECT_FALSE(data);
        EXPECT_EQ(dimension, 7);
    }
}

TEST(MatchColorEngine, MatchesAReferenceOfAnotherSize)
{
    const KXImagePtr image = makeTestPicture(kBounds);
    // The reference ends at x 19 and the image begins at x 37, so they share no pixel. Unlike the
    // restore, this match needs no overlap.
    const KXImagePtr reference = makeTestPicture({0, 0, 20, 13}, {.variant = 1});
    CFDataPtr data;
    int dimension = 0;
    ASSERT_OK(KXCoreFilterMatchColor::createMatchColorData(image, reference, data, dimension));
    ASSERT_GT(dimension, 1);
    // The dimension is widened before it is multiplied, so the product is worked out in size_t and
    // not in int.
    EXPECT_EQ(size_t(data->length()), size_t(dimension) * dimension * dimension * 16);
    // A missing reference is bad data here, where the restore reports a bad parameter.
    EXPECT_EQ(KXCoreFilterMatchColor::createMatchColorData(image, nullptr, data, dimension), kKXErrBadData);
}

using MatchColor = RenderTest;

TEST_F(MatchColor, PassesThePhotoWithoutData)
{
    KXCoreFilterMatchColor filter;
    filter.setInputImage(makeTestImage(kBounds).get());
    filter.setContrast(0.5f);
    EXPECT_EQ(filter.outputImage().get(), filter.inputImage());
}

// Stored data that doesn't hold the table that its dimension says, which the lookups would read past, or a dimension
// that gives no lattice, is refused with 1006: the photo passes through on both paths.
TEST_F(MatchColor, RefusesWhatItCannotTake)
{
    struct Row {
        const char* name;
        size_t bytes;
        int dimension;
    };
    // 64 bytes are 4 entries, where a dimension of 32 needs 32768. The second row has 1008 bytes
    // for a table of 1024, which catches a size check that is off by one entry.
    const Row rows[] = {
        {"too few entries for the dimension", 64, 32},
        {"one entry short", size_t(4 * 4 * 4 - 1) * 16, 4},
        {"a dimension of 0", 64, 0},
        {"a negative dimension", 64, -2},
    };
    const KXSharedPtrCpp<KXCoreImage> input = makeTestImage(kBounds);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        KXCoreFilterMatchColor filter;
        filter.setInputImage(input.get());
        filter.setColorData(CFData::make(std::vector<uint8_t>(row.bytes, 0x7f).data(), CFIndex(row.bytes)).get());
        filter.setColorDataDim(row.dimension);
        // The capture begins after the setters, so the code it finds has to come from asking for
        // the output.
        const LogCapture log;
        EXPECT_EQ(filter.outputImage().get(), input.get());
        EXPECT_THAT(log.text(), testing::HasSubstr("1006"));
        EXPECT_FALSE(filter.hasColorTable());
        const KXImagePtr destination = KXImageMake(kBounds, 16, 4);
        // The direct CPU pass has to succeed and copy the photo, not return an error, or the
        // destination would be left without a picture.
        EXPECT_OK(filter.applyToCPUImage(destination, KXRectToKXRectF(kBounds), nullptr));
        EXPECT_TRUE(picturesMatch(destination, makeTestPicture(kBounds).get()));
    }
}

TEST(MatchColorArchive, LoadsOlderArchivesWithTheDefaultBlends)
{
    KXCoreFilterMatchColor filter;
    // Both blends are moved off 0.5 first. Otherwise the test couldn't tell a load that resets
    // missing keys from one that leaves them alone.
    filter.setColor(0.1f);
    filter.setLuminosity(0.9f);
    ASSERT_OK(filter.loadInfo(CFDictionary::make({{kKXMatchColorContrast, 0.2f}}).get()));
    EXPECT_EQ(filter.color(), 0.5f);
    EXPECT_EQ(filter.luminosity(), 0.5f);
}

namespace {

void restoreTowardsSecondPicture(KXCoreFilterRestore& filter)
{
    const KXImagePtr image = makeTestPicture(kBounds);
    const KXImagePtr reference = makeTestPicture(kBounds, {.variant = 1});
    CFDataPtr data;
    int dimension = 0;
    // The restore filter has no table builder of its own in use here: it takes the same data and
    // dimension as the match.
    ASSERT_OK(KXCoreFilterMatchColor::createMatchColorRestore(image, reference, data, dimension));
    filter.setColorData(data.get());
    filter.setColorDataDim(dimension);
}

} // namespace

INSTANTIATE_FILTER_TESTS(Restore, filterCase<KXCoreFilterRestore>("WithDetails",
                                                                  {{kKXRestoreLuminosity, 0.4f},
                                                                   {kKXRestoreColor, 0.6f},
                                                                   {kKXRestoreDetails, 0.5f},
                                                                   {kKXColorEnhancerTemp, 1.0f},
                                                                   {kKXColorEnhancerSaturation, 0.3f}},
                                                                  {.inputs = 2, .tolerance = 0.01f},
                                                                  restoreTowardsSecondPicture));

TEST(Restore, HandsTheMatchTheStrengthsThatAreLeft)
{
    KXCoreFilterRestore filter;
    filter.setLuminosity(0.25f);
    filter.setColor(0.75f);
    filter.setColorDataDim(32);

    KXCoreFilterMatchColor match;
    filter.configureMatchColorFilter(match);
    // The match gets one minus each strength: 1 - 0.25 = 0.75 and 1 - 0.75 = 0.25. Quarters are
    // exact in binary, so the values can be compared for equality.
    EXPECT_EQ(match.luminosity(), 0.75f);
    EXPECT_EQ(match.color(), 0.25f);
    EXPECT_EQ(match.colorDataDim(), 32);

    filter.setInputImage(makeTestImage(kBounds).get());
    filter.setGuideImage(makeTestImage(kBounds, {.variant = 1}).get());
    filter.clearGuideImage();
    // The guide sits at index 1. With no input after it, its place goes too, and the count drops
    // from 2 to 1.
    EXPECT_EQ(filter.inputImageCount(), 1);
    // Only the guide goes: an input after it keeps its place.
    const KXSharedPtrCpp<KXCoreImage> third = makeTestImage(kBounds, {.variant = 2});
    filter.setGuideImage(makeTestImage(kBounds, {.variant = 1}).get());
    filter.setInputImageAtIndex(2, third.get());
    filter.clearGuideImage();
    EXPECT_EQ(filter.inputImageCount(), 3);
    EXPECT_EQ(filter.inputImageAtIndex(1), nullptr);
    EXPECT_EQ(filter.inputImageAtIndex(2), third.get());
    filter.clearInputImages();
    filter.setInputImage(makeTestImage(kBounds).get());
    // Without a table the photo passes through the whole chain.
    EXPECT_EQ(filter.outputImage().get(), filter.inputImage());

    ASSERT_OK(filter.loadInfo(CFDictionary::make({{kKXRestoreLuminosity, 0.5f}}).get()));
    EXPECT_EQ(filter.details(), 1);

    // Without a photo there is nothing for the later steps to take: the chain gives nothing, rather than steps over
    // no picture.
    KXCoreFilterRestore empty;
    // Later steps are switched on, and a guide is set, so that the chain has work to do and only
    // the missing photo can stop it.
    empty.setMonochrome(true);
    empty.setTemperature(1);
    empty.setDetails(0.5f);
    empty.setGuideImage(makeTestImage(kBounds).get());
    EXPECT_EQ(empty.outputImage(), nullptr);
}

TEST_F(MatchColor, LeavesThePhotoAloneAtNoOpacity)
{
    KXCoreFilterMatchColor filter;
    filter.setInputImage(makeTestImage(kBounds).get());
    // The table is set first, so that an unchanged picture is due to the two zero blends and not
    // to missing data.
    matchToSecondPicture(filter);
    filter.setColor(0);
    filter.setLuminosity(0);
    const KXImagePtr photo = renderImage(KXRetain(filter.inputImage()), kOnCPU);
    for (const auto path : {kOnCPU, kOnGPU})
        EXPECT_TRUE(picturesMatch(renderImage(filter.outputImage(), path).get(), photo, 3e-3f));
}
