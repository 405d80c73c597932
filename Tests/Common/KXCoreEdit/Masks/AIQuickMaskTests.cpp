#include "Common/Config/KXConfig.h"
#include "Common/KXCoreEdit/Masks/KXAIQuickMask.h"
#include "Common/KXCoreEdit/Masks/KXCoreFilterAIQuickMask.h"
#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Common/KXCoreImage/GPU/KXCoreRotateParams.h"
#include "Common/KXCoreML/Features/KXPanopticSegmenter.h"
#include "Common/KXCoreML/Inference/KXCoreMLInferenceService.h"
#include "Common/Utilities/KXQtPath.h"
#include "Platform/Foundation/CFDictionary.h"

#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Core/KXProduct.h"
#include "Platform/Foundation/CFData.h"
#include "Tests/Support/ModelFixtures.h"
#include "Tests/Support/RenderTest.h"
#include "Tests/Support/TestSupport.h"
#include <QDir>
#include <QFile>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <map>
#include <thread>

namespace {

/// A segment map away from the origin: each pixel's value tells its place.
KXImagePtr segmentImage(_KXRect bounds)
{
    KXImagePtr image = KXImageMake(bounds, 16, 1);
    for (int y = 0; y < bounds.height; ++y)
        for (int x = 0; x < bounds.width; ++x)
            image->pixel<uint16_t>(bounds.x + x, bounds.y + y)[0] = uint16_t((y + 1) << 8 | x);
    return image;
}

} // namespace

// The filter is registered under the name that archives give it, which its entry reports; its class's own name is
// no archive name.
TEST(AIQuickMask, TheFilterIsMadeByItsArchivedClassName)
{
    const auto params = CFDictionary::make({{kKXAIQuickMaskBrushMode, int(kKXBrushModePaintIn)}});
    KXSharedPtrCpp<KXCoreFilter> filter;
    ASSERT_OK(KXCoreFilterMgr::sharedInstance()->createFilterWithParams(CFSTR("KXCoreFilterAIQuickMaskClassName"),
                                                                        params, filter));
    const auto mask = KXDynamicCast<KXCoreFilterAIQuickMask>(filter);
    ASSERT_TRUE(mask);
    EXPECT_EQ(mask->brushMode(), kKXBrushModePaintIn);
    EXPECT_EQ(filter->attributes()->get<CFStringRef>(kKXFilterClass)->toStdString(),
              "KXCoreFilterAIQuickMaskClassName");
    std::vector<KXCoreFilterInfo*> infos;
    ASSERT_OK(KXCoreFilterMgr::sharedInstance()->sortedFilterInfos(infos));
    EXPECT_EQ(std::ranges::count_if(infos,
                                    [](const KXCoreFilterInfo* info) {
                                        return info->className()->toStdString() == "KXCoreFilterAIQuickMaskClassName";
                                    }),
              1);

    KXSharedPtrCpp<KXCoreFilter> former;
    EXPECT_EQ(
        KXCoreFilterMgr::sharedInstance()->createFilterWithParams(CFSTR("KXCoreFilterAIQuickMask"), params, former),
        kKXErrBadParam);
    EXPECT_FALSE(former);
}

TEST(AIQuickMask, PixelsAreFoundThroughTheBoundsOrigin)
{
    const _KXRect bounds {7, -4, 9, 5};
    const KXImagePtr image = segmentImage(bounds);
    const auto mask = KXMakeShared<KXAIQuickMask>();
    ASSERT_OK(mask->initialize(image));
    EXPECT_EQ(mask->bounds(), bounds);
    uint16_t value = 0;
    ASSERT_TRUE(mask->valueAtPoint({7, -4}, value));
    EXPECT_EQ(value, 0x0100);
    ASSERT_TRUE(mask->valueAtPoint({15, 0}, value));
    EXPECT_EQ(value, 5 << 8 | 8);
    value = 77;
    for (const _KXPoint outside : {_KXPoint {16, 0}, _KXPoint {6, 0}, _KXPoint {7, 1}, _KXPoint {7, -5}}) {
        EXPECT_FALSE(mask->valueAtPoint(outside, value)) << outside.x << ", " << outside.y;
        EXPECT_EQ(value, 77);
    }
    // A failed initialization keeps the map.
    const KXImagePtr wrong = KXImageMake({0, 0, 2, 2}, 8, 1);
    EXPECT_EQ(mask->initialize(wrong), kKXErrBadFormat);
    EXPECT_EQ(mask->bounds(), bounds);
}

TEST(AIQuickMask, TheStoredRecordGivesTheSameMapBack)
{
    const auto mask = KXMakeShared<KXAIQuickMask>();
    const KXImagePtr image = segmentImage({0, 0, 31, 17});
    ASSERT_OK(mask->initialize(image));
    CFDataPtr record;
    ASSERT_OK(mask->createCompressedData(record.outRef()));
    const auto back = KXMakeShared<KXAIQuickMask>();
    ASSERT_OK(back->initializeFromCompressedData(record));
    EXPECT_EQ(back->bounds(), (_KXRect {0, 0, 31, 17}));
    EXPECT_TRUE(back->isEqual(mask.get()));
    EXPECT_FALSE(back->isEqual(nullptr));

    // A record that doesn't decompress leaves the mask as it was.
    const CFDataPtr cut = __CFData::make(CFDataGetBytePtr(record), CFDataGetLength(record) - 3);
    EXPECT_NE(back->initializeFromCompressedData(cut), kKXNoError);
    EXPECT_TRUE(back->isEqual(mask.get()));

    // A copy shares the map; an empty one over a rectangle holds zeros.
    KXAIQuickMask* raw = nullptr;
    ASSERT_OK(mask->createCopy(raw));
    const auto copy = KXAdopt(raw);
    EXPECT_EQ(copy->data(), mask->data());
    const auto empty = KXMakeShared<KXAIQuickMask>();
    ASSERT_OK(empty->initializeFromRect({2, 3, 4, 5}));
    uint16_t value = 9;
    ASSERT_TRUE(empty->valueAtPoint({5, 7}, value));
    EXPECT_EQ(value, 0);
    EXPECT_EQ(CFDataGetLength(empty->data()), 40);
}

namespace {

/// A map over `bounds` from a function of the place.
template <class Value>
KXSharedPtrCpp<KXAIQuickMask> mapOf(_KXRect bounds, Value value)
{
    KXImagePtr image = KXImageMake(bounds, 16, 1);
    for (int y = 0; y < bounds.height; ++y)
        for (int x = 0; x < bounds.width; ++x)
            image->pixel<uint16_t>(bounds.x + x, bounds.y + y)[0] = value(x, y);
    auto mask = KXMakeShared<KXAIQuickMask>();
    EXPECT_OK(mask->initialize(image));
    return mask;
}

constexpr uint16_t kSky = 40;
constexpr uint16_t kPersonOne = 0x0137;
constexpr uint16_t kPersonTwo = 0x0237;
constexpr uint16_t kCar = 0x0139;
constexpr uint16_t kTree = 37;
constexpr uint16_t kUnknownClass = 200;

/// Sky on top, a tree, two people and a car below, and a column of a class the tables don't know.
KXSharedPtrCpp<KXAIQuickMask> scene()
{
    return mapOf({0, 0, 8, 4}, [](int x, int y) -> uint16_t {
        if (x == 7)
            return kUnknownClass;
        if (y < 2)
            return kSky;
        return std::array<uint16_t, 4> {kTree, kPersonOne, kPersonTwo, kCar}[size_t(x / 2)];
    });
}

std::set<uint16_t> values(const KXAIQuickMaskSelection& selection)
{
    return selection.items();
}

} // namespace

TEST(AIQuickMask, EveryClassHasOneCategoryAndTheTablesNameThem)
{
    EXPECT_EQ(KXAIQuickMask::className(40), "sky");
    EXPECT_EQ(KXAIQuickMask::className(55), "person");
    EXPECT_EQ(KXAIQuickMask::className(134), "toothbrush");
    EXPECT_EQ(KXAIQuickMask::className(135), "");
    EXPECT_EQ(KXAIQuickMask::categoryIDForClassID(40), 7u);
    EXPECT_EQ(KXAIQuickMask::categoryIDForClassID(45), 8u);
    EXPECT_EQ(KXAIQuickMask::categoryIDForClassID(57), 11u);
    EXPECT_EQ(KXAIQuickMask::categoryIDForClassID(100), 9u);
    EXPECT_EQ(KXAIQuickMask::categoryIDForClassID(120), 0u);
    EXPECT_EQ(KXAIQuickMask::categoryIDForClassID(999), 0u);
    EXPECT_EQ(KXAIQuickMask::categoryIDForText("sky"), 7u);
    EXPECT_EQ(KXAIQuickMask::categoryIDForText("man-made ground"), 2u);
    EXPECT_EQ(KXAIQuickMask::categoryIDForText("Clouds"), 0u);
    EXPECT_EQ(KXAIQuickMask::categoryName(13), "Background");
    EXPECT_EQ(KXAIQuickMask::categoryName(15), "");
    // The category of each class, counted: the table of categories covers the 135 classes once.
    std::map<unsigned, int> counts;
    for (unsigned id = 0; id < 135; ++id)
        ++counts[KXAIQuickMask::categoryIDForClassID(id)];
    const std::map<unsigned, int> expected {{0, 61}, {1, 14}, {2, 9},  {3, 3},  {4, 5},  {5, 3},  {6, 1},
                                            {7, 1},  {8, 1},  {9, 18}, {10, 1}, {11, 8}, {12, 10}};
    EXPECT_EQ(counts, expected);
    const KXAIQuickMaskSegment unknown(kUnknownClass);
    EXPECT_EQ(unknown.className(), "");
    EXPECT_EQ(unknown.categoryName(), "None");
    const KXAIQuickMaskSegment person(kPersonTwo);
    EXPECT_EQ(person.classID(), 55u);
    EXPECT_EQ(person.instanceID(), 2u);
    EXPECT_EQ(person.categoryName(), "People");
    // A second load gives the same tables.
    KXAIQuickMask::loadTextLists();
    EXPECT_EQ(KXAIQuickMask::categoryName(7), "Sky");
}

TEST(AIQuickMask, CategoriesAndSelectionsOfAMap)
{
    const auto mask = scene();
    EXPECT_EQ(mask->availableCategories(), (std::set<unsigned> {3, 7, 10, 11}));
    EXPECT_TRUE(mask->categoryExists(13u));
    EXPECT_FALSE(mask->categoryExists(std::set<unsigned> {}));
    EXPECT_FALSE(mask->categoryExists(std::set<unsigned> {8, 9}));
    EXPECT_TRUE(mask->categoryExists(std::set<unsigned> {8, 14}));
    EXPECT_EQ(mask->filterUnavailableCategories({7, 8, 13}), (std::set<unsigned> {7, 13}));

    struct Case {
        std::set<unsigned> categories;
        std::set<uint16_t> selection;
    };
    const Case cases[] = {
        {{7}, {kSky}},
        {{10}, {kPersonOne, kPersonTwo}},
        {{13, 10}, {kSky, kTree, kCar}}, // Background only: People is ignored.
        {{14}, {kPersonOne, kPersonTwo}},
        {{8}, {}},
        {{}, {}},
    };
    for (const Case& item : cases)
        EXPECT_EQ(values(mask->selectionForCategories(item.categories)), item.selection) << item.categories.size();
    EXPECT_EQ(values(mask->selectionForCategory(14)), (std::set<uint16_t> {kPersonOne, kPersonTwo}));

    // A click picks one person, but the whole sky.
    EXPECT_EQ(values(mask->selectionForSegment(KXAIQuickMaskSegment(kPersonTwo))), (std::set<uint16_t> {kPersonTwo}));
    EXPECT_EQ(values(mask->selectionForSegment(KXAIQuickMaskSegment(kSky))), (std::set<uint16_t> {kSky}));
    EXPECT_EQ(values(mask->selectionForSegment(KXAIQuickMaskSegment(0))), (std::set<uint16_t> {0}));

    EXPECT_EQ(KXAIQuickMask::categoriesFromSelection(KXAIQuickMaskSelection({kPersonOne, kPersonTwo})),
              (std::set<unsigned> {55}));
    EXPECT_TRUE(KXAIQuickMask::selectionIsOnlySky(KXAIQuickMaskSelection({kSky})));
    EXPECT_FALSE(KXAIQuickMask::selectionIsOnlySky(KXAIQuickMaskSelection({kSky, kPersonOne})));
    EXPECT_EQ(mask->buildNameFromCategories({11, 7, 8, 13}), "Sky Transport Background");
    EXPECT_EQ(mask->buildNameFromCategories({}), "None");

    KXAIQuickMaskSegment segment(kCar);
    EXPECT_TRUE(mask->segmentAtPoint({6, 3}, segment));
    EXPECT_EQ(segment.value(), kCar);
    EXPECT_FALSE(mask->segmentAtPoint({8, 0}, segment));
    EXPECT_FALSE(segment.isValid());

    // A map of nothing has the category "None" alone.
    const auto empty = KXMakeShared<KXAIQuickMask>();
    ASSERT_OK(empty->initializeFromRect({0, 0, 5, 5}));
    EXPECT_EQ(empty->availableCategories(), (std::set<unsigned> {0}));
    EXPECT_EQ(values(empty->selectionForCategory(0)), (std::set<uint16_t> {0}));

    // A mask given a new map reports the categories of that map only, not those of the map it held before.
    const KXImagePtr skyOnly = KXImageMake({0, 0, 4, 2}, 16, 1);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            skyOnly->pixel<uint16_t>(x, y)[0] = kSky;
    ASSERT_OK(mask->initialize(skyOnly));
    EXPECT_EQ(mask->availableCategories(), (std::set<unsigned> {7}));
    EXPECT_FALSE(mask->categoryExists(std::set<unsigned> {10, 11}));
    EXPECT_TRUE(values(mask->selectionForCategory(10)).empty());
}

TEST(AIQuickMask, SelectionsEditCompareAndArchive)
{
    KXAIQuickMaskSelection selection({257, 40});
    EXPECT_EQ(selection.toString(), "40, 257");
    EXPECT_EQ(KXAIQuickMaskSelection().toString(), "Empty");
    CFMutableDictionaryPtr info;
    ASSERT_OK(selection.createInfo(info));
    EXPECT_EQ(info->get(CFSTR("count"), 0), 2);
    const auto data = info->find<CFDataRef>(CFSTR("data"));
    ASSERT_TRUE(data && *data);
    ASSERT_EQ((*data)->length(), 4);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>((*data)->bytes()), 4), QByteArray("\x28\x00\x01\x01", 4));

    // Loading adds to what is there, and reads no further than the data.
    KXAIQuickMaskSelection loaded({7});
    ASSERT_OK(loaded.loadInfo(info));
    EXPECT_EQ(loaded.items(), (std::set<uint16_t> {7, 40, 257}));
    info->set(CFSTR("count"), 9);
    KXAIQuickMaskSelection longer;
    ASSERT_OK(longer.loadInfo(info));
    EXPECT_EQ(longer, selection);
    info->remove(CFSTR("count"));
    KXAIQuickMaskSelection none;
    ASSERT_OK(none.loadInfo(info));
    EXPECT_TRUE(none.empty());

    loaded.toggle(KXAIQuickMaskSelection({7, 9}));
    EXPECT_EQ(loaded.items(), (std::set<uint16_t> {9, 40, 257}));
    EXPECT_EQ(loaded.removeDuplicates(selection).items(), (std::set<uint16_t> {9}));
    EXPECT_NE(loaded, selection);
    EXPECT_EQ(loaded.items().size(), 3u) << "removeDuplicates leaves its operands";
}

TEST(AIQuickMask, ATurnedMapKeepsItsValues)
{
    const auto mask = mapOf({0, 0, 3, 2}, [](int x, int y) { return uint16_t(y * 3 + x + 1); });
    KXCoreRotateParams turn;
    turn.initialize(kKXCoreRotate90CW, {0, 0, 3, 2});
    KXAIQuickMask* raw = nullptr;
    ASSERT_OK(mask->createRotated(turn, raw));
    const auto turned = KXAdopt(raw);
    EXPECT_EQ(turned->bounds(), (_KXRect {0, 0, 2, 3}));
    // Clockwise, the bottom left corner comes to the top left.
    uint16_t value = 0;
    ASSERT_TRUE(turned->valueAtPoint({0, 0}, value));
    EXPECT_EQ(value, 4);
    ASSERT_TRUE(turned->valueAtPoint({1, 2}, value));
    EXPECT_EQ(value, 3);
}

TEST(AIQuickMask, SegmentsAreRefinedUnlessTheConfigurationSaysOtherwise)
{
    EXPECT_TRUE(KXAIQuickMask::refineSegments());
    EXPECT_FALSE(KXAIQuickMask::breakThingSegments());
    EXPECT_FALSE(KXAIQuickMask::showSegmentInfo());
    // A configuration without the bundle changes nothing.
    const auto config = KXMakeShared<KXConfig>();
    KXAIQuickMask::loadConfig(config.get());
    EXPECT_TRUE(KXAIQuickMask::refineSegments());
}

namespace {

/// Reaches the diagnostics of the map.
class DiagnosedQuickMask : public KXAIQuickMask {
public:
    using KXAIQuickMask::createStrokeFromBlurredImage;
    using KXAIQuickMask::test;
};

// A mask that was never given a map has no bytes to compare, store, write or time: it says so instead of reading
// through the missing data.
TEST(AIQuickMask, AMaskWithoutAMapIsAnsweredWithoutReadingIt)
{
    const auto empty = KXMakeShared<DiagnosedQuickMask>();
    const auto alsoEmpty = KXMakeShared<KXAIQuickMask>();
    const auto map = KXMakeShared<KXAIQuickMask>();
    ASSERT_OK(map->initializeFromRect({0, 0, 2, 2}));
    EXPECT_TRUE(empty->isEqual(alsoEmpty.get()));
    EXPECT_FALSE(empty->isEqual(map.get()));
    EXPECT_FALSE(map->isEqual(empty.get()));

    CFDataPtr record;
    EXPECT_EQ(empty->createCompressedData(record.outRef()), kKXErrNoObject);
    EXPECT_FALSE(record);
    EXPECT_EQ(empty->test(), kKXErrNoObject);
    const QString path = QDir::temp().filePath(QStringLiteral("kx-empty-quick-mask.raw"));
    QFile::remove(path);
    EXPECT_EQ(empty->dump(KXQtPath(path)), kKXErrNoObject);
    EXPECT_FALSE(QFile::exists(path));
}

// A missing segment image is refused and the mask keeps the map it had.
TEST(AIQuickMask, AMissingSegmentImageKeepsTheMap)
{
    const _KXRect bounds {3, 2, 4, 3};
    const auto mask = KXMakeShared<KXAIQuickMask>();
    const KXImagePtr image = segmentImage(bounds);
    ASSERT_OK(mask->initialize(image));
    EXPECT_EQ(mask->initialize(nullptr), kKXErrBadParam);
    EXPECT_EQ(mask->bounds(), bounds);
    uint16_t value = 0;
    ASSERT_TRUE(mask->valueAtPoint({4, 2}, value));
    EXPECT_EQ(value, 0x0101);
}

// A segment map is one 16-bit plane: an image of another depth or plane count would be read with the wrong stride,
// its last value past the end of the copy. Such an image is refused and the mask keeps the map it had; without a
// controller there is no photo to segment.
TEST(AIQuickMask, RefusesWhatItCannotTake)
{
    const _KXRect bounds {3, 2, 4, 3};
    const struct {
        const char* input;
        KXImagePtr image;
    } rows[] = {
        {"an 8-bit map", KXImageMake(bounds, 8, 1)},
        {"a map of three planes", KXImageMake(bounds, 16, 3)},
    };
    for (const auto& row : rows) {
        const auto mask = KXMakeShared<KXAIQuickMask>();
        const KXImagePtr held = segmentImage(bounds);
        ASSERT_OK(mask->initialize(held));
        EXPECT_EQ(mask->initialize(row.image), kKXErrBadFormat) << row.input;
        uint16_t value = 0;
        ASSERT_TRUE(mask->valueAtPoint({4, 2}, value)) << row.input;
        EXPECT_EQ(value, 0x0101) << row.input;
    }
    KXCoreImage* image = nullptr;
    EXPECT_EQ(KXAIQuickMask::createOptimalImage(nullptr, image), kKXErrBadParam);
    EXPECT_EQ(image, nullptr);
}

TEST(AIQuickMask, TheStrokeOfABlurredMaskIsItsSoftEdge)
{
    // A ramp across a mask away from the origin: solid on the left, soft in the middle, empty on the right.
    const _KXRect bounds {5, 7, 12, 3};
    const KXImagePtr blurred = KXImageMake(bounds, 8, 1);
    const uint8_t ramp[12] = {255, 255, 255, 200, 128, 40, 1, 0, 0, 0, 0, 0};
    for (int y = 0; y < bounds.height; ++y)
        for (int x = 0; x < bounds.width; ++x)
            blurred->pixel<uint8_t>(bounds.x + x, bounds.y + y)[0] = ramp[x];
    __KXImage* made = nullptr;
    ASSERT_OK(DiagnosedQuickMask::createStrokeFromBlurredImage(blurred.get(), made));
    const KXImagePtr stroke = KXAdoptC(made);
    ASSERT_TRUE(stroke);
    EXPECT_EQ(KXImageGetBounds(stroke), bounds);
    EXPECT_EQ(stroke->depth(), 8);
    EXPECT_EQ(stroke->planes(), 1);
    for (int x = 0; x < bounds.width; ++x)
        EXPECT_EQ(stroke->pixel<uint8_t>(bounds.x + x, bounds.y + 1)[0], ramp[x] > 0 && ramp[x] < 255 ? 255 : 0) << x;

    EXPECT_EQ(DiagnosedQuickMask::createStrokeFromBlurredImage(nullptr, made), kKXErrNoObject);
    EXPECT_EQ(made, nullptr);
}

} // namespace

// With no inference service running, nothing would ever run the segmentation model: making a map from an image fails
// at once instead of waiting for ever. Other tests in this program start the service, so this one runs in a process
// of its own.
TEST(AIQuickMaskDeathTest, WithoutTheInferenceServiceAMapFromAnImageFailsAtOnce)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            if (startEngine() != kKXNoError)
                std::_Exit(3);
            const auto mask = KXMakeShared<KXAIQuickMask>();
            const auto image = KXCoreImage::imageFromKXImage(KXImageMake({0, 0, 32, 24}, 8, 4).get());
            std::promise<int> done;
            std::future<int> status = done.get_future();
            std::thread([&] { done.set_value(mask->initializeFromImage(image.get(), 0, nullptr)); }).detach();
            if (status.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
                std::fprintf(stderr, "still waiting after 30 s\n");
                std::_Exit(2);
            }
            std::fprintf(stderr, "status %d, bounds %d x %d\n", status.get(), mask->bounds().width,
                         mask->bounds().height);
            std::_Exit(0);
        },
        testing::ExitedWithCode(0), "status 1025, bounds 0 x 0");
}

namespace {

/// Makes a map from an image once the inference service has been started without the segmentation model, and once
/// it has been shut down, and prints both statuses.
[[noreturn]] void mapsFromAnImageWithoutTheModelAndAfterAShutdown()
{
    if (startEngine() != kKXNoError)
        std::_Exit(3);
    // Archives that earlier tests installed stay in the product's model folder.
    QFile::remove(installedModelArchivePath(CFStringToQString(KXPanopticSegmenter::kKXPanopticSegmenterModelID)));
    KXCoreMLInferenceService& service = KXCoreMLInferenceService::sharedInstance();
    if (service.startup(KXProductGetProduct(kKXProductPriskLayers), false) != kKXNoError)
        std::_Exit(3);
    const auto image = KXCoreImage::imageFromKXImage(KXImageMake({0, 0, 32, 24}, 8, 4).get());
    const int missing = KXMakeShared<KXAIQuickMask>()->initializeFromImage(image.get(), 0, nullptr);
    if (service.shutdown() != kKXNoError)
        std::_Exit(3);
    const int stopped = KXMakeShared<KXAIQuickMask>()->initializeFromImage(image.get(), 0, nullptr);
    std::fprintf(stderr, "status %d %d\n", missing, stopped);
    std::_Exit(0);
}

} // namespace

// A running service without the model answers that the model is missing, and a stopped one that the job was
// cancelled: only where nothing would ever answer does the map fail without asking.
TEST(AIQuickMaskDeathTest, AMissingModelAndAStoppedServiceAnswerTheirOwnStatus)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(mapsFromAnImageWithoutTheModelAndAfterAShutdown(), testing::ExitedWithCode(0), "status 1016 1007");
}
