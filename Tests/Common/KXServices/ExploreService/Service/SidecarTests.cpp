#include "Common/KXServices/ExploreService/Items/IExploreItemMetadataFiles.h"
#include "Common/KXServices/ExploreService/Items/KXExploreItemLocker.h"
#include "Common/KXServices/ExploreService/Items/KXExplorePhoto.h"
#include "Common/KXServices/ExploreService/Items/KXExploreVersion.h"
#include "Common/KXServices/ExploreService/Service/KXExploreUtils.h"
#include "Tests/Common/KXServices/ExploreService/Service/CatalogFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

namespace {

class CatalogSidecars : public CatalogFilesFixture {
protected:
    /// A photo item of a new JPEG in the photos folder.
    KXExploreKey makePhoto(const QString& name)
    {
        if (!QFileInfo::exists(path(name).path()))
            writeJpeg(path(name).path());
        KXSharedPtrCpp<KXExploreBaseItem> item;
        bool created = false;
        EXPECT_OK(service()->makeFolder(photosFolder(), item.outRef(), created, false));
        EXPECT_OK(service()->makePhoto(path(name), item.outRef(), created));
        return item ? item->id() : KXExploreKey();
    }
    /// Gives the photo a record of these values and writes it.
    void setMetadata(const KXExploreKey& key, int rating, const QStringList& keywords, const QString& title = {})
    {
        const auto item = readItem(service(), key);
        ASSERT_TRUE(item);
        const auto record = KXMakeShared<KXExploreMetadataProperties>();
        record->setRating(rating);
        record->setKeywords(keywords);
        if (!title.isEmpty())
            record->setTitle(title);
        ASSERT_OK(item->setMetadata(record.get()));
        ASSERT_OK(service()->update(item.get(), 0, QString()));
    }
    int ratingOf(const KXExploreKey& key)
    {
        const auto metadata = metadataOf(readItem(service(), key).get());
        return metadata ? metadata->rating() : -1;
    }
    int sidecarMessages(const KXExploreKey& key) const
    {
        int count = 0;
        for (const auto& change : listener().changes(kExploreUpdatedFromSidecar))
            count += change.key == key;
        return count;
    }
    /// Lets the bus deliver what was sent before this call.
    void settleBus() { service()->flushMessages(); }
};

TEST_F(CatalogSidecars, ExiftoolReadsTheWrittenSidecarAndForeignPropertiesSurvive)
{
    const KXExploreKey key = makePhoto("IMG_7.jpg");
    setMetadata(key, 4, {"Dog", "Beach"}, "At the sea");
    // A sidecar that another program wrote first, with a property of its own.
    const QString sidecar = path("IMG_7.xmp").path();
    exiftool({"-o", sidecar, "-XMP-dc:Source=elsewhere", "-XMP-xmp:Label=Blue", path("IMG_7.jpg").path()});
    ASSERT_TRUE(QFileInfo::exists(sidecar));

    ASSERT_OK(service()->writeXmpSidecar(readItem(service(), key).get()));
    const QJsonObject tags = exiftoolRead(sidecar);
    EXPECT_EQ(tags.value("XMP-xmp:Rating").toInt(), 4);
    EXPECT_EQ(tags.value("XMP-dc:Title").toString(), "At the sea");
    EXPECT_THAT(tagList(tags, "XMP-dc:Subject"), testing::UnorderedElementsAre("Dog", "Beach"));
    EXPECT_EQ(tags.value("XMP-dc:Source").toString(), "elsewhere");

    // The photo knows the sidecar as it now is, so that a scan doesn't take it for changed.
    const auto item = readItem(service(), key);
    QList<KXExploreMetadataFile> files;
    ASSERT_OK(dynamic_cast<IExploreItemMetadataFiles*>(item.get())->metadataFiles(files));
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(files[0].type(), kXmpType);
    EXPECT_EQ(qint64(files[0].size()), QFileInfo(sidecar).size());
    EXPECT_FALSE(files[0].changed());
}

// The record holds a photo's rationals as texts and floats that round them (a position to a tenth of a second of arc,
// about 1.4 m): the sidecar has each as the photo stores it, a position's seconds over 10^8 whose numerator passes 2^31
// among them, unless the record has been given another value since.
TEST_F(CatalogSidecars, ASidecarKeepsEachRationalAsThePhotoStoresIt)
{
    const QString photo = path("IMG_8.jpg").path();
    writeJpeg(photo);
    exiftool({"-ExposureTime=0.0031", "-FNumber=2.2", "-FocalLength=4.25", "-GPSAltitude=123.456", "-GPSAltitudeRef=0",
              "-GPSLatitude=47.2071240555639", "-GPSLatitudeRef=N", "-GPSLongitude=106.243105095844",
              "-GPSLongitudeRef=E", photo});
    // exiftool stores the latitude's seconds as 23005/897: they become a phone's 2564660003/100000000.
    ASSERT_NO_FATAL_FAILURE(storeLatitudeSecondsAsAPhoneDoes(photo));
    const auto numbers = [](const QString& path) {
        const ProgramResult run = runProgram("/usr/bin/exiftool", {"-j", "-n", "-G1", path});
        const QJsonArray files = QJsonDocument::fromJson(run.output).array();
        return files.isEmpty() ? QJsonObject() : files.first().toObject();
    };
    const QJsonObject in = numbers(photo);
    ASSERT_NEAR(in["GPS:GPSLatitude"].toDouble(), 47 + 12 / 60.0 + 25.64660003 / 3600, 1e-12);

    const KXExploreKey key = makePhoto("IMG_8.jpg");
    ASSERT_OK(service()->extractFileMetadata(key, path("IMG_8.jpg").url().get(), 0, nullptr));
    const QString sidecar = path("IMG_8.xmp").path();
    ASSERT_OK(service()->writeXmpSidecar(readItem(service(), key).get()));
    QJsonObject out = numbers(sidecar);
    // The sidecar's form of a position holds minutes to six places, a hundredth of a metre.
    EXPECT_NEAR(out["XMP-exif:GPSLatitude"].toDouble(), in["GPS:GPSLatitude"].toDouble(), 1e-8);
    EXPECT_NEAR(out["XMP-exif:GPSLongitude"].toDouble(), in["GPS:GPSLongitude"].toDouble(), 1e-8);
    for (const char* tag : {"ExposureTime", "FNumber", "FocalLength"})
        EXPECT_DOUBLE_EQ(out[QString("XMP-exif:") + tag].toDouble(), in[QString("ExifIFD:") + tag].toDouble()) << tag;
    EXPECT_DOUBLE_EQ(out["XMP-exif:GPSAltitude"].toDouble(), in["GPS:GPSAltitude"].toDouble());

    // A position given to the record since is the sidecar's.
    const auto item = readItem(service(), key);
    const auto record = metadataOf(item.get());
    ASSERT_TRUE(record);
    {
        const KXExploreMetadataLocker locked(record.get());
        record->setGPS("10 30 30.5 N 20 15 15.25 E", true);
    }
    ASSERT_OK(item->setMetadata(record.get()));
    ASSERT_OK(service()->update(item.get(), 0, QString()));
    ASSERT_OK(service()->writeXmpSidecar(readItem(service(), key).get()));
    out = numbers(sidecar);
    EXPECT_NEAR(out["XMP-exif:GPSLatitude"].toDouble(), 10 + 30 / 60.0 + 30.5 / 3600, 1e-6);
    EXPECT_NEAR(out["XMP-exif:GPSLongitude"].toDouble(), 20 + 15 / 60.0 + 15.25 / 3600, 1e-6);
    EXPECT_DOUBLE_EQ(out["XMP-exif:ExposureTime"].toDouble(), in["ExifIFD:ExposureTime"].toDouble());
}

TEST_F(CatalogSidecars, AIKeywordsGoIntoTheSidecarWhenAsked)
{
    KXExploreParams::globalInstance()->addParam(KXExploreParams::kKeylume_WriteToXmp, true);
    const KXExploreKey key = makePhoto("trip.jpg");
    setMetadata(key, 1, {"Dog"});
    {
        const auto item = readItem(service(), key);
        const auto places = KXMakeShared<KXExploreMLClassification::Data>();
        places->type = KXExploreUtils::kAIKeywords_MapBoxClasses;
        places->entries.push_back({.value = "Paris"});
        dynamic_cast<KXExplorePhoto*>(item.get())->addClassification(places.get());
        ASSERT_OK(service()->update(item.get(), 0, QString()));
    }
    ASSERT_OK(service()->writeXmpSidecar(readItem(service(), key).get()));
    KXExploreParams::globalInstance()->removeParam(KXExploreParams::kKeylume_WriteToXmp);
    EXPECT_THAT(tagList(exiftoolRead(path("trip.xmp").path()), "XMP-dc:Subject"),
                testing::IsSupersetOf({QString("Dog"), QString("Paris")}));
}

TEST_F(CatalogSidecars, OnlyPhotosAndVideosWriteSidecars)
{
    EXPECT_EQ(service()->writeXmpSidecar(nullptr), kKXErrBadParam);
    const auto version = KXMakeShared<KXExploreVersion>();
    EXPECT_EQ(service()->writeXmpSidecar(version.get()), kKXErrBadParam);
    // A photo without a record has nothing to write.
    EXPECT_OK(service()->writeXmpSidecar(readItem(service(), makePhoto("bare.jpg")).get()));
    EXPECT_FALSE(QFileInfo::exists(path("bare.xmp").path()));
}

TEST_F(CatalogSidecars, RefusesWhatItCannotTake)
{
    bool changed = false;
    EXPECT_EQ(service()->updateFromSidecar(KXExploreKey(), false), kKXErrBadParam);
    EXPECT_EQ(service()->updateFromXmpSidecar(makePhoto("none.jpg"), nullptr, false, changed), kKXErrBadParam);
    // A folder keeps no metadata files: there is nothing to read back.
    KXSharedPtrCpp<KXExploreBaseItem> folder;
    bool created = false;
    ASSERT_OK(service()->makeFolder(photosFolder(), folder.outRef(), created, false));
    EXPECT_OK(service()->updateFromSidecar(folder->id(), true));
}

TEST_F(CatalogSidecars, ASidecarReachesThePhotosOfItsOwnBaseNameOnly)
{
    // IMG_1's sidecar, recording no extension, belongs to every IMG_1 of the folder but to no IMG_10.
    const KXExploreKey one = makePhoto("IMG_1.jpg");
    const KXExploreKey oneTiff = makePhoto("IMG_1.png");
    const KXExploreKey ten = makePhoto("IMG_10.jpg");
    for (const auto& key : {one, oneTiff, ten})
        setMetadata(key, 1, {});
    exiftool({"-o", path("IMG_1.xmp").path(), "-XMP-xmp:Rating=5", path("IMG_1.jpg").path()});

    bool changed = false;
    ASSERT_OK(service()->updateFromSidecar(one, kXmpType, changed));
    EXPECT_EQ(ratingOf(one), 5);
    EXPECT_EQ(ratingOf(oneTiff), 5);
    EXPECT_EQ(ratingOf(ten), 1);

    // One that records its image's extension reaches that photo alone.
    setMetadata(one, 2, {});
    setMetadata(oneTiff, 2, {});
    ASSERT_OK(service()->writeXmpSidecar(readItem(service(), one).get()));
    setMetadata(one, 3, {});
    ASSERT_OK(service()->updateFromSidecar(oneTiff, kXmpType, changed));
    EXPECT_EQ(ratingOf(one), 2);
    EXPECT_EQ(ratingOf(oneTiff), 2);
}

TEST_F(CatalogSidecars, ASidecarThatChangesNothingWritesNothing)
{
    const KXExploreKey key = makePhoto("same.jpg");
    setMetadata(key, 3, {});
    ASSERT_OK(service()->writeXmpSidecar(readItem(service(), key).get()));
    settleBus();
    listener().clear();

    // The first read may add what the file states and the record lacked; the second finds nothing new.
    bool changed = false;
    ASSERT_OK(service()->updateFromSidecar(key, kXmpType, changed));
    settleBus();
    listener().clear();
    ASSERT_OK(service()->updateFromSidecar(key, kXmpType, changed));
    settleBus();
    EXPECT_EQ(sidecarMessages(key), 0);

    exiftool({"-XMP-xmp:Rating=5", path("same.xmp").path()});
    ASSERT_OK(service()->updateFromSidecar(key, kXmpType, changed));
    EXPECT_EQ(ratingOf(key), 5);
    ASSERT_TRUE(listener().waitFor([&](const KXExploreServiceChange& change) {
        return change.message == kExploreUpdatedFromSidecar && change.key == key && change.hasHint == 1;
    }));
}

TEST_F(CatalogSidecars, AReadOnceFileIsDeletedOnceReadAndOneThatIsNoXmpStays)
{
    const KXExploreKey key = makePhoto("IMG_3.jpg");
    setMetadata(key, 1, {});
    exiftool({"-o", path("IMG_3.xmp").path(), "-XMP-xmp:Rating=4", path("IMG_3.jpg").path()});
    ASSERT_TRUE(QFile::rename(path("IMG_3.xmp").path(), path("IMG_3.vynx").path()));

    bool changed = false;
    ASSERT_OK(service()->updateFromSidecar(key, kVynxType, changed));
    EXPECT_EQ(ratingOf(key), 4);
    EXPECT_FALSE(QFileInfo::exists(path("IMG_3.vynx").path()));
    ASSERT_TRUE(listener().waitFor([&](const KXExploreServiceChange& change) {
        return change.message == kExploreUpdatedFromSidecar && change.key == key;
    }));

    // An empty one reads as nothing and goes as well; one that isn't XMP at all, such as a layered document, fails
    // to read and stays where it is.
    writeFile(path("IMG_3.vynx").path(), QByteArray());
    ASSERT_OK(service()->updateFromSidecar(key, kVynxType, changed));
    EXPECT_FALSE(QFileInfo::exists(path("IMG_3.vynx").path()));
    const QByteArray layered("\x89KXD layered document\0\1\2", 25);
    writeFile(path("IMG_3.vynx").path(), layered);
    EXPECT_NE(service()->updateFromSidecar(key, kVynxType, changed), kKXNoError);
    EXPECT_EQ(readFile(path("IMG_3.vynx").path()), layered);
}

TEST_F(CatalogSidecars, AWriteThatFindsTheSidecarsChangedHasThemReadInTheBackground)
{
    const KXExploreKey key = makePhoto("later.jpg");
    setMetadata(key, 1, {});
    exiftool({"-o", path("later.xmp").path(), "-XMP-xmp:Rating=5", path("later.jpg").path()});
    {
        const auto item = readItem(service(), key);
        const KXExploreMetadataFile sidecar(kXmpType, unsigned(QFileInfo(path("later.xmp").path()).size()),
                                            QDateTime::currentDateTimeUtc(), true);
        ASSERT_OK(dynamic_cast<IExploreItemMetadataFiles*>(item.get())->updateMetadataFile(&sidecar));
        ASSERT_OK(service()->update(item.get(), 0, QString()));
    }
    EXPECT_TRUE(waitUntil([&] { return ratingOf(key) == 5; }));
}

TEST_F(CatalogSidecars, ResolvingAConflictRereadsTheSidecarAndClearsTheMark)
{
    const KXExploreKey key = makePhoto("conflict.jpg");
    setMetadata(key, 1, {});
    exiftool({"-o", path("conflict.xmp").path(), "-XMP-xmp:Rating=4", path("conflict.jpg").path()});
    {
        const auto item = readItem(service(), key);
        dynamic_cast<KXExplorePhoto*>(item.get())->setSidecarConflict(1);
        ASSERT_OK(service()->update(item.get(), 0, QString()));
    }
    bool changed = false;
    ASSERT_OK(service()->resolveSidecarConflict(key, changed));
    EXPECT_EQ(ratingOf(key), 4);
    const auto item = readItem(service(), key);
    EXPECT_EQ(dynamic_cast<KXExplorePhoto*>(item.get())->sidecarConflict(), 0);

    EXPECT_EQ(service()->resolveSidecarConflict(
                  KXExploreKey(QStringLiteral("nothing"), KXExploreKey::kOriginExploreService), changed),
              kKXErrNotFound);
}

} // namespace
