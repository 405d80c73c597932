#include "Benchmarks/ProcessMemory.h"
#include "Tests/Support/TestSupport.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QtEndian>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <memory>

#include <unistd.h>

// `kxhost catalog DB search` of a big catalog as a whole command: the process's start, the catalog's open, the search
// and the printing of each path, and the process's end.

namespace {

constexpr int kSampleMilliseconds = 5;
/// The photos of a folder; each folder's photos are links to two files of its own.
constexpr int kFolderSize = 1000;

/// A small JPEG whose EXIF names the camera's maker.
QByteArray jpegOfMaker(const QByteArray& maker)
{
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(Qt::gray);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG");
    // A TIFF header and one directory of one entry, the maker, whose text follows the directory.
    QByteArray tiff("II*\0\x08\0\0\0", 8);
    const QByteArray text = maker + '\0';
    const auto put16 = [&tiff](quint16 value) { tiff.append(char(value & 0xff)).append(char(value >> 8)); };
    const auto put32 = [&](quint32 value) {
        put16(quint16(value & 0xffff));
        put16(quint16(value >> 16));
    };
    put16(1);
    put16(0x010f);
    put16(2);
    put32(quint32(text.size()));
    put32(8 + 2 + 12 + 4);
    put32(0);
    tiff.append(text);
    QByteArray app1 = QByteArray("Exif\0\0", 6) + tiff;
    QByteArray segment("\xff\xe1", 2);
    segment.append(char((app1.size() + 2) >> 8)).append(char((app1.size() + 2) & 0xff)).append(app1);
    return jpeg.left(2) + segment + jpeg.mid(2);
}

/// A catalog of `count` photos, half of them a Canon's, in folders of a thousand: made once for each size and kept
/// for the run. Benchmarks call it from one thread.
const QTemporaryDir* catalogOf(int count)
{
    static std::map<int, std::unique_ptr<QTemporaryDir>> catalogs;
    auto& catalog = catalogs[count];
    if (catalog)
        return catalog.get();
    auto made = std::make_unique<QTemporaryDir>();
    const QByteArray canon = jpegOfMaker("Canon");
    const QByteArray nikon = jpegOfMaker("NIKON");
    for (int folder = 0; folder * kFolderSize < count; ++folder) {
        const QString path = made->filePath(QString("photos/f%1").arg(folder));
        QDir().mkpath(path);
        for (const auto& [name, bytes] : {std::pair {"seed-c", canon}, std::pair {"seed-n", nikon}}) {
            QFile seed(path + "/." + name);
            if (!seed.open(QIODevice::WriteOnly) || seed.write(bytes) != bytes.size())
                return nullptr;
        }
        for (int index = folder * kFolderSize; index < std::min(count, (folder + 1) * kFolderSize); ++index) {
            const QString seed = path + (index % 2 ? "/.seed-n" : "/.seed-c");
            const QString photo = path + QString("/IMG_%1.jpg").arg(index);
            if (::link(QFile::encodeName(seed).constData(), QFile::encodeName(photo).constData()) != 0)
                return nullptr;
        }
    }
    if (runMeasured(buildPath("bin/kxhost"), {"catalog", made->filePath("DB"), "add", made->filePath("photos")}, 1000)
            .status
        != 0)
        return nullptr;
    catalog = std::move(made);
    return catalog.get();
}

void Catalog_SearchCommand(benchmark::State& state)
{
    const QTemporaryDir* catalog = catalogOf(int(state.range(0)));
    if (!catalog)
        return state.SkipWithError("the catalog could not be made");
    MeasuredRun run;
    double peak = 0;
    for (auto _ : state) {
        run = runMeasured(
            buildPath("bin/kxhost"),
            {"catalog", catalog->filePath("DB"), "search", R"({"camera_make":"Canon","camera_make_op":1})"},
            kSampleMilliseconds);
        if (run.status != 0)
            return state.SkipWithError("the search failed");
        state.SetIterationTime(run.seconds);
        peak = std::max(peak, run.peakMB);
    }
    // The most that any of the runs held.
    state.counters["peak MB"] = peak;
    state.counters["photos"] = double(state.range(0));
    state.SetLabel("target: 100,000 photos within 0.5 s and 200 MB, 1,000,000 within 2 s");
}
BENCHMARK(Catalog_SearchCommand)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
