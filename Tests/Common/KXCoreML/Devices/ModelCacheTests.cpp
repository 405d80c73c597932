#include "Common/KXCoreML/Inference/KXCoreMLDeviceManager.h"
#include "Common/KXCoreML/Inference/KXCoreMLInferenceService.h"
#include "Common/KXCoreML/Store/KXCoreMLArchiveWriterFlat.h"
#include "Common/KXCoreML/Store/KXCoreMLModel.h"
#include "Platform/Core/KXProduct.h"
#include "Platform/Core/KXProgress.h"
#include "Tests/Support/OnnxWriter.h"
#include "Tests/Support/TestSupport.h"

#include <QDir>

#include <filesystem>

// The model cache on the runtime with one accelerator more: a device that runs from archives compiled ahead of time.

namespace {

const QByteArray kManifest = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>models</key><array>
<dict><key>type</key><string>onnx</string><key>file</key><string>model.onnx</string></dict></array></dict></plist>)";

void registerConvolution(const QString& folder, const QString& name)
{
    KXCoreMLArchiveWriterFlat writer;
    const CFURLPtr url = CFURL::fromPath(folder + "/" + name + ".kxmlc");
    ASSERT_OK(writer.create(url, 2, true));
    ASSERT_OK(writer.writeFile(CFSTR("manifest"), CFData::make(kManifest).get()));
    const QByteArray model = OnnxWriter::convolution({0, 0.25f, 0, 0.25f, 0, 0.25f, 0, 0.25f, 0}, 3, 0);
    ASSERT_OK(writer.writeFile(CFSTR("model.onnx"), CFData::make(model).get()));
    ASSERT_OK(writer.close());
    ASSERT_OK(KXCoreMLInferenceService::sharedInstance().archiveManager().registerArchive(url));
}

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
        mRoot = KXCoreMLInferenceService::sharedInstance().archiveManager().cacheStore().rootURL()->path();
    }

    std::vector<std::shared_ptr<KXCoreMLDevice>> mDevices;
    QString mRoot;
    QTemporaryDir mFolder;
};

constexpr const char* kAccelerator = "OpenVINOExecutionProvider";
constexpr const char* kCPU = "CPUExecutionProvider";

TEST_F(ModelCache, CompilesForTheAcceleratorOnceAndLoadsTheCompiledArchive)
{
    registerConvolution(mFolder.path(), "CachedConvolution");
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
        registerConvolution(mFolder.path(), test.model);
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
        const QString path = mFolder.filePath(QString(test.model) + ".kxmlc");
        std::filesystem::last_write_time(path.toStdString(),
                                         std::filesystem::file_time_type::clock::now() + std::chrono::hours(1));
        EXPECT_EQ(load(test.model), kAccelerator);
    }
}

TEST_F(ModelCache, DeclaredValuesAreFoundByTheirExactName)
{
    registerConvolution(mFolder.path(), "NamedConvolution");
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
    registerConvolution(mFolder.path(), "IdleConvolution");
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

} // namespace
