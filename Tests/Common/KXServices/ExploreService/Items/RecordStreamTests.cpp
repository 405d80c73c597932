/*
 * Pins down the byte layout of KXExplorePersistableStream records and of KXExploreKey, and what
 * each reader does with damaged bytes. Most record tests write values into one stream, take its
 * bytes() and read them through a second; a tagged write needs readNextTag before its read, while
 * writeValue puts no tag and is read directly. Payloads carry no type, so reads must follow the
 * order and types of the writes. Running short sets kKXErrRecordShort, which stays for later
 * reads. Keys are also sent through a plain QDataStream, whose results differ from the record
 * stream's for an unknown layout. The last tests hold the in-place and shared readers to the
 * behaviour of the ordinary ones.
 */
#include "Common/KXServices/ExploreService/Items/KXExploreKey.h"
#include "Common/KXServices/ExploreService/Items/KXExploreKeyFactory.h"
#include "Common/KXServices/ExploreService/Items/KXExplorePersistableStream.h"
#include "Common/KXServices/ExploreService/Items/Metadata/KXExploreMetadataFileContainer.h"
#include "Common/Utilities/KXQtPath.h"
#include "Platform/Foundation/CFString.h"
#include "Tests/Support/TestSupport.h"

#include <QCryptographicHash>

#include <QBuffer>
#include <QTimeZone>

#include <array>

namespace {

// Gives each case a fresh stream, so its bytes start at offset 0 with nothing left from an earlier
// case. The copy goes by length, so zero bytes inside the record survive.
QByteArray written(const std::function<void(KXExplorePersistableStream&)>& write)
{
    KXExplorePersistableStream stream;
    write(stream);
    return QByteArray::fromStdString(stream.bytes());
}

// Converts by length, not up to the first zero byte. That matters here because nearly every record
// in these tests starts with or contains 00.
std::string bytesOf(const QByteArray& bytes)
{
    return bytes.toStdString();
}

} // namespace

// Compares exact bytes instead of reading back, because a round trip would still pass if writer
// and reader changed their layout together and records already stored became unreadable.
TEST(RecordStream, WritesTheFixedByteForms)
{
    struct Case {
        const char* name;
        std::function<void(KXExplorePersistableStream&)> write;
        const char* hex;
    };
    const std::array<float, 2> floats {1.0f, 2.0f};
    // Each tagged form starts with the tag as a big-endian 32-bit number: 5001 is 00001389. A
    // float is widened to eight bytes, so 1.5 gives 3ff8000000000000. A null string has length
    // ffffffff and an empty one 00000000, which keeps them apart, but a null QByteArray is written
    // with length 0. The float array has an eight-byte count, a four-byte block length and then
    // raw little-endian floats, so 1.0 is 0000803f there.
    const Case cases[] = {
        {"int32", [](auto& s) { s.write(5001, qint32(3)); }, "0000138900000003"},
        {"bool", [](auto& s) { s.write(5054, true); }, "000013be01"},
        {"float as double", [](auto& s) { s.write(5063, 1.5f); }, "000013c73ff8000000000000"},
        {"size",
         [](auto& s) {
             s.write(5017, _KXSize {3, 4});
         },
         "000013990000000300000004"},
        {"null string", [](auto& s) { s.write(1001, QString()); }, "000003e9ffffffff"},
        {"empty string", [](auto& s) { s.write(1001, QString("")); }, "000003e900000000"},
        {"empty blob", [](auto& s) { s.write(1019, QByteArray()); }, "000003fb00000000"},
        {"writeInt32", [](auto& s) { s.writeInt32(5001, -1); }, "00001389ffffffff"},
        {"writeBlob", [](auto& s) { s.writeBlob(9002, QByteArray("ab")); }, "0000232a000000026162"},
        {"writeStringIntMap",
         [](auto& s) {
             // The pairs are given as b, a and come out as a, b, since a QMap iterates in key
             // order. Each key is a byte length followed by UTF-16, so "a" is 00000002 0061, and
             // its int follows directly.
             s.writeStringIntMap(11002, {{"b", 2}, {"a", 1}});
         },
         "00002afa000000020000000200610000000100000002006200000002"},
        {"untagged writeKeyList", [](auto& s) { s.writeKeyList(std::vector<KXExploreKey>()); }, "00000000"},
        {"float array", [&](auto& s) { s.writeFloatArray(2014, floats); },
         "000007de"
         "0000000000000002"
         "00000008"
         "0000803f"
         "00000040"},
    };
    // Hex text makes a mismatch readable, and the case name in the message tells which form
    // changed.
    for (const Case& test : cases)
        EXPECT_EQ(written(test.write).toHex(), QByteArray(test.hex)) << test.name;
}

// Writes one value of each kind under tags 1 to 9, then reads them in the same order with a
// variable of the matching type.
TEST(RecordStream, ReadsBackEveryKind)
{
    // Local time on purpose: the read below has to bring it back as UTC and still name the same
    // instant.
    const QDateTime local(QDate(2024, 3, 1), QTime(12, 30), Qt::LocalTime);
    const QStringList list {"a", "b"};
    const QSet<QString> set {"x", "y"};
    // The length 7 is given explicitly because the text holds a zero byte, at which a plain C
    // string would end after "PICT". The 80 byte is not valid UTF-8 on its own, so a key passed
    // through text conversion would come back changed.
    const KXExploreKey key(std::string("PICT\0\x80z", 7), KXExploreKey::kOriginExploreService);
    const KXExploreKeySet keys {key, KXExploreKey(std::string("FOLD1"), KXExploreKey::kOriginExploreService)};
    const QMap<KXExploreKey, int> order {{key, 2}};
    const QMap<QString, int> named {{"g1", 1}, {"g2", 2}};

    KXExplorePersistableStream out;
    out.write(1, local);
    out.write(2, list);
    out.write(3, set);
    out.write(4, keys);
    out.write(5, order);
    out.write(6, named);
    // Bit 40 lies beyond 32 bits, so a value cut to an int on the way would read back as 0.
    out.write(7, qint64(1) << 40);
    out.write(8, std::pair<float, float>(72.5f, 300.f));
    out.write(9, QDate(2020, 1, 2));

    KXExplorePersistableStream in(out.bytes());
    int tag = 0;
    QDateTime date;
    QStringList readList;
    QSet<QString> readSet;
    KXExploreKeySet readKeys;
    QMap<KXExploreKey, int> readOrder;
    QMap<QString, int> readNamed;
    qint64 big = 0;
    std::pair<float, float> pair;
    QDate day;
    ASSERT_TRUE(in.readNextTag(tag));
    EXPECT_OK(in.readDateTimeUtc(date));
    EXPECT_EQ(date.timeSpec(), Qt::UTC);
    // QDateTime compares instants, so this holds although one side is UTC and the other local; the
    // time spec needs the separate check above.
    EXPECT_EQ(date, local);
    ASSERT_TRUE(in.readNextTag(tag));
    EXPECT_OK(in.read(readList));
    ASSERT_TRUE(in.readNextTag(tag));
    EXPECT_OK(in.read(readSet));
    ASSERT_TRUE(in.readNextTag(tag));
    EXPECT_OK(in.read(readKeys));
    ASSERT_TRUE(in.readNextTag(tag));
    EXPECT_OK(in.read(readOrder));
    ASSERT_TRUE(in.readNextTag(tag));
    EXPECT_OK(in.read(readNamed));
    ASSERT_TRUE(in.readNextTag(tag));
    EXPECT_OK(in.read(big));
    ASSERT_TRUE(in.readNextTag(tag));
    EXPECT_OK(in.read(pair));
    ASSERT_TRUE(in.readNextTag(tag));
    EXPECT_OK(in.read(day));
    // At the end of the bytes the tag loop stops with status still zero. That is how a caller
    // tells a complete record from one that was cut.
    EXPECT_FALSE(in.readNextTag(tag));
    EXPECT_OK(in.status());

    EXPECT_EQ(readList, list);
    EXPECT_EQ(readSet, set);
    EXPECT_EQ(readKeys, keys);
    EXPECT_EQ(readOrder, order);
    EXPECT_EQ(readNamed, named);
    EXPECT_EQ(big, qint64(1) << 40);
    EXPECT_EQ(pair, std::make_pair(72.5f, 300.f));
    EXPECT_EQ(day, QDate(2020, 1, 2));
}

// Neither an empty string nor an empty key comes back from a set: two members go in and one comes
// out, for both kinds of set.
TEST(RecordStream, SetsLeaveOutEmptyMembers)
{
    KXExplorePersistableStream out;
    out.writeValue(QSet<QString> {"", "kept"});
    out.writeValue(KXExploreKeySet {KXExploreKey(std::string(), KXExploreKey::kOriginUnknown),
                                    KXExploreKey(std::string("k"), KXExploreKey::kOriginUnknown)});
    KXExplorePersistableStream in(out.bytes());
    QSet<QString> texts;
    KXExploreKeySet keys;
    EXPECT_OK(in.read(texts));
    EXPECT_OK(in.read(keys));
    EXPECT_EQ(texts, QSet<QString> {"kept"});
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys.begin()->value(), "k");
}

// A string set's count and a float array's element count are signed. A set counted below 1 is empty; an array
// counted below 1 is within any place, so its block is read into it.
TEST(RecordStream, NegativeCountsReadAsTheyStand)
{
    // The bytes are a set count of -1, a float count of -1 in eight bytes, a block length of 8,
    // the floats 1.0 and 2.0, and then the int 7.
    KXExplorePersistableStream in(bytesOf(QByteArray::fromHex("ffffffff"
                                                              "ffffffffffffffff"
                                                              "00000008"
                                                              "0000803f00000040"
                                                              "00000007")));
    // Filled beforehand, so the check shows that a count below 1 empties the set and does not just
    // leave it alone.
    QSet<QString> texts {"old"};
    EXPECT_OK(in.readStringSet(texts));
    EXPECT_TRUE(texts.isEmpty());
    std::array<float, 4> place {};
    EXPECT_OK(in.readFloatArray(place));
    EXPECT_EQ(place[0], 1.0f);
    EXPECT_EQ(place[1], 2.0f);
    // Reading 7 here proves that the two reads before consumed exactly their own bytes, 4 and then
    // 20; any other amount would shift this value.
    qint32 after = 0;
    EXPECT_OK(in.read(after));
    EXPECT_EQ(after, 7);
}

TEST(RecordStream, CountsAndLengthsBeyondTheRecordFail)
{
    // A claimed count or length that the bytes can't hold fails at once, leaves the value empty, and fails every
    // read after it. A container's count is checked before room is made for it: a count near the int limit would
    // otherwise reserve more memory than there is.
    struct Case {
        const char* name;
        QByteArray bytes;
        // Returns nonzero when the read failed as the case expects. The cases that also test
        // isEmpty() turn a failure that left values behind into 0, so the loop reports it.
        std::function<int(KXExplorePersistableStream&)> read;
    };
    // Each input claims more than it holds or breaks a rule of its type. In "second string cut"
    // the first string is complete, yet the list must end up empty because the second claims 4
    // bytes and has 2. "odd string length" has enough bytes, but 3 can't be a whole number of
    // UTF-16 units. A map count of ffffffff fails, unlike a string set's, which reads as empty.
    const Case cases[] = {
        {"string list", QByteArray::fromHex("7fffffff00000000"),
         [](auto& s) {
             QStringList v;
             return s.read(v) && v.isEmpty() ? 1 : 0;
         }},
        {"second string cut", QByteArray::fromHex("00000002000000020061000000040062"),
         [](auto& s) {
             QStringList v;
             return s.read(v) && v.isEmpty() ? 1 : 0;
         }},
        {"key set", QByteArray::fromHex("0000000502000000010000000000"),
         [](auto& s) {
             KXExploreKeySet v;
             return s.read(v);
         }},
        {"key set count", QByteArray::fromHex("7fffffff02"),
         [](auto& s) {
             KXExploreKeySet v;
             return s.read(v);
         }},
        {"string set", QByteArray::fromHex("00000003000000020061"),
         [](auto& s) {
             QSet<QString> v;
             return s.read(v) && v.isEmpty() ? 1 : 0;
         }},
        {"string set count", QByteArray::fromHex("7fffffff00000000"),
         [](auto& s) {
             QSet<QString> v;
             return s.read(v);
         }},
        {"string length", QByteArray::fromHex("ffff0000"),
         [](auto& s) {
             QString v;
             return s.read(v);
         }},
        {"odd string length", QByteArray::fromHex("0000000300610062"),
         [](auto& s) {
             QString v;
             return s.read(v);
         }},
        {"blob length", QByteArray::fromHex("000000ff0102"),
         [](auto& s) {
             QByteArray v;
             return s.read(v);
         }},
        {"key length", QByteArray::fromHex("020000004000000000000000aa"),
         [](auto& s) {
             KXExploreKey v;
             return s.read(v);
         }},
        {"key layout", QByteArray::fromHex("07000000000000000000000000"),
         [](auto& s) {
             KXExploreKey v;
             return s.read(v);
         }},
        {"map count", QByteArray::fromHex("ffffffff"),
         [](auto& s) {
             QMap<QString, int> v;
             return s.read(v);
         }},
        {"float array bytes", QByteArray::fromHex("000000000000000400000010"),
         [](auto& s) {
             std::array<float, 4> v;
             return s.readFloatArray(v);
         }},
        {"date", QByteArray::fromHex("0000000000"),
         [](auto& s) {
             QDateTime v;
             return s.read(v);
         }},
        // The older form of an item's metadata files: a count, then that many file records.
        {"metadata file count", QByteArray::fromHex("000186a0"),
         [](auto& s) {
             // The count 000186a0 is 100000 with no records after it. The container must both
             // report the failure and hold no half-read files, and the status is passed on only
             // when both are true.
             KXExploreMetadataFileContainer files;
             const int status = files.readBytesV1(s);
             return status != kKXNoError && files.isEmpty() ? status : 0;
         }},
    };
    for (const Case& test : cases) {
        KXExplorePersistableStream stream(bytesOf(test.bytes));
        EXPECT_NE(test.read(stream), 0) << test.name;
        EXPECT_EQ(stream.status(), kKXErrRecordShort) << test.name;
        // Starts at 7 and is read after the failure: the second read must return the same error,
        // so a caller that checks only at the end of a record still sees it.
        qint32 after = 7;
        EXPECT_EQ(stream.read(after), kKXErrRecordShort) << test.name;
    }
}

// The limit here is the caller's array, not the record. The bytes are all present, so the error is
// kKXErrArrayTooLong and not kKXErrRecordShort, and nothing may be written past the 256 places.
TEST(RecordStream, FloatArrayLongerThanItsPlaceIsRefused)
{
    std::vector<float> values(257, 1.0f);
    KXExplorePersistableStream out;
    out.writeFloatArray(2014, values);
    // Tag 4, count 8, block length 4 and 257 floats of 4 bytes make 1044 bytes.
    EXPECT_EQ(out.bytes().size(), 4u + 8 + 4 + 257 * 4);
    KXExplorePersistableStream in(out.bytes());
    int tag = 0;
    ASSERT_TRUE(in.readNextTag(tag));
    std::array<float, 256> place {};
    EXPECT_EQ(in.readFloatArray(place), kKXErrArrayTooLong);
}

// readNextTag returns false for a normal end and for damage alike, so a loop over tags must look
// at status() afterwards to tell them apart.
TEST(RecordStream, TagsEndTheLoop)
{
    struct Case {
        const char* name;
        const char* hex;
        bool cutShort;
    };
    // No bytes, a zero tag and a negative tag all end the record normally, whatever follows them.
    // A positive tag such as 00000bb9, which is 3001, promises a value, so having nothing after it
    // counts as cut short, as does a tag of only two bytes.
    const Case cases[] = {
        {"empty", "", false},
        {"zero tag with bytes after", "0000000001020304", false},
        {"negative tag", "ffffffff01", false},
        {"tag with nothing after", "00000bb9", true},
        {"half a tag", "0000", true},
    };
    for (const Case& test : cases) {
        KXExplorePersistableStream stream(bytesOf(QByteArray::fromHex(test.hex)));
        int tag = 0;
        EXPECT_FALSE(stream.readNextTag(tag)) << test.name;
        EXPECT_EQ(stream.status() != 0, test.cutShort) << test.name;
    }
}

// Closing ends the object's own stream only: one over a caller's stream goes on reading and writing it.
TEST(RecordStream, ClosingLeavesACallersStreamOpen)
{
    QByteArray bytes;
    {
        // The inner scope ends the writing stream before the bytes are read back. The caller sets
        // the version itself, because it decides how QDataStream encodes types such as dates.
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out.setVersion(KXExplorePersistableStream::kStreamVersion);
        KXExplorePersistableStream stream(out);
        stream.write(5001, qint32(3));
        stream.close();
        // Written after close() and still expected in the output, which is what shows that the
        // caller's stream was left usable.
        stream.write(5002, qint32(4));
    }
    EXPECT_EQ(bytes.toHex(), "00001389"
                             "00000003"
                             "0000138a"
                             "00000004");

    QDataStream in(bytes);
    KXExplorePersistableStream stream(in);
    stream.close();
    int tag = 0;
    qint32 value = 0;
    ASSERT_TRUE(stream.readNextTag(tag));
    EXPECT_EQ(tag, 5001);
    ASSERT_OK(stream.read(value));
    EXPECT_EQ(value, 3);
    EXPECT_OK(stream.status());

    // A stream that owns its bytes still hands them out unchanged after close().
    KXExplorePersistableStream own(bytesOf(bytes));
    own.close();
    EXPECT_EQ(own.bytes(), bytesOf(bytes));
}

// The header is 12 bytes: the layout 02 first, the item type as a signed byte, so -5 is fb, and at
// offset 4 the text length in little-endian order, 06000000 for 6. The text follows it raw, zero
// byte included.
TEST(CatalogKey, StreamFormRoundTripsAndDropsTheRootFlag)
{
    KXExploreKey key(std::string("PICT\0\x01", 6), true, true);
    key.setOrigin(KXExploreKey::kOriginCloudConnect);
    key.setItemType(-5);
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << key;
    EXPECT_EQ(bytes.left(12).toHex(), QByteArray("0201fbff0600000001000200"));

    QDataStream in(bytes);
    KXExploreKey read;
    in >> read;
    EXPECT_EQ(in.status(), QDataStream::Ok);
    // Equality holds even though the root flag was lost on the way, so callers that need the flag
    // can't rely on == to notice its absence.
    EXPECT_EQ(read, key);
    EXPECT_FALSE(read.isRoot());
    EXPECT_TRUE(read.isGuid());
    EXPECT_EQ(read.origin(), KXExploreKey::kOriginCloudConnect);
    EXPECT_EQ(int(read.itemType()), -5);

    // Item type 255 reads as unknown; the older layout reads with origin 1 and no type.
    QDataStream unknownType(QByteArray::fromHex("0200ff000100000000000000") + "x");
    unknownType >> read;
    EXPECT_EQ(read.itemType(), kExploreItemTypeUnknown);
    // The older header is 8 bytes with the length at the same offset 4. The three aa bytes after
    // the layout number have no effect on the result.
    QDataStream older(QByteArray::fromHex("01aaaaaa02000000") + "ab");
    older >> read;
    EXPECT_EQ(read.value(), "ab");
    EXPECT_EQ(read.origin(), KXExploreKey::kOriginExploreService);
    EXPECT_FALSE(read.isGuid());

    // A layout it doesn't know gives a cleared key, and nothing more is read for it.
    QDataStream other(QByteArray::fromHex("07aaaaaa0000000000000005"));
    other >> read;
    EXPECT_FALSE(read.isValid());
    EXPECT_TRUE(read.value().empty());
    EXPECT_EQ(other.status(), QDataStream::Ok);
    qint32 rest = 0;
    other >> rest;
    EXPECT_EQ(rest, 5);
}

// A key set from text takes the identifier, the guid flag of its origin and that origin, and keeps its root flag.
TEST(CatalogKey, ASetFromTextKeepsTheRootFlag)
{
    for (const bool root : {true, false}) {
        KXExploreKey key(std::string("WFRTabc"), root, false);
        // Gives the key a type first, so the check below shows that set() puts it back to unknown;
        // a type kept from the old identifier would describe the wrong item.
        key.setItemType(3);
        key.set(QStringLiteral("6f1c0e1e-guid"), KXExploreKey::kOriginCloudConnect);
        EXPECT_EQ(key.isRoot(), root);
        EXPECT_EQ(key.value(), "6f1c0e1e-guid");
        EXPECT_TRUE(key.isValid());
        EXPECT_TRUE(key.isGuid());
        EXPECT_EQ(key.origin(), KXExploreKey::kOriginCloudConnect);
        EXPECT_EQ(key.itemType(), kExploreItemTypeUnknown);
    }
}

// A stream key whose header is cut short, or whose length is negative or more than the stream holds, reads as a
// cleared key and fails the stream, where reading it as written would allocate for the length and read past the end.
TEST(CatalogKey, RefusesWhatItCannotTake)
{
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    // "header cut" ends inside the length, while "current header cut" has a full length but only 2
    // of the 4 bytes after it. Lengths are little-endian: ffffffff is -1, 40000000 is 64 with 2
    // bytes present, and ffffff7f is the largest positive int, which must be refused without
    // allocating it.
    const Case cases[] = {
        {"header cut", QByteArray::fromHex("0200000001")},
        {"current header cut", QByteArray::fromHex("02000000010000000000")},
        {"negative length", QByteArray::fromHex("02000000ffffffff00000000") + "abcd"},
        {"length past the end", QByteArray::fromHex("020000000500000000000000") + "abc"},
        {"older layout length past the end", QByteArray::fromHex("0100000040000000") + "ab"},
        {"huge length", QByteArray::fromHex("02000000ffffff7f00000000") + "ab"},
    };
    for (const Case& test : cases) {
        QDataStream in(test.bytes);
        // Starts with a value so that a failed read which left the key untouched would be caught.
        KXExploreKey read(std::string("before"), KXExploreKey::kOriginExploreService);
        in >> read;
        EXPECT_EQ(in.status(), QDataStream::ReadPastEnd) << test.name;
        EXPECT_FALSE(read.isValid()) << test.name;
        EXPECT_TRUE(read.empty()) << test.name;
    }
}

// Keys order by their bytes, and item type and origin take no part in equality or hash. Both rules
// matter to containers: a key found in a set may carry another type or origin than the one it was
// looked up with.
TEST(CatalogKey, OrderEqualityAndForms)
{
    const KXExploreKey a(std::string("ab"), KXExploreKey::kOriginUnknown);
    const KXExploreKey longer(std::string("abc"), KXExploreKey::kOriginUnknown);
    // Bytes must compare as unsigned: 80 is 128 and sorts after 7f. As a signed char it would be
    // -128 and sort first.
    const KXExploreKey high(std::string("\x80"), KXExploreKey::kOriginUnknown);
    const KXExploreKey low(std::string("\x7f"), KXExploreKey::kOriginUnknown);
    EXPECT_TRUE(a < longer);
    EXPECT_TRUE(low < high);
    KXExploreKey typed = a;
    typed.setItemType(kExploreItemTypePhoto);
    typed.setOrigin(KXExploreKey::kOriginPresetBrowser);
    EXPECT_EQ(typed, a);
    // Equal keys must hash alike, or a hashed container would miss a key whose type or origin
    // differs.
    EXPECT_EQ(typed.hash(), a.hash());

    // Holds a zero byte and ff, which is not valid UTF-8, so the JSON and variant forms have to
    // preserve raw bytes and not just readable text. The guid key below goes into JSON as plain
    // text.
    const KXExploreKey binary(std::string("PICT\0\xff", 6), KXExploreKey::kOriginExploreService);
    EXPECT_EQ(KXExploreKey::fromJson(binary.toJsonObject()), binary);
    EXPECT_EQ(KXExploreKey::fromVariant(binary.toVariant()), binary);
    const KXExploreKey guid(QString("1234-abcd"), KXExploreKey::kOriginCloudConnect);
    EXPECT_EQ(guid.toJsonObject()["key"].toString(), "1234-abcd");
    EXPECT_EQ(guid.show(), "1234-abcd Origin: CloudConnect");
    // A default key gives no CFString at all, while a key built from an empty text gives an empty
    // one, so callers have to handle null. The result is a copy the caller owns, which adopt takes
    // over.
    EXPECT_EQ(KXExploreKey().toCFStringCopy(), nullptr);
    CFStringPtr text = CFStringPtr::adopt(KXExploreKey(std::string(), KXExploreKey::kOriginUnknown).toCFStringCopy());
    ASSERT_TRUE(text);
    EXPECT_TRUE(CFStringToQString(text).isEmpty());
}

// Photo keys depend only on type and path: the same path gives the same key, a change of letter
// case gives another, and the folder type changes the prefix to FOLD.
TEST(CatalogKey, FactoryKeysFollowThePath)
{
    KXExploreKey photo, samePhoto, otherCase, folder, album, secondAlbum, smart;
    ASSERT_OK(KXExploreKeyFactory::makeKey(kExploreItemTypePhoto, QString("/p/a.jpg"), photo));
    ASSERT_OK(KXExploreKeyFactory::makeKey(kExploreItemTypePhoto, QString("/p/a.jpg"), samePhoto));
    ASSERT_OK(KXExploreKeyFactory::makeKey(kExploreItemTypePhoto, QString("/p/A.jpg"), otherCase));
    ASSERT_OK(KXExploreKeyFactory::makeKey(kExploreItemTypeFolder, QString("/p/a.jpg"), folder));
    // Both albums get the same null path and must still differ, so an album key can't be
    // recomputed from its input and has to be stored.
    ASSERT_OK(KXExploreKeyFactory::makeKey(kExploreItemTypeAlbum, QString(), album));
    ASSERT_OK(KXExploreKeyFactory::makeKey(kExploreItemTypeAlbum, QString(), secondAlbum));
    // This type returns success but leaves a key that is not valid, though it isn't empty and
    // carries its type and origin. The return code alone doesn't say that the key can be used.
    ASSERT_OK(KXExploreKeyFactory::makeKey(kExploreItemTypeSmartAlbum2, QString("x"), smart));

    // The digest is MD5 of the UTF-16 text, checked against Qt's own.
    const QString text("/p/a.jpg");
    // The hash covers two bytes for each UTF-16 unit, in the machine's own byte order and without
    // a terminator: 8 units make 16 bytes. With the 4-byte prefix the key is 20 raw bytes, not hex
    // text.
    const QByteArray expected
        = "PICT"
        + QCryptographicHash::hash(QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2),
                                   QCryptographicHash::Md5);
    EXPECT_EQ(photo.value(), expected.toStdString());
    EXPECT_EQ(photo, samePhoto);
    EXPECT_NE(photo, otherCase); // Paths are case-sensitive here.
    EXPECT_EQ(folder.value().substr(0, 4), "FOLD");
    EXPECT_EQ(album.length(), 40u);
    EXPECT_NE(album, secondAlbum);
    EXPECT_FALSE(smart.isValid());
    EXPECT_FALSE(smart.empty());
    EXPECT_EQ(smart.origin(), KXExploreKey::kOriginExploreService);
    EXPECT_EQ(smart.itemType(), kExploreItemTypeSmartAlbum2);
}

TEST(RecordStream, PathOfAnotherLayoutFails)
{
    KXExplorePersistableStream out;
    out.writeValue(KXQtPath("/a/b.jpg", false, 3));
    KXExplorePersistableStream in(out.bytes());
    KXQtPath path;
    EXPECT_OK(in.read(path));
    EXPECT_EQ(path.path(), "/a/b.jpg");
    EXPECT_EQ(path.volumeID(), 3u);

    std::string other = out.bytes();
    // Byte 3 belongs to the layout number at the start of the path's bytes. Changing it alone
    // leaves the rest well formed, so only the layout check can refuse the record.
    other[3] = 2;
    KXExplorePersistableStream wrong(other);
    EXPECT_EQ(wrong.read(path), kKXErrRecordShort);
    // The variable still held /a/b.jpg from the good read, so this shows that a refused read
    // clears it and doesn't leave the earlier path in place.
    EXPECT_TRUE(path.isEmpty());
}

// The named writes put a tag in front like write() does, so readNextTag is needed before each
// named read. Tags 9001 and 5043 are checked at both ends of the record to show that the reads
// stay in step.
TEST(RecordStream, NamedReadsTakeWhatNamedWritesPut)
{
    KXExplorePersistableStream out;
    out.writeInt32(9001, 7);
    out.writeBlob(9002, QByteArray("node"));
    out.writeDateTime(2009, QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9), Qt::UTC));
    out.writeStringList(5019, {"a", "b"});
    out.writeFloatPair(5043, {72.0f, 96.0f});

    KXExplorePersistableStream in(out.bytes());
    int tag = 0;
    qint32 number = 0;
    QByteArray blob;
    QDateTime date;
    QStringList list;
    std::pair<float, float> pair;
    ASSERT_TRUE(in.readNextTag(tag));
    EXPECT_EQ(tag, 9001);
    EXPECT_EQ(in.readInt32(number), 0);
    ASSERT_TRUE(in.readNextTag(tag));
    EXPECT_EQ(in.readBlob(blob), 0);
    ASSERT_TRUE(in.readNextTag(tag));
    EXPECT_EQ(in.readDateTime(date), 0);
    ASSERT_TRUE(in.readNextTag(tag));
    EXPECT_EQ(in.readStringList(list), 0);
    ASSERT_TRUE(in.readNextTag(tag));
    EXPECT_EQ(tag, 5043);
    EXPECT_EQ(in.readFloatPair(pair), 0);
    EXPECT_FALSE(in.readNextTag(tag));
    EXPECT_EQ(number, 7);
    EXPECT_EQ(blob, QByteArray("node"));
    EXPECT_EQ(date, QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9), Qt::UTC));
    EXPECT_EQ(list, QStringList({"a", "b"}));
    EXPECT_EQ(pair, std::make_pair(72.0f, 96.0f));
}

// A record read in place from its bytes reads as a stream over them reads it: every kind of value with its null and
// empty forms, dates of each spec, and the record cut short at every length, where both fail at the same read, keep
// failing and leave the same values.
TEST(RecordStream, ReadingInPlaceReadsAsTheStreamDoes)
{
    const KXExploreKey key(std::string("PICT\0\x80z", 7), KXExploreKey::kOriginCloudConnect);
    KXExplorePersistableStream out;
    out.write(1, QString());
    out.write(2, QString(""));
    // The emoji lies outside the 16-bit range and takes two UTF-16 units, so the text is 8 units
    // or 16 bytes, and some of the cuts below fall between the halves of the pair.
    out.write(3, QStringLiteral("Gr\u00FC\u00DFe \U0001F600"));
    out.write(4, QByteArray("\0\1bytes", 7));
    out.write(5, QDateTime(QDate(2024, 3, 1), QTime(12, 30, 5, 7), Qt::LocalTime));
    out.write(6, QDateTime(QDate(1969, 12, 31), QTime(23, 59), Qt::UTC));
    out.write(7, QDateTime(QDate(2001, 5, 6), QTime(1, 2), Qt::OffsetFromUTC, -3 * 3600));
    // A named zone has to be stored by its id, since an offset alone could not bring back
    // "Europe/Paris".
    out.write(8, QDateTime(QDate(2010, 7, 8), QTime(9, 10), QTimeZone("Europe/Paris")));
    out.write(9, QDateTime());
    out.write(10, QTime(4, 5, 6));
    out.write(11, QDate(1601, 1, 1));
    out.write(12, true);
    out.write(13, qint32(-5));
    out.write(14, quint32(0xFFFFFFF0u));
    out.write(15, qint64(-1) << 50);
    out.write(16, 2.5);
    out.write(17, 0.1f);
    out.write(18, _KXSize {640, 480});
    out.write(19, KXQtPath(QStringLiteral("/photos/2024"), true, 7));
    out.write(20, key);
    out.write(21, QStringList {"a", "", "c"});
    out.write(22, QSet<QString> {"x", "y"});
    out.write(23, std::vector<KXExploreKey> {key, KXExploreKey()});
    out.write(24, QMap<QString, int> {{"g", 1}});
    const std::array<float, 3> floats {1.f, -2.f, 3.5f};
    out.writeFloatArray(25, floats);
    const std::string bytes = out.bytes();

    // Reads the whole record as its writer wrote it, describing each value and result.
    const auto readAll = [](KXExplorePersistableStream& in) {
        QStringList seen;
        // The status is taken inside the function, after the arguments have been evaluated, so it
        // already reflects the read being noted.
        const auto note = [&](int result, const QString& value) {
            seen << QStringLiteral("%1 %2 %3").arg(result).arg(value).arg(in.status());
        };
        const auto tag = [&] {
            int number = 0;
            const bool more = in.readNextTag(number);
            seen << QStringLiteral("tag %1 %2 %3").arg(more).arg(number).arg(in.status());
        };
        // Null and empty QStrings compare equal, so they are given different descriptions:
        // "(null)" and "[]".
        const auto text = [](const QString& s) { return s.isNull() ? QStringLiteral("(null)") : "[" + s + "]"; };
        // Two dates can be the same instant with different specs or zones, so both are part of the
        // description, along with milliseconds.
        const auto date = [](const QDateTime& d) {
            return QStringLiteral("%1 %2 %3 %4")
                .arg(d.isValid())
                .arg(d.toString(Qt::ISODateWithMs))
                .arg(int(d.timeSpec()))
                .arg(QString::fromUtf8(d.timeZone().id()));
        };
        for (int index = 1; index <= 3; ++index) {
            tag();
            // Set before the read, so a reader that leaves the variable alone on failure differs
            // visibly from one that clears it.
            QString s = QStringLiteral("old");
            note(in.read(s), text(s));
        }
        tag();
        QByteArray blob = "old";
        note(in.read(blob), QString::fromLatin1(blob.toHex()));
        for (int index = 5; index <= 9; ++index) {
            tag();
            QDateTime d;
            note(in.read(d), date(d));
        }
        tag();
        QTime time;
        note(in.read(time), time.toString(Qt::ISODateWithMs) + QString::number(time.isNull()));
        tag();
        QDate day;
        note(in.read(day), day.toString(Qt::ISODate));
        tag();
        bool flag = false;
        note(in.read(flag), QString::number(flag));
        tag();
        qint32 i32 = 0;
        note(in.read(i32), QString::number(i32));
        tag();
        quint32 u32 = 0;
        note(in.read(u32), QString::number(u32));
        tag();
        qint64 i64 = 0;
        note(in.read(i64), QString::number(i64));
        tag();
        double real = 0;
        // 17 significant digits identify a double exactly, and 9 do so for a float below; fewer
        // could hide a difference in the last bits.
        note(in.read(real), QString::number(real, 'g', 17));
        tag();
        float single = 0;
        note(in.read(single), QString::number(single, 'g', 9));
        tag();
        _KXSize size {};
        note(in.read(size), QStringLiteral("%1x%2").arg(size.width).arg(size.height));
        tag();
        KXQtPath path;
        note(in.read(path), QStringLiteral("%1 %2 %3").arg(path.path()).arg(path.isFolder()).arg(path.volumeID()));
        tag();
        KXExploreKey readKey;
        note(in.read(readKey), readKey.show()
                                   + QStringLiteral(" %1 %2 %3 %4")
                                         .arg(readKey.empty())
                                         .arg(readKey.isGuid())
                                         .arg(int(readKey.origin()))
                                         .arg(int(readKey.itemType())));
        tag();
        QStringList list;
        note(in.read(list), list.join('|') + QString::number(list.size()));
        tag();
        QSet<QString> set;
        note(in.read(set), QString::number(set.size()) + QString::number(set.contains("x")));
        tag();
        std::vector<KXExploreKey> keys;
        note(in.read(keys), QString::number(keys.size()));
        tag();
        QMap<QString, int> map;
        note(in.read(map), QString::number(map.value("g")));
        tag();
        std::array<float, 3> back {};
        note(in.readFloatArray(back), QStringLiteral("%1 %2 %3").arg(back[0]).arg(back[1]).arg(back[2]));
        tag();
        return seen;
    };

    // Runs from no bytes up to and including the full size, so each boundary inside a tag, length
    // or value is tried, and the last pass reads the undamaged record.
    for (size_t length = 0; length <= bytes.size(); ++length) {
        // Held in a variable for the whole pass because the in-place reader works on this memory
        // and must not outlive it.
        const std::string part = bytes.substr(0, length);
        KXExplorePersistableStream overStream(part);
        KXExplorePersistableStream inPlace(part.data(), part.size());
        const QStringList expected = readAll(overStream);
        const QStringList actual = readAll(inPlace);
        ASSERT_EQ(actual, expected) << "cut to " << length << " of " << bytes.size() << " bytes";
        // Equal output alone would also pass if both readers failed in the same way. Finding the
        // zone id exactly once in the complete record shows that the values were really read.
        if (length == bytes.size())
            EXPECT_EQ(expected.filter(QStringLiteral("Europe/Paris")).size(), 1) << expected.join('\n').toStdString();
    }
}

// readShared must match read() in result, value and status, and in addition give equal texts one
// common buffer, even when they are read by different streams.
TEST(RecordStream, SharedReadsGiveWhatReadsGiveAndShareRepeatedTexts)
{
    // The first two differ only in being null or empty, the next two are short texts expected to
    // be shared, and the last, 200 characters long, is expected not to be.
    const QString texts[] = {QString(), QString(""), QStringLiteral("Canon EOS R5"), QStringLiteral("Gr\u00FC\u00DFe"),
                             QString(200, u'x')};
    KXExplorePersistableStream out;
    for (const QString& text : texts)
        out.writeValue(text);
    const std::string bytes = out.bytes();
    // Every cut of the record, the whole record last: each read fails where a plain read does and gives its value.
    for (size_t cut = 0; cut <= bytes.size(); ++cut) {
        KXExplorePersistableStream plain(bytes.data(), cut);
        KXExplorePersistableStream shared(bytes.data(), cut);
        for (const QString& text : texts) {
            QString expected = "old";
            QString value = "old";
            const int result = plain.read(expected);
            EXPECT_EQ(shared.readShared(value), result) << cut;
            EXPECT_EQ(value, expected);
            // Needed beside the comparison above, which treats a null and an empty string as
            // equal.
            EXPECT_EQ(value.isNull(), expected.isNull());
            if (cut == bytes.size())
                EXPECT_EQ(value, text);
        }
        EXPECT_EQ(shared.status(), plain.status());
    }
    KXExplorePersistableStream first(bytes.data(), bytes.size());
    KXExplorePersistableStream second(bytes.data(), bytes.size());
    for (size_t index = 0; index < std::size(texts); ++index) {
        QString a;
        QString b;
        ASSERT_OK(first.readShared(a));
        ASSERT_OK(second.readShared(b));
        // The pointers are compared while both strings are alive, so equal addresses mean one
        // shared buffer and not memory that was freed and used again. The null and empty texts are
        // left out of this check.
        if (index == 2 || index == 3)
            EXPECT_EQ(a.constData(), b.constData()) << index;
        if (index == 4)
            EXPECT_NE(a.constData(), b.constData());
    }
}
