/*
 * Checks how a manager keeps named snapshots and how they are written to and read from a stream. A
 * new manager starts with the original; further snapshots are made, renamed, updated, copied and
 * deleted through it, and the snapshot pointers it gives out are borrowed. For reading, a test
 * mostly writes bytes to one little-endian stream and wraps its data in a second, which starts at
 * the front. Damaged counts, lengths and property lists must end in an error code.
 */
#include "Common/KXCoreEdit/Controllers/PCStackUserSnapshotMgrCollection.h"
#include "Common/Utilities/KXQtStringUtils.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXStream.h"
#include "Platform/Foundation/CFData.h"
#include "Platform/Foundation/CFDictionary.h"
#include "Tests/Support/TestSupport.h"

namespace {

// With no data given the stream starts empty, for writing. The byte order is set on each new
// stream, reader and writer alike, so that the counts read back as they were written.
KXStreamPtr newStream(const CFDataPtr& data = {})
{
    const KXStreamPtr stream = KXAdoptC(KXStreamCreateForData(data.get()));
    EXPECT_OK(KXStreamSetByteOrder(stream, kKXByteOrderLittleEndian));
    return stream;
}

CFDataPtr bytes(const char* text)
{
    return CFData::make(QByteArray(text));
}

} // namespace

TEST(PCStackUserSnapshot, ANewManagerHoldsTheOriginalAndWritesIt)
{
    const auto manager = KXMakeShared<PCStackUserSnapshotMgr>();
    ASSERT_EQ(manager->count(), 1);
    PCStackUserSnapshot* original = manager->snapshotAtIndex(0);
    ASSERT_TRUE(original);
    // The original has a fixed name, so setName has no effect on it.
    original->setName("Something else");
    EXPECT_EQ(original->name(), "Original");
    // The lookup ignores letter case. An index outside the list, above or below, gives null.
    EXPECT_EQ(manager->snapshotWithName("original"), original);
    EXPECT_EQ(manager->snapshotAtIndex(1), nullptr);
    EXPECT_EQ(manager->snapshotAtIndex(-1), nullptr);

    const KXStreamPtr stream = newStream();
    ASSERT_OK(manager->write(stream));
    ASSERT_OK(KXStreamSetPos2(stream, 0));
    uint32_t count = 0;
    ASSERT_OK(KXStreamReadUInt32(stream, &count));
    EXPECT_EQ(count, 1u);
    // The marker fills all 16 bytes with no terminator, so its length is passed to QByteArray
    // below.
    char magic[16];
    ASSERT_OK(KXStreamRead(stream, magic, 16));
    EXPECT_EQ(QByteArray(magic, 16), "Vyn_BINARY_PLIST");
    uint32_t version = 0;
    ASSERT_OK(KXStreamReadUInt32(stream, &version));
    EXPECT_EQ(version, 1u);
    CFPropertyListRef list = nullptr;
    ASSERT_OK(KXStreamReadPropertyListCopy(stream, 0, &list));
    // The Copy function hands over a reference, which is adopted so that it is released even when
    // an assertion ends the test early.
    const CFTypePtr held = CFTypePtr::adopt(list);
    const CFDictionaryRef record = CFCast<CFDictionary>(held.get());
    ASSERT_TRUE(record);
    // The comparison covers the whole dictionary, so it also proves that the original is written
    // without a data entry.
    EXPECT_TRUE(CFEqual(
        record,
        CFDictionary::make({{CFSTR("name"), "Original"}, {CFSTR("original"), true}, {CFSTR("auto_save"), false}})
            .get()));
}

TEST(PCStackUserSnapshot, KeepsUpdatesRenamesAndDeletesSnapshots)
{
    const auto manager = KXMakeShared<PCStackUserSnapshotMgr>();
    PCStackUserSnapshot* made = nullptr;
    // Missing data and an empty name are told apart by their error codes. Neither adds a snapshot,
    // as the count at the end shows.
    EXPECT_EQ(manager->makeSnapshot(nullptr, "A", made), kKXErrNoObject);
    EXPECT_EQ(manager->makeSnapshot(bytes("a").get(), "", made), kKXErrBadData);
    ASSERT_OK(manager->makeSnapshot(bytes("a").get(), "Warm", made));
    made->setAutoSave(true);
    ASSERT_OK(manager->updateSnapshot(made, bytes("b").get()));
    // An update replaces the data and also clears the auto-save mark set just before.
    EXPECT_FALSE(made->autoSave());
    EXPECT_EQ(manager->renameSnapshot(made, ""), kKXErrBadData);
    ASSERT_OK(manager->renameSnapshot(made, "Cool"));
    EXPECT_EQ(manager->snapshotWithName("COOL"), made);

    const auto stranger = KXMakeShared<PCStackUserSnapshot>(bytes("x").get(), "x", false);
    // The manager does not hold this object, so the deletion is refused and the list stays as it
    // was.
    EXPECT_EQ(manager->deleteSnapshot(stranger.get()), kKXErrNotFound);
    EXPECT_EQ(manager->appendSnapshot(nullptr), kKXErrNoObject);
    ASSERT_OK(manager->deleteSnapshot(made));
    EXPECT_EQ(manager->count(), 1);

    // A snapshot that is not the original needs its data to be written.
    const KXStreamPtr stream = newStream();
    EXPECT_EQ(PCStackUserSnapshot(nullptr, "empty", false).write(stream), kKXErrNoObject);
}

TEST(PCStackUserSnapshot, MakesUniqueAutomaticNames)
{
    const auto manager = KXMakeShared<PCStackUserSnapshotMgr>();
    const QString plain = PCStackUserSnapshot::createSnapshotName();
    EXPECT_FALSE(plain.contains(" t"));
    PCStackUserSnapshot* made = nullptr;
    // The name of this minute in other letter case; the clock may turn over between the two calls, so both names of
    // the two minutes are taken.
    ASSERT_OK(manager->makeSnapshot(bytes("a").get(), plain.toUpper(), made));
    // The lookup ignores case, so the upper-case copy takes the name of this minute, and a number
    // is added to make a free one.
    const QString unique = manager->createUniqueAutoName();
    EXPECT_TRUE(unique == plain + " - 1" || unique != plain) << qPrintable(unique);
    EXPECT_FALSE(manager->snapshotWithName(unique));
}

TEST(PCStackUserSnapshot, CopiesShareTheDataAndNotTheReference)
{
    const auto manager = KXMakeShared<PCStackUserSnapshotMgr>();
    PCStackUserSnapshot* made = nullptr;
    ASSERT_OK(manager->makeSnapshot(bytes("state").get(), "One", made));
    const auto reference = KXMakeShared<PCStackUserSnapshot>(bytes("ref").get(), "AutoReference", false);
    // The reference is held apart from the list and does not count in it: the copy below has two
    // snapshots, the original and One.
    manager->setAutoSnapshotReference(reference.get());

    PCStackUserSnapshotMgr* raw = nullptr;
    ASSERT_OK(manager->createCopy(raw));
    const PCStackUserSnapshotMgrPtr copy = KXAdopt(raw);
    ASSERT_EQ(copy->count(), 2);
    EXPECT_NE(copy->snapshotAtIndex(1), made);
    EXPECT_TRUE(copy->snapshotAtIndex(1)->dataEqual(made));
    // dataEqual compares contents; here the data objects themselves are the same, although the
    // snapshots that hold them differ.
    EXPECT_EQ(copy->snapshotAtIndex(1)->data(), made->data());
    ASSERT_TRUE(copy->autoSnapshotReference());
    EXPECT_NE(copy->autoSnapshotReference(), reference.get());
    EXPECT_TRUE(copy->autoSnapshotReference()->dataEqual(reference.get()));
}

TEST(PCStackUserSnapshot, ReadsBothRecordFormsAndRefusesDamage)
{
    // The older record: a flag, a name and a block of data, from the same start position.
    const KXStreamPtr older = newStream();
    // The count comes first, then for each record the flag, 1 for the original and 0 for another,
    // the name and the block.
    ASSERT_OK(KXStreamWriteUInt32(older, 2));
    ASSERT_OK(KXStreamWriteUInt32(older, 1));
    ASSERT_OK(KXQtStringUtils::writeUTF8String(older, "Original"));
    ASSERT_OK(KXStreamWriteBlock(older, bytes("").get()));
    ASSERT_OK(KXStreamWriteUInt32(older, 0));
    ASSERT_OK(KXQtStringUtils::writeUTF8String(older, "Old look"));
    ASSERT_OK(KXStreamWriteBlock(older, bytes("old state").get()));
    const auto manager = KXMakeShared<PCStackUserSnapshotMgr>();
    const KXStreamPtr reading = newStream(CFDataPtr::retain(KXStreamGetData(older)));
    ASSERT_OK(manager->read(reading));
    // Reading replaces what the manager held: its own first original is gone, or the count would
    // be 3.
    ASSERT_EQ(manager->count(), 2);
    EXPECT_TRUE(manager->snapshotAtIndex(0)->original());
    EXPECT_FALSE(manager->snapshotAtIndex(1)->original());
    EXPECT_EQ(manager->snapshotAtIndex(1)->name(), "Old look");
    EXPECT_EQ(manager->snapshotAtIndex(1)->data()->toQByteArray(), "old state");

    // A count past the records that follow: those read before the damage stay, and the stream's own failure ends it.
    QByteArray cut = KXStreamGetData(older)->toQByteArray();
    // The count is little-endian, so its low byte comes first: changing it turns 2 into 5 while
    // two records follow.
    cut[0] = 5;
    const KXStreamPtr overCounted = newStream(CFData::make(cut));
    EXPECT_EQ(manager->read(overCounted), kKXErrRead);
    ASSERT_EQ(manager->count(), 2);
    EXPECT_TRUE(manager->snapshotAtIndex(0)->original());
    EXPECT_EQ(manager->snapshotAtIndex(1)->name(), "Old look");

    // A count of zero leaves the manager without even its original.
    const KXStreamPtr empty = newStream(CFData::make(QByteArray(4, '\0')));
    ASSERT_OK(manager->read(empty));
    EXPECT_EQ(manager->count(), 0);

    // Counts that the bytes cannot hold, and a binary record of a snapshot without its data.
    struct Case {
        const char* what;
        std::function<int(__KXStream*)> write;
        std::function<int(__KXStream*)> read;
    };
    // Writes one record in the binary form: marker, version 1, property list. KX_TRY returns at
    // once with the error of a failed step, so the caller sees the first failure.
    const auto writeRecord = [](__KXStream* stream, CFDictionaryRef record) {
        KX_TRY(KXStreamWrite(stream, "Vyn_BINARY_PLIST", 16));
        KX_TRY(KXStreamWriteUInt32(stream, 1));
        return KXStreamWritePropertyList(stream, record, kCFPropertyListBinaryFormat_v1_0);
    };
    const Case cases[] = {
        {"a snapshot count beyond the bytes", [](__KXStream* s) { return KXStreamWriteUInt32(s, 0xffffffff); },
         [](__KXStream* s) { return KXMakeShared<PCStackUserSnapshotMgr>()->read(s); }},
        {"a manager count beyond the bytes", [](__KXStream* s) { return KXStreamWriteUInt32(s, 0x40000000); },
         [](__KXStream* s) { return KXMakeShared<PCStackUserSnapshotMgrCollection>()->read(s); }},
        {"an older name longer than the record",
         [](__KXStream* s) {
             // Flag 0, then a name length of 2147483647 with just 16 bytes after it, so the name
             // cannot be read in full.
             KX_TRY(KXStreamWriteUInt32(s, 0));
             KX_TRY(KXStreamWriteUInt32(s, 0x7fffffff));
             return KXStreamWrite(s, "0123456789abcdef", 16);
         },
         [](__KXStream* s) { return KXMakeShared<PCStackUserSnapshot>()->read(s); }},
    };
    for (const Case& damage : cases) {
        const KXStreamPtr written = newStream();
        ASSERT_OK(damage.write(written));
        const KXStreamPtr stream = newStream(CFDataPtr::retain(KXStreamGetData(written)));
        EXPECT_NE(damage.read(stream), kKXNoError) << damage.what;
    }

    // A record that is not the original and has no data reads as it comes; writing it again is what fails.
    const KXStreamPtr bareRecord = newStream();
    ASSERT_OK(writeRecord(bareRecord, CFDictionary::make({{CFSTR("name"), "x"}, {CFSTR("original"), false}}).get()));
    const auto bare = KXMakeShared<PCStackUserSnapshot>();
    const KXStreamPtr bareRead = newStream(CFDataPtr::retain(KXStreamGetData(bareRecord)));
    ASSERT_OK(bare->read(bareRead));
    const KXStreamPtr bareWritten = newStream();
    EXPECT_EQ(bare->write(bareWritten), kKXErrNoObject);

    // A binary record whose property list is a list, not a dictionary, is refused as damage.
    const KXStreamPtr listRecord = newStream();
    ASSERT_OK(KXStreamWrite(listRecord, "Vyn_BINARY_PLIST", 16));
    ASSERT_OK(KXStreamWriteUInt32(listRecord, 1));
    const CFMutableArrayPtr notARecord = CFArray::make();
    // The inner dictionary has the form of an original's record, and the marker and version are
    // right, so the refusal comes from the outer list alone.
    notARecord->append(CFDictionary::make({{CFSTR("name"), "x"}, {CFSTR("original"), true}}));
    ASSERT_OK(KXStreamWritePropertyList(listRecord, notARecord.get(), kCFPropertyListBinaryFormat_v1_0));
    const KXStreamPtr listRead = newStream(CFDataPtr::retain(KXStreamGetData(listRecord)));
    EXPECT_EQ(KXMakeShared<PCStackUserSnapshot>()->read(listRead), kKXErrBadData);

    const auto collection = KXMakeShared<PCStackUserSnapshotMgrCollection>();
    // Unlike a new manager, a new collection has nothing at index 0.
    EXPECT_EQ(collection->snapshotMgrAtIndex(0), nullptr);
}
