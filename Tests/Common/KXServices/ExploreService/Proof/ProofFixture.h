#pragma once

#include "Common/KXServices/ExploreService/Service/KXExploreCatalogWatcherController.h"
#include "Common/KXServices/ExploreService/Sources/KXExploreDataSourceController.h"
#include "Common/KXServices/ExploreService/Sources/KXExploreWatcherController.h"
#include "Tests/Common/KXServices/ExploreService/Service/CatalogTreeFixture.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QSet>

#include <map>
#include <random>

/// Builds, from the bus alone, the set of folders and photos that the catalog holds, as a client of the catalog
/// would: an add or update puts its key in, a remove takes it out, and a changed key drops the one that it had.
class MirrorListener : public KXExploreService::Listener {
public:
    void message(const std::vector<KXExploreServiceChange>& changes) override
    {
        const std::lock_guard lock(mMutex);
        for (const auto& change : changes) {
            if (change.itemType != kExploreItemTypeFolder && change.itemType != kExploreItemTypePhoto)
                continue;
            if (change.message == kExploreChangeRemove) {
                mKeys.remove(change.key);
            } else if (change.message == kExploreChangeAdd || change.message == kExploreChangeUpdate) {
                if (change.lastKey.isValid() && !(change.lastKey == change.key))
                    mKeys.remove(change.lastKey);
                mKeys.insert(change.key);
            }
        }
    }
    QSet<KXExploreKey> keys() const
    {
        const std::lock_guard lock(mMutex);
        return mKeys;
    }

private:
    mutable std::mutex mMutex;
    QSet<KXExploreKey> mKeys; // Guarded by `mMutex`.
};

/// A running catalog service whose photos folder is a cataloged root, scanned through the catalog's own road: the
/// watchers, the data source, the reconciler and the catalog's writes, to the end of the root's cataloging.
class ProofFixture : public CatalogTreeFixture {
protected:
    void SetUp() override
    {
        mirror = KXMakeShared<MirrorListener>();
        CatalogTreeFixture::SetUp();
        if (service())
            service()->addListener(mirror.get(), 0);
    }
    void TearDown() override
    {
        if (service())
            service()->removeListener(mirror.get());
        CatalogTreeFixture::TearDown();
    }

    /// Stops the service, does what is given while it is stopped, and starts it again on the same catalog, the mirror
    /// still listening.
    void restart(const std::function<void()>& whileStopped = {})
    {
        service()->removeListener(mirror.get());
        ASSERT_OK(stopService());
        if (whileStopped)
            whileStopped();
        listener().clear();
        ASSERT_OK(startService());
        service()->addListener(mirror.get(), 0);
    }

    /// Makes the photos folder a cataloged root, as the host does, and has the catalog watch it.
    KXExploreKey catalogRoot()
    {
        const ItemPtr root = discoverFolder(folderPath(QString()));
        EXPECT_TRUE(root);
        if (!root)
            return {};
        {
            const KXExploreItemLocker locker(root.get());
            dynamic_cast<KXExploreFolder*>(root.get())->setCatalogRoot(true);
        }
        write(root.get());
        listener().clear();
        EXPECT_OK(service()->addCatalog(root->id(), false));
        return root->id();
    }

    /// Whether a listing of the catalog's own registration for the photos folder runs now.
    bool scanRunning()
    {
        KXWatchPathClientList clients;
        if (service()->watcherController()->getClients(photosFolder(), clients) != kKXNoError)
            return false;
        for (const auto& client : clients) {
            if (client->name() == KXExploreCatalogWatcherController::kClientName
                && service()->dataSourceController()->isPathRunning(photosFolder(), client->id(), -1))
                return true;
        }
        return false;
    }

    /// Waits for a scan of the root that the watchers start, to the end of its listing and the reconciler's writes,
    /// and delivers the bus. The scan starts within the watcher's short wake-up; one too quick to be seen running has
    /// ended by the time that the wait for it gives up.
    [[nodiscard]] bool waitForScan(std::chrono::milliseconds timeout = std::chrono::seconds(120))
    {
        static_cast<void>(waitUntil([&] { return scanRunning(); }, std::chrono::seconds(2)));
        const bool ended = waitUntil([&] { return !scanRunning(); }, timeout);
        service()->flushMessages();
        return ended;
    }

    /// Has the watchers scan the root now and waits for the end of the scan.
    void scanToEnd(const KXExploreKey& root)
    {
        ASSERT_OK(service()->scanCatalog(root));
        ASSERT_TRUE(waitForScan());
    }

    /// Every folder and photo below the photos folder, the folder itself included, as paths below it.
    QStringList walkDisk() const
    {
        QStringList paths {QStringLiteral("/")};
        QDirIterator entries(photosFolder().path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                             QDirIterator::Subdirectories);
        while (entries.hasNext()) {
            entries.next();
            const QFileInfo info = entries.fileInfo();
            if (info.isDir())
                paths.append(relative(info.filePath()) + "/");
            else if (info.suffix().compare(QLatin1String("jpg"), Qt::CaseInsensitive) == 0)
                paths.append(relative(info.filePath()));
        }
        paths.sort();
        return paths;
    }

    /// What the catalog holds from the photos folder down, walked from the folder through each item's children.
    QStringList walkCatalog()
    {
        QSet<KXExploreKey> keys;
        std::vector<KXExploreKey> work {keyOf(photosFolder())};
        while (!work.empty()) {
            const KXExploreKey key = work.back();
            work.pop_back();
            KXSharedPtrCpp<KXExploreBaseItem> found;
            if (service()->readCopy(key, 0, found.outRef()) != kKXNoError || !found || keys.contains(key))
                continue;
            keys.insert(key);
            if (found->type() == kExploreItemTypeFolder) {
                for (const KXExploreKey& child : childrenOf(key))
                    work.push_back(child);
            }
        }
        return show(keys);
    }

    /// The keys as paths below the photos folder, sorted; those outside it are left out.
    QStringList show(const QSet<KXExploreKey>& keys)
    {
        QStringList paths;
        for (const KXExploreKey& key : keys) {
            KXQtPath path;
            if (service()->pathFromKey(key, path) != kKXNoError || path.isEmpty()) {
                paths.append("? " + key.show());
                continue;
            }
            if (path.path() == photosFolder().path() || path.path().startsWith(photosFolder().path() + "/"))
                paths.append(relative(path.path()) + (path.isFolder() ? "/" : ""));
        }
        paths.sort();
        paths.removeDuplicates();
        return paths;
    }

    /// What `found` lacks of `expected` and holds beyond it; empty when they are equal.
    static std::string differences(const QStringList& found, const QStringList& expected)
    {
        const QSet<QString> have(found.begin(), found.end()), want(expected.begin(), expected.end());
        QStringList missing = (want - have).values(), extra = (have - want).values();
        missing.sort();
        extra.sort();
        if (missing.isEmpty() && extra.isEmpty())
            return {};
        return ("missing: " + missing.join(" ") + "\nextra: " + extra.join(" ")).toStdString();
    }

    QString relative(const QString& path) const
    {
        QString below = path.mid(photosFolder().path().size());
        while (below.endsWith('/'))
            below.chop(1);
        return below.isEmpty() ? QStringLiteral("") : below;
    }

    /// The SHA-256 of every file below the photos folder, by path.
    std::map<QString, QByteArray> hashFiles() const
    {
        std::map<QString, QByteArray> hashes;
        QDirIterator entries(photosFolder().path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (entries.hasNext()) {
            const QString path = entries.next();
            QFile file(path);
            QCryptographicHash hash(QCryptographicHash::Sha256);
            if (file.open(QIODevice::ReadOnly))
                hash.addData(&file);
            hashes[path] = hash.result();
        }
        return hashes;
    }

    KXSharedPtrCpp<MirrorListener> mirror;
};
