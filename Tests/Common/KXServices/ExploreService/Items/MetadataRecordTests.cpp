#include "Common/KXServices/ExploreService/Items/KXExplorePersistableStream.h"
#include "Common/KXServices/ExploreService/Items/Metadata/KXExploreMetadataFieldTable.h"
#include "Common/KXServices/ExploreService/Items/Metadata/KXExploreMetadataProperties.h"
#include "Platform/Document/KXMetaData.h"
#include "Tests/Support/TestSupport.h"

#include <QJsonArray>

#include <chrono>
#include <functional>
#include <future>
#include <optional>

namespace {

using Record = KXSharedPtrCpp<KXExploreMetadataProperties>;

/// The names of the record's attributes, as a class derived from the record reaches them.
struct RecordAttributes : KXExploreMetadataProperties {
    using KXExploreMetadataProperties::kCameraSNAttr;
    using KXExploreMetadataProperties::kGpsTimeStampAttrID;
    using KXExploreMetadataProperties::kLensIDAttrID;
    using KXExploreMetadataProperties::kLocationISOCountryCodeAttr;
    using KXExploreMetadataProperties::kModDateAttr;
    using KXExploreMetadataProperties::kModDateAttrID;
    using KXExploreMetadataProperties::kPanoramaAttr;
    using KXExploreMetadataProperties::kPanoramaCropHeightAttr;
    using KXExploreMetadataProperties::kPanoramaCropLeftAttr;
    using KXExploreMetadataProperties::kPanoramaFullWidthAttr;
    using KXExploreMetadataProperties::kPanoramaTypeAttr;
    using KXExploreMetadataProperties::kRatingAttr;
    using KXExploreMetadataProperties::kRatingAttrID;
};

/// Whether `T` lets any code read the rating's key.
template <typename T>
constexpr bool kReachesRatingKey = requires
{
    T::kRatingAttr;
};

Record makeRecord()
{
    return Record::adopt(new KXExploreMetadataProperties);
}

/// A record with every field that a setter reaches, none of them at its default.
Record filledRecord()
{
    Record record = makeRecord();
    KXExploreMetadataLocker lock(record.get());
    record->setRating(4);
    record->setCaptureDate(QDateTime(QDate(2024, 6, 1), QTime(8, 30), Qt::UTC));
    record->setCaptureDateOffset(-3 * 3600);
    record->setUserFlag(kKXMetaDataUserFlagPicked);
    record->setLabel("Red");
    record->setOrientation(kKXMetaDataOrientationNormal);
    record->setMake("Nikon");
    record->setModel("D5000");
    record->setISO("ISO 400");
    record->setShutterSpeed("1/250");
    record->setApertureString("f/2.8");
    record->setAperture(2.8f);
    record->setExposureBias("EV -0.67");
    record->setFocalLengthString("50 mm");
    record->setFocalLength(50.f);
    record->setFocalLengthIn35mm(75.f);
    record->setCameraScaleFactor(1.5f);
    record->setLens("50mm f/1.8");
    record->setLensMake("Nikon");
    record->setLensModel("AF-S 50mm");
    record->setLensID("4711");
    record->setSublocation("Harbour");
    record->setDimensions({6000, 4000});
    record->setDescription("Boats");
    record->setArtists({"Ann", "Ben"});
    record->setJobTitle("Photographer");
    for (auto setter :
         {&KXExploreMetadataProperties::setContactAddress, &KXExploreMetadataProperties::setContactCity,
          &KXExploreMetadataProperties::setContactState, &KXExploreMetadataProperties::setContactCountry,
          &KXExploreMetadataProperties::setContactPostalCode, &KXExploreMetadataProperties::setContactPhone,
          &KXExploreMetadataProperties::setContactEmail, &KXExploreMetadataProperties::setContactWebsite})
        (record.get()->*setter)("contact", false);
    record->setHeadline("Headline");
    record->setSubjectCode("04000000");
    record->setDescriptionWriter("Writer");
    record->setIntellectualGenre("Genre");
    record->setSceneCode("011100");
    record->setLocationCity("Valparaíso");
    record->setLocationState("Valparaíso");
    record->setLocationCountry("Chile");
    record->setLocationISOCountryCode("CL");
    record->setUserComments("Comments");
    record->setGPS("33,2,43.9S 71,37,38.3W");
    record->setGPSDateStamp(QDate(2024, 6, 1));
    record->setGPSTimeStamp(QTime(11, 30, 5));
    record->setGPSAltitude("41 m");
    record->setGPSAltitudeRef(0);
    record->setGPSDirection("180");
    record->setKeywords({"sea", "Ñandú"});
    record->setHierarchicalKeywords({"Animals|Birds"});
    record->setColorProfileEnum(kKXColorProfileAdobeRGB);
    record->setResolutionUnits(kKXDensityUnitsPerInch);
    record->setResolution(300.f, 240.f);
    record->setDepth(8);
    record->setChannels(3);
    record->setJobIdentifier("job");
    record->setInstructions("none");
    record->setCreditLine("credit");
    record->setSource("source");
    record->setCopyright("(c) Ann");
    record->setUsageTerms("terms");
    record->setCopyrightURL("http://c");
    record->setSmart(true);
    record->setTitle("Sunset");
    record->setCameraSN("SN1");
    record->setCameraOrientation(kKXMetaDataOrientationNormal);
    record->setDuration(65);
    record->setMetadataTemplateGUID("template");
    record->setMetadataTemplateChecksum(0xF0000001u);
    record->setFocusDistance(2.5f);
    record->setWebstatementOfRights("http://w");
    record->setLicensorURL("http://l");
    record->setCopyrightStatus("True");
    record->setRightsMarked(true);
    return record;
}

QByteArray storedForm(const KXExploreMetadataProperties& record)
{
    KXExplorePersistableStream stream;
    record.writeBytes(stream);
    return QByteArray::fromStdString(stream.bytes());
}

int readStoredForm(const QByteArray& bytes, KXExploreMetadataProperties& record)
{
    KXExplorePersistableStream stream(bytes.toStdString());
    int tag = 0;
    while (stream.readNextTag(tag)) {
        bool handled = false;
        KX_TRY(record.readBytesSelf(stream, tag, handled));
        if (!handled)
            return kKXErrTagNotHandled;
    }
    return stream.status();
}

/// The panorama values as the JSON form carries them; undefined without a projection.
QJsonValue panoramaOf(const KXExploreMetadataProperties& record)
{
    return record.toJson(true).value(RecordAttributes::kPanoramaAttr);
}

/// The clock time of the capture, at the capture's offset.
QTime captureClockTime(const KXExploreMetadataProperties& record)
{
    return record.captureDate().toOffsetFromUtc(record.captureDateOffset()).time();
}

void expectSameFields(const KXExploreMetadataProperties& a, const KXExploreMetadataProperties& b)
{
    for (const auto& row : KXExploreMetadataFieldTable::kRows) {
        EXPECT_EQ(a.has(row.field), b.has(row.field)) << row.tag;
    }
    EXPECT_EQ(panoramaOf(a), panoramaOf(b));
}

} // namespace

TEST(MetadataRecord, StoredFormRoundTripsEveryField)
{
    const Record record = filledRecord();
    const QByteArray bytes = storedForm(*record);
    Record read = makeRecord();
    ASSERT_OK(readStoredForm(bytes, *read));
    EXPECT_EQ(storedForm(*read), bytes);
    expectSameFields(*record, *read);
    EXPECT_EQ(read->captureDate(), record->captureDate());
    EXPECT_EQ(captureClockTime(*read), QTime(5, 30));
    EXPECT_EQ(read->gpsTimeStamp(), QTime(11, 30, 5));
    EXPECT_EQ(read->gpsDateStamp(), QDate(2024, 6, 1));
    EXPECT_EQ(read->metadataTemplateChecksum(), 0xF0000001u);
    EXPECT_FALSE(read->isChanged());
}

TEST(MetadataRecord, EmptyRecordWritesOnlyTheChangeDate)
{
    const Record record = makeRecord();
    EXPECT_TRUE(record->empty());
    EXPECT_EQ(storedForm(*record).toHex(), QByteArray("000013c4"
                                                      "8000000000000000"
                                                      "ffffffff"
                                                      "00"));
    EXPECT_TRUE(record->toJson(true).isEmpty());
    EXPECT_TRUE(record->contentEmpty());
}

TEST(MetadataRecord, EveryCutOfTheStoredFormFailsOrEndsOnAField)
{
    const QByteArray bytes = storedForm(*filledRecord());
    int fieldEnds = 0;
    for (qsizetype size = 1; size < bytes.size(); ++size) {
        Record read = makeRecord();
        if (readStoredForm(bytes.left(size), *read) == kKXNoError)
            ++fieldEnds;
    }
    EXPECT_LE(fieldEnds, int(std::size(KXExploreMetadataFieldTable::kRows)) + 1);
}

TEST(MetadataRecord, JsonRoundTripsEveryFieldItCarries)
{
    const Record record = filledRecord();
    const QJsonObject json = record->toJson(true);
    Record read = makeRecord();
    EXPECT_TRUE(read->fromJson(json));
    for (const auto& row : KXExploreMetadataFieldTable::kRows) {
        if (!row.jsonKey || row.is(KXExploreMetadataFieldTable::kNotWrittenToJson))
            continue;
        EXPECT_EQ(read->has(row.field), record->has(row.field)) << row.jsonKey;
    }
    EXPECT_EQ(read->toJson(true), json);
    // These two were written in forms that the reader didn't take back.
    EXPECT_EQ(read->lensID(), "4711");
    EXPECT_EQ(read->metadataTemplateChecksum(), 0xF0000001u);
    // The capture time is the same instant, and its offset gives the same clock time.
    EXPECT_EQ(read->captureDate(), QDateTime(QDate(2024, 6, 1), QTime(8, 30), Qt::UTC));
    EXPECT_EQ(captureClockTime(*read), QTime(5, 30));
    QDateTime stamp = record->changedDate();
    stamp.setTime(QTime(stamp.time().hour(), stamp.time().minute(), stamp.time().second()));
    EXPECT_EQ(read->changedDate(), stamp);
}

// The JSON reader takes its keys in a fixed order, whatever the object's: a scene code comes after the user comments,
// and its setter leaves the searchable text to the next recomputation, while the title's setter, later still, makes it.
TEST(MetadataRecord, JsonKeysAreTakenInTheReadersOrder)
{
    Record alone = makeRecord();
    EXPECT_TRUE(alone->fromJson({{"SceneCode", "zebra"}, {"UserComments", "notes"}}));
    EXPECT_THAT(alone->searchableText().toStdString(), testing::HasSubstr("notes"));
    EXPECT_THAT(alone->searchableText().toStdString(), testing::Not(testing::HasSubstr("zebra")));
    alone->computeSearchableText();
    EXPECT_THAT(alone->searchableText().toStdString(), testing::HasSubstr("zebra"));

    Record withTitle = makeRecord();
    EXPECT_TRUE(withTitle->fromJson({{"Title", "Sunset"}, {"SceneCode", "zebra"}, {"UserComments", "notes"}}));
    EXPECT_THAT(withTitle->searchableText().toStdString(), testing::HasSubstr("zebra"));
}

TEST(MetadataRecord, ACaptureDateIsKeptInItsZoneAndItsInstantSurvivesTheStoredForms)
{
    const QDateTime tenAtPlusTwo(QDate(2024, 1, 1), QTime(10, 0), Qt::OffsetFromUTC, 2 * 3600);
    Record record = makeRecord();
    EXPECT_TRUE(record->setCaptureDate(tenAtPlusTwo));
    record->setCaptureDateOffset(2 * 3600);
    EXPECT_EQ(record->captureDate().timeSpec(), Qt::OffsetFromUTC);
    EXPECT_EQ(record->captureDate().offsetFromUtc(), 2 * 3600);
    EXPECT_EQ(record->captureDate().time(), QTime(10, 0));
    EXPECT_EQ(captureClockTime(*record), QTime(10, 0));

    // The stored and JSON forms carry the instant in UTC, and the offset still gives the clock time.
    Record fromJson = makeRecord();
    fromJson->fromJson(record->toJson(true));
    Record fromStream = makeRecord();
    ASSERT_OK(readStoredForm(storedForm(*record), *fromStream));
    for (const Record& read : {fromJson, fromStream}) {
        EXPECT_EQ(read->captureDate(), QDateTime(QDate(2024, 1, 1), QTime(8, 0), Qt::UTC));
        EXPECT_EQ(captureClockTime(*read), QTime(10, 0));
    }

    // The wall clock compares calendar dates and clock times, whatever zones they carry; otherwise instants compare.
    struct Case {
        QDateTime stored;
        QDateTime given;
        bool wallClock;
        bool changes;
    };
    const QDateTime tenUtc(QDate(2024, 1, 1), QTime(10, 0), Qt::UTC);
    const QDateTime eightLocal(QDate(2024, 1, 1), QTime(8, 0), Qt::LocalTime);
    for (const Case& test : {Case {tenUtc, tenAtPlusTwo, true, false}, Case {tenUtc, tenAtPlusTwo, false, true},
                             Case {tenAtPlusTwo, eightLocal, true, true}, Case {tenAtPlusTwo, tenUtc, true, false},
                             Case {tenAtPlusTwo, tenAtPlusTwo.toUTC(), false, false}}) {
        SCOPED_TRACE(testing::Message() << test.stored.toString(Qt::ISODate).toStdString() << " then "
                                        << test.given.toString(Qt::ISODate).toStdString() << ", wall clock "
                                        << test.wallClock);
        Record dated = makeRecord();
        dated->setCaptureDate(test.stored);
        EXPECT_EQ(dated->setCaptureDate(test.given, test.wallClock), test.changes);
        if (test.changes && test.given.timeSpec() != Qt::LocalTime) {
            EXPECT_EQ(dated->captureDate().timeSpec(), test.given.timeSpec());
            EXPECT_EQ(dated->captureDate().time(), test.given.time());
        }
    }
}

/// Runs the scope in a time zone ahead of UTC, as a photographer's machine may be.
class InZone {
public:
    explicit InZone(const char* zone)
        : mFormer(qgetenv("TZ"))
        , mHadZone(qEnvironmentVariableIsSet("TZ"))
    {
        qputenv("TZ", zone);
        tzset();
    }
    ~InZone()
    {
        if (mHadZone)
            qputenv("TZ", mFormer);
        else
            qunsetenv("TZ");
        tzset();
    }

private:
    QByteArray mFormer;
    bool mHadZone;
};

// A camera's clock reading has no zone: it is held as it reads, so storing and reading it back never moves it by the
// zone of the machine that catalogued it.
TEST(MetadataRecord, ACaptureDateInLocalTimeKeepsItsInstantThroughTheStoredForms)
{
    const InZone zone("Europe/Oslo");
    const QDateTime clock(QDate(2024, 7, 1), QTime(14, 0), Qt::LocalTime);
    ASSERT_EQ(clock.offsetFromUtc(), 2 * 3600);
    Record record = makeRecord();
    record->setCaptureDate(clock);
    EXPECT_EQ(record->captureDate().timeSpec(), Qt::LocalTime) << "stored as passed";
    EXPECT_EQ(record->captureDate().time(), QTime(14, 0));

    Record fromJson = makeRecord();
    fromJson->fromJson(record->toJson(true));
    EXPECT_EQ(fromJson->captureDate(), clock);
    EXPECT_EQ(fromJson->captureDate().toLocalTime().time(), QTime(14, 0));

    Record fromStream = makeRecord();
    ASSERT_OK(readStoredForm(storedForm(*record), *fromStream));
    EXPECT_EQ(fromStream->captureDate(), clock);
    EXPECT_EQ(fromStream->captureDate().toLocalTime().time(), QTime(14, 0));
}

// A locker let go early frees the record for another thread while it still holds its reference; its end then
// releases nothing more. An empty locker's unlock does nothing.
TEST(MetadataRecord, ALockerThatUnlocksEarlyFreesTheRecordAtOnce)
{
    const Record record = makeRecord();
    {
        KXExploreMetadataLocker locker(record.get());
        locker.unlock();
        auto other = std::async(std::launch::async, [&] {
            const KXExploreMetadataLocker taken(record.get());
            return record->setTitle("Boats", false);
        });
        ASSERT_EQ(other.wait_for(std::chrono::seconds(30)), std::future_status::ready);
        EXPECT_TRUE(other.get());
        locker.unlock();
    }
    {
        const KXExploreMetadataLocker again(record.get());
        EXPECT_EQ(record->title(), "Boats");
    }
    KXExploreMetadataLocker empty(nullptr);
    empty.unlock();
}

// A locker holds the record's lock until it ends, with a reference of its own: another thread's locker waits for it,
// and the record outlives the caller's last reference while a locker holds it. An empty locker holds nothing.
TEST(MetadataRecord, ALockerHoldsTheRecordUntilItEnds)
{
    Record record = makeRecord();
    std::future<bool> other;
    {
        const KXExploreMetadataLocker locker(record.get());
        other = std::async(std::launch::async, [held = record.get()] {
            const KXExploreMetadataLocker taken(held);
            return held->setTitle("Boats", false);
        });
        EXPECT_EQ(other.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout)
            << "the other locker took the record while this one held it";
    }
    ASSERT_EQ(other.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_TRUE(other.get());
    {
        const KXExploreMetadataLocker again(record.get());
        EXPECT_EQ(record->title(), "Boats");
    }
    const KXExploreMetadataLocker empty(nullptr);
}

TEST(MetadataRecord, SettersChangeOnlyOnANewValue)
{
    Record record = makeRecord();
    EXPECT_TRUE(record->setTitle("a"));
    record->setChanged(false);
    const QDateTime stamp = record->changedDate();
    EXPECT_FALSE(record->setTitle("a"));
    EXPECT_FALSE(record->isChanged());
    EXPECT_EQ(record->changedDate(), stamp);
    EXPECT_TRUE(record->setTitle("a", true));
    EXPECT_TRUE(record->isChanged());

    // Zero is an altitude reference, and a new record has none.
    EXPECT_TRUE(record->setGPSAltitudeRef(0));
    EXPECT_FALSE(record->gpsAltitudeRefEmpty());
    EXPECT_TRUE(record->gpsChanged());

    // No rating is -1 in a new record, so setting -1 changes nothing.
    EXPECT_FALSE(record->setRating(-1));
    EXPECT_TRUE(record->ratingEmpty());
    EXPECT_TRUE(record->setRating(3));
    EXPECT_TRUE(record->setRating(-1));
    EXPECT_EQ(record->rating(), 0);
    EXPECT_FALSE(record->setRating(0));
    record->clearRating();
    EXPECT_EQ(record->rating(), 0);
    EXPECT_TRUE(record->ratingEmpty());
}

// Where zero is a value (no offset from UTC, an altitude above sea level, no flash), a JSON zero read into a record
// that lacks the field is that value, as the setter takes it: it changes the record, and the JSON form carries it back.
TEST(MetadataRecord, AJsonZeroIsAValueWhereZeroIsOne)
{
    for (const char* key : {"CaptureDateOffset", "GPSAltitudeRef", "Flash"}) {
        SCOPED_TRACE(key);
        Record record = makeRecord();
        record->setChanged(false);
        EXPECT_TRUE(record->fromJson({{key, 0}}));
        EXPECT_TRUE(record->isChanged());
        EXPECT_EQ(record->toJson(true).value(key), QJsonValue(0));
        EXPECT_FALSE(record->fromJson({{key, 0}})) << "the same zero again";
    }
}

// The template checksum is an unsigned 32-bit number: one past the signed range reads back whole, and a number that is
// no whole one reads as none, which a record without a checksum already holds.
TEST(MetadataRecord, TheTemplateChecksumReadsOnlyWholeNumbers)
{
    Record record = makeRecord();
    EXPECT_TRUE(record->fromJson({{"MetadataTemplateChecksum", 4026531841.0}}));
    EXPECT_EQ(record->metadataTemplateChecksum(), 0xF0000001u);
    Record fresh = makeRecord();
    fresh->setChanged(false);
    EXPECT_FALSE(fresh->fromJson({{"MetadataTemplateChecksum", 3.7}}));
    EXPECT_EQ(fresh->metadataTemplateChecksum(), 0u);
    EXPECT_FALSE(fresh->isChanged());
}

// The template GUID is a byte string, compared by length and bytes: two that are not UTF-8 differ even where their
// readings as UTF-8 are the same text, and the record gives back the bytes it was given. Its stored and JSON forms
// carry that reading.
TEST(MetadataRecord, TheTemplateGuidKeepsItsBytes)
{
    const std::string first = "\xff\xfe";
    const std::string second = "\xfe\xff";
    ASSERT_EQ(QString::fromUtf8(first.data(), 2), QString::fromUtf8(second.data(), 2));
    Record record = makeRecord();
    EXPECT_TRUE(record->setMetadataTemplateGUID(first));
    EXPECT_EQ(record->metadataTemplateGUID(), first);
    EXPECT_TRUE(record->setMetadataTemplateGUID(second));
    EXPECT_EQ(record->metadataTemplateGUID(), second);
    EXPECT_FALSE(record->setMetadataTemplateGUID(second));
    EXPECT_TRUE(record->setMetadataTemplateGUID(second, true));
    EXPECT_TRUE(record->setMetadataTemplateGUID(std::string("\xfe\xff\x00", 3)));

    const QString reading = QString::fromUtf8(second.data(), 2);
    record->setMetadataTemplateGUID(second);
    EXPECT_EQ(record->toJson(true)["MetadataTemplate"].toString(), reading);
    Record read = makeRecord();
    ASSERT_OK(readStoredForm(storedForm(*record), *read));
    EXPECT_EQ(read->metadataTemplateGUID(), reading.toStdString());
}

// What the clears and the setters leave: comment and direction texts through clear, a null capture date and a false
// rights mark on a record without them, the previous artists through clearArtists, and a searchable text that a
// location or lens setter leaves until the next recomputation.
TEST(MetadataRecord, ClearsAndSettersKeepWhatTheirRulesKeep)
{
    Record record = makeRecord();
    KXExploreMetadataLocker lock(record.get());
    record->setUserComments("note");
    record->setGPSDirection("N");
    record->clear();
    EXPECT_EQ(record->userComments(), "note");
    EXPECT_TRUE(record->userCommentsEmpty());
    EXPECT_EQ(record->gpsDirection(), "N");
    EXPECT_TRUE(record->gpsDirectionEmpty());

    Record fresh = makeRecord();
    EXPECT_FALSE(fresh->setCaptureDate(QDateTime()));
    EXPECT_TRUE(fresh->captureDateEmpty());
    EXPECT_FALSE(fresh->setRightsMarked(false));
    EXPECT_TRUE(fresh->rightsMarkedEmpty());
    EXPECT_FALSE(fresh->isChanged());
    EXPECT_TRUE(fresh->setRightsMarked(true));

    Record artists = makeRecord();
    artists->setArtists({"Ann"});
    artists->setArtists({"Bob"});
    artists->clearArtists();
    EXPECT_TRUE(artists->artists().isEmpty());
    EXPECT_FALSE(artists->artistsEmpty());
    Record old = makeRecord();
    artists->makeOldValuePropertiesNoLock(*old);
    EXPECT_EQ(old->artists(), QStringList {"Ann"}) << "the list before the last setter";

    Record text = makeRecord();
    text->setTitle("Sunset");
    const QString before = text->searchableText();
    EXPECT_TRUE(text->setLocationCity("Lyon"));
    EXPECT_TRUE(text->setLensModel("Zoom"));
    EXPECT_EQ(text->searchableText(), before);
    text->computeSearchableText();
    EXPECT_TRUE(text->searchableText().contains("lyon"));
}

// A copy makes up no value: a record without a flash code or a capture date offset gives a copy without them, though
// zero counts as a value of both.
TEST(MetadataRecord, ACopyMakesUpNoValue)
{
    Record record = makeRecord();
    record->setTitle("t");
    const Record copy = Record::adopt(record->createCopy());
    EXPECT_TRUE(copy->flashEmpty());
    EXPECT_TRUE(copy->captureDateOffsetEmpty());
    EXPECT_EQ(copy->title(), "t");
}

TEST(MetadataRecord, KeywordListsAreNormalised)
{
    // Lists that are, trimmed, what a new record holds change nothing.
    EXPECT_FALSE(makeRecord()->setKeywords({" "}));
    EXPECT_FALSE(makeRecord()->setHierarchicalKeywords({}));
    Record record = makeRecord();
    EXPECT_TRUE(record->setKeywords({"sun", "", "sea|"}));
    EXPECT_EQ(record->keywords(), QStringList({"sun", "sea"}));
    EXPECT_FALSE(record->setKeywords({"sea", "sun", "sun"}));
    EXPECT_TRUE(record->setKeywords({"sea ", "sun"}));
    EXPECT_EQ(record->keywords(), QStringList({"sea ", "sun"}));
    EXPECT_TRUE(record->setHierarchicalKeywords({"Animals|Dog|"}));
    EXPECT_EQ(record->hierarchicalKeywords(), QStringList({"Animals|Dog"}));
    EXPECT_TRUE(record->keywords().contains("Animals"));
    EXPECT_TRUE(record->keywords().contains("Dog"));
    EXPECT_TRUE(record->containsKeywords({}));
    EXPECT_FALSE(record->containsKeywords({"dog"}));
    EXPECT_TRUE(record->mergeKeywords({"Cat", "", "sun"}));
    EXPECT_EQ(record->keywords().last(), "Cat");
    EXPECT_FALSE(record->mergeArtists({}));
    record->setArtists({"Ann"});
    EXPECT_FALSE(record->mergeArtists({"ANN"}));
}

TEST(MetadataRecord, MergeCopyAndCompare)
{
    const Record source = filledRecord();
    Record target = makeRecord();
    {
        KXExploreMetadataLocker lock(target.get());
        target->setTitle("Mine");
        target->mergeLocked(source.get(), false, false);
    }
    EXPECT_EQ(target->title(), "Sunset");
    EXPECT_EQ(target->make(), "Nikon");

    Record lacking = makeRecord();
    lacking->setTitle("x");
    Record other = makeRecord();
    other->setMake("Canon");
    {
        KXExploreMetadataLocker lock(other.get());
        other->mergeLocked(lacking.get(), true, false);
    }
    EXPECT_EQ(other->make(), "Canon");
    EXPECT_EQ(other->title(), "x");

    // The GPS date and time are taken when the source holds them, and a blank one leaves this record's.
    Record stamped = makeRecord();
    stamped->setGPSTimeStamp(QTime(11, 30, 5));
    stamped->setGPSDateStamp(QDate(2024, 6, 1));
    Record blankStamps = makeRecord();
    blankStamps->setGPSTimeStamp(QTime(9, 0));
    blankStamps->setGPSDateStamp(QDate(2023, 1, 2));
    blankStamps->setGPSTimeStamp(QTime());
    blankStamps->setGPSDateStamp(QDate());
    {
        KXExploreMetadataLocker lock(stamped.get());
        stamped->mergeLocked(blankStamps.get(), true, false);
    }
    EXPECT_EQ(stamped->gpsTimeStamp(), QTime(11, 30, 5));
    EXPECT_EQ(stamped->gpsDateStamp(), QDate(2024, 6, 1));

    // A copy keeps every field, even one that holds its default value.
    Record zeroes = makeRecord();
    zeroes->setDepth(0);
    zeroes->setDepth(8);
    zeroes->setDepth(0);
    KXSharedPtrCpp<KXExploreMetadataProperties> copy = Record::adopt(zeroes->createCopy());
    EXPECT_FALSE(copy->depthEmpty());
    const Record full = filledRecord();
    copy = Record::adopt(full->createCopy());
    expectSameFields(*full, *copy);
    EXPECT_EQ(storedForm(*copy), storedForm(*full));

    KXExploreMetadataBlocks blocks;
    blocks.ratingLabel = true;
    Record flagged = Record::adopt(full->createCopy());
    flagged->setUserFlag(kKXMetaDataUserFlagRejected);
    EXPECT_TRUE(full->equalTo(flagged.get(), blocks));
    flagged->setLabel("Blue");
    EXPECT_FALSE(full->equalTo(flagged.get(), blocks));

    Record copiedKeywords = makeRecord();
    blocks = {};
    blocks.keywords = true;
    ASSERT_OK(copiedKeywords->copyBlocks(full.get(), blocks));
    EXPECT_EQ(copiedKeywords->hierarchicalKeywords(), full->hierarchicalKeywords());
    EXPECT_TRUE(copiedKeywords->titleEmpty());
}

// A field that a source has is taken even where it holds this record's value, and panorama values are taken whole:
// each is a change, stamped at once with the local offset of the moment. A copy of blocks and a template overlay keep
// that stamp; a merge then settles its date, keeping the offset of its last stamp.
TEST(MetadataRecord, AFieldOrPanoramaTakenWithoutANewValueIsStampedAsAChange)
{
    // Moscow was four hours ahead of UTC in 2012, and is three ahead now.
    const InZone zone("Europe/Moscow");
    ASSERT_EQ(QDateTime::currentDateTime().offsetFromUtc(), 3 * 3600);
    const QDateTime older(QDate(2012, 6, 1), QTime(12, 0), Qt::UTC);
    const QDateTime mine(QDate(2012, 7, 1), QTime(12, 0), Qt::UTC);

    Record emptyDescription = makeRecord();
    emptyDescription->setDescription("", true);
    Record emptyTitle = makeRecord();
    emptyTitle->setTitle("", true);
    Record zeroFocalLength = makeRecord();
    zeroFocalLength->setFocalLengthIn35mm(50.f);
    zeroFocalLength->setFocalLengthIn35mm(0.f);
    zeroFocalLength->setChangedDate(older);
    using A = RecordAttributes;
    Record panorama = makeRecord();
    panorama->fromJson(QJsonObject {{A::kPanoramaAttr, QJsonObject {{A::kPanoramaTypeAttr, "equirectangular"},
                                                                    {A::kPanoramaFullWidthAttr, 8000}}}});
    panorama->setChangedDate(older);
    const auto merge = [](const Record& target, const Record& source) {
        KXExploreMetadataLocker lock(target.get());
        target->mergeLocked(source.get(), false, false);
    };

    struct Case {
        const char* name;
        std::function<Record(const Record& target)> take;
        bool keepsItsDate;
    };
    const Case cases[] = {
        {"copied block",
         [&](const Record& target) {
             KXExploreMetadataBlocks blocks;
             blocks.description = true;
             EXPECT_OK(target->copyBlocks(emptyDescription.get(), blocks));
             EXPECT_FALSE(target->descriptionEmpty());
             return target;
         },
         false},
        {"template overlay",
         [&](const Record& target) {
             KXExploreMetadataProperties* made = nullptr;
             EXPECT_OK(KXExploreMetadataProperties::mergeMetadata(target.get(), emptyTitle.get(), made));
             const Record result = Record::adopt(made);
             EXPECT_FALSE(result->titleEmpty());
             return result;
         },
         false},
        {"merged camera value",
         [&](const Record& target) {
             merge(target, zeroFocalLength);
             EXPECT_FALSE(target->focalLengthIn35mmEmpty());
             return target;
         },
         true},
        {"merged panorama",
         [&](const Record& target) {
             merge(target, panorama);
             EXPECT_EQ(panoramaOf(*target), panoramaOf(*panorama));
             return target;
         },
         true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        Record target = makeRecord();
        target->setTitle("Mine");
        target->setChangedDate(mine);
        target->setChanged(false);
        ASSERT_EQ(target->changedDateOffset(), 4);
        const QDateTime before = QDateTime::currentDateTimeUtc();
        const Record taken = test.take(target);
        const QDateTime after = QDateTime::currentDateTimeUtc();
        EXPECT_TRUE(taken->isChanged());
        if (test.keepsItsDate) {
            EXPECT_EQ(taken->changedDate(), mine);
        } else {
            EXPECT_GE(taken->changedDate(), before);
            EXPECT_LE(taken->changedDate(), after);
        }
        EXPECT_EQ(taken->changedDateOffset(), 3);
    }
}

// Merging, filling and copying take the fields in their own orders, which the searchable text shows: a copy of the
// image block takes the genre and the scene code before the sublocation makes the text again; a merge or a filling
// takes the lens model after the title, so the text before the latest change has the title without the lens model.
TEST(MetadataRecord, FieldsAreTakenInTheOrderThatTheSearchableTextShows)
{
    Record source = makeRecord();
    source->setIntellectualGenre("Genre");
    source->setSceneCode("011100");
    source->setSublocation("Harbour");
    source->setTitle("Sunset");
    source->setLensModel("Zoomlens");

    KXExploreMetadataBlocks image;
    image.image = true;
    Record copied = makeRecord();
    ASSERT_OK(copied->copyBlocks(source.get(), image));
    EXPECT_THAT(copied->searchableText().toStdString(), testing::HasSubstr("genre"));
    EXPECT_THAT(copied->searchableText().toStdString(), testing::HasSubstr("011100"));

    for (const bool fill : {false, true}) {
        SCOPED_TRACE(fill ? "filling" : "merging");
        Record target = makeRecord();
        {
            KXExploreMetadataLocker lock(target.get());
            if (fill)
                target->populateEmptyFields(source.get());
            else
                target->mergeLocked(source.get(), false, false);
        }
        EXPECT_THAT(target->searchableText().toStdString(), testing::HasSubstr("zoomlens"));
        Record old = makeRecord();
        target->makeOldValuePropertiesNoLock(*old);
        EXPECT_THAT(old->searchableText().toStdString(), testing::HasSubstr("sunset"));
        EXPECT_THAT(old->searchableText().toStdString(), testing::Not(testing::HasSubstr("zoomlens")));
    }
}

TEST(MetadataRecord, FillingTakesOnlyWhatIsMissing)
{
    const Record source = filledRecord();
    Record target = makeRecord();
    target->setMake("Canon");
    target->setModel("");
    {
        KXExploreMetadataLocker lock(target.get());
        target->populateEmptyFields(source.get());
    }
    EXPECT_EQ(target->make(), "Canon");
    EXPECT_EQ(target->model(), "D5000");
    EXPECT_EQ(target->title(), "Sunset");
    EXPECT_EQ(target->changedDate(), source->changedDate());
}

// A filling that takes the orientation takes the source's size with it, unless the source's size is unknown or too
// small to be a picture's; a record that keeps its own orientation keeps its own size.
TEST(MetadataRecord, AFilledOrientationBringsTheSourcesRealSize)
{
    struct Case {
        const char* name;
        std::optional<_KXSize> sourceSize;
        bool targetHasOrientation;
        _KXSize expected;
    };
    const Case cases[] = {
        {"unknown size", std::nullopt, false, {6000, 4000}},
        {"too small", _KXSize {2, 2}, false, {6000, 4000}},
        {"real size", _KXSize {4000, 6000}, false, {4000, 6000}},
        {"orientation kept", _KXSize {4000, 6000}, true, {6000, 4000}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        Record source = makeRecord();
        source->setOrientation(kKXMetaDataOrientationRotate90CW);
        if (test.sourceSize)
            source->setDimensions(*test.sourceSize);
        Record target = makeRecord();
        target->setDimensions({6000, 4000});
        if (test.targetHasOrientation)
            target->setOrientation(kKXMetaDataOrientationNormal);
        {
            KXExploreMetadataLocker lock(target.get());
            target->populateEmptyFields(source.get());
        }
        EXPECT_EQ(target->dimensions().width, test.expected.width);
        EXPECT_EQ(target->dimensions().height, test.expected.height);
        EXPECT_FALSE(target->dimensionsEmpty());
    }
}

// A cleared record keeps its comment text without its flag. A filling takes such a text, which only its emptiness
// tests; an overwriting merge from a source without comments empties it, and the searchable text loses it.
TEST(MetadataRecord, AKeptCommentTextIsFilledFromAndOverwritten)
{
    Record cleared = makeRecord();
    cleared->setUserComments("Kept");
    cleared->clear();
    ASSERT_TRUE(cleared->userCommentsEmpty());
    ASSERT_EQ(cleared->userComments(), "Kept");

    Record filled = makeRecord();
    {
        KXExploreMetadataLocker lock(filled.get());
        filled->populateEmptyFields(cleared.get());
    }
    EXPECT_EQ(filled->userComments(), "Kept");
    EXPECT_FALSE(filled->userCommentsEmpty());
    EXPECT_THAT(filled->searchableText().toStdString(), testing::HasSubstr("kept"));

    Record source = makeRecord();
    source->setTitle("Sunset");
    {
        KXExploreMetadataLocker lock(cleared.get());
        cleared->mergeLocked(source.get(), true, false);
    }
    EXPECT_EQ(cleared->userComments(), "");
    EXPECT_FALSE(cleared->userCommentsEmpty());
    EXPECT_THAT(cleared->searchableText().toStdString(), testing::HasSubstr("sunset"));
    EXPECT_THAT(cleared->searchableText().toStdString(), testing::Not(testing::HasSubstr("kept")));
}

// Artists are told apart by their lower-case forms, which letters that fold alike can still tell apart.
TEST(MetadataRecord, ArtistsMergeByTheirLowerCaseForms)
{
    struct Case {
        const char* mine;
        const char* given;
        bool added;
    };
    const Case cases[] = {
        {"Ann", "ANN", false},
        {"ann", "Ann", false},
        {"\u017Fam", "Sam", true},              // long s
        {"\u00B5", "\u039C", true},             // micro sign, capital mu
        {"\u03A3\u03C2", "\u03C3\u03C3", true}, // final sigma
        {"Ben", "Ann", true},
    };
    for (const Case& test : cases) {
        const QString mine = QString::fromUtf8(test.mine);
        const QString given = QString::fromUtf8(test.given);
        SCOPED_TRACE(given.toStdString());
        Record record = makeRecord();
        record->setArtists({mine});
        EXPECT_EQ(record->mergeArtists({given}), test.added);
        EXPECT_EQ(record->artists(), test.added ? QStringList({mine, given}) : QStringList({mine}));
    }
}

// The catalog stores a record that a read merged into only when the merge marked it changed: panorama values that
// only the newer read brings would otherwise never reach the store. The same values again change nothing.
TEST(MetadataRecord, PanoramaValuesThatAMergeOrAFillingBringsMarkTheRecordChanged)
{
    using A = RecordAttributes;
    Record source = makeRecord();
    source->fromJson(QJsonObject {{A::kPanoramaAttr, QJsonObject {{A::kPanoramaTypeAttr, "cylindrical"},
                                                                  {A::kPanoramaFullWidthAttr, 8000},
                                                                  {A::kPanoramaCropHeightAttr, 900}}}});
    for (const bool fill : {false, true}) {
        SCOPED_TRACE(fill ? "filling" : "merging");
        Record target = makeRecord();
        for (const bool again : {false, true}) {
            target->setChanged(false);
            {
                KXExploreMetadataLocker lock(target.get());
                if (fill)
                    target->populateEmptyFields(source.get());
                else
                    target->mergeLocked(source.get(), false, false);
            }
            ASSERT_TRUE(panoramaOf(*source).isObject());
            EXPECT_EQ(panoramaOf(*target), panoramaOf(*source));
            EXPECT_EQ(target->isChanged(), !again);
        }
    }
}

// A resolution means nothing without its units: a filling that takes one takes the other, so that the record's
// pixels per inch are the source's.
TEST(MetadataRecord, FillingTakesAResolutionWithItsUnits)
{
    Record source = makeRecord();
    source->setResolution(72.0f, 72.0f);
    source->setResolutionUnits(kKXDensityUnitsPerCentimeter);
    ASSERT_NE(source->ppi(), 72.0f);
    Record target = makeRecord();
    {
        KXExploreMetadataLocker lock(target.get());
        target->populateEmptyFields(source.get());
    }
    EXPECT_EQ(target->resolutionUnits(), kKXDensityUnitsPerCentimeter);
    EXPECT_EQ(target->ppi(), source->ppi());
}

TEST(MetadataRecord, OldValuesAndText)
{
    Record record = makeRecord();
    record->setRating(3);
    record->setRating(5);
    Record old = makeRecord();
    record->makeOldValuePropertiesNoLock(*old);
    EXPECT_EQ(old->rating(), 3);

    // Clearing the label keeps the label before the last one set as the old value.
    record->setLabel("Red");
    record->setLabel("Blue");
    record->setLabelToNull();
    EXPECT_EQ(record->label(), "");
    Record cleared = makeRecord();
    record->makeOldValuePropertiesNoLock(*cleared);
    EXPECT_EQ(cleared->label(), "Red");

    record->setTitle("Sunset");
    EXPECT_EQ(record->searchableText(), "sunset" + QString(20, u' '));
    EXPECT_EQ(record->formatDuration(), "");
    record->setDuration(3725);
    EXPECT_EQ(record->formatDuration(), "01:02:05");
    record->setDuration(59);
    EXPECT_EQ(record->formatDuration(), "00:59");
}

// A merge that brings only a camera value or a duration doesn't make the searchable text again, so the text before the
// latest edits is still the one that the old values hand on.
TEST(MetadataRecord, AMergeOfACameraValueKeepsTheTextBeforeTheLatestEdits)
{
    Record record = makeRecord();
    record->setTitle("Sunset");
    record->setTitle("Dawn");
    record->setChanged(false);
    Record source = makeRecord();
    source->setCameraSN("X100");
    source->setDuration(12);
    {
        KXExploreMetadataLocker lock(record.get());
        record->mergeLocked(source.get(), false, false);
    }
    EXPECT_EQ(record->cameraSN(), "X100");
    EXPECT_TRUE(record->isChanged());
    Record old = makeRecord();
    record->makeOldValuePropertiesNoLock(*old);
    EXPECT_TRUE(old->searchableText().startsWith("sunset")) << old->searchableText().toStdString();
}

TEST(MetadataRecord, TemplateOverlayMergesKeywordsAndTakesItsFields)
{
    Record base = makeRecord();
    base->setKeywords({"sea"});
    base->setHierarchicalKeywords({"Places|Harbour"});
    base->setTitle("Base title");
    base->setMake("Nikon");
    Record overlay = makeRecord();
    overlay->setKeywords({"boat"});
    overlay->setHierarchicalKeywords({"Things|Boat"});
    overlay->setCopyright("(c) Ann");
    overlay->setMetadataTemplateGUID("template-1");
    overlay->setMetadataTemplateChecksum(7);

    KXExploreMetadataProperties* made = nullptr;
    ASSERT_OK(KXExploreMetadataProperties::mergeMetadata(base.get(), overlay.get(), made));
    const Record result = Record::adopt(made);
    EXPECT_EQ(result->hierarchicalKeywords(), QStringList({"Places|Harbour", "Things|Boat"}));
    EXPECT_EQ(result->copyright(), "(c) Ann");
    EXPECT_EQ(result->metadataTemplateGUID(), "template-1");
    EXPECT_EQ(result->metadataTemplateChecksum(), 7u);
    EXPECT_TRUE(result->titleEmpty());
    EXPECT_TRUE(result->makeEmpty());
    KXExploreMetadataProperties* none = nullptr;
    EXPECT_EQ(KXExploreMetadataProperties::mergeMetadata(nullptr, overlay.get(), none), kKXErrNoObject);
}

TEST(MetadataRecord, AttributeNamesAreTheKeysAndTagsOfBothForms)
{
    using A = RecordAttributes;
    static_assert(A::kRatingAttrID == 5001 && A::kLensIDAttrID == 5089 && A::kGpsTimeStampAttrID == 5080);
    // The names are the record's own: only the record and the classes derived from it reach them.
    static_assert(!kReachesRatingKey<KXExploreMetadataProperties> && !kReachesRatingKey<KXExploreMetadataAttributes>);
    static_assert(kReachesRatingKey<RecordAttributes>);
    EXPECT_EQ(A::kRatingAttr, "Rating");
    EXPECT_EQ(A::kLocationISOCountryCodeAttr, "ISOCountryCode");

    const Record record = filledRecord();
    const QJsonObject json = record->toJson(true);
    EXPECT_EQ(json[A::kRatingAttr].toInt(), 4);
    EXPECT_EQ(json[A::kCameraSNAttr].toString(), record->cameraSN());
    EXPECT_TRUE(json.contains(A::kModDateAttr));
    Record pano = makeRecord();
    pano->fromJson(QJsonObject {{A::kPanoramaAttr, QJsonObject {{A::kPanoramaTypeAttr, "cylindrical"},
                                                                {A::kPanoramaFullWidthAttr, 8000},
                                                                {A::kPanoramaCropHeightAttr, 900}}}});
    const QJsonObject written = panoramaOf(*pano).toObject();
    EXPECT_EQ(written[A::kPanoramaTypeAttr].toString(), "cylindrical");
    EXPECT_EQ(written[A::kPanoramaFullWidthAttr].toInt(), 8000);
    EXPECT_EQ(written[A::kPanoramaCropHeightAttr].toInt(), 900);
    EXPECT_EQ(written[A::kPanoramaCropLeftAttr].toInt(-1), 0);

    // The stored form opens with the change date, which has no row of the table.
    KXExplorePersistableStream stream(storedForm(*record).toStdString());
    int tag = 0;
    ASSERT_TRUE(stream.readNextTag(tag));
    EXPECT_EQ(tag, A::kModDateAttrID);
}
