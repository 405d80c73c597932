#include "Benchmarks/ProcessMemory.h"
#include "Common/KXCoreImage/Filters/Raw/Develop/KXCoreFilterRAWDecodeStage2.h"
#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWDecodeStage1.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Foundation/CFURL.h"
#include "Platform/Rawlix/IKXRawlixData.h"
#include "Platform/Rawlix/KXRawlix.h"
#include "Tests/Support/RenderTest.h"
#include "Tests/Support/StackSourceImages.h"
#include "Tests/Support/SyntheticDNG.h"
#include "Tests/Support/TestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

constexpr int kWidth24Megapixels = 6000;
constexpr int kHeight24Megapixels = 4000;

/// A photo of the chart as a camera of 24 megapixels would write it, made once.
const QString& photo24Megapixels()
{
    static const QTemporaryDir folder;
    static const QString path = [] {
        SyntheticDNG dng;
        dng.width = kWidth24Megapixels;
        dng.height = kHeight24Megapixels;
        dng.noise = 0.01f;
        const QString file = folder.filePath("24mp.dng");
        return dng.write(file) ? file : QString();
    }();
    return path;
}

using Run = MeasuredRun;

/// How often a running program's memory is read.
constexpr int kSampleMilliseconds = 5;

/// In each iteration, kxhost develop of `in` into a JPEG (on the CPU unless `gpu`), beside the reference decoder on the
/// same file; then the develop's time and peak, also in bytes a site of a sensor of `sites` sites. False, with the
/// state's error set, when the develop failed.
bool developBesideReference(benchmark::State& state, const QString& in, bool gpu, double sites,
                            const QTemporaryDir& folder, Run& develop, Run& reference)
{
    for (auto _ : state) {
        QStringList arguments {"develop", in, folder.filePath("out.jpg")};
        arguments << (gpu ? "--gpu" : "--cpu");
        develop = runMeasured(buildPath("bin/kxhost"), arguments, kSampleMilliseconds);
        reference = runMeasured("/usr/bin/dcraw_emu", {"-w", "-T", "-Z", folder.filePath("reference.tif"), in},
                                kSampleMilliseconds);
        if (develop.status != 0) {
            state.SkipWithError("kxhost develop failed");
            return false;
        }
        state.SetIterationTime(develop.seconds);
    }
    state.counters["seconds"] = develop.seconds;
    state.counters["peak MB"] = develop.peakMB;
    // The peak is in megabytes of 2^20 bytes.
    state.counters["bytes a site"] = develop.peakMB * (1 << 20) / sites;
    state.counters["reference seconds"] = reference.seconds;
    return true;
}

/// The whole process from a 24-megapixel DNG to a JPEG at default settings, beside the reference decoder in the same
/// run. The arguments say whether it renders on the GPU.
void Raw_Develop24Megapixels(benchmark::State& state)
{
    const bool gpu = state.range(0) != 0;
    const QString& in = photo24Megapixels();
    if (in.isEmpty())
        return state.SkipWithError("cannot write the DNG");
    const QTemporaryDir folder;
    Run develop;
    Run reference;
    if (!developBesideReference(state, in, gpu, double(kWidth24Megapixels) * kHeight24Megapixels, folder, develop,
                                reference))
        return;
    state.counters["times reference"] = develop.seconds / reference.seconds;
    // Where another developer of RAW files is installed, the same file through it, as a reference only.
    const QString darktable = gpu ? QString() : QStandardPaths::findExecutable("darktable-cli");
    if (!darktable.isEmpty()) {
        const QTemporaryDir configuration;
        const Run other = runMeasured(darktable,
                                      {in, folder.filePath("darktable.jpg"), "--core", "--configdir",
                                       configuration.path(), "--library", ":memory:"},
                                      kSampleMilliseconds);
        if (other.status == 0) {
            state.counters["darktable seconds"] = other.seconds;
            state.counters["darktable peak MB"] = other.peakMB;
        }
    }
    state.SetLabel(gpu ? "GPU; target: peak within 2.5 GB" : "CPU; target: within 3 times the reference and 1 GB");
}
BENCHMARK(Raw_Develop24Megapixels)->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

/// The whole process from the 8-megapixel camera file among the samples to a JPEG on the CPU: its peak in bytes a site
/// of the sensor, beside the reference decoder's time on the same file in the same run.
void Raw_DevelopCameraCR2(benchmark::State& state)
{
    const QString in = samplePath("raw/canon_eos_30d.cr2");
    if (!QFileInfo::exists(in))
        return state.SkipWithError(
            ("no camera sample at " + in + " (KX_SAMPLES names the folder of the samples)").toStdString().c_str());
    KXSharedPtrCpp<IKXRawlixData> data;
    if (KXRawlixDecodeForGPU(CFURL::fromPath(in).get(), data.out()) != kKXNoError || data->width() <= 0)
        return state.SkipWithError("cannot decode the camera sample");
    const double sites = double(data->width()) * data->height();
    data = {};
    const QTemporaryDir folder;
    Run develop;
    Run reference;
    if (!developBesideReference(state, in, false, sites, folder, develop, reference))
        return;
    state.counters["sites"] = sites;
    state.SetLabel("CPU; target: within 24 bytes a site of the sensor");
}
BENCHMARK(Raw_DevelopCameraCR2)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

/// In each iteration, kxhost edit of a copy of the 24-megapixel DNG with `bundles` (on the CPU where `cpu`), from the
/// file to the picture with its settings saved, beside kxhost develop of the same file; then both runs' times and
/// peaks. False, with the state's error set, when a run failed.
bool editBesideDevelop(benchmark::State& state, const QStringList& bundles, bool cpu, Run& edit, Run& develop)
{
    const QString& source = photo24Megapixels();
    if (source.isEmpty()) {
        state.SkipWithError("cannot write the DNG");
        return false;
    }
    const QTemporaryDir folder;
    // The photo in a folder of its own, so that its sidecar starts empty.
    const QString in = folder.filePath("photo.dng");
    if (!QFile::copy(source, in)) {
        state.SkipWithError("cannot copy the DNG");
        return false;
    }
    const QStringList device {cpu ? "--cpu" : "--gpu"};
    for (auto _ : state) {
        QFile::remove(folder.filePath("photo.vyn"));
        edit = runMeasured(buildPath("bin/kxhost"),
                           QStringList {"edit", in, folder.filePath("edit.jpg")} + device + bundles,
                           kSampleMilliseconds);
        develop
            = runMeasured(buildPath("bin/kxhost"), QStringList {"develop", in, folder.filePath("develop.jpg")} + device,
                          kSampleMilliseconds);
        if (edit.status != 0 || develop.status != 0) {
            state.SkipWithError("kxhost failed");
            return false;
        }
        state.SetIterationTime(edit.seconds);
    }
    state.counters["seconds"] = edit.seconds;
    state.counters["develop seconds"] = develop.seconds;
    state.counters["times develop"] = edit.seconds / develop.seconds;
    state.counters["peak MB"] = edit.peakMB;
    state.counters["develop peak MB"] = develop.peakMB;
    return true;
}

/// An edit of a 24-megapixel DNG with five bundles, from the file to the picture with its settings saved, beside the
/// develop of the same file in the same run.
void Raw_Edit24MegapixelsFiveBundles(benchmark::State& state)
{
    Run edit;
    Run develop;
    if (!editBesideDevelop(state,
                           {"KXCoreStackBundleAdjustment:ToneEnhancerExposure=0.3", "KXCoreStackBundleToneEnhancer",
                            "KXCoreStackBundleSharpening", "KXCoreStackBundleGlow",
                            "KXCoreStackBundleCrop:CropRect=100;100;5000;3000"},
                           false, edit, develop))
        return;
    state.SetLabel("GPU; target: within 1.5 times kxhost develop");
}
BENCHMARK(Raw_Edit24MegapixelsFiveBundles)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

/// An edit of a 24-megapixel DNG on the CPU with five full-frame bundles (exposure and contrast, shadows and
/// highlights, vibrance and saturation, sharpening and a vignette), from the file to the picture with its settings
/// saved, beside the CPU develop of the same file in the same run.
void Raw_Edit24MegapixelsFiveBundlesCPU(benchmark::State& state)
{
    Run edit;
    Run develop;
    if (!editBesideDevelop(state,
                           {"bundle_adjustment:ToneEnhancerExposure=0.3,ToneEnhancerContrast=0.2",
                            "bundle_tone_enhancer:ToneEnhancerShadows=0.3,ToneEnhancerHilites=-0.3",
                            "bundle_color_adjustment:ColorEnhancerVibrance=0.3,ColorEnhancerSaturation=0.1",
                            "bundle_sharpening", "bundle_vignette:VignetteBrightness=-0.3"},
                           true, edit, develop))
        return;
    state.counters["times develop peak"] = edit.peakMB / develop.peakMB;
    state.SetLabel("CPU; target: within 1.5 times kxhost develop --cpu and 2 times its peak");
}
BENCHMARK(Raw_Edit24MegapixelsFiveBundlesCPU)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

/// What a slider change costs at 2 megapixels, on the CPU (0) or the GPU (1): the chain is built again and rendered.
void Raw_SliderChange2Megapixels(benchmark::State& state)
{
    const auto mode = state.range(0) != 0 ? kOnGPU : kOnCPU;
    if (startEngine(false) != kKXNoError)
        return state.SkipWithError("no engine");
    const QTemporaryDir folder;
    SyntheticDNG dng;
    dng.width = 1732;
    dng.height = 1155;
    const QString path = folder.filePath("2mp.dng");
    KXSharedPtrCpp<IKXRawlixData> data;
    if (!dng.write(path) || KXRawlixDecodeForGPU(CFURL::fromPath(path).get(), data.out()) != kKXNoError)
        return state.SkipWithError("cannot decode the DNG");
    const KXDocRawDataPtr handle = KXDocRawDataCreate(data);
    KXSharedPtrCpp<KXCoreImage> rawImage;
    KXSharedPtrCpp<KXCoreImage> proxyImage;
    const auto sources = KXMakeShared<StackSourceImages>();
    if (sources->createRawImage(data, 0, nullptr, rawImage.outRef()) != kKXNoError
        || sources->createProxyImage(data->rawProxy(), proxyImage.outRef()) != kKXNoError)
        return state.SkipWithError("the DNG has no mosaic or no map");
    const auto first = KXMakeShared<KXCoreFilterRAWDecodeStage1>();
    first->setRawDataRef(handle);
    first->setRawImage(rawImage);
    first->setProxyImage(proxyImage);
    const KXSharedPtrCpp<KXCoreImage> demosaiced = first->outputImage();
    const auto second = KXMakeShared<KXCoreFilterRAWDecodeStage2>();
    second->setRawDataRef(handle);
    second->setFilteredImageRectAt100(demosaiced->extent());
    second->setInputImage(demosaiced);
    second->setMapImage(first->mapImage());
    second->setEdgeMapImage(first->edgeMapImage());
    if (!second->outputImage())
        return state.SkipWithError("the develop stage gives no image");
    renderImage(second->outputImage(), mode);

    float exposure = 0;
    for (auto _ : state) {
        exposure = exposure > 0 ? -0.3f : 0.3f;
        second->setExposure(exposure);
        renderImage(second->outputImage(), mode);
    }
    state.SetLabel(mode == kOnGPU ? "GPU, after the first render" : "CPU, after the first render");
}
BENCHMARK(Raw_SliderChange2Megapixels)->Arg(0)->Arg(1)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
