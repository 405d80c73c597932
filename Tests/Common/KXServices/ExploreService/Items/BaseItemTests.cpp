/*
 * Checks that explore items survive being written to a binary catalog record and read back, and
 * that damaged records are refused. The other tests cover change hints, paths, text search,
 * copies, flag names and locking, and the last one reads binary JSON without an item. Most tests
 * fill a new file item through its setters, turn it into bytes and read those into a second item,
 * so the two can be compared. Small helpers collect an item's hints and build record headers by
 * hand. Where hints are tested the order of calls matters, because setChanged(false) clears what
 * earlier setters raised.
 */
#include "Common/KXServices/ExploreService/Items/KXExploreBinaryJson.h"
#include "Common/KXServices/ExploreService/Items/KXExploreFile.h"
#include "Common/KXServices/ExploreService/Items/KXExploreFolder.h"
#include "Common/KXServices/ExploreService/Items/KXExploreItemLocker.h"
#include "Common/KXServices/ExploreService/Items/KXExploreStack.h"
#include "Platform/Foundation/CFData.h"
#include "Tests/Support/TestSupport.h"

#include <QDataStream>
#include <QJsonDocument>
#include <QJsonObject>

#include <thread>

namespace {

// The pointer adopts the reference the new object starts with instead of adding one, so the count
// is 1. The locker test relies on this when it expects 2 and then 1.
KXSharedPtrCpp<KXExploreFile> makeFile()
{
    return KXSharedPtrCpp<KXExploreFile>::adopt(new KXExploreFile);
}

std::vector<KXExploreServiceChangeHint> hintsOf(KXExploreBaseItem& item)
{
    std::vector<KXExploreServiceChangeHint> hints;
    item.getChangeHints(hints);
    return hints;
}

// Folds the hints into one mask, so comparing it with a single constant also shows that no other
// kind was raised. The number of hints and their keys are lost; a test that needs those calls
// hintsOf.
int hintBits(KXExploreBaseItem& item)
{
    int bits = 0;
    for (const auto& hint : hintsOf(item))
        bits |= hint.hint;
    return bits;
}

// QDataStream writes big-endian by default, so 0xF6B1 becomes 00 00 f6 b1. The three values give
// the 12 bytes that come before a record's first field.
QByteArray header(int magic, int version, int type)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << qint32(magic) << qint32(version) << qint32(type);
    return bytes;
}

} // namespace

TEST(CatalogRecord, NewFileWritesItsAlwaysWrittenFields)
{
    const QByteArray record = makeFile()->toByteArray();
    // The 62 bytes are the 12-byte header, two fields of 5 bytes (a 4-byte tag and a 1-byte value)
    // and five of 8 bytes (a tag and a 4-byte value): 12 + 10 + 40. A field added to those a new
    // item writes changes both this number and the hex below.
    EXPECT_EQ(record.size(), 62);
    EXPECT_EQ(record.toHex(), QByteArray("0000f6b1000000010000000"
                                         "0"
                                         "000003f500"
                                         "000003f700000001"
                                         "000003fa00000000"
                                         "000003fc00000000"
                                         "0000040000000000"
                                         "0000040400000000"
                                         "0000040700"));
}

TEST(CatalogRecord, HeaderChecks)
{
    // One whole field, a 4-byte tag and a 1-byte value. With it a record has 17 bytes, enough to
    // get past the length check and reach the checks of magic and version.
    const QByteArray body = QByteArray::fromHex("000003f501");
    // The item takes the header's record version before the header is checked, so a refused record leaves its
    // version in the item too; a version field cut short reads as zero.
    struct Case {
        const char* name;
        QByteArray record;
        int status;
        int version;
    };
    // The order of the checks shows in the cases: a wrong magic with no field after it is reported
    // as short, so length is tested before magic. The last case keeps 7 bytes, the whole magic and
    // 3 of the version's 4 bytes, hence version 0.
    const Case cases[] = {
        {"version 0 is accepted", header(0xF6B1, 0, 4) + body, 0, 0},
        {"version 2", header(0xF6B1, 2, 4) + body, kKXErrRecordVersion, 2},
        {"magic", header(0x1234, 1, 4) + body, kKXErrRecordMagic, 1},
        {"only a header", header(0xF6B1, 1, 4), kKXErrRecordShort, 1},
        {"bad magic and only a header", header(0x1234, 1, 4), kKXErrRecordShort, 1},
        {"less than a header", header(0xF6B1, 1, 4).left(7), kKXErrRecordShort, 0},
    };
    for (const Case& test : cases) {
        // Starts as a type that no case expects, so the check below fails if checkHeader leaves
        // the argument untouched when it refuses a record.
        ExploreItemType type = kExploreItemTypeFolder;
        EXPECT_EQ(KXExploreBaseItem::checkHeader(test.record.constData(), test.record.size(), type), test.status)
            << test.name;
        EXPECT_EQ(type, test.status ? kExploreItemTypeUnknown : kExploreItemTypeFile) << test.name;
        // A new item for each case, with version 1 to begin with, so a 2 or 0 found afterwards was
        // taken from the record.
        auto item = makeFile();
        EXPECT_EQ(item->fromByteArray(test.record.constData(), test.record.size()), test.status) << test.name;
        EXPECT_EQ(item->recordVersion(), test.version) << test.name;
    }
    // No bytes behind a length: refused before anything is read from them.
    ExploreItemType none = kExploreItemTypeFolder;
    EXPECT_EQ(KXExploreBaseItem::checkHeader(nullptr, 20, none), kKXErrBadParam);
    EXPECT_EQ(none, kExploreItemTypeUnknown);
    EXPECT_EQ(makeFile()->fromByteArray(nullptr, 20), kKXErrBadParam);
    // The item keeps the header's record version.
    const QByteArray zero = header(0xF6B1, 0, 4) + body;
    auto read = makeFile();
    EXPECT_EQ(read->recordVersion(), 1);
    ASSERT_OK(read->fromByteArray(zero.constData(), zero.size()));
    EXPECT_EQ(read->recordVersion(), 0);
}

// The JSON form names the types of its list; a later type, such as a stack's, is named as unknown rather than read
// past the list's end.
TEST(BaseItem, TheJsonFormNamesOnlyTheTypesOfItsList)
{
    struct Case {
        const char* name;
        KXSharedPtrCpp<KXExploreBaseItem> item;
        const char* type;
    };
    const Case cases[] = {
        {"folder", KXAdopt<KXExploreBaseItem>(new KXExploreFolder), "Folder"},
        {"stack", KXAdopt<KXExploreBaseItem>(new KXExploreStack), "Unknown"},
    };
    for (const Case& test : cases) {
        // Parsing the text also checks that it is JSON: text that does not parse gives an empty
        // object, whose "Type" is an empty string and matches neither case.
        const QJsonObject json
            = QJsonDocument::fromJson(test.item->show(KXExploreBaseItem::kShowJson).toUtf8()).object();
        EXPECT_EQ(json["Type"].toString(), test.type) << test.name;
    }
}

TEST(CatalogRecord, RoundTripsEveryBaseField)
{
    auto item = makeFile();
    item->setName("IMG_1.jpg");
    item->setPath(KXQtPath("/photos/IMG_1.jpg", false, 7));
    item->setCreationDate(QDateTime(QDate(2020, 5, 6), QTime(7, 8, 9), Qt::UTC));
    item->setFileModificationDate(QDateTime(QDate(2021, 1, 1), QTime(0, 0), Qt::UTC));
    item->setCatalogDate(QDateTime(QDate(2022, 2, 2), QTime(2, 2), Qt::UTC));
    // The length is given because the key holds a zero byte. Without it the string would end at
    // "FOLD", and the test would not show that keys are stored by length.
    item->setParent(KXExploreKey(std::string("FOLD\0\1", 6), KXExploreKey::kOriginExploreService));
    // 5 << 32 does not fit in 32 bits; a size cut to its low half would come back as 0.
    item->setSize(qint64(5) << 32);
    item->setExists(true);
    item->setSearchText("Extra");
    const QByteArray token("bookmark");
    // CFDataCreate returns a reference the caller owns, and adopt takes it over without retaining
    // again, so it is released once.
    const CFDataPtr tokenData = CFDataPtr::adopt(CFDataCreate(nullptr, token.data(), token.size()));
    item->setSecurityToken(tokenData);
    item->setGuid("guid-1");
    item->setAlternateName("Alt");
    item->setDisplayColor("Red");
    item->setNdeSettings(kKXExploreSettingsDevelop | kKXExploreSettingsCrop);
    item->setCloudConnect(kKXCloudConnectStateSynced);
    item->setCloudConnectRoot(true);
    item->setCloudConnectClientGuid("client");
    item->setCloudConnectObject(true);
    item->setCloudConnectRefCount(3);
    item->setCloudConnectPolicy(kKXCloudConnectPolicyOriginal);
    item->addPublishData({"id1", KXExplorePublishData::PublishService(2), "http://x/1",
                          QDateTime(QDate(2023, 3, 3), QTime(3, 3), Qt::UTC)});
    item->setBlurhash("LEHV6n");
    item->setGuidLocked(true);
    item->setRenderAttempts(2);
    item->setSortOrder(4);
    item->setSortOrderAscending(true);
    item->setSortFoldersAtTop(true);
    item->setVersion(3);

    const QByteArray record = item->toByteArray();
    auto read = makeFile();
    ASSERT_OK(read->fromByteArray(record.constData(), record.size()));
    // Comparing the bytes covers every field the record carries, including those with no check of
    // their own below. The single checks guard against a value that is written and read wrongly in
    // the same way.
    EXPECT_EQ(read->toByteArray(), record);
    EXPECT_EQ(read->name(), "IMG_1.jpg");
    EXPECT_EQ(read->path().volumeID(), 7u);
    EXPECT_EQ(read->creationDate(), item->creationDate());
    EXPECT_EQ(read->creationDate().timeSpec(), Qt::UTC);
    // A time with an offset is stored as its moment in UTC: 07:08:09 at 3600 seconds ahead comes
    // back as 06:08:09 UTC.
    auto zoned = makeFile();
    zoned->setCreationDate(QDateTime(QDate(2020, 5, 6), QTime(7, 8, 9), Qt::OffsetFromUTC, 3600));
    const QByteArray zonedRecord = zoned->toByteArray();
    // This reads a second record into an item that is already filled. The checks below still
    // expect the first record's size, token, publish data and sort order, so reading must leave
    // alone the fields that a record does not carry.
    ASSERT_OK(read->fromByteArray(zonedRecord.constData(), zonedRecord.size()));
    EXPECT_EQ(read->creationDate(), QDateTime(QDate(2020, 5, 6), QTime(6, 8, 9), Qt::UTC));
    EXPECT_EQ(read->creationDate().timeSpec(), Qt::UTC);
    EXPECT_EQ(read->size(), qint64(5) << 32);
    EXPECT_EQ(read->data(kExploreColumnSize, 0).toLongLong(), qint64(5) << 32);
    EXPECT_FALSE(read->data(11, 0).isValid());
    // The token is compared by its bytes, since the one read from the record is a new object.
    // fromRawData does not copy, so the view is valid only while the item keeps its token.
    EXPECT_EQ(QByteArray::fromRawData(reinterpret_cast<const char*>(CFDataGetBytePtr(read->securityToken())),
                                      CFDataGetLength(read->securityToken())),
              token);
    std::vector<KXExplorePublishData> published;
    EXPECT_TRUE(read->getPublishData(published));
    ASSERT_EQ(published.size(), 1u);
    EXPECT_EQ(published[0].url, "http://x/1");
    int order = 0;
    EXPECT_TRUE(read->sortOrder(order));
    EXPECT_EQ(order, 4);
    EXPECT_EQ(read->searchableText(), "/photos/img_1.jpgimg_1.jpgextra");
    // Filling an item from a record does not count as an edit.
    EXPECT_FALSE(read->isChanged());
}

TEST(CatalogRecord, EveryCutOfARecordFails)
{
    auto item = makeFile();
    item->setName("name");
    item->setPath(KXQtPath("/a/b.jpg"));
    item->setParent(KXExploreKey(std::string("FOLDabc"), KXExploreKey::kOriginExploreService));
    item->setGuid("g");
    item->addPublishData({"id", KXExplorePublishData::PublishService(1), {}, {}});
    const QByteArray record = item->toByteArray();
    // A cut between two fields leaves a shorter record that is well formed; every other cut fails, where reading on
    // would hand back the damaged record as a sound item whose cut value is zero or empty.
    int accepted = 0;
    // Starts at 12, so every cut keeps the whole header and any failure comes from the fields.
    for (qsizetype size = 12; size < record.size(); ++size) {
        const QByteArray cut = record.left(size);
        auto read = makeFile();
        if (read->fromByteArray(cut.constData(), cut.size()) == 0)
            ++accepted;
    }
    // A record of n whole fields has n - 1 cuts that fall between two of them, and a bare header
    // is refused. The limit of 13 thus allows for up to 14 fields; a record given more may need a
    // higher limit.
    EXPECT_LE(accepted, 13);
    // Two cuts that must fail inside a value: one byte before the end, and at 34 bytes, which
    // counts the 12-byte header, a 5-byte field, an 8-byte field, the next 4-byte tag and 5 bytes
    // of what follows it.
    for (const qsizetype size : {record.size() - 1, qsizetype(12 + 5 + 8 + 4 + 5)}) {
        const QByteArray cut = record.left(size);
        EXPECT_EQ(makeFile()->fromByteArray(cut.constData(), cut.size()), kKXErrRecordShort) << size;
    }
}

TEST(BaseItem, SettersRaiseTheirHints)
{
    auto item = makeFile();
    item->setName("a");
    // Giving a name to an item that had none is not a rename, so it raises no hint.
    EXPECT_FALSE(item->nameChanged());
    EXPECT_EQ(hintBits(*item), 0);
    item->setChanged(false);
    const QDateTime stamp = item->creationDate();
    // Setting the name it already has must leave the item unchanged; otherwise each repeated set
    // would look like an edit.
    item->setName("a");
    EXPECT_FALSE(item->isChanged());
    item->setName("b");
    EXPECT_TRUE(item->nameChanged());
    EXPECT_EQ(hintBits(*item), kExploreHintNameChanged);
    // Clears the hints as well as the changed mark, which keeps each step below apart from the one
    // before. The creation date must not move with a rename or this reset.
    item->setChanged(false);
    EXPECT_TRUE(hintsOf(*item).empty());
    EXPECT_EQ(item->creationDate(), stamp);

    const KXExploreKey parent(std::string("FOLDp"), KXExploreKey::kOriginExploreService);
    item->setParent(parent);
    EXPECT_EQ(hintBits(*item), kExploreHintAddedToFolder);
    item->setChanged(false);
    item->setParent(KXExploreKey());
    // The full hint is needed here, not just its bits: the item's parent is already empty, so the
    // hint's key is what still tells which folder it left.
    auto hints = hintsOf(*item);
    ASSERT_EQ(hints.size(), 1u);
    EXPECT_EQ(hints[0].hint, kExploreHintRemovedFromFolder);
    EXPECT_EQ(hints[0].key, parent);
    EXPECT_TRUE(item->parentEmpty());

    item->setChanged(false);
    // The count stops at 0 instead of going negative, yet the call still marks the item as
    // changed.
    item->decrementCloudConnectRefCount();
    EXPECT_EQ(item->cloudConnectRefCount(), 0);
    EXPECT_TRUE(item->isChanged());
    // With no sort order set, sortOrder returns false and leaves the caller's variable alone, so
    // callers must look at the result before using the value.
    int order = 99;
    EXPECT_FALSE(makeFile()->sortOrder(order));
    EXPECT_EQ(order, 99);
}

TEST(BaseItem, GivesBackThePathAsItWasSet)
{
    const QByteArray bytes("bookmark");
    // Two tokens with equal bytes but separate objects. The checks below compare pointers, which
    // tells whether the path's token or the item's was returned.
    const CFDataPtr pathToken = CFDataPtr::adopt(CFDataCreate(nullptr, bytes.data(), bytes.size()));
    const CFDataPtr itemToken = CFDataPtr::adopt(CFDataCreate(nullptr, bytes.data(), bytes.size()));
    KXQtPath edited("/photos/a.jpg", false, 0);
    edited.replace(0, int(edited.length()), "/photos/"); // a text that a new path would lose its "/" from
    // hasVolume is kept apart from volume because an ID of 0 that was set differs from no ID: the
    // first two cases both report volumeID() 0, but only the second says it has one.
    struct Case {
        KXQtPath path;
        bool folder;
        bool hasVolume;
        uint volume;
    };
    const Case cases[] = {
        {KXQtPath("/photos/a.jpg"), false, false, 0},
        {KXQtPath("/photos", true, 0), true, true, 0},
        {KXQtPath("C:", true), true, false, 0},
        {edited, false, true, 0},
    };
    for (const Case& c : cases) {
        auto item = makeFile();
        KXQtPath given = c.path;
        given.setSecurityToken(pathToken);
        item->setPath(given);
        const KXQtPath path = item->path();
        EXPECT_EQ(path.path(), c.path.path());
        EXPECT_EQ(path.isFolder(), c.folder) << c.path.path().toStdString();
        EXPECT_EQ(path.volumeIDEmpty(), !c.hasVolume) << c.path.path().toStdString();
        EXPECT_EQ(path.volumeID(), c.volume);
        // The path's own token, until the item has one of its own; a copy takes the path's.
        EXPECT_EQ(path.securityToken(), pathToken.get());
        // The copy has to be made before the item gets a token of its own, since from then on the
        // item's path reports that one.
        auto copy = makeFile();
        ASSERT_OK(item->copy(copy.get()));
        EXPECT_EQ(copy->path().securityToken(), pathToken.get());
        item->setSecurityToken(itemToken);
        EXPECT_EQ(item->path().securityToken(), itemToken.get());
        // A path read from a record has its text made again as a new path's.
        const QByteArray record = item->toByteArray();
        auto read = makeFile();
        ASSERT_OK(read->fromByteArray(record.constData(), record.size()));
        // setPath keeps the text as given, while reading a record builds a new path from it. For
        // the edited case the item returns "/photos/", but the path read back has lost the final
        // "/".
        EXPECT_EQ(read->path().path(), KXQtPath(c.path.path(), c.folder).path());
        EXPECT_EQ(read->path().isFolder(), c.folder);
    }
}

// The searched text is the path, the name and the search text, lower-cased and joined with nothing
// between them, so "JPGimg" matches where the path ends and the name begins. The matching-case
// operator compares with that lower-cased text, so a term in the original capitals fails. The Σ
// case ends the text, where Greek also has the final form ς, and a search for σ must still find
// it.
TEST(BaseItem, SearchesItsLowerCasedPathNameAndSearchText)
{
    struct Case {
        const char* path;
        const char* name;
        const char* extra;
        const char* term;
        KXExploreSearchOperator op;
        bool expected;
    };
    const Case cases[] = {
        {"/Photos/IMG_1.JPG", "IMG_1.JPG", "Extra", "photos/IMG", kSearchOpContains, true},
        {"/Photos/IMG_1.JPG", "IMG_1.JPG", "Extra", "JPGimg", kSearchOpContains, true}, // across the path and name
        {"/Photos/IMG_1.JPG", "IMG_1.JPG", "Extra", "/photos/img_1.jpgimg_1.jpgextra", kSearchOpIsMatchingCase, true},
        {"/Photos/IMG_1.JPG", "IMG_1.JPG", "Extra", "/Photos/IMG_1.JPGIMG_1.JPGExtra", kSearchOpIsMatchingCase, false},
        {"/Photos/IMG_1.JPG", "IMG_1.JPG", "", "extra", kSearchOpDoesNotContain, true},
        {"/Photos/IMG_1.JPG", "IMG_1.JPG", "", "/PHOTOS", kSearchOpStartsWith, true},
        {"/Été/Ærø.jpg", "Ærø.jpg", "ÖL", "/été/ærø.jpgærø.jpgöl", kSearchOpIsMatchingCase, true},
        {"/Été/Ærø.jpg", "Ærø.jpg", "ÖL", "RØ.JPGæ", kSearchOpContains, true},
        {"/photos/a.jpg", "a.jpg", "Σ", "σ", kSearchOpEndsWith, true},
        {"", "", "", "", kSearchOpIsEmpty, true},
    };
    for (const Case& c : cases) {
        auto item = makeFile();
        item->setPath(KXQtPath(QString::fromUtf8(c.path)));
        item->setName(QString::fromUtf8(c.name));
        // An empty extra leaves the search text never set, so those cases also cover an item
        // without one.
        if (*c.extra)
            item->setSearchText(QString::fromUtf8(c.extra));
        const QString term = QString::fromUtf8(c.term);
        // Starts as true so that the check for false shows searchText wrote to it.
        bool stop = true;
        EXPECT_EQ(item->searchText(term, c.op, stop), c.expected) << c.term;
        EXPECT_FALSE(stop);
        // searchText must give the same answer as comparing the term with the whole searchable
        // text, however it gets there.
        EXPECT_EQ(item->searchText(term, c.op, stop), KXExploreCompareText(term, item->searchableText(), c.op));
    }
}

TEST(BaseItem, CreateCopyHasNoHintsAndTheSourcesDate)
{
    auto item = makeFile();
    item->setName("n");
    item->setPath(KXQtPath("/x/n.jpg"));
    item->setSize(10);
    // A date far in the past, so a copy stamped with the current time would be noticed.
    item->setModificationDate(QDateTime(QDate(2001, 1, 1), QTime(1, 1), Qt::UTC));
    // Clears the source's own hints first; the copy must then have none either, although its
    // fields have just been filled in.
    item->setChanged(false);
    KXSharedPtrCpp<KXExploreBaseItem> copy;
    ASSERT_OK(item->createCopy(copy.outRef()));
    EXPECT_TRUE(hintsOf(*copy).empty());
    QDateTime date;
    copy->getModificationDate(date);
    EXPECT_EQ(date, QDateTime(QDate(2001, 1, 1), QTime(1, 1), Qt::UTC));
    EXPECT_EQ(copy->toByteArray(), item->toByteArray());
}

TEST(BaseItem, ShowFlagsNamesTheBits)
{
    // 0x408 is 0x400 and 0x8, and each of the two names is written with a space before it. Bit 1
    // has no name and gives an empty string, while 2 gives its name without the space.
    EXPECT_EQ(KXExploreBaseItem::showFlags(0x408), " kKXExploreSettingsDevelop kKXExploreSettingsSkyvane");
    EXPECT_EQ(KXExploreBaseItem::showFlags(1), "");
    EXPECT_EQ(KXExploreBaseItem::showFlags(2), "kKXExploreSettingsNone");
}

TEST(ItemLocker, HoldsTheItemUntilUnlocked)
{
    auto item = makeFile();
    // A locker may be made for no item, and must also be destroyed without trouble when the test
    // ends.
    KXExploreItemLocker empty(nullptr);
    auto locker = std::make_unique<KXExploreItemLocker>(item.get());
    locker->lock();
    // One reference is the test's pointer and the other the locker's, which keeps the item alive
    // while it is locked. The null locker adds none.
    EXPECT_EQ(item->RefCount(), 2);
    std::atomic<bool> entered = false;
    std::thread other([&] {
        // The second locker is expected to wait inside its constructor, so entered turns true only
        // after the first one lets go. The flag is atomic because both threads use it.
        KXExploreItemLocker second(item.get());
        entered = true;
    });
    std::this_thread::yield();
    EXPECT_FALSE(entered);
    // One unlock() must be enough although lock() was also called on the locker. It has to come
    // before join(), or each thread would wait for the other.
    locker->unlock();
    other.join();
    EXPECT_TRUE(entered);
    locker.reset();
    // Back to the test's own reference: the second locker went when its thread ended, and the
    // first with reset().
    EXPECT_EQ(item->RefCount(), 1);
}

// Binary JSON whose root claims more bytes than there are reads as no document: near 4 GB the claim wraps round in
// the reader's own check. Documents that fit still read back.
TEST(BinaryJson, ARootLargerThanItsBytesIsNoDocument)
{
    // The sizes are little-endian, so these are 0xFFFFFFFF, 0xFFFFFFF9 and 64. Only 20 bytes
    // follow the first 8, so all three claim too much. In 32-bit arithmetic 0xFFFFFFF9 + 8 wraps
    // to 1, which would pass a plain comparison with the 28 bytes present.
    for (const char* root : {"ffffffff", "f9ffffff", "40000000"}) {
        SCOPED_TRACE(root);
        const QByteArray bytes
            = QByteArray::fromHex(QByteArray("71626a73 01000000 ") + root + " 01000000 00000000 00000000 00000000");
        EXPECT_TRUE(KXExploreBinaryJson::fromBinary(bytes).isNull());
    }
    const QJsonDocument document(QJsonObject {{"k", 1}});
    EXPECT_EQ(KXExploreBinaryJson::fromBinary(KXExploreBinaryJson::toBinary(document)), document);
}
