#include "Common/KXCoreML/Inference/KXCoreMLDeviceManager.h"
#include "Common/KXCoreML/Inference/KXCoreMLInferenceService.h"
#include "Common/KXCoreML/Store/KXCoreMLArchiveWriterFlat.h"
#include "Common/KXCoreML/Store/KXCoreMLModel.h"
#include "Common/KXCoreML/Store/KXCoreMLModelCache.h"
#include "Common/KXCoreML/Store/KXCoreMLModelCacheStore.h"
#include "Platform/Core/KXProduct.h"
#include "Platform/Core/KXProgress.h"
#include "Tests/Support/ModelFixtures.h"
#include "Tests/Support/OnnxWriter.h"
#include "Tests/Support/TestSupport.h"

#include <QDir>

#include <filesystem>

// The model cache on the runtime with one accelerator more: a device that runs from archives compiled ahead of time.

namespace {

/// The device that a model cache of its own, which keeps nothing between checkouts, loads the model on.
std::string load(const char* model)
{
    KXCoreMLModelCache cache;
    cache.setCacheModels(false);
    std::vector<std::shared_ptr<KXCoreMLDevice>> devices;
    EXPECT_OK(KXCoreMLDeviceManager::sharedInstance().enumerateDevices(devices));
    std::shared_ptr<KXCoreMLModel> loaded;
    EXPECT_OK(cache.checkoutModelCopy(KXCoreMLInferenceService::sharedInstance().archiveManager(),
                                      CFString::fromUTF8(model).get(), KXCoreMLConfigureParams(), devices, nullptr,
                                      nullptr, loaded));
    return loaded && loaded->device() ? loaded->device()->executionProvider : std::string();
}

class ModelCache : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_OK(KXCoreMLDeviceManager::sharedInstance().enumerateDevices(mDevices));
        ASSERT_GE(mDevices.size(), 2u);
        ASSERT_TRUE(mDevices.front()->compilesAheadOfTime);
        // The service's store and this one both lie in the product's folder of compiled models.
        KXCoreMLModelCacheStore store;
        ASSERT_OK(store.open(KXProductGetProduct(kKXProductPriskLayers)));
        mRoot = store.rootURL()->path();
    }

    std::vector<std::shared_ptr<KXCoreMLDevice>> mDevices;
    QString mRoot;
    QTemporaryDir mFolder;
};

constexpr const char* kAccelerator = "OpenVINOExecutionProvider";
constexpr const char* kCPU = "CPUExecutionProvider";

TEST_F(ModelCache, CompilesForTheAcceleratorOnceAndLoadsTheCompiledArchive)
{
    registerConvolutionArchive(mFolder.path(), "CachedConvolution");
    const QString compiled = mRoot + "/" + QString::fromStdString(mDevices.front()->compileCacheKey)
                           + "/CachedConvolution/CachedConvolution.kxmlc";
    {
        const LogCapture log;
        EXPECT_EQ(load("CachedConvolution"), kAccelerator);
        EXPECT_THAT(log.text(), testing::HasSubstr("Inference: Compiled model=CachedConvolution "
                                                   "provider=OpenVINOExecutionProvider"));
        EXPECT_THAT(log.text(), testing::HasSubstr("Inference: Loaded model=CachedConvolution engine="));
    }
    ASSERT_TRUE(QFileInfo::exists(compiled));
    const LogCapture log;
    EXPECT_EQ(load("CachedConvolution"), kAccelerator);
    EXPECT_THAT(log.text(), testing::Not(testing::HasSubstr("Inference: Compiled model=")));
    EXPECT_THAT(log.text(), testing::HasSubstr("Inference: Loaded model=CachedConvolution engine="));
}

TEST_F(ModelCache, FailuresAreRememberedUntilTheArchiveChanges)
{
    struct Case {
        const char* model;
        bool compileFirst;
        const char* stage;
    };
    // Failing from the start fails the compile; failing after a compile fails the configure of the compiled archive.
    for (const Case& test : {Case {"FailedCompile", false, "compile"}, Case {"FailedConfigure", true, "configure"}}) {
        SCOPED_TRACE(test.model);
        registerConvolutionArchive(mFolder.path(), test.model);
        if (test.compileFirst)
            EXPECT_EQ(load(test.model), kAccelerator);
        qputenv("KX_FAKE_DEVICE_FAILS", "1");
        {
            const LogCapture log;
            EXPECT_EQ(load(test.model), kCPU);
            EXPECT_THAT(log.text(), testing::HasSubstr("trying next device"));
        }
        qunsetenv("KX_FAKE_DEVICE_FAILS");
        // The device works again, but the failure on record holds.
        {
            const LogCapture log;
            EXPECT_EQ(load(test.model), kCPU);
            EXPECT_THAT(log.text(), testing::HasSubstr(std::string("Inference: Skipping model=") + test.model
                                                       + " provider=OpenVINOExecutionProvider"));
            EXPECT_THAT(log.text(), testing::HasSubstr(std::string("failed_stage=") + test.stage));
        }
        // A rewritten archive is tried on the accelerator again.
        const QString path = installedModelArchivePath(test.model);
        std::filesystem::last_write_time(path.toStdString(),
                                         std::filesystem::file_time_type::clock::now() + std::chrono::hours(1));
        EXPECT_EQ(load(test.model), kAccelerator);
    }
}

TEST_F(ModelCache, DeclaredValuesAreFoundByTheirExactName)
{
    registerConvolutionArchive(mFolder.path(), "NamedConvolution");
    KXCoreMLModelCache cache;
    std::shared_ptr<KXCoreMLModel> model;
    ASSERT_OK(cache.checkoutModelCopy(KXCoreMLInferenceService::sharedInstance().archiveManager(),
                                      CFSTR("NamedConvolution"), KXCoreMLConfigureParams(), mDevices, nullptr, nullptr,
                                      model));
    KXCoreMLValueInfo info;
    EXPECT_TRUE(model->inputInfoByName(CFSTR("X"), info));
    EXPECT_EQ(CFStringToQString(info.name()), "X");
    EXPECT_TRUE(model->outputInfoByName(CFSTR("Y"), info));
    EXPECT_FALSE(model->inputInfoByName(CFSTR("x"), info));
    EXPECT_FALSE(model->inputInfoByName(CFSTR("Y"), info));
    EXPECT_FALSE(KXCoreMLModel().outputInfoByName(CFSTR("Y"), info));
}

} // namespace

namespace {

TEST_F(ModelCache, AHitAdvancesTheJobsProgressByTheTwoStagesOfALoad)
{
    registerConvolutionArchive(mFolder.path(), "IdleConvolution");
    KXCoreMLArchiveManager& archives = KXCoreMLInferenceService::sharedInstance().archiveManager();
    KXCoreMLModelCache cache;
    std::shared_ptr<KXCoreMLModel> model;
    ASSERT_OK(cache.checkoutModelCopy(archives, CFSTR("IdleConvolution"), {}, mDevices, nullptr, nullptr, model));
    cache.checkinModel(CFSTR("IdleConvolution"), {}, std::move(model));
    ASSERT_EQ(cache.count(), 1u);

    const KXSharedPtrC<__KXProgress> progress = KXProgressCreate();
    KXProgressSetStages(progress.get(), 5);
    KXProgressSetStage(progress.get(), 1);
    const LogCapture log;
    ASSERT_OK(
        cache.checkoutModelCopy(archives, CFSTR("IdleConvolution"), {}, mDevices, progress.get(), nullptr, model));
    EXPECT_TRUE(model);
    EXPECT_EQ(cache.count(), 0u);
    EXPECT_EQ(KXProgressGetStage(progress.get()), 3);
    EXPECT_THAT(log.text(), testing::Not(testing::HasSubstr("Inference: Loaded model=IdleConvolution")));
}

// A check-in keys its model by the device it runs on: no model, or one never configured and so without a device, is
// dropped and keeps nothing, where the key would read through the missing device.
TEST_F(ModelCache, ACheckInWithoutAModelOrItsDeviceKeepsNothing)
{
    const struct {
        const char* name;
        std::shared_ptr<KXCoreMLModel> model;
    } rows[] = {
        {"no model", nullptr},
        {"a model never configured", std::make_shared<KXCoreMLModel>()},
    };
    KXCoreMLModelCache cache;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        cache.checkinModel(CFSTR("UnconfiguredConvolution"), {}, row.model);
        EXPECT_EQ(cache.count(), 0u);
    }
}

} // namespace

namespace {

/// How many models the block of code loaded, by the log.
template <class Body>
int loadsIn(Body body)
{
    const LogCapture log;
    body();
    const std::string text = log.text();
    int loads = 0;
    for (size_t at = text.find("Inference: Loaded model="); at != std::string::npos;
         at = text.find("Inference: Loaded model=", at + 1))
        ++loads;
    return loads;
}

TEST_F(ModelCache, IdleCopiesAreKeptPerModelRequestAndDeviceAndHandedOutBeforeAnyLoad)
{
    registerConvolutionArchive(mFolder.path(), "KeyedConvolution");
    KXCoreMLArchiveManager& archives = KXCoreMLInferenceService::sharedInstance().archiveManager();
    const std::vector<std::shared_ptr<KXCoreMLDevice>> cpuOnly {mDevices.back()};
    KXCoreMLModelCache cache;
    const auto checkout
        = [&](const KXCoreMLConfigureParams& params, const std::vector<std::shared_ptr<KXCoreMLDevice>>& devices) {
              std::shared_ptr<KXCoreMLModel> model;
              EXPECT_OK(cache.checkoutModelCopy(archives, CFSTR("KeyedConvolution"), params, devices, nullptr, nullptr,
                                                model));
              return model;
          };

    // Two checkouts without a check-in between load two copies, which both wait afterwards.
    std::shared_ptr<KXCoreMLModel> first;
    std::shared_ptr<KXCoreMLModel> second;
    EXPECT_EQ(loadsIn([&] {
                  first = checkout({}, cpuOnly);
                  second = checkout({}, cpuOnly);
              }),
              2);
    ASSERT_TRUE(first && second);
    EXPECT_NE(first, second);
    const KXCoreMLModel* checkedInFirst = first.get();
    cache.checkinModel(CFSTR("KeyedConvolution"), {}, std::move(first));
    cache.checkinModel(CFSTR("KeyedConvolution"), {}, std::move(second));
    EXPECT_EQ(cache.count(), 2u);

    // An idle copy on the CPU wins over loading on the accelerator that comes first; other parameters don't share it.
    KXCoreMLConfigureParams profiled;
    profiled.setProfile(true);
    std::shared_ptr<KXCoreMLModel> hit;
    std::shared_ptr<KXCoreMLModel> other;
    EXPECT_EQ(loadsIn([&] {
                  hit = checkout({}, mDevices);
                  other = checkout(profiled, cpuOnly);
              }),
              1);
    ASSERT_TRUE(hit && other);
    EXPECT_EQ(hit->device()->executionProvider, kCPU);
    EXPECT_EQ(hit.get(), checkedInFirst) << "the copy checked in first is handed out first";
    EXPECT_EQ(cache.count(), 1u);
    cache.checkinModel(CFSTR("KeyedConvolution"), {}, std::move(hit));
    cache.checkinModel(CFSTR("KeyedConvolution"), profiled, std::move(other));
    EXPECT_EQ(cache.count(), 3u);

    // Short of memory, the CPU's models go; the accelerator's budget can't be measured here, so its model stays.
    std::shared_ptr<KXCoreMLModel> accelerated = checkout({}, {mDevices.front()});
    ASSERT_TRUE(accelerated);
    cache.checkinModel(CFSTR("KeyedConvolution"), {}, std::move(accelerated));
    ASSERT_EQ(cache.count(), 4u);
    cache.prune(uint64_t(1) << 62);
    EXPECT_EQ(cache.count(), 1u);
    std::shared_ptr<KXCoreMLModel> kept;
    EXPECT_EQ(loadsIn([&] { kept = checkout({}, mDevices); }), 0);
    EXPECT_EQ(kept->device()->executionProvider, kAccelerator);

    // Without caching nothing waits.
    cache.setCacheModels(false);
    cache.checkinModel(CFSTR("KeyedConvolution"), {}, std::move(kept));
    EXPECT_EQ(cache.count(), 0u);
}

// A model that is out while its archive is registered anew finishes its job; back in the cache, it is unloaded rather
// than handed out again.
TEST_F(ModelCache, AModelOfAReplacedArchiveIsNotHandedOutAgain)
{
    registerConvolutionArchive(mFolder.path(), "ReplacedConvolution");
    KXCoreMLArchiveManager& archives = KXCoreMLInferenceService::sharedInstance().archiveManager();
    const std::vector<std::shared_ptr<KXCoreMLDevice>> cpuOnly {mDevices.back()};
    KXCoreMLModelCache cache;
    std::shared_ptr<KXCoreMLModel> model;
    ASSERT_OK(cache.checkoutModelCopy(archives, CFSTR("ReplacedConvolution"), {}, cpuOnly, nullptr, nullptr, model));
    registerConvolutionArchive(mFolder.path(), "ReplacedConvolution");
    cache.checkinModel(CFSTR("ReplacedConvolution"), {}, std::move(model));
    EXPECT_EQ(cache.count(), 1u);
    EXPECT_EQ(loadsIn([&] {
                  EXPECT_OK(cache.checkoutModelCopy(archives, CFSTR("ReplacedConvolution"), {}, cpuOnly, nullptr,
                                                    nullptr, model));
              }),
              1);
    EXPECT_EQ(cache.count(), 0u);
    // The model of the archive now registered is kept and handed out, also once the archives are registered again.
    for (const bool registerAgain : {false, true}) {
        if (registerAgain)
            ASSERT_OK(archives.registerArchives(KXProductGetProduct(kKXProductPriskLayers)));
        const KXCoreMLModel* checkedIn = model.get();
        cache.checkinModel(CFSTR("ReplacedConvolution"), {}, std::move(model));
        EXPECT_EQ(loadsIn([&] {
                      EXPECT_OK(cache.checkoutModelCopy(archives, CFSTR("ReplacedConvolution"), {}, cpuOnly, nullptr,
                                                        nullptr, model));
                  }),
                  0);
        EXPECT_EQ(model.get(), checkedIn);
    }
}

} // namespace

namespace {

TEST_F(ModelCache, ACancelAroundCompilingEndsTheCheckoutAndIsNeverRecorded)
{
    registerConvolutionArchive(mFolder.path(), "CancelledConvolution");
    KXCoreMLArchiveManager& archives = KXCoreMLInferenceService::sharedInstance().archiveManager();
    KXCoreMLModelCache cache;
    const KXSharedPtrC<__KXProgress> service = KXProgressCreate();
    KXProgressSetCancel(service.get());
    std::shared_ptr<KXCoreMLModel> model;
    {
        const LogCapture log;
        EXPECT_EQ(cache.checkoutModelCopy(archives, CFSTR("CancelledConvolution"), {}, mDevices, nullptr, service.get(),
                                          model),
                  kKXErrCancelled);
        EXPECT_FALSE(model);
        // The CPU is not tried after a cancel, and nothing is logged for it.
        EXPECT_THAT(log.text(), testing::Not(testing::HasSubstr("trying next device")));
        EXPECT_THAT(log.text(), testing::Not(testing::HasSubstr("Event")));
    }
    // No failure was recorded: the accelerator compiles and loads the model next time.
    const LogCapture log;
    ASSERT_OK(cache.checkoutModelCopy(archives, CFSTR("CancelledConvolution"), {}, mDevices, nullptr, nullptr, model));
    EXPECT_EQ(model->device()->executionProvider, kAccelerator);
    EXPECT_THAT(log.text(), testing::Not(testing::HasSubstr("Inference: Skipping model=")));
}

} // namespace
