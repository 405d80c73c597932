/*
 * Times the settings archive in two ways: a document of many layers written and read back whole,
 * and the summary alone read from an archive of several megabytes. Both benchmarks take their
 * document from makeDocumentInfo, whose values depend only on its arguments, so repeated runs
 * archive the same input. That input is built before the timed loop, and a status or size that
 * fails its test ends the benchmark with an error instead of a time.
 */
#include "Common/KXCoreEdit/Controllers/PCStackArchive.h"
#include "Common/KXCoreEdit/Controllers/PCStackSettings.h"
#include "Common/KXCoreEdit/Controllers/PCStackUserSnapshotMgrCollection.h"
#include "Platform/Foundation/CFArray.h"
#include "Platform/Foundation/CFData.h"
#include "Platform/Foundation/CFDictionary.h"

#include <benchmark/benchmark.h>

namespace {

/// A document's settings of the given number of layers, each a stack of groups of bundles with settings as a
/// developed photo has them, and a stroke mask of some size on each bundle.
CFMutableDictionaryPtr makeDocumentInfo(int layers, int strokeBytes)
{
    const CFMutableArrayPtr items = CFArray::make();
    for (int layer = 0; layer < layers; ++layer) {
        const CFMutableArrayPtr groups = CFArray::make();
        for (int group = 0; group < 8; ++group) {
            const CFMutableArrayPtr bundles = CFArray::make();
            for (int bundle = 0; bundle < 4; ++bundle) {
                const CFMutableDictionaryPtr info = CFDictionary::make(
                    {{CFSTR("class_id"), "bundle_color_tone"}, {CFSTR("enabled"), true}, {CFSTR("opacity"), 0.75}});
                // Values shift with the layer and the group but not with the bundle: key 39 in
                // group 7 of layer 3 gets 0.01 * 49 = 0.49 in all four bundles.
                for (int key = 0; key < 40; ++key)
                    info->set(CFString::make(QString("Setting%1").arg(key)).get(), 0.01 * (key + layer + group));
                QByteArray stroke(strokeBytes, '\0');
                // The seed differs for each bundle: bundle 3 in group 2 of layer 1 starts from 1 +
                // 3 + 4 * (2 + 8) = 44. The leading 1 keeps it from being zero, a state the shifts
                // and XORs below would never leave.
                uint32_t noise = uint32_t(1 + bundle + 4 * (group + 8 * layer));
                for (int i = 0; i < strokeBytes; ++i) {
                    noise ^= noise << 13;
                    noise ^= noise >> 17;
                    noise ^= noise << 5;
                    stroke[i] = char(noise >> 24);
                }
                info->set(CFSTR("mask_strokes"), CFData::make(stroke));
                bundles->append(info);
            }
            groups->append(CFDictionary::make({{CFSTR("class_id"), "group_effects"}, {CFSTR("bundles"), bundles}}));
        }
        items->append(CFDictionary::make({{CFSTR("class_id"), "stack_ctrlr_pc_id"}, {CFSTR("groups"), groups}}));
    }
    return CFDictionary::make({{CFSTR("class_id"), "pc_stack_ctrlr_doc_id"}, {CFSTR("layers"), items}});
}

PCStackUserSnapshotMgrCollectionPtr makeSnapshots(int layers)
{
    const auto collection = KXMakeShared<PCStackUserSnapshotMgrCollection>();
    for (int layer = 0; layer < layers; ++layer) {
        const auto manager = KXMakeShared<PCStackUserSnapshotMgr>();
        PCStackUserSnapshot* snapshot = nullptr;
        // The state is the layer's number repeated 2048 times, so snapshots differ between layers
        // although each holds a single byte value.
        const CFDataPtr state = CFData::make(QByteArray(2048, char(layer)));
        manager->makeSnapshot(state.get(), QString("Look %1").arg(layer), snapshot);
        collection->addSnapshotMgr(manager.get());
    }
    return collection;
}

/// Writing the archive of a document of 20 layers with a user snapshot each, and reading it back whole.
void WriteAndReadTwentyLayers(benchmark::State& state)
{
    const CFMutableDictionaryPtr info = makeDocumentInfo(20, 64);
    const PCStackUserSnapshotMgrCollectionPtr snapshots = makeSnapshots(20);
    PCStackSettings settings;
    settings.setAll();
    size_t bytes = 0;
    for (auto _ : state) {
        CFDataRef archive = nullptr;
        if (PCStackArchive().createDocArchive(settings, true, info.get(), snapshots.get(), archive) != 0) {
            // SkipWithError only marks the run as failed; the return is what leaves the loop.
            state.SkipWithError("the archive was not written");
            return;
        }
        // Adopting takes over the reference handed out through `archive`, so it is released at the
        // end of each iteration, within the measured time.
        const CFDataPtr held = CFDataPtr::adopt(archive);
        bytes = size_t(CFDataGetLength(held.get()));
        CFMutableDictionaryRef read = nullptr;
        PCStackUserSnapshotMgrCollection* readSnapshots = nullptr;
        const int status = PCStackArchive().createDocInfo(held.get(), kPCStackArchivePartAll, read, readSnapshots);
        CFRelease(read);
        const PCStackUserSnapshotMgrCollectionPtr heldSnapshots = KXAdopt(readSnapshots);
        if (status != 0) {
            state.SkipWithError("the archive was not read");
            return;
        }
    }
    state.counters["archive_bytes"] = double(bytes);
    state.SetLabel("target: under 50 ms");
}
BENCHMARK(WriteAndReadTwentyLayers)->Unit(benchmark::kMillisecond);

/// Reading the summary of an archive of 5 MB, which must not depend on the size of the settings behind it.
void ReadSummaryOfFiveMegabytes(benchmark::State& state)
{
    // Stroke data that compresses poorly makes the archive large with few layers.
    const CFMutableDictionaryPtr info = makeDocumentInfo(4, 28 * 1024);
    PCStackSettings settings;
    settings.setDevelop(true);
    CFDataRef archive = nullptr;
    if (PCStackArchive().createDocArchive(settings, true, info.get(), nullptr, archive) != 0) {
        state.SkipWithError("the archive was not written");
        return;
    }
    const CFDataPtr held = CFDataPtr::adopt(archive);
    // The raw strokes come to 4 * 8 * 4 * 28672 = 3,670,016 bytes, less than the limit, so the
    // archive's real length is tested before anything is timed.
    if (CFDataGetLength(held.get()) < 5'000'000) {
        state.SkipWithError("the archive is smaller than 5 MB");
        return;
    }
    for (auto _ : state) {
        // A new object for each iteration, so the develop flag tested below must come from this
        // read and not from an earlier one.
        PCStackSettings summary;
        if (PCStackArchive().createSettingsSummary(held.get(), {}, summary) != 0 || !summary.develop()) {
            state.SkipWithError("the summary was not read");
            return;
        }
    }
    state.counters["archive_bytes"] = double(CFDataGetLength(held.get()));
    state.SetLabel("target: under 5 ms");
}
BENCHMARK(ReadSummaryOfFiveMegabytes)->Unit(benchmark::kMicrosecond);

} // namespace
