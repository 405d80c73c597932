/*
 * These tests check how the panoptic segmenter turns a photo and a model's five outputs into a
 * 16-bit segment map with a box for each detected object. Some run whole jobs through the
 * inference service on a fixture model with fixed detections, and compare the map pixel by pixel.
 * Others call single steps on a segmenter whose inherited methods are opened up: filling the input
 * tensor, decoding the outputs and refining the map. A step that decodes or refines needs a
 * segment map set first. The last tests pass tensors, photos and output lists that are too small
 * or of another type, some placed right before an inaccessible page, and expect an error code.
 */
#include "Common/KXCoreML/Features/KXPanopticSegmenter.h"
#include "Common/KXCoreML/Features/KXSegmentMap.h"
#include "Common/KXCoreML/Inference/KXCoreMLInferenceJob.h"
#include "Common/KXCoreML/Inference/KXCoreMLInferenceService.h"
#include "Platform/Core/KXColorProfile.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Core/KXProduct.h"
#include "Platform/Core/KXString.h"
#include "Platform/Foundation/CFData.h"
#include "Tests/Common/KXCoreML/Features/GuardedTensor.h"
#include "Tests/Support/ModelFixtures.h"
#include "Tests/Support/TestSupport.h"

#include <QTemporaryDir>

#include <algorithm>
#include <set>

namespace {

/// The segmenter with its provider protocol and its steps open to the tests, as the inference service and the sky
/// segmentation reach them.
class OpenSegmenter : public KXPanopticSegmenter {
public:
    using KXPanopticSegmenter::didEvaluate;
    using KXPanopticSegmenter::extractClasses;
    using KXPanopticSegmenter::inputBatchTensors;
    using KXPanopticSegmenter::outputBatchTensors;
    using KXPanopticSegmenter::refineMask;
    using KXPanopticSegmenter::setClassMapping;
    using KXPanopticSegmenter::setSegmentImage;
    using KXPanopticSegmenter::shapeForTensors;
    using KXPanopticSegmenter::willEvaluate;
    // The key is the same 16-bit value that the object's pixels have in the map. The reference can
    // be written through, so a test can put in the box that a refinement starts from.
    std::unordered_map<uint16_t, _KXRect>& boxes() { return mSegmentBoxes; }
};

constexpr int kWidth = 64;
// The height isn't a multiple of 32, so the model's input is larger than the photo, and the map
// has to come back at the photo's own size.
constexpr int kHeight = 48;

/// Black on the left, where the semantic output's object class (index 0) wins; green from column `greenFrom`, where
/// channel 1 wins.
KXImagePtr twoPartImage(int greenFrom, _KXPoint origin = {})
{
    // Only green is written below, so the black part counts on the new image being zeroed.
    KXImagePtr image = KXImageMake({origin.x, origin.y, kWidth, kHeight}, 8, 3);
    for (int y = 0; y < kHeight; ++y) {
        uint8_t* row = image->row<uint8_t>(origin.y + y);
        for (int x = 0; x < kWidth; ++x)
            row[3 * x + 1] = x >= greenFrom ? 255 : 0;
    }
    return image;
}

/// Three detections, all with masks of ones: columns 0 to 15 of class 3, a skipped one (score just below the least),
/// and columns 8 to 23 of class 200, whose overlap with the first stays the first's.
OnnxWriter::PanopticDetections detections()
{
    OnnxWriter::PanopticDetections found;
    // Four corners a box: left, top, right, bottom, with the last two inside the box. 8 to 23 is
    // therefore 16 columns wide, and 0 to 47 is 48 rows high.
    found.boxes = {0, 0, 15, 47, 0, 0, 63, 47, 8, 0, 23, 47};
    found.classes = {3, 5, 200};
    // The second and third scores sit on either side of the least score. 0.69999 is dropped and
    // 0.7 is kept, so the limit itself passes.
    found.scores = {0.9f, 0.69999f, 0.7f};
    found.maskRows = 4;
    found.maskCols = 4;
    // One 4 × 4 mask for each of the three detections. Being all ones, a mask fills its whole box
    // whatever the scaling.
    found.masks.assign(3 * 16, 1.0f);
    return found;
}

/// Index 0 is no reported class, 1 is class 1001, 58 (object class 3) is class 5003; 255 lies beyond the list.
std::vector<int> classTable()
{
    // An object class is looked up 55 places further on, so class 3 is at index 58. Class 200
    // lands on 255, past these 60 entries, and so gives a segment but no reported class.
    std::vector<int> table(60, -1);
    table[1] = 1001;
    table[58] = 5003;
    return table;
}

// Unlike the encoder's fixture this one starts no imaging engine, only the inference service.
class AIPanopticSegmenterTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_OK(
            KXCoreMLInferenceService::sharedInstance().startup(KXProductGetProduct(kKXProductPriskLayers), false));
        sFolder = new QTemporaryDir;
        // The archive is registered under the segmenter's own model ID, so a job for that ID runs
        // this model. Tests that need other outputs register them under IDs of their own and leave
        // this one alone.
        registerPanopticArchive(sFolder->path(), CFStringToQString(KXPanopticSegmenter::kKXPanopticSegmenterModelID),
                                detections(), classTable());
    }
    static void TearDownTestSuite()
    {
        delete sFolder;
        sFolder = nullptr;
    }

    // Runs a whole job and gives back the segmenter, which holds the map, the boxes and the
    // classes. The status comes out separately so that a test can check it before it touches the
    // map.
    static KXSharedPtrCpp<OpenSegmenter> run(__KXImage* image, bool refine, int& status)
    {
        auto segmenter = KXMakeShared<OpenSegmenter>();
        segmenter->setInputImage(image);
        const KXColorProfilePtr srgb = KXColorProfileCreateStandard(kKXColorProfileSRGB);
        segmenter->setColorProfile(srgb.get());
        segmenter->setRefineSegments(refine);
        KXCoreMLInferenceJob job;
        job.setModelID(KXPanopticSegmenter::kKXPanopticSegmenterModelID);
        job.setProvider(segmenter.get());
        status = KXCoreMLInferenceService::sharedInstance().scheduleJobSync(job);
        return segmenter;
    }

    // Takes coordinates counted from the map's corner and adds its origin. With an origin of (5,
    // -3), at(map, 0, 0) reads the pixel (5, -3).
    static uint16_t at(__KXImage* map, int x, int y)
    {
        return map->pixel<uint16_t>(map->bounds().x + x, map->bounds().y + y)[0];
    }

    static inline QTemporaryDir* sFolder = nullptr;
};

std::set<int> classIds(const std::vector<KXCoreMLClass>& classes)
{
    // A set makes the comparison independent of the order in which the classes are reported.
    std::set<int> ids;
    for (const KXCoreMLClass& found : classes) {
        EXPECT_FLOAT_EQ(found.score, 1.0f);
        EXPECT_TRUE(found.name.isEmpty());
        ids.insert(found.classID);
    }
    return ids;
}

} // namespace

TEST_F(AIPanopticSegmenterTest, DecodesSemanticClassesAndDetectionsIntoTheSegmentMap)
{
    int status = 0;
    // An origin away from zero shows that the map takes over the photo's bounds.
    const KXImagePtr image = twoPartImage(24, {5, -3});
    const auto segmenter = run(image, false, status);
    ASSERT_OK(status);
    __KXImage* map = segmenter->segmentImage();
    ASSERT_TRUE(map);
    EXPECT_EQ(map->bounds(), image->bounds()) << "a photo of at most 800 pixels a side is taken as it is";
    EXPECT_EQ(map->depth(), 16);
    EXPECT_EQ(map->planes(), 1);
    // The high byte is the detection's number, counted from 1, and the low byte is its class
    // index. This one is 256 + 58 = 314, and the next is 768 + 255 = 1023.
    const uint16_t first = 1 << 8 | 58;  // Detection 0, object class 3.
    const uint16_t third = 3 << 8 | 255; // Detection 2 (number 1 was used up), class (200 + 55) mod 256.
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            // Columns 8 to 15 lie in both boxes and stay with the detection painted first. From
            // column 24 on no detection claims the pixel, so it has the bare semantic index 1 with
            // a high byte of 0.
            const uint16_t expected = x < 16 ? first : x < 24 ? third : 1;
            ASSERT_EQ(at(map, x, y), expected) << x << ", " << y;
        }
    }
    EXPECT_EQ(segmenter->boxes().size(), 2u);
    // The box counts from the map's corner, not from the photo's origin of (5, -3). It spans all
    // 16 columns of the detection, though only 16 to 23 were painted with its value.
    EXPECT_EQ(segmenter->boxes().at(third), (_KXRect {8, 0, 16, 48}));
    EXPECT_EQ(classIds(segmenter->classes()), (std::set<int> {1001, 5003}));

    // The stored record gives the map back.
    CFDataPtr record;
    ASSERT_OK(segmenter->createCompressedSegmentData(record.outRef()));
    CFDataPtr pixels;
    int width = 0;
    int height = 0;
    ASSERT_OK(KXSegmentMapCreateUncompressedData(record, pixels.outRef(), width, height));
    // The size must match before the bytes are compared, or memcmp could read beyond the shorter
    // buffer.
    ASSERT_EQ(width, kWidth);
    ASSERT_EQ(height, kHeight);
    // Compares 64 × 48 × 2 = 6144 bytes in one go, which needs the map's rows to follow each other
    // without padding.
    EXPECT_EQ(std::memcmp(CFDataGetBytePtr(pixels), map->data(), size_t(kWidth * kHeight * 2)), 0);
}

TEST_F(AIPanopticSegmenterTest, RefinementGivesAGapNearAnObjectToTheObject)
{
    // Columns 24 to 27 are claimed by nobody: they touch the class-200 object and the green, and lie within that
    // object's box widened by a fifth, so they join it and its box grows.
    int status = 0;
    // Up to column 27 the photo is black, where the object class wins the semantic output but no
    // detection covers 24 to 27, so these columns start out as 0.
    const KXImagePtr narrow = twoPartImage(28);
    auto segmenter = run(narrow, true, status);
    ASSERT_OK(status);
    const uint16_t third = 3 << 8 | 255;
    for (int x = 16; x < 28; ++x)
        EXPECT_EQ(at(segmenter->segmentImage(), x, 20), third) << x;
    EXPECT_EQ(at(segmenter->segmentImage(), 28, 20), 1);
    // The right edge moves from column 24 to 28, so the width goes from 16 to 20. The box must
    // follow the pixels, as it is what says where the object lies.
    EXPECT_EQ(segmenter->boxes().at(third), (_KXRect {8, 0, 20, 48}));

    // A wider gap reaches too far past the box, and stays unclaimed.
    const KXImagePtr wide = twoPartImage(32);
    // The gap is now 8 columns wide, 24 to 31, half the width of the box. None of it is given
    // away, not even the part next to the object.
    segmenter = run(wide, true, status);
    ASSERT_OK(status);
    for (int x = 24; x < 32; ++x)
        EXPECT_EQ(at(segmenter->segmentImage(), x, 20), 0) << x;
    EXPECT_EQ(segmenter->boxes().at(third), (_KXRect {8, 0, 16, 48}));
}

TEST_F(AIPanopticSegmenterTest, RefinementOfHolesAndEmptyMaps)
{
    struct Case {
        const char* name;
        bool breakThings;
        bool hole;
        // 0x0100 is a segment number with a class index of 0: a segment of its own that belongs to
        // no class.
        uint16_t inside;
    };
    const Case cases[] = {
        {"a hole in one object, normal", false, true, 0},
        {"a hole in one object, broken out", true, true, 0x0100},
        {"an empty map, normal", false, false, 0},
        {"an empty map, broken out", true, false, 0x0100},
    };
    for (const Case& item : cases) {
        KXImagePtr map = KXImageMake({3, 4, 10, 8}, 16, 1);
        const uint16_t object = 0x0105;
        // x and y count from the map's corner here, so the hole is the 2 × 2 block at columns 4
        // and 5, rows 3 and 4. Without a hole the whole map is 0.
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 10; ++x)
                map->pixel<uint16_t>(3 + x, 4 + y)[0] = item.hole && !(x >= 4 && x < 6 && y >= 3 && y < 5) ? object : 0;
        auto segmenter = KXMakeShared<OpenSegmenter>();
        segmenter->setSegmentImage(map);
        // The refinement gets this box even for the empty maps, where no pixel has the object's
        // value.
        segmenter->boxes()[object] = {0, 0, 10, 8};
        ASSERT_OK(segmenter->refineMask(item.breakThings, nullptr)) << item.name;
        // This pixel and the next are opposite corners of the hole, so both ends of it are seen to
        // get the same value.
        EXPECT_EQ(at(map, 4, 3), item.inside) << item.name;
        EXPECT_EQ(at(map, 5, 4), item.inside) << item.name;
        // With a hole, the object around it must be left as it was. Without one, the far corner
        // shows that the fill reached the whole map.
        if (item.hole)
            EXPECT_EQ(at(map, 0, 0), object) << item.name;
        else
            EXPECT_EQ(at(map, 9, 7), item.inside) << item.name;
    }
}

TEST_F(AIPanopticSegmenterTest, ReducesLargePhotosToTheMaskSizeAndRoundsTheInputUp)
{
    struct ShapeProbe : OpenSegmenter {
        using KXPanopticSegmenter::createInputImage;
    };
    auto probe = KXMakeShared<ShapeProbe>();
    const KXColorProfilePtr srgb = KXColorProfileCreateStandard(kKXColorProfileSRGB);
    // The photo is 200 pixels wider than high, so the limit is seen to hold for the shorter side.
    // A limit of 800 on the longer side would bring the 1000 × 800 photo down to a height of 640.
    for (const auto& [side, expected] : {std::pair {800, 800}, std::pair {801, 800}}) {
        const KXImagePtr photo = KXImageMake({0, 0, side + 200, side}, 8, 3);
        KXImagePtr prepared;
        ASSERT_OK(probe->createInputImage(photo, srgb, nullptr, prepared.outRef()));
        EXPECT_EQ(prepared->height(), expected) << side;
    }
    const KXImagePtr prepared = KXImageMake({0, 0, 801, 600}, 8, 3);
    probe->setInputImage(prepared);
    KXCoreMLShape shape;
    ASSERT_OK(probe->shapeForTensors({}, nullptr, 1, 0, &shape));
    // The order is channels, height, width. Both sides go up to the next multiple of 32: 600 to 19
    // × 32 = 608, and 801 to 26 × 32 = 832.
    EXPECT_EQ(shape, (KXCoreMLShape {3, 608, 832}));
}

TEST_F(AIPanopticSegmenterTest, OutputsThatDisagreeOrBoxesThatAreNotFiniteAreRefused)
{
    const KXImagePtr image = twoPartImage(24);
    // Does the same as the fixture's run() without refinement, but under a model ID of the test's
    // choice.
    const auto runNamed = [&](const QString& name, int& status) {
        auto segmenter = KXMakeShared<OpenSegmenter>();
        segmenter->setInputImage(image);
        const KXColorProfilePtr srgb = KXColorProfileCreateStandard(kKXColorProfileSRGB);
        segmenter->setColorProfile(srgb.get());
        KXCoreMLInferenceJob job;
        job.setModelID(KXString(name).toCFString());
        job.setProvider(segmenter.get());
        status = KXCoreMLInferenceService::sharedInstance().scheduleJobSync(job);
        return segmenter;
    };
    // Two boxes for three scores: the detections can't be paired.
    OnnxWriter::PanopticDetections uneven = detections();
    // Eight values are two boxes, while the classes and scores still count three.
    uneven.boxes.resize(8);
    registerPanopticArchive(sFolder->path(), "AIPanopticUneven.test.1", uneven, classTable());
    int status = 0;
    runNamed("AIPanopticUneven.test.1", status);
    EXPECT_EQ(status, kKXErrBadData);

    // A box with a NaN corner and one far beyond the photo paint nothing; the finite one still does.
    OnnxWriter::PanopticDetections wild = detections();
    wild.boxes[0] = std::numeric_limits<float>::quiet_NaN();
    // This is the left corner of the third detection, whose right corner is still 23. Were it
    // merely clipped to the photo, it would paint columns 0 to 23.
    wild.boxes[8] = -1e30f;
    // Lifts the second detection over the least score, and the next two lines narrow its box to
    // columns 16 to 19. It is the one finite box left.
    wild.scores[1] = 0.9f;
    wild.boxes[4] = 16;
    wild.boxes[6] = 19;
    registerPanopticArchive(sFolder->path(), "AIPanopticWild.test.1", wild, classTable());
    const auto segmenter = runNamed("AIPanopticWild.test.1", status);
    ASSERT_OK(status);
    EXPECT_EQ(at(segmenter->segmentImage(), 2, 2), 0);
    // The second detection has number 2, although the first painted nothing, and its class 5
    // becomes 5 + 55 = 60.
    EXPECT_EQ(at(segmenter->segmentImage(), 17, 2), 2 << 8 | 60);
    // Column 21 lies in the far-reaching box but not in the finite one, and the photo is black
    // there, so 0 shows that the far box was dropped.
    EXPECT_EQ(at(segmenter->segmentImage(), 21, 2), 0);
    EXPECT_EQ(segmenter->boxes().size(), 1u);
}

TEST(AIPanopticSegmenter, AnInputTensorOfAnotherElementTypeOrSizeIsNotWrittenPastItsEnd)
{
    // Each pixel of the 32 x 32 input is written as three floats.
    const KXImagePtr photo = KXImageMake({0, 0, 32, 32}, 8, 3);
    const auto segmenter = KXMakeShared<OpenSegmenter>();
    segmenter->setInputImage(photo.get());
    // The shape is right, so the type alone is refused. As halves the 3 × 32 × 32 values take 6144
    // bytes, half of what the floats would.
    const GuardedTensor halves(KXCoreMLShape {1, 3, 32, 32}, kKXCoreMLTensorFloat16);
    KXCoreMLFeatureValue half(CFSTR("image"), halves.tensor);
    EXPECT_EQ(segmenter->inputBatchTensors({}, &half, 1, 0), kKXErrBadFormat);
    // Floats this time, but only 768 of them for the 3072 values of the photo.
    const GuardedTensor smaller(KXCoreMLShape {1, 3, 16, 16}, kKXCoreMLTensorFloat32);
    KXCoreMLFeatureValue small(CFSTR("image"), smaller.tensor);
    EXPECT_EQ(segmenter->inputBatchTensors({}, &small, 1, 0), kKXErrSizeMismatch);
}

TEST(AIPanopticSegmenter, APhotoOfFewerColourPlanesIsNotReadPastItsRows)
{
    // A grey 32 x 32 photo whose last row ends where an inaccessible page begins.
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    const size_t bytes = 32 * 32;
    // Rounds the pixels up to whole pages and adds one for the guard. With pages of 4096 bytes,
    // 1024 bytes give 8192: one page of data and the guard.
    const size_t length = ((bytes + page - 1) / page + 1) * page;
    void* mapping = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mapping, MAP_FAILED);
    // Unmaps the pages when the last owner lets go. The image gets a share too, so its pixels stay
    // mapped for as long as it needs them.
    const std::shared_ptr<void> owner(mapping, [length](void* at) { munmap(at, length); });
    char* const guard = static_cast<char*>(mapping) + length - page;
    ASSERT_EQ(mprotect(guard, page, PROT_NONE), 0);
    KXImagePtr grey;
    // The pixels start 1024 bytes before the guard, so the first byte past the last row is in the
    // guard page and reading it crashes the test.
    ASSERT_OK(KXImageCreateMemory({0, 0, 32, 32}, 8, 1, kKXColorSpaceTypeGray, 0, guard - bytes, grey.out(), owner));
    const auto segmenter = KXMakeShared<OpenSegmenter>();
    segmenter->setInputImage(grey.get());
    // Shape and type are what a 32 × 32 photo needs, so the refusal can only come from the photo.
    // Three bytes a pixel would read 96 bytes from a row of 32.
    const GuardedTensor input(KXCoreMLShape {3, 32, 32}, kKXCoreMLTensorFloat32);
    KXCoreMLFeatureValue value(CFSTR("image"), input.tensor);
    EXPECT_EQ(segmenter->inputBatchTensors({}, &value, 1, 0), kKXErrBadFormat);
}

TEST(AIPanopticSegmenter, OutputsOfAnotherElementTypeOrFewerMaskValuesAreNotReadPastTheirEnd)
{
    // Two detections of 4 x 4 masks over a 4 x 4 map, both scored high enough to be painted.
    struct Case {
        const char* what;
        KXCoreMLTensorDataType semanticType;
        KXCoreMLTensorDataType boxType;
        KXCoreMLTensorDataType classType;
        int64_t maskedDetections;
        int status;
    };
    // Each row departs in one thing from a set of outputs that fit together: floats for the
    // semantic scores and boxes, 64-bit integers for the classes and a mask for each detection.
    const Case cases[] = {
        {"semantic scores of halves", kKXCoreMLTensorFloat16, kKXCoreMLTensorFloat32, kKXCoreMLTensorInt64, 2,
         kKXErrBadFormat},
        {"boxes of halves", kKXCoreMLTensorFloat32, kKXCoreMLTensorFloat16, kKXCoreMLTensorInt64, 2, kKXErrBadFormat},
        {"classes of 32 bits", kKXCoreMLTensorFloat32, kKXCoreMLTensorFloat32, kKXCoreMLTensorInt32, 2,
         kKXErrBadFormat},
        {"a mask for one of two detections", kKXCoreMLTensorFloat32, kKXCoreMLTensorFloat32, kKXCoreMLTensorInt64, 1,
         kKXErrBadData},
    };
    for (const Case& c : cases) {
        const auto segmenter = KXMakeShared<OpenSegmenter>();
        const KXImagePtr map = KXImageMake({0, 0, 4, 4}, 16, 1);
        // Stands in for the preparation of a real run, as the decoding paints into a map that must
        // already be there.
        segmenter->setSegmentImage(map.get());
        const GuardedTensor semantic(KXCoreMLShape {3, 4, 4}, c.semanticType);
        const GuardedTensor boxes(KXCoreMLShape {2, 4}, c.boxType);
        const GuardedTensor classes(KXCoreMLShape {2}, c.classType);
        const GuardedTensor scores(KXCoreMLShape {2}, kKXCoreMLTensorFloat32);
        // With one mask there are 16 values where two detections need 32.
        const GuardedTensor masks(KXCoreMLShape {c.maskedDetections, 1, 4, 4}, kKXCoreMLTensorFloat32);
        // The eight halves of the other case take 16 bytes, so writing them as floats would run
        // past the tensor. That case is refused for its type and needs no corners.
        if (c.boxType == kKXCoreMLTensorFloat32) {
            float* corners = KXCoreMLTensor(boxes.tensor).data<float>();
            for (int n = 0; n < 2; ++n) {
                // The right and bottom corners belong to the box, so 0 to 3 covers the whole 4 × 4
                // map.
                corners[4 * n + 2] = 3;
                corners[4 * n + 3] = 3;
            }
        }
        float* score = KXCoreMLTensor(scores.tensor).data<float>();
        // Above the least score of 0.7, so neither detection is skipped before its mask is needed.
        score[0] = score[1] = 0.9f;
        // The order matches the five outputs of the model: semantic scores, boxes, classes,
        // scores, masks.
        const KXCoreMLFeatureValue outputs[] = {
            KXCoreMLFeatureValue(CFSTR("semantic"), semantic.tensor),
            KXCoreMLFeatureValue(CFSTR("boxes"), boxes.tensor), KXCoreMLFeatureValue(CFSTR("classes"), classes.tensor),
            KXCoreMLFeatureValue(CFSTR("scores"), scores.tensor), KXCoreMLFeatureValue(CFSTR("masks"), masks.tensor)};
        EXPECT_EQ(segmenter->outputBatchTensors({}, outputs, 5, 0), c.status) << c.what;
    }
}

TEST(AIPanopticSegmenter, AModelOfFewerThanFiveOutputsIsNotReadPastItsLastOne)
{
    // The four outputs of a model without instance masks, the last one ending where an inaccessible page begins.
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    void* mapping = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mapping, MAP_FAILED);
    // Declared before the tensors and the segmenter, so the pages are unmapped after those are
    // gone.
    const std::shared_ptr<void> owner(mapping, [page](void* at) { munmap(at, 2 * page); });
    char* const guard = static_cast<char*>(mapping) + page;
    ASSERT_EQ(mprotect(guard, page, PROT_NONE), 0);
    const GuardedTensor semantic(KXCoreMLShape {3, 4, 4}, kKXCoreMLTensorFloat32);
    const GuardedTensor boxes(KXCoreMLShape {1, 4}, kKXCoreMLTensorFloat32);
    const GuardedTensor classes(KXCoreMLShape {1}, kKXCoreMLTensorInt64);
    const GuardedTensor scores(KXCoreMLShape {1}, kKXCoreMLTensorFloat32);
    // The list ends exactly at the guard, so a look at outputs[4], where the masks would be,
    // crashes the test.
    auto* const outputs = reinterpret_cast<KXCoreMLFeatureValue*>(guard - 4 * sizeof(KXCoreMLFeatureValue));
    // The mapped pages are raw memory, so each value is built in place.
    new (&outputs[0]) KXCoreMLFeatureValue(CFSTR("semantic"), semantic.tensor);
    new (&outputs[1]) KXCoreMLFeatureValue(CFSTR("boxes"), boxes.tensor);
    new (&outputs[2]) KXCoreMLFeatureValue(CFSTR("classes"), classes.tensor);
    new (&outputs[3]) KXCoreMLFeatureValue(CFSTR("scores"), scores.tensor);
    const auto segmenter = KXMakeShared<OpenSegmenter>();
    const KXImagePtr map = KXImageMake({0, 0, 4, 4}, 16, 1);
    segmenter->setSegmentImage(map.get());
    // An EXPECT, not an ASSERT, so that a failure still goes on to the destructors below.
    EXPECT_EQ(segmenter->outputBatchTensors({}, outputs, 4, 0), kKXErrBadData);
    // Nothing else destroys values built in place, and it has to happen while the pages are still
    // mapped.
    for (int i = 0; i < 4; ++i)
        outputs[i].~KXCoreMLFeatureValue();
}
