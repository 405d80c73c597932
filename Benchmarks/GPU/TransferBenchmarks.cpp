/*
 * Times a round trip of one picture into a GPU texture and back into an image. The context and the
 * picture are made once, before the loop, while the texture and the downloaded image are new in
 * each iteration, so creating and releasing them is part of the time.
 */
#include "Common/KXCoreImage/GPU/KXGPUContext.h"
#include "Common/KXCoreImage/GPU/KXGPUDevice.h"
#include "Common/KXCoreImage/GPU/KXGPUDeviceMgr.h"
#include "Common/KXCoreImage/GPU/KXGPUTexture.h"
#include "Common/KXCoreImage/GPU/KXGPUTextureCreateParams.h"
#include "Tests/Support/GPUTest.h"
#include "Tests/Support/TestPictures.h"

#include <benchmark/benchmark.h>

namespace {

constexpr _KXRect k24Megapixels {0, 0, 6000, 4000};

/// A 16-bit photo of four planes, larger than one kernel can bind on a software device, so it goes up in bands.
void GPU_UploadAndDownload24Megapixels(benchmark::State& state)
{
    if (startGPU(false) != kKXNoError)
        return state.SkipWithError("no GPU");
    std::shared_ptr<KXGPUContext> context;
    if (KXGPUDeviceMgr::defaultDevice()->createContext(context) != kKXNoError)
        return state.SkipWithError("no context");

    const KXImagePtr photo = makeTestPicture(k24Megapixels);
    const KXGPUTextureCreateParams params(photo, KXRectToKXRectF(k24Megapixels));
    for (auto _ : state) {
        KXSharedPtrCpp<KXGPUTexture> texture;
        KXImagePtr result;
        // The download runs only if the upload succeeded, so it does not see a texture whose
        // creation failed.
        if (context->createTexture(params, texture.outRef()) != kKXNoError
            || context->downloadTexture(texture, result.outRef()) != kKXNoError)
            return state.SkipWithError("transfer failed");
    }
    // The factor 2 counts the bytes once up and once down. Without row padding, 24 million pixels
    // of 8 bytes make 192 MB, so 384 MB for each iteration.
    state.SetBytesProcessed(int64_t(state.iterations()) * 2 * int64_t(photo->byteCount()));
    state.SetLabel("target: 1 s on a software device");
}
BENCHMARK(GPU_UploadAndDownload24Megapixels)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
