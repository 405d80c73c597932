#include "Common/KXCoreEdit/Bundles/KXCoreStackBundle.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleInfo.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskDB.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskGroup.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackGroup.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackItem.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackModel.h"
#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Filters/Base/IKXCoreStackCtrlr.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterSpotColor.h"
#include "Platform/Foundation/CFData.h"
#include "Platform/Foundation/CFPropertyList.h"

#include <benchmark/benchmark.h>

// The edit stack's bundles: building a render's image graph, and saving and loading an archive through the XML
// property list that settings travel in.

namespace {

/// Brings masks into the render's geometry unchanged.
class PassThroughCtrlr : public IKXCoreStackCtrlr {
public:
    int createImageWithTransform(KXCoreStackCreateImageParams&, KXCoreImage* input, KXCoreImage*& out) override
    {
        out = KXRetain(input).detach();
        return 0;
    }
};

/// The filter classes that the bundles take in turn.
const QList<QString> kKinds[] {
    {"KXCoreFilterToneEnhancer", "KXCoreFilterColorEnhancer"},
    {"KXCoreFilterExposure"},
    {"KXCoreFilterGlow"},
    {"KXCoreFilterDynamicContrast"},
    {"KXCoreFilterFilmGrain"},
};

/// A model of groups of five bundles, every third one masked, each with blending options.
KXSharedPtrCpp<KXCoreStackModel> makeModel(int bundles, IKXCoreStackCtrlr* ctrlr)
{
    static const int sMasks = KXCoreStackMaskDB::registerMaskKinds();
    (void)sMasks;
    auto model = KXMakeShared<KXCoreStackModel>();
    model->setStackCtrlr(ctrlr);
    KXSharedPtrCpp<KXCoreStackGroup> group;
    for (int i = 0; i < bundles; ++i) {
        if (i % 5 == 0) {
            group = KXMakeShared<KXCoreStackGroup>();
            group->setClassID("group_effects");
            group->setWeight(100 + i);
            model->insertNodeAtIndex(group, -1);
        }
        auto info = KXMakeShared<KXCoreStackBundleInfo>();
        info->setBundleClassID("bundle_benchmark");
        info->addFilters(kKinds[i % std::size(kKinds)]);
        info->setBlendingOptions(true);
        auto bundle = KXMakeShared<KXCoreStackBundle>();
        if (bundle->initWithBundleInfo(info.get()) != 0)
            return {};
        bundle->stackItemAtIndex(0)->setParamFloat(CFSTR("ExposureAmount"), 0.01f * float(i));
        if (i % 3 == 0) {
            KXCoreStackMaskGroup* mask = nullptr;
            if (bundle->makeMask(mask) != 0)
                return {};
        }
        group->insertNodeAtIndex(bundle, -1);
    }
    return model;
}

KXSharedPtrCpp<KXCoreImage> makeInput()
{
    auto spot = KXMakeShared<KXCoreFilterSpotColor>();
    spot->setExtent({0, 0, 6000, 4000});
    spot->setColor({0.5f, 0.4f, 0.3f, 1});
    return spot->outputImage();
}

/// The lazy image of a stack of 30 bundles, built again after every bundle dropped its images.
void Bundles_BuildThirtyBundleGraph(benchmark::State& state)
{
    PassThroughCtrlr ctrlr;
    const KXSharedPtrCpp<KXCoreStackModel> model = makeModel(30, &ctrlr);
    const KXSharedPtrCpp<KXCoreImage> input = makeInput();
    if (!model || !input) {
        state.SkipWithError("the stack was not made");
        return;
    }
    for (auto _ : state) {
        model->invalidateAll();
        KXCoreStackCreateImageParams params("render");
        KXSharedPtrCpp<KXCoreImage> image;
        if (model->createImage(params, input, image.outRef()) != 0 || !image) {
            state.SkipWithError("the graph was not built");
            return;
        }
    }
    state.SetLabel("target: under 5 ms");
}
BENCHMARK(Bundles_BuildThirtyBundleGraph)->Unit(benchmark::kMillisecond);

/// A stack of 100 bundles archived, written as a property list (binary, as settings archives hold it; or XML),
/// read and loaded into a new model.
void Bundles_SaveAndLoadHundredBundles(benchmark::State& state)
{
    const auto format = state.range(0) ? kCFPropertyListXMLFormat_v1_0 : kCFPropertyListBinaryFormat_v1_0;
    PassThroughCtrlr ctrlr;
    const KXSharedPtrCpp<KXCoreStackModel> model = makeModel(100, &ctrlr);
    if (!model) {
        state.SkipWithError("the stack was not made");
        return;
    }
    size_t bytes = 0;
    for (auto _ : state) {
        CFMutableDictionaryPtr info;
        if (model->createInfo(nullptr, info) != 0) {
            state.SkipWithError("the stack was not archived");
            return;
        }
        const CFDataPtr data = CFPropertyListWrite(info.get(), format);
        bytes = data ? size_t(data->length()) : 0;
        const CFTypePtr read = CFPropertyListRead(data.get());
        auto loaded = KXMakeShared<KXCoreStackModel>();
        loaded->setStackCtrlr(&ctrlr);
        if (!CFCast<CFDictionary>(read) || loaded->loadInfo(nullptr, CFCast<CFDictionary>(read)) != 0
            || loaded->childCount() != model->childCount()) {
            state.SkipWithError("the stack was not loaded");
            return;
        }
    }
    state.counters["bytes"] = double(bytes);
    state.SetLabel(state.range(0) ? "XML" : "target: under 50 ms");
}
BENCHMARK(Bundles_SaveAndLoadHundredBundles)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
