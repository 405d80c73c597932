/*
 * Tests what a cache stores and finds again: names, writes, rewrites, reads, removals, moves,
 * rotation and purge. Most tests write through request(), read through read() and ask makePath for
 * the file that belongs to a record. They then compare the record, the file and the running total,
 * which have to change together. A cache opened with a quota of 1 << 30 bytes counts its total but
 * stays far below the limit, so nothing is pruned; one opened without a quota does no counting.
 */
#include "Common/KXServices/ImageCache/KXImageCacheMgr.h"
#include "ImageCacheFixture.h"
#include "Tests/Support/TestPictures.h"

#include <QFile>
#include <functional>

namespace {

// Pictures of one size but different variants differ in content, so a rewrite can be given
// something new.
KXImagePtr picture(int width, int height, int variant = 0)
{
    return makeTestPicture({0, 0, width, height}, {.depth = 8, .planes = 3, .variant = variant});
}

// The format left at unknown lets the cache use its own, which is JPEG under the fixture's
// parameters. The origin is always 1 here, and a test that needs another sets it on the returned
// request.
KXImageCacheWriteRequest request(const QString& key, __KXImage* image, int type, const QString& userRef = {},
                                 const QString& display = {}, KXImageFormatType format = kKXImageFormatUnknown)
{
    KXImageCacheWriteRequest write;
    write.key = key;
    write.image = KXRetainC(image);
    write.type = type;
    write.origin = 1;
    write.userRef = userRef;
    write.display = display;
    write.format = format;
    return write;
}

// A miss gives a null image with an OK status. A record whose file is gone gives an error instead,
// so the test for that case calls readCopy itself.
KXImagePtr read(KXImageCache* cache, const QString& key, int type, int origin = 1, const QString& userRef = {},
                const QString& display = {})
{
    KXImageCacheReadRequest readRequest;
    readRequest.initialize(key, type, origin, userRef, display);
    KXImageCacheResult result;
    EXPECT_OK(cache->readCopy(readRequest, nullptr, result));
    return result.image;
}

using ImageCacheStore = ImageCacheTest;

TEST(ImageCacheNames, IDsAndReferences)
{
    EXPECT_NE(KXImageCache::makeID(KXQtPath("/photos/a.jpg")), KXImageCache::makeID(KXQtPath("/photos/A.jpg")))
        << "paths that differ in case are two photos";
    EXPECT_EQ(KXImageCache::makeID(KXQtPath("/photos/a.jpg")).size(), 32);
    // The separator goes between parts and not after the last, so a single part stays as it is and
    // an empty list gives an empty string.
    EXPECT_EQ(KXImageCache::buildCacheRef({"a", "b", "c"}), "a#b#c");
    EXPECT_EQ(KXImageCache::buildCacheRef({"a"}), "a");
    EXPECT_EQ(KXImageCache::buildCacheRef({}), "");
}

TEST_F(ImageCacheStore, FileNamesFollowTheFormat)
{
    const KXSharedPtrCpp<KXImageCache> cache = open();
    const QString root = cache->params()->location().path();
    // The extension matters for the RAW format, which has no fixed one; the other formats here
    // bring their own and leave it empty.
    struct Case {
        KXImageFormatType format;
        QString extension;
        QString name;
    };
    for (const Case& c :
         {Case {kKXImageFormatJPEG, "", "/a1b/a1b2c3.jpg"}, Case {kKXImageFormatTIFF, "", "/a1b/a1b2c3.tif"},
          Case {kKXImageFormatRAW, "png", "/a1b/a1b2c3.png"}, Case {kKXImageFormatHEIC, "", "/a1b/a1b2c3.heic"},
          Case {kKXImageCacheFormatJXL, "", "/a1b/a1b2c3.jxl"}}) {
        KXQtPath path;
        // The folder is named after the first three characters of the ID, so "a1b2c3" goes into
        // "a1b".
        ASSERT_OK(cache->makePathFromID("a1b2c3", c.format, c.extension, path));
        EXPECT_EQ(path.path(), root + c.name);
    }
    KXQtPath path;
    // Without an extension the RAW format gives nothing to name the file by, so the call is
    // refused rather than producing a bare name.
    EXPECT_EQ(cache->makePathFromID("a1b2c3", kKXImageFormatRAW, "", path), kKXErrNotImplemented);
    EXPECT_EQ(cache->makePathFromID("a1b2c3", kKXImageFormatPSB, "", path), kKXErrNotImplemented);
    // An ID shorter than three characters is used whole as the folder name.
    ASSERT_OK(cache->makePathFromID("a1", kKXImageFormatJPEG, "", path));
    EXPECT_EQ(path.path(), root + "/a1/a1.jpg");
}

TEST_F(ImageCacheStore, WritesReadBackAndKeepTheirIdentity)
{
    const KXSharedPtrCpp<KXImageCache> cache = open(1 << 30);
    const KXImagePtr image = picture(96, 64);
    ASSERT_OK(cache->write(request("photo", image, 3, "user", "disp"), nullptr));
    const KXImagePtr back = read(cache, "photo", 3, 1, "user", "disp");
    ASSERT_TRUE(back);
    EXPECT_EQ(KXImageGetBounds(back), KXImageGetBounds(image));
    // JPEG loses detail, so the comparison allows for small differences; the TIFF tests can be
    // stricter.
    EXPECT_TRUE(picturesMatch(image, back, 0.1f, 0.15f)) << "a JPEG of fine noise";
    EXPECT_FALSE(read(cache, "photo", 3, 1, "user", "other"));
    EXPECT_TRUE(read(cache, "photo", 3, 1, "user", "*")) << "display * takes any";
    EXPECT_FALSE(read(cache, "phot", 3, 1, "user", "disp")) << "a key that is a prefix is another key";

    KXQtPath first;
    // The path is found through the stored record, so it shows both the ID and the format that the
    // entry has now.
    ASSERT_OK(cache->makePath("photo", 3, 1, "user", "disp", first));
    ASSERT_OK(cache->write(request("photo", picture(96, 64, 1).get(), 3, "user", "disp"), nullptr));
    KXQtPath again;
    ASSERT_OK(cache->makePath("photo", 3, 1, "user", "disp", again));
    EXPECT_EQ(first.path(), again.path()) << "a rewrite keeps the ID";
    // If the rewrite added its bytes without taking off the old ones, the total would exceed what
    // the disk holds.
    EXPECT_EQ(cache->totalSize(), bytesOnDisk()) << "a rewrite in place no longer counts the old file";

    // Another format means another file name, so this write cannot simply overwrite. It has to
    // store the new file, update the record and delete the old .jpg, or that file would stay with
    // no record pointing to it.
    ASSERT_OK(cache->write(request("photo", image, 3, "user", "disp", kKXImageFormatTIFF), nullptr));
    KXQtPath tiff;
    ASSERT_OK(cache->makePath("photo", 3, 1, "user", "disp", tiff));
    EXPECT_TRUE(tiff.path().endsWith(".tif"));
    EXPECT_FALSE(QFile::exists(first.path())) << "the file of the old format is deleted";
    EXPECT_EQ(cache->totalSize(), bytesOnDisk());
}

TEST_F(ImageCacheStore, OriginsAndSizesMatchAsClientsAsk)
{
    const KXSharedPtrCpp<KXImageCache> cache = open();
    KXImageCacheWriteRequest rawlix = request("k", picture(998, 500).get(), 2);
    rawlix.origin = 4;
    ASSERT_OK(cache->write(rawlix, nullptr));
    // The match goes by more than equality: an image of origin 4 also answers a request for origin
    // 2, but not one for origin 3.
    EXPECT_TRUE(read(cache, "k", 2, 2)) << "asking for a proxy finds a rawlix image";
    EXPECT_TRUE(read(cache, "k", 2, 4));
    EXPECT_FALSE(read(cache, "k", 2, 3));
    int type = 0;
    int origin = 0;
    // The stored picture is 998 x 500. It serves a box of 1000 x 800 because its width comes
    // within 2 pixels, although its height is 300 short. For a width of 1002 it is 4 pixels short
    // and no longer counts.
    EXPECT_TRUE(cache->sizeExists("k", {1000, 800}, {}, {}, type, origin));
    EXPECT_EQ(type, 2);
    EXPECT_EQ(origin, 4);
    EXPECT_FALSE(cache->sizeExists("k", {1002, 800}, {}, {}, type, origin));
    EXPECT_EQ(cache->totalSize(), 0u) << "without a quota nothing is counted";
}

TEST_F(ImageCacheStore, ByteWritesAreWholeOrNone)
{
    const KXSharedPtrCpp<KXImageCache> cache = open(1 << 30);
    const QByteArray bytes(300000, 'x');
    ASSERT_OK(cache->write("bytes", bytes, 6, 1, {}, nullptr, kKXImageFormatRAW, "bin"));
    EXPECT_EQ(cache->totalSize(), uint64_t(bytes.size()));
    KXQtPath path;
    ASSERT_OK(cache->makePath("bytes", 6, 1, {}, {}, path));
    // The bytes are stored as given, with no encoding or header added.
    EXPECT_EQ(readFile(path.path()), bytes);
    // A folder where the file must go: the write fails, and neither the record nor the total changes.
    QFile::remove(path.path());
    // The path becomes a folder with another folder inside. As it is not empty, neither a plain
    // delete nor a rename over it can clear the way for the file.
    QDir().mkpath(path.path() + "/blocker");
    EXPECT_NE(cache->write("bytes", QByteArray(10, 'y'), 6, 1, {}, nullptr, kKXImageFormatRAW, "bin"), 0);
    // The total still stands at 300,000 although the file was removed by hand, because it follows
    // the cache's own writes and removals and not the disk.
    EXPECT_EQ(cache->totalSize(), uint64_t(bytes.size()));
}

// A byte rewrite counts only the file that is there: in place it no longer counts the old bytes, and under another
// extension the old file goes with its bytes.
TEST_F(ImageCacheStore, ByteRewritesCountOnlyTheFileThatIsThere)
{
    const KXSharedPtrCpp<KXImageCache> cache = open(1 << 30);
    ASSERT_OK(cache->write("bytes", QByteArray(3000, 'x'), 6, 1, {}, nullptr, kKXImageFormatRAW, "bin"));
    // Taken before the extension changes, as makePath would afterwards give the new name.
    KXQtPath first;
    ASSERT_OK(cache->makePath("bytes", 6, 1, {}, {}, first));
    ASSERT_OK(cache->write("bytes", QByteArray(2000, 'y'), 6, 1, {}, nullptr, kKXImageFormatRAW, "bin"));
    // 3000 - 3000 + 2000 = 2000; counting both writes would give 5000.
    EXPECT_EQ(cache->totalSize(), 2000u);
    EXPECT_EQ(cache->totalSize(), bytesOnDisk());
    ASSERT_OK(cache->write("bytes", QByteArray(1000, 'z'), 6, 1, {}, nullptr, kKXImageFormatRAW, "dng"));
    EXPECT_FALSE(QFile::exists(first.path())) << "the file under the old extension is deleted";
    // The 2000 bytes of the .bin file leave the total along with the file, so the 1000 new ones
    // stand alone.
    EXPECT_EQ(cache->totalSize(), 1000u);
    EXPECT_EQ(cache->totalSize(), bytesOnDisk());
}

// A read never repairs the index: the record of a file deleted by hand stays, and the next write of the identity puts
// the file back under the same ID.
TEST_F(ImageCacheStore, AHandDeletedFileKeepsItsRecordUntilTheNextWrite)
{
    const KXSharedPtrCpp<KXImageCache> cache = open(1 << 30);
    ASSERT_OK(cache->write(request("gone", picture(64, 64).get(), 2), nullptr));
    KXQtPath path;
    ASSERT_OK(cache->makePath("gone", 2, 1, {}, {}, path));
    ASSERT_TRUE(QFile::remove(path.path()));
    KXImageCacheReadRequest readRequest;
    readRequest.initialize("gone", 2, 1, {}, {});
    KXImageCacheResult result;
    // The record promises a file, so its absence is an error and not a plain miss.
    EXPECT_NE(cache->readCopy(readRequest, nullptr, result), 0);
    EXPECT_TRUE(cache->entryExists("gone", 2, {}, {}));

    ASSERT_OK(cache->write(request("gone", picture(64, 64).get(), 2), nullptr));
    KXQtPath again;
    ASSERT_OK(cache->makePath("gone", 2, 1, {}, {}, again));
    // The write finds the surviving record and takes over its ID, which gives the same path.
    EXPECT_EQ(again.path(), path.path());
    EXPECT_TRUE(QFile::exists(path.path()));
    EXPECT_OK(cache->readCopy(readRequest, nullptr, result));
    EXPECT_TRUE(result.image);
}

// A record whose file is already gone (deleted by hand, or by a removal that lost its record update) is deleted by
// every kind of removal, its bytes leaving the total; else it would stay for good, each removal trying it again.
TEST_F(ImageCacheStore, EveryRemovalDropsTheRecordOfAFileAlreadyGone)
{
    // One way to remove the entry. The three go through different overloads of remove, and each
    // has to treat a missing file as already done.
    struct Row {
        const char* what;
        std::function<int(KXImageCache&)> remove;
    };
    const Row rows[] {
        {"by key", [](KXImageCache& cache) { return cache.remove("gone"); }},
        {"by key, type and user reference", [](KXImageCache& cache) { return cache.remove("gone", 2, "*"); }},
        {"by type", [](KXImageCache& cache) { return cache.remove(2); }},
    };
    // The quota switches counting on; without it the total would be 0 from the start and the last
    // check would prove nothing.
    const KXSharedPtrCpp<KXImageCache> cache = open(1 << 30);
    for (const Row& row : rows) {
        ASSERT_OK(cache->write(request("gone", picture(32, 32).get(), 2, "u1"), nullptr)) << row.what;
        KXQtPath path;
        ASSERT_OK(cache->makePath("gone", 2, 1, "u1", {}, path)) << row.what;
        ASSERT_TRUE(QFile::remove(path.path())) << row.what;
        // One cache serves all rows, so a record or bytes left behind here would also disturb the
        // row after it.
        EXPECT_OK(row.remove(*cache)) << row.what;
        EXPECT_FALSE(cache->entryExists("gone", 2, "u1", {})) << row.what;
        EXPECT_EQ(cache->totalSize(), 0u) << row.what;
    }
}

TEST_F(ImageCacheStore, RemovalsTouchOnlyTheirKey)
{
    const KXSharedPtrCpp<KXImageCache> cache = open(1 << 30);
    // "abc" is the beginning of "abcd", so a removal that matched by prefix would take the second
    // key's entries too. Each key gets three entries: type 2 for "u1" and "u2", and type 3 without
    // a user reference.
    for (const QString& key : {QString("abc"), QString("abcd")}) {
        ASSERT_OK(cache->write(request(key, picture(32, 32).get(), 2, "u1"), nullptr));
        ASSERT_OK(cache->write(request(key, picture(32, 32).get(), 2, "u2"), nullptr));
        ASSERT_OK(cache->write(request(key, picture(32, 32).get(), 3, ""), nullptr));
    }
    std::set<QString> refs;
    ASSERT_OK(cache->userRefs("abc", refs));
    // The set holds an empty string for the entry without a user reference.
    EXPECT_EQ(refs, (std::set<QString> {"", "u1", "u2"}));
    ASSERT_OK(cache->removeUserRefs("abc", "*"));
    EXPECT_FALSE(cache->entryExists("abc", 2, "u1", {}));
    EXPECT_TRUE(cache->entryExists("abc", 3, "", {})) << "* keeps the entries without a user reference";
    EXPECT_TRUE(cache->entryExists("abcd", 2, "u1", {}));
    // Without a type or user reference the removal takes whatever the key still has, here the type
    // 3 entry that the wildcard spared.
    ASSERT_OK(cache->remove("abc"));
    EXPECT_FALSE(cache->entryExists("abc", 3, "", {}));
    EXPECT_TRUE(cache->entryExists("abcd", 3, "", {}));
    // The entries move to the new key with their types and user references kept, which the lookup
    // of "u2" below relies on.
    ASSERT_OK(cache->updatePath("abcd", "moved"));
    EXPECT_TRUE(cache->entryExists("moved", 2, "u2", {}));
    // Copies the "u2" entry of "moved" to the key "copy" under "u9". The read afterwards shows
    // that the copy has a picture and not just a record.
    ASSERT_OK(cache->duplicate("moved", "copy", "u2", "u9"));
    EXPECT_TRUE(read(cache, "copy", 2, 1, "u9"));
    // An integer argument selects by type across all keys, so entries of "moved" and "copy" go
    // alike and the type 3 entry of "moved" stays.
    ASSERT_OK(cache->remove(2));
    EXPECT_FALSE(cache->entryExists("copy", 2, "u9", {}));
    EXPECT_TRUE(cache->entryExists("moved", 3, "", {}));
    EXPECT_EQ(cache->totalSize(), bytesOnDisk());
}

TEST_F(ImageCacheStore, RotateTurnsTheFilesOfAKey)
{
    const KXSharedPtrCpp<KXImageCache> cache = open();
    ASSERT_OK(cache->write(request("r", picture(80, 40).get(), 2), nullptr));
    ASSERT_OK(cache->rotate90("r", true));
    const KXImagePtr back = read(cache, "r", 2);
    ASSERT_TRUE(back);
    // Width and height have changed places, which proves a quarter turn but not its direction.
    EXPECT_EQ(KXImageGetWidth(back), 40);
    EXPECT_EQ(KXImageGetHeight(back), 80);
}

// An entry kept in another format than the cache's own is turned in its own format: a lossless TIFF stays lossless
// under its .tif name rather than becoming JPEG bytes.
TEST_F(ImageCacheStore, RotateKeepsAnEntrysOwnFormat)
{
    const KXSharedPtrCpp<KXImageCache> cache = open();
    // Guards the test's premise: if the cache's own format were TIFF, keeping the entry's format
    // would show nothing.
    ASSERT_EQ(cache->params()->imageFormatType(), kKXImageFormatJPEG);
    const KXImagePtr original = picture(48, 32, 3);
    ASSERT_OK(cache->write(request("t", original.get(), 2, {}, {}, kKXImageFormatTIFF), nullptr));
    ASSERT_OK(cache->rotate90("t", false));

    KXImagePtr expected;
    // Turning the picture in memory gives the expected result and shows that false means
    // counterclockwise.
    ASSERT_OK(KXImageRotate90CCW(original.get(), kKXImageDataSourceMemory, expected.out()));
    const KXImagePtr back = read(cache, "t", 2);
    ASSERT_TRUE(back);
    EXPECT_TRUE(picturesMatch(back.get(), expected.get()));
    KXQtPath path;
    ASSERT_OK(cache->makePath("t", 2, 1, {}, {}, path));
    EXPECT_TRUE(path.path().endsWith(".tif"));
    // A TIFF file begins with "II" or "MM" for its byte order. Checking the content matters
    // because the .tif name alone would also fit JPEG bytes.
    EXPECT_TRUE(readFile(path.path()).startsWith("II*") || readFile(path.path()).startsWith("MM"));
}

TEST_F(ImageCacheStore, PurgeEmptiesSubfoldersAndTheIndex)
{
    const KXSharedPtrCpp<KXImageCache> cache = open(1 << 30);
    for (int i = 0; i < 5; ++i)
        ASSERT_OK(cache->write(request(QString::number(i), picture(32, 32).get(), 2), nullptr));
    writeFile(mFolder.filePath("Files/keep.txt"), "x");
    // The cache's own folders have names of at most three characters. A file directly in the root
    // and one in a folder with a longer name are not the cache's, and the purge has to leave both.
    QDir().mkpath(mFolder.filePath("Files/long-name"));
    writeFile(mFolder.filePath("Files/long-name/keep.txt"), "x");
    ASSERT_OK(cache->purge(nullptr));
    EXPECT_EQ(cache->totalSize(), 0u);
    // The two files left are the two named keep.txt, so all five pictures are gone.
    EXPECT_EQ(filesOnDisk(), 2);
    EXPECT_FALSE(cache->entryExists("0", 2, {}, {}));
}

} // namespace

// A cache made without its parameters has no folder and no format to write in: what would read them through null is
// refused, as the cache's own steps refuse it, and nothing is written.
TEST(ImageCacheWithoutParameters, RefusesWhatItCannotTake)
{
    // Construction with null succeeds, and the refusal comes from each later call. The rows go on
    // after init has failed, so each of them has to check for the parameters itself.
    const KXSharedPtrCpp<KXImageCache> cache = KXAdopt(new KXImageCache(nullptr));
    const KXImagePtr image = picture(8, 6);
    KXQtPath path;
    // The writes appear in three forms, by arguments, by request and as bytes, because each is an
    // entry point of its own. The one with bytes names its format, so there it is the missing
    // folder that stands in the way.
    const struct {
        const char* input;
        std::function<int()> call;
        int expected;
    } rows[] = {
        {"opening", [&] { return cache->init(); }, kKXErrNoObject},
        {"a file name", [&] { return cache->makePathFromID("a1b2c3", kKXImageFormatJPEG, {}, path); }, kKXErrNoObject},
        {"a write in the cache's own format",
         [&] { return cache->write("photo", image, 1, 1, false, {}, kKXColorProfileSRGB, {}, nullptr); },
         kKXErrNoObject},
        {"a write by request", [&] { return cache->write(request("photo", image, 1), nullptr); }, kKXErrNoObject},
        {"a write of bytes",
         [&] { return cache->write("photo", QByteArray("jpeg"), 1, 1, {}, nullptr, kKXImageFormatJPEG, {}); },
         kKXErrNoObject},
    };
    for (const auto& row : rows)
        EXPECT_EQ(row.call(), row.expected) << row.input;
}
