/*
 * Stores, copies and damages photos, videos, versions, folders, albums and stacks, and checks what
 * each keeps. Most tests start from a photo with many fields set, write it to its binary record
 * and read that into a new item, or copy it through the base class. Setting a field marks an item
 * changed, so tests clear that flag first when they look for a change or its absence. Others cover
 * locking, change hints, the JSON form, histograms, classifications, faces and subjects.
 */
#include "Common/KXCoreImage/Filters/Raw/Develop/KXQtCoreRawCalibration.h"
#include "Common/KXServices/ExploreService/Items/KXExploreAlbum.h"
#include "Common/KXServices/ExploreService/Items/KXExploreFace.h"
#include "Common/KXServices/ExploreService/Items/KXExploreFolder.h"
#include "Common/KXServices/ExploreService/Items/KXExploreItemLocker.h"
#include "Common/KXServices/ExploreService/Items/KXExplorePhoto.h"
#include "Common/KXServices/ExploreService/Items/KXExploreStack.h"
#include "Common/KXServices/ExploreService/Items/KXExploreSubject.h"
#include "Common/KXServices/ExploreService/Items/KXExploreVersion.h"
#include "Common/KXServices/ExploreService/Items/KXExploreVideo.h"
#include "Common/KXServices/ExploreService/Items/Location/KXPhotoLocation.h"
#include "Common/KXServices/ExploreService/Vocabulary/IKXExploreItemLookup.h"
#include "Platform/Document/KXMetaData.h"
#include "Tests/Support/TestSupport.h"

#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>

#include <cstring>
#include <thread>

namespace {

KXExploreKey key(const char* text)
{
    return KXExploreKey(std::string(text), KXExploreKey::kOriginExploreService);
}

// Writes the item to a record and reads that into a new item of the same class. A caller that
// passes a status judges the result itself. Otherwise a failed read is reported, but the test goes
// on with whatever was read.
template <typename Item>
KXSharedPtrCpp<Item> reread(const Item& item, int* status = nullptr)
{
    const QByteArray record = item.toByteArray();
    auto read = KXSharedPtrCpp<Item>::adopt(new Item);
    const int result = read->fromByteArray(record.constData(), record.size());
    if (status)
        *status = result;
    else
        EXPECT_OK(result);
    return read;
}

// Copies through the base class, as code without the concrete type would. The cast gives a null
// pointer if the copy turns out to be another kind of item.
template <typename Item>
KXSharedPtrCpp<Item> copied(const Item& item)
{
    KXSharedPtrCpp<KXExploreBaseItem> copy;
    EXPECT_OK(item.createCopy(copy.outRef()));
    return KXSharedPtrCpp<Item>::adopt(dynamic_cast<Item*>(copy.detach()));
}

KXSharedPtrCpp<KXExploreMLClassification::Data> group(const char* type,
                                                      std::vector<KXExploreMLClassification::Entry> entries)
{
    auto made = KXMakeShared<KXExploreMLClassification::Data>();
    made->type = type;
    made->build = 7;
    // The date is in UTC, so the stored value does not depend on the time zone of the machine.
    made->timestamp = QDateTime(QDate(2024, 5, 1), QTime(9, 0), Qt::UTC);
    made->entries = std::move(entries);
    return made;
}

/// A photo with every kind of field that its record holds.
KXSharedPtrCpp<KXExplorePhoto> fullPhoto()
{
    auto photo = KXSharedPtrCpp<KXExplorePhoto>::adopt(new KXExplorePhoto);
    photo->setPath(KXQtPath("/photos/IMG_1.jpg"));
    photo->setName("IMG_1.jpg");
    auto record = KXSharedPtrCpp<KXExploreMetadataProperties>::adopt(new KXExploreMetadataProperties);
    record->setTitle("Harbour");
    record->setKeywords({"boat", "Ñandú"});
    record->setRating(4);
    photo->setMetadata(record.get());
    photo->addAlbumMembership(key("ALBUa"), "album-guid");
    photo->setCorrupt(1);
    photo->setSidecarConflict(KXExplorePhoto::kSidecarConflictXmp);
    // Called once, which gives a count of 1 together with the flag that lets the count be stored.
    photo->incrementProcessingErrors();
    photo->setColorProfile("sRGB IEC61966-2.1");
    photo->setLastDateProcessed(QDateTime(QDate(2024, 1, 2), QTime(3, 4), Qt::UTC));
    photo->addVersion(key("VERSone"));
    photo->setLrMatchData({0.75, 3});
    KXExplorePhotoHistogram histogram;
    histogram.type = KXExplorePhotoHistogram::kHistogramTypePreview;
    histogram.size = KXExplorePhotoHistogram::kHistogramSize;
    // Red rises, green falls and blue stays level, so swapped channels would show both in the
    // record and in the drawing test.
    for (int bin = 0; bin < histogram.size; ++bin) {
        histogram.red[bin] = bin / 255.f;
        histogram.green[bin] = 1 - bin / 255.f;
        histogram.blue[bin] = 0.5f;
    }
    photo->setHistogram(histogram);
    photo->setLayerCount(2);
    photo->setPhotoType(KXExplorePhoto::kPhotoTypeOrdinary);
    photo->setRawTier(KXExplorePhoto::kRawTier2);
    photo->setLastEditDate(QDateTime(QDate(2024, 2, 2), QTime(2, 2), Qt::UTC));
    photo->setPostCropSize({4000, 3000});
    photo->setCullGroupIndex(3);
    photo->setCullReviewStatus(1);
    photo->setCullAnalysisTraits(8);
    auto face = KXMakeShared<KXExploreFace>();
    KXCoreMLFace mlFace(0.9f, {10, 20, 30, 40});
    face->setKXCoreMLFaceData(mlFace, {0, 0, 100, 100});
    photo->addFace(face.get());
    auto subject = KXMakeShared<KXExploreSubject>();
    subject->setBoundsIR({0.1f, 0.2f, 0.3f, 0.4f});
    photo->addSubject(subject.get());
    photo->setFaceScanTimestamp(QDateTime(QDate(2024, 3, 3), QTime(3, 3), Qt::UTC));
    photo->setSubjectScanTimestamp(QDateTime(QDate(2024, 3, 4), QTime(3, 3), Qt::UTC));
    photo->addClassification(group("PartialLabelingCSL", {{"dog", 12, "Dog", 0.8f, true}}).get());
    auto calibration = KXMakeShared<KXQtCoreRawCalibration>();
    // The version and the exposure bias are read back from the record in the comparison below, so
    // the two places must agree.
    calibration->fromJson({{"Version", 2}, {"EVBias", 0.5}, {"CorrectedWB", true}});
    photo->setCalibration(calibration.get());
    // A sidecar above 2 GiB: its size is stored as a JSON number beyond the range of a 32-bit integer.
    KXExploreMetadataFile sidecar(0, 3'000'000'000u, QDateTime(QDate(2024, 1, 1), QTime(1, 1), Qt::UTC), false);
    photo->updateMetadataFile(&sidecar);
    return photo;
}

// Compares a photo with the full photo it was read from. Several values are compared with
// constants and not with the first argument, so a change in fullPhoto needs the same change here.
// A failed ASSERT leaves this function alone; the calling test goes on.
void expectSamePhoto(const KXExplorePhoto& a, const KXExplorePhoto& b)
{
    ASSERT_TRUE(b.metadata());
    EXPECT_EQ(b.metadata()->title(), a.metadata()->title());
    EXPECT_EQ(b.metadata()->keywords(), a.metadata()->keywords());
    EXPECT_TRUE(b.containsAlbumGuid("album-guid"));
    EXPECT_EQ(b.albumMembershipCount(), 1);
    EXPECT_EQ(b.corrupt(), 1);
    EXPECT_EQ(b.sidecarConflict(), a.sidecarConflict());
    EXPECT_EQ(b.processingErrors(), 1);
    EXPECT_EQ(b.colorProfile(), a.colorProfile());
    EXPECT_EQ(b.lastDateProcessed(), a.lastDateProcessed());
    // The version key that fullPhoto adds counts as the photo's one child.
    EXPECT_EQ(b.numChildren(), 1);
    KXExplorePhoto::_LrMatchData match;
    EXPECT_TRUE(b.getLrMatchData(match));
    EXPECT_EQ(match.generations, 3);
    KXExplorePhotoHistogram histogramA, histogramB;
    ASSERT_TRUE(b.getHistogram(histogramB));
    a.getHistogram(histogramA);
    EXPECT_EQ(histogramA, histogramB);
    EXPECT_EQ(b.layerCount(), 2);
    EXPECT_EQ(b.getPhotoType(), KXExplorePhoto::kPhotoTypeOrdinary);
    EXPECT_EQ(b.getTier(), KXExplorePhoto::kRawTier2);
    EXPECT_EQ(b.lastEditDate(), a.lastEditDate());
    EXPECT_TRUE(b.postCropSizeSet());
    EXPECT_EQ(b.cullGroupIndex(), 3);
    EXPECT_EQ(b.cullReviewStatus(), 1);
    EXPECT_EQ(b.cullAnalysisTraits(), 8);
    EXPECT_EQ(b.faceCount(), 1);
    // Comparing the JSON covers every field that a face writes, without naming each of them.
    EXPECT_EQ(b.facesToJson(), a.facesToJson());
    EXPECT_EQ(b.subjectsToJson(), a.subjectsToJson());
    QDateTime facesA, facesB;
    EXPECT_TRUE(b.getFaceScanTimestamp(facesB));
    a.getFaceScanTimestamp(facesA);
    EXPECT_EQ(facesA, facesB);
    EXPECT_EQ(b.toJson(), a.toJson());
    KXRAWCALIBRATION calibration {};
    ASSERT_TRUE(b.getCalibration(calibration));
    EXPECT_EQ(calibration.version, 2);
    EXPECT_FLOAT_EQ(calibration.evBias, 0.5f);
    QList<KXExploreMetadataFile> files;
    b.metadataFiles(files);
    ASSERT_EQ(files.size(), 1);
    // The size must come back in full. Cut to 32 signed bits it would be negative.
    EXPECT_EQ(files[0].size(), 3'000'000'000u);
}

} // namespace

TEST(Photo, RecordRoundTripsEveryField)
{
    const auto photo = fullPhoto();
    const auto read = reread(*photo);
    expectSamePhoto(*photo, *read);
    // Reading goes through the same fields as setting them, but must not mark the photo changed,
    // or each photo would be stored again just for having been loaded.
    EXPECT_FALSE(read->isChanged());
    // Only the lengths are compared here. The next test compares the bytes, with a photo that was
    // marked unchanged before it was written.
    EXPECT_EQ(read->toByteArray().size(), photo->toByteArray().size());
}

// A photo read from its record answers for its metadata as if the record had been decoded with it: there is one,
// unchanged, with its fields and its searchable text, the same one to every thread that asks first at once, and the
// photo writes the record that it read. A photo whose record holds no metadata has none.
TEST(Photo, AReadPhotosMetadataIsTheRecordItWasWrittenWith)
{
    const auto photo = fullPhoto();
    photo->setChanged(false);
    const QByteArray record = photo->toByteArray();
    const auto read = reread(*photo);
    EXPECT_TRUE(read->metadataExists());
    EXPECT_FALSE(read->isChanged());
    std::vector<KXExploreServiceChangeHint> hints;
    read->getChangeHints(hints);
    EXPECT_TRUE(hints.empty());

    // Each thread writes to its own slot, so the vector needs no lock. The threads ask for
    // metadata that has not been decoded yet, and a photo that decoded it twice would hand out two
    // different pointers.
    std::vector<KXExploreMetadataProperties*> seen(8, nullptr);
    std::vector<std::thread> threads;
    // The index is captured by value, because the loop variable has moved on by the time a thread
    // runs.
    for (size_t index = 0; index < seen.size(); ++index)
        threads.emplace_back([&, index] { seen[index] = read->metadata(); });
    for (std::thread& thread : threads)
        thread.join();
    ASSERT_TRUE(seen[0]);
    for (KXExploreMetadataProperties* each : seen)
        EXPECT_EQ(each, seen[0]);
    EXPECT_EQ(seen[0]->title(), "Harbour");
    EXPECT_EQ(seen[0]->keywords(), photo->metadata()->keywords());
    EXPECT_EQ(seen[0]->rating(), 4);
    EXPECT_EQ(seen[0]->searchableText(), photo->metadata()->searchableText());
    EXPECT_FALSE(seen[0]->isChanged());
    EXPECT_FALSE(read->isChanged());
    // Compared after the metadata was decoded: decoding must not alter what the photo writes.
    EXPECT_EQ(read->toByteArray(), record);
    bool stop = false;
    // The search runs on a freshly read photo whose metadata nobody has asked for yet. The keyword
    // was stored as Ñandú, so the match ignores case for letters outside ASCII as well.
    EXPECT_TRUE(reread(*photo)->searchText("ñandú", kSearchOpContains, stop));

    // Its record holds no metadata, so the accessor must give null and not an empty record.
    KXExplorePhoto bare;
    bare.setPath(KXQtPath("/photos/IMG_2.jpg"));
    const auto bareRead = reread(bare);
    EXPECT_FALSE(bareRead->metadataExists());
    EXPECT_EQ(bareRead->metadata(), nullptr);
}

// A look at a read photo's metadata, as a search takes, gives the record's fields and searchable text but leaves the
// photo holding them undecoded: each look decodes its own record until the photo's own is asked for, which every look
// then shares. A photo without metadata gives none.
TEST(Photo, ALookAtAReadPhotosMetadataDecodesItForTheLookAlone)
{
    const auto photo = fullPhoto();
    photo->setChanged(false);
    const QByteArray record = photo->toByteArray();
    const auto read = reread(*photo);
    // A peek hands its caller a reference to release, hence the adoption. The accessor metadata,
    // by contrast, gives a plain pointer that the photo keeps.
    const auto first = KXAdopt(read->metadataPeek());
    const auto second = KXAdopt(read->metadataPeek());
    ASSERT_TRUE(first && second);
    // Two peeks give two objects, which shows that the first did not leave its decoded record in
    // the photo.
    EXPECT_NE(first.get(), second.get());
    EXPECT_EQ(first->title(), "Harbour");
    EXPECT_EQ(first->rating(), 4);
    EXPECT_EQ(first->keywords(), photo->metadata()->keywords());
    EXPECT_EQ(first->searchableText(), photo->metadata()->searchableText());
    EXPECT_FALSE(read->isChanged());
    EXPECT_EQ(read->toByteArray(), record);

    KXExploreMetadataProperties* own = read->metadata();
    // Once the photo has decoded its own metadata, a peek returns that same object and no longer a
    // separate one.
    EXPECT_EQ(KXAdopt(read->metadataPeek()).get(), own);
    EXPECT_EQ(own->title(), "Harbour");

    KXExplorePhoto bare;
    bare.setPath(KXQtPath("/photos/IMG_2.jpg"));
    EXPECT_EQ(KXAdopt(reread(bare)->metadataPeek()).get(), nullptr);
}

// Dropping a photo's metadata is a change like any other, so that the record is written again without it.
TEST(Photo, DroppingTheMetadataIsAChangeThatIsStored)
{
    const auto photo = fullPhoto();
    // Building the photo has marked it changed. Clearing the flag makes sure that the check below
    // sees the effect of dropping the metadata alone.
    photo->setChanged(false);
    ASSERT_OK(photo->setMetadata(nullptr));
    EXPECT_TRUE(photo->isChanged());
    const auto read = reread(*photo);
    EXPECT_FALSE(read->metadata());
    // The fields after the dropped metadata are still read correctly.
    EXPECT_TRUE(read->containsAlbumGuid("album-guid"));
}

TEST(Photo, NewPhotoWritesOnlyItsAlwaysWrittenFields)
{
    KXExplorePhoto photo;
    const QByteArray record = photo.toByteArray();
    // The record is 72 bytes long and ends with two fields of five bytes each. A field that begins
    // to be written for an untouched photo changes the length, and this test then fails.
    EXPECT_EQ(record.size(), 62 + 5 + 5);
    EXPECT_TRUE(record.endsWith(QByteArray::fromHex("000007d601"
                                                    "000007e201")));
}

TEST(Photo, AColourProfileNameIsKeptThroughTheRecord)
{
    KXExplorePhoto first;
    first.setColorProfile(QStringLiteral("Display P3 ") + QString::number(7));
    EXPECT_EQ(first.colorProfile(), "Display P3 7");
    EXPECT_TRUE(first.isChanged());
    const auto read = reread(first);
    EXPECT_EQ(read->colorProfile(), first.colorProfile());
}

// A copy takes the photo's fields but not what was found on this photo alone: whether it is supported, its
// calibration and its scan timestamps; of the processing errors it takes the count without its flag.
TEST(Photo, ACopyTakesTheFieldsButNotWhatWasFoundOnThePhoto)
{
    const auto photo = fullPhoto();
    // The full photo starts with one error, so two more make the 3 that the copy reports.
    photo->incrementProcessingErrors();
    photo->incrementProcessingErrors();
    photo->setSuported(false);
    const auto copy = copied(*photo);
    EXPECT_EQ(copy->processingErrors(), 3);
    EXPECT_EQ(reread(*copy)->processingErrors(), 0) << "the count is written only with its flag";
    // The source was marked unsupported above. The copy falls back to the default, which is
    // supported.
    EXPECT_TRUE(copy->supported());
    KXRAWCALIBRATION calibration {};
    EXPECT_FALSE(copy->getCalibration(calibration));
    QDateTime scanned;
    EXPECT_FALSE(copy->getFaceScanTimestamp(scanned));
    EXPECT_FALSE(copy->getSubjectScanTimestamp(scanned));

    ASSERT_TRUE(copy->metadata());
    EXPECT_EQ(copy->metadata()->title(), photo->metadata()->title());
    EXPECT_TRUE(copy->containsAlbumGuid("album-guid"));
    EXPECT_EQ(copy->corrupt(), 1);
    EXPECT_EQ(copy->sidecarConflict(), photo->sidecarConflict());
    EXPECT_EQ(copy->lastDateProcessed(), photo->lastDateProcessed());
    KXExplorePhotoHistogram histogramA, histogramB;
    ASSERT_TRUE(copy->getHistogram(histogramB));
    photo->getHistogram(histogramA);
    EXPECT_EQ(histogramA, histogramB);
    EXPECT_EQ(copy->getTier(), KXExplorePhoto::kRawTier2);
    EXPECT_EQ(copy->cullAnalysisTraits(), 8);
    EXPECT_EQ(copy->facesToJson(), photo->facesToJson());
    EXPECT_EQ(copy->subjectsToJson(), photo->subjectsToJson());
    QList<KXExploreMetadataFile> files;
    copy->metadataFiles(files);
    EXPECT_EQ(files.size(), 1);
}

// Copying into a photo that is already in albums replaces its sets with the source's, flags and all, and marks
// nothing changed for them.
template <typename Item>
void expectACopyGivesTheSourcesAlbumsWithoutAChange()
{
    // The target starts with the source's album and then joins a second one. After the copy the
    // second must be gone, which shows that the sets are replaced and not merged.
    Item source;
    ASSERT_OK(source.addAlbumMembership(key("ALBUa"), "ga"));
    const auto target = copied(source);
    ASSERT_OK(target->addAlbumMembership(key("ALBUb"), "gb"));
    // Joining the second album marked the target changed, so the flag is cleared here to show what
    // the copy itself does.
    target->setChanged(false);
    ASSERT_OK(source.copy(target.get()));
    EXPECT_FALSE(target->isChanged());
    EXPECT_EQ(target->albumGuidMembership(), QStringList {"ga"});
    std::vector<KXExploreKey> albums;
    ASSERT_OK(target->albumMembership(albums));
    EXPECT_EQ(albums, std::vector<KXExploreKey> {key("ALBUa")});
    // The set is written only if its flag came over with it, so the record is read back as well as
    // the memory.
    EXPECT_EQ(reread(*target)->albumGuidMembership(), QStringList {"ga"});
}

TEST(Photo, ACopyGivesTheTargetTheSourcesAlbumsWithoutAChange)
{
    expectACopyGivesTheSourcesAlbumsWithoutAChange<KXExplorePhoto>();
}

TEST(Video, ACopyGivesTheTargetTheSourcesAlbumsWithoutAChange)
{
    expectACopyGivesTheSourcesAlbumsWithoutAChange<KXExploreVideo>();
}

// A record of another kind of item is refused before anything is made of what it held, and a failed reading is
// logged once by the photo.
TEST(Photo, AFailedReadingIsRefusedBeforeItsMetadataIsIndexedAndLoggedOnce)
{
    // A kind of photo that reads its records as the photo does.
    struct OtherPhoto : KXExplorePhoto {
        // Passes another item type to the base class. The record then fails the type check
        // although every field in it could be read.
        OtherPhoto()
            : KXExplorePhoto(kExploreItemTypeVersion)
        {
        }
    };
    const QByteArray record = fullPhoto()->toByteArray();
    OtherPhoto other;
    // The wrong kind of item is reported with the same status as a record that is too short.
    EXPECT_EQ(other.fromByteArray(record.constData(), record.size()), kKXErrRecordShort);
    // The metadata object exists, but its searchable text is empty: the refusal came before the
    // text was built.
    ASSERT_TRUE(other.metadata());
    EXPECT_EQ(other.metadata()->searchableText(), QString());

    const QByteArray full = fullPhoto()->toByteArray();
    // Two bytes are missing at the end, so the reading gets through nearly all fields before it
    // fails.
    const QByteArray cut = full.left(full.size() - 2);
    LogCapture log;
    KXExplorePhoto truncated;
    const int status = truncated.fromByteArray(cut.constData(), cut.size());
    ASSERT_NE(status, kKXNoError);
    const std::string text = log.text();
    size_t itemLines = 0;
    // Counts the log lines that name either of the two source files. Each search starts one
    // character after the last hit, so a line counts once. A second line would mean that both the
    // field reader and the photo reported the same failure.
    for (const char* file : {"of KXExplorePhoto.cpp", "of KXExploreMediaFields.cpp"})
        for (size_t at = text.find(file); at != std::string::npos; at = text.find(file, at + 1))
            ++itemLines;
    EXPECT_EQ(itemLines, 1u) << text;
}

// A calibration is valid while it is attached, whatever its record holds, and is stored and read back with that;
// detaching it leaves none in the record.
TEST(Photo, ACalibrationIsValidWhileAttached)
{
    KXExplorePhoto photo;
    const auto calibration = KXMakeShared<KXQtCoreRawCalibration>();
    // The version is 0, and the photo still reports a calibration: attaching one is what makes it
    // valid.
    calibration->fromJson({{"Version", 0}, {"EVBias", 0.25}});
    photo.setCalibration(calibration.get());
    KXRAWCALIBRATION read {};
    EXPECT_TRUE(photo.getCalibration(read));
    // Cleared, so that the bias checked below can come only from the record that is read back.
    read = {};
    EXPECT_TRUE(reread(photo)->getCalibration(read));
    EXPECT_FLOAT_EQ(read.evBias, 0.25f);

    photo.setChanged(false);
    photo.setCalibration(nullptr);
    EXPECT_TRUE(photo.isChanged());
    EXPECT_FALSE(photo.getCalibration(read));
    EXPECT_FALSE(reread(photo)->getCalibration(read));
}

/// Cuts and flips the bytes of a record. Nearly every cut must fail, and nothing may crash or read past the record.
template <typename Item>
void mutateRecord(const QByteArray& record)
{
    int failures = 0;
    // Each length from 12 bytes up to one less than the full record is tried once, with a new item
    // each time.
    for (qsizetype size = 12; size < record.size(); ++size) {
        const QByteArray cut = record.left(size);
        auto read = KXSharedPtrCpp<Item>::adopt(new Item);
        failures += read->fromByteArray(cut.constData(), cut.size()) != 0;
    }
    // More than eight tenths of the cuts must fail. A record of 112 bytes gives 100 cuts, so at
    // least 81 of them must be refused; the rest may read as a shorter record.
    EXPECT_GT(failures, (record.size() - 12) * 8 / 10) << record.size();
    const char flips[] = {char(0xFF), char(0x80), char(0x01)};
    for (qsizetype index = 12; index < record.size(); ++index) {
        {
            // The three patterns take turns by position: all bits at byte 12, the top bit at 13,
            // the lowest at 14, then all bits again at 15.
            const char flip = flips[index % std::size(flips)];
            QByteArray mutated = record;
            mutated[index] = char(mutated[index] ^ flip);
            // A copy of exactly the record's size, so that the sanitizer sees any read past it.
            const std::unique_ptr<char[]> exact(new char[size_t(mutated.size())]);
            std::memcpy(exact.get(), mutated.constData(), size_t(mutated.size()));
            auto read = KXSharedPtrCpp<Item>::adopt(new Item);
            // A changed byte may still give a readable record. The item is then written again, so
            // that the odd values it took in pass through the writer too.
            if (read->fromByteArray(exact.get(), size_t(mutated.size())) == kKXNoError)
                read->toByteArray();
        }
    }
}

TEST(Photo, MutatedRecordsFailCleanly)
{
    mutateRecord<KXExplorePhoto>(fullPhoto()->toByteArray());

    KXExploreVersion version;
    // The version takes its fields from a full photo, which gives the mutations far more to hit
    // than an empty version would.
    fullPhoto()->copy(&version);
    version.setOriginal("original");
    mutateRecord<KXExploreVersion>(version.toByteArray());

    KXExploreVideo video;
    video.addAlbumMembership(key("ALBUa"), "ga");
    // The temporary photo ends with this statement, so by then the video must hold the metadata on
    // its own.
    video.setMetadata(fullPhoto()->metadata());
    video.addClassification(group("c", {{"x", 1, "X", 0.1f, true}}).get());
    mutateRecord<KXExploreVideo>(video.toByteArray());

    // The folder, the album and the stack are each given a few entries, so that their records
    // contain lists to cut into and not just fixed fields.
    KXExploreFolder folder;
    folder.addChild(key("PICTa"));
    folder.setChildOrder(key("PICTa"), 1);
    folder.incrementCatalog();
    folder.setCullSimilarity(3);
    mutateRecord<KXExploreFolder>(folder.toByteArray());

    KXExploreAlbum album;
    album.addItem(key("PICTa"), "ga");
    album.addAlbumMembership(key("ALBUp"), "gp");
    album.setChildOrder(key("PICTa"), 2);
    mutateRecord<KXExploreAlbum>(album.toByteArray());

    KXExploreStack stack;
    stack.addItem("g1");
    stack.setChildrenOrder({{"g1", 0}});
    mutateRecord<KXExploreStack>(stack.toByteArray());
}

TEST(Photo, AlbumMembershipAndHints)
{
    KXExplorePhoto photo;
    // An empty guid is refused, while an album without a valid key is accepted as long as it has a
    // guid.
    EXPECT_EQ(photo.addAlbumMembership(key("ALBUa"), ""), kKXErrBadParam);
    EXPECT_OK(photo.addAlbumMembership(KXExploreKey(), "g1"));
    photo.setChanged(false);
    // The photo is already in g1, so adding it again under another key is no change: membership is
    // decided by the guid.
    EXPECT_OK(photo.addAlbumMembership(key("ALBUb"), "g1"));
    EXPECT_FALSE(photo.isChanged());
    // Memberships given as a whole reach the record.
    photo.setAlbumMemberships({key("ALBUx"), key("ALBUy")});
    EXPECT_EQ(reread(photo)->albumMembershipCount(), 2);
    photo.setChanged(false);
    photo.clearAlbumMembership();
    std::vector<KXExploreServiceChangeHint> hints;
    photo.getChangeHints(hints);
    EXPECT_EQ(hints.size(), 2u);
    EXPECT_FALSE(photo.albumsMembershipEmpty());
}

// The album sets of a photo or a video are stored as lists, and a stored list is taken whole: a key without an
// identifier and an empty guid stay in the sets (equal guids as one), and the item writes them back.
template <typename Item>
void expectStoredAlbumListsKept()
{
    Item item;
    item.setPath(KXQtPath("/photos/IMG_9.jpg"));
    // The lists are written by hand and appended to the item's own record, because the usual calls
    // would not take an empty guid. The reader accepts the fields after those that the item wrote
    // itself.
    KXExplorePersistableStream lists;
    const KXExploreKey noIdentifier(std::string(), KXExploreKey::kOriginExploreService);
    lists.writeKeyList(Item::kAlbumMembershipAttrID, std::vector<KXExploreKey> {key("ALBUa"), noIdentifier});
    // The repeated ga collapses when the list becomes a set: three stored strings give two guids,
    // ga and the empty one.
    lists.writeStringList(Item::kAlbumGuidMembershipAttrID, {"ga", "", "ga"});
    const QByteArray record = item.toByteArray() + QByteArray::fromStdString(lists.bytes());

    auto read = KXSharedPtrCpp<Item>::adopt(new Item);
    ASSERT_OK(read->fromByteArray(record.constData(), record.size()));
    // The same checks run on the item read from the handmade record and on one read from what that
    // item writes back.
    for (const auto& each : {read, reread(*read)}) {
        std::vector<KXExploreKey> albums;
        each->albumMembership(albums);
        EXPECT_EQ(albums.size(), 2u);
        EXPECT_NE(std::find(albums.begin(), albums.end(), noIdentifier), albums.end());
        EXPECT_EQ(each->albumMembershipCount(), 2);
        EXPECT_EQ(each->albumGuidMembershipCount(), 2);
        EXPECT_TRUE(each->containsAlbumGuid(""));
        EXPECT_TRUE(each->containsAlbumGuid("ga"));
        // The JSON form must show the odd entries too, two keys and two guids.
        const QJsonObject json = QJsonDocument::fromJson(each->show(KXExploreBaseItem::kShowJson).toUtf8()).object();
        EXPECT_EQ(json["AlbumMembership"].toArray().size(), 2);
        EXPECT_EQ(json["AlbumGuidMembership"].toArray().size(), 2);
    }
    // Leaving an album that is named by its guid alone, as a smart album is, takes no stored key with it.
    read->removeAlbumMembership({}, "ga");
    EXPECT_FALSE(read->containsAlbumGuid("ga"));
    // Both stored keys are still there: with an empty key given, the call removes the guid and
    // nothing else. In particular it does not match the stored key that has no identifier.
    EXPECT_EQ(read->albumMembershipCount(), 2);
}

TEST(MediaItem, AStoredAlbumListKeepsEveryKeyAndGuidItHolds)
{
    expectStoredAlbumListsKept<KXExplorePhoto>();
    expectStoredAlbumListsKept<KXExploreVideo>();
}

TEST(Photo, DataColumnsAndDefaults)
{
    KXExplorePhoto photo;
    // With the default requested, an unset rating comes back as 0 and an unset flag as an empty
    // string, so a column gets a value of its type and not an invalid one.
    EXPECT_EQ(photo.data(kExploreColumnRating, kExploreDataUseDefault), QVariant(0));
    EXPECT_EQ(photo.data(kExploreColumnUserFlag, kExploreDataUseDefault), QVariant(QString()));
    photo.setNdeSettings(4);
    EXPECT_EQ(photo.data(kExploreColumnSettingsState, 0), QVariant(-1));
    photo.setNdeSettings(5);
    EXPECT_EQ(photo.data(kExploreColumnSettingsState, 0), QVariant(1));
    photo.setPath(KXQtPath("/a/b.kxphoto"));
    // One layer is not enough to count as multi-layer; the answer changes at two.
    photo.setLayerCount(1);
    EXPECT_FALSE(photo.isMultiLayerVyn());
    photo.setLayerCount(2);
    EXPECT_TRUE(photo.isMultiLayerVyn());
    // A size with a zero side does not count as set, even if the other side has a value.
    photo.setPostCropSize({0, 5});
    EXPECT_FALSE(photo.postCropSizeSet());
}

TEST(Photo, LockingThePhotoLocksItsMetadata)
{
    const auto photo = fullPhoto();
    KXExploreMetadataProperties* record = photo->metadata();
    // The locker is held by a pointer, so that the test can choose the moment of unlocking with
    // reset.
    auto locker = std::make_unique<KXExploreItemLocker>(photo.get());
    std::atomic<bool> entered = false;
    std::thread other([&] {
        KXExploreMetadataLocker lock(record);
        entered = true;
    });
    // Gives the other thread a chance to run into the lock. While the photo is locked it cannot
    // get in, whether it has started or not, so the check that follows does not depend on timing.
    std::this_thread::yield();
    EXPECT_FALSE(entered);
    locker.reset();
    // The flag is read after the join, when the thread has surely passed the lock.
    other.join();
    EXPECT_TRUE(entered);

    // A copy is made under its own lock while it is given a record of its own: afterwards that record is free (a
    // record left locked hangs here), and locking the copy locks it.
    const auto copy = copied(*photo);
    KXExploreMetadataProperties* copiedRecord = copy->metadata();
    ASSERT_TRUE(copiedRecord);
    // The copy has a metadata object of its own. If the two photos shared one, locking the copy
    // would also lock the original's record.
    ASSERT_NE(copiedRecord, record);
    std::thread([copiedRecord] { KXExploreMetadataLocker lock(copiedRecord); }).join();
    auto copyLocker = std::make_unique<KXExploreItemLocker>(copy.get());
    std::atomic<bool> copyEntered = false;
    std::thread third([&] {
        KXExploreMetadataLocker lock(copiedRecord);
        copyEntered = true;
    });
    std::this_thread::yield();
    EXPECT_FALSE(copyEntered);
    copyLocker.reset();
    third.join();
    EXPECT_TRUE(copyEntered);
}

TEST(Photo, AHistogramIsThePhotosOnlyFromItsSettingUntilItIsCleared)
{
    KXExplorePhotoHistogram untouched;
    // An unusual size marks the object, so that any write to it by a call that returns false would
    // be noticed.
    untouched.size = 7;
    KXExplorePhotoHistogram answer = untouched;
    KXExplorePhoto none;
    EXPECT_FALSE(none.getHistogram(answer));
    EXPECT_FALSE(reread(none)->getHistogram(answer));
    EXPECT_EQ(answer, untouched);

    const auto photo = fullPhoto();
    KXExplorePhotoHistogram given;
    ASSERT_TRUE(photo->getHistogram(given));
    // After clearing, neither the photo nor its record has a histogram, and the caller's object
    // still holds its earlier content.
    photo->clearHistogram();
    EXPECT_FALSE(photo->getHistogram(answer));
    EXPECT_FALSE(reread(*photo)->getHistogram(answer));
    EXPECT_EQ(answer, untouched);
    // A copy takes a histogram that the source has, and keeps its own otherwise.
    KXExplorePhoto target;
    // The target has a histogram and the source, cleared above, has none. The copy must not take
    // that absence over.
    target.setHistogram(given);
    photo->copy(&target);
    EXPECT_TRUE(target.getHistogram(answer));
    EXPECT_EQ(answer, given);
}

TEST(Photo, HistogramDrawing)
{
    const auto photo = fullPhoto();
    KXExplorePhotoHistogram histogram;
    ASSERT_TRUE(photo->getHistogram(histogram));
    const QImage image = histogram.makeImage();
    EXPECT_EQ(image.size(), QSize(260, 154));
    // At the top centre only the background shows: red and green cross at half height there, and
    // blue lies at half height along the whole width.
    EXPECT_EQ(image.pixelColor(130, 0), QColor("#141414"));
    // Red rises from the bottom left, green falls from the top left.
    EXPECT_EQ(image.pixelColor(2, 153), QColor("red"));
    EXPECT_EQ(image.pixelColor(0, 0), QColor("green"));
    // Blue is 0.5 in each bin, which puts its line at row 77 of 154.
    EXPECT_EQ(image.pixelColor(200, 77), QColor("blue"));
    // Leaves the drawing in the temporary folder, where it can be looked at. The result of saving
    // is not checked.
    image.save(QDir::temp().filePath("kx-histogram.png"));
    // A single bin gives no line to draw, so even the bottom left corner stays background.
    KXExplorePhotoHistogram one;
    one.size = 1;
    EXPECT_EQ(one.makeImage().pixelColor(0, 153), QColor("#141414"));
}

// A record may hold a histogram size above the bins that a histogram has. The photo then uses its bins and no more: its
// record is read back, and its drawing shows no curve beyond the last bin.
TEST(Photo, AHistogramSizeAboveItsBinsUsesTheBinsItHas)
{
    KXExplorePhoto photo;
    KXExplorePhotoHistogram histogram;
    // The size claims 44 bins more than the arrays have. Reader and drawing must both stop at the
    // real number of bins.
    histogram.size = KXExplorePhotoHistogram::kHistogramSize + 44;
    // Green is at full height in every bin, so a curve that went on past the last bin would leave
    // coloured pixels in the columns checked below.
    histogram.green.fill(1.f);
    photo.setHistogram(histogram);
    int status = 0;
    // The status is taken out so that the test can stop at a failed read, before it compares any
    // bins.
    const auto read = reread(photo, &status);
    ASSERT_OK(status);
    KXExplorePhotoHistogram readBack;
    ASSERT_TRUE(read->getHistogram(readBack));
    EXPECT_EQ(readBack.red, histogram.red);
    EXPECT_EQ(readBack.green, histogram.green);
    const QImage image = histogram.makeImage();
    for (int x = KXExplorePhotoHistogram::kHistogramSize; x < image.width(); ++x)
        for (int y = 0; y < image.height(); ++y)
            ASSERT_EQ(image.pixelColor(x, y), QColor("#141414")) << x << "," << y;
}

// Each setter compares the value alone: an equal value is no change, and a crop size is flagged only when it is one.
TEST(Photo, SettersActOnlyOnADifferentValue)
{
    KXExplorePhoto photo;
    photo.setChanged(false);
    // These calls set the values that a new photo already has: zero, unknown, invalid dates and an
    // empty size. A setter that marked a change without comparing would fail the check after them.
    photo.setCorrupt(0);
    photo.setRawTier(KXExplorePhoto::kRawTierUnknown);
    photo.setLastDateProcessed(QDateTime());
    photo.setLastEditDate(QDateTime());
    photo.setPostCropSize({0, 0});
    photo.setFaceScanTimestamp(QDateTime());
    photo.setSubjectScanTimestamp(QDateTime());
    EXPECT_FALSE(photo.isChanged());
    const QDateTime scanned(QDate(2024, 5, 6), QTime(7, 8), Qt::UTC);
    photo.setFaceScanTimestamp(scanned);
    photo.setSubjectScanTimestamp(scanned);
    EXPECT_TRUE(photo.isChanged());
    photo.setChanged(false);
    // The same time set again is no change, although it has been set explicitly before.
    photo.setFaceScanTimestamp(scanned);
    photo.setSubjectScanTimestamp(scanned);
    EXPECT_FALSE(photo.isChanged());
    // The earlier call with 0 did not count as setting the value, because it was equal to the
    // default.
    EXPECT_FALSE(photo.corruptSet());
    // A size of 0 by 5 differs from 0 by 0, so it is kept and marks a change. It is not flagged as
    // a crop size though, and the record leaves it out: reading back gives 0 by 0.
    photo.setPostCropSize({0, 5});
    EXPECT_TRUE(photo.isChanged());
    EXPECT_EQ(photo.postCropSize(), (_KXSize {0, 5}));
    EXPECT_FALSE(photo.postCropSizeSet());
    EXPECT_EQ(reread(photo)->postCropSize(), (_KXSize {0, 0})) << "an unflagged size is not stored";
    photo.setPostCropSize({300, 200});
    EXPECT_TRUE(photo.postCropSizeSet());

    // The answer follows the path: giving the same photo a new extension changes it, with no other
    // call in between.
    photo.setPath(KXQtPath("/p/IMG_1.CR2"));
    EXPECT_TRUE(photo.isRaw());
    photo.setPath(KXQtPath("/p/IMG_1.jpg"));
    EXPECT_FALSE(photo.isRaw());
}

TEST(Classification, RecordAndJson)
{
    KXExplorePhoto photo;
    // Two groups share the type a, so that the calls below show which of them act on one group and
    // which on both.
    photo.addClassification(group("a", {{"x", 1, "", 0, true}, {"y", 2, "Y", 0.5f, false}}).get());
    photo.addClassification(group("a", {{"x", 1, "", 0, true}}).get());
    photo.addClassification(group("b", {}).get());
    EXPECT_TRUE(photo.setLabelVisibleByID("a", 1, false));
    // The label is already hidden, so the second call returns false: the result says whether
    // something changed.
    EXPECT_FALSE(photo.setLabelVisibleByID("a", 1, false));
    // The second group of type a still shows its label. Hiding a label changes the first group
    // that matches, not all of them.
    EXPECT_FALSE(photo.getClassification(1)->entries[0].visible == false);
    EXPECT_EQ(photo.getClassification(-1), nullptr);
    // With three groups the valid indexes are 0 to 2. An index outside them gives null.
    EXPECT_EQ(photo.getClassification(3), nullptr);

    const auto read = reread(photo);
    EXPECT_EQ(read->classificationCount(), 3u);
    EXPECT_EQ(read->toJson(), photo.toJson());
    const auto& entry = read->getClassification(0)->entries[1];
    EXPECT_EQ(entry.value, "Y");
    EXPECT_FLOAT_EQ(entry.probability, 0.5f);
    EXPECT_FALSE(entry.visible);

    // Removing a group is a change, so it is saved.
    read->setChanged(false);
    // Deleting by type takes out both groups of type a, which leaves one of the three.
    EXPECT_TRUE(read->deleteClassification("a"));
    EXPECT_TRUE(read->isChanged());
    EXPECT_EQ(reread(*read)->classificationCount(), 1u);

    KXExploreMLClassification fromJson;
    // The first group has no type and is left out, so one group remains. Its entry says nothing
    // about visibility and is read as visible.
    fromJson.fromJson(
        QJsonDocument::fromJson(R"({"classifications":[{"entries":[]},{"type":"t","entries":[{"id":"i"}]}]})")
            .object());
    ASSERT_EQ(fromJson.classificationCount(), 1u);
    EXPECT_TRUE(fromJson.getClassification(0)->entries[0].visible);
}

// One group's own JSON forms, which the record's form is made of.
TEST(Classification, OneGroupsJson)
{
    // Makes the forms for a single group callable from the test by bringing them into public
    // scope.
    struct Groups : KXExploreMLClassification {
        using KXExploreMLClassification::fromJson;
        using KXExploreMLClassification::toJson;
    };
    EXPECT_TRUE(Groups::toJson(nullptr).isEmpty());
    // 0.25 has an exact binary form, so it is the same number as float, as double and in JSON, and
    // can be compared for equality.
    const auto made = group("a", {{"x", 1, "", 0.25f, true}});
    const QJsonObject json = Groups::toJson(made.get());
    EXPECT_EQ(json["type"].toString(), "a");
    EXPECT_EQ(json["entries"].toArray().at(0).toObject()["p"].toDouble(), 0.25);

    KXExploreMLClassification::Data* read = nullptr;
    EXPECT_EQ(Groups::fromJson(json, read), kKXNoError);
    ASSERT_NE(read, nullptr);
    // The group that was read belongs to the caller, who takes it over here so that it is
    // released.
    const auto held = KXSharedPtrCpp<KXExploreMLClassification::Data>::adopt(read);
    EXPECT_EQ(held->entries, made->entries);
    KXExploreMLClassification::Data* none = nullptr;
    // A group without a type is not an error, but no object is made. A caller must check the
    // pointer as well as the status.
    EXPECT_EQ(Groups::fromJson(QJsonObject {{"entries", QJsonArray()}}, none), kKXNoError);
    EXPECT_EQ(none, nullptr);
}

// A record copied from itself, or from none, keeps its groups: clearing first would lose them, and appending copies
// of the groups being walked would grow the list under the walk.
TEST(Classification, RefusesWhatItCannotTake)
{
    struct Case {
        const char* name;
        std::function<void(KXExploreMLClassification&)> call;
    };
    const Case cases[] = {
        {"copy from itself", [](auto& record) { record.copyFrom(record); }},
        {"copy from itself by pointer", [](auto& record) { record.copyFrom(&record); }},
        {"copy from none", [](auto& record) { record.copyFrom(nullptr); }},
        {"groups of itself", [](auto& record) { record.copyClassifications(&record); }},
        {"groups of none", [](auto& record) { record.copyClassifications(nullptr); }},
        {"no group", [](auto& record) { record.addClassification(nullptr); }},
    };
    for (const Case& test : cases) {
        KXExploreMLClassification record;
        // Two groups of different types are set up before each call. A count of 2 with b still
        // second shows that nothing was lost, added or reordered.
        record.addClassification(group("a", {{"x", 1, "", 0, true}}).get());
        record.addClassification(group("b", {}).get());
        test.call(record);
        ASSERT_EQ(record.classificationCount(), 2u) << test.name;
        EXPECT_EQ(record.getClassification(1)->type, "b") << test.name;
    }
}

TEST(Faces, JsonForms)
{
    KXExploreFace face;
    QJsonObject json = face.toJson();
    EXPECT_EQ(json["version"].toInt(), 1);
    // A face without any analysis writes its version but leaves the data object out.
    EXPECT_FALSE(json.contains("data"));

    KXEffectsFace effects;
    effects.bounds = {10, 10, 20, 20};
    effects.age = 30;
    effects.center = {20, 20};
    effects.landmarks[67] = {5, 6};
    face.setEffectsData(effects, {0, 0, 100, 100});
    KXExploreFace read;
    read.fromJson(face.toJson());
    // The comparison by JSON covers the whole face, and the checks after it look at single values,
    // in case both sides left out the same one.
    EXPECT_EQ(read.toJson(), face.toJson());
    EXPECT_EQ(read.age(), 30.f);
    EXPECT_EQ(read.landmarks()[67], (_KXPointF {5, 6}));
    KXEffectsFace back;
    EXPECT_TRUE(read.getEffectsData(back));

    KXExploreFace mlOnly;
    mlOnly.setKXCoreMLFaceData(KXCoreMLFace(0.5f, {1, 2, 3, 4}), {0, 0, 10, 10});
    // The object still holds the earlier face. Reading one without effects data must reset the age
    // to 0 and drop the old landmarks and center, not leave them from the last reading.
    read.fromJson(mlOnly.toJson());
    EXPECT_EQ(read.age(), 0.f);
    EXPECT_FALSE(read.getEffectsData(back));
    EXPECT_FALSE(read.toJson()["data"].toObject().contains("center"));

    KXExploreSubject first, second;
    EXPECT_NE(first.guid(), second.guid());
    // A new subject makes an identifier of its own. Reading replaces it with the stored one, so a
    // subject keeps its identity through the catalog.
    second.fromJson(first.toJson());
    EXPECT_EQ(second.guid(), first.guid());
}

TEST(Video, RecordCopyAndHints)
{
    KXExploreVideo video;
    auto record = KXSharedPtrCpp<KXExploreMetadataProperties>::adopt(new KXExploreMetadataProperties);
    record->setDuration(65);
    video.setMetadata(record.get());
    video.addAlbumMembership(key("ALBUa"), "ga");
    video.addAlbumMembership(key("ALBUb"), "gb");
    video.setCorrupt(2);
    video.setSuported(false);
    video.setLastDateProcessed(QDateTime(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC));
    video.addClassification(group("c", {{"x", 1, "X", 0.1f, true}}).get());
    // The same checks run on the item read back and on the copy. Unlike a photo, a video passes on
    // to its copy that it is unsupported.
    for (const auto& result : {reread(video), copied(video)}) {
        ASSERT_TRUE(result->metadata());
        // The duration of 65 seconds is shown as one minute and five seconds.
        EXPECT_EQ(result->metadata()->formatDuration(), "01:05");
        EXPECT_EQ(result->albumGuidMembershipCount(), 2);
        EXPECT_EQ(result->corrupt(), 2);
        EXPECT_FALSE(result->supported());
        EXPECT_EQ(result->classificationCount(), 1u);
    }
    video.setChanged(false);
    video.clearAlbumMembership();
    std::vector<KXExploreServiceChangeHint> hints;
    video.getChangeHints(hints);
    // A video that leaves both of its albums gives one hint for the whole, where the photo test
    // above gets two.
    ASSERT_EQ(hints.size(), 1u);
    EXPECT_EQ(hints[0].hint, kExploreHintRemovedFromAlbum);
    const QJsonObject json = QJsonDocument::fromJson(video.show(KXExploreBaseItem::kShowJson).toUtf8()).object();
    EXPECT_EQ(json["VideoSupported"], false);
    // The value was set and is stored in the record, but the JSON form of a video does not show
    // it.
    EXPECT_FALSE(json.contains("Corrupt"));
}

// The JSON form is read by people and tools: each attribute appears under the name the catalog gives it, and what
// is found on the photo by its analysis stays out of it.
TEST(MediaItem, TheJsonFormWritesEachAttributeUnderItsName)
{
    KXExploreVideo video;
    video.setMetadata(KXSharedPtrCpp<KXExploreMetadataProperties>::adopt(new KXExploreMetadataProperties).get());
    video.addAlbumMembership(key("ALBUa"), "ga");
    video.setCorrupt(2);
    video.setLastDateProcessed(QDateTime(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC));
    KXExploreMetadataFile sidecar(0, 120, QDateTime(QDate(2024, 1, 1), QTime(1, 1), Qt::UTC), false);
    video.updateMetadataFile(&sidecar);
    // Lists the names that must appear and those that must not, so an attribute that moves into or
    // out of the JSON form fails under its own name.
    struct Case {
        const KXExploreBaseItem* item;
        QStringList written;
        QStringList absent;
    };
    const auto photo = fullPhoto();
    const Case cases[] = {
        {photo.get(),
         {"MetadataFilesAttr", "AlbumMembership", "AlbumGuidMembership", "Corrupt", "SidecarConflict", "PhotoSupported",
          "MeetsCatalogSize", "ProcessingErrors", "ColorProfile", "LastDateProcessed", "RawType", "RawTier",
          "Calibration", "Metadata", "LastEditDate", "Children", "LayerCount", "LrMatch", "Histogram"},
         {"Faces", "Subjects", "FacesTimestamp", "SubjectsTimestamp", "PostCropSize", "CullGroupIndex",
          "CullReviewStatus", "CullAnalysisTraits", "MLClassification"}},
        {&video,
         {"MetadataFilesAttr", "AlbumMembership", "AlbumGuidMembership", "VideoSupported", "LastDateProcessed",
          "Metadata"},
         {"Corrupt", "PhotoSupported", "MLClassification"}},
    };
    for (const Case& c : cases) {
        const QJsonObject json = QJsonDocument::fromJson(c.item->show(KXExploreBaseItem::kShowJson).toUtf8()).object();
        for (const QString& name : c.written)
            EXPECT_TRUE(json.contains(name)) << name.toStdString() << " of item type " << c.item->type();
        for (const QString& name : c.absent)
            EXPECT_FALSE(json.contains(name)) << name.toStdString() << " of item type " << c.item->type();
    }
    const QJsonObject json = QJsonDocument::fromJson(photo->show(KXExploreBaseItem::kShowJson).toUtf8()).object();
    EXPECT_EQ(json["LrMatch"].toObject(), (QJsonObject {{"Score", 0.75}, {"Generations", 3}}));
    // The keys of a QJsonObject come sorted, so the expected list is in alphabetical order.
    EXPECT_EQ(json["Histogram"].toObject().keys(), (QStringList {"Blue", "Green", "HistogramType", "Red", "Size"}));
    EXPECT_EQ(json["MetadataFilesAttr"].toArray().size(), 1);
}

TEST(Video, AChangedRecordRaisesItsHintWhenTheVideoIsAskedWhetherItChanged)
{
    KXExploreVideo video;
    auto record = KXSharedPtrCpp<KXExploreMetadataProperties>::adopt(new KXExploreMetadataProperties);
    video.setMetadata(record.get());
    video.setChanged(false);
    // The change is made on the metadata record, and the video is not told about it at that
    // moment.
    record->setChanged(true);
    std::vector<KXExploreServiceChangeHint> hints;
    video.getChangeHints(hints);
    EXPECT_TRUE(hints.empty()) << "a video collects no hints of its own";
    // Asking has an effect: the video looks at its record, finds the change and adds the hint.
    // Code that collects hints must therefore ask isChanged first, as the order of calls here
    // shows.
    EXPECT_TRUE(video.isChanged());
    video.getChangeHints(hints);
    ASSERT_EQ(hints.size(), 1u);
    EXPECT_EQ(hints[0].hint, kExploreHintMetadataChanged);
}

TEST(Version, KeepsItsOriginal)
{
    KXExploreVersion version;
    // A version counts as existing although it has no path yet.
    EXPECT_TRUE(version.exists());
    EXPECT_TRUE(version.isChanged()) << "a new version is to be stored";
    version.setOriginal("original-guid");
    EXPECT_EQ(version.getPhotoType(), KXExplorePhoto::kPhotoTypeUnknown);
    // The identifier of the original has to survive three ways out of the object: the record, the
    // copy and the JSON form.
    const auto read = reread(version);
    EXPECT_EQ(read->original(), "original-guid");
    EXPECT_EQ(copied(version)->original(), "original-guid");
    const QJsonObject json = QJsonDocument::fromJson(version.show(KXExploreBaseItem::kShowJson).toUtf8()).object();
    EXPECT_EQ(json["OriginalGUID"], "original-guid");
    EXPECT_TRUE(json.contains("PhotoSupported") && json.contains("Children")) << "besides the photo's keys";
}

// A version copies only into a version: a photo or a folder is refused, and left as it was.
// A photo's or video's fields written into an item of another kind would go through a wrong cast.
TEST(MediaItem, CopiesOnlyIntoItsOwnKind)
{
    struct Case {
        const char* name;
        KXSharedPtrCpp<KXExploreBaseItem> source;
        KXSharedPtrCpp<KXExploreBaseItem> target;
        int status;
    };
    // A photo may be copied into a version, because a version is itself a photo with one more
    // field. The other direction is refused in the next test.
    const Case cases[] = {
        {"photo into a folder", KXAdopt<KXExploreBaseItem>(new KXExplorePhoto),
         KXAdopt<KXExploreBaseItem>(new KXExploreFolder), kKXErrWrongItemType},
        {"photo into a video", KXAdopt<KXExploreBaseItem>(new KXExplorePhoto),
         KXAdopt<KXExploreBaseItem>(new KXExploreVideo), kKXErrWrongItemType},
        {"video into a photo", KXAdopt<KXExploreBaseItem>(new KXExploreVideo),
         KXAdopt<KXExploreBaseItem>(new KXExplorePhoto), kKXErrWrongItemType},
        {"photo into a version", KXAdopt<KXExploreBaseItem>(new KXExplorePhoto),
         KXAdopt<KXExploreBaseItem>(new KXExploreVersion), kKXNoError},
    };
    // Copies through base pointers, so the compiler cannot catch a wrong pair and the check at run
    // time has to.
    for (const Case& test : cases)
        EXPECT_EQ(test.source->copy(test.target.get()), test.status) << test.name;
}

TEST(Version, CopiesOnlyIntoAVersion)
{
    KXExploreVersion version;
    version.setOriginal("original-guid");
    version.setName("copy.jpg");
    KXExplorePhoto photo;
    KXExploreFolder folder;
    for (KXExploreBaseItem* target : std::initializer_list<KXExploreBaseItem*> {&photo, &folder}) {
        // A new item may count as changed. Clearing the flag makes a change caused by the refused
        // copy visible.
        target->setChanged(false);
        EXPECT_EQ(version.copy(target), kKXErrWrongItemType) << target->type();
        // The source has a name, so an empty name on the target shows that the refusal came before
        // the common fields were written.
        EXPECT_TRUE(target->nameEmpty());
        EXPECT_FALSE(target->isChanged());
    }
}

TEST(PhotoLocation, APathTellsARawPhotoByItsExtension)
{
    EXPECT_TRUE(KXPhotoPathLocation(KXQtPath("/p/a.CR2")).isRaw());
    EXPECT_TRUE(KXPhotoPathLocation(KXQtPath("/p/a.dng")).isRaw());
    EXPECT_FALSE(KXPhotoPathLocation(KXQtPath("/p/a.jpg")).isRaw());
    // An empty path has no extension and so is not raw.
    EXPECT_FALSE(KXPhotoPathLocation(KXQtPath()).isRaw());
}
