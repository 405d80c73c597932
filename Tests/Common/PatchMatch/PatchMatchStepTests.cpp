/*
 * Runs the steps of GPU patch matching one at a time and compares their results with values worked
 * out on the CPU. Most cases build small images of seeded noise, upload them, run a pass or a
 * field start, read the result back through the fixture's download and compare it byte for byte or
 * against a CPU metric. The reference filters and votes are written out in plain loops here, so a
 * change to a kernel's arithmetic must be matched in them. Field entries hold the match's row,
 * then its column, then its distance, while points and sizes are given as x before y. The distance
 * and similarity table cases use neither the fixture nor a GPU context.
 */
#include "Common/KXCoreImage/GPU/KXGPUDeviceMgr.h"
#include "Common/KXCoreImage/GPU/KXGPUImage.h"
#include "Common/KXCoreImage/GPU/KXGPUOpenCV.h"
#include "Common/KXCoreImage/GPU/KXGPUShaderVariables.h"
#include "Common/PatchMatch/Inpainting.h"
#include "Common/PatchMatch/PatchMatchDevice.h"
#include "Platform/Core/KXErrors.h"
#include "Tests/Support/GPUTest.h"

#include <opencv2/core.hpp>

#include <set>
#include <utility>

namespace {

// The same seed and size give the same picture, so failures can be repeated. All four channels are
// random, the fourth included, and the upper bound of 256 is exclusive, which gives the full byte
// range.
cv::Mat noise(int width, int height, int seed)
{
    cv::Mat image(height, width, CV_8UC4);
    cv::RNG random {uint64_t(seed)};
    random.fill(image, cv::RNG::UNIFORM, 0, 256);
    return image;
}

class PatchMatchSteps : public GPUTest {
protected:
    // Asks for the context on each call instead of keeping it, because a test may restart the
    // device in between. The check is an EXPECT since a fatal assertion cannot be used in a
    // function that returns a value; on failure the test goes on with whatever pointer was set,
    // null at first.
    KXGPUContext* inpaintContext()
    {
        KXGPUContext* context = nullptr;
        EXPECT_OK(getPatchMatchContext(context));
        return context;
    }

    // The caller names the element type, which must agree with how the image was made, as the
    // tests then read the matrix with at<> of that type. A failed read is reported but does not
    // stop the test.
    cv::Mat download(const std::shared_ptr<KXGPUImage>& image, int type)
    {
        cv::Mat matrix;
        EXPECT_OK(KXGPUOpenCVMatFromImage(inpaintContext(), image.get(), type, matrix));
        return matrix;
    }
};

// Each call breaks one condition and keeps the others valid, so that an error can only come from
// that condition. The kernel used here takes four images.
TEST_F(PatchMatchSteps, APassMustFitItsKernel)
{
    KXGPUContext* context = inpaintContext();
    std::shared_ptr<KXGPUImage> image, mask;
    ASSERT_OK(createPatchMatchImageFromMat(context, cv::Mat::zeros(4, 4, CV_8UC4), image));
    ASSERT_OK(createPatchMatchImageFromMat(context, cv::Mat::zeros(4, 4, CV_8UC1), mask));
    KXGPUSpirvCode& code = patchMatchKernel(PatchMatchKernel::Downsample);
    // Half of the 4 by 4 inputs, a valid grid for the calls that are to fail for another reason.
    const cv::Size size(2, 2);
    EXPECT_EQ(dispatchPatchMatchStorageImagePass(context, "short", code, {image, mask, image}, size, {1, 1}),
              kKXErrBadData);
    EXPECT_EQ(
        dispatchPatchMatchStorageImagePass(context, "long", code, {image, mask, image, mask, image}, size, {1, 1}),
        kKXErrBadData);
    // The count of four is right here; only the third entry is null.
    EXPECT_EQ(dispatchPatchMatchStorageImagePass(context, "null", code, {image, mask, nullptr, mask}, size, {1, 1}),
              kKXErrBadData);
    // One zero side is enough to make the grid empty, even though the other is 2.
    EXPECT_EQ(dispatchPatchMatchStorageImagePass(context, "empty", code, {image, mask, image, mask}, {0, 2}, {1, 1}),
              kKXErrBadData);
    // Images and grid are all valid in this call, so the refusal is due to the empty pass name
    // alone.
    EXPECT_EQ(dispatchPatchMatchStorageImagePass(context, "", code, {image, mask, image, mask}, size, {1, 1}),
              kKXErrBadData);
}

// Covers both outcomes of ensurePatchMatchImage: an image that a kernel can bind is handed back as
// the same object, any other is replaced by a new one filled from the matrix.
TEST_F(PatchMatchSteps, AnImageThatIsNoStorageImageIsUploadedAgain)
{
    KXGPUContext* context = inpaintContext();
    const cv::Mat matrix = noise(5, 3, 1);
    std::shared_ptr<KXGPUImage> storage, reused, plain, replaced;
    ASSERT_OK(createPatchMatchImageFromMat(context, matrix, storage));
    ASSERT_OK(ensurePatchMatchImage(context, matrix, storage, reused));
    EXPECT_EQ(reused, storage);

    // Initialized straight from the matrix's format and parameters, without the patch matching
    // helper, which yields an image of the right size and format that is not a storage image.
    plain = device()->createImageInstance();
    KXGPUFormat format = KXGPUFormat::Unknown;
    KXGPUImageInfoParams params;
    ASSERT_OK(KXGPUImageParamsFromOpenCVMat(matrix, format, params));
    ASSERT_OK(plain->initialize(format, params));
    ASSERT_OK(ensurePatchMatchImage(context, matrix, plain, replaced));
    EXPECT_NE(replaced, plain);
    EXPECT_TRUE(replaced->isStorageImage());
    // A largest difference of 0 over all channels means that the new image holds exactly the
    // matrix's bytes.
    EXPECT_EQ(cv::norm(download(replaced, CV_8UC4), matrix, cv::NORM_INF), 0);
}

/// The halving filter written out for the CPU.
void halveOnCPU(const cv::Mat& image, const cv::Mat& mask, cv::Mat& half, cv::Mat& halfMask)
{
    // The weights sum to 32 in one direction and to 1024 over the 6 by 6 taps, so a channel's sum
    // is at most 255 * 1024 = 261120 and fits an unsigned integer.
    const int w[] = {1, 5, 10, 10, 5, 1};
    // Sizes round down: a width of 25 gives 12. The last column still counts, since the taps of x
    // = 11 run from column 20 to 25 and include column 24.
    half = cv::Mat::zeros(image.rows / 2, image.cols / 2, CV_8UC4);
    halfMask = cv::Mat::zeros(half.size(), CV_8UC1);
    for (int y = 0; y < half.rows; ++y) {
        for (int x = 0; x < half.cols; ++x) {
            unsigned sum[4] = {};
            // The taps run from -2 to 3 because the centre of a half pixel lies between the pixels
            // 2x and 2x + 1.
            for (int dy = -2; dy <= 3; ++dy) {
                for (int dx = -2; dx <= 3; ++dx) {
                    const int sy = 2 * y + dy;
                    const int sx = 2 * x + dx;
                    // Taps outside the image or in the hole add neither colour nor weight, so the
                    // average is taken over the known taps alone and borders do not darken.
                    if (sy < 0 || sx < 0 || sy >= image.rows || sx >= image.cols || mask.at<uint8_t>(sy, sx))
                        continue;
                    const unsigned k = unsigned(w[dy + 2] * w[dx + 2]);
                    for (int c = 0; c < 3; ++c)
                        sum[c] += k * image.at<cv::Vec4b>(sy, sx)[c];
                    sum[3] += k;
                }
            }
            // Without a known tap all sums are 0; dividing by 1 then gives black instead of a
            // division by zero. Otherwise the division truncates, and the kernel must do the same
            // for the exact comparison to hold.
            const unsigned weights = std::max(sum[3], 1u);
            half.at<cv::Vec4b>(y, x)
                = {uint8_t(sum[0] / weights), uint8_t(sum[1] / weights), uint8_t(sum[2] / weights), 0};
            // A half pixel is a hole only if not one of its 36 taps was known, so holes shrink
            // faster than the image does.
            halfMask.at<uint8_t>(y, x) = sum[3] == 0;
        }
    }
}

TEST_F(PatchMatchSteps, HalvingAndUpsizingFollowTheirFilters)
{
    // An odd width, a hole whose centre no known tap reaches, and a hole pixel that known ones surround.
    const cv::Mat image = noise(25, 18, 2);
    cv::Mat mask = cv::Mat::zeros(18, 25, CV_8UC1);
    // The hole covers columns 4 to 15 and rows 4 to 13. Its taps are all unknown for half columns
    // 3 to 6 and half rows 3 to 5: column 3 reads columns 4 to 9, and column 6 reads 10 to 15.
    mask(cv::Rect(4, 4, 12, 10)).setTo(1);
    mask.at<uint8_t>(2, 20) = 1;
    const MaskedImage level(image, mask);
    MaskedImage half;
    ASSERT_OK(level.downsample_gpu(half));
    ASSERT_EQ(half.image.size(), cv::Size(12, 9));

    cv::Mat expected, expectedMask;
    halveOnCPU(image, mask, expected, expectedMask);
    // Guards the test itself: without a masked half pixel, the hole branches below would never be
    // checked.
    ASSERT_GT(cv::countNonZero(expectedMask), 0);
    EXPECT_EQ(cv::norm(download(half.device_image, CV_8UC4), expected, cv::NORM_INF), 0);
    EXPECT_EQ(cv::norm(download(half.device_mask, CV_8UC1), expectedMask, cv::NORM_INF), 0);

    MaskedImage up;
    ASSERT_OK(half.upsample_gpu(25, 18, up));
    const cv::Mat upImage = download(up.device_image, CV_8UC4);
    const cv::Mat upMask = download(up.device_mask, CV_8UC1);
    for (int y = 0; y < 18; ++y) {
        for (int x = 0; x < 25; ++x) {
            // Nearest neighbour lookup with integer division. With 12 columns stretched to 25, x =
            // 2 reads column 24 / 25 = 0, x = 3 reads 36 / 25 = 1 and x = 24 reads 288 / 25 = 11,
            // the last one.
            const int sy = y * 9 / 18;
            const int sx = x * 12 / 25;
            const bool hole = expectedMask.at<uint8_t>(sy, sx) != 0;
            ASSERT_EQ(upMask.at<uint8_t>(y, x), hole ? 1 : 0);
            // Holes come out as zero in all four channels. Known pixels have a fourth channel of 0
            // too, as the halving leaves it.
            ASSERT_EQ(upImage.at<cv::Vec4b>(y, x), hole ? cv::Vec4b() : expected.at<cv::Vec4b>(sy, sx));
        }
    }
}

// Checks that a reset reaches the host mask and the device mask of one level, and that a deep copy
// shares neither with its origin.
TEST_F(PatchMatchSteps, DeepCopiesAndMaskResetsLeaveTheOriginal)
{
    const cv::Mat image = noise(9, 8, 3);
    const cv::Mat mask = cv::Mat::ones(8, 9, CV_8UC1);
    // The clones matter: copying a cv::Mat shares its pixels, so without them a reset would also
    // clear the mask that the second half of the test starts from.
    MaskedImage hostOnly(image.clone(), mask.clone());
    ASSERT_OK(hostOnly.reset_mask());
    EXPECT_EQ(cv::countNonZero(hostOnly.mask), 0);
    // A level that had no device mask must not gain one by the reset.
    EXPECT_FALSE(hostOnly.device_mask);

    MaskedImage level(image.clone(), mask.clone());
    // Passing null as the present image makes this upload the mask, so the level now holds it on
    // both sides.
    ASSERT_OK(ensurePatchMatchImage(inpaintContext(), level.mask, nullptr, level.device_mask));
    MaskedImage copy;
    ASSERT_OK(level.deep_copy(copy));
    ASSERT_OK(copy.reset_mask());
    EXPECT_NE(copy.device_mask, level.device_mask);
    EXPECT_EQ(cv::countNonZero(download(copy.device_mask, CV_8UC1)), 0);
    // All 9 * 8 = 72 mask pixels are still set in the original after the copy was cleared.
    EXPECT_EQ(cv::countNonZero(download(level.device_mask, CV_8UC1)), 72);
    EXPECT_EQ(cv::countNonZero(level.mask), 72);
}

TEST(PatchDistance, RangesFromEqualToIncomparable)
{
    // A radius of 3, so patches are 7 by 7 pixels. Positions are passed to distance as row, then
    // column.
    const PatchSSDDistanceMetric metric(3);
    const MaskedImage image(noise(20, 20, 4), cv::Mat::zeros(20, 20, CV_8UC1));
    EXPECT_EQ(metric.distance(image, 10, 10, image, 10, 10), 0);
    // The patch around (-20, -20) ends at row and column -17, so no pixel of it lies in the image
    // and the distance is the largest there is.
    EXPECT_EQ(metric.distance(image, 10, 10, image, -20, -20), 65535);

    // Half of the rows lie outside: those count as the worst, the rest as they are.
    const MaskedImage black(cv::Mat(20, 20, CV_8UC4, cv::Scalar(0, 0, 0, 255)), cv::Mat::zeros(20, 20, CV_8UC1));
    const MaskedImage white(cv::Mat(20, 20, CV_8UC4, cv::Scalar(255, 255, 255, 255)), cv::Mat::zeros(20, 20, CV_8UC1));
    EXPECT_EQ(metric.distance(black, 10, 10, white, 10, 10), 65535);
    // Holds the same pixels as black, so that the rows inside the image add nothing to the
    // distance below.
    const MaskedImage grey(cv::Mat(20, 20, CV_8UC4, cv::Scalar(0, 0, 0, 255)), cv::Mat::zeros(20, 20, CV_8UC1));
    // Around row 0 the patch spans rows -3 to 3, and three of these seven are outside. The result
    // is 3 / 7 * 65535 = 28086.4, cut to 28086.
    EXPECT_EQ(metric.distance(black, 0, 10, grey, 0, 10), int(3.f / 7.f * 65535.f));
}

TEST(SimilarityTable, FallsFromOneToNothing)
{
    init_similarity_table();
    const std::vector<float>& table = patchMatchSimilarityTable();
    // One entry for each distance from 0 to 65535, so a stored distance can be used as an index
    // directly.
    ASSERT_EQ(table.size(), 65536u);
    EXPECT_EQ(table[0], 1.f);
    // The table reaches zero at a tenth of its range: 6553 / 65536 is just below 0.1 and 6554 /
    // 65536 just above.
    EXPECT_GT(table[6553], 0.f);
    EXPECT_EQ(table[6554], 0.f);
    EXPECT_EQ(table[65535], 0.f);
    // Values between the table's support points are interpolated. Index 2000 is at 3.0518
    // hundredths, between 0.83 at 3 and 0.38 at 4, which gives about 0.8067.
    EXPECT_NEAR(table[2000], 0.83f + (2000 / 65536.f * 100 - 3) * (0.38f - 0.83f), 1e-6);
    // Ascending when read backwards means that the table never rises with the distance.
    EXPECT_TRUE(std::is_sorted(table.rbegin(), table.rend()));
}

TEST_F(PatchMatchSteps, FieldsAreTheSameInEveryRunAndKeepExactMatches)
{
    const PatchSSDDistanceMetric metric(3);
    cv::Mat mask = cv::Mat::zeros(30, 40, CV_8UC1);
    mask(cv::Rect(15, 10, 6, 5)).setTo(1);
    const MaskedImage source(noise(40, 30, 5), mask);
    MaskedImage target;
    ASSERT_OK(source.deep_copy(target));
    // The target keeps the source's pixels but has no hole, so the two levels differ in their
    // masks only.
    ASSERT_OK(target.reset_mask());

    cv::Mat fields[2];
    for (cv::Mat& result : fields) {
        // A new field for each run, so that the second cannot profit from the matches of the
        // first.
        NearestNeighborField field;
        ASSERT_OK(field.init_random(source, target, &metric, Inpainting::max_retry));
        ASSERT_OK(field.minimize_gpu_impl(2));
        result = download(field.device_field, CV_32SC4);
    }
    EXPECT_EQ(cv::norm(fields[0], fields[1], cv::NORM_INF), 0);

    // Every stored distance is the patch distance of its match.
    for (int y = 0; y < 30; y += 7) {
        for (int x = 0; x < 40; x += 5) {
            const cv::Vec4i entry = fields[0].at<cv::Vec4i>(y, x);
            // The CPU metric works out the distance anew, so a pass that moved a match without
            // updating its distance would fail here.
            ASSERT_EQ(entry[2], metric.distance(source, y, x, target, entry[0], entry[1])) << x << ", " << y;
        }
    }

    NearestNeighborField none;
    // A field cannot start without a metric; the call must return an error instead of using the
    // null pointer.
    EXPECT_EQ(none.init_random(source, target, nullptr, 20), kKXErrBadData);
}

// The random start draws one position per pixel. On a field of even width and height it must still reach rows and
// columns of either parity: a hash whose two numbers for a pixel are always one even and one odd would match every
// pixel to an even row and an odd column, a quarter of the target.
TEST_F(PatchMatchSteps, RandomStartsReachEveryRowAndColumnOfAnEvenSizedTarget)
{
    const PatchSSDDistanceMetric metric(3);
    for (const cv::Size size : {cv::Size(16, 16), cv::Size(24, 10)}) {
        SCOPED_TRACE(testing::Message() << size.width << " x " << size.height);
        const MaskedImage source(noise(size.width, size.height, 3), cv::Mat::zeros(size, CV_8UC1));
        MaskedImage target;
        ASSERT_OK(source.deep_copy(target));
        NearestNeighborField field;
        // The tests that go on to refine a field pass Inpainting::max_retry here; this one passes
        // 1, as it looks at the start positions only.
        ASSERT_OK(field.init_random(source, target, &metric, 1));
        const cv::Mat entries = download(field.device_field, CV_32SC4);
        std::set<int> rows, columns;
        std::set<std::pair<int, int>> positions;
        for (int y = 0; y < size.height; ++y) {
            for (int x = 0; x < size.width; ++x) {
                const cv::Vec4i entry = entries.at<cv::Vec4i>(y, x);
                rows.insert(entry[0]);
                columns.insert(entry[1]);
                positions.insert({entry[0], entry[1]});
            }
        }
        EXPECT_EQ(int(rows.size()), size.height);
        EXPECT_EQ(int(columns.size()), size.width);
        // Separate row and column sets could be full even if the positions lay on a few diagonals,
        // so distinct pairs are counted too. Independent draws leave about 63 percent of them
        // distinct, some 162 of 256, well above the half asked for.
        EXPECT_GT(int(positions.size()), size.area() / 2);
    }
}

// A field started from a coarser one of half its size carries the coarse offsets to every pixel: here the target is the
// source moved by (-4, -2), and the coarse field holds its half, (-2, -1), everywhere. Each of the four pixels under
// one coarse pixel keeps its own place, so all of them start on their exact match, not only the one at its corner.
TEST_F(PatchMatchSteps, AFieldStartedFromACoarserOneKeepsItsOffsetsAtEveryPixel)
{
    const PatchSSDDistanceMetric metric(3);
    for (const cv::Size size : {cv::Size(20, 16), cv::Size(24, 14)}) {
        SCOPED_TRACE(testing::Message() << size.width << " x " << size.height);
        const cv::Mat picture = noise(size.width + 4, size.height + 2, 8);
        const cv::Mat none = cv::Mat::zeros(size, CV_8UC1);
        // Both levels are windows of one picture, the target's shifted by (4, 2), so source pixel
        // (x, y) equals target pixel (x - 4, y - 2) wherever both exist.
        const MaskedImage source(picture(cv::Rect(cv::Point(0, 0), size)).clone(), none.clone());
        const MaskedImage target(picture(cv::Rect(cv::Point(4, 2), size)).clone(), none.clone());
        const cv::Size coarseSize((size.width + 1) / 2, (size.height + 1) / 2);
        NearestNeighborField coarse;
        coarse.field.create(coarseSize, CV_32SC4);
        // Only the host matrix of the coarse field is filled. The 7 in the last component is a
        // marker that must arrive unchanged in the finer field. Entries near the top and left
        // point outside the target, at row -1 for example.
        for (int y = 0; y < coarseSize.height; ++y)
            for (int x = 0; x < coarseSize.width; ++x)
                coarse.field.at<cv::Vec4i>(y, x) = {y - 1, x - 2, 0, 7};

        NearestNeighborField field;
        ASSERT_OK(field.init_from(source, target, &metric, coarse, 0));
        const cv::Mat entries = download(field.device_field, CV_32SC4);
        // Starts at row 2 and column 4, the first pixels whose match lies inside the target. As an
        // example, pixel (9, 7) lies under coarse pixel (4, 3), whose match is (2, 2); doubled,
        // plus its own place (1, 1), that is (5, 5), the exact match.
        for (int y = 2; y < size.height; ++y) {
            for (int x = 4; x < size.width; ++x) {
                const cv::Vec4i entry = entries.at<cv::Vec4i>(y, x);
                // The distance is replaced by 0 here so that position and marker are compared on
                // their own; the next check covers the distance.
                ASSERT_EQ(cv::Vec4i(entry[0], entry[1], 0, entry[3]), cv::Vec4i(y - 2, x - 4, 0, 7)) << x << ", " << y;
                ASSERT_EQ(entry[2], metric.distance(source, y, x, target, entry[0], entry[1])) << x << ", " << y;
                // The distance is 0 only if the 7 by 7 patch lies wholly inside both images. The
                // match is at x - 4, so its left edge x - 7 must not be negative, and likewise y -
                // 5; at the right and bottom the source patch is the one that ends first.
                if (x >= 7 && y >= 5 && x + 3 < size.width && y + 3 < size.height)
                    ASSERT_EQ(entry[2], 0) << x << ", " << y;
            }
        }
    }
}

// Where the coarse level is not an exact half, a pixel's place within its coarse pixel can reach past the target's
// last row and column from a match at the coarse target's end; such starts stay on the target's last row and column.
TEST_F(PatchMatchSteps, AFieldStartedFromACoarserOneStaysInsideTheTarget)
{
    const PatchSSDDistanceMetric metric(3);
    // Odd sides, halved and rounded up: ten coarse columns doubled would make 20, one more than
    // the 19 there are.
    const cv::Size size(19, 15), coarseSize(10, 8);
    const MaskedImage source(noise(size.width, size.height, 9), cv::Mat::zeros(size, CV_8UC1));
    MaskedImage target;
    ASSERT_OK(source.deep_copy(target));
    NearestNeighborField coarse;
    coarse.field.create(coarseSize, CV_32SC4);
    // Every coarse entry points at the last coarse pixel, row 7 and column 9. Doubling that and
    // adding a place of 1 gives row 15 and column 19, while the last ones are 14 and 18.
    coarse.field.setTo(cv::Scalar(coarseSize.height - 1, coarseSize.width - 1, 0, 0));
    NearestNeighborField field;
    ASSERT_OK(field.init_from(source, target, &metric, coarse, 0));
    const cv::Mat entries = download(field.device_field, CV_32SC4);
    int onLastColumn = 0, onLastRow = 0;
    for (int y = 0; y < size.height; ++y) {
        for (int x = 0; x < size.width; ++x) {
            const cv::Vec4i entry = entries.at<cv::Vec4i>(y, x);
            ASSERT_TRUE(entry[0] >= 0 && entry[0] < size.height && entry[1] >= 0 && entry[1] < size.width)
                << x << ", " << y << ": " << entry;
            onLastRow += entry[0] == size.height - 1;
            onLastColumn += entry[1] == size.width - 1;
        }
    }
    // Shows that the starts do reach the end of the target, without which the range check above
    // would prove little.
    EXPECT_GT(onLastRow, 0);
    EXPECT_GT(onLastColumn, 0);
}

// Runs the vote pass and the averaging pass directly on made-up fields and compares them with
// votes summed in double precision, for both directions and both scales.
TEST_F(PatchMatchSteps, EveryMatchOfPositiveWeightVotesWithItsWeight)
{
    // Fields whose entries lie mostly at the end of the similarity table, with weights of a few millionths, so that
    // many pixels get only such votes, or none. Both directions, at the level's size and at the next finer one.
    constexpr int kWidth = 12, kHeight = 9, kRadius = 1;
    const std::vector<float>& table = patchMatchSimilarityTable();
    // A view of the table without a copy, so the table must outlive it. Entry i sits at row i /
    // 256 and column i % 256: distance 6553 is at row 25, column 153. The cast is needed because
    // the constructor takes a pointer to non-const data.
    const cv::Mat tableMatrix(256, 256, CV_32FC1, const_cast<float*>(table.data()));
    // Six of the twelve choices, 6554 and the five of 65535, have a weight of 0, so about half of
    // the entries cast no vote.
    const int kDistances[] = {0, 6300, 6504, 6520, 6540, 6553, 6554, 65535, 65535, 65535, 65535, 65535};
    KXGPUContext* context = inpaintContext();
    int unvoted = 0;
    for (const bool upscaled : {false, true}) {
        for (const int forward : {1, 0}) {
            SCOPED_TRACE(testing::Message()
                         << (forward ? "source to target" : "target to source") << (upscaled ? ", upscaled" : ""));
            const int scale = upscaled ? 2 : 1;
            // Only the images grow when upscaled; the field keeps its 12 by 9 entries, each of
            // which then stands for a 2 by 2 block of pixels.
            const cv::Size grid(kWidth * scale, kHeight * scale);
            const cv::Mat source = noise(grid.width, grid.height, 11 + forward);
            cv::Mat sourceMask = cv::Mat::zeros(grid, CV_8UC1);
            sourceMask(cv::Rect(scale * 3, scale * 2, scale * 2, scale * 3)).setTo(255);
            cv::Mat field(kHeight, kWidth, CV_32SC4);
            cv::RNG random(7 + forward + 2 * int(upscaled));
            for (int y = 0; y < kHeight; ++y)
                for (int x = 0; x < kWidth; ++x)
                    field.at<cv::Vec4i>(y, x) = {random.uniform(0, kHeight), random.uniform(0, kWidth),
                                                 kDistances[random.uniform(0, int(std::size(kDistances)))], 0};
            // Every target pixel starts in the hole, in a colour that the votes replace.
            const cv::Mat target(grid, CV_8UC4, cv::Scalar(1, 2, 3, 77));
            const cv::Mat hole(grid, CV_8UC1, cv::Scalar(255));

            // The votes as described, in exact arithmetic.
            std::vector<cv::Vec4d> sums(size_t(grid.area()));
            for (int y = 0; y < kHeight; ++y) {
                for (int x = 0; x < kWidth; ++x) {
                    const cv::Vec4i entry = field.at<cv::Vec4i>(y, x);
                    const double weight = table[size_t(entry[2])];
                    // Entries of zero weight are skipped altogether, so a sum of exactly 0 later
                    // means that the pixel got no vote.
                    for (int di = -kRadius; di <= kRadius && weight > 0; ++di) {
                        for (int dj = -kRadius; dj <= kRadius; ++dj) {
                            const cv::Point own(x + dj, y + di), match(entry[1] + dj, entry[0] + di);
                            const cv::Rect inside(0, 0, kWidth, kHeight);
                            // Both ends of a vote must lie inside the field's grid; a patch that
                            // sticks out on either side loses just those pixels.
                            if (!inside.contains(own) || !inside.contains(match))
                                continue;
                            // Colour flows from p to q. Forward, the field's own pixel gives its
                            // colour to the match; backward, it takes the colour of the match.
                            const cv::Point p = forward ? own : match, q = forward ? match : own;
                            // Runs over the pixels of one block: k = 0 to 3 gives the offsets (0,
                            // 0), (1, 0), (0, 1) and (1, 1), so p = (3, 2) with k = 3 reads pixel
                            // (7, 5). At scale 1 only the offset (0, 0) is left.
                            for (int k = 0; k < scale * scale; ++k) {
                                const cv::Point from = p * scale + cv::Point(k % 2, k / 2);
                                const cv::Point to = q * scale + cv::Point(k % 2, k / 2);
                                // Hole pixels of the source have no colour to give, so they add no
                                // weight either.
                                if (sourceMask.at<uint8_t>(from))
                                    continue;
                                const cv::Vec4b colour = source.at<cv::Vec4b>(from);
                                sums[size_t(to.y * grid.width + to.x)]
                                    += cv::Vec4d(colour[0], colour[1], colour[2], 1) * weight;
                            }
                        }
                    }
                }
            }

            std::shared_ptr<KXGPUImage> tableImage, sourceImage, maskImage, fieldImage, votes, targetImage, targetMask,
                image, mask;
            ASSERT_OK(createPatchMatchImageFromMat(context, tableMatrix, tableImage));
            ASSERT_OK(createPatchMatchImageFromMat(context, source, sourceImage));
            ASSERT_OK(createPatchMatchImageFromMat(context, sourceMask, maskImage));
            ASSERT_OK(createPatchMatchImageFromMat(context, field, fieldImage));
            ASSERT_OK(createPatchMatchImageFromMat(context, patchMatchVoteMatrix(grid, 4), votes));
            ASSERT_OK(createPatchMatchImageFromMat(context, target, targetImage));
            ASSERT_OK(createPatchMatchImageFromMat(context, hole, targetMask));
            ASSERT_OK(createPatchMatchImageForMat(context, target, image));
            ASSERT_OK(createPatchMatchImageForMat(context, hole, mask));
            // This pass runs once per field entry and fills the votes image; the averaging pass
            // after it runs once per image pixel and reads it, so the two must stay in this order.
            ASSERT_OK(dispatchPatchMatchStorageImagePass(
                context, "votes", patchMatchKernel(PatchMatchKernel::Expectation),
                {tableImage, sourceImage, maskImage, fieldImage, votes}, {kWidth, kHeight}, kPatchMatchGroupSize,
                [&](KXGPUShaderVariables& variables) -> int {
                    KX_TRY(variables.setUniformInt(KXShaderType::Compute, "source2target", forward));
                    KX_TRY(variables.setUniformInt(KXShaderType::Compute, "upscaled", int(upscaled)));
                    KX_TRY(variables.setUniformInt(KXShaderType::Compute, "patch_size", kRadius));
                    return kKXNoError;
                }));
            ASSERT_OK(dispatchPatchMatchStorageImagePass(
                context, "average", patchMatchKernel(PatchMatchKernel::Maximization),
                {votes, targetImage, targetMask, image, mask}, grid, kPatchMatchGroupSize));
            const cv::Mat colours = download(image, CV_8UC4);
            const cv::Mat known = download(mask, CV_8UC1);

            int weak = 0;
            for (int y = 0; y < grid.height; ++y) {
                for (int x = 0; x < grid.width; ++x) {
                    SCOPED_TRACE(testing::Message() << "target pixel " << x << ", " << y);
                    const cv::Vec4d sum = sums[size_t(y * grid.width + x)];
                    const cv::Vec4b colour = colours.at<cv::Vec4b>(y, x);
                    // Without votes a pixel keeps the target's colour, and its mask reads 0,
                    // against 255 for a pixel that was voted on.
                    if (sum[3] == 0) {
                        ++unvoted;
                        ASSERT_EQ(colour, target.at<cv::Vec4b>(y, x));
                        ASSERT_EQ(known.at<uint8_t>(y, x), 0);
                        continue;
                    }
                    weak += sum[3] < 1.0 / 131072;
                    // The kernel rounds its float average; this one is exact.
                    for (int c = 0; c < 3; ++c)
                        ASSERT_NEAR(colour[c], sum[c] / sum[3], 0.501) << "channel " << c;
                    // The fourth channel is not voted on but taken from the target.
                    ASSERT_EQ(colour[3], 77);
                    ASSERT_EQ(known.at<uint8_t>(y, x), 255);
                }
            }
            // Pixels whose votes all weigh less than 2^-17.
            EXPECT_GT(weak, 0);
        }
    }
    // Counted over all four runs, whereas the weak votes must turn up in each of them.
    EXPECT_GT(unvoted, 0);
}

// A device started again may make its new context where the old one lay, and then a stale pointer would look right.
// So the device is started again until its new context lies elsewhere, and the context must follow it every time.
TEST_F(PatchMatchSteps, TheContextFollowsADeviceThatIsStartedAgain)
{
    KXGPUContext* before = inpaintContext();
    ASSERT_TRUE(before);
    bool moved = false;
    for (int round = 0; round < 8 && !moved; ++round) {
        // After this the old pointer is used only to compare addresses and must not be
        // dereferenced.
        KXGPUDeviceMgr::shutdown();
        ASSERT_OK(startGPU());
        std::shared_ptr<KXGPUContext> current;
        ASSERT_OK(device()->makeInpaintContext(current));
        moved = current.get() != before;
        // The context handed out for patch matching must be the one that the new device gives, not
        // one kept from before the restart.
        ASSERT_EQ(inpaintContext(), current.get()) << "round " << round;
        before = current.get();
    }
    ASSERT_TRUE(moved) << "every new context lay where the old one had";

    std::shared_ptr<KXGPUImage> image;
    // An upload shows that the context can be used after the restarts, not merely that its address
    // is right.
    ASSERT_OK(createPatchMatchImageFromMat(inpaintContext(), noise(3, 3, 6), image));
}

} // namespace
