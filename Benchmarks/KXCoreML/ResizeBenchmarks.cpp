/*
 * Measures how much time an AI resize adds to the cost of its model. Each iteration runs the whole
 * resize and then the same model over the same number of tiles with a provider that neither fills
 * inputs nor reads outputs. The two times are summed separately and reported as counters. The
 * framework's own time for an iteration covers both runs, so the counters are what tells them
 * apart.
 */
#include "Common/KXCoreML/Features/KXCoreMLResize.h"
#include "Common/KXCoreML/Features/KXCoreMLResizeOutput.h"
#include "Common/KXCoreML/Features/KXCoreMLResizeSource.h"
#include "Common/KXCoreML/Inference/KXCoreMLInferenceService.h"
#include "Common/KXCoreML/Store/KXCoreMLArchiveWriterFlat.h"
#include "Platform/Core/KXProduct.h"
#include "Tests/Support/ModelFixtures.h"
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
    // Both models must install for this to be true. The outcome is kept, so a failed attempt is
    // not repeated by the later argument sets.
    static const bool ready = [] {
        static QTemporaryDir folder;
        if (KXCoreMLInferenceService::sharedInstance().startup(KXProductGetProduct(kKXProductPriskLayers), false))
            return false;
        // A hidden width of 0 gives the model with a single convolution. The version numbers are
        // also the resize IDs that the benchmark passes to setResizeID, so they must match there.
        for (const auto& [version, hidden] : {std::pair {1001, 0}, std::pair {1002, 16}}) {
            const CFURLPtr url = CFURL::fromPath(folder.filePath(QString("Upscale.bench.%1.kxmlc").arg(version)));
            // The manifest is joined from two literals with the version number between them. Its
            // file entry must name the same model.onnx that is written to the archive below.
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
                || writer.close() != kKXNoError || installModelArchive(url.get()) != kKXNoError)
                return false;
        }
        return true;
    }();
    return ready;
}

/// The model alone over as many tiles: inputs as the service allocates them, outputs dropped.
class ModelOnly : public KXCoreMLFeatureProvider {
public:
    explicit ModelOnly(int64_t tiles)
        : mTiles(tiles)
    {
    }
    int64_t batchCount() const override { return mTiles; }
    // Reports success without touching the tensor, so the model runs on whatever the buffer holds
    // and no time goes into preparing pixels.
    int inputDataToTensor(const KXCoreMLEvaluateParams&, CFStringRef, int64_t, KXCoreMLTensor&) override
    {
        return kKXNoError;
    }
    int outputDataFromTensor(const KXCoreMLEvaluateParams&, CFStringRef, int64_t, const KXCoreMLTensor&) override
    {
        return kKXNoError;
    }

private:
    int64_t mTiles;
};

/// An AI resize of 3000 × 2000 to twice its size on a number of threads, with a model of a hidden width, against the
/// time of the same model alone over as many tiles on as many threads.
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
    // The output is twice the input on each side, 64 to 128, as the models double.
    const KXImagePtr smallOut = KXImageMake({0, 0, 128, 128}, 8, 3);
    KXCoreMLResizeParams warm;
    // The second argument is the hidden width: 16 picks model 1002 and 0 picks 1001. The loop
    // below makes the same choice; if the two differed, this run would load the wrong model and
    // the first timed resize would pay for loading.
    warm.setResizeID(state.range(1) > 0 ? 1002 : 1001);
    if (KXCoreMLResize::blit(small.get(), {0, 0, 64, 64}, smallOut.get(), {0, 0, 128, 128}, warm, 1, nullptr)
        != kKXNoError) {
        state.SkipWithError("the first run failed");
        return;
    }
    double model = 0;
    double total = 0;
    for (auto _ : state) {
        const auto source = std::make_shared<KXCoreMLResizeSource>();
        source->setPixels(pixels.get());
        const auto output = std::make_shared<KXCoreMLResizeOutput>();
        output->setPixels(destination.get());
        KXCoreMLResizeParams params;
        params.setScaleFactor(2);
        params.setResizeID(state.range(1) > 0 ? 1002 : 1001);
        const _KXRect roi {0, 0, 6000, 4000};
        // The clock starts after the source and output objects exist, but it covers preparing the
        // output, looking up the model and setting up the provider, which are all part of what a
        // resize costs beyond its model.
        const auto start = std::chrono::steady_clock::now();
        // The region is the whole result: a source of 3000 × 2000 at a scale factor of 2 gives
        // 6000 × 4000.
        output->updateParams(params, source->sourceBounds(), roi, source->pixelsID());
        std::vector<KXCoreMLProblemID> problems;
        KXString modelID;
        // The selector from the parameters is resolved to a model identifier, which both jobs
        // below then use, so the same model is compared with itself.
        if (KXCoreMLInferenceService::sharedInstance().latestModelIDForSelector(params.selector(), problems, modelID)
            != kKXNoError) {
            state.SkipWithError("no model");
            return;
        }
        const auto provider = KXMakeShared<KXCoreMLResize>();
        provider->initialize(params, source, output, roi);
        KXCoreMLInferenceJob job;
        job.setProvider(provider.get());
        job.setModelID(modelID.toCFString());
        // The batch size and the thread count have to be equal in both jobs, or the difference in
        // time would no longer be the resize's own work alone.
        job.setMaxBatchSize(1);
        job.setMaxThreads(uint64_t(state.range(0)));
        if (KXCoreMLInferenceService::sharedInstance().scheduleJobSync(job) != kKXNoError) {
            state.SkipWithError("the job failed");
            return;
        }
        // This one moment ends the resize's time and starts the model's.
        const auto resized = std::chrono::steady_clock::now();
        total += std::chrono::duration<double>(resized - start).count();

        // The tile count comes from the resize's provider, so the bare model runs over exactly as
        // many tiles.
        const auto alone = KXMakeShared<ModelOnly>(provider->batchCount());
        KXCoreMLInferenceJob modelJob;
        modelJob.setProvider(alone.get());
        modelJob.setModelID(modelID.toCFString());
        modelJob.setMaxBatchSize(1);
        modelJob.setMaxThreads(uint64_t(state.range(0)));
        if (KXCoreMLInferenceService::sharedInstance().scheduleJobSync(modelJob) != kKXNoError) {
            state.SkipWithError("the model alone failed");
            return;
        }
        model += std::chrono::duration<double>(std::chrono::steady_clock::now() - resized).count();
        state.counters["tiles"] = double(provider->batchCount());
    }
    // The extra time as a share of the model's time: 3.0 s in total against 2.5 s for the model
    // gives 0.2, or 20 percent. It can fall below zero if the bare model happens to run slower.
    // The test avoids dividing by zero.
    state.counters["overhead"] = model > 0 ? (total - model) / model : 0;
    // The sums run over all iterations, so they are divided by the count to give seconds for one
    // run; the ratio above needs no such step.
    state.counters["model seconds"] = model / double(state.iterations());
    state.counters["resize seconds"] = total / double(state.iterations());
    state.SetLabel(state.range(1) > 0 ? "16 hidden channels" : "one convolution");
}
// The arguments are the number of threads and the hidden width. The iteration count is fixed at
// two, so the framework does not pick one itself.
BENCHMARK(ResizeAI_TwiceOf6Megapixels)
    ->Args({1, 0})
    ->Args({4, 0})
    ->Args({4, 16})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);

} // namespace
