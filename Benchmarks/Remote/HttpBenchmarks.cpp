/*
 * Measures how long a blocking transfer needs to return after it is cancelled while its server
 * stays silent. The calling thread sits in get() while a second thread cancels through the
 * progress object they share, and only that span is reported, as manual time.
 */
#include "Common/Remote/Http/KXHttp.h"
#include "SyncServer/LoopbackServer.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

namespace {

/// From a cancel to the end of a transfer whose server has gone silent.
void BM_HttpCancelLatency(benchmark::State& state)
{
    HttpReply reply {200, "partial", {}};
    reply.cutAfter = 0;
    reply.stalls = true;
    LoopbackServer server([&reply](const HttpRequest&) { return reply; });

    for (auto _ : state) {
        const auto progress = KXProgressCreate();
        KXHttp http;
        http.setUrl(server.url("/silent"));
        http.setProgress(progress.get());
        std::chrono::steady_clock::time_point cancelled;
        std::jthread canceller([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            cancelled = std::chrono::steady_clock::now();
            KXProgressSetCancel(progress.get());
        });
        http.get();
        const auto ended = std::chrono::steady_clock::now();
        // The join comes before cancelled is read, so the other thread's write is complete; ended
        // is taken earlier, so the join adds nothing.
        canceller.join();
        if (http.error() != kKXErrCancelled)
            state.SkipWithError("the transfer was not cancelled");
        state.SetIterationTime(std::chrono::duration<double>(ended - cancelled).count());
    }
}
BENCHMARK(BM_HttpCancelLatency)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
