#include "Common/KXServices/NDService/KXNDPhotoData.h"
#include "Common/KXServices/NDService/KXNDPhotoMetadataTools.h"
#include "Tests/Common/KXServices/ExploreService/Service/CatalogTreeFixture.h"

namespace {

class PhotoToolsTest : public CatalogTreeFixture {
protected:
    void SetUp() override
    {
        CatalogTreeFixture::SetUp();
        tools = KXMakeShared<KXNDPhotoMetadataTools>(KXRetain(service()).detach());
    }
    QString guidOf(const KXQtPath& path)
    {
        const ItemPtr photo = discoverPhoto(path);
        return photo ? photo->guid() : QString();
    }
    KXSharedPtrCpp<KXNDPhotoMetadataTools> tools;
};

} // namespace

TEST_F(PhotoToolsTest, ThePhotosOfASidecarAreThoseOfItsBaseNameLetterForLetter)
{
    discoverFolder(folderPath({}));
    const QString raw = guidOf(writeFile("IMG_7.CR2", "raw"));
    const QString jpg = guidOf(writeJpeg("IMG_7.JPG"));
    guidOf(writeFile("IMG_70.CR2", "raw"));
    guidOf(writeJpeg("img_7.jpg"));
    QList<QString> guids;
    ASSERT_OK(tools->getPhotosForPath(KXQtPath(photosFolder().path() + "/IMG_7.vyn"), guids));
    EXPECT_EQ(QSet<QString>(guids.begin(), guids.end()), (QSet<QString> {raw, jpg}));

    QString name;
    ExploreItemType type = kExploreItemTypeUnknown;
    QString original = "kept";
    ASSERT_OK(tools->getPhotoInfo(jpg, name, type, original));
    EXPECT_EQ(name, "IMG_7.JPG");
    EXPECT_EQ(type, kExploreItemTypePhoto);
    EXPECT_EQ(original, "kept");
}

TEST_F(PhotoToolsTest, PhotoDataGoesIntoTheCatalogAndAGuidMoves)
{
    discoverFolder(folderPath({}));
    const QString guid = guidOf(writeJpeg("a.jpg"));
    auto data = KXMakeShared<KXNDPhotoData>();
    data->blurhash = "LEHV6nWB2yk8";
    data->layerCount = 3;
    ASSERT_OK(tools->setPhotoData(guid, data.get(), false));
    KXSharedPtrCpp<KXNDPhotoData> back;
    ASSERT_OK(tools->getPhotoDataCopy(guid, back.out()));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->blurhash, "LEHV6nWB2yk8");
    EXPECT_EQ(back->layerCount, 3);
    EXPECT_FALSE(back->guidLocked);
    {
        // A synced photo's GUID is locked, though its own lock isn't set.
        KXExploreBaseItem* read = nullptr;
        ASSERT_OK(service()->readCopy(guid, 0, read));
        const KXSharedPtrCpp<KXExploreBaseItem> item = KXAdopt(read);
        item->lock();
        item->setCloudConnect(kKXCloudConnectStateSynced);
        item->unlock();
        ASSERT_OK(service()->update(item.get(), 0, QString()));
        ASSERT_OK(tools->getPhotoDataCopy(guid, back.out()));
        EXPECT_TRUE(back->guidLocked);
        EXPECT_FALSE(item->guidLocked());
    }

    QString target = "6c1f3c52-1a74-4a1e-8f0e-3a4c1e2b9d77";
    ASSERT_OK(tools->setPhotoGUID(KXQtPath(), guid, target));
    QString name;
    ExploreItemType type = kExploreItemTypeUnknown;
    QString original;
    ASSERT_OK(tools->getPhotoInfo(target, name, type, original));
    EXPECT_EQ(name, "a.jpg");
}
