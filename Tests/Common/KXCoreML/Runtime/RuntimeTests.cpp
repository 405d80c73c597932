#include "Common/KXCoreML/Inference/KXCoreMLDeviceManager.h"
#include "Common/KXCoreML/Inference/KXCoreMLFeatureProvider.h"
#include "Common/KXCoreML/Inference/KXCoreMLModelONNX.h"
#include "Common/KXCoreML/Inference/KXCoreMLONNXRuntime.h"
#include "Common/KXCoreML/Store/KXCoreMLArchiveUtils.h"
#include "Common/KXCoreML/Store/KXCoreMLArchiveWriterFlat.h"
#include "Common/KXCoreML/Store/KXCoreMLModel.h"
#include "Common/KXCoreML/Tensor/KXCoreMLTensor.h"
#include "Tests/Support/OnnxWriter.h"
#include "Tests/Support/TestSupport.h"

#include <future>

// Starting and stopping the runtime itself, which the other programs leave running.

namespace {

class KeepingProvider final : public KXCoreMLFeatureProvider {
public:
    int64_t batchCount() const override { return 1; }
    int inputDataToTensor(const KXCoreMLEvaluateParams&, CFStringRef, int64_t, KXCoreMLTensor& tensor) override
    {
        std::fill_n(tensor.data<float>(), 4, 2.0f);
        return kKXNoError;
    }
    int outputDataFromTensor(const KXCoreMLEvaluateParams&, CFStringRef, int64_t, const KXCoreMLTensor& tensor) override
    {
        mKept = tensor;
        return kKXNoError;
    }

    KXCoreMLTensor mKept;
};

KXCoreMLDeviceManagerParams runtimeIn(const QString& folder)
{
    KXCoreMLDeviceManagerParams params;
    params.ortRuntimePath = CFURL::fromPath(folder, true);
    params.backendPolicy.setCPUOnlyFallback();
    return params;
}

TEST(Runtime, AFailedStartIsTriedAgainAndOutputsOutliveTheRuntime)
{
    QTemporaryDir empty;
    std::vector<std::shared_ptr<KXCoreMLDevice>> devices;
    EXPECT_NE(KXCoreMLModel::startup(runtimeIn(empty.path()), devices), kKXNoError);
    EXPECT_TRUE(devices.empty());
    // A runtime that loads but then fails to start leaves nothing behind either.
    qputenv("KX_FAKE_ENVIRONMENT_FAILS", "1");
    EXPECT_NE(KXCoreMLModel::startup(runtimeIn(KX_FAKE_RUNTIME_FOLDER), devices), kKXNoError);
    qunsetenv("KX_FAKE_ENVIRONMENT_FAILS");
    EXPECT_TRUE(devices.empty());

    ASSERT_OK(KXCoreMLModel::startup(runtimeIn(buildPath("lib")), devices));
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices.front()->executionProvider, "CPUExecutionProvider");
    // A second start while running adds nothing.
    std::vector<std::shared_ptr<KXCoreMLDevice>> again;
    ASSERT_OK(KXCoreMLModel::startup(runtimeIn(buildPath("lib")), again));
    EXPECT_TRUE(again.empty());

    QTemporaryDir folder;
    KXCoreMLArchiveWriterFlat writer;
    const CFURLPtr url = CFURL::fromPath(folder.filePath("Identity.kxmlc"));
    ASSERT_OK(writer.create(url, 0, false));
    ASSERT_OK(writer.writeFile(CFSTR("manifest"), CFData::make(R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>models</key><array><dict><key>type</key><string>onnx</string>
<key>file</key><string>m</string></dict></array></dict></plist>)")
                                                      .get()));
    ASSERT_OK(writer.writeFile(CFSTR("m"), CFData::make(OnnxWriter::identity({{1}, {4}})).get()));
    ASSERT_OK(writer.close());
    KXSharedPtrCpp<KXCoreMLArchiveReader> reader;
    ASSERT_OK(KXCoreMLArchiveCreateReaderForURL(url, reader.out()));

    const auto provider = KXMakeShared<KeepingProvider>();
    {
        KXCoreMLModel model;
        ASSERT_OK(model.configureWithArchive({}, devices.front(), reader));
        ASSERT_OK(model.evaluate({}, provider, nullptr));
    }
    ASSERT_FALSE(provider->mKept.empty());
    EXPECT_EQ(provider->mKept.data<float>()[3], 2.0f);
    // Only tensors in the runtime's memory go into a run: another storage would be read as one of its values.
    {
        KXCoreMLModelONNX session;
        ASSERT_OK(session.configureWithArchive({}, devices.front(), reader));
        const KXCoreMLFeatureValue input(nullptr, KXCoreMLTensor({1, 4}, kKXCoreMLTensorFloat32));
        KXCoreMLFeatureValue output;
        EXPECT_EQ(session.evaluateBatch(&input, 1, &output, 1), kKXErrBadParam);
        EXPECT_TRUE(output.tensor().empty());
    }

    KXCoreMLModel::shutdown();
    KXCoreMLModel::shutdown();
    // The runtime is gone; giving up the output must not call it.
    provider->mKept.clear();

    std::vector<std::shared_ptr<KXCoreMLDevice>> restarted;
    ASSERT_OK(KXCoreMLModel::startup(runtimeIn(buildPath("lib")), restarted));
    EXPECT_EQ(restarted.size(), 1u);
    KXCoreMLModel::shutdown();
}

// A compile attempt that nobody waits for any more still runs on the runtime: a shutdown meanwhile waits for it
// before it releases the environment.
TEST(Runtime, AShutdownWaitsForAnAttemptThatStillUsesTheRuntime)
{
    std::vector<std::shared_ptr<KXCoreMLDevice>> devices;
    ASSERT_OK(KXCoreMLModel::startup(runtimeIn(buildPath("lib")), devices));
    std::optional<KXCoreMLONNXRuntimeUse> attempt;
    attempt.emplace();
    std::future<void> shutdown = std::async(std::launch::async, [] { KXCoreMLModel::shutdown(); });
    EXPECT_EQ(shutdown.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    EXPECT_NE(KXCoreMLONNXRuntimeState().env, nullptr);
    attempt.reset();
    EXPECT_EQ(shutdown.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_EQ(KXCoreMLONNXRuntimeState().api, nullptr);
}

} // namespace
