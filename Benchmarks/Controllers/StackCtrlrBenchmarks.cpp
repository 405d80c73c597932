#include "Common/Config/IKXHostConfig.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundle.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleInfoMgr.h"
#include "Common/KXCoreEdit/Bundles/PCModel.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackCtrlrDoc.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackCtrlrLayer.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackDocBuilder.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackDocCtrlr.h"
#include "Common/KXCoreEdit/Controllers/PCStackCtrlr.h"
#include "Common/KXCoreEdit/Controllers/PCStackDocCtrlr.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackGroup.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackImageParams.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackItem.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackLayer.h"
#include "Common/KXCoreImage/Engine/KXCoreContext.h"
#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreStackCreateImageParams.h"
#include "Common/KXCoreImage/Filters/Raw/Develop/KXCoreFilterRAWDecodeStage2.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Core/KXProduct.h"
#include "Platform/Core/KXStopwatch.h"
#include "Platform/Document/KXDoc.h"
#include "Platform/Document/KXImageFormat.h"
#include "Platform/Foundation/CFData.h"
#include "Platform/Foundation/CFURL.h"
#include "Tests/Support/RenderTest.h"
#include "Tests/Support/SyntheticDNG.h"

#include <QTemporaryDir>

#include <thread>

#include <benchmark/benchmark.h>

namespace {

const QString kGroup = PCModel::kGroupDevelop;

/// A stack of a photo: it names no images and copies nothing.
class PhotoStack final : public KXCoreStackCtrlr {
public:
    int createNamedImage(const QString&, KXCoreStackCreateImageParams&, KXCoreImage*& image) override
    {
        image = nullptr;
        return kKXErrNotImplemented;
    }
    int createCopy(KXCoreStackCtrlr*& copy, const KXCoreStackCopyParams&) override
    {
        copy = nullptr;
        return kKXErrNotImplemented;
    }
};

/// A document stack of one develop group holding 50 bundles, the catalogue's kinds in turn.
KXSharedPtrCpp<KXCoreStackCtrlrDoc> makeFiftyBundleStack()
{
    if (!KXCoreStackCtrlr::bundleInfoWithClassIDStatic(kGroup, "bundle_curves")) {
        const auto manager = KXAdopt(PCModel::createDevelopBundleInfoMgr());
        KXCoreStackCtrlr::registerBundleInfoMgr(kGroup, manager);
    }
    auto ctrlr = KXMakeShared<KXCoreStackCtrlrDoc>();
    ctrlr->setCanvasRect100({0, 0, 6000, 4000});
    auto group = KXAdopt(
        dynamic_cast<KXCoreStackGroup*>(KXCoreStackNode::createNodeOfType(kKXCoreStackNodeTypeGroup, kGroup)));
    group->setClassID(kGroup);
    ctrlr->insertGroupAtIndex(group, -1);
    const char* kinds[] {"bundle_curves", "bundle_split_tone", "bundle_glow", "bundle_black_and_white",
                         "bundle_color_adjustment"};
    for (int i = 0; i < 50; ++i) {
        KXSharedPtrCpp<KXCoreStackBundle> bundle;
        KXCoreStackCtrlr::createBundleInstance(KXCoreStackCtrlr::bundleInfoWithClassIDStatic(kGroup, kinds[i % 5]),
                                               bundle.outRef());
        ctrlr->insertBundleAtIndex(group, -1, bundle, QString());
    }
    return ctrlr;
}

/// Writing a 50-bundle stack archive as property-list data, and reading it into a new stack.
void WriteAndReadFiftyBundleArchive(benchmark::State& state)
{
    const auto source = makeFiftyBundleStack();
    size_t bytes = 0;
    for (auto _ : state) {
        const __CFData* data = nullptr;
        if (const int status = source->createArchive(nullptr, data); status != 0) {
            state.SkipWithError(("the archive was not written: " + std::to_string(status)).c_str());
            return;
        }
        const CFDataPtr archive = CFDataPtr::adopt(data);
        bytes = size_t(CFDataGetLength(archive.get()));
        auto reader = KXMakeShared<KXCoreStackCtrlrDoc>();
        if (reader->loadArchive(archive.get()) != 0) {
            state.SkipWithError("the archive was not read");
            return;
        }
    }
    state.counters["archive_bytes"] = double(bytes);
    state.SetLabel("target: under 50 ms");
}
BENCHMARK(WriteAndReadFiftyBundleArchive)->Unit(benchmark::kMillisecond);

/// The 24-megapixel DNG of the stacks and documents below, written once; empty when it cannot be.
const QString& photo24Megapixels()
{
    static const QTemporaryDir folder;
    static const QString path = [] {
        SyntheticDNG dng;
        dng.width = 6000;
        dng.height = 4000;
        const QString file = folder.filePath("24mp.dng");
        return dng.write(file) ? file : QString();
    }();
    return path;
}

/// A 24-megapixel RAW file configured into a stack, and its image at fit (1600 pixels wide) rendered on the CPU.
void RawToFirstFitImage(benchmark::State& state)
{
    const QString& path = photo24Megapixels();
    if (path.isEmpty() || startEngine(false) != 0) {
        state.SkipWithError("no photo or no engine");
        return;
    }
    for (auto _ : state) {
        const auto options = KXImageFormatOptionsCreate();
        KXImageFormatOptionsSetLoadGPUData(options.get(), true);
        KXSharedPtrC<__KXDoc> doc;
        if (KXImageFormatCreateDocFromFile(CFURL::fromPath(path).get(), nullptr, options.get(), doc.out()) != 0) {
            state.SkipWithError("the photo was not read");
            return;
        }
        auto ctrlr = KXMakeShared<PhotoStack>();
        ctrlr->setMaxCPUs(int(std::thread::hardware_concurrency()));
        auto params = KXMakeShared<KXCoreStackImageParams>();
        params->setDoc(doc);
        params->setEdit(true);
        if (ctrlr->loadImage(params) != 0 || ctrlr->configure2(nullptr) != 0) {
            state.SkipWithError("the stack was not configured");
            return;
        }
        KXCoreStackCreateImageParams request("fit");
        request.setScaleFactor(1600.0f / 6000.0f);
        KXSharedPtrCpp<KXCoreImage> image;
        if (ctrlr->createImage(request, image.outRef()) != 0 || !renderImage(image, kOnCPU)) {
            state.SkipWithError("the fit image was not made");
            return;
        }
    }
    state.SetLabel("target: under 2 s on the CPU");
}
BENCHMARK(RawToFirstFitImage)->Unit(benchmark::kMillisecond)->Iterations(2);

/// The same photo through the document builder (makeDocCtrlr): file read, one-layer document, fit image on the CPU.
void RawDocumentToFirstFitImage(benchmark::State& state)
{
    const QString& path = photo24Megapixels();
    if (path.isEmpty() || startEngine(false) != 0) {
        state.SkipWithError("no photo or no engine");
        return;
    }
    if (!KXCoreStackCtrlr::bundleInfoWithClassIDStatic(KXCoreStackCtrlrLayer::kGroupLayer,
                                                       KXCoreStackCtrlrLayer::kBundleLayer)) {
        const auto manager = KXAdopt(PCModel::createLayerBundleInfoMgr());
        KXCoreStackCtrlr::registerBundleInfoMgr(KXCoreStackCtrlrLayer::kGroupLayer, manager);
    }
    for (auto _ : state) {
        const auto options = KXImageFormatOptionsCreate();
        KXImageFormatOptionsSetLoadGPUData(options.get(), true);
        KXSharedPtrC<__KXDoc> doc;
        if (KXImageFormatCreateDocFromFile(CFURL::fromPath(path).get(), nullptr, options.get(), doc.out()) != 0) {
            state.SkipWithError("the photo was not read");
            return;
        }
        KXCoreStackDocBuilder builder;
        KXSharedPtrCpp<PCStackDocCtrlr> docCtrlr;
        if (builder.loadDoc(doc, nullptr, int(std::thread::hardware_concurrency()), false, false, false, nullptr) != 0
            || builder.createDocCtrlr(docCtrlr.outRef()) != 0 || docCtrlr->numLayers() != 1) {
            state.SkipWithError("the document was not built");
            return;
        }
        KXCoreStackCreateImageParams request("fit");
        request.setScaleFactor(1600.0f / 6000.0f);
        KXSharedPtrCpp<KXCoreImage> image;
        if (docCtrlr->layerAtIndex(0)->imageStackCtrlr()->createImage(request, image.outRef()) != 0
            || !renderImage(image, kOnCPU)) {
            state.SkipWithError("the fit image was not made");
            return;
        }
    }
    state.SetLabel("target: under 2 s on the CPU");
}
BENCHMARK(RawDocumentToFirstFitImage)->Unit(benchmark::kMillisecond)->Iterations(2);

/// A host that offers everything.
class BenchHost final : public IKXHostConfig {
public:
    QString productName() const override { return "Bench"; }
#define KX_TRUE_QUERY(name)                                                                                            \
    bool name() const override                                                                                         \
    {                                                                                                                  \
        return true;                                                                                                   \
    }
    KX_HOST_CONFIG_QUERIES(KX_TRUE_QUERY)
#undef KX_TRUE_QUERY
};

/// The photo as the application opens it: the application's model (registered once), and a one-layer document whose
/// develop group develops the RAW pixels. Null, with the benchmark skipped, when any step fails.
KXSharedPtrCpp<KXCoreStackDocCtrlr> openDevelopedDocument(benchmark::State& state, const QString& path)
{
    static BenchHost host;
    KXCoreFilterRAWDecodeStage2::initialize(KXProductGetProduct(kKXProductPriskLayers));
    // Another benchmark may have registered a group or two of its own: the application's model replaces them once.
    static const bool registered = [] {
        for (const PCModel::Module& module : PCModel::kCatalogueModules)
            KXCoreStackCtrlr::unRegisterBundleInfoMgr(QLatin1String(module.groupClassID));
        return PCStackCtrlr::registerModel(&host) == 0;
    }();
    if (!registered) {
        state.SkipWithError("the model was not registered");
        return {};
    }
    const auto options = KXImageFormatOptionsCreate();
    KXImageFormatOptionsSetLoadGPUData(options.get(), true);
    KXSharedPtrC<__KXDoc> doc;
    if (KXImageFormatCreateDocFromFile(CFURL::fromPath(path).get(), nullptr, options.get(), doc.out()) != 0) {
        state.SkipWithError("the photo was not read");
        return {};
    }
    KXCoreStackDocBuilder builder;
    KXSharedPtrCpp<PCStackDocCtrlr> docCtrlr;
    if (builder.loadDoc(doc, nullptr, int(std::thread::hardware_concurrency()), false, false, false, nullptr) != 0
        || builder.createDocCtrlr(docCtrlr.outRef()) != 0 || docCtrlr->numLayers() != 1) {
        state.SkipWithError("the document was not built");
        return {};
    }
    auto* stack = dynamic_cast<PCStackCtrlr*>(docCtrlr->layerAtIndex(0)->imageStackCtrlr());
    if (!stack || !stack->developGroup()) {
        state.SkipWithError("the stack has no develop group");
        return {};
    }
    return docCtrlr;
}

/// The same photo as the application opens it: application stacks, the develop group developing the RAW pixels, and
/// the document's image at fit rendered on the CPU.
void RawDocumentDevelopedToFirstFitImage(benchmark::State& state)
{
    const QString& path = photo24Megapixels();
    if (path.isEmpty() || startEngine(false) != 0) {
        state.SkipWithError("no photo or no engine");
        return;
    }
    for (auto _ : state) {
        const KXSharedPtrCpp<KXCoreStackDocCtrlr> docCtrlr = openDevelopedDocument(state, path);
        if (!docCtrlr)
            return;
        KXCoreStackCreateImageParams request("fit");
        request.setScaleFactor(1600.0f / 6000.0f);
        KXSharedPtrCpp<KXCoreImage> image;
        if (docCtrlr->createImage(request, image.outRef()) != 0 || !renderImage(image, kOnCPU)) {
            state.SkipWithError("the fit image was not made");
            return;
        }
    }
    state.SetLabel("target: under 2 s on the CPU");
}
BENCHMARK(RawDocumentDevelopedToFirstFitImage)->Unit(benchmark::kMillisecond)->Iterations(2);

/// The stack item of the develop bundle's filter, in the document's only layer; null when it has none.
KXCoreStackItem* developItem(KXCoreStackDocCtrlr& docCtrlr)
{
    auto* stack = dynamic_cast<PCStackCtrlr*>(docCtrlr.layerAtIndex(0)->imageStackCtrlr());
    KXCoreStackGroup* group = stack ? stack->developGroup() : nullptr;
    for (int index = 0; group && index < group->childCount(); ++index) {
        KXCoreStackBundle* bundle = group->bundleAtIndex(index);
        for (int child = 0; bundle && child < bundle->childCount(); ++child) {
            if (bundle->filterAtIndex<KXCoreFilterRAWDecodeStage2>(child))
                return bundle->stackItemAtIndex(child);
        }
    }
    return nullptr;
}

/// Draws the document's image at `scale` into `pixels` on the CPU through `context`, which keeps what two renders
/// share. `passes` is the number of filters that ran.
int drawDocument(KXCoreStackDocCtrlr& docCtrlr, float scale, KXCoreContext& context, int& passes)
{
    passes = 0;
    KXCoreStackCreateImageParams request("fit");
    request.setScaleFactor(scale);
    KXSharedPtrCpp<KXCoreImage> image;
    KX_TRY(docCtrlr.createImage(request, image.outRef()));
    const _KXRectF rect = image->extent();
    KX_TRY(context.startImageFromRectToRect(image.get(), rect, rect, rect, KXRectFToKXRectFISQ(rect).size()));
    // Each step runs one filter.
    for (bool more = true; more; ++passes)
        KX_TRY(context.advanceImage(more));
    return context.finishImage();
}

/// A develop slider moved on a 24-megapixel stack shown at 2 megapixels, on the CPU: the document's image built
/// again and drawn through the context that drew it before. The passes of the first render, which starts from the
/// decoded photo, and of a change are counted: a change that ran a pass below it would run more.
void Stack_DevelopSlider24MegapixelsAt2MP(benchmark::State& state)
{
    const QString& path = photo24Megapixels();
    if (path.isEmpty() || startEngine(false) != 0)
        return state.SkipWithError("no photo or no engine");
    const KXSharedPtrCpp<KXCoreStackDocCtrlr> docCtrlr = openDevelopedDocument(state, path);
    if (!docCtrlr)
        return;
    KXCoreStackItem* develop = developItem(*docCtrlr);
    if (!develop)
        return state.SkipWithError("the document has no develop filter");
    // 1732 x 1155, two megapixels.
    constexpr float kScale = 1732.0f / 6000.0f;
    const KXImagePtr pixels = KXImageMake({0, 0, 1732, 1155}, 16, 4);
    const auto context = KXMakeShared<KXCoreContext>();
    if (!pixels || context->initializeWithKXImage(pixels) != kKXNoError)
        return state.SkipWithError("no context");
    context->setFilterPathHint(kKXCoreFilterPathCPU);
    int firstPasses = 0;
    const KXStopwatch first;
    if (drawDocument(*docCtrlr, kScale, *context, firstPasses) != kKXNoError)
        return state.SkipWithError("the first render failed");
    const double firstSeconds = first.ElapsedSeconds();
    float exposure = 0;
    const auto change = [&] {
        exposure = exposure > 0 ? -0.3f : 0.3f;
        develop->setParamFloat(kKXDevelopExposure, exposure);
    };
    // The first change shows the render where the edit lies (as in the masks' benchmark); those that follow, as
    // while a slider is dragged, are what this measures.
    int passes = 0;
    change();
    if (drawDocument(*docCtrlr, kScale, *context, passes) != kKXNoError)
        return state.SkipWithError("the render failed");
    for (auto _ : state) {
        change();
        if (drawDocument(*docCtrlr, kScale, *context, passes) != kKXNoError)
            return state.SkipWithError("the render failed");
    }
    state.counters["first seconds"] = firstSeconds;
    state.counters["first passes"] = firstPasses;
    state.counters["passes"] = passes;
    state.SetLabel("CPU; target: at most 100 ms, no pass below the change");
}
BENCHMARK(Stack_DevelopSlider24MegapixelsAt2MP)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
