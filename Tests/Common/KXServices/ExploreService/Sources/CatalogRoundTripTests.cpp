/*
 * Changes a small photo tree on disk at random and checks that two other views of it come out the
 * same: the catalog as read through the service, and a set of keys built only from the change
 * messages that a listener gets. The fixture builds and alters the tree, turns its paths into
 * keys, and walks the catalog down from the root; `catalogMatchesDisk()` polls until all three
 * sets of keys agree. The test scans, changes and scans again, then restarts the service, with and
 * without changes made while it is stopped. Around each of these stops the listener is taken off
 * first and added again after the start.
 */
#include "Common/KXServices/ExploreService/Items/KXExploreFolder.h"
#include "Common/KXServices/ExploreService/Items/KXExploreItemLocker.h"
#include "Common/KXServices/ExploreService/Service/KXExploreCatalogWatcherController.h"
#include "Tests/Common/KXServices/ExploreService/Service/ExploreServiceFixture.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>

#include <random>
#include <set>

namespace {

/// Follows the bus: every item that was added, renamed or removed, by key.
class MirrorListener : public KXExploreService::Listener {
public:
    void message(const std::vector<KXExploreServiceChange>& changes) override
    {
        // Held for the whole batch, so `keys()` never sees a move half done, with neither or both
        // of its keys.
        const std::lock_guard lock(mMutex);
        for (const KXExploreServiceChange& change : changes) {
            if (change.itemType != kExploreItemTypeFolder && change.itemType != kExploreItemTypePhoto
                && change.itemType != kExploreItemTypeVideo)
                continue;
            switch (change.message) {
            case kExploreChangeAdd: mKeys.insert(change.key); break;
            case kExploreChangeUpdate:
                // A move or rename: the item keeps its guid and takes the key of its new path.
                if (change.lastKey.isValid() && !(change.lastKey == change.key)) {
                    // A move of a/p0.jpg to b/moved5.jpg takes one key out and puts one in. An
                    // update without a valid last key, or with the same one, leaves the set alone.
                    mKeys.erase(change.lastKey);
                    mKeys.insert(change.key);
                }
                break;
            case kExploreChangeRemove: mKeys.erase(change.key); break;
            default: break;
            }
        }
    }
    std::set<KXExploreKey> keys() const
    {
        const std::lock_guard lock(mMutex);
        return mKeys;
    }

private:
    mutable std::mutex mMutex;
    std::set<KXExploreKey> mKeys; // Guarded by `mMutex`.
};

class CatalogRoundTripTest : public ExploreServiceFixture {
protected:
    void SetUp() override
    {
        // The base set-up comes first because the listener needs a service to be added to.
        ExploreServiceFixture::SetUp();
        mMirror = KXMakeShared<MirrorListener>();
        service()->addListener(mMirror.get(), 0);
    }
    void TearDown() override
    {
        // Without a service there is no listener to take off, but the base class still has to
        // clean up.
        if (service())
            service()->removeListener(mMirror.get());
        ExploreServiceFixture::TearDown();
    }

    void restart()
    {
        // The mirror keeps its keys over the restart, so later comparisons also cover what it
        // learnt before.
        service()->removeListener(mMirror.get());
        ASSERT_OK(stopService());
        ASSERT_OK(startService());
        service()->addListener(mMirror.get(), 0);
    }

    QString root() const { return photosFolder().path() + "/root"; }

    void writePhoto(const QString& path)
    {
        // The width is 4 to 7 pixels and the colour is drawn too, so the photos differ in more
        // than their names.
        QImage image(4 + int(mRandom() % 4), 4, QImage::Format_RGB32);
        image.fill(QColor::fromRgb(mRandom() & 0xFFFFFF));
        ASSERT_TRUE(image.save(path, "JPG")) << path.toStdString();
    }

    void makeTree()
    {
        // Six folders with three photos each make 24 items on disk.
        for (const QString& folder : {"", "/a", "/a/x", "/b", "/b/y", "/c"}) {
            QDir().mkpath(root() + folder);
            for (int index = 0; index < 3; ++index)
                writePhoto(QStringLiteral("%1%2/p%3.jpg").arg(root(), folder).arg(index));
        }
    }

    /// Every folder and photo below and including the root, as a plain walk finds them.
    QStringList walk() const
    {
        // The iterator gives only what lies below its start, so the root is put in by hand.
        QStringList paths {root()};
        QDirIterator it(root(), QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext())
            paths.append(it.next());
        // The iterator promises no order. Sorting lets the same seed pick the same files and
        // folders on each run.
        paths.sort();
        return paths;
    }
    QStringList folders() const
    {
        QStringList found;
        for (const QString& path : walk())
            if (QFileInfo(path).isDir())
                found.append(path);
        return found;
    }
    QStringList files() const
    {
        QStringList found;
        for (const QString& path : walk())
            if (QFileInfo(path).isFile())
                found.append(path);
        return found;
    }

    std::set<KXExploreKey> diskKeys() const
    {
        std::set<KXExploreKey> keys;
        for (const QString& path : walk()) {
            KXExploreKey key;
            // The service makes the keys from the paths, so they can be compared directly with
            // those of the catalog and of the mirror.
            EXPECT_OK(service()->keyFromPath(KXQtPath(path, QFileInfo(path).isDir()), key));
            keys.insert(key);
        }
        return keys;
    }

    /// The catalog's tree below and including the root.
    std::set<KXExploreKey> catalogKeys() const
    {
        std::set<KXExploreKey> keys;
        KXExploreKey rootKey;
        service()->keyFromPath(KXQtPath(root(), true), rootKey);
        bool exists = false;
        // A missing root gives an empty set, which can't equal `diskKeys()`, as that holds at
        // least the root.
        if (service()->exists(rootKey, exists) != kKXNoError || !exists)
            return keys;
        std::vector<KXExploreKey> work {rootKey};
        while (!work.empty()) {
            const KXExploreKey key = work.back();
            work.pop_back();
            // A key that was met before isn't opened again, so a folder that is listed twice, or
            // lists one above it, can't keep the walk going.
            if (!keys.insert(key).second)
                continue;
            std::vector<KXExploreKey> children;
            if (KXExploreService::isKeyFolderType(key) && service()->getChildren(key, children) == kKXNoError)
                work.insert(work.end(), children.begin(), children.end());
        }
        return keys;
    }

    /// The mirror without the folders above the root, which the catalog made on the way to it.
    std::set<KXExploreKey> mirrorKeys() const
    {
        std::set<KXExploreKey> keys = mMirror->keys();
        // For a root at /tmp/x/root this erases the keys of /tmp/x, /tmp and /. The check for the
        // topmost folder comes after the erase, so its key goes as well.
        for (QDir above(root()); above.cdUp();) {
            KXExploreKey key;
            service()->keyFromPath(KXQtPath(above.absolutePath(), true), key);
            keys.erase(key);
            if (above.isRoot())
                break;
        }
        return keys;
    }

    testing::AssertionResult catalogMatchesDisk(std::chrono::seconds timeout = std::chrono::seconds(60)) const
    {
        // A scan may still be at work when `scanCatalog()` has returned, so the sets are compared
        // again and again until they agree or the time is up.
        if (waitUntil([&] { return catalogKeys() == diskKeys() && mirrorKeys() == diskKeys(); }, timeout))
            return testing::AssertionSuccess();
        // The sizes are only a hint: equal numbers can still stand for different keys.
        return testing::AssertionFailure() << "the disk has " << diskKeys().size() << " items, the catalog "
                                           << catalogKeys().size() << ", the mirror " << mirrorKeys().size();
    }

    /// Adds, removes, renames and moves files and folders at random.
    void changeTree(int changes)
    {
        for (int step = 0; step < changes; ++step) {
            // The number grows over all calls and is part of each new name, so new9.jpg or a
            // folder ending in _r9 can't meet an older one.
            const int change = mNames++;
            // Read anew in each step, since the step before may have moved or removed what the
            // lists held.
            const QStringList fileList = files(), folderList = folders();
            // The list must not be empty, as its size is the divisor. The root keeps the folder
            // list filled; the cases that pick a file check first.
            const auto pick = [this](const QStringList& list) { return list.at(int(mRandom() % list.size())); };
            switch (mRandom() % 6) {
            case 0: writePhoto(QStringLiteral("%1/new%2.jpg").arg(pick(folderList)).arg(change)); break;
            case 1:
                if (fileList.size() > 1)
                    ASSERT_TRUE(QFile::remove(pick(fileList)));
                break;
            case 2:
                if (!fileList.isEmpty()) {
                    const QString from = pick(fileList);
                    ASSERT_TRUE(
                        QFile::rename(from, QStringLiteral("%1/moved%2.jpg").arg(pick(folderList)).arg(change)));
                }
                break;
            case 3: {
                const QString folder = QStringLiteral("%1/made%2").arg(pick(folderList)).arg(change);
                ASSERT_TRUE(QDir().mkpath(folder));
                writePhoto(folder + "/in.jpg");
                break;
            }
            case 4:
                if (folderList.size() > 2) {
                    // The pick may be the root, whose key the scans rely on; the step then changes
                    // nothing. Renaming another folder gives everything below it a new path, and
                    // so a new key.
                    const QString folder = pick(folderList);
                    if (folder != root())
                        ASSERT_TRUE(QDir().rename(folder, folder + QStringLiteral("_r%1").arg(change)));
                }
                break;
            default:
                if (folderList.size() > 3) {
                    const QString folder = pick(folderList);
                    if (folder != root())
                        ASSERT_TRUE(QDir(folder).removeRecursively());
                }
                break;
            }
        }
    }

    KXExploreKey catalogRoot()
    {
        KXExploreBaseItem* made = nullptr;
        bool created = false;
        EXPECT_OK(service()->discoverFolder(KXQtPath(root(), true), made, created));
        auto item = KXSharedPtrCpp<KXExploreBaseItem>::adopt(made);
        auto* folder = dynamic_cast<KXExploreFolder*>(item.get());
        if (!folder)
            return {};
        {
            // The lock covers only the change of the flag and is released before `update()` gets
            // the folder.
            KXExploreItemLocker locker(folder);
            folder->setCatalogRoot(true);
        }
        EXPECT_OK(service()->update(folder, 0, QStringLiteral("test")));
        return folder->id();
    }

    int mNames = 0;
    // A fixed seed, so that a failing run can be repeated with the same draws.
    std::mt19937 mRandom {20261228};
    KXSharedPtrCpp<MirrorListener> mMirror;
};

TEST_F(CatalogRoundTripTest, TheCatalogAndAMirrorOfTheBusFollowTheDiskThroughChangesScansAndRestarts)
{
    makeTree();
    const KXExploreKey rootKey = catalogRoot();
    ASSERT_TRUE(rootKey.isValid());
    ASSERT_OK(service()->addCatalog(rootKey, true));
    // A new root's scan frequency is 0: it is scanned when asked.
    ASSERT_OK(service()->scanCatalog(rootKey));
    ASSERT_TRUE(catalogMatchesDisk()) << "after the first scan";

    for (int round = 0; round < 3; ++round) {
        changeTree(8);
        ASSERT_OK(service()->scanCatalog(rootKey));
        ASSERT_TRUE(catalogMatchesDisk()) << "after round " << round;
    }

    restart();
    // No scan was asked for since the restart and nothing is waited for, so the keys must come
    // from what the service had stored.
    EXPECT_EQ(catalogKeys(), diskKeys()) << "the catalog keeps what it had";

    // Changes made while the service was stopped are found by the next scan.
    service()->removeListener(mMirror.get());
    ASSERT_OK(stopService());
    // Nobody listens while these changes are made; the mirror can learn of them only from the
    // messages that follow the next scan.
    changeTree(8);
    ASSERT_OK(startService());
    service()->addListener(mMirror.get(), 0);
    ASSERT_OK(service()->scanCatalog(rootKey));
    EXPECT_TRUE(catalogMatchesDisk()) << "after the restart";
}

} // namespace
