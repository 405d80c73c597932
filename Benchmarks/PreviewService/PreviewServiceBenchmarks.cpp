/*
 * Measures thumbnail jobs in two ways: many pushed through a running queue, for throughput, and
 * one at a time run directly on the calling thread, for the cost of an answer from the disk cache.
 * Both write their JPEG photos to a temporary folder first and build their jobs with the same
 * helper, whose last compute step raises a counter. The cache benchmark has to store its thumbnail
 * before the timed loop, as the timed jobs may only read it.
 */
#include "Common/KXServices/ImageCache/KXImageCacheCollection.h"
#include "Common/KXServices/PreviewService/KXPreviewSvcJobFastQueue.h"
#include "Common/KXServices/PreviewService/KXPreviewSvcParams.h"
#include "Common/KXServices/PreviewService/KXPreviewSvcRunnable.h"
#include "Platform/Core/KXProcess.h"
#include "Platform/Document/KXImageFormat.h"
#include "Tests/Support/TestPictures.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

/// Photos of 12 megapixels (4000 x 3000) on disk, each a different picture.
QList<KXQtPath> writePhotos(const QTemporaryDir& folder, int count)
{
    QList<KXQtPath> paths;
    for (int i = 0; i < count; ++i) {
        const KXImagePtr picture = makeTestPicture({0, 0, 4000, 3000}, {.depth = 8, .planes = 3, .variant = i});
        const KXQtPath path(folder.filePath(QString("photo%1.jpg").arg(i)));
        const KXDocPtr doc = KXDocCreateWithImage(picture, nullptr);
        // A photo that fails to save is left out, so a list shorter than `count` tells of the
        // failure.
        if (KXImageFormatSaveDoc(doc, path.url().get(), kKXImageFormatJPEG) == 0)
            paths.append(path);
    }
    return paths;
}

// The job keeps a reference to `done`, which must outlive it. The counter is atomic because the
// queue may run several jobs at once.
KXSharedPtrCpp<KXPreviewSvcParams> thumbnailJob(const KXQtPath& path, KXImageCacheCollection* caches,
                                                std::atomic<int>& done)
{
    KXSharedPtrCpp<KXPreviewSvcParams> params = KXMakeShared<KXPreviewSvcParams>(path);
    params->setPriority(20);
    params->setJobFlags(kKXImageFormatBySize);
    params->setThumbnailHQRequestedSize({256, 256});
    params->setDiskCacheCollection(caches);
    params->setSyncWriteToDiskCache(true);
    params->setApplyColorProfile(false);
    params->addComputeStep(KXPreviewSvcParams::kComputeStepFinal, true, [&done](auto*, auto*, auto*) {
        ++done;
        return 0;
    });
    return params;
}

/// Thumbnails of 12-megapixel JPEG photos made by the preview queue on every core, per second.
void PreviewService_JPEGThumbnailsPerSecond(benchmark::State& state)
{
    QTemporaryDir folder;
    const QList<KXQtPath> photos = writePhotos(folder, 8);
    if (photos.size() != 8) {
        state.SkipWithError("the photos could not be written");
        return;
    }
    // Eight photos serve 64 jobs, so each is used eight times. The jobs get no cache collection,
    // so that a repeated photo isn't answered from disk.
    constexpr int kJobs = 64;
    double perSecond = 0;
    for (auto _ : state) {
        KXPreviewSvcJobFastQueue queue(nullptr);
        queue.start();
        std::atomic<int> done = 0;
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < kJobs; ++i)
            queue.queueJob(nullptr, thumbnailJob(photos[i % photos.size()], nullptr, done).get());
        // Waiting for the count alone isn't enough: a job raises it from within its compute step,
        // while its task is still running. The tasks must end before `done` goes out of scope.
        while (done.load() < kJobs || queue.countRunningTasks() > 0)
            QThread::msleep(1);
        // For example, 64 jobs in 2 seconds give 32 per second.
        perSecond = kJobs / (double(timer.nsecsElapsed()) / 1e9);
    }
    state.counters["per_second"] = perSecond;
    state.counters["cores"] = KXProcessGetNumProcessors();
}
BENCHMARK(PreviewService_JPEGThumbnailsPerSecond)->Unit(benchmark::kMillisecond)->Iterations(1);

/// One job that answers a thumbnail from the disk cache, from the start of the job to its results.
void PreviewService_CachedThumbnail(benchmark::State& state)
{
    QTemporaryDir folder;
    const QList<KXQtPath> photos = writePhotos(folder, 1);
    KXSharedPtrCpp<KXImageCacheParams> params = KXMakeShared<KXImageCacheParams>();
    params->setLocation(KXQtPath(folder.filePath("cache/Files"), true));
    params->setDatabaseLocation(KXQtPath(folder.filePath("cache/Database.db"), true));
    // This creates the parent folder `cache` as well, where the database file goes.
    QDir().mkpath(params->location().path());
    const KXSharedPtrCpp<KXImageCacheCollection> caches = KXImageCacheCollection::createFastCacheCollection(params, 7);
    std::atomic<int> done = 0;
    {
        const KXSharedPtrCpp<KXPreviewSvcParams> first = thumbnailJob(photos[0], caches, done);
        const _KXSize size = first->thumbnailHQRequestedSize();
        KXPreviewSvcRunnable* runnable = new KXPreviewSvcRunnable(nullptr, first, &size);
        // A reference of its own, so that the error and the cache can still be asked for after
        // run().
        const KXSharedPtrCpp<KXPreviewSvcRunnable> kept = KXRetain(runnable);
        runnable->run();
        // The thumbnail is written to the cache only if it was made without an error.
        if (kept->getError() != 0 || kept->updateDiskCache() != 0) {
            state.SkipWithError("the thumbnail could not be made");
            return;
        }
    }
    for (auto _ : state) {
        const KXSharedPtrCpp<KXPreviewSvcParams> job = thumbnailJob(photos[0], caches, done);
        // Restricts the job to the cache, so that a missing entry shows as a miss below and isn't
        // made up for by reading the photo.
        job->setUseOnlyDiskCache(true);
        const _KXSize size = job->thumbnailHQRequestedSize();
        KXPreviewSvcRunnable* runnable = new KXPreviewSvcRunnable(nullptr, job, &size);
        const KXSharedPtrCpp<KXPreviewSvcRunnable> kept = KXRetain(runnable);
        runnable->run();
        if (!kept->cacheHit()) {
            state.SkipWithError("the thumbnail was not in the cache");
            return;
        }
    }
}
BENCHMARK(PreviewService_CachedThumbnail)->Unit(benchmark::kMillisecond);

} // namespace
