#include "Common/KXServices/ExploreService/Items/KXExploreAlbum.h"
#include "Tests/Common/KXServices/ExploreService/Proof/ProofFixture.h"

namespace {

/// Random changes of a tree of a few hundred photos, from a seeded generator: photos added (some as case twins of
/// others), removed, renamed and moved; folders made, renamed, moved and removed with what they hold.
class RandomTree {
public:
    RandomTree(const QString& root, unsigned seed)
        : mRoot(root)
        , mRandom(seed)
    {
    }

    void grow(int folders, int photos)
    {
        for (int i = 0; i < folders; ++i)
            makeFolder();
        for (int i = 0; i < photos; ++i)
            addPhoto();
    }

    /// One round of changes; says what it did, for messages.
    QStringList change()
    {
        QStringList done;
        const auto photos = list(QDir::Files);
        for (int i = 0; i < 6 && !photos.empty(); ++i) {
            const QString& photo = photos[pick(photos.size())];
            if (QFile::remove(photo))
                done << "rm " + photo;
        }
        for (int i = 0; i < 6; ++i) {
            const auto now = list(QDir::Files);
            if (now.empty())
                break;
            const QString& photo = now[pick(now.size())];
            const QString target = (i % 2 ? folders()[pick(folders().size())] : QFileInfo(photo).path())
                                 + QStringLiteral("/r%1.jpg").arg(mSerial++);
            if (QFile::rename(photo, target))
                done << "mv " + photo + " " + target;
        }
        for (int i = 0; i < 3; ++i)
            done << "twin " + addTwin();
        for (int i = 0; i < 12; ++i)
            done << "add " + addPhoto();
        {
            const auto all = folders();
            if (all.size() > 2) {
                const QString& folder = all[1 + pick(all.size() - 1)];
                const QString target = QFileInfo(folder).path() + QStringLiteral("/d%1").arg(mSerial++);
                if (QDir().rename(folder, target))
                    done << "mvdir " + folder + " " + target;
            }
        }
        {
            const auto all = folders();
            if (all.size() > 3) {
                const QString& folder = all[1 + pick(all.size() - 1)];
                const QString& into = all[pick(all.size())];
                const QString target = into + QStringLiteral("/m%1").arg(mSerial++);
                if (!into.startsWith(folder) && QDir().rename(folder, target))
                    done << "mvdir " + folder + " " + target;
            }
        }
        if (pick(3) == 0) {
            const auto all = folders();
            if (all.size() > 4) {
                const QString& folder = all[1 + pick(all.size() - 1)];
                if (QDir(folder).removeRecursively())
                    done << "rmdir " + folder;
            }
        }
        done << "mkdir " + makeFolder();
        return done;
    }

    std::vector<QString> folders() const
    {
        std::vector<QString> found {mRoot};
        const auto below = list(QDir::Dirs | QDir::NoDotAndDotDot);
        found.insert(found.end(), below.begin(), below.end());
        return found;
    }

private:
    size_t pick(size_t count) { return count ? mRandom() % count : 0; }

    std::vector<QString> list(QDir::Filters filters) const
    {
        std::vector<QString> found;
        QDirIterator entries(mRoot, filters, QDirIterator::Subdirectories);
        while (entries.hasNext())
            found.push_back(entries.next());
        std::sort(found.begin(), found.end());
        return found;
    }

    QString makeFolder()
    {
        const auto all = folders();
        const QString path = all[pick(all.size())] + QStringLiteral("/f%1").arg(mSerial++);
        QDir().mkpath(path);
        return path;
    }

    QString addPhoto()
    {
        const auto all = folders();
        const QString path = all[pick(all.size())] + QStringLiteral("/p%1.jpg").arg(mSerial++);
        write(path);
        return path;
    }

    /// A photo whose name differs from one beside it only in case.
    QString addTwin()
    {
        const auto photos = list(QDir::Files);
        if (photos.empty())
            return addPhoto();
        const QFileInfo photo(photos[pick(photos.size())]);
        QString name = photo.fileName();
        name = name == name.toUpper() ? name.toLower() : name.toUpper();
        const QString path = photo.path() + "/" + name;
        if (!QFileInfo::exists(path))
            write(path);
        return path;
    }

    void write(const QString& path)
    {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(QByteArray(int(40 + mSerial % 100), char('a' + mSerial % 26)));
    }

    QString mRoot;
    std::mt19937 mRandom;
    int mSerial = 0;
};

class TreeFollowingTest : public ProofFixture {};

// After random changes, a scan through the catalog's own road, and a restart, the catalog and a mirror that knows
// only what the bus said both hold exactly what a plain walk of the disk finds.
TEST_F(TreeFollowingTest, CatalogAndBusMirrorEqualTheDiskAfterRandomChangesScansAndRestarts)
{
    RandomTree tree(photosFolder().path(), 2026);
    tree.grow(20, 300);
    const KXExploreKey root = catalogRoot();
    scanToEnd(root);
    ASSERT_EQ(differences(walkCatalog(), walkDisk()), "");
    ASSERT_EQ(differences(show(mirror->keys()), walkDisk()), "");

    for (int round = 0; round < 4; ++round) {
        QStringList changes;
        if (round % 2 == 0) {
            changes = tree.change();
            scanToEnd(root);
            EXPECT_EQ(differences(walkCatalog(), walkDisk()), "") << "round " << round << ":\n"
                                                                  << changes.join("\n").toStdString();
            EXPECT_EQ(differences(show(mirror->keys()), walkDisk()), "") << "round " << round;
            restart();
        } else {
            // Changed while the catalog was away: a scan after the restart finds it.
            restart([&] { changes = tree.change(); });
            scanToEnd(root);
        }
        const std::string what = "round " + std::to_string(round) + ":\n" + changes.join("\n").toStdString();
        EXPECT_EQ(differences(walkCatalog(), walkDisk()), "") << what;
        EXPECT_EQ(differences(show(mirror->keys()), walkDisk()), "") << what;
    }
}

} // namespace

namespace {

// A folder renamed on disk, as the watchers' scan finds it, keeps its photos' guids, the album that holds them with
// its order, and the folder's own order of its children.
TEST_F(TreeFollowingTest, AFolderRenamedOnDiskKeepsGuidsAlbumsAndOrderThroughTheWatchersScan)
{
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"})
        writeFile(QStringLiteral("shoot/") + name, QByteArray(80 + name[0], name[0]));
    const KXExploreKey root = catalogRoot();
    scanToEnd(root);
    const auto at = [&](const QString& folder, const QString& name) {
        return keyOf(KXQtPath(photosFolder().path() + "/" + folder + "/" + name));
    };
    QMap<QString, QString> guids;
    for (const QString name : {"a.jpg", "b.jpg", "c.jpg"})
        guids[name] = read(at("shoot", name))->guid();

    auto picks = KXMakeShared<KXExploreAlbum>();
    picks->setName(QStringLiteral("Picks"));
    ASSERT_OK(service()->update(picks.get(), 0, QString()));
    for (const auto& [name, position] : {std::pair {"c.jpg", 0}, std::pair {"a.jpg", 1}}) {
        const ItemPtr photo = read(at("shoot", name));
        {
            const KXExploreItemLocker locker(picks.get());
            picks->addItem(photo->id(), photo->guid());
            picks->setChildOrder(photo->id(), position);
        }
        {
            const KXExploreItemLocker locker(photo.get());
            ASSERT_OK(service()->getAddable(photo.get())->addAlbumMembership(picks->id(), picks->guid()));
        }
        write(photo.get());
    }
    write(picks.get());
    const ItemPtr shoot = read(keyOf(folderPath("shoot")));
    {
        const KXExploreItemLocker locker(shoot.get());
        shoot->setChildOrder(at("shoot", "b.jpg"), 0);
        shoot->setChildOrder(at("shoot", "c.jpg"), 1);
        shoot->setChildOrder(at("shoot", "a.jpg"), 2);
    }
    write(shoot.get());
    const QString folderGuid = shoot->guid();

    ASSERT_TRUE(QDir().rename(photosFolder().path() + "/shoot", photosFolder().path() + "/shoot-2026"));
    scanToEnd(root);
    ASSERT_EQ(differences(walkCatalog(), walkDisk()), "");
    ASSERT_EQ(differences(show(mirror->keys()), walkDisk()), "");
    for (const QString name : {"a.jpg", "b.jpg", "c.jpg"})
        EXPECT_EQ(read(at("shoot-2026", name))->guid(), guids[name]) << name.toStdString();
    EXPECT_EQ(read(keyOf(folderPath("shoot-2026")))->guid(), folderGuid);
    EXPECT_EQ(orderByName(picks->id()), (QMap<QString, int> {{"c.jpg", 0}, {"a.jpg", 1}}));
    std::vector<KXExploreKey> members = childrenOf(picks->id());
    std::sort(members.begin(), members.end());
    std::vector<KXExploreKey> expected {at("shoot-2026", "a.jpg"), at("shoot-2026", "c.jpg")};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(members, expected) << "the album holds its photos under their new keys only";
    EXPECT_EQ(orderByName(keyOf(folderPath("shoot-2026"))),
              (QMap<QString, int> {{"b.jpg", 0}, {"c.jpg", 1}, {"a.jpg", 2}}));
}

} // namespace
