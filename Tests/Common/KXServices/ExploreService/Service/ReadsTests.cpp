#include "Common/KXServices/ExploreService/Items/KXExploreAlbum.h"
#include "Common/KXServices/ExploreService/Items/KXExploreVersion.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSearchNode.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSmartAlbum2.h"
#include "Common/KXServices/ExploreService/Service/IExplorePreviewBridge.h"
#include "Platform/Core/KXGeometry.h"
#include "Tests/Common/KXServices/ExploreService/Service/CatalogTreeFixture.h"
#include "Tests/Common/KXServices/ExploreService/Service/QuietPreviewBridge.h"

namespace {

class ReadsTest : public CatalogTreeFixture {
protected:
    void SetUp() override
    {
        CatalogTreeFixture::SetUp();
        photo = discoverPhoto(writeJpeg("reads/p.jpg", 16, 9));
        folder = read(photo->parent());
        bool created = false;
        ASSERT_OK(service()->makeVersion(QStringLiteral("a-version"), version.outRef(), created));
        version->setOriginal(photo->guid());
        version->setParent(folder->id());
        write(version.get());
    }

    ItemPtr photo;
    ItemPtr folder;
    KXSharedPtrCpp<KXExploreVersion> version;
};

TEST_F(ReadsTest, EachTypedReaderAcceptsItsOwnClassOnly)
{
    KXSharedPtrCpp<KXExplorePhoto> asPhoto;
    KXSharedPtrCpp<KXExploreFolder> asFolder;
    KXSharedPtrCpp<KXExploreVersion> asVersion;
    KXSharedPtrCpp<KXExploreAlbum> asAlbum;

    // A folder is no photo, without failure; a photo is no folder, with one.
    EXPECT_OK(service()->readPhotoCopy(folder->id(), asPhoto.outRef()));
    EXPECT_FALSE(asPhoto);
    EXPECT_EQ(service()->readFolderCopy(photo->id(), asFolder.outRef()), kKXErrWrongItemType);
    EXPECT_FALSE(asFolder);
    EXPECT_EQ(service()->readVersionCopy(photo->id(), asVersion.outRef()), kKXErrWrongItemType);
    EXPECT_EQ(service()->readAlbumCopy(folder->id(), 0, asAlbum.outRef()), kKXErrWrongItemType);

    // A version is a photo.
    ASSERT_OK(service()->readPhotoCopy(version->id(), asPhoto.outRef()));
    EXPECT_EQ(asPhoto.get(), version.get());
    ASSERT_OK(service()->readVersionCopy(version->guid(), asVersion.outRef()));
    EXPECT_EQ(asVersion.get(), version.get());
    ASSERT_OK(service()->readPhotoCopy(photo->guid(), false, asPhoto.outRef()));
    EXPECT_EQ(asPhoto.get(), photo.get());
    ASSERT_OK(service()->readFolderCopy(folder->guid(), 0, asFolder.outRef()));
    EXPECT_EQ(asFolder.get(), folder.get());

    // A failed typed read gives its reference back: the cache and the test hold the photo, nothing else.
    const int held = photo->AddRef();
    photo->Release();
    EXPECT_EQ(service()->readFolderCopy(photo->id(), asFolder.outRef()), kKXErrWrongItemType);
    EXPECT_EQ(photo->AddRef(), held);
    photo->Release();

    // Missing identifiers are refused before anything is read.
    ItemPtr none;
    EXPECT_EQ(service()->readCopy(KXExploreKey(), 0, none.outRef()), kKXErrBadParam);
    EXPECT_EQ(service()->readCopy(QString(), 0, none.outRef()), kKXErrBadParam);
    EXPECT_EQ(service()->readPhotoCopy(QString(), true, asPhoto.outRef()), kKXErrBadParam);
}

TEST_F(ReadsTest, ReadsShareTheCachedObjectUnlessAskedForAFreshOne)
{
    EXPECT_EQ(read(photo->id()).get(), photo.get());
    const ItemPtr first = read(photo->id(), kExploreReadNoCache);
    const ItemPtr second = read(photo->id(), kExploreReadNoCache);
    ASSERT_TRUE(first && second);
    EXPECT_NE(first.get(), second.get());
    EXPECT_NE(first.get(), photo.get());
    EXPECT_EQ(first->guid(), photo->guid());

    ItemPtr byGuid;
    ASSERT_OK(service()->readCopy(photo->guid(), 0, byGuid.outRef()));
    EXPECT_EQ(byGuid.get(), photo.get());
}

TEST_F(ReadsTest, AListReadStopsAtTheFirstFailureAndKeepsWhatItRead)
{
    KXExploreKey absent;
    absent.set(std::string("PICTnothing-here"), false, false, KXExploreKey::kOriginExploreService);
    QList<KXExploreBaseItem*> items;
    EXPECT_OK(service()->readCopy({photo->id(), absent, folder->id()}, 0, items));
    EXPECT_EQ(items.size(), 2);
    for (auto* item : items)
        item->Release();

    EXPECT_EQ(service()->readCopy({photo->id(), folder->id(), KXExploreKey(), version->id()}, 0, items),
              kKXErrBadParam);
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0], photo.get());
    EXPECT_EQ(items[1], folder.get());
    for (auto* item : items)
        item->Release();
}

TEST_F(ReadsTest, TypeTestsAnswerByTheStoredTypeAndFalseForWhatIsGone)
{
    struct Case {
        KXExploreKey key;
        bool folder, version, photoAnalog, videoAnalog;
    };
    ItemPtr video;
    bool created = false;
    ASSERT_OK(service()->discoverVideo(writeFile("reads/v.mp4"), video.outRef(), created));
    KXExploreKey gone = keyOf(KXQtPath(photosFolder().path() + "/reads/never.jpg"));
    const Case cases[] = {
        {folder->id(), true, false, false, false}, {photo->id(), false, false, true, false},
        {version->id(), false, true, true, false}, {video->id(), false, false, false, true},
        {gone, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key.show().toStdString());
        EXPECT_EQ(service()->isFolder(c.key), c.folder);
        EXPECT_EQ(service()->isVersion(c.key), c.version);
        EXPECT_EQ(service()->isPhotoAnalog(c.key), c.photoAnalog);
        EXPECT_EQ(service()->isVideoAnalog(c.key), c.videoAnalog);
        EXPECT_FALSE(service()->isAlbum(c.key));
        EXPECT_FALSE(service()->isSmartAlbum(c.key));
        ExploreItemType type = kExploreItemTypeFolder;
        EXPECT_OK(service()->typeFromKey(c.key, type));
        EXPECT_EQ(type == kExploreItemTypeUnknown, c.key == gone);
    }
    EXPECT_TRUE(KXExploreService::isPhotoAnalog(int(kExploreItemTypeVersion)));
    EXPECT_FALSE(service()->isPhotoAnalog(static_cast<const KXExploreBaseItem*>(nullptr)));
    EXPECT_TRUE(service()->getAddable(video.get()));
    EXPECT_TRUE(service()->getAddable(version.get()));
    EXPECT_FALSE(service()->getAddable(folder.get()));
}

TEST_F(ReadsTest, ExistenceAndLocalityFollowTheCatalogAlsoForCloudKeys)
{
    bool found = false;
    EXPECT_OK(service()->exists(photo->id(), found));
    EXPECT_TRUE(found);
    EXPECT_OK(service()->exists(photo->guid(), kExploreItemTypePhoto, found));
    EXPECT_TRUE(found);
    EXPECT_OK(service()->exists(QStringLiteral("unknown-guid"), kExploreItemTypePhoto, found));
    EXPECT_FALSE(found);
    EXPECT_EQ(service()->exists(QString(), kExploreItemTypePhoto, found), kKXErrBadParam);

    // A key of cloud origin names the guid, which the local catalog has.
    const KXExploreKey cloudKey(photo->guid(), KXExploreKey::kOriginCloudConnect);
    EXPECT_OK(service()->isLocal(cloudKey, found));
    EXPECT_TRUE(found);
    EXPECT_OK(service()->isLocal(KXExploreKey(QStringLiteral("elsewhere"), KXExploreKey::kOriginCloudConnect), found));
    EXPECT_FALSE(found);
    EXPECT_OK(service()->isLocal(photo->guid(), found));
    EXPECT_TRUE(found);
    EXPECT_EQ(KXExploreService::clientFromKey(cloudKey), kExploreClientCloud);
    EXPECT_EQ(KXExploreService::clientFromKey(photo->id()), kExploreClientLocal);
}

TEST_F(ReadsTest, DimensionsComeFromTheFileWhenTheCatalogLacksThem)
{
    _KXSize size {};
    ASSERT_OK(service()->getPhotoDimensions(photo->id(), size));
    EXPECT_EQ(size.width, 16);
    EXPECT_EQ(size.height, 9);
    EXPECT_EQ(service()->getPhotoDimensions(folder->id(), size), kKXErrBadParam);
    const KXExploreKey gone = keyOf(KXQtPath(photosFolder().path() + "/reads/none.jpg"));
    EXPECT_EQ(service()->getPhotoDimensions(gone, size), kKXErrBadParam);

    void* data = reinterpret_cast<void*>(1);
    EXPECT_OK(service()->createLensCorrectionData(gone, data));
    EXPECT_EQ(data, nullptr);
}

/// A preview generator that answers every request with one status and records what it was asked.
class AnsweringBridge final : public QuietPreviewBridge {
public:
    int getPreview(const KXExploreKey& key, bool flag, __KXImage*& image) override
    {
        asked = key;
        askedFlag = flag;
        image = nullptr;
        return kKXErrFileNotFound;
    }

    KXExploreKey asked;
    bool askedFlag = false;
};

TEST_F(ReadsTest, APreviewComesFromTheHostsBridgeAndNeedsOne)
{
    __KXImage* image = reinterpret_cast<__KXImage*>(1);
    EXPECT_EQ(service()->getPreview(photo->id(), false, image), kKXErrNotReady);
    EXPECT_EQ(image, nullptr);

    const auto bridge = KXMakeShared<AnsweringBridge>();
    service()->setPreviewGenerator(bridge.get());
    EXPECT_EQ(service()->getPreview(photo->id(), true, image), kKXErrFileNotFound);
    EXPECT_EQ(bridge->asked, photo->id());
    EXPECT_TRUE(bridge->askedFlag);
    service()->detachPreviewGeneratorSync();
}

TEST_F(ReadsTest, TheCatalogHasAGuidOfItsOwn)
{
    QString guid;
    ASSERT_OK(service()->getDatabaseGuid(guid));
    EXPECT_FALSE(guid.isEmpty());
    QList<KXExploreSmartAlbum2*> albums;
    EXPECT_OK(service()->getSmartAlbumsCopy(albums));
    EXPECT_TRUE(albums.isEmpty());
    EXPECT_FALSE(service()->getSmartAlbumByNameCopy(QStringLiteral("none")));
}

// The list handed in is emptied first: what the caller had in it is not answered as the catalog's.
TEST_F(ReadsTest, TheSmartAlbumListHoldsTheCatalogsAlbumsOnly)
{
    auto album = KXMakeShared<KXExploreSmartAlbum2>();
    album->setName(QStringLiteral("Holidays"));
    album->setSearchNode(KXMakeShared<KXExploreSearchNode>().get());
    ASSERT_OK(service()->update(album.get(), 0, QString()));
    ASSERT_OK(service()->loadSmartAlbums(nullptr));

    auto stale = KXMakeShared<KXExploreSmartAlbum2>();
    stale->setName(QStringLiteral("Stale"));
    QList<KXExploreSmartAlbum2*> albums {stale.get()};
    ASSERT_OK(service()->getSmartAlbumsCopy(albums));
    QStringList names;
    for (KXExploreSmartAlbum2* listed : albums)
        names << (listed == stale.get() ? KXRetain(listed) : KXAdopt(listed))->name();
    EXPECT_EQ(names, QStringList {"Holidays"});
}

} // namespace
