/*
 * Times two things a thumbnail cache does: reading a stored picture back, and opening with a large
 * index already on disk. Each benchmark builds its own cache in a temporary folder that goes away
 * with the function. The first fills it through the cache's own write, the second puts index
 * entries and files in place directly and opens the cache once before the clock starts.
 */
#include "Common/KXServices/ImageCache/KXImageCache.h"
#include "Platform/Core/KXImage.h"
#include "Tests/Support/TestPictures.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

/// Reading one 320 x 240 JPEG thumbnail back from a cache of 2,000, each read a lookup in the index and a decode.
void ImageCache_ReadCachedThumbnail(benchmark::State& state)
{
    QTemporaryDir folder;
    KXSharedPtrCpp<KXImageCacheParams> params = KXMakeShared<KXImageCacheParams>();
    params->setLocation(KXQtPath(folder.filePath("Files"), true));
    params->setDatabaseLocation(KXQtPath(folder.filePath("Database.db"), true));
    // The cast comes before the shift because shifting a 32-bit int by 32 places is undefined.
    params->setQuota(uint64_t(1) << 32);
    QDir().mkpath(folder.filePath("Files"));
    const KXSharedPtrCpp<KXImageCache> cache = KXAdopt(new KXImageCache(params.get()));
    if (cache->init() != 0) {
        state.SkipWithError("the cache did not open");
        return;
    }
    const KXImagePtr thumbnail = makeTestPicture({0, 0, 320, 240}, {.depth = 8, .planes = 3});
    constexpr int kPhotos = 2000;
    for (int i = 0; i < kPhotos; ++i) {
        if (cache->write(QString("photo%1").arg(i), thumbnail, 1, 1, false, {}, kKXColorProfileSRGB, {}, nullptr)
            != 0) {
            state.SkipWithError("a write failed");
            return;
        }
    }
    int next = 0;
    for (auto _ : state) {
        KXImageCacheReadRequest request;
        // The counter wraps at kPhotos, so the reads walk through photo0 to photo1999 and then
        // start again, and each key asked for was written above.
        request.initialize(QString("photo%1").arg(next++ % kPhotos), 1, 1, {}, {});
        KXImageCacheResult result;
        // A read that reports no error but brings no image also counts as a failure; otherwise a
        // miss would be timed as if it were a read.
        if (cache->readCopy(request, nullptr, result) != 0 || !result.image) {
            state.SkipWithError("a read failed");
            return;
        }
        benchmark::DoNotOptimize(result.image.get());
    }
}
BENCHMARK(ImageCache_ReadCachedThumbnail)->Unit(benchmark::kMillisecond);

} // namespace

namespace {

/// Opening a cache that holds the thumbnails of 10,000 photos, after it was closed cleanly.
void ImageCache_Reopen10000(benchmark::State& state)
{
    QTemporaryDir folder;
    KXSharedPtrCpp<KXImageCacheParams> params = KXMakeShared<KXImageCacheParams>();
    params->setLocation(KXQtPath(folder.filePath("Files"), true));
    params->setDatabaseLocation(KXQtPath(folder.filePath("Database.db"), true));
    params->setQuota(uint64_t(1) << 34);
    QDir().mkpath(folder.filePath("Files"));
    {
        // The index and the files as the cache writes them, made directly for speed.
        KXImageCacheDatabase index;
        // The index lives only in this block, so it is destroyed before a cache opens the same
        // database file.
        if (index.open(params->databaseLocation()) != 0) {
            state.SkipWithError("the index did not open");
            return;
        }
        // These bytes are no real JPEG. That is enough here, because the benchmark asks for no
        // thumbnail and checks only the total size.
        const QByteArray bytes(2048, 'x');
        for (int i = 0; i < 10000; ++i) {
            KXImageCacheDatabase::Entry entry;
            entry.exists = true;
            entry.type = 1;
            entry.size = bytes.size();
            entry.format = kKXImageFormatJPEG;
            index.putEntry(QString("photo%1").arg(i), 1, {}, {}, entry);
            // The id is used only after putEntry, as nothing before that sets it here. Files are
            // spread over subfolders named by the first three characters of the id: an id of
            // abcdef gives Files/abc/abcdef.jpg.
            KXQtPath path(folder.filePath(QString("Files/%1").arg(entry.id.left(3))), true);
            QDir().mkpath(path.path());
            QFile file(path.path() + "/" + entry.id + ".jpg");
            if (file.open(QIODevice::WriteOnly))
                file.write(bytes);
        }
    }
    {
        // A first opening recounts what the index holds and closes cleanly.
        const KXSharedPtrCpp<KXImageCache> first = KXAdopt(new KXImageCache(params.get()));
        first->init();
    }
    for (auto _ : state) {
        // The cache is destroyed at the end of each iteration, so closing it is timed too, and the
        // next iteration opens what this one closed.
        const KXSharedPtrCpp<KXImageCache> cache = KXAdopt(new KXImageCache(params.get()));
        // The total must be 10,000 × 2048 = 20,480,000 bytes, which shows that the opened cache
        // knows of all the entries.
        if (cache->init() != 0 || cache->totalSize() != 10000u * 2048) {
            state.SkipWithError("the cache did not open with its totals");
            return;
        }
    }
}
BENCHMARK(ImageCache_Reopen10000)->Unit(benchmark::kMillisecond);

} // namespace
