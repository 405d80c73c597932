#include "Common/KXCoreML/Features/KXCoreMLResize.h"
#include "Common/KXCoreML/Features/KXCoreMLResizeOutput.h"
#include "Common/KXCoreML/Features/KXCoreMLResizeSource.h"
#include "Common/KXCoreML/Inference/KXCoreMLInferenceService.h"
#include "Common/KXCoreML/Store/KXCoreMLArchiveWriterFlat.h"
#include "Platform/Core/KXProduct.h"
#include "Tests/Support/OnnxWriter.h"
#include "Tests/Support/TestPictures.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

/// Super-resolution models of 512 × 512 tiles that double and refine with 3 × 3 convolutions, registered once: version
/// 1001 with one convolution, 1002 through 16 channels, nearer the cost of a real network.
bool prepareUpscalers()
{
    static const bool ready = [] {
        static QTemporaryDir folder;
        if (KXCoreMLInferenceService::sharedInstance().startup(KXProductGetProduct(kKXProductPriskLayers), false))
            return false;
        for (const auto& [version, hidden] : {std::pair {1001, 0}, std::pair {1002, 16}}) {
            const CFURLPtr url = CFURL::fromPath(folder.filePath(QString("Upscale.bench.%1.kxmlc").arg(version)));
            const QByteArray manifest = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>models</key><array>
<dict><key>type</key><string>onnx</string><key>file</key><string>model.onnx</string></dict></array>
<key>problems</key><dict><key>image-super-resolution</key><dict><key>version</key><integer>)"
                                      + QByteArray::number(version) + R"(</integer></dict></dict>
<key>preprocessing</key><dict><key>tile_overlap</key><integer>16</integer></dict></dict></plist>)";
            const QByteArray model = OnnxWriter::upscaleRefined(3, 2, {{512}, {512}}, hidden);
            KXCoreMLArchiveWriterFlat writer;
            if (writer.create(url, 0, false) != kKXNoError
                || writer.writeFile(CFSTR("manifest"), CFData::make(manifest).get()) != kKXNoError
                || writer.writeFile(CFSTR("model.onnx"), CFData::make(model).get()) != kKXNoError
                || writer.close() != kKXNoError
                || KXCoreMLInferenceService::sharedInstance().archiveManager().registerArchive(url) != kKXNoError)
                return false;
        }
        return true;
    }();
    return ready;
}

/// Adds up the time between the last input of a tile and its first output: the model's own run.
class TimedResize : public KXCoreMLResize {
public:
    using Clock = std::chrono::steady_clock;

    int inputDataToTensor(const KXCoreMLEvaluateParams& params, CFStringRef name, int64_t batch,
                          KXCoreMLTensor& tensor) override
    {
        const auto start = Clock::now();
        const int status = KXCoreMLResize::inputDataToTensor(params, name, batch, tensor);
        mInputDone = Clock::now();
        mInputSeconds += std::chrono::duration<double>(mInputDone - start).count();
        return status;
    }
    int outputDataFromTensor(const KXCoreMLEvaluateParams& params, CFStringRef name, int64_t batch,
                             const KXCoreMLTensor& tensor) override
    {
        const auto start = Clock::now();
        mModelSeconds += std::chrono::duration<double>(start - mInputDone).count();
        const int status = KXCoreMLResize::outputDataFromTensor(params, name, batch, tensor);
        mOutputSeconds += std::chrono::duration<double>(Clock::now() - start).count();
        return status;
    }

    int didEvaluate(const KXCoreMLEvaluateParams& params, KXCoreMLModel* model, int status,
                    __KXProgress* progress) override
    {
        const auto start = Clock::now();
        status = KXCoreMLResize::didEvaluate(params, model, status, progress);
        mBlendSeconds += std::chrono::duration<double>(Clock::now() - start).count();
        return status;
    }

    int willEvaluate(const KXCoreMLEvaluateParams& params, KXCoreMLModel* model, __KXProgress* progress) override
    {
        const auto start = Clock::now();
        const int status = KXCoreMLResize::willEvaluate(params, model, progress);
        mTilingSeconds += std::chrono::duration<double>(Clock::now() - start).count();
        return status;
    }

    double modelSeconds() const { return mModelSeconds; }
    double mTilingSeconds = 0;
    double mInputSeconds = 0;
    double mOutputSeconds = 0;
    double mBlendSeconds = 0;

private:
    Clock::time_point mInputDone;
    double mModelSeconds = 0;
};

/// An AI resize of 3000 × 2000 to twice its size on a number of threads, with a model of a hidden width, against the
/// model's own time in it.
void ResizeAI_TwiceOf6Megapixels(benchmark::State& state)
{
    if (!prepareUpscalers()) {
        state.SkipWithError("no inference service");
        return;
    }
    const KXImagePtr pixels = makeTestPicture({0, 0, 3000, 2000}, {.depth = 8, .planes = 3});
    const KXImagePtr destination = KXImageMake({0, 0, 6000, 4000}, 8, 3);
    // A first small run loads the model, which a resize of many photos does once.
    const KXImagePtr small = makeTestPicture({0, 0, 64, 64}, {.depth = 8, .planes = 3});
    const KXImagePtr smallOut = KXImageMake({0, 0, 128, 128}, 8, 3);
    KXCoreMLResizeParams warm;
    warm.setResizeID(state.range(1) > 0 ? 1002 : 1001);
    if (KXCoreMLResize::blit(small.get(), {0, 0, 64, 64}, smallOut.get(), {0, 0, 128, 128}, warm, 1, nullptr)
        != kKXNoError) {
        state.SkipWithError("the first run failed");
        return;
    }
    double model = 0;
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const auto source = std::make_shared<KXCoreMLResizeSource>();
        source->setPixels(pixels.get());
        const auto output = std::make_shared<KXCoreMLResizeOutput>();
        output->setPixels(destination.get());
        KXCoreMLResizeParams params;
        params.setScaleFactor(2);
        params.setResizeID(state.range(1) > 0 ? 1002 : 1001);
        const _KXRect roi {0, 0, 6000, 4000};
        output->updateParams(params, source->sourceBounds(), roi, source->pixelsID());
        std::vector<KXCoreMLProblemID> problems;
        KXString modelID;
        const auto provider = KXMakeShared<TimedResize>();
        provider->initialize(params, source, output, roi);
        KXCoreMLInferenceJob job;
        job.setProvider(provider.get());
        job.setMaxBatchSize(1);
        job.setMaxThreads(uint64_t(state.range(0)));
        if (KXCoreMLInferenceService::sharedInstance().latestModelIDForSelector(params.selector(), problems, modelID)
            != kKXNoError) {
            state.SkipWithError("no model");
            return;
        }
        job.setModelID(modelID.toCFString());
        if (KXCoreMLInferenceService::sharedInstance().scheduleJobSync(job) != kKXNoError) {
            state.SkipWithError("the job failed");
            return;
        }
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        model += provider->modelSeconds();
        state.counters["inputs s"] = provider->mInputSeconds;
        state.counters["outputs s"] = provider->mOutputSeconds;
        state.counters["blend s"] = provider->mBlendSeconds;
        state.counters["tiling s"] = provider->mTilingSeconds;
    }
    state.counters["overhead"] = model > 0 ? (total - model) / model : 0;
    state.counters["model seconds"] = model / double(state.iterations());
    state.SetLabel(state.range(1) > 0 ? "16 hidden channels" : "one convolution");
}
BENCHMARK(ResizeAI_TwiceOf6Megapixels)
    ->Args({1, 0})
    ->Args({4, 0})
    ->Args({4, 16})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);

} // namespace
