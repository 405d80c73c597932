/*
 * Puts the cache on a small disk of its own, stores a picture under "kept", and then makes the
 * disk refuse writes. The first test brings the fault on while the cache is open, the second
 * before it opens. Both read through the faulty disk, undo the fault and open a second cache on
 * the same paths, which shows what really reached the disk. A cache is released before the next
 * one opens, because the two share a database.
 */
#include "Common/KXServices/ImageCache/KXImageCache.h"
#include "Common/KXServices/ImageCache/KXImageCacheParams.h"
#include "Platform/System/KXSystemErrors.h"
#include "Tests/Support/SmallDisk.h"
#include "Tests/Support/TestPictures.h"
#include "Tests/Support/TestSupport.h"

#include <QDir>
#include <QDirIterator>

#include <functional>

// What the image cache does when its disk is full, or has room for part of a file: a write that fails says why,
// records nothing and leaves no file behind, and what the cache held before reads back, in this run and the next.

namespace {

// Each picture holds 256 x 192 x 3 = 147,456 samples of 8 bits. The size stays the same for each
// variant, so a mix-up between old and new content shows in the comparison of pixels and not in
// the bounds.
KXImagePtr picture(int variant)
{
    return makeTestPicture({0, 0, 256, 192}, {.depth = 8, .planes = 3, .variant = variant});
}

// Two calls with the same disk use the same folder and database, so the second call reopens what
// the first one stored. TIFF keeps the pixels exact, which the comparisons with a tolerance of 0
// need. The check on init also demands that opening succeeds on a full or read-only disk.
KXSharedPtrCpp<KXImageCache> openCache(const SmallDisk& disk)
{
    KXSharedPtrCpp<KXImageCacheParams> params = KXMakeShared<KXImageCacheParams>();
    params->setLocation(KXQtPath(disk.filePath("Files"), true));
    params->setDatabaseLocation(KXQtPath(disk.filePath("Database.db"), true));
    params->setImageFormatType(kKXImageFormatTIFF);
    QDir().mkpath(disk.filePath("Files"));
    KXSharedPtrCpp<KXImageCache> cache = KXAdopt(new KXImageCache(params.get()));
    EXPECT_OK(cache->init());
    return cache;
}

// Type 3 and origin 1 have to agree with those in read(), or a stored picture would not be found.
// The status is returned unchecked, because several callers expect a failure.
int write(KXImageCache* cache, const QString& key, __KXImage* image)
{
    KXImageCacheWriteRequest request;
    request.key = key;
    request.image = KXRetainC(image);
    request.type = 3;
    request.origin = 1;
    return cache->write(request, nullptr);
}

// An absent key is not an error: the status is still OK and the image comes back null. Callers
// therefore test the pointer to tell a hit from a miss.
KXImagePtr read(KXImageCache* cache, const QString& key)
{
    KXImageCacheReadRequest request;
    request.initialize(key, 3, 1, {}, {});
    KXImageCacheResult result;
    EXPECT_OK(cache->readCopy(request, nullptr, result));
    return result.image;
}

// Hidden files count too, so a leftover whose name starts with a dot would also raise the number.
// The iterator advances in the loop header after each count, so each file is counted once and an
// empty folder gives 0.
int files(const SmallDisk& disk)
{
    int count = 0;
    for (QDirIterator file(disk.filePath("Files"), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
         file.hasNext(); file.next())
        ++count;
    return count;
}

// One way for the disk to fail. inject runs after the first write has succeeded, and undo runs
// before the cache is reopened.
struct CacheFault {
    const char* name;
    std::function<void(SmallDisk&)> inject;
    std::function<void(SmallDisk&)> undo;
    /// The key written while the fault lasts: "kept" replaces the entry that the cache holds, "new" adds one.
    const char* key;
    int status;
};

TEST(ImageCacheDisk, AWriteThatTheDiskRefusesSaysWhyAndKeepsWhatTheCacheHeld)
{
    const std::vector<CacheFault> faults {
        {"no byte free, a new entry", [](SmallDisk& disk) { disk.fill(); }, [](SmallDisk& disk) { disk.freeUp(); },
         "new", kKXSystemErrDiskFull},
        {"no byte free, an entry replaced", [](SmallDisk& disk) { disk.fill(); },
         [](SmallDisk& disk) { disk.freeUp(); }, "kept", kKXSystemErrDiskFull},
        {"room for part of the file", [](SmallDisk& disk) { disk.fill(40000); }, [](SmallDisk& disk) { disk.freeUp(); },
         "kept", kKXSystemErrDiskFull},
    };
    const KXImagePtr before = picture(0);
    const KXImagePtr after = picture(1);
    for (const CacheFault& fault : faults) {
        SCOPED_TRACE(fault.name);
        SmallDisk disk(4 << 20);
        // The skip returns from the whole test, not just from this row.
        if (!disk.made())
            GTEST_SKIP() << "mounting a small disk takes root";
        {
            // The inner block ends this cache's life while the fault still lasts, so closing it
            // has to cope with the full disk as well.
            const KXSharedPtrCpp<KXImageCache> cache = openCache(disk);
            ASSERT_OK(write(cache.get(), "kept", before.get()));
            fault.inject(disk);
            EXPECT_EQ(write(cache.get(), fault.key, after.get()), fault.status);
            const KXImagePtr kept = read(cache.get(), "kept");
            ASSERT_TRUE(kept);
            EXPECT_TRUE(picturesMatch(kept, before, 0, 0));
            // For the "kept" rows the left side is false and no second read takes place. For the
            // "new" row the read has to give null.
            EXPECT_FALSE(QString(fault.key) == "new" && read(cache.get(), "new"));
            // The one file is that of "kept": a half-written picture or a temporary file would
            // make it two.
            EXPECT_EQ(files(disk), 1);
        }
        fault.undo(disk);
        const KXSharedPtrCpp<KXImageCache> reopened = openCache(disk);
        const KXImagePtr kept = read(reopened.get(), "kept");
        ASSERT_TRUE(kept);
        EXPECT_TRUE(picturesMatch(kept, before, 0, 0));
        // The key that was refused must be writable once there is room, so the failed write may
        // leave nothing that blocks it.
        ASSERT_OK(write(reopened.get(), fault.key, after.get()));
        const KXImagePtr written = read(reopened.get(), fault.key);
        ASSERT_TRUE(written);
        EXPECT_TRUE(picturesMatch(written, after, 0, 0));
    }
}

// A cache whose disk is full, or can only be read, when it opens still hands out what it holds; each write says the
// disk's reason and leaves the disk as it was.
TEST(ImageCacheDisk, ACacheOpenedOnADiskThatRefusesWritesStillAnswersReads)
{
    // Needs no key of its own, as each row tries to add "new" beside the stored "kept".
    struct Row {
        const char* name;
        std::function<void(SmallDisk&)> inject;
        std::function<void(SmallDisk&)> undo;
        int status;
    };
    const Row rows[] = {
        {"no byte free", [](SmallDisk& disk) { disk.fill(); }, [](SmallDisk& disk) { disk.freeUp(); },
         kKXSystemErrDiskFull},
        {"read-only", [](SmallDisk& disk) { disk.setReadOnly(true); }, [](SmallDisk& disk) { disk.setReadOnly(false); },
         kKXSystemErrAccessDenied},
    };
    const KXImagePtr before = picture(0);
    const KXImagePtr after = picture(1);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SmallDisk disk(4 << 20);
        if (!disk.made())
            GTEST_SKIP() << "mounting a small disk takes root";
        {
            // Stored and closed while the disk still takes writes, so that the next open is the
            // first step to meet the fault.
            const KXSharedPtrCpp<KXImageCache> cache = openCache(disk);
            ASSERT_OK(write(cache.get(), "kept", before.get()));
        }
        row.inject(disk);
        {
            const KXSharedPtrCpp<KXImageCache> cache = openCache(disk);
            const KXImagePtr kept = read(cache.get(), "kept");
            ASSERT_TRUE(kept);
            EXPECT_TRUE(picturesMatch(kept, before, 0, 0));
            EXPECT_EQ(write(cache.get(), "new", after.get()), row.status);
            EXPECT_FALSE(read(cache.get(), "new"));
        }
        row.undo(disk);
        const KXSharedPtrCpp<KXImageCache> reopened = openCache(disk);
        // Looking again after the reopen catches a record that the refused write might have left
        // in the database.
        EXPECT_FALSE(read(reopened.get(), "new"));
        const KXImagePtr kept = read(reopened.get(), "kept");
        ASSERT_TRUE(kept);
        EXPECT_TRUE(picturesMatch(kept, before, 0, 0));
    }
}

} // namespace
