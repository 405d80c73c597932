/*
 * Times the library's addition of two random float tensors of shape 1x3x512x512 against a plain
 * std::transform over the same buffers, and reports how many times longer the addition takes.
 */
#include "Common/KXCoreML/Tensor/KXCoreMLTensorMath.h"

#include <QElapsedTimer>

#include <benchmark/benchmark.h>

namespace {

void TensorAddition(benchmark::State& state)
{
    const KXCoreMLShape shape {1, 3, 512, 512};
    const KXCoreMLTensor a = KXCoreML::randn(shape);
    const KXCoreMLTensor b = KXCoreML::randn(shape);
    KXCoreMLTensor out(shape, kKXCoreMLTensorFloat32);

    double tensorTime = 0;
    double loopTime = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        KXCoreML::add(a, b, out);
        // Read before the plain loop starts, so that it covers the addition alone.
        const qint64 nanoseconds = timer.nsecsElapsed();
        std::transform(a.data<float>(), a.data<float>() + shape.numel(), b.data<float>(), out.data<float>(),
                       std::plus());
        benchmark::ClobberMemory();
        tensorTime += nanoseconds;
        loopTime += timer.nsecsElapsed() - nanoseconds;
        state.SetIterationTime(nanoseconds * 1e-9);
    }
    // A ratio of totals over the iterations: 300 ms against 200 ms gives 1.5.
    state.counters["times_plain_loop"] = tensorTime / loopTime;
    state.SetLabel("target: at most 1.5 times a plain loop");
}
BENCHMARK(TensorAddition)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
