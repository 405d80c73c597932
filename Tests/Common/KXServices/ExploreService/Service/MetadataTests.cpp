/*
 * Checks how photo records get their metadata: by extraction from a file, by the completion that
 * fills gaps when an item is read, and by bringing keywords into the master list's form or adding
 * those of a classification. The tests write small files into the photos folder, run them through
 * the service and mostly read the item back to see what was kept. Asking for the photo of the same
 * file again serves as the lookup, so a name is enough to get from a file to its record. The last
 * test needs no picture files: it upgrades old stores whose chosen writes fail and looks at the
 * schema version that stays recorded.
 */
#include "Common/KXServices/ExploreService/Database/KXExploreLevelDB.h"
#include "Common/KXServices/ExploreService/Items/KXExploreItemLocker.h"
#include "Common/KXServices/ExploreService/Items/KXExplorePhoto.h"
#include "Common/KXServices/ExploreService/Items/Metadata/KXExploreMetadataProperties.h"
#include "Common/KXServices/ExploreService/Service/KXExploreUtils.h"
#include "Common/Utilities/KXQtPathUtils.h"
#include "Platform/Core/KXProgress.h"
#include "Platform/Document/KXMetaData.h"
#include "Tests/Common/KXServices/ExploreService/Database/CatalogVersionRecord.h"
#include "Tests/Common/KXServices/ExploreService/Service/CatalogFiles.h"
#include "Tests/Support/SyntheticDNG.h"

#include <QDataStream>
#include <QFile>

#include <sys/stat.h>

namespace {

class CatalogMetadata : public CatalogFilesFixture {
protected:
    /// The photo item of a file in the photos folder, made now.
    KXExploreKey makePhoto(const QString& name)
    {
        KXSharedPtrCpp<KXExploreBaseItem> item;
        bool created = false;
        EXPECT_OK(service()->makePhoto(path(name), item.outRef(), created));
        // EXPECT_OK reports a failure without leaving the function, so a photo that wasn't made
        // has to become an empty key here and not a null dereference.
        return item ? item->id() : KXExploreKey();
    }
    // Gives back an owner. Callers use `.get()` within the same expression, where the temporary
    // lives until the call has returned.
    CFURLPtr url(const QString& name) const { return path(name).url(); }

    // Makes the photo before reading the file, so a test may call it without having cataloged the
    // file. A test whose file is gone has to take the key earlier and call the service directly.
    int extract(const QString& name, int flags = 0, __KXProgress* progress = nullptr)
    {
        return service()->extractFileMetadata(makePhoto(name), url(name).get(), flags, progress);
    }
};

TEST_F(CatalogMetadata, ReadsAFilesTagsIntoItsPhoto)
{
    writeJpeg(path("tagged.jpg").path());
    // The tags are spread over XMP, IPTC and EXIF, so the one read below has to gather its fields
    // from all three.
    exiftool({"-XMP:Rating=3", "-IPTC:Keywords=Dog", "-IPTC:Keywords=Beach", "-EXIF:Make=Acme", "-EXIF:Model=X100",
              path("tagged.jpg").path()});

    ASSERT_OK(extract("tagged.jpg"));
    const auto metadata = metadataOf(readItem(service(), makePhoto("tagged.jpg")).get());
    ASSERT_TRUE(metadata);
    // Held to the end of the test, because the fields are read straight from the shared record.
    const KXExploreMetadataLocker lock(metadata.get());
    EXPECT_EQ(metadata->rating(), 3);
    EXPECT_EQ(metadata->make(), "Acme");
    EXPECT_EQ(metadata->model(), "X100");
    EXPECT_THAT(metadata->keywords(), testing::IsSupersetOf({QString("Dog"), QString("Beach")}));
    // None of the tags set above gives a size: 48 is the width of the picture that writeJpeg
    // makes.
    EXPECT_EQ(metadata->dimensions().width, 48);
}

TEST_F(CatalogMetadata, AFileThatCantBeReadIsMarkedCorruptOnceAndNotReadAgain)
{
    // The name and the first bytes say JPEG, but no picture follows, so the failure comes only
    // when the content is read.
    writeFile(path("broken.jpg").path(), QByteArray("\xFF\xD8\xFF not a picture at all"));
    // A file that can't be decoded is no error of the call: it returns success and leaves the
    // outcome on the item.
    ASSERT_OK(extract("broken.jpg"));
    {
        const auto item = readItem(service(), makePhoto("broken.jpg"));
        EXPECT_FALSE(metadataOf(item.get()));
        // Released with this block, before the next extraction works on the same photo.
        const KXExploreItemLocker locker(item.get());
        EXPECT_EQ(item->corrupt(), 1);
        EXPECT_TRUE(item->lastDateProcessed().isValid());
    }

    // A second extraction leaves the file alone until the mark is cleared, even once it reads well.
    writeJpeg(path("broken.jpg").path());
    ASSERT_OK(extract("broken.jpg"));
    // The file is a good JPEG by now, so the absent metadata shows that the mark decided and not
    // the content.
    EXPECT_FALSE(metadataOf(readItem(service(), makePhoto("broken.jpg")).get()));
}

TEST_F(CatalogMetadata, AMissingOrARefusedFileLeavesThePhotoToBeReadLater)
{
    writeJpeg(path("later.jpg").path());
    // The key is taken while the file is still there. The call below then goes to the service
    // directly, since `extract` would first try to make a photo of a file that is gone.
    const KXExploreKey key = makePhoto("later.jpg");
    ASSERT_TRUE(QFile::rename(path("later.jpg").path(), path("away.jpg").path()));
    EXPECT_NE(service()->extractFileMetadata(key, url("later.jpg").get(), 0, nullptr), kKXNoError);
    ASSERT_TRUE(QFile::rename(path("away.jpg").path(), path("later.jpg").path()));

    ASSERT_EQ(::chmod(qPrintable(path("later.jpg").path()), 0), 0);
    {
        const WithoutFileRights unprivileged;
        // Mode 0 keeps out only a process that permission bits apply to. Where they don't, the
        // refusal can't be brought about and the test is skipped.
        if (!WithoutFileRights::binds(path("later.jpg").path()))
            GTEST_SKIP() << "permissions don't bind this process";
        EXPECT_TRUE(KXQtPathUtils::isFileAccessError(extract("later.jpg")));
    }
    ASSERT_EQ(::chmod(qPrintable(path("later.jpg").path()), 0644), 0);

    {
        const auto item = readItem(service(), makePhoto("later.jpg"));
        const KXExploreItemLocker locker(item.get());
        // Neither failure may set the mark. With it set, the extraction below would leave the file
        // alone, as the test before this one shows.
        EXPECT_EQ(item->corrupt(), 0);
    }
    ASSERT_OK(extract("later.jpg"));
    EXPECT_TRUE(metadataOf(readItem(service(), makePhoto("later.jpg")).get()));
}

TEST_F(CatalogMetadata, AReadCompletesTheCameraOfARawPhotoOnly)
{
    ASSERT_TRUE(SyntheticDNG().write(path("raw.dng").path()));
    writeJpeg(path("plain.jpg").path());
    // Both have a record that knows the rating but not the camera, as after an import from elsewhere.
    for (const QString name : {"raw.dng", "plain.jpg"}) {
        const auto item = readItem(service(), makePhoto(name));
        const auto record = KXMakeShared<KXExploreMetadataProperties>();
        record->setRating(2);
        ASSERT_OK(item->setMetadata(record.get()));
        ASSERT_OK(service()->update(item.get(), 0, QString()));
    }

    // No extraction is called in this test, so a camera name in the record can only have been
    // filled in by this read.
    const auto raw = metadataOf(readItem(service(), makePhoto("raw.dng"), 0x10).get());
    ASSERT_TRUE(raw);
    EXPECT_EQ(raw->make(), "Acme");
    EXPECT_EQ(raw->rating(), 2) << "only the empty fields are filled";
    const auto plain = metadataOf(readItem(service(), makePhoto("plain.jpg"), 0x10).get());
    ASSERT_TRUE(plain);
    // The JPEG has dimensions that could be read, so their absence here shows that the same kind
    // of read leaves a photo that isn't RAW as it was.
    EXPECT_TRUE(plain->makeEmpty());
    EXPECT_TRUE(plain->dimensionsEmpty());
}

/// Opens the completion that the service's reads run on each item they read.
struct ReadCompletion : KXExploreService {
    using KXExploreService::updateMetadata;
};

// Without a file to read, the completion still takes the photo's RAW tier from the camera that its record names.
TEST_F(CatalogMetadata, ACompletionWithNoFileToReadSetsTheTierFromTheRecord)
{
    writeJpeg(path("nofile.jpg").path());
    const auto item = readItem(service(), makePhoto("nofile.jpg"));
    auto* photo = dynamic_cast<KXExplorePhoto*>(item.get());
    ASSERT_TRUE(photo);
    const auto record = KXMakeShared<KXExploreMetadataProperties>();
    record->setMake(QStringLiteral("Acme"));
    record->setModel(QStringLiteral("X100"));
    ASSERT_OK(photo->setMetadata(record.get()));
    // Set back to unknown so that a different tier at the end must come from the completion.
    photo->setRawTier(KXExplorePhoto::kRawTierUnknown);
    // The file stays on disk; only the item's way to it is taken away.
    photo->setPath(KXQtPath());

    // The dimensions are missing, so the completion would read them, but there is no path to read them from.
    ASSERT_OK(static_cast<ReadCompletion*>(service())->updateMetadata(photo, 0x80000));
    EXPECT_NE(photo->getTier(), KXExplorePhoto::kRawTierUnknown);
}

TEST_F(CatalogMetadata, KeywordsTakeTheMasterListsSpellingAndAFinalBar)
{
    ASSERT_OK(service()->addKeyword("Animals|Dog", false));
    ASSERT_OK(service()->addKeyword("Travel", false));
    // "animals|dog" matches the list whatever its case, takes the spelling "Animals|Dog" and gains
    // the closing bar. "TRAVEL|" and "travel" both become "Travel|" and merge into one entry.
    // "beach" isn't on the list, so it keeps its spelling and only gains the bar.
    const struct {
        QStringList in;
        QStringList out;
    } cases[] = {
        {{"animals|dog"}, {"Animals|Dog|"}},
        {{"TRAVEL|", "travel"}, {"Travel|"}},
        {{"Unknown", "Unknown|"}, {"Unknown|"}},
        {{"beach", "Travel"}, {"beach|", "Travel|"}},
        {{}, {}},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(service()->normalizeKeywordsToMKL(in), out) << in.join(", ").toStdString();
    // No record has no keywords to bring to that form.
    EXPECT_OK(service()->normalizeMetadata(nullptr));
}

TEST_F(CatalogMetadata, MasterKeywordChangesAreAnnouncedOnlyWhenAsked)
{
    ASSERT_OK(service()->addKeyword("Quiet", false));
    ASSERT_OK(service()->addKeyword("Loud", true));
    ASSERT_TRUE(listener().waitFor([](const KXExploreServiceChange& change) {
        return change.message == kExploreKeywordsChanged && change.reason == "Loud"
            && change.hint == kExploreHintKeywordAdded;
    }));
    ASSERT_OK(service()->removeKeyword("Loud", true));
    ASSERT_TRUE(listener().waitFor([](const KXExploreServiceChange& change) {
        return change.message == kExploreKeywordsChanged && change.reason == "Loud"
            && change.hint == kExploreHintKeywordRemoved;
    }));
    // Looked at only after both waits for "Loud", so that an announcement of "Quiet", which was
    // added before it, has had time to arrive.
    for (const auto& change : listener().changes(kExploreKeywordsChanged))
        EXPECT_NE(change.reason, "Quiet");
    // The silent addition took effect all the same: the capital letter can only come from the
    // master list.
    EXPECT_EQ(service()->normalizeKeywordsToMKL({"quiet"}), QStringList {"Quiet|"});
}

TEST_F(CatalogMetadata, AIKeywordsFollowTheKeywordsAlreadyInTheFile)
{
    writeJpeg(path("trip.jpg").path());
    const KXExploreKey key = makePhoto("trip.jpg");
    {
        const auto item = readItem(service(), key);
        auto* photo = dynamic_cast<KXExplorePhoto*>(item.get());
        ASSERT_TRUE(photo);
        const auto places = KXMakeShared<KXExploreMLClassification::Data>();
        places->type = KXExploreUtils::kAIKeywords_MapBoxClasses;
        places->entries.push_back({.value = "Paris"});
        photo->addClassification(places.get());
        // The service is given only the key below, so the classification has to be stored with the
        // photo before that call.
        ASSERT_OK(service()->update(item.get(), 0, QString()));
    }
    // Stands in for the metadata already in the file. The call below extends this object in place,
    // which is why the keywords are read back from it and not from the photo.
    const KXMetaDataPtr metadata = KXMetaDataCreate();
    const auto existing = CFArray::make({CFString::make("Dog")});
    ASSERT_OK(KXMetaDataSetKeywords(metadata.get(), existing.get()));

    ASSERT_OK(service()->addAIKeywordsToMetadata(key, metadata.get()));
    QStringList keywords;
    bool ok = false;
    ASSERT_OK(
        KXExploreMetadataProperties::CFArrayToQList(KXMetaDataGetKeywordsCopy(metadata.get()).get(), keywords, ok));
    // The order counts: the file's own "Dog" stays in front and the classification's "Paris"
    // follows. "photos" is in neither of the two inputs set above; the service adds it.
    EXPECT_EQ(keywords, (QStringList {"Dog", "Paris", "photos"}));
}

/// A catalog store that a release of `schema` left, whose writes of one named record fail while `failing`, and whose
/// first `itemFailures` writes of one item fail while `failing`.
class FailingKeywordStore : public KXExploreLevelDB {
public:
    // Both overloads refuse the record, so the failure strikes whether it is saved as a string or
    // as bytes.
    int put(const QString& key, const std::string& value) override
    {
        return failing && key == failingRecord ? kKXErrWrite : KXExploreLevelDB::put(key, value);
    }
    int put(const QString& key, const QByteArray& value) override
    {
        return failing && key == failingRecord ? kKXErrWrite : KXExploreLevelDB::put(key, value);
    }
    // Refusals are counted down. With `itemFailures` at 1, the first write of the item fails and
    // the second goes through to the real store. This override would hide the base class's other
    // `update` overloads, hence the using-declaration after it.
    int update(KXExploreBaseItem* item) override
    {
        if (failing && item && item->id() == failingItem && itemFailures > 0) {
            --itemFailures;
            return kKXErrWrite;
        }
        return KXExploreLevelDB::update(item);
    }
    using KXExploreLevelDB::update;

    // Off at first, so that a test can fill the store normally before its writes begin to fail.
    bool failing = false;
    QString failingRecord;
    KXExploreKey failingItem;
    int itemFailures = 0;
};

/// Opens a store at `folder` that a release of `schema` left, with a "keywords" set and one photo tagged "sea".
KXSharedPtrCpp<FailingKeywordStore> oldKeywordStore(const QString& folder, int schema)
{
    // The bare database lives only as long as this statement. It has to be closed before the store
    // opens the same folder, because LevelDB lets a database be open only once at a time.
    if (const std::unique_ptr<leveldb::DB> database = createOldCatalogDatabase(folder))
        putOldVersionRecord(*database, schema);
    auto store = KXMakeShared<FailingKeywordStore>();
    int version = 0;
    bool upgrade = false;
    // The upgrade isn't started here; the test does that after it has switched the failures on.
    EXPECT_OK(store->open(KXQtPath(folder, true), version, upgrade));
    QByteArray keywords;
    QDataStream writer(&keywords, QIODevice::WriteOnly);
    writer << QSet<QString> {QStringLiteral("sea")};
    EXPECT_OK(store->put(QStringLiteral("keywords"), keywords));
    auto photo = KXMakeShared<KXExplorePhoto>();
    // The test builds this same key again to name the item whose write is to fail.
    photo->setID(KXExploreKey(std::string("PICTsea"), KXExploreKey::kOriginExploreService));
    photo->setGuid(QStringLiteral("G-sea"));
    auto record = KXSharedPtrCpp<KXExploreMetadataProperties>::adopt(new KXExploreMetadataProperties);
    record->setKeywords({QStringLiteral("sea")});
    photo->setMetadata(record.get());
    EXPECT_OK(store->update(photo.get()));
    return store;
}

} // namespace

// A keyword step whose write fails is not marked done, so that it runs again at the next opening: marked done, the
// keywords would never reach the keyword tree, or the photo its keyword paths.
TEST_F(CatalogMetadata, AKeywordStepThatCantWriteRunsAgain)
{
    QTemporaryDir folder;
    std::vector<KXExploreKey> changed;
    int stored = 0;
    {
        // Schema 3: the tree's record can't be saved.
        const auto store = oldKeywordStore(folder.filePath("tree"), 3);
        // Switched on only now, as the set-up in `oldKeywordStore` has to write its records.
        store->failing = true;
        store->failingRecord = QStringLiteral("Hierarchical_Keywords");
        EXPECT_EQ(store->upgrade(service(), nullptr, nullptr, changed, nullptr), kKXErrWrite);
        EXPECT_OK(store->storedVersion(stored));
        EXPECT_EQ(stored, 3) << "the keyword tree step is not marked done";
    }
    {
        // Schema 5: the photo can't be written with its keyword paths, though the later steps can write it.
        const auto store = oldKeywordStore(folder.filePath("paths"), 5);
        store->failing = true;
        store->failingItem = KXExploreKey(std::string("PICTsea"), KXExploreKey::kOriginExploreService);
        // One refusal is enough to hit the first write. If every write of the photo failed, the
        // error of a later step could hide that the error of this one had been lost.
        store->itemFailures = 1;
        EXPECT_EQ(store->upgrade(service(), nullptr, nullptr, changed, nullptr), kKXErrWrite);
        EXPECT_OK(store->storedVersion(stored));
        EXPECT_EQ(stored, 5) << "the keyword paths step is not marked done";
    }
}
