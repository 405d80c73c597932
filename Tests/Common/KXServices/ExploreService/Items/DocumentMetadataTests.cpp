/*
 * These tests take photo metadata through import, storage and export, and check what each step
 * keeps, converts or drops. A metadata handle is read into a properties record with
 * fromKXMetadata, the record travels inside a photo's byte form, and makeKXMetadataCopy turns it
 * back into a handle. The first test closes the circle through real files, written and read by
 * exiftool, so an error shared by reader and writer can't hide. The others build handles or
 * records in memory and look at single conversions, above all capture time and offset, where the
 * record holds an instant and the file a clock reading.
 */
#include "Common/KXServices/ExploreService/Items/KXExplorePhoto.h"
#include "Common/Utilities/KXQtStringUtils.h"
#include "Platform/Document/KXMetaData.h"
#include "Platform/Document/KXMetaDataIO.h"
#include "Platform/Foundation/CFString.h"
#include "Platform/Foundation/CFURL.h"
#include "Tests/Support/TestSupport.h"

#include <QBuffer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>

#include <functional>
#include <optional>

namespace {

/// Runs exiftool, the independent reference for what a file holds.
QByteArray exiftool(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("exiftool"), arguments);
    // Waits up to 30 seconds. The checks here are EXPECT because ASSERT returns without a value,
    // which a function returning bytes can't do; on failure the caller goes on with whatever
    // output there was.
    EXPECT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return process.readAllStandardOutput();
}

// Gives the tags of one file, keyed by group and name as in "XMP-dc:Title". exiftool's -j prints
// an array with one object per file, hence first(); -n gives plain numbers, so a latitude can be
// compared as a signed double; -G1 adds the group to each key.
QJsonObject tagsOf(const QString& file)
{
    const QByteArray json = exiftool({"-j", "-n", "-charset", "UTF8", "-G1", file});
    return QJsonDocument::fromJson(json).array().first().toObject();
}

} // namespace

/// How a test reads and writes the metadata of one kind of file.
struct FileKind {
    const char* name;
    QStringList tags; ///< What exiftool writes, in its own names.
    // Fills the handle from the file and returns a status code.
    std::function<int(const QString&, __KXMetaData*)> read;
    // Writes the handle to a path that doesn't exist yet and returns a status code.
    std::function<int(const __KXMetaData*, const QString&)> write;
};

// Encodes an 8 by 8 gray image in memory. The fill matters, since a new QImage has uninitialized
// pixels. It serves both as the file exiftool tags and as the blank target of the export.
QByteArray smallJpeg()
{
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::gray);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    return bytes;
}

// Both kinds get the same moment, place, keywords, title and rating, each in its own tag layout,
// so one set of expectations covers them. The keywords with accents check that text encoding holds
// at every step.
TEST(DocumentMetadata, TagsWrittenByAnotherToolSurviveTheCatalog)
{
    // Without the tool there is neither a source file nor a reference reading, so the test is
    // skipped instead of failing.
    if (QStandardPaths::findExecutable("exiftool").isEmpty())
        GTEST_SKIP() << "no exiftool";
    const FileKind kinds[] = {
        {"sidecar",
         {"-XMP-exif:DateTimeOriginal=2024:06:01 10:30:00+02:00", "-XMP-exif:GPSLatitude=33.0455 S",
          "-XMP-exif:GPSLongitude=71.6273 W", "-XMP-dc:Subject=Ñandú", "-XMP-dc:Subject=Valparaíso",
          "-XMP-dc:Subject=sea", "-XMP-dc:Title=Puerto", "-XMP-xmp:Rating=4"},
         [](const QString& file, __KXMetaData* metadata) {
             // The flag is not looked at: a sidecar that went unread would show up in the record's
             // values below.
             bool found = false;
             return KXMetaDataReadXMPSidecar(metadata, __CFURL::fromPath(file).get(), &found);
         },
         [](const __KXMetaData* metadata, const QString& file) {
             return KXMetaDataWriteXMPSidecar2(metadata, __CFURL::fromPath(file).get(), CFSTR("jpg"),
                                               kKXMetaDataSidecarReplace, nullptr);
         }},
        {"jpeg",
         {"-EXIF:DateTimeOriginal=2024:06:01 10:30:00", "-EXIF:OffsetTimeOriginal=+02:00", "-EXIF:GPSLatitude=33.0455",
          "-EXIF:GPSLatitudeRef=S", "-EXIF:GPSLongitude=71.6273", "-EXIF:GPSLongitudeRef=W",
          "-IPTC:CodedCharacterSet=UTF8", "-IPTC:Keywords=Ñandú", "-IPTC:Keywords=Valparaíso", "-IPTC:Keywords=sea",
          "-XMP-dc:Title=Puerto", "-XMP-xmp:Rating=4"},
         [](const QString& file, __KXMetaData* metadata) {
             return KXMetaDataReadFile(KXBytesOf(readFile(file)), {}, {}, metadata);
         },
         [](const __KXMetaData* metadata, const QString& file) {
             // Starts from a fresh image, not from the source file, so every tag found afterwards
             // must have come through the handle.
             QByteArray bytes = smallJpeg();
             KX_TRY(KXMetaDataWriteFile(metadata, bytes));
             writeFile(file, bytes);
             return int(kKXNoError);
         }},
    };
    for (const FileKind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        // A new folder for each kind, deleted with its files at the end of the pass.
        QTemporaryDir folder;
        const QString extension = kind.name == QLatin1String("jpeg") ? ".jpg" : ".xmp";
        const QString source = folder.filePath("source" + extension);
        // A JPEG has to exist before exiftool can tag it, and -overwrite_original keeps it from
        // leaving a backup beside it. A sidecar is made from the tags alone, with -o naming the
        // new file.
        if (extension == ".jpg") {
            writeFile(source, smallJpeg());
            exiftool(QStringList {"-overwrite_original", "-charset", "UTF8", "-charset", "iptc=UTF8"} + kind.tags
                     + QStringList {source});
        } else {
            exiftool(QStringList {"-o", source, "-charset", "UTF8"} + kind.tags);
        }

        // Import.
        KXMetaDataPtr read = KXMetaDataCreate();
        ASSERT_OK(kind.read(source, read.get()));
        auto record = KXSharedPtrCpp<KXExploreMetadataProperties>::adopt(new KXExploreMetadataProperties);
        ASSERT_OK(record->fromKXMetadata(read.get()));
        // 10:30 at +02:00 is 08:30 UTC: the record keeps the instant, and the 7200 seconds beside
        // it are what bring back the camera's clock time.
        EXPECT_EQ(record->captureDate(), QDateTime(QDate(2024, 6, 1), QTime(8, 30), Qt::UTC));
        EXPECT_EQ(record->captureDateOffset(), 7200);
        EXPECT_EQ(record->captureDate().toOffsetFromUtc(record->captureDateOffset()).time(), QTime(10, 30));
        EXPECT_TRUE(record->keywords().contains(QString::fromUtf8("Ñandú")));
        EXPECT_EQ(record->title(), "Puerto");
        EXPECT_EQ(record->rating(), 4);

        // Store and reopen.
        KXExplorePhoto photo;
        photo.setMetadata(record.get());
        const QByteArray bytes = photo.toByteArray();
        KXExplorePhoto reopened;
        // From here on only the reopened photo is used, so a field left out of the stored form
        // would be missing from the exported file.
        ASSERT_OK(reopened.fromByteArray(bytes.constData(), bytes.size()));
        ASSERT_TRUE(reopened.metadata());

        // Export, and read what was written with the independent tool.
        KXMetaDataPtr written;
        ASSERT_OK(reopened.metadata()->makeKXMetadataCopy(written.outRef(), true));
        const QString target = folder.filePath("written" + extension);
        ASSERT_OK(kind.write(written.get(), target));
        const QJsonObject tags = tagsOf(target);
        // In a JPEG the date and its offset are separate EXIF tags, which exiftool joins in its
        // Composite group; XMP holds both in one text. The position is similar: EXIF keeps the
        // hemisphere in a Ref tag, and the composite value applies it as a sign.
        const QString original = extension == ".jpg" ? "Composite:SubSecDateTimeOriginal" : "XMP-exif:DateTimeOriginal";
        EXPECT_TRUE(tags[original].toString().startsWith("2024:06:01 10:30:00"))
            << tags[original].toString().toStdString();
        EXPECT_TRUE(tags[original].toString().endsWith("+02:00")) << tags[original].toString().toStdString();
        const QString gps = extension == ".jpg" ? "Composite:GPS" : "XMP-exif:GPS";
        // South and west come out negative. The tolerance leaves room for the conversion to
        // degrees and minutes and back.
        EXPECT_NEAR(tags[gps + "Latitude"].toDouble(), -33.0455, 1e-4);
        EXPECT_NEAR(tags[gps + "Longitude"].toDouble(), -71.6273, 1e-4);
        // The JPEG's keywords came in as IPTC but are looked up as XMP subjects, so the export has
        // to write them there too.
        const QJsonArray subjects = tags["XMP-dc:Subject"].toArray();
        EXPECT_TRUE(subjects.contains(QString::fromUtf8("Ñandú")));
        EXPECT_TRUE(subjects.contains(QString::fromUtf8("Valparaíso")));
        EXPECT_EQ(tags["XMP-dc:Title"].toString(), "Puerto");
        EXPECT_EQ(tags["XMP-xmp:Rating"].toInt(), 4);
    }
}

// Feeds the import with values that it must change, drop or keep although they look empty, each
// set directly on a handle without a file.
TEST(DocumentMetadata, ImportConversions)
{
    KXMetaDataPtr document = KXMetaDataCreate();
    __KXMetaData* d = document.get();
    const CFArrayPtr keywords
        = CFArrayPtr::adopt(KXQtStringUtils::createCFStringListFromQStringList({"A|B", "x", "x"}));
    KXMetaDataSetKeywords(d, keywords.get());
    KXMetaDataSetCameraOrientation(d, KXMetaDataOrientation(6));
    KXMetaDataSetGPSAltitude(d, KXRational {1, 3});
    // 0 is a real reference value, so the record must not treat it as missing.
    KXMetaDataSetGPSAltitudeRef(d, 0);
    // A rating of -1 is not taken over: the record's rating stays empty.
    KXMetaDataSetRating(d, -1);
    KXMetaDataSetFlash(d, 0);
    KXDateComponents clock;
    clock.year = 2024;
    clock.month = 1;
    clock.day = 1;
    clock.hour = 10;
    const KXDatePtr date = KXDatePtr::adopt(KXDateCreate(clock));
    KXMetaDataSetDateTimeOriginal(d, date.get());
    // The clock says 10:00 and the offset is two hours, so the record's capture date must be 08:00
    // UTC.
    KXMetaDataSetDateTimeOriginalOffset(d, 7200);

    auto record = KXSharedPtrCpp<KXExploreMetadataProperties>::adopt(new KXExploreMetadataProperties);
    ASSERT_OK(record->fromKXMetadata(d));
    EXPECT_EQ(record->keywords(), QStringList({"AB", "x"}));
    EXPECT_EQ(record->hierarchicalKeywords(), record->keywords());
    EXPECT_EQ(int(record->orientation()), 6);
    EXPECT_EQ(int(record->cameraOrientation()), 6);
    // The altitude is kept as text with six decimals: 1/3 becomes "0.333333".
    EXPECT_EQ(record->gpsAltitude(), "0.333333");
    EXPECT_FALSE(record->gpsAltitudeRefEmpty());
    EXPECT_TRUE(record->ratingEmpty());
    // "No flash" is a setting of its own, which must reach the record.
    EXPECT_FALSE(record->flashEmpty());
    EXPECT_FALSE(record->flash().isEmpty());
    EXPECT_EQ(record->captureDate(), QDateTime(QDate(2024, 1, 1), QTime(8, 0), Qt::UTC));
    // The handle was given no modification time, and the record's change date then equals the
    // capture date.
    EXPECT_EQ(record->changedDate(), record->captureDate());
    EXPECT_EQ(record->fromKXMetadata(nullptr), kKXErrNoObject);
}

// The record holds camera settings as the texts shown to the user, and the export has to get the
// numbers out of them: "ISO 400" gives 400, "1/250 s" gives 0.004 and "f/2.8" gives 2.8.
TEST(DocumentMetadata, ExportParsesTheDisplayTexts)
{
    auto record = KXSharedPtrCpp<KXExploreMetadataProperties>::adopt(new KXExploreMetadataProperties);
    record->setISO("ISO 400");
    record->setShutterSpeed("1/250 s");
    record->setApertureString("f/2.8");
    record->setFocalLengthString("50 mm");
    record->setGPS(QString::fromUtf8("40°26'46.3\" N 79°58'56.5\" W"));
    record->setCaptureDate(QDateTime(QDate(2024, 1, 1), QTime(8, 0), Qt::UTC));
    record->setCaptureDateOffset(7200);
    for (const bool keepUTC : {true, false}) {
        KXMetaDataPtr out;
        ASSERT_OK(record->makeKXMetadataCopy(out.outRef(), keepUTC));
        int32_t iso = 0;
        EXPECT_TRUE(KXMetaDataGetISO(out.get(), &iso));
        EXPECT_EQ(iso, 400);
        KXRational shutter;
        EXPECT_TRUE(KXMetaDataGetShutterSpeed(out.get(), &shutter));
        EXPECT_NEAR(KXUtilsRationalToFloat(shutter), 1 / 250.f, 1e-6);
        float aperture = 0;
        EXPECT_TRUE(KXMetaDataGetAperture(out.get(), &aperture));
        EXPECT_FLOAT_EQ(aperture, 2.8f);
        KXRational focal;
        EXPECT_TRUE(KXMetaDataGetFocalLength(out.get(), &focal));
        EXPECT_EQ(KXUtilsRationalToFloat(focal), 50.f);
        const CFStringPtr gps = KXMetaDataGetGPSCopy(out.get(), kKXMetaDataGPSDecimal);
        // 40°26'46.3" is 40 + 26/60 + 46.3/3600, about 40.4462; 79°58'56.5" is about 79.9824,
        // negative for west.
        EXPECT_TRUE(CFStringToQString(gps).startsWith("40.446"));
        EXPECT_TRUE(CFStringToQString(gps).contains("-79.98"));
        // Either way the file gets the camera's clock time with its offset: the same instant.
        const KXDateComponents written = KXDateGetComponents(KXMetaDataGetDateTimeCopy(out.get()).get());
        EXPECT_EQ(written.hour, 10) << keepUTC;
        int32_t offset = 0;
        EXPECT_TRUE(KXMetaDataGetDateTimeOffset(out.get(), &offset));
        EXPECT_EQ(offset, 7200);
    }
    void* lensData = nullptr;
    // With no lens correction in the record the call still succeeds, and hands back a null
    // pointer.
    EXPECT_OK(record->createLensCorrectionData(lensData));
    EXPECT_EQ(lensData, nullptr);
}

// A record that was never changed has no time of change to give: the handle gets none, rather than a date of year 0.
TEST(DocumentMetadata, ARecordWithoutATimeOfChangeGivesNone)
{
    auto record = KXSharedPtrCpp<KXExploreMetadataProperties>::adopt(new KXExploreMetadataProperties);
    // Guards the premise: a new record starts with an invalid change date.
    ASSERT_FALSE(record->changedDate().isValid());
    KXMetaDataPtr out;
    ASSERT_OK(record->makeKXMetadataCopy(out.outRef(), true));
    EXPECT_FALSE(KXMetaDataGetMetaDataModifiedDateTimeCopy(out.get()));

    const QDateTime changed(QDate(2024, 2, 29), QTime(23, 59, 58), Qt::UTC);
    record->setChangedDate(changed);
    ASSERT_OK(record->makeKXMetadataCopy(out.outRef(), true));
    EXPECT_EQ(KXDateGetComponents(KXMetaDataGetMetaDataModifiedDateTimeCopy(out.get()).get()).year, 2024);
}

TEST(DocumentMetadata, TheExposureBiasGoesOutWithItsSign)
{
    // The bias is the number after the unit; an unsigned fraction would write any underexposure as 0.
    struct Case {
        const char* text;
        // Empty when the text must lead to no bias at all in the handle. That differs from 0,
        // which "EV 0.00" has to write.
        std::optional<float> written;
    };
    for (const Case& test : {Case {"EV -0.67", -0.67f}, Case {"EV +1.33", 1.33f}, Case {"EV 0.00", 0.f},
                             Case {"-0.67", std::nullopt}, Case {"EV", std::nullopt}, Case {"EV n/a", std::nullopt}}) {
        SCOPED_TRACE(test.text);
        auto record = KXSharedPtrCpp<KXExploreMetadataProperties>::adopt(new KXExploreMetadataProperties);
        record->setExposureBias(test.text);
        KXMetaDataPtr out;
        ASSERT_OK(record->makeKXMetadataCopy(out.outRef(), true));
        float bias = 0;
        // Whether the getter finds a value must match the case, so a text that can't be parsed may
        // not turn up as a bias of 0.
        ASSERT_EQ(KXMetaDataGetExposureBias(out.get(), &bias), test.written.has_value());
        if (test.written) {
            EXPECT_FLOAT_EQ(bias, *test.written);
            const CFStringPtr shown = KXMetaDataGetExposureBiasCopy(out.get());
            // The handle's own text has no plus sign: "EV +1.33" comes back as "EV 1.33", while a
            // minus stays.
            EXPECT_EQ(CFStringToQString(shown), QString(test.text).remove('+'));
        }
    }
}

TEST(DocumentMetadata, TheCaptureDateGoesOutAsTheClockReadingOfItsInstant)
{
    struct Case {
        QDateTime date;
        // Empty means that the offset is never set, which is not the same as an offset of 0.
        std::optional<int> offset;
        QTime written;
    };
    const QDateTime eightUtc(QDate(2024, 1, 1), QTime(8, 0), Qt::UTC);
    // 08:00 UTC reads 03:00 at five hours west. 13:30 at 19800 seconds, or five and a half hours,
    // is the same instant as 08:00 UTC; with no offset in the record the clock reading is still
    // the date's own 13:30.
    for (const Case& test :
         {Case {eightUtc, std::nullopt, QTime(8, 0)}, Case {eightUtc, 0, QTime(8, 0)},
          Case {eightUtc, -5 * 3600, QTime(3, 0)},
          Case {QDateTime(QDate(2024, 1, 1), QTime(13, 30), Qt::OffsetFromUTC, 19800), 19800, QTime(13, 30)},
          Case {QDateTime(QDate(2024, 1, 1), QTime(13, 30), Qt::OffsetFromUTC, 19800), std::nullopt, QTime(13, 30)}}) {
        auto record = KXSharedPtrCpp<KXExploreMetadataProperties>::adopt(new KXExploreMetadataProperties);
        record->setCaptureDate(test.date);
        if (test.offset)
            record->setCaptureDateOffset(*test.offset);
        for (const bool keepUTC : {true, false}) {
            SCOPED_TRACE(testing::Message() << test.date.toString(Qt::ISODate).toStdString() << ", offset "
                                            << test.offset.value_or(-1) << ", keep UTC " << keepUTC);
            KXMetaDataPtr out;
            ASSERT_OK(record->makeKXMetadataCopy(out.outRef(), keepUTC));
            const KXDateComponents written = KXDateGetComponents(KXMetaDataGetDateTimeCopy(out.get()).get());
            EXPECT_EQ(QTime(written.hour, written.minute), test.written);
            int32_t offset = 0;
            // An offset goes out only if the record was given one, even when the date itself
            // carries one. Otherwise the getter returns false and the variable keeps its initial
            // 0.
            EXPECT_EQ(KXMetaDataGetDateTimeOffset(out.get(), &offset), test.offset.has_value());
            EXPECT_EQ(offset, test.offset.value_or(0));
        }
    }
}

TEST(DocumentMetadata, CameraSettingsKeepTheirCodes)
{
    auto record = KXSharedPtrCpp<KXExploreMetadataProperties>::adopt(new KXExploreMetadataProperties);
    // Code 0 is "no flash", a setting like any other, so it is stored and read back.
    EXPECT_TRUE(record->setFlash(0));
    EXPECT_FALSE(record->setFlash(0));
    EXPECT_TRUE(record->setWhiteBalance(1));
    // An unknown code is refused: the setter returns false and the field stays empty.
    EXPECT_FALSE(record->setExposureProgram(999));
    EXPECT_TRUE(record->exposureProgramEmpty());
    KXExplorePhoto photo;
    photo.setMetadata(record.get());
    const QByteArray bytes = photo.toByteArray();
    KXExplorePhoto read;
    ASSERT_OK(read.fromByteArray(bytes.constData(), bytes.size()));
    ASSERT_TRUE(read.metadata());
    // Checks emptiness apart from the text, since a code of 0 could easily be taken for a missing
    // value when stored. The JSON form is put to the same check below.
    EXPECT_FALSE(read.metadata()->flashEmpty());
    EXPECT_EQ(read.metadata()->flash(), record->flash());
    EXPECT_EQ(read.metadata()->whiteBalanceEnum(), 1);
    auto fromJson = KXSharedPtrCpp<KXExploreMetadataProperties>::adopt(new KXExploreMetadataProperties);
    fromJson->fromJson(record->toJson(true));
    EXPECT_FALSE(fromJson->flashEmpty());
}
