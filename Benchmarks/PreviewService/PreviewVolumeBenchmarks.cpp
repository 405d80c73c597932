#include "Common/KXServices/ImageCache/KXImageCacheCollection.h"
#include "Common/KXServices/ImageCache/KXImageCacheMgr.h"
#include "Common/KXServices/PreviewService/KXPreviewSvcJobFastQueue.h"
#include "Common/KXServices/PreviewService/KXPreviewSvcParams.h"
#include "Platform/Core/KXProcess.h"
#include "Platform/Document/KXImageFormat.h"
#include "Tests/Support/HostRun.h"
#include "Tests/Support/TestPictures.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

// Previews in volume: the thumbnails of 10,000 photos made by the preview queue into a disk cache, and a catalog whose
// 1,000 photos get their previews while kxhost adds them, each of which kxhost then serves from the cache.

namespace {

/// `count` JPEG photos of the size, each a different picture, in `folder`; the files' paths.
QStringList writePhotos(const QString& folder, int count, _KXRect bounds)
{
    QStringList paths;
    for (int i = 0; i < count; ++i) {
        const KXImagePtr picture = makeTestPicture(bounds, {.depth = 8, .planes = 3, .variant = i});
        const QString path = QDir(folder).filePath(QString("photo%1.jpg").arg(i));
        const KXDocPtr doc = KXDocCreateWithImage(picture, nullptr);
        if (KXImageFormatSaveDoc(doc, KXQtPath(path).url().get(), kKXImageFormatJPEG) == 0)
            paths.append(path);
    }
    return paths;
}

/// The thumbnails of 10,000 photos of 3 megapixels (2000 x 1500), 256 pixels on their long side, made by the preview
/// queue on every core and written to a disk cache. The photos are links to 16 pictures, so that each has its own
/// path and cache entry.
void PreviewService_TenThousandThumbnails(benchmark::State& state)
{
    QTemporaryDir folder;
    const QStringList pictures = writePhotos(folder.filePath(""), 16, {0, 0, 2000, 1500});
    if (pictures.size() != 16) {
        state.SkipWithError("the photos could not be written");
        return;
    }
    constexpr int kPhotos = 10000;
    QDir().mkpath(folder.filePath("photos"));
    QList<KXQtPath> photos;
    for (int i = 0; i < kPhotos; ++i) {
        const QString link = folder.filePath(QString("photos/p%1.jpg").arg(i));
        if (!QFile::link(pictures[i % pictures.size()], link)) {
            state.SkipWithError("the photos could not be linked");
            return;
        }
        photos.append(KXQtPath(link));
    }
    KXSharedPtrCpp<KXImageCacheParams> params = KXMakeShared<KXImageCacheParams>();
    params->setLocation(KXQtPath(folder.filePath("cache/Files"), true));
    params->setDatabaseLocation(KXQtPath(folder.filePath("cache/Database.db"), true));
    QDir().mkpath(params->location().path());
    const KXSharedPtrCpp<KXImageCacheCollection> caches = KXImageCacheCollection::createFastCacheCollection(params, 7);
    double made = 0;
    for (auto _ : state) {
        KXPreviewSvcJobFastQueue queue(nullptr);
        queue.start();
        std::atomic<int> done = 0;
        for (const KXQtPath& photo : photos) {
            KXSharedPtrCpp<KXPreviewSvcParams> job = KXMakeShared<KXPreviewSvcParams>(photo);
            job->setPriority(20);
            job->setJobFlags(kKXImageFormatBySize);
            job->setThumbnailHQRequestedSize({256, 256});
            job->setDiskCacheCollection(caches);
            job->setSyncWriteToDiskCache(true);
            job->setApplyColorProfile(false);
            job->addComputeStep(KXPreviewSvcParams::kComputeStepFinal, true, [&done](auto*, auto*, auto*) {
                ++done;
                return 0;
            });
            queue.queueJob(nullptr, job.get());
        }
        while (done.load() < kPhotos || queue.countRunningTasks() > 0)
            QThread::msleep(5);
        made = done.load();
    }
    state.counters["thumbnails"] = made;
    state.counters["cores"] = KXProcessGetNumProcessors();
}
BENCHMARK(PreviewService_TenThousandThumbnails)->Unit(benchmark::kSecond)->Iterations(1)->Repetitions(1)->UseRealTime();

/// `kxhost catalog DB add FOLDER --previews` of 1,000 photos of 640 x 480, then `kxhost catalog DB preview` of every
/// fifth, one process each (a preview of every photo would take ten minutes of a loaded machine): the time of the add,
/// and how many of the previews came from the cache.
void Catalog_AddPreviewsThenServeEachFromTheCache(benchmark::State& state)
{
    QTemporaryDir folder;
    const QString photos = folder.filePath("photos");
    QDir().mkpath(photos);
    const QStringList pictures = writePhotos(folder.filePath(""), 10, {0, 0, 640, 480});
    constexpr int kPhotos = 1000;
    constexpr int kPreviewStep = 5;
    for (int i = 0; i < kPhotos && pictures.size() == 10; ++i) {
        if (!QFile::copy(pictures[i % pictures.size()], QString("%1/p%2.jpg").arg(photos).arg(i))) {
            state.SkipWithError("the photos could not be copied");
            return;
        }
    }
    const QString db = folder.filePath("db");
    int fromCache = 0;
    double previewSeconds = 0;
    for (auto _ : state) {
        const HostRun added = kxhost({"catalog", db, "add", photos, "--previews", "--size", "256"}, 1800000);
        if (added.exitCode != 0) {
            state.SkipWithError("kxhost catalog add failed");
            return;
        }
        state.PauseTiming();
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < kPhotos; i += kPreviewStep) {
            const HostRun preview = kxhost({"catalog", db, "preview", QString("%1/p%2.jpg").arg(photos).arg(i),
                                            folder.filePath("preview.png"), "--size", "256"});
            fromCache += preview.exitCode == 0 && preview.out.contains("from the cache");
        }
        previewSeconds = double(timer.elapsed()) / 1000;
        state.ResumeTiming();
    }
    state.counters["photos"] = kPhotos;
    state.counters["previews"] = kPhotos / kPreviewStep;
    state.counters["from_cache"] = fromCache;
    state.counters["preview_seconds"] = previewSeconds;
}
BENCHMARK(Catalog_AddPreviewsThenServeEachFromTheCache)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->Repetitions(1)
    ->UseRealTime();

} // namespace
