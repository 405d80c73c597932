#include "Benchmarks/ProcessMemory.h"
#include "Common/Remote/Http/KXHttp.h"
#include "SyncServer/LoopbackServer.h"

#include <QFile>
#include <QIODevice>

#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

namespace {

/// Takes every byte and keeps none, as a file on a fast disk would.
class Sink : public QIODevice {
public:
    Sink() { open(WriteOnly); }
    qint64 written = 0;

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char*, qint64 size) override
    {
        written += size;
        return size;
    }
};

/// A gigabyte streamed to a device: the memory it adds stays small.
void BM_HttpDownloadGigabyte(benchmark::State& state)
{
    constexpr qint64 kChunk = 1 << 20;
    constexpr qint64 kChunks = 1024;
    HttpReply reply {200, QByteArray(kChunk, 'x'), {{"Content-Type", "application/octet-stream"}}};
    reply.repeat = kChunks;
    LoopbackServer server([&reply](const HttpRequest&) { return reply; });

    double added = 0;
    for (auto _ : state) {
        Sink sink;
        const double before = residentMegabytes();
        double peak = before;
        KXHttp http;
        http.setUrl(server.url("/large"));
        http.setDownloadDevice(&sink);
        http.setStallTimeout(10);
        http.setTransferCB([&, calls = 0](quint64, quint64) mutable {
            if (++calls % 256 == 0)
                peak = std::max(peak, residentMegabytes());
        });
        if (!http.get() || sink.written != kChunk * kChunks)
            state.SkipWithError("the download failed");
        added = std::max(added, std::max(peak, residentMegabytes()) - before);
    }
    state.counters["MB_added"] = added;
    state.SetBytesProcessed(state.iterations() * kChunk * kChunks);
}
BENCHMARK(BM_HttpDownloadGigabyte)->Unit(benchmark::kMillisecond)->Iterations(2);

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
        canceller.join();
        if (http.error() != kKXErrCancelled)
            state.SkipWithError("the transfer was not cancelled");
        state.SetIterationTime(std::chrono::duration<double>(ended - cancelled).count());
    }
}
BENCHMARK(BM_HttpCancelLatency)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
