#include "Benchmarks/ProcessMemory.h"
#include "Tests/Support/HostRun.h"
#include "Tests/Support/TestSupport.h"

#include <QFile>
#include <QImage>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>

// The file road, whole process: a 24-megapixel photo read, filtered on the CPU and written by `kxhost filter`,
// beside the same work by `vips` on the same files in the same run, each taken in turn so that the load of the
// machine weighs on both alike. vips is asked to write what kxhost writes: a JPEG at quality 92 with optimised Huffman
// tables and no chroma subsampling, a TIFF compressed with deflate and the horizontal predictor in strips of one row;
// and to blur as far out as kxhost does, 2.5 sigma. What stays different: vips deflates at zlib's default level, where
// kxhost uses the fastest, and blurs 8-bit pictures in integers, where kxhost works in floating point.

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

/// A photo of 24 megapixels with smooth shades and grain, as a camera's JPEG, as the 8-bit TIFF that kxhost writes
/// from it (deflate with the horizontal predictor) and as an uncompressed 8-bit TIFF of the same pixels, which vips
/// writes, since kxhost writes no uncompressed TIFF.
struct Photos {
    QTemporaryDir folder;
    QString jpeg;
    QString tiff;
    QString plainTIFF;
};

const Photos& photos()
{
    static const Photos made = [] {
        Photos p;
        QImage image(kWidth, kHeight, QImage::Format_RGB888);
        QRandomGenerator noise(24);
        for (int y = 0; y < kHeight; ++y) {
            uchar* line = image.scanLine(y);
            for (int x = 0; x < kWidth; ++x) {
                const int grain = int(noise.bounded(17)) - 8;
                line[3 * x + 0] = uchar(std::clamp(x * 255 / kWidth + grain, 0, 255));
                line[3 * x + 1] = uchar(std::clamp(y * 255 / kHeight + grain, 0, 255));
                line[3 * x + 2] = uchar(std::clamp(((x / 400 + y / 400) % 2) * 160 + 40 + grain, 0, 255));
            }
        }
        const QString jpeg = p.folder.filePath("24mp.jpg");
        if (!image.save(jpeg, "JPEG", 92))
            return p;
        const QString tiff = p.folder.filePath("24mp.tif");
        if (kxhost({"filter", jpeg, tiff, "--cpu"}, 600000).exitCode != 0)
            return p;
        p.jpeg = jpeg;
        p.tiff = tiff;
        const QString vips = QStandardPaths::findExecutable("vips");
        const QString plain = p.folder.filePath("24mp-plain.tif");
        if (!vips.isEmpty() && runMeasured(vips, {"copy", tiff, plain + "[compression=none]"}, 50).status == 0)
            p.plainTIFF = plain;
        return p;
    }();
    return made;
}

using Run = MeasuredRun;

/// How often a running program's memory is read.
constexpr int kSampleMilliseconds = 2;

/// The works: copy or blur, from a JPEG or kxhost's own 8-bit TIFF to a file of the same kind, and copy from an
/// uncompressed 8-bit TIFF to the TIFF that kxhost writes.
enum Work { kJPEGCopy, kJPEGBlur, kTIFFCopy, kTIFFBlur, kPlainTIFFCopy };

/// The blur's sigma, in pixels, for both programs.
constexpr int kSigma = 8;

/// How far kxhost's blur reaches, in sigmas, told to vips as the amplitude at which its mask ends.
constexpr double kBlurReach = 2.5;

/// What kxhost writes, as vips' save options.
constexpr char kJPEGOptions[] = "[Q=92,optimize-coding,subsample-mode=off]";
constexpr char kTIFFOptions[] = "[compression=deflate,predictor=horizontal,tile-height=1]";

/// Runs the work with kxhost and then with vips: each repetition gives one time and peak of each, and their ratio.
void FileRoad_24Megapixels(benchmark::State& state)
{
    const auto work = Work(state.range(0));
    const QString vips = QStandardPaths::findExecutable("vips");
    if (vips.isEmpty())
        return state.SkipWithError("vips is not installed: the file road has no reference here");
    const Photos& p = photos();
    if (p.jpeg.isEmpty())
        return state.SkipWithError("cannot write the photos");
    const bool jpeg = work == kJPEGCopy || work == kJPEGBlur;
    const bool blur = work == kJPEGBlur || work == kTIFFBlur;
    if (work == kPlainTIFFCopy && p.plainTIFF.isEmpty())
        return state.SkipWithError("cannot write the uncompressed TIFF");
    const QString in = jpeg ? p.jpeg : work == kPlainTIFFCopy ? p.plainTIFF : p.tiff;
    const QTemporaryDir folder;
    const QString ours = folder.filePath(jpeg ? "ours.jpg" : "ours.tif");
    const QString theirs = folder.filePath(jpeg ? "vips.jpg" : "vips.tif") + (jpeg ? kJPEGOptions : kTIFFOptions);
    QStringList filter {"filter", in, ours, "--cpu"};
    QStringList reference {blur ? "gaussblur" : "copy", in, theirs};
    if (blur) {
        filter << QString("KXCoreFilterGaussianBlur:GaussianBlurRadius=%1").arg(kSigma);
        reference << QString::number(kSigma) << "--min-ampl"
                  << QString::number(std::exp(-kBlurReach * kBlurReach / 2), 'f', 4);
    }
    Run run;
    Run other;
    for (auto _ : state) {
        run = runMeasured(buildPath("bin/kxhost"), filter, kSampleMilliseconds);
        other = runMeasured(vips, reference, kSampleMilliseconds);
        if (run.status != 0)
            return state.SkipWithError("kxhost filter failed");
        if (other.status != 0)
            return state.SkipWithError("vips failed");
        state.SetIterationTime(run.seconds);
    }
    state.counters["seconds"] = run.seconds;
    state.counters["peak MB"] = run.peakMB;
    state.counters["vips seconds"] = other.seconds;
    state.counters["vips peak MB"] = other.peakMB;
    state.counters["times vips"] = run.seconds / other.seconds;
    state.SetLabel(std::string("CPU; ")
                   + (jpeg                     ? "JPEG"
                      : work == kPlainTIFFCopy ? "uncompressed 8-bit TIFF"
                                               : "kxhost's deflate 8-bit TIFF")
                   + (blur ? ", Gaussian blur sigma 8" : ", copy"));
}
BENCHMARK(FileRoad_24Megapixels)
    ->ArgName("work")
    ->DenseRange(kJPEGCopy, kPlainTIFFCopy)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

} // namespace
