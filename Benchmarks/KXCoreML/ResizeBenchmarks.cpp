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

/// A super-resolution model of 512 × 512 tiles that doubles and refines with a 3 × 3 convolution, registered once.
bool prepareUpscaler()
{
    static const bool ready = [] {
        static QTemporaryDir folder;
        if (KXCoreMLInferenceService::sharedInstance().startup(KXProductGetProduct(kKXProductPriskLayers), false))
            return false;
        const CFURLPtr url = CFURL::fromPath(folder.filePath("Upscale.bench.kxmlc"));
        const QByteArray manifest = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>models</key><array>
<dict><key>type</key><string>onnx</string><key>file</key><string>model.onnx</string></dict></array>
<key>problems</key><dict><key>image-super-resolution</key><dict><key>version</key><integer>1000</integer></dict></dict>
<key>preprocessing</key><dict><key>tile_overlap</key><integer>16</integer></dict></dict></plist>)";
        KXCoreMLArchiveWriterFlat writer;
        return writer.create(url, 0, false) == kKXNoError
            && writer.writeFile(CFSTR("manifest"), CFData::make(manifest).get()) == kKXNoError
            && writer.writeFile(CFSTR("model.onnx"),
                                CFData::make(OnnxWriter::upscaleRefined(3, 2, {{512}, {512}})).get())
                   == kKXNoError
            && writer.close() == kKXNoError
            && KXCoreMLInferenceService::sharedInstance().archiveManager().registerArchive(url) == kKXNoError;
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

    double modelSeconds() const { return mModelSeconds; }
    double mInputSeconds = 0;
    double mOutputSeconds = 0;
    double mBlendSeconds = 0;

private:
    Clock::time_point mInputDone;
    double mModelSeconds = 0;
};

/// An AI resize of 3000 × 2000 to twice its size, one tile at a time, against the model's own time in it.
void ResizeAI_TwiceOf6Megapixels(benchmark::State& state)
{
    if (!prepareUpscaler()) {
        state.SkipWithError("no inference service");
        return;
    }
    const KXImagePtr pixels = makeTestPicture({0, 0, 3000, 2000}, {.depth = 8, .planes = 3});
    const KXImagePtr destination = KXImageMake({0, 0, 6000, 4000}, 8, 3);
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
        state.counters["in"] = provider->mInputSeconds;
        state.counters["out"] = provider->mOutputSeconds;
        state.counters["blend"] = provider->mBlendSeconds;
    }
    state.counters["overhead"] = model > 0 ? (total - model) / model : 0;
    state.counters["model seconds"] = model / double(state.iterations());
    state.SetLabel("target: overhead at most 0.2 of the model's time");
}
BENCHMARK(ResizeAI_TwiceOf6Megapixels)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

} // namespace
