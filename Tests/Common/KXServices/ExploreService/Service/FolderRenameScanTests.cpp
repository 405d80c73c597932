#include "Common/KXServices/ExploreService/Items/KXExploreStack.h"
#include "Common/KXServices/ExploreService/Items/KXExploreVersion.h"
#include "Common/KXServices/ExploreService/Sources/KXExploreDataSourceController.h"
#include "Common/KXServices/ExploreService/Sources/KXExploreDataSourceResults.h"
#include "Common/KXServices/ExploreService/Sources/KXExploreWatcherController.h"
#include "Common/Utilities/KXQtStringUtils.h"
#include "Tests/Common/KXServices/ExploreService/Items/FolderTestAccess.h"
#include "Tests/Common/KXServices/ExploreService/Service/CatalogWriteFixture.h"
#include "Tests/Common/KXServices/ExploreService/Sources/WatcherTestSupport.h"

#include <QDateTime>
#include <QMap>

#include <functional>
#include <utime.h>

namespace {

/// A folder renamed on disk and found by the next scan keeps what the catalog built on its photos: their guids, the
/// albums that hold them, the versions and stacks in the folder, and the folder's own order.
class FolderRenameScanTest : public CatalogWriteFixture {
protected:
    void SetUp() override
    {
        CatalogWriteFixture::SetUp();
        // Times in the past, so that a change of the folders' contents moves their times by more than a second.
        const qint64 past = QDateTime(QDate(2021, 3, 1), QTime(9, 0), Qt::UTC).toSecsSinceEpoch();
        folder("shoot/day");
        int serial = 0;
        for (const char* name : {"a.jpg", "b.jpg", "c.jpg", "day/d.jpg"}) {
            const QString relative = QStringLiteral("shoot/") + name;
            setTime(file(relative, QByteArray(100 + 10 * serial, 'x')).path(), past + serial);
            ++serial;
        }
        setTime(photosFolder().path() + "/shoot/day", past - 100);
        setTime(photosFolder().path() + "/shoot", past - 200);
        scan();

        for (const char* name : {"a.jpg", "b.jpg", "c.jpg", "day/d.jpg"}) {
            const ItemPtr photo = item(at("shoot", name));
            ASSERT_TRUE(photo) << name;
            guids[name] = photo->guid();
        }
        const auto shoot = as<KXExploreFolder>(item(at("shoot")));
        const ItemPtr a = item(at("shoot", "a.jpg"));
        const ItemPtr b = item(at("shoot", "b.jpg"));
        const ItemPtr c = item(at("shoot", "c.jpg"));

        // An album of b and a, in that order.
        const auto made = album("Picks");
        albumKey = made->id();
        {
            const KXExploreItemLocker locker(made.get());
            made->addItem(b->id(), b->guid());
            made->setChildOrder(b->id(), 0);
            made->addItem(a->id(), a->guid());
            made->setChildOrder(a->id(), 1);
        }
        for (const ItemPtr& photo : {a, b}) {
            const KXExploreItemLocker locker(photo.get());
            ASSERT_OK(service()->getAddable(photo.get())->addAlbumMembership(made->id(), made->guid()));
        }
        ASSERT_OK(service()->update(made.get(), 0, QString()));

        // A version of a, kept in the folder.
        KXSharedPtrCpp<KXExploreVersion> version;
        bool created = false;
        ASSERT_OK(service()->makeVersion(KXQtStringUtils::createUniqueID(), version.outRef(), created));
        versionKey = version->id();
        {
            const KXExploreItemLocker locker(version.get());
            version->setOriginal(a->guid());
            version->setParent(shoot->id());
        }
        ASSERT_OK(service()->update(version.get(), 0, QString()));
        {
            const KXExploreItemLocker locker(a.get());
            as<KXExplorePhoto>(a)->addVersion(versionKey);
        }
        ASSERT_OK(service()->update(a.get(), 0, QString()));

        // A stack of b and c, kept in the folder.
        auto stack = KXMakeShared<KXExploreStack>();
        KXExploreKey key;
        ASSERT_OK(KXExploreKeyFactory::makeKey(kExploreItemTypeStack, QStringLiteral("burst"), key));
        stack->setID(key);
        stack->setGuid(KXQtStringUtils::createUniqueID());
        stack->setParent(shoot->id());
        ASSERT_OK(service()->update(stack.get(), 0, QString()));
        stackKey = key;
        {
            const KXExploreItemLocker locker(shoot.get());
            shoot->addChild(versionKey);
            shoot->addChild(stackKey);
            // The folder's own order: c, a, b.
            shoot->setChildOrder(c->id(), 0);
            shoot->setChildOrder(a->id(), 1);
            shoot->setChildOrder(b->id(), 2);
        }
        ASSERT_OK(service()->update(shoot.get(), 0, QString()));
        for (const ItemPtr& photo : {b, c}) {
            t_KXExploreStackOpParams params {stackKey, -1};
            ASSERT_OK(service()->addToStack(photo->id(), params));
        }
    }

    static void setTime(const QString& path, qint64 seconds)
    {
        const utimbuf times {time_t(seconds), time_t(seconds)};
        ASSERT_EQ(::utime(path.toLocal8Bit().constData(), &times), 0) << path.toStdString();
    }

    KXQtPath at(const QString& folderName, const QString& name = QString()) const
    {
        const QString path = photosFolder().path() + "/" + folderName;
        return name.isEmpty() ? KXQtPath(path, true) : KXQtPath(path + "/" + name);
    }

public:
    // What the cases below do to the tree.
    using CatalogWriteFixture::file;
    using CatalogWriteFixture::folder;

    void rename(const QString& from, const QString& to) const
    {
        ASSERT_TRUE(QDir().rename(photosFolder().path() + "/" + from, photosFolder().path() + "/" + to));
    }

    /// Scans the tree as a watch of the catalog does: one job for each folder, each listing that folder alone.
    void watchScan()
    {
        t_KXWatchedPathParams watched;
        watched.mNonPolled = false;
        watched.mPolled = true;
        watched.mRecursive = true;
        watched.mReconcilerFlags = 2;
        watched.mPolledFrequencyInMs = 3'600'000;
        const auto observer = KXMakeShared<RecordingObserver>();
        int id = 0;
        ASSERT_OK(service()->dataSourceWatcher()->watchPath(photosFolder(), observer.get(), watched, true, "test", id));
        EXPECT_TRUE(
            waitUntil([&] { return !service()->dataSourceController()->isPathRunning(photosFolder(), id, -1); }));
        EXPECT_OK(service()->dataSourceWatcher()->unwatchPath(photosFolder(), observer.get()));
    }

    void scan(bool recursive = true)
    {
        KXExploreService::_ExploreParams params;
        params.recursive = recursive;
        params.reconcile = true;
        params.recursionDepth = 0;
        KXExploreDataSourceResults* raw = nullptr;
        ASSERT_OK(service()->explore(photosFolder(), params, raw, nullptr));
        const auto results = KXAdopt(raw);
    }

protected:
    static QMap<KXExploreKey, int> orderOf(const KXExploreBaseItem* item)
    {
        QMap<KXExploreKey, int> order;
        const KXExploreItemLocker locker(item);
        EXPECT_OK(item->getChildrenOrder(order));
        return order;
    }

    /// Checks that the photos and what hangs on them are found under the folder's new name, and nothing under the old.
    void expectMoved(const QString& top, const QString& inner)
    {
        const QMap<QString, KXQtPath> now {{"a.jpg", at(top, "a.jpg")},
                                           {"b.jpg", at(top, "b.jpg")},
                                           {"c.jpg", at(top, "c.jpg")},
                                           {"day/d.jpg", at(top + "/" + inner, "d.jpg")}};
        for (const auto& [name, path] : now.asKeyValueRange()) {
            const ItemPtr photo = item(path);
            ASSERT_TRUE(photo) << path.path().toStdString();
            EXPECT_EQ(photo->guid(), guids[name]) << path.path().toStdString();
            EXPECT_FALSE(item(at("shoot", name))) << name.toStdString();
        }
        EXPECT_FALSE(item(at("shoot")));
        const KXExploreKey a = keyOf(now["a.jpg"]), b = keyOf(now["b.jpg"]), c = keyOf(now["c.jpg"]);
        const auto folder = as<KXExploreFolder>(item(at(top)));
        ASSERT_TRUE(folder);
        ASSERT_TRUE(item(at(top + "/" + inner)));
        EXPECT_EQ(item(at(top + "/" + inner))->parent(), folder->id());
        // The folder hangs where it now lies.
        const ItemPtr above = item(at(top).pathOnly());
        ASSERT_TRUE(above);
        EXPECT_EQ(folder->parent(), above->id());
        const std::vector<KXExploreKey> siblings = children(above.get());
        EXPECT_TRUE(std::binary_search(siblings.begin(), siblings.end(), folder->id()));

        const ItemPtr picks = item(albumKey);
        ASSERT_TRUE(picks);
        const QMap<KXExploreKey, int> albumOrder = orderOf(picks.get());
        EXPECT_EQ(albumOrder, (QMap<KXExploreKey, int> {{b, 0}, {a, 1}}));
        EXPECT_EQ(children(picks.get()), (std::vector<KXExploreKey> {std::min(a, b), std::max(a, b)}));

        const ItemPtr version = item(versionKey);
        ASSERT_TRUE(version);
        EXPECT_EQ(as<KXExploreVersion>(version)->original(), guids["a.jpg"]);
        EXPECT_EQ(version->parent(), folder->id());
        const std::vector<KXExploreKey> kept = children(folder.get());
        EXPECT_TRUE(std::binary_search(kept.begin(), kept.end(), versionKey));
        EXPECT_TRUE(std::binary_search(kept.begin(), kept.end(), stackKey));

        KXExploreKey stack;
        ASSERT_OK(service()->stackForItem(b, stack));
        EXPECT_EQ(stack, stackKey);
        ASSERT_OK(service()->stackForItem(c, stack));
        EXPECT_EQ(stack, stackKey);
        ASSERT_TRUE(item(stackKey));
        EXPECT_EQ(item(stackKey)->parent(), folder->id());

        const QMap<KXExploreKey, int> order = orderOf(folder.get());
        EXPECT_EQ(order.value(c, -1), 0);
        EXPECT_EQ(order.value(a, -1), 1);
        EXPECT_EQ(order.value(b, -1), 2);
    }

    QMap<QString, QString> guids;
    KXExploreKey albumKey;
    KXExploreKey versionKey;
    KXExploreKey stackKey;
};

// A folder whose contents changed gets no update of its own: it keeps its stored time, and a watched root its watch
// state, while what is new inside it is added.
TEST_F(FolderRenameScanTest, AFolderWhoseContentsChangedKeepsItsStoredTimeAndItsWatch)
{
    const auto day = as<KXExploreFolder>(item(at("shoot/day")));
    {
        const KXExploreItemLocker locker(day.get());
        KXExploreFolderTestAccess::setWatchedRoot(*day, true);
        KXExploreFolderTestAccess::setWatchCount(*day, 1);
    }
    ASSERT_OK(service()->update(day.get(), 0, QString()));
    const QDateTime stored = day->fileModificationDate();
    file("shoot/day/new.jpg", QByteArray(77, 'n'));
    const QDateTime changed = QFileInfo(at("shoot/day").path()).lastModified().toUTC();
    ASSERT_GE(qAbs(stored.msecsTo(changed)), 1000);
    forgetMessages();
    scan();

    const auto after = as<KXExploreFolder>(item(at("shoot/day")));
    ASSERT_TRUE(after);
    EXPECT_EQ(after->fileModificationDate().toMSecsSinceEpoch(), stored.toMSecsSinceEpoch());
    EXPECT_TRUE(after->watchedRoot());
    EXPECT_EQ(KXExploreFolderTestAccess::watchedCount(*after), 1);
    EXPECT_TRUE(item(at("shoot/day", "new.jpg")));
}

// A photo moved into a folder that is new as well keeps what the catalog built on it, and hangs in the new folder.
TEST_F(FolderRenameScanTest, APhotoMovedIntoANewFolderKeepsItsGuidAndHangsInIt)
{
    folder("picked");
    rename("shoot/a.jpg", "picked/a.jpg");
    forgetMessages();
    scan();

    const ItemPtr photo = item(at("picked", "a.jpg"));
    ASSERT_TRUE(photo);
    EXPECT_EQ(photo->guid(), guids["a.jpg"]);
    EXPECT_FALSE(item(at("shoot", "a.jpg")));
    const ItemPtr picked = item(at("picked"));
    ASSERT_TRUE(picked);
    EXPECT_EQ(photo->parent(), picked->id());
    const std::vector<KXExploreKey> inside = children(picked.get());
    EXPECT_TRUE(std::binary_search(inside.begin(), inside.end(), photo->id()));
    const std::vector<KXExploreKey> members = children(item(albumKey).get());
    EXPECT_TRUE(std::binary_search(members.begin(), members.end(), photo->id()));
    for (const auto& change : delivered(kExploreChangeRemove))
        EXPECT_NE(change.itemType, kExploreItemTypePhoto) << change.key.show().toStdString();
}

// A photo deleted from a folder that was renamed is removed from where the folder's move took it.
TEST_F(FolderRenameScanTest, APhotoDeletedFromARenamedFolderIsRemovedWhereTheFolderWent)
{
    rename("shoot", "trip");
    ASSERT_TRUE(QFile::remove(photosFolder().path() + "/trip/b.jpg"));
    scan();

    EXPECT_FALSE(item(at("trip", "b.jpg")));
    EXPECT_FALSE(item(at("shoot", "b.jpg")));
    const ItemPtr kept = item(at("trip", "a.jpg"));
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->guid(), guids["a.jpg"]);
    const auto folder = as<KXExploreFolder>(item(at("trip")));
    ASSERT_TRUE(folder);
    const std::vector<KXExploreKey> inside = children(folder.get());
    EXPECT_TRUE(std::binary_search(inside.begin(), inside.end(), kept->id()));
}

struct RenameCase {
    const char* name;
    std::function<void(FolderRenameScanTest&)> change;
    const char* top;
    const char* inner;
    /// Whether the scan that finds the rename lists the whole tree, or only the folder above the renamed one, which
    /// then knows it by its time alone.
    bool recursive = true;
    /// Whether it is a watch's scan, which lists each folder of the tree on its own.
    bool watched = false;
};

const RenameCase kRenameCases[] {
    {"ScannedAfterItsContentsChanged",
     [](FolderRenameScanTest& test) {
         test.file("shoot/new.jpg", QByteArray(77, 'n'));
         test.scan();
         test.rename("shoot", "trip");
     },
     "trip", "day"},
    {"AloneAfterItsContentsChanged",
     [](FolderRenameScanTest& test) {
         test.file("shoot/new.jpg", QByteArray(77, 'n'));
         test.scan();
         test.rename("shoot", "trip");
     },
     "trip", "day", false},
    {"WithANewFileInIt",
     [](FolderRenameScanTest& test) {
         test.rename("shoot", "trip");
         test.file("trip/new.jpg", QByteArray(77, 'n'));
     },
     "trip", "day"},
    {"WithAChangedPhotoInIt",
     [](FolderRenameScanTest& test) {
         test.rename("shoot", "trip");
         test.file("trip/c.jpg", QByteArray(300, 'c'));
         test.file("trip/new.jpg", QByteArray(77, 'n'));
     },
     "trip", "day"},
    {"WatchedWithANewFileInIt",
     [](FolderRenameScanTest& test) {
         test.rename("shoot", "trip");
         test.file("trip/new.jpg", QByteArray(77, 'n'));
     },
     "trip", "day", true, true},
    {"IntoANewFolder",
     [](FolderRenameScanTest& test) {
         test.folder("year");
         test.rename("shoot", "year/shoot");
         test.file("year/shoot/new.jpg", QByteArray(77, 'n'));
     },
     "year/shoot", "day"},
    {"WithARenamedFolderInsideIt",
     [](FolderRenameScanTest& test) {
         test.rename("shoot/day", "shoot/first");
         test.rename("shoot", "trip");
         test.file("trip/first/new.jpg", QByteArray(77, 'n'));
     },
     "trip", "first"},
};

class FolderRenameCases : public FolderRenameScanTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(FolderRenameCases, KeepsPhotosAlbumsVersionsStacksAndOrder)
{
    const RenameCase& renameCase = kRenameCases[GetParam()];
    renameCase.change(*this);
    forgetMessages();
    if (renameCase.watched)
        watchScan();
    else
        scan(renameCase.recursive);
    expectMoved(renameCase.top, renameCase.inner);
    const QString newFolder = QString(renameCase.top) + (QString(renameCase.inner) == "day" ? "" : "/first");
    EXPECT_TRUE(item(at(newFolder, "new.jpg")));
    // The catalog knows each photo as it is on disk now.
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"})
        EXPECT_EQ(item(at(renameCase.top, name))->size(), QFileInfo(at(renameCase.top, name).path()).size()) << name;
    for (const auto& change : delivered(kExploreChangeRemove))
        EXPECT_NE(change.itemType, kExploreItemTypePhoto) << change.key.show().toStdString();
    // Nothing is left to do.
    forgetMessages();
    scan();
    EXPECT_TRUE(delivered(kExploreChangeRemove).empty());
    expectMoved(renameCase.top, renameCase.inner);
}

INSTANTIATE_TEST_SUITE_P(Renamed, FolderRenameCases, ::testing::Range(size_t(0), std::size(kRenameCases)),
                         [](const auto& info) { return std::string(kRenameCases[info.param].name); });

} // namespace
