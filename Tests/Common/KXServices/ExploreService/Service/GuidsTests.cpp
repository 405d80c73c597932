/*
 * Checks what a change of guid has to reach: the item object, the lookup by guid, the stored
 * record, the versions that name a photo as their original, and the change message. The fixture
 * catalogs two photos and one version linked to the first, and the tests then call setPhotoGUID or
 * setVersionGUID and look in those places. A refused or failed change must leave the old guid in
 * place. Messages gather in a listener from the setup onwards, so the tests that expect one forget
 * the earlier ones first.
 */
#include "Common/KXServices/ExploreService/Database/KXExploreModel.h"
#include "Common/KXServices/ExploreService/Items/KXExploreVersion.h"
#include "Common/KXServices/ExploreService/Vocabulary/KXExploreServiceErrors.h"
#include "Tests/Common/KXServices/ExploreService/Service/CatalogTreeFixture.h"

#include <mutex>

namespace {

class GuidsTest : public CatalogTreeFixture {
protected:
    void SetUp() override
    {
        // The base class must be set up first, because the discover helpers and service() depend
        // on it.
        CatalogTreeFixture::SetUp();
        photo = discoverPhoto(writeJpeg("g/p.jpg"));
        other = discoverPhoto(writeJpeg("g/o.jpg"));
        bool created = false;
        ASSERT_OK(service()->makeVersion(QStringLiteral("version-old"), version.outRef(), created));
        // A version names its original by guid and not by key, so a new guid on the photo would
        // break the link unless the service carries it over to the version.
        version->setOriginal(photo->guid());
        write(version.get());
    }
    // Expects success even when no item has the guid; the pointer is then null. The tests rely on
    // this to check that a guid is gone.
    ItemPtr byGuid(const QString& guid)
    {
        ItemPtr item;
        EXPECT_OK(service()->readCopy(guid, kExploreReadLocalOnly, item.outRef()));
        return item;
    }

    ItemPtr photo;
    ItemPtr other;
    KXSharedPtrCpp<KXExploreVersion> version;
};

TEST_F(GuidsTest, APhotoTakesTheNewGuidEverywhereAndTheChangeIsAnnounced)
{
    const QString old = photo->guid();
    QStringList lines;
    std::mutex linesMutex;
    KXLogHandler previous = KXLogSetHandler([&](std::string_view line) {
        // The same mutex guards the list here and in the check at the end, so a line logged from
        // another thread can't change the list while it is read.
        const std::lock_guard lock(linesMutex);
        lines << QString::fromUtf8(line.data(), qsizetype(line.size()));
    });
    const KXQtLog::LogParams saved = KXExploreParams::logParams();
    KXExploreParams::setLogLevel(1, KXQtLog::kLogToFile);
    forgetMessages();
    ASSERT_OK(service()->setPhotoGUID(old, QStringLiteral("from-the-sidecar")));
    KXExploreParams::setLogLevel(saved.level, saved.flags);
    KXLogSetHandler(previous);

    EXPECT_EQ(photo->guid(), QStringLiteral("from-the-sidecar"));
    EXPECT_EQ(byGuid(QStringLiteral("from-the-sidecar")).get(), photo.get());
    EXPECT_FALSE(byGuid(old));
    // Only the guid changes, not the key, so the stored record is still found under the same id.
    EXPECT_EQ(read(photo->id(), kExploreReadNoCache)->guid(), QStringLiteral("from-the-sidecar"));
    // The test never touches the version after the setup; the service itself has moved the link to
    // the new guid.
    EXPECT_EQ(version->original(), QStringLiteral("from-the-sidecar"));
    // The message carries both guids, the old one in guid and the new one in hintGuid, so a
    // receiver can find what it kept under the old one.
    EXPECT_TRUE(listener().waitFor([&](const KXExploreServiceChange& change) {
        return change.message == kExploreChangeUpdate && change.hint == kExploreHintGuidChanged
            && change.key == photo->id() && change.guid == old && change.hintGuid == QStringLiteral("from-the-sidecar")
            && change.itemType == kExploreItemTypePhoto;
    }));
    const std::lock_guard lock(linesMutex);
    EXPECT_TRUE(lines.join('\n').contains(QStringLiteral("setPhotoGUID(): new: from-the-sidecar old: ") + old));
}

TEST_F(GuidsTest, ARefusedChangeLeavesEveryGuidAsItWas)
{
    const QString photoGuid = photo->guid();
    const QString otherGuid = other->guid();
    // Three refusals, each with its own error: the new guid belongs to another item, the new guid
    // is empty, and no item has the old guid.
    EXPECT_EQ(service()->setPhotoGUID(photoGuid, otherGuid), kKXErrGuidInUse);
    EXPECT_EQ(service()->setPhotoGUID(photoGuid, QString()), kKXErrBadParam);
    EXPECT_EQ(service()->setPhotoGUID(QStringLiteral("nobody"), QStringLiteral("new")), kKXErrNotFound);
    // Each operation changes only its own kind.
    EXPECT_EQ(service()->setPhotoGUID(version->guid(), QStringLiteral("new")), kKXErrWrongItemClass);
    EXPECT_EQ(service()->setVersionGUID(photoGuid, QStringLiteral("new")), kKXErrWrongItemClass);

    photo->setGuidLocked(true);
    EXPECT_EQ(service()->setPhotoGUID(photoGuid, QStringLiteral("new")), kKXErrGuidLocked);
    EXPECT_EQ(photo->guid(), photoGuid);
    EXPECT_EQ(other->guid(), otherGuid);
    EXPECT_EQ(byGuid(photoGuid).get(), photo.get());

    // A version's guid is not held by a lock.
    version->setGuidLocked(true);
    ASSERT_OK(service()->setVersionGUID(QStringLiteral("version-old"), QStringLiteral("version-new")));
    EXPECT_EQ(version->guid(), QStringLiteral("version-new"));
    EXPECT_EQ(byGuid(QStringLiteral("version-new")).get(), version.get());
}

// A catalog opened again holds its versions only once its photos are loaded, and a host may wait before it loads them
// (an older catalog waits for the user to upgrade it): a version's sidecar read meanwhile still changes its guid.
TEST_F(GuidsTest, AVersionThatTheReopenedCatalogHasNotLoadedYetTakesTheNewGuid)
{
    // The key is kept because the item pointers are dropped before the restart; it is the one
    // handle that stays valid for the reopened catalog.
    const KXExploreKey key = version->id();
    photo = nullptr;
    other = nullptr;
    version = nullptr;
    ASSERT_OK(stopService());
    ASSERT_OK(startService(false));
    // Makes sure that the service is still in the middle of its startup. Had it finished, the
    // version would be loaded and the case in question would not be tested.
    ASSERT_FALSE(service()->waitForStartupFinished(0));

    forgetMessages();
    ASSERT_OK(service()->setVersionGUID(QStringLiteral("version-old"), QStringLiteral("version-new")));
    EXPECT_EQ(read(key, kExploreReadNoCache)->guid(), QStringLiteral("version-new"));
    const ItemPtr changed = byGuid(QStringLiteral("version-new"));
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->id(), key);
    EXPECT_FALSE(byGuid(QStringLiteral("version-old")));
    EXPECT_TRUE(listener().waitFor([&](const KXExploreServiceChange& change) {
        return change.hint == kExploreHintGuidChanged && change.key == key && change.guid == "version-old"
            && change.hintGuid == "version-new";
    }));
}

TEST_F(GuidsTest, AWriteThatFailsLeavesTheOldGuidOnThePhoto)
{
    // The photo is being removed by another thread: its object is still cached, and no write may store it.
    const QString old = photo->guid();
    photo->setDeleted(true);
    EXPECT_EQ(service()->setPhotoGUID(old, QStringLiteral("never-stored")), kKXErrWrongItemType);
    // The mark is taken off again before the lookups, so that they see an ordinary photo and can
    // show that its old guid still leads to the same object.
    photo->setDeleted(false);
    EXPECT_EQ(photo->guid(), old);
    EXPECT_EQ(byGuid(old).get(), photo.get());
    EXPECT_FALSE(byGuid(QStringLiteral("never-stored")));
    EXPECT_EQ(read(photo->id(), kExploreReadNoCache)->guid(), old);
    // Pending messages are delivered first. Without this, an announcement of the failed change
    // could still be queued and the loop would pass without seeing it.
    service()->flushMessages();
    for (const auto& change : listener().changes())
        EXPECT_NE(change.hintGuid, QStringLiteral("never-stored"));
}

} // namespace
