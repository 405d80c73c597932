#include "Common/KXCoreEdit/Masks/KXAIQuickMask.h"
#include "Common/KXCoreEdit/Masks/KXAIQuickMaskMgr.h"
#include "Common/KXCoreEdit/Masks/KXAIQuickMaskRefine.h"
#include "Common/KXCoreEdit/Masks/KXCoreFilterAIQuickMask.h"
#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Engine/KXCorePixelCreator.h"
#include "Common/KXCoreImage/Engine/KXCorePixelPair.h"
#include "Common/KXCoreML/Features/KXCoreMLImageMatting.h"
#include "Common/KXCoreML/Features/KXCoreMLSegmentSky.h"
#include "Common/KXCoreML/Features/KXPanopticSegmenter.h"
#include "Common/KXCoreML/Inference/KXCoreMLInferenceService.h"
#include "Common/Utilities/KXBackgroundTaskMgr.h"
#include "Common/Utilities/KXQtPath.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Core/KXProduct.h"
#include "Platform/Core/KXString.h"
#include "Platform/Foundation/CFData.h"
#include "Tests/Support/ModelFixtures.h"
#include "Tests/Support/RenderTest.h"
#include "Tests/Support/TestSupport.h"

#include <leveldb/db.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <cmath>
#include <cstring>

namespace {

/// Where a child process finds the store and the parent's copy of the map.
const char* const kChildStoreVariable = "KX_TEST_QUICK_MASK_STORE";

constexpr int kWidth = 64;
constexpr int kHeight = 48;

/// Black on the left, green from column 24: the generated panoptic model gives detections over columns 0 to 23.
KXImagePtr twoPartImage()
{
    KXImagePtr image = KXImageMake({0, 0, kWidth, kHeight}, 8, 3);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 24; x < kWidth; ++x)
            image->row<uint8_t>(y)[3 * x + 1] = 255;
    return image;
}

OnnxWriter::PanopticDetections detections()
{
    OnnxWriter::PanopticDetections found;
    found.boxes = {0, 0, 15, 47, 8, 0, 23, 47};
    found.classes = {0, 14};
    found.scores = {0.9f, 0.8f};
    found.maskRows = 4;
    found.maskCols = 4;
    found.masks.assign(2 * 16, 1.0f);
    return found;
}

/// What the model makes of the two-part image: a person (object class 0) on columns 0 to 15, a bird (class 14) on 16
/// to 23, then the semantic class 1.
uint16_t expectedValue(int x)
{
    return x < 16 ? uint16_t(1 << 8 | 55) : x < 24 ? uint16_t(2 << 8 | 69) : uint16_t(1);
}

KXAIQuickMaskCreateParams paramsFor(const QString& key, KXCoreImage* image)
{
    KXAIQuickMaskCreateParams params;
    params.setKey(key);
    params.setOptimalImage(image);
    return params;
}

/// The parameters of a text mask of `image` under `key`.
KXAIQuickMaskCreateParams textParamsFor(const QString& key, KXCoreImage* image)
{
    KXAIQuickMaskCreateParams params = paramsFor(key, image);
    params.setText(true);
    return params;
}

KXSharedPtrCpp<KXAIQuickMask> copyOf(const KXAIQuickMaskCreateParams& params, int& status)
{
    KXAIQuickMask* mask = nullptr;
    status = KXAIQuickMaskMgr::sharedInstance()->aiQuickMaskCopy(params, mask);
    return KXAdopt(mask);
}

/// Threads that run until the test ends, by any way out of it (a failed assertion returns early): they are stopped
/// and joined before the values they share go.
class Workers {
public:
    Workers() = default;
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;
    ~Workers() { join(); }

    /// Runs `body` on a new thread, again and again until the workers stop; its argument counts the runs.
    void start(std::function<void(int)> body)
    {
        mThreads.emplace_back([this, body = std::move(body)] {
            for (int i = 0; !mStop; ++i)
                body(i);
        });
    }
    void join()
    {
        mStop = true;
        for (std::thread& thread : mThreads) {
            if (thread.joinable())
                thread.join();
        }
    }

private:
    std::atomic<bool> mStop = false;
    std::vector<std::thread> mThreads;
};

class AIQuickMaskMgrTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        sFolder = new QTemporaryDir;
        if (qEnvironmentVariableIsSet(kChildStoreVariable))
            return;
        ASSERT_OK(startEngine());
        ASSERT_OK(
            KXCoreMLInferenceService::sharedInstance().startup(KXProductGetProduct(kKXProductPriskLayers), false));
        registerPanopticArchive(sFolder->path(), CFStringToQString(KXPanopticSegmenter::kKXPanopticSegmenterModelID),
                                detections(), std::vector<int>(60, -1));
        // The sky model: "other" is the green input, sky the blue.
        registerModelArchive(writeModelArchive(
            sFolder->path(), "VynSegmentSky", kOneOnnxModelManifest,
            OnnxWriter::pointwise(3, 4, {0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0}, {0, 0, -10, -10},
                                  {{KXCoreMLModelSegmentSky::kHeight}, {KXCoreMLModelSegmentSky::kWidth}})));
        // The matting model: its alpha is the photo's red.
        const QByteArray preprocessing = R"(<key>preprocessing</key><dict>
<key>image_mean</key><array><real>0</real><real>0</real><real>0</real><real>0</real></array>
<key>image_std</key><array><real>1</real><real>1</real><real>1</real><real>1</real></array></dict>)";
        registerModelArchive(writeModelArchive(sFolder->path(), "VynImageMattingV0",
                                               problemManifest("image-matting", 0, preprocessing),
                                               OnnxWriter::matting(512, {1, 0, 0}, 0)));
        ASSERT_OK(KXAIQuickMaskMgr::sharedInstance()->startupAt(nullptr, store()));
    }
    static void TearDownTestSuite()
    {
        KXAIQuickMaskMgr::sharedInstance()->shutdown();
        delete sFolder;
        sFolder = nullptr;
    }
    static KXQtPath store() { return KXQtPath(sFolder->filePath("AIQuickMask-Cache"), true); }

    static inline QTemporaryDir* sFolder = nullptr;
};

} // namespace

TEST_F(AIQuickMaskMgrTest, AMaskIsMadeOnceThenComesFromMemoryOrDisk)
{
    if (qEnvironmentVariableIsSet(kChildStoreVariable))
        GTEST_SKIP() << "the child's test runs alone";
    KXAIQuickMaskMgr* manager = KXAIQuickMaskMgr::sharedInstance();
    const KXImagePtr pixels = twoPartImage();
    const KXSharedPtrCpp<KXCoreImage> image = KXCoreImage::imageFromKXImage(pixels);
    int status = 0;
    const auto made = copyOf(paramsFor("photo-guid", image.get()), status);
    ASSERT_OK(status);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->bounds(), (_KXRect {0, 0, kWidth, kHeight}));
    for (int x = 0; x < kWidth; ++x) {
        uint16_t value = 0;
        ASSERT_TRUE(made->valueAtPoint({x, kHeight / 2}, value));
        ASSERT_EQ(value, expectedValue(x)) << x;
    }
    EXPECT_EQ(made->availableCategories(), (std::set<unsigned> {0, 10, 12}));

    // Again: the same object, without an image to make it from.
    const auto again = copyOf(paramsFor("photo-guid", nullptr), status);
    ASSERT_OK(status);
    EXPECT_EQ(again.get(), made.get());

    // Fourteen other photos push it out of memory; then it comes from disk, as an equal map.
    for (int i = 0; i < 14; ++i) {
        KXAIQuickMaskCreateParams params
            = textParamsFor(QStringLiteral("text-%1").arg(i, 2, 10, QLatin1Char('0')), image.get());
        ASSERT_TRUE(copyOf(params, status)) << i;
    }
    EXPECT_EQ(manager->recentsCount(), KXAIQuickMaskMgr::kMaxRecents);
    EXPECT_FALSE(manager->recentsContains("photo-guid"));
    const auto loaded = copyOf(paramsFor("photo-guid", nullptr), status);
    ASSERT_OK(status);
    EXPECT_NE(loaded.get(), made.get());
    EXPECT_TRUE(loaded->isEqual(made.get()));
    EXPECT_EQ(loaded->availableCategories(), made->availableCategories());
    EXPECT_EQ(manager->recentsCount(), KXAIQuickMaskMgr::kMaxRecents);

    // A new process finds it in the store, with no model and no image.
    ASSERT_OK(made->dump(KXQtPath(sFolder->filePath("map.raw"))));
    ASSERT_OK(manager->shutdown());
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(kChildStoreVariable, sFolder->path());
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=AIQuickMaskMgrTest.AChildProcessLoadsTheStoredMask"});
    ASSERT_TRUE(child.waitForFinished(120'000));
    const QByteArray output = child.readAllStandardOutput();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
    ASSERT_OK(manager->startupAt(nullptr, store()));
}

// Started without a background task manager, the manager has nowhere to queue a mask and says it isn't ready.
TEST_F(AIQuickMaskMgrTest, WithoutABackgroundTaskManagerNoMaskIsQueued)
{
    if (qEnvironmentVariableIsSet(kChildStoreVariable))
        GTEST_SKIP() << "the child's test runs alone";
    KXAIQuickMaskCreateParams params = paramsFor("queued-guid", nullptr);
    EXPECT_EQ(KXAIQuickMaskMgr::sharedInstance()->makeAIQuickMaskAsync(params), kKXErrNotReady);
}

TEST_F(AIQuickMaskMgrTest, AChildProcessLoadsTheStoredMask)
{
    const QString folder = qEnvironmentVariable(kChildStoreVariable);
    if (folder.isEmpty())
        GTEST_SKIP() << "run by AMaskIsMadeOnceThenComesFromMemoryOrDisk";
    KXAIQuickMaskMgr* manager = KXAIQuickMaskMgr::sharedInstance();
    ASSERT_OK(manager->startupAt(nullptr, KXQtPath(folder + "/AIQuickMask-Cache", true)));
    KXAIQuickMaskCreateParams params = paramsFor("photo-guid", nullptr);
    bool asked = false;
    params.setCreateOptimalImageCB([&asked](KXCoreImage*&) {
        asked = true;
        return int(kKXErrNotImplemented);
    });
    int status = 0;
    const auto mask = copyOf(params, status);
    ASSERT_OK(status);
    EXPECT_FALSE(asked);
    QFile raw(folder + "/map.raw");
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    const QByteArray expected = raw.readAll();
    ASSERT_EQ(CFDataGetLength(mask->data()), expected.size());
    EXPECT_EQ(std::memcmp(CFDataGetBytePtr(mask->data()), expected.constData(), size_t(expected.size())), 0);
    manager->shutdown();
}

TEST_F(AIQuickMaskMgrTest, KeysDecideWhatIsKept)
{
    if (qEnvironmentVariableIsSet(kChildStoreVariable))
        GTEST_SKIP() << "the child's test runs alone";
    KXAIQuickMaskMgr* manager = KXAIQuickMaskMgr::sharedInstance();
    const KXImagePtr pixels = KXImageMake({0, 0, 6, 4}, 8, 3);
    const KXSharedPtrCpp<KXCoreImage> image = KXCoreImage::imageFromKXImage(pixels);
    int status = 0;

    // No key: made each time, kept nowhere.
    KXAIQuickMaskCreateParams unnamed = textParamsFor({}, image.get());
    const auto first = copyOf(unnamed, status);
    const auto second = copyOf(unnamed, status);
    ASSERT_TRUE(first && second);
    EXPECT_NE(first.get(), second.get());

    // A document's key lives in memory only.
    const QString modelKey = KXAIQuickMaskMgr::createModelIDKey("doc-7");
    EXPECT_EQ(modelKey, "model-id-doc-7");
    KXAIQuickMaskCreateParams document = textParamsFor(modelKey, image.get());
    ASSERT_TRUE(copyOf(document, status));
    EXPECT_TRUE(manager->recentsContains(modelKey));

    // Without keeping, memory and disk stay as they were.
    KXAIQuickMaskCreateParams passing = textParamsFor("passing", image.get());
    passing.setAddToRecentsAndSave(false);
    ASSERT_TRUE(copyOf(passing, status));
    EXPECT_FALSE(manager->recentsContains("passing"));

    // Neither image nor callback, or a callback that succeeds without one: there is nothing to segment.
    EXPECT_EQ(copyOf(paramsFor("nothing", nullptr), status), nullptr);
    EXPECT_EQ(status, kKXErrBadData);
    KXAIQuickMaskCreateParams emptyHanded = paramsFor("empty-handed", nullptr);
    emptyHanded.setCreateOptimalImageCB([](KXCoreImage*& made) {
        made = nullptr;
        return int(kKXNoError);
    });
    EXPECT_EQ(copyOf(emptyHanded, status), nullptr);
    EXPECT_EQ(status, kKXErrBadData);

    // Once the store is closed, only memory serves.
    ASSERT_OK(manager->shutdown());
    EXPECT_EQ(copyOf(paramsFor("closed", image.get()), status), nullptr);
    EXPECT_EQ(status, kKXErrFailed);
    EXPECT_EQ(manager->saveAIQuickMask("closed", first.get()), kKXErrFailed);
    EXPECT_OK(manager->saveAIQuickMask(modelKey, first.get()));
    ASSERT_OK(manager->startupAt(nullptr, store()));
    EXPECT_EQ(manager->saveAIQuickMask({}, first.get()), kKXErrBadParam);
    EXPECT_EQ(manager->saveAIQuickMask("x", nullptr), kKXErrBadParam);
}

// The host shuts the manager down while the catalog still saves masks and documents still read them: each operation
// either finds the store or answers that there is none, and the store closes once the last of them lets it go.
TEST_F(AIQuickMaskMgrTest, AShutdownWhileMasksAreSavedAndReadLeavesEachOperationWhole)
{
    if (qEnvironmentVariableIsSet(kChildStoreVariable))
        GTEST_SKIP() << "the child's test runs alone";
    KXAIQuickMaskMgr* manager = KXAIQuickMaskMgr::sharedInstance();
    const KXImagePtr pixels = KXImageMake({0, 0, 64, 48}, 8, 3);
    const KXSharedPtrCpp<KXCoreImage> image = KXCoreImage::imageFromKXImage(pixels);
    KXAIQuickMaskCreateParams params = textParamsFor("saved-during-shutdown", image.get());
    int status = 0;
    const auto mask = copyOf(params, status);
    ASSERT_OK(status);
    ASSERT_TRUE(mask);
    std::atomic<int> unexpected = kKXNoError;
    Workers workers;
    for (int t = 0; t < 3; ++t) {
        workers.start([&, t](int i) {
            const QString key = QStringLiteral("during-shutdown-%1-%2").arg(t).arg(i % 8);
            for (const int code : {manager->saveAIQuickMask(key, mask.get()), manager->clearQuickMask(key)}) {
                if (code != kKXNoError && code != kKXErrFailed)
                    unexpected = code;
            }
        });
    }
    for (int round = 0; round < 40; ++round) {
        ASSERT_OK(manager->shutdown());
        ASSERT_OK(manager->startupAt(nullptr, store()));
    }
    workers.join();
    EXPECT_EQ(unexpected, kKXNoError);
}

// A save that took the store before the host shut the manager down is written whole before the shutdown returns, and
// the store is closed by then: another process, or the next startup, opens it at once and finds the mask.
TEST_F(AIQuickMaskMgrTest, AShutdownReturnsOnceTheSaveInFlightIsWrittenAndTheStoreClosed)
{
    if (qEnvironmentVariableIsSet(kChildStoreVariable))
        GTEST_SKIP() << "the child's test runs alone";
    KXAIQuickMaskMgr* manager = KXAIQuickMaskMgr::sharedInstance();
    // A photo-sized map: compressing it keeps each save in the store for most of the time the saving thread runs.
    const KXImagePtr pixels = KXImageMake({0, 0, 4000, 3000}, 8, 3);
    const KXSharedPtrCpp<KXCoreImage> image = KXCoreImage::imageFromKXImage(pixels);
    int status = 0;
    const auto mask = copyOf(textParamsFor({}, image.get()), status);
    ASSERT_OK(status);
    ASSERT_TRUE(mask);
    CFDataPtr expected;
    ASSERT_OK(mask->createCompressedData(expected.outRef()));
    const std::string record(reinterpret_cast<const char*>(expected->bytes()), size_t(expected->length()));

    for (int round = 0; round < 4; ++round) {
        const std::string key = QStringLiteral("saved-at-shutdown-%1").arg(round).toStdString();
        ASSERT_OK(manager->saveAIQuickMask(QString::fromStdString(key), mask.get())) << round;
        std::atomic<int> saved = 0;
        std::atomic<int> unexpected = kKXNoError;
        Workers saver;
        saver.start([&](int) {
            const int code = manager->saveAIQuickMask(QString::fromStdString(key), mask.get());
            if (code == kKXNoError)
                ++saved;
            else if (code != kKXErrFailed)
                unexpected = code;
        });
        // Once a save has returned, the next has begun: the shutdown meets a save that holds the store.
        QElapsedTimer waiting;
        waiting.start();
        while (saved == 0 && unexpected == kKXNoError && waiting.elapsed() < 60'000)
            std::this_thread::yield();
        ASSERT_GT(saved, 0) << round << ": " << unexpected.load();
        ASSERT_OK(manager->shutdown());
        {
            leveldb::DB* raw = nullptr;
            const leveldb::Status opened = leveldb::DB::Open({}, store().path().toStdString(), &raw);
            const std::unique_ptr<leveldb::DB> db(raw);
            ASSERT_TRUE(opened.ok()) << round << ": " << opened.ToString();
            std::string value;
            ASSERT_TRUE(db->Get({}, key, &value).ok()) << round;
            EXPECT_EQ(value, record) << round;
        }
        ASSERT_OK(manager->startupAt(nullptr, store()));
        saver.join();
        EXPECT_EQ(unexpected, kKXNoError) << round;
        ASSERT_OK(manager->clearQuickMask(QString::fromStdString(key)));
    }
}

TEST_F(AIQuickMaskMgrTest, ARecordThatDoesNotDecompressIsMadeAgain)
{
    if (qEnvironmentVariableIsSet(kChildStoreVariable))
        GTEST_SKIP() << "the child's test runs alone";
    KXAIQuickMaskMgr* manager = KXAIQuickMaskMgr::sharedInstance();
    ASSERT_OK(manager->shutdown());
    {
        leveldb::DB* raw = nullptr;
        leveldb::Options options;
        options.create_if_missing = true;
        ASSERT_TRUE(leveldb::DB::Open(options, store().path().toStdString(), &raw).ok());
        const std::unique_ptr<leveldb::DB> db(raw);
        ASSERT_TRUE(db->Put({}, "damaged", "not a segment map").ok());
    }
    ASSERT_OK(manager->startupAt(nullptr, store()));
    const KXImagePtr pixels = KXImageMake({0, 0, 5, 3}, 8, 3);
    const KXSharedPtrCpp<KXCoreImage> image = KXCoreImage::imageFromKXImage(pixels);
    KXAIQuickMaskCreateParams params = textParamsFor("damaged", image.get());
    int status = 0;
    const auto mask = copyOf(params, status);
    ASSERT_OK(status);
    ASSERT_TRUE(mask);
    EXPECT_EQ(mask->bounds(), (_KXRect {0, 0, 5, 3}));

    // The record was replaced: after it leaves memory it loads.
    ASSERT_OK(manager->clearQuickMask("other"));
    for (int i = 0; i < 14; ++i) {
        KXAIQuickMaskCreateParams filler = textParamsFor(QStringLiteral("filler-%1").arg(i), image.get());
        ASSERT_TRUE(copyOf(filler, status));
    }
    ASSERT_FALSE(manager->recentsContains("damaged"));
    const auto loaded = copyOf(paramsFor("damaged", nullptr), status);
    ASSERT_OK(status);
    EXPECT_TRUE(loaded->isEqual(mask.get()));

    // Cleared, it is gone from both.
    ASSERT_OK(manager->clearQuickMask("damaged"));
    EXPECT_FALSE(manager->recentsContains("damaged"));
    EXPECT_EQ(copyOf(paramsFor("damaged", nullptr), status), nullptr);
    EXPECT_EQ(status, kKXErrBadData);
}

TEST_F(AIQuickMaskMgrTest, AMaskJustMadeStaysWhenAllShareOneClockTick)
{
    if (qEnvironmentVariableIsSet(kChildStoreVariable))
        GTEST_SKIP() << "the child's test runs alone";
    KXAIQuickMaskMgr* manager = KXAIQuickMaskMgr::sharedInstance();
    const KXImagePtr pixels = KXImageMake({0, 0, 4, 4}, 8, 3);
    const KXSharedPtrCpp<KXCoreImage> image = KXCoreImage::imageFromKXImage(pixels);
    // Model keys are kept in memory only, so a full round of masks takes far less than the clock's millisecond.
    const auto key = [](size_t i) { return QStringLiteral("model-id-tick-%1").arg(i, 2, 10, QLatin1Char('0')); };
    const auto make = [&](const QString& name) {
        KXAIQuickMaskCreateParams params = textParamsFor(name, image.get());
        int status = 0;
        const auto mask = copyOf(params, status);
        EXPECT_OK(status) << qPrintable(name);
        return mask != nullptr;
    };
    for (int round = 0; round < 5; ++round) {
        // From a fresh tick, so that all that came before is older than these masks.
        const qint64 start = QDateTime::currentMSecsSinceEpoch();
        while (QDateTime::currentMSecsSinceEpoch() == start) {}
        for (size_t i = 1; i <= KXAIQuickMaskMgr::kMaxRecents; ++i)
            ASSERT_TRUE(make(key(i))) << round;
        // The newest sorts first by key, where a tie on time would otherwise send it away.
        ASSERT_TRUE(make(key(0))) << round;
        EXPECT_TRUE(manager->recentsContains(key(0))) << round;
        EXPECT_FALSE(manager->recentsContains(key(1))) << round;
        EXPECT_EQ(manager->recentsCount(), KXAIQuickMaskMgr::kMaxRecents) << round;
        for (size_t i = 0; i <= KXAIQuickMaskMgr::kMaxRecents; ++i)
            ASSERT_OK(manager->clearQuickMask(key(i)));
    }
}

TEST_F(AIQuickMaskMgrTest, CatalogChangesForgetMasks)
{
    if (qEnvironmentVariableIsSet(kChildStoreVariable))
        GTEST_SKIP() << "the child's test runs alone";
    KXAIQuickMaskMgr* manager = KXAIQuickMaskMgr::sharedInstance();
    const KXImagePtr pixels = KXImageMake({0, 0, 4, 4}, 8, 3);
    const KXSharedPtrCpp<KXCoreImage> image = KXCoreImage::imageFromKXImage(pixels);
    struct Case {
        const char* name;
        KXExploreMessage message;
        ExploreItemType itemType;
        int hint;
        const char* reason;
        bool cleared;
    };
    const Case cases[] = {
        {"a removed photo", kExploreChangeRemove, kExploreItemTypePhoto, 0, "", true},
        {"a removed folder", kExploreChangeRemove, kExploreItemTypeFolder, 0, "", false},
        {"turned by the user", kExploreChangeUpdate, kExploreItemTypePhoto, kExploreHintOrientationChanged,
         "user_rotate", false},
        {"turned on saving", kExploreChangeUpdate, kExploreItemTypePhoto, kExploreHintOrientationChanged,
         "KXCoreStackDocSave", false},
        {"turned elsewhere", kExploreChangeUpdate, kExploreItemTypePhoto, kExploreHintOrientationChanged, "sync", true},
        {"a changed file", kExploreChangeUpdate, kExploreItemTypePhoto, kExploreHintFileSystemChanged, "", true},
        {"a new keyword", kExploreChangeUpdate, kExploreItemTypePhoto, 0, "", false},
    };
    for (const Case& item : cases) {
        KXAIQuickMaskCreateParams params = textParamsFor("catalog-photo", image.get());
        int status = 0;
        ASSERT_TRUE(copyOf(params, status)) << item.name;
        _KXExploreServiceChange change;
        change.message = item.message;
        change.itemType = item.itemType;
        change.hint = item.hint;
        change.reason = item.reason;
        change.guid = "catalog-photo";
        manager->message({change});
        EXPECT_EQ(manager->recentsContains("catalog-photo"), !item.cleared) << item.name;
        ASSERT_OK(manager->clearQuickMask("catalog-photo"));
    }
}

namespace {

class AIQuickMaskPixels : public RenderTest {};

} // namespace

TEST_F(AIQuickMaskPixels, TheSelectionIsPaintedAlikeOnGPUAndCPU)
{
    // A map away from the origin, of values that change every pixel, so that a place off by one shows.
    const _KXRect bounds {3, -2, 13, 9};
    KXImagePtr image = KXImageMake(bounds, 16, 1);
    for (int y = 0; y < bounds.height; ++y)
        for (int x = 0; x < bounds.width; ++x)
            image->pixel<uint16_t>(bounds.x + x, bounds.y + y)[0] = uint16_t((x * 7 + y * 3) % 5);
    const auto mask = KXMakeShared<KXAIQuickMask>();
    ASSERT_OK(mask->initialize(image));
    // An empty selection paints the whole map the outside's colour, black or white.
    // A rectangle away from the origin lays the map far from where its own pixels lie.
    struct Case {
        float scale;
        bool paintOut;
        KXAIQuickMaskSelection selection;
        _KXPointF origin {};
    };
    const KXAIQuickMaskSelection some({1, 4});
    const Case cases[] = {{1, false, some},
                          {0.5f, true, some},
                          {2, false, some},
                          {0.37f, false, some},
                          {1, false, {}},
                          {0.5f, true, {}},
                          {1, false, some, {400, 300}},
                          {0.5f, true, some, {-120, 64}}};
    for (const Case& item : cases) {
        const KXAIQuickMaskSelection& selection = item.selection;
        const _KXRectF rect {item.origin.x, item.origin.y, float(bounds.width), float(bounds.height)};
        KXSharedPtrCpp<KXCorePixelPair> rendered[2];
        for (const bool gpu : {false, true}) {
            KXCorePixelPair* pair = nullptr;
            ASSERT_OK(mask->createMaskPixels(rect, selection, item.scale, item.paintOut, gpu, 1, nullptr, pair));
            rendered[gpu] = KXAdopt(pair);
            ASSERT_OK(rendered[gpu]->downloadPixels());
        }
        __KXImage* cpu = rendered[0]->cpuPixels();
        __KXImage* gpu = rendered[1]->cpuPixels();
        ASSERT_TRUE(cpu && gpu);
        const _KXRect out = KXRectFToKXRectISQ(KXRectFScale(rect, item.scale));
        ASSERT_EQ(cpu->bounds(), out) << item.scale;
        ASSERT_EQ(gpu->bounds(), out) << item.scale;
        ASSERT_EQ(cpu->planes(), 1);
        const float toMap = float(bounds.width) / (float(bounds.width) * item.scale);
        for (int y = out.y; y < out.y + out.height; ++y) {
            for (int x = out.x; x < out.x + out.width; ++x) {
                // The map pixel under the output pixel's centre.
                const _KXRectF laid = KXRectFScale(rect, item.scale);
                const int mx = int(std::floor((float(x) + 0.5f - laid.x) * toMap));
                const int my = int(std::floor((float(y) + 0.5f - laid.y) * toMap));
                uint16_t expected = 0;
                if (mx < bounds.width && my < bounds.height) {
                    const bool selected = selection.contains(uint16_t((mx * 7 + my * 3) % 5));
                    expected = selected != item.paintOut ? 65535 : 0;
                }
                ASSERT_EQ(cpu->pixel<uint16_t>(x, y)[0], expected) << item.scale << " cpu " << x << ", " << y;
                ASSERT_EQ(gpu->pixel<uint16_t>(x, y)[0], expected) << item.scale << " gpu " << x << ", " << y;
            }
        }
    }
}

// A brush mode of neither kind paints nothing on either path: the render fails rather than hand on unset colours.
TEST_F(AIQuickMaskPixels, AnUnknownBrushModeFailsOnBothPaths)
{
    KXImagePtr image = KXImageMake({0, 0, 8, 8}, 16, 1);
    const auto mask = KXMakeShared<KXAIQuickMask>();
    ASSERT_OK(mask->initialize(image));
    for (const auto path : {kOnCPU, kOnGPU}) {
        KXCoreFilterAIQuickMask filter;
        filter.setAIQuickMask(mask.get());
        filter.setSelection(KXAIQuickMaskSelection({0}));
        filter.setExtent({0, 0, 8, 8});
        filter.setBrushMode(KXBrushMode(0));
        KXCorePixelJob job(filter.outputImage(), path);
        EXPECT_EQ(KXCorePixelCreator::sharedInstance()->renderJobSync(&job), kKXErrBadData)
            << (path == kOnGPU ? "GPU" : "CPU");
    }
}

// What the CPU path refuses or keeps within bounds: no destination, no quick mask, a destination whose one-byte pixels
// can't hold the 16-bit values (writing them would run past each row), and a rectangle larger than the destination.
// A destination of several 16-bit planes, as an overlay's, takes the value in each pixel's first sample.
TEST(AIQuickMaskFilter, TheCPUPathRefusesWhatItCannotWriteAndStaysInBounds)
{
    KXImagePtr map = KXImageMake({0, 0, 4, 4}, 16, 1);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            map->pixel<uint16_t>(x, y)[0] = uint16_t(x);
    const auto mask = KXMakeShared<KXAIQuickMask>();
    ASSERT_OK(mask->initialize(map));
    KXCoreFilterAIQuickMask filter;
    filter.setSelection(KXAIQuickMaskSelection({1}));
    filter.setExtent({0, 0, 4, 4});
    filter.setBrushMode(kKXBrushModePaintIn);
    KXImagePtr grey = KXImageMake({0, 0, 4, 4}, 16, 1);
    EXPECT_EQ(filter.applyToCPUImage(grey.get(), {0, 0, 4, 4}, nullptr), kKXErrNoObject) << "no quick mask";
    filter.setAIQuickMask(mask.get());

    struct Row {
        const char* what;
        KXImagePtr destination;
        _KXRectF rect;
        int status;
    };
    const Row rows[] {
        {"no destination", nullptr, {0, 0, 4, 4}, kKXErrUnexpected},
        {"one-byte pixels", KXImageMake({0, 0, 4, 4}, 8, 1), {0, 0, 4, 4}, kKXErrBadFormat},
        {"a rectangle past the destination", KXImageMake({0, 0, 2, 2}, 16, 1), {-8, -8, 64, 64}, kKXNoError},
        {"four 16-bit planes", KXImageMake({0, 0, 4, 4}, 16, 4), {0, 0, 4, 4}, kKXNoError},
    };
    for (const Row& row : rows) {
        if (row.destination)
            std::memset(row.destination->pixel(row.destination->bounds().x, row.destination->bounds().y), 0x11,
                        row.destination->byteCount());
        EXPECT_EQ(filter.applyToCPUImage(row.destination.get(), row.rect, nullptr), row.status) << row.what;
        if (!row.destination)
            continue;
        const _KXRect b = row.destination->bounds();
        for (int y = b.y; y < b.y + b.height; ++y) {
            for (int x = b.x; x < b.x + b.width; ++x) {
                const uint8_t* px = row.destination->pixel(x, y);
                if (row.status != kKXNoError) {
                    EXPECT_EQ(px[0], 0x11) << row.what << " left untouched at " << x << ", " << y;
                    continue;
                }
                uint16_t first = 0;
                std::memcpy(&first, px, sizeof first);
                EXPECT_EQ(first, x == 1 ? 65535 : 0) << row.what << " at " << x << ", " << y;
                for (int c = 2; c < row.destination->colBytes(); ++c)
                    EXPECT_EQ(px[c], 0x11) << row.what << " keeps sample bytes past the first at " << x << ", " << y;
            }
        }
    }
}

// What the refinement refuses rather than read through null: no stack to render the photo from, a matting refinement
// without its quick mask, and a sky refinement without the photo's pixels. Nothing is handed back.
TEST(AIQuickMaskRefine, RefusesWhatItWouldReadThroughNull)
{
    KXCoreImage* image = reinterpret_cast<KXCoreImage*>(1);
    EXPECT_EQ(KXAIQuickMaskRefine::createOptimalRefineImage(nullptr, 1, image), kKXErrBadParam) << "no stack";
    EXPECT_EQ(image, nullptr);

    KXImagePtr photo = KXImageMake({0, 0, 8, 8}, 16, 3);
    KXImagePtr map = KXImageMake({0, 0, 8, 8}, 16, 1);
    const auto quickMask = KXMakeShared<KXAIQuickMask>();
    ASSERT_OK(quickMask->initialize(map.get()));
    struct Row {
        const char* what;
        KXAIQuickMask* mask;
        __KXImage* pixels;
        uint16_t selected;
    };
    for (const Row& row : {Row {"matting without a quick mask", nullptr, photo.get(), 7},
                           Row {"sky without the photo's pixels", quickMask.get(), nullptr, 40}}) {
        const auto refine = KXMakeShared<KXAIQuickMaskRefine>();
        ASSERT_OK(refine->initialize(row.mask, row.pixels, {0, 0, 8, 8}, 1));
        refine->setSelection(KXAIQuickMaskSelection({row.selected}));
        auto* made = reinterpret_cast<KXCorePixelPair*>(1);
        EXPECT_EQ(refine->createRefinePixels(0, nullptr, made), kKXErrNoObject) << row.what;
        EXPECT_EQ(made, nullptr) << row.what;
    }
}

TEST_F(AIQuickMaskMgrTest, ASkySelectionIsRefinedByTheSkyModel)
{
    if (qEnvironmentVariableIsSet(kChildStoreVariable))
        GTEST_SKIP() << "the child's test runs alone";
    // Blue sky over green ground, and a coarse map of it.
    KXImagePtr photo = KXImageMake({0, 0, 300, 200}, 16, 3);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 300; ++x)
            photo->pixel<uint16_t>(x, y)[y < 80 ? 2 : 1] = 65535;
    KXImagePtr map = KXImageMake({0, 0, 30, 20}, 16, 1);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 30; ++x)
            map->pixel<uint16_t>(x, y)[0] = y < 8 ? 40 : 0x0137;
    const auto quickMask = KXMakeShared<KXAIQuickMask>();
    ASSERT_OK(quickMask->initialize(map.get()));

    for (const bool paintOut : {false, true}) {
        const auto refine = KXMakeShared<KXAIQuickMaskRefine>();
        ASSERT_OK(refine->initialize(quickMask.get(), photo.get(), {10, 20, 150, 100}, 1));
        refine->setSelection(KXAIQuickMaskSelection({40}));
        refine->setPaintOut(paintOut);
        KXCorePixelPair* made = nullptr;
        ASSERT_OK(refine->createRefinePixels(0, nullptr, made));
        const auto pair = KXAdopt(made);
        __KXImage* mask = pair->cpuPixels();
        ASSERT_TRUE(mask);
        EXPECT_EQ(mask->bounds(), (_KXRect {10, 20, 150, 100}));
        EXPECT_EQ(mask->depth(), 16);
        EXPECT_EQ(mask->pixel<uint16_t>(80, 30)[0], paintOut ? 0 : 65535) << paintOut;
        EXPECT_EQ(mask->pixel<uint16_t>(80, 110)[0], paintOut ? 65535 : 0) << paintOut;
    }

    // Sky with another segment goes to the matting model: everything is selected, so there is no edge to refine and
    // the ground stays in the mask.
    const auto mixed = KXMakeShared<KXAIQuickMaskRefine>();
    ASSERT_OK(mixed->initialize(quickMask.get(), photo.get(), {0, 0, 300, 200}, 1));
    mixed->setSelection(KXAIQuickMaskSelection({40, 0x0137}));
    KXCorePixelPair* made = nullptr;
    ASSERT_OK(mixed->createRefinePixels(0, nullptr, made));
    const auto both = KXAdopt(made);
    EXPECT_EQ(both->cpuPixels()->pixel<uint16_t>(80, 110)[0], 65535);
    EXPECT_EQ(both->cpuPixels()->pixel<uint16_t>(80, 30)[0], 65535);
    const auto unset = KXMakeShared<KXAIQuickMaskRefine>();
    ASSERT_OK(unset->initialize(quickMask.get(), photo.get(), {0, 0, 300, 200}, -1));
    unset->setSelection(KXAIQuickMaskSelection({40}));
    EXPECT_EQ(unset->createRefinePixels(0, nullptr, made), kKXErrBadData);
}

TEST_F(AIQuickMaskMgrTest, ABackgroundJobMakesAndKeepsTheMask)
{
    if (qEnvironmentVariableIsSet(kChildStoreVariable))
        GTEST_SKIP() << "the child's test runs alone";
    KXAIQuickMaskMgr* manager = KXAIQuickMaskMgr::sharedInstance();
    const auto tasks = KXMakeShared<KXBackgroundTaskMgr>();
    ASSERT_OK(tasks->initialize());
    ASSERT_OK(manager->shutdown());
    ASSERT_OK(manager->startupAt(tasks.get(), store()));
    const KXImagePtr pixels = KXImageMake({0, 0, 6, 5}, 8, 3);
    KXAIQuickMaskCreateParams params = textParamsFor("background-photo", KXCoreImage::imageFromKXImage(pixels).get());
    std::atomic<int> finished = -1;
    params.setDoneCB([&finished](KXAIQuickMaskMgrJob* job) { finished = job->error(); });
    ASSERT_OK(manager->makeAIQuickMaskAsync(params));
    // The task manager schedules from its timer, on this thread's event loop.
    QElapsedTimer waited;
    waited.start();
    while (finished == -1 && waited.elapsed() < 60'000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_NE(finished, -1);
    EXPECT_EQ(finished, kKXNoError);
    EXPECT_TRUE(manager->recentsContains("background-photo"));
    tasks->shutdown();
    ASSERT_OK(manager->shutdown());
    ASSERT_OK(manager->startupAt(nullptr, store()));
}

TEST_F(AIQuickMaskMgrTest, MattingDecidesTheUnknownBandOfASelection)
{
    if (qEnvironmentVariableIsSet(kChildStoreVariable))
        GTEST_SKIP() << "the child's test runs alone";
    // The photo is a middle grey (nearly the same in ProPhoto 2.2 and in sRGB, which the model sees), so the model's
    // alpha is a half, which shows only in the band along the selection's edge.
    KXImagePtr photo = KXImageMake({0, 0, 100, 60}, 8, 3);
    ASSERT_OK(KXImageFillColor(photo.get(), {0.5f, 0.5f, 0.5f, 1}, 0, 2));
    KXImagePtr selection = KXImageMake({0, 0, 100, 60}, 16, 1);
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 50; ++x)
            selection->pixel<uint16_t>(x, y)[0] = 65535;
    int latest = 0;
    ASSERT_OK(KXCoreMLImageMatting::latestVersion(latest));
    EXPECT_EQ(latest, 1);
    for (const int version : {0, 1}) {
        __KXImage* made = nullptr;
        ASSERT_OK(KXCoreMLImageMatting::createRefinedMaskPixels(photo.get(), nullptr, selection.get(), version, 0, 2,
                                                                nullptr, made))
            << version;
        const KXImagePtr refined = KXAdoptC(made);
        // The band reaches int(60 × 0.04) = 2 pixels to each side of the edge between columns 49 and 50.
        const uint16_t* row = refined->pixel<uint16_t>(0, 30);
        EXPECT_EQ(row[10], 65535) << version;
        EXPECT_EQ(row[46], 65535) << version;
        EXPECT_NEAR(row[48], 32768, 1000) << version;
        EXPECT_NEAR(row[50], 32768, 1000) << version;
        EXPECT_EQ(row[52], 0) << version;
        EXPECT_EQ(row[90], 0) << version;
    }
    // Without a version nothing runs.
    __KXImage* none = nullptr;
    EXPECT_EQ(
        KXCoreMLImageMatting::createRefinedMaskPixels(photo.get(), nullptr, selection.get(), -1, 0, 2, nullptr, none),
        kKXErrBadParam);
}
