/*
 * Runs the settings service over a real catalog and checks that edits travel with a folder of
 * photos in its sidecar files. Both tests take the same road: discover photos, save edits, stop
 * the services, delete the catalog folder, then start again with an empty catalog and another
 * settings store, so that the sidecars alone can bring the edits back. The resolver joins the two
 * services by translating between photo GUIDs, photo paths and sidecar paths.
 */
#include "Common/KXServices/ExploreService/Items/KXExploreKeyFactory.h"
#include "Common/KXServices/NDService/KXNDModel.h"
#include "Common/KXServices/NDService/KXNDPhotoMetadataTools.h"
#include "Common/KXServices/NDService/KXNDService.h"
#include "Platform/Core/KXPluginIDs.h"
#include "Tests/Common/KXServices/ExploreService/Service/CatalogTreeFixture.h"

#include <QDir>

namespace {

const std::string kType = kKXVeskPluginIDDevelop;

/// The host's map between catalog photos and sidecars, over the running catalog.
class CatalogResolver final : public IKXNDSidecarPathResolver {
public:
    explicit CatalogResolver(KXExploreService* catalog)
        : mCatalog(catalog)
    {
    }
    bool canWriteSidecarForPhoto(const QString&) override { return true; }
    // Goes from GUID to photo path to sidecar path. A GUID without a photo path ends in
    // kKXErrNoSidecar, and path is set only on success.
    int sidecarPathForPhoto(const QString& guid, KXQtPath& path, bool&) override
    {
        KXQtPath photo;
        KX_TRY(photoPathForGuid(guid, photo));
        if (photo.isEmpty())
            return kKXErrNoSidecar;
        path = KXNDService::sidecarPathForImage(photo);
        return kKXNoError;
    }
    // A path without a valid key is no error: the result is OK with an empty GUID, cleared up
    // front so that an old value can't remain.
    int photoGuidForPath(const KXQtPath& path, QString& guid) override
    {
        guid.clear();
        KXExploreKey key;
        KX_TRY(mCatalog->keyFromPath(path, key));
        return key.isValid() ? mCatalog->guidForKey(key, guid) : kKXNoError;
    }
    int photoPathForGuid(const QString& guid, KXQtPath& path) override
    {
        // Left empty when the GUID has no valid key; sidecarPathForPhoto relies on this to tell an
        // unknown photo from a failed lookup.
        path.clear();
        KXExploreKey key;
        KX_TRY(mCatalog->keyForGuid(guid, key));
        return key.isValid() ? mCatalog->makePhotoPath(key, 0, path) : kKXNoError;
    }

private:
    // Held without a reference, so the catalog service has to outlive the resolver. The settings
    // service, which uses the resolver, is therefore shut down before the catalog.
    KXExploreService* mCatalog;
};

/// The settings service over a real catalog, as a host runs them.
class CatalogRoadTest : public CatalogTreeFixture {
protected:
    void TearDown() override
    {
        KXNDService::shutdown();
        CatalogTreeFixture::TearDown();
    }
    int startSettings(const QString& store)
    {
        auto params = KXMakeShared<KXNDServiceParams>();
        params->setDatabaseLocation(KXQtPath(store, true));
        params->setWriteSidecarFiles(true);
        params->setPhotoSettingPresetTypes(kKXVeskPluginIDProcess, {kType});
        params->setSidecarPathResolver(new CatalogResolver(service()));
        const auto tools = KXMakeShared<KXNDPhotoMetadataTools>(KXRetain(service()).detach());
        params->setPhotoMetadataTools(tools.get());
        settings = KXNDService::sharedInstanceAddRef();
        return settings->initialize(params.get());
    }
    QString guidOf(const KXQtPath& path)
    {
        QString guid;
        KXExploreKey key;
        EXPECT_OK(service()->keyFromPath(path, key));
        if (key.isValid())
            EXPECT_OK(service()->guidForKey(key, guid));
        return guid;
    }
    // Gives an empty array for a missing record or one without data, so a lost edit fails the
    // caller's comparison and no null pointer is read.
    QByteArray settingsOf(QString guid)
    {
        KXSharedPtrCpp<KXNDPresetWrapper> record;
        EXPECT_OK(settings->getSettingForPhotoCopy2(guid, record, kType, false, true));
        return record && record->data() ? record->data()->toQByteArray() : QByteArray();
    }
    KXSharedPtrCpp<KXNDService> settings;
};

} // namespace

TEST_F(CatalogRoadTest, EditsOfAFolderSurviveACopyToAnotherMachinesCatalog)
{
    discoverFolder(folderPath({}));
    const KXQtPath jpg = writeJpeg("a.jpg");
    // Shares its base name with a.jpg, so the edits of both photos go into the one sidecar a.vyn
    // and must not overwrite each other.
    const KXQtPath raw = writeFile("a.cr2", "raw");
    ASSERT_TRUE(discoverPhoto(jpg));
    ASSERT_TRUE(discoverPhoto(raw));
    ASSERT_OK(startSettings(photosFolder().path() + "/../settings"));
    auto edit = KXMakeShared<KXNDPresetWrapper>();
    edit->setData(CFData::make(QByteArray("the jpeg's edit")).get(), false);
    ASSERT_OK(settings->setSettingForPhoto(guidOf(jpg), kType, edit.get(), false, true, {}));
    edit = KXMakeShared<KXNDPresetWrapper>();
    edit->setData(CFData::make(QByteArray("the raw's edit")).get(), false);
    ASSERT_OK(settings->setSettingForPhoto(guidOf(raw), kType, edit.get(), false, true, {}));
    const QString sidecar = photosFolder().path() + "/a.vyn";
    const QByteArray written = readFile(sidecar);
    ASSERT_FALSE(written.isEmpty());

    // Another machine: its own catalog and its own settings store, the same folder of photos.
    ASSERT_OK(KXNDService::shutdown());
    ASSERT_OK(stopService());
    // Deleted between stopping and starting, while the catalog service is down. The new catalog
    // knows nothing of the photos, so they are discovered again below.
    QDir(catalogFolder().path()).removeRecursively();
    ASSERT_OK(startService());
    discoverFolder(folderPath({}));
    ASSERT_TRUE(discoverPhoto(jpg));
    ASSERT_TRUE(discoverPhoto(raw));
    ASSERT_OK(startSettings(photosFolder().path() + "/../elsewhere"));
    EXPECT_EQ(settingsOf(guidOf(jpg)), "the jpeg's edit");
    EXPECT_EQ(settingsOf(guidOf(raw)), "the raw's edit");
    const QJsonObject photos = QJsonDocument::fromJson(readFile(sidecar)).object().value("photos").toObject();
    // Taking the sidecar in must leave both entries in it, one for each photo.
    EXPECT_EQ(photos.size(), 2);
}

TEST_F(CatalogRoadTest, ASidecarsLayerCountReachesTheCatalogAndOneWithoutACountLeavesTheCatalogsCountAlone)
{
    // The sidecar's own count as it lies on the disk (none: the key is left out) and the count the catalog then has.
    const struct {
        const char* name;
        // No count and a count of 0 are different cases: with 3 set in the catalog beforehand,
        // a.jpg keeps 3, b.jpg drops to 0 and c.jpg goes to 5.
        std::optional<int> inSidecar;
        int inCatalog;
    } rows[] = {{"a.jpg", std::nullopt, 3}, {"b.jpg", 0, 0}, {"c.jpg", 5, 5}};
    const auto pathOf = [&](const QString& name) { return KXQtPath(photosFolder().path() + "/" + name); };
    discoverFolder(folderPath({}));
    for (const auto& row : rows)
        ASSERT_TRUE(discoverPhoto(writeJpeg(row.name)));
    ASSERT_OK(startSettings(photosFolder().path() + "/../settings"));
    for (const auto& row : rows) {
        auto edit = KXMakeShared<KXNDPresetWrapper>();
        edit->setData(CFData::make(QByteArray("the edit")).get(), false);
        ASSERT_OK(settings->setSettingForPhoto(guidOf(pathOf(row.name)), kType, edit.get(), false, true, {}));
    }
    // The sidecars are edited by hand below, so the service is stopped first and can't write to
    // them in the meantime.
    ASSERT_OK(KXNDService::shutdown());
    for (const auto& row : rows) {
        const QString sidecar = QFileInfo(row.name).completeBaseName() + ".vyn";
        // Makes sure the service wrote no count of its own, or the a.jpg row would not stand for a
        // sidecar without one.
        ASSERT_FALSE(readFile(pathOf(sidecar).toString()).contains("layer_count"));
        if (!row.inSidecar)
            continue;
        QJsonObject file = QJsonDocument::fromJson(readFile(pathOf(sidecar).toString())).object();
        QJsonObject photos = file.value("photos").toObject();
        ASSERT_EQ(photos.size(), 1);
        // toObject() returns a copy, so the changed entry has to be put back into photos, and
        // photos into file, before the file is written.
        QJsonObject entry = photos.begin()->toObject();
        entry.insert("layer_count", *row.inSidecar);
        photos.insert(photos.begin().key(), entry);
        file.insert("photos", photos);
        writeFile(sidecar, QJsonDocument(file).toJson());
    }

    // Another machine, whose catalog has learnt the photos' layers before it takes the sidecars in.
    ASSERT_OK(stopService());
    QDir(catalogFolder().path()).removeRecursively();
    ASSERT_OK(startService());
    discoverFolder(folderPath({}));
    for (const auto& row : rows) {
        const ItemPtr item = discoverPhoto(pathOf(row.name));
        ASSERT_TRUE(item);
        {
            // The lock ends with this block, so write() is called with the item unlocked.
            const KXExploreItemLocker lock(item.get());
            static_cast<KXExplorePhoto*>(item.get())->setLayerCount(3);
        }
        write(item.get());
    }
    // Started only once the counts of 3 are in the catalog; otherwise the a.jpg row could not show
    // that an existing count survives.
    ASSERT_OK(startSettings(photosFolder().path() + "/../elsewhere"));
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const KXQtPath jpg = pathOf(row.name);
        EXPECT_EQ(settingsOf(guidOf(jpg)), "the edit");
        const ItemPtr after = read(keyOf(jpg));
        ASSERT_TRUE(after);
        EXPECT_EQ(static_cast<KXExplorePhoto*>(after.get())->layerCount(), row.inCatalog);
    }
}
