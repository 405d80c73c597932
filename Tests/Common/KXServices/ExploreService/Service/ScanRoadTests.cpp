#include "Common/KXServices/ExploreService/Sources/KXExploreDataSourceResults.h"
#include "Common/KXServices/NDService/KXNDFileMetadata.h"
#include "Common/KXServices/NDService/KXNDFileMetadataModel.h"
#include "Common/KXServices/NDService/KXNDModel.h"
#include "Common/KXServices/NDService/KXNDService.h"
#include "Common/KXServices/NDService/KXNDServiceParams.h"
#include "Tests/Common/KXServices/ExploreService/Service/CatalogWriteFixture.h"

#include <QDirIterator>
#include <QFile>
#include <QScopeGuard>
#include <QSet>
#include <QTemporaryDir>

#include <random>

namespace {

// The road from a folder on disk to the catalog: a listing, the reconciler and the tools for result clients, with
// every write announced on the bus.
class ScanRoadTest : public CatalogWriteFixture {
protected:
    /// Every folder and photo below the photos folder, the folder itself included, as catalog keys.
    QSet<KXExploreKey> walkDisk()
    {
        QSet<KXExploreKey> keys {keyOf(photosFolder())};
        QDirIterator entries(photosFolder().path(), QDir::AllEntries | QDir::NoDotAndDotDot,
                             QDirIterator::Subdirectories);
        while (entries.hasNext()) {
            entries.next();
            const QFileInfo info = entries.fileInfo();
            if (info.isDir() || info.suffix() == QLatin1String("jpg"))
                keys.insert(keyOf(KXQtPath(info.filePath(), info.isDir())));
        }
        return keys;
    }

    /// What the catalog holds from the photos folder down.
    QSet<KXExploreKey> walkCatalog()
    {
        QSet<KXExploreKey> keys;
        std::vector<KXExploreKey> work {keyOf(photosFolder())};
        while (!work.empty()) {
            const KXExploreKey key = work.back();
            work.pop_back();
            const ItemPtr found = item(key);
            if (!found)
                continue;
            keys.insert(key);
            if (found->type() == kExploreItemTypeFolder) {
                for (const KXExploreKey& child : children(found.get()))
                    work.push_back(child);
            }
        }
        return keys;
    }

    /// The keys of the items below the photos folder as the bus told of them.
    void follow(const std::vector<KXExploreServiceChange>& changes)
    {
        const QString below = photosFolder().path();
        for (const auto& change : changes) {
            if (change.itemType != kExploreItemTypeFolder && change.itemType != kExploreItemTypePhoto)
                continue;
            if (change.message == kExploreChangeRemove) {
                mirror.remove(change.key);
            } else if (change.message == kExploreChangeAdd || change.message == kExploreChangeUpdate) {
                if (change.lastKey.isValid() && !(change.lastKey == change.key))
                    mirror.remove(change.lastKey);
                KXQtPath path;
                if (service()->pathFromKey(change.key, path) == kKXNoError && path.path().startsWith(below))
                    mirror.insert(change.key);
            }
        }
    }

    /// Lists the folder, the whole tree below it unless `recursive` is false, and brings the catalog in line.
    void scan(const KXQtPath& folder = {}, bool recursive = true)
    {
        forgetMessages();
        KXExploreService::_ExploreParams params;
        params.recursive = recursive;
        params.reconcile = true;
        params.recursionDepth = 0;
        KXExploreDataSourceResults* raw = nullptr;
        LogCapture log;
        ASSERT_OK(service()->explore(folder.isEmpty() ? photosFolder() : folder, params, raw, nullptr)) << log.text();
        const auto results = KXAdopt(raw);
        follow(delivered());
    }

    /// The paths of keys, sorted, for messages.
    QStringList show(const QSet<KXExploreKey>& keys)
    {
        QStringList paths;
        for (const KXExploreKey& key : keys) {
            KXQtPath path;
            service()->pathFromKey(key, path);
            paths.append(path.isEmpty() ? key.show() : path.path().mid(photosFolder().path().size()));
        }
        paths.sort();
        return paths;
    }

    QSet<KXExploreKey> mirror;
};

TEST_F(ScanRoadTest, CatalogAndBusFollowRandomChangesOfATree)
{
    std::mt19937 random(12);
    std::vector<QString> folders {photosFolder().path()};
    for (int i = 0; i < 6; ++i) {
        const QString parent = folders[random() % folders.size()];
        folders.push_back(parent + QStringLiteral("/f%1").arg(i));
        QDir().mkpath(folders.back());
    }
    int serial = 0;
    const auto newPhoto = [&] {
        const QString path = folders[random() % folders.size()] + QStringLiteral("/p%1.jpg").arg(serial++);
        writeFile(path, QByteArray(int(50 + serial), char('a' + serial % 26)));
    };
    for (int i = 0; i < 30; ++i)
        newPhoto();
    writeFile(folders[1] + "/notes.txt", "not a photo");
    scan();
    ASSERT_EQ(show(walkCatalog()), show(walkDisk()));
    ASSERT_EQ(show(mirror), show(walkDisk()));

    for (int round = 0; round < 3; ++round) {
        std::vector<QString> photos;
        QDirIterator entries(photosFolder().path(), {"*.jpg"}, QDir::Files, QDirIterator::Subdirectories);
        while (entries.hasNext())
            photos.push_back(entries.next());
        std::shuffle(photos.begin(), photos.end(), random);
        // Some go, some are renamed in place, some move to another folder, and new ones come.
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(QFile::remove(photos[i]));
        for (int i = 3; i < 6; ++i)
            ASSERT_TRUE(
                QFile::rename(photos[i], QFileInfo(photos[i]).path() + QStringLiteral("/r%1.jpg").arg(serial++)));
        for (int i = 6; i < 8; ++i) {
            const QString target = folders[random() % folders.size()] + QStringLiteral("/m%1.jpg").arg(serial++);
            if (QFileInfo::exists(QFileInfo(target).path()))
                ASSERT_TRUE(QFile::rename(photos[i], target));
        }
        for (int i = 0; i < 4; ++i)
            newPhoto();
        scan();
        EXPECT_EQ(show(walkCatalog()), show(walkDisk())) << "round " << round;
        EXPECT_EQ(show(mirror), show(walkDisk())) << "round " << round;
    }

    // A folder renamed, as the reconciler reports it, keeps its photos' guids, and the next scan finds nothing to do.
    const QString moved = folders[1];
    QSet<QString> guids;
    QDirIterator before(moved, {"*.jpg"}, QDir::Files, QDirIterator::Subdirectories);
    while (before.hasNext())
        guids.insert(item(KXQtPath(before.next()))->guid());
    ASSERT_TRUE(QDir().rename(moved, moved + "-renamed"));
    KXExploreDSPathResult rename = record(KXQtPath(moved + "-renamed", true));
    rename.oldPath = KXQtPath(moved, true);
    rename.changeKind = kKXExploreDSRenamed;
    forgetMessages();
    ASSERT_OK(tools->update({rename}, false));
    follow(delivered());
    EXPECT_EQ(show(walkCatalog()), show(walkDisk()));
    EXPECT_EQ(show(mirror), show(walkDisk()));
    scan();
    EXPECT_EQ(show(walkCatalog()), show(walkDisk()));
    EXPECT_EQ(show(mirror), show(walkDisk()));
    QSet<QString> after;
    QDirIterator renamed(moved + "-renamed", {"*.jpg"}, QDir::Files, QDirIterator::Subdirectories);
    while (renamed.hasNext())
        after.insert(item(KXQtPath(renamed.next()))->guid());
    EXPECT_EQ(after, guids);
}

// The settings service forgets the sidecar of each photo that leaves the catalog: of one deleted alone, and of each
// one that a folder deleted from the disk took along, whether the scan reads the whole tree or the folder above alone.
TEST_F(ScanRoadTest, ThePhotosOfADeletedFolderHaveTheirSidecarsForgotten)
{
    QTemporaryDir store;
    ASSERT_TRUE(store.isValid());
    auto params = KXMakeShared<KXNDServiceParams>();
    params->setDatabaseLocation(KXQtPath(store.path(), true));
    const KXSharedPtrCpp<KXNDService> settings = KXNDService::sharedInstanceAddRef();
    ASSERT_TRUE(settings);
    ASSERT_OK(settings->initialize(params.get()));
    const auto stopSettings = qScopeGuard([] { KXNDService::shutdown(); });
    KXNDFileMetadataModel* sidecars = settings->model()->fileMetadataModel();
    // Whether the settings service's store has a record of the sidecar.
    const auto known = [&](const QString& sidecar) {
        sidecars->clearMetadataCache();
        KXSharedPtrCpp<KXNDFileMetadata> record;
        bool created = false;
        EXPECT_OK(sidecars->metadataForPath(KXQtPath(sidecar), record.out(), created));
        return !created;
    };

    for (const bool recursive : {true, false}) {
        SCOPED_TRACE(recursive ? "the whole tree" : "the folder above alone");
        const QString shoot = photosFolder().path() + (recursive ? "/whole" : "/above");
        const QStringList photos {"/keep", "/lone", "/gone/a", "/gone/day/b"};
        for (const QString& photo : photos) {
            writeFile(shoot + photo + ".jpg", photo.toUtf8());
            writeFile(shoot + photo + ".vyn", "{}");
        }
        scan();
        for (const QString& photo : photos) {
            ASSERT_TRUE(item(KXQtPath(shoot + photo + ".jpg"))) << photo.toStdString();
            ASSERT_OK(
                sidecars->recordSidecarWrite(KXQtPath(shoot + photo + ".vyn"), QDateTime::currentDateTimeUtc(), 2));
            ASSERT_TRUE(known(shoot + photo + ".vyn"));
        }
        ASSERT_TRUE(QFile::remove(shoot + "/lone.jpg"));
        ASSERT_TRUE(QFile::remove(shoot + "/lone.vyn"));
        ASSERT_TRUE(QDir(shoot + "/gone").removeRecursively());

        scan(KXQtPath(shoot, true), recursive);
        for (const QString& photo : photos.mid(1)) {
            EXPECT_FALSE(item(KXQtPath(shoot + photo + ".jpg"))) << photo.toStdString();
            EXPECT_FALSE(known(shoot + photo + ".vyn")) << photo.toStdString();
        }
        EXPECT_TRUE(item(KXQtPath(shoot + "/keep.jpg")));
        EXPECT_TRUE(known(shoot + "/keep.vyn"));
    }
}

} // namespace
