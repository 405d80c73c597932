/*
 * Times the inference service as it runs an identity model over a 24-megapixel picture in tiles,
 * with one thread and with two. The model is written as an archive and installed on first use, and
 * the jobs then find it by its identifier. Each iteration schedules one job and waits for it to
 * finish.
 */
#include "Common/KXCoreML/Inference/KXCoreMLInferenceService.h"
#include "Common/KXCoreML/Inference/KXCoreMLTiledImageProvider.h"
#include "Common/KXCoreML/Store/KXCoreMLArchiveWriterFlat.h"
#include "Platform/Core/KXProduct.h"
#include "Tests/Support/ModelFixtures.h"
#include "Tests/Support/OnnxWriter.h"
#include "Tests/Support/TestPictures.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

/// A 512 × 512 identity model, registered once; the service runs until the process ends.
bool prepareService()
{
    // The lambda runs once and its answer is kept, so a failure is final for the process and is
    // not tried again. The folder is static as well, so the archive stays on disk after the lambda
    // returns.
    static const bool ready = [] {
        static QTemporaryDir folder;
        if (KXCoreMLInferenceService::sharedInstance().startup(KXProductGetProduct(kKXProductPriskLayers), false))
            return false;
        const CFURLPtr url = CFURL::fromPath(folder.filePath("Identity512.kxmlc"));
        const QByteArray manifest = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>models</key><array>
<dict><key>type</key><string>onnx</string><key>file</key><string>model.onnx</string></dict></array></dict></plist>)";
        KXCoreMLArchiveWriterFlat writer;
        // The chain stops at the first failure. Installing comes after close, when the archive is
        // complete.
        return writer.create(url, 0, false) == kKXNoError
            && writer.writeFile(CFSTR("manifest"), CFData::make(manifest).get()) == kKXNoError
            && writer.writeFile(CFSTR("model.onnx"), CFData::make(OnnxWriter::identity({{1}, {3}, {512}, {512}})).get())
                   == kKXNoError
            && writer.close() == kKXNoError && installModelArchive(url.get()) == kKXNoError;
    }();
    return ready;
}

void TiledIdentity24MP(benchmark::State& state)
{
    if (!prepareService()) {
        state.SkipWithError("no inference service");
        return;
    }
    const KXImagePtr source = makeTestPicture({0, 0, 6000, 4000}, {.depth = 8, .planes = 3});
    for (auto _ : state) {
        // Each job gets a new provider, so nothing from the previous iteration's tiles is carried
        // over.
        const auto provider = KXMakeShared<KXCoreMLTiledImageProvider>();
        provider->initialize(source);
        KXCoreMLInferenceJob job;
        // This is the archive's file name without its extension; the two have to change together.
        job.setModelID(CFSTR("Identity512"));
        job.setProvider(provider);
        job.setMaxThreads(uint64_t(state.range(0)));
        if (KXCoreMLInferenceService::sharedInstance().scheduleJobSync(job) != kKXNoError) {
            state.SkipWithError("the job failed");
            return;
        }
    }
    state.SetLabel(state.range(0) > 1 ? "pipelined" : "serial");
}
BENCHMARK(TiledIdentity24MP)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
