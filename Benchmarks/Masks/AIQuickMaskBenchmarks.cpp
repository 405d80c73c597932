#include "Common/KXCoreEdit/Masks/KXAIQuickMask.h"
#include "Common/KXCoreEdit/Masks/KXAIQuickMaskMgr.h"
#include "Common/Utilities/KXQtPath.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXImage.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

// A photo's quick mask read back from the disk cache, as a new process or an evicted mask needs it: the record read,
// decompressed and its categories gathered.

namespace {

/// A manager of the benchmark's own, over a store of its own, whose disk look-up it may call.
class BenchQuickMaskMgr final : public KXAIQuickMaskMgr {
public:
    using KXAIQuickMaskMgr::loadAIQuickMaskCopy;
};

/// A segment map of the size the model makes for a 3:2 photo: sky, a band of trees, ground, and twenty people.
KXImagePtr segmentMap()
{
    const _KXRect bounds {0, 0, 800, 533};
    KXImagePtr map = KXImageMake(bounds, 16, 1);
    for (int y = 0; y < bounds.height; ++y) {
        auto* row = map->row<uint16_t>(y);
        for (int x = 0; x < bounds.width; ++x) {
            uint16_t value = y < 200 ? 40 : y < 260 + (x / 7) % 11 ? 37 : 46;
            const int person = x / 40;
            if (y > 300 && (x % 40) > 8 && (x % 40) < 30 + (y % 5))
                value = uint16_t((person + 1) << 8 | 55);
            row[x] = value;
        }
    }
    return map;
}

void Masks_AIQuickMaskFromCache(benchmark::State& state)
{
    const QTemporaryDir folder;
    auto* manager = new BenchQuickMaskMgr; // Lives until the process ends, like the shared one.
    if (manager->startupAt(nullptr, KXQtPath(folder.filePath("AIQuickMask-Cache"), true)) != kKXNoError)
        return state.SkipWithError("the store didn't open");
    const KXImagePtr map = segmentMap();
    const auto mask = KXMakeShared<KXAIQuickMask>();
    if (mask->initialize(map.get()) != kKXNoError || manager->saveAIQuickMask("photo", mask.get()) != kKXNoError)
        return state.SkipWithError("the mask wasn't saved");
    for (auto _ : state) {
        KXSharedPtrCpp<KXAIQuickMask> loaded;
        if (manager->loadAIQuickMaskCopy("photo", loaded) != kKXNoError || !loaded || !loaded->isEqual(mask.get()))
            return state.SkipWithError("the mask didn't load");
        benchmark::DoNotOptimize(loaded->availableCategories());
    }
    manager->shutdown();
    state.SetLabel("target: at most 50 ms");
}
BENCHMARK(Masks_AIQuickMaskFromCache)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace
