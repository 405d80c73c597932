/*
 * Gives each test a temporary folder, a cache opened inside it and two counts taken from the disk
 * itself. The counts do not ask the cache, so tests can hold its totals and records against them.
 * Caches opened in the same test share one folder and database, which lets a test close a cache
 * and open it again.
 */
#pragma once

#include "Common/KXServices/ImageCache/KXImageCache.h"
#include "Common/KXServices/ImageCache/KXImageCacheParams.h"
#include "Tests/Support/TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QTemporaryDir>

/// A cache of its own in a temporary folder, opened without the manager.
class ImageCacheTest : public testing::Test {
protected:
    KXSharedPtrCpp<KXImageCacheParams> makeParams(uint64_t quota = 0) const
    {
        KXSharedPtrCpp<KXImageCacheParams> params = KXMakeShared<KXImageCacheParams>();
        params->setLocation(KXQtPath(mFolder.filePath("Files"), true));
        params->setDatabaseLocation(KXQtPath(mFolder.filePath("Database.db"), true));
        params->setQuota(quota);
        QDir().mkpath(mFolder.filePath("Files"));
        return params;
    }

    // The parameters' local pointer is gone once the constructor's line ends; tests read them
    // later through the cache.
    KXSharedPtrCpp<KXImageCache> open(uint64_t quota = 0) const
    {
        KXSharedPtrCpp<KXImageCache> cache = KXAdopt(new KXImageCache(makeParams(quota).get()));
        EXPECT_OK(cache->init());
        return cache;
    }

    /// The bytes of every file below the cache's folder, found by walking the disk.
    uint64_t bytesOnDisk() const
    {
        uint64_t total = 0;
        QDirIterator it(mFolder.filePath("Files"), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            // fileInfo() describes the entry that next() last returned, so the step comes first.
            it.next();
            total += uint64_t(it.fileInfo().size());
        }
        return total;
    }

    int filesOnDisk() const
    {
        int count = 0;
        QDirIterator it(mFolder.filePath("Files"), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            ++count;
        }
        return count;
    }

    // Removed with its contents after the test body's own caches are gone.
    QTemporaryDir mFolder;
};
