/*
 * Tests the cache's index, a LevelDB database that maps a joined key to a JSON record. The first
 * tests need no database and check keys and records alone. The fixture then opens an index in a
 * temporary folder for lookups, markers, walks and moves. Many cases use keys of which one begins
 * with another, because a search by prefix would confuse them. The last test runs on an index that
 * is never opened.
 */
#include "Common/KXServices/ImageCache/KXImageCacheDatabase.h"
#include "Tests/Support/TestSupport.h"

#include <leveldb/db.h>

#include <QTemporaryDir>

namespace {

using Entry = KXImageCacheDatabase::Entry;

class ImageCacheIndex : public testing::Test {
protected:
    // A fatal failure here keeps the test body from running on an index that is not open.
    void SetUp() override { ASSERT_OK(mIndex->open(KXQtPath(mFolder.filePath("index"), true))); }

    // putEntry fills in the id of the entry it is given, so the returned copy carries the id that
    // later lookups are compared with. The fixed size of 100 makes totals easy to predict.
    Entry put(const QString& identifier, int type, const QString& userRef = {}, const QString& display = {})
    {
        Entry entry;
        entry.exists = true;
        entry.type = type;
        entry.userRef = userRef;
        entry.display = display;
        entry.size = 100;
        EXPECT_OK(mIndex->putEntry(identifier, type, userRef, display, entry));
        return entry;
    }

    // Declared before mIndex and so destroyed after it: the database closes before its folder is
    // deleted.
    QTemporaryDir mFolder;
    // Held by pointer so that a test can close the index by replacing the object.
    std::unique_ptr<KXImageCacheDatabase> mIndex = std::make_unique<KXImageCacheDatabase>();
};

TEST(ImageCacheIndexKeys, JoinIdentifierTypeUserAndDisplay)
{
    // No separator stands between the parts. The key of "abc" with type 3 is therefore also the
    // beginning of the key with user reference "u1", and a lookup has to compare more than a
    // prefix.
    EXPECT_EQ(KXImageCacheDatabase::makeKey("abc", 3, "", ""), "abc3");
    EXPECT_EQ(KXImageCacheDatabase::makeKey("abc", 3, "u1", "d"), "abc3u1d");
    EXPECT_EQ(KXImageCacheDatabase::makeKey("abc", -1, "", "").substr(0, 5), "abc-1");
}

TEST(ImageCacheIndexRecords, RoundTripAndNames)
{
    Entry entry;
    entry.id = "0b0f2b38-5d44-4ec4-9d3c-1f2a3b4c5d6e";
    entry.exists = true;
    entry.width = 640;
    entry.height = 480;
    // 5 x 2^30 is 5,368,709,120, past the 4,294,967,295 that 32 bits hold. The cast comes before
    // the shift, which would overflow an int.
    entry.size = int64_t(5) << 30; // above 32 bits
    entry.type = 7;
    entry.assignedProfile = kKXColorProfileSRGB;
    entry.format = kKXImageFormatUnknown;
    entry.optionalData = QJsonObject {{"scale", 0.5}};
    entry.imageOrigin = {3, -4};
    entry.hasImageOrigin = true;
    const QByteArray json = entry.toJson();
    EXPECT_FALSE(json.contains("\"date\"")) << "a date of 0 is not stored";
    // An unknown format is written out as 0, unlike the date, which is left out at 0.
    EXPECT_TRUE(json.contains("\"format\":0"));
    Entry read;
    ASSERT_OK(read.fromJson(json));
    EXPECT_EQ(read.size, entry.size);
    EXPECT_EQ(read.imageOrigin.y, -4);
    EXPECT_TRUE(read.hasImageOrigin);
    EXPECT_EQ(read.optionalData.value("scale").toDouble(), 0.5);
    // The dump puts names in place of numbers. Type 7 has no name and gives an empty string, and
    // the origin, which this test never sets, reads "Unknown".
    const QString dump = read.dumpToString();
    EXPECT_THAT(dump.toStdString(), testing::HasSubstr("\"type\": \"\""));
    EXPECT_THAT(dump.toStdString(), testing::HasSubstr("\"origin\": \"Unknown\""));
    EXPECT_THAT(dump.toStdString(), testing::HasSubstr("\"assignedProfile\": \"sRGB\""));
    EXPECT_NE(Entry().fromJson("{\"exists\":true}"), 0) << "a record without an id is refused";
}

TEST(ImageCacheIndexRecords, ANumberNoCountHoldsReadsAsNothing)
{
    Entry read;
    // The size is about 1.2e21, while a signed 64-bit number ends near 9.22e18. It reads as 0
    // instead of the nearest limit, and the rest of the record is still taken. The date merely
    // loses its fraction.
    ASSERT_OK(read.fromJson(R"({"id":"d-c5d","date":1700000000.75,"size":1234444444444444444445,"format":2})"));
    EXPECT_EQ(read.size, 0);
    EXPECT_EQ(read.date, 1700000000);
    // The fraction is cut toward zero, so -12.5 gives -12 and not -13.
    ASSERT_OK(read.fromJson(R"({"id":"d-c5d","size":-1e300,"date":-12.5})"));
    EXPECT_EQ(read.size, 0);
    EXPECT_EQ(read.date, -12);

    KXImageCacheDatabase::MetaData totals;
    // The two key members name the JSON fields to look for, so they are set before fromJson runs.
    totals.sizeKey = "size";
    totals.entriesKey = "entries";
    // 9.3e18 lies just above 2^63, about 9.22e18, so the size becomes 0 while the entry count is
    // still read.
    ASSERT_OK(totals.fromJson(R"({"size":9.3e18,"entries":3})"));
    EXPECT_EQ(totals.size, 0);
    EXPECT_EQ(totals.entries, 3);
}

TEST_F(ImageCacheIndex, PutGivesAnIdAndFindMatchesTheWholeIdentity)
{
    Entry entry = put("abc", 1, "u1", "AB");
    // 32 hexadecimal digits and 4 hyphens, the text form of a UUID without braces.
    EXPECT_EQ(entry.id.size(), 36);
    // This key is "abc11", which begins with "abc1", the key sought further down for "abc" with
    // type 1.
    put("abc1", 1);
    Entry found;
    ASSERT_OK(mIndex->findEntry("abc", 1, "u1", "AB", found));
    EXPECT_EQ(found.id, entry.id);
    // A miss returns OK and clears the entry passed in: found still holds the id from the lookup
    // before, and must come back empty.
    ASSERT_OK(mIndex->findEntry("abc", 1, "u1", "A", found));
    EXPECT_TRUE(found.id.isEmpty()) << "display AB is not display A";
    ASSERT_OK(mIndex->findEntry("abc", 1, "", "", found));
    EXPECT_TRUE(found.id.isEmpty()) << "abc1 with type 1 is not abc with type 1";
    Entry again = entry;
    ASSERT_OK(mIndex->putEntry("abc", 1, "u1", "AB", again));
    EXPECT_EQ(again.id, entry.id);
}

TEST_F(ImageCacheIndex, PersistentMarkersSurviveAPurge)
{
    // Starts as true so that the refused call has to reset it.
    bool exists = true;
    EXPECT_EQ(mIndex->persistentKeyExists("", exists), kKXErrBadParam);
    EXPECT_FALSE(exists);
    Entry entry;
    entry.exists = true;
    // The last argument names a marker that is stored along with the entry.
    ASSERT_OK(mIndex->putEntry("p", 0, "k", "", entry, "migrated:p:k"));
    ASSERT_OK(mIndex->persistentKeyExists("migrated:p:k", exists));
    EXPECT_TRUE(exists);
    ASSERT_OK(mIndex->writeMetaData({"size", "entries", 100, 1}));
    ASSERT_OK(mIndex->purge());
    ASSERT_OK(mIndex->persistentKeyExists("migrated:p:k", exists));
    EXPECT_TRUE(exists);
    // The values 7 and 3 differ from the 100 and 1 stored above, so a totals record that outlived
    // the purge would show.
    KXImageCacheDatabase::MetaData data {"size", "entries", 7, 3};
    ASSERT_OK(mIndex->readMetaData(data));
    EXPECT_EQ(data.size, 7) << "a purged totals record leaves the caller's values";
    KXImageCacheDatabase::Iterator cursor;
    ASSERT_OK(mIndex->begin(cursor));
    Entry walked;
    EXPECT_FALSE(mIndex->next(cursor, walked)) << "only markers are left";
}

TEST_F(ImageCacheIndex, AnUndecodableRecordHidesNoOther)
{
    put("a", 2);
    put("c", 2);
    {
        // A damaged record between the two, written past the index.
        mIndex = std::make_unique<KXImageCacheDatabase>();
        // LevelDB lets one handle at a time open a database, so the fixture's index had to be
        // destroyed first.
        leveldb::DB* raw = nullptr;
        leveldb::Options options;
        ASSERT_TRUE(leveldb::DB::Open(options, mFolder.filePath("index").toStdString(), &raw).ok());
        // All three keys sort between "a2" and "c2". A walk that stopped at the first bad record
        // would count 1 entry and 100 bytes instead of 2 and 200.
        raw->Put({}, "b2", "{not json");
        raw->Put({}, "b3", "{\"exists\":true}");
        raw->Put({}, "b4", "");
        // Releases the database's lock, without which the reopening below would fail.
        delete raw;
        ASSERT_OK(mIndex->open(KXQtPath(mFolder.filePath("index"), true)));
    }
    std::atomic<uint64_t> size = 0;
    uint32_t count = 0;
    ASSERT_OK(mIndex->computeTotals(size, count));
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(size.load(), 200u);
}

TEST_F(ImageCacheIndex, ARecordDeletedDuringAWalkHidesNoOther)
{
    put("a", 2);
    put("b", 2);
    put("c", 2);
    KXImageCacheDatabase::Iterator cursor;
    // The cursor is placed while "b2" still exists, so the walk has to cope with a key that
    // vanishes under it.
    ASSERT_OK(mIndex->begin(cursor));
    // Another caller removes a record that the walk has not reached yet.
    ASSERT_OK(mIndex->removeEntry("b", 2, {}, {}));
    QStringList walked;
    Entry entry;
    while (mIndex->next(cursor, entry))
        walked << QString::fromStdString(cursor.currentKey());
    EXPECT_EQ(walked, QStringList({"a2", "c2"}));
}

TEST_F(ImageCacheIndex, MoveEntriesKeepsIdsAndLeavesOtherUserRefs)
{
    const Entry first = put("old", 2, "u1", "x");
    const Entry second = put("old", 2, "u1", "y");
    // Its key "old2u10" begins with "old2u1", just as "old2u1x" does, so the move has to compare
    // the user reference itself.
    const Entry other = put("old", 2, "u10");
    // Moving an identifier that has no entries counts as success.
    ASSERT_OK(mIndex->moveEntries("none", "new", 2, "u1"));
    ASSERT_OK(mIndex->moveEntries("old", "new", 2, "u1"));
    Entry found;
    ASSERT_OK(mIndex->findEntry("new", 2, "u1", "x", found));
    EXPECT_EQ(found.id, first.id);
    ASSERT_OK(mIndex->findEntry("new", 2, "u1", "y", found));
    EXPECT_EQ(found.id, second.id);
    ASSERT_OK(mIndex->findEntry("old", 2, "u1", "x", found));
    EXPECT_TRUE(found.id.isEmpty());
    ASSERT_OK(mIndex->findEntry("old", 2, "u10", "", found));
    EXPECT_EQ(found.id, other.id) << "a user reference that merely begins alike stays";
}

TEST(ImageCacheIndexClosed, RefusesWhatItCannotTake)
{
    KXImageCacheDatabase index;
    KXImageCacheDatabase::Iterator cursor;
    Entry entry;
    // Carries an id so that the row using it on the closed index fails for that reason and not for
    // a missing id.
    Entry withID;
    withID.id = "0b7d7e5e-8b0c-4a57-a2a8-6c3a4a7d0e11";
    const struct {
        const char* input;
        std::function<int()> call;
        int expected;
    } rows[] = {
        {"a deletion before the index is open", [&] { return index.removeKey("abc3"); }, kKXErrDatabase},
        {"a deletion by identity before the index is open", [&] { return index.removeEntry("abc", 3, {}, {}); },
         kKXErrDatabase},
        {"a cursor that stands on no key", [&] { return index.removeAt(cursor); }, kKXErrBadParam},
        {"an empty raw key", [&] { return index.removeKey({}); }, kKXErrBadParam},
        {"a move before the index is open", [&] { return index.moveEntries("old", "new", 3, {}); }, kKXErrDatabase},
        {"a walk with a cursor that was never placed", [&] { return index.next(cursor, entry) ? 1 : 0; }, 0},
        // A record put back under a walked key needs that key, and an id that a later read can decode.
        {"a record put back under no key", [&] { return index.putEntryAt({}, withID); }, kKXErrBadParam},
        {"a record put back without its id", [&] { return index.putEntryAt("abc3", entry); }, kKXErrBadParam},
        {"a record put back before the index is open", [&] { return index.putEntryAt("abc3", withID); },
         kKXErrDatabase},
    };
    // The index stays closed for each row, yet an empty key or an unplaced cursor gives
    // kKXErrBadParam: the arguments are checked before the database.
    for (const auto& row : rows) {
        EXPECT_EQ(row.call(), row.expected) << row.input;
    }
}

} // namespace
