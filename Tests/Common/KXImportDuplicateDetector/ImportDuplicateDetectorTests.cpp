/*
 * Tests the store that remembers which photos were imported, keyed by file name and date in
 * milliseconds. Tests open a detector on a temporary folder, record names and ask for them again,
 * partly through a second detector on the same folder. LevelDB lets only one open database use a
 * folder at a time, so a detector or database must be gone before the next one opens there; the
 * inner blocks see to that.
 */
#include "Common/KXImportDuplicateDetector/KXImportDuplicateDetector.h"
#include "Platform/Core/KXErrors.h"
#include "Tests/Support/SmallDisk.h"
#include "Tests/Support/TestSupport.h"

#include <leveldb/db.h>

#include <QTemporaryDir>

namespace {

QDateTime at(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

KXSharedPtrCpp<KXImportDuplicateDetector> open(const QString& folder)
{
    return KXSharedPtrCpp<KXImportDuplicateDetector>::adopt(new KXImportDuplicateDetector(KXQtPath(folder, true)));
}

} // namespace

TEST(ImportDuplicateDetector, RemembersANameWithItsDateAcrossOpenings)
{
    QTemporaryDir folder;
    const QDateTime taken = at(1'700'000'000'123);
    {
        auto detector = open(folder.path());
        EXPECT_FALSE(detector->alreadyImported("IMG_1.CR2", taken));
        EXPECT_EQ(detector->setAlreadyImported("IMG_1.CR2", taken), kKXNoError);
        // Recording the same photo twice is no error.
        EXPECT_EQ(detector->setAlreadyImported("IMG_1.CR2", taken), kKXNoError);
        // An empty name is accepted without an error but not remembered, so photos without a name
        // never count as duplicates.
        EXPECT_EQ(detector->setAlreadyImported("", taken), kKXNoError);
        EXPECT_FALSE(detector->alreadyImported("", taken));
    }
    auto detector = open(folder.path());
    EXPECT_TRUE(detector->alreadyImported("IMG_1.CR2", taken));
    // The date must match to the millisecond and the name in upper and lower case.
    EXPECT_FALSE(detector->alreadyImported("IMG_1.CR2", taken.addMSecs(1)));
    EXPECT_FALSE(detector->alreadyImported("img_1.cr2", taken));
    // Dates before 1970 have negative milliseconds and work like the others.
    EXPECT_TRUE(detector->setAlreadyImported("before", at(-5)) == kKXNoError
                && detector->alreadyImported("before", at(-5)));
}

TEST(ImportDuplicateDetector, NamesThatRunIntoTheirDatesStayApart)
{
    QTemporaryDir folder;
    auto detector = open(folder.path());
    // Simply joined, "A1" with 23 and "A12" with 3 would both give "A123".
    ASSERT_EQ(detector->setAlreadyImported("A1", at(23)), kKXNoError);
    EXPECT_FALSE(detector->alreadyImported("A12", at(3)));
}

TEST(ImportDuplicateDetector, FindsRecordsOfStoresWithoutTheSeparator)
{
    QTemporaryDir folder;
    {
        leveldb::Options options;
        options.create_if_missing = true;
        leveldb::DB* database = nullptr;
        ASSERT_TRUE(leveldb::DB::Open(options, folder.path().toStdString(), &database).ok());
        // Writes a key as such stores hold it, the name directly followed by the milliseconds,
        // with an empty value.
        ASSERT_TRUE(database->Put(leveldb::WriteOptions(), "old.jpg1000", "").ok());
        // Closes the database and gives up its lock, without which the detector couldn't open the
        // folder.
        delete database;
    }
    auto detector = open(folder.path());
    EXPECT_TRUE(detector->alreadyImported("old.jpg", at(1000)));
}

TEST(ImportDuplicateDetector, WithoutAStoreEverythingFails)
{
    auto detector = KXSharedPtrCpp<KXImportDuplicateDetector>::adopt(new KXImportDuplicateDetector(KXQtPath()));
    EXPECT_FALSE(detector->alreadyImported("a.jpg", at(0)));
    // The lookup can only answer no, so a caller learns of the absent store from this status.
    EXPECT_EQ(detector->setAlreadyImported("a.jpg", at(0)), kKXErrDatabase);
}

// A record that the disk refuses is a failure, and the photos recorded before are still found, in this run and the
// next.
TEST(ImportDuplicateDetector, ARecordThatTheDiskRefusesFailsAndKeepsTheOthers)
{
    SmallDisk disk(4 << 20);
    if (!disk.made())
        GTEST_SKIP() << "mounting a small disk takes root";
    const QString folder = disk.filePath("imported");
    {
        auto detector = open(folder);
        ASSERT_EQ(detector->setAlreadyImported("kept.jpg", at(1)), kKXNoError);
        disk.fill();
        // Enough names to reach the disk rather than the store's buffer of its writes.
        int status = kKXNoError;
        // Stops at the first refusal. All the names together come to more than 4 million
        // characters.
        for (int i = 0; i < 20'000 && status == kKXNoError; ++i)
            status = detector->setAlreadyImported(QString("refused-%1-").arg(i) + QString(200, 'x'), at(2));
        // A refused record has a status of its own, different from the one for having no store.
        EXPECT_EQ(status, kKXErrRecord);
        EXPECT_TRUE(detector->alreadyImported("kept.jpg", at(1)));
    }
    // Space is needed before the store opens again, as LevelDB writes new files while opening.
    disk.freeUp();
    auto detector = open(folder);
    EXPECT_TRUE(detector->alreadyImported("kept.jpg", at(1)));
    EXPECT_EQ(detector->setAlreadyImported("later.jpg", at(3)), kKXNoError);
    EXPECT_TRUE(detector->alreadyImported("later.jpg", at(3)));
}
