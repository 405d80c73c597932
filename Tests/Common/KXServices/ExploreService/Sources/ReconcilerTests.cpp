#include "Common/KXServices/ExploreService/Sources/IKXExploreToolsForResultClient.h"
#include "Common/KXServices/ExploreService/Sources/KXExploreDataSourceFileSystem.h"
#include "Common/KXServices/ExploreService/Sources/KXExploreDataSourceReconciler.h"
#include "Common/KXServices/ExploreService/Vocabulary/KXExploreParams.h"
#include "Common/KXServices/ExploreService/Vocabulary/KXExploreServiceErrors.h"
#include "Common/Utilities/KXQtPathUtils.h"
#include "Platform/Core/CBaseCore.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXProduct.h"
#include "Tests/Common/KXServices/ExploreService/CatalogLog.h"
#include "Tests/Support/TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <sys/time.h>

#include <functional>
#include <map>
#include <random>
#include <ranges>

namespace {

/// A catalog held in memory: what the tools would keep in the database, by path.
class MemoryCatalog : public CBaseCore, public IKXExploreToolsForResultClient {
public:
    bool exists(const KXQtPath& path) override { return items.count(path.path()) || path.path() == root; }
    int add(const std::vector<KXExploreDSPathResult>& records) override
    {
        if (failAdds)
            return kKXErrFailed;
        for (const auto& record : records) {
            if (!record.exists || record.path.path().size() <= root.size())
                continue;
            items[record.path.path()] = record;
            addOrder.push_back(record.path.path());
        }
        // As the catalog does when a folder on the way down stands in it already: it adds the rest, and says so.
        return answerFolderExists ? kKXErrFolderExists : kKXNoError;
    }
    int remove(const KXQtPath& path, bool removeSettingsSidecar) override
    {
        sidecarsGone[path.path()] = removeSettingsSidecar;
        if (removeAnswer != kKXNoError)
            return removeAnswer;
        // As the catalog does, an entry it doesn't hold is no removal, and a folder's removal takes all below it.
        if (!items.count(path.path()))
            return kKXErrNotFound;
        const QString prefix = path.path() + "/";
        std::erase_if(items,
                      [&](const auto& item) { return item.first == path.path() || item.first.startsWith(prefix); });
        ++removals;
        return kKXNoError;
    }
    int get(const std::vector<KXQtPath>& paths, bool recursive, int, bool files, bool folders,
            std::vector<KXExploreDSPathResult>& records) override
    {
        records.clear();
        for (const auto& folder : paths) {
            const QString prefix = folder.path() + "/";
            for (const auto& [path, record] : items) {
                if (!path.startsWith(prefix))
                    continue;
                if (!recursive && path.mid(prefix.size()).contains('/'))
                    continue;
                if (record.path.isFolder() ? folders : files)
                    records.push_back(record);
            }
        }
        return kKXNoError;
    }
    int update(const std::vector<KXExploreDSPathResult>& records, bool) override
    {
        if (failUpdates)
            return kKXErrFailed;
        for (const auto& record : records) {
            ++updates;
            if (record.oldPath.path() != record.path.path()) {
                // As the catalog does, a move under a folder it doesn't hold is refused, and nothing moves.
                const QString parent = record.path.pathOnly().path();
                if (parent.size() > root.size() && !items.count(parent))
                    return kKXErrNotFound;
                const QString from = record.oldPath.path();
                std::map<QString, KXExploreDSPathResult> moved;
                for (auto it = items.begin(); it != items.end();) {
                    if (it->first == from || it->first.startsWith(from + "/")) {
                        KXExploreDSPathResult item = it->second;
                        const QString to = record.path.path() + it->first.mid(from.size());
                        item.path = KXQtPath(to, item.path.isFolder());
                        moved[to] = item;
                        guids[to] = guids[it->first];
                        it = items.erase(it);
                    } else {
                        ++it;
                    }
                }
                items.merge(moved);
            }
            items[record.path.path()] = record;
            items[record.path.path()].changeKind = 0;
            if (afterUpdate)
                afterUpdate();
        }
        return updateAnswer;
    }
    bool needsUpdate(const KXExploreDSPathResult&) override { return false; }
    bool isVolumeOnline(const KXQtPath&) override { return true; }
    int AddRef() const override { return CBaseCore::AddRef(); }
    int Release() const override { return CBaseCore::Release(); }

    QString root;
    std::map<QString, KXExploreDSPathResult> items;
    std::map<QString, int> guids;
    std::vector<QString> addOrder;
    int updates = 0;
    int removals = 0;
    /// Each path given to a removal, and whether the removal was to tell that its settings sidecar is gone.
    std::map<QString, bool> sidecarsGone;
    bool failUpdates = false;
    /// What an update answers once it has made its changes, as the catalog answers a cancel that came meanwhile.
    int updateAnswer = kKXNoError;
    std::function<void()> afterUpdate;
    /// What a removal answers: anything but success leaves the item in place.
    int removeAnswer = kKXNoError;
    bool failAdds = false;
    bool answerFolderExists = false;
};

/// Sets a file's or a folder's access and modification times to the given second.
void setTimes(const QString& path, qint64 seconds)
{
    const timeval times[2] {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(utimes(QFile::encodeName(path).constData(), times), 0);
}

void setModified(const QString& path, const QDateTime& time)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(time, QFileDevice::FileModificationTime));
}

class Reconciler : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(mFolder.isValid());
        KXExploreParams::globalInstance()->addParamList(KXExploreParams::kMetadataFileExtensions,
                                                        QStringList {"xmp", "vynx"});
        mCatalog->root = root();
    }

    QString root() const { return mFolder.path(); }
    void write(const QString& relative, const QByteArray& bytes = "x") { writeFile(root() + "/" + relative, bytes); }

    /// Lists the tree and reconciles it with the catalog; returns the report.
    std::vector<KXExploreDSPathResult> scan(const std::function<void(KXExploreDataSourceParams&)>& adjust = {},
                                            const QString& folder = {})
    {
        auto params = KXSharedPtrCpp<KXExploreDataSourceParams>::adopt(KXExploreDataSourceParams::createJobParams(
            KXQtPath(folder.isEmpty() ? root() : folder, true), false, true));
        if (adjust)
            adjust(*params);
        KXExploreDataSourceResults* results = nullptr;
        KXExploreDataSourceContext* context = nullptr;
        const std::vector<DSClientInfo> clients {{mReconciler.get(), mCatalog.get()}};
        EXPECT_EQ(mSource->getContentsTop(params.get(), clients, results, context), kKXNoError);
        std::vector<KXExploreDSPathResult> report;
        if (results) {
            report = results->getResults();
            results->Release();
        }
        return report;
    }

    /// Every photo and folder below the root, with its size, as a plain walk of the disk finds them.
    std::map<QString, qint64> disk() const
    {
        std::map<QString, qint64> found;
        QDirIterator it(root(), QDir::AllEntries | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QFileInfo info(it.next());
            if (info.isDir() || info.suffix().toLower() == "jpg")
                found[info.filePath()] = info.isDir() ? 0 : info.size();
        }
        return found;
    }

    std::map<QString, qint64> catalog() const
    {
        std::map<QString, qint64> found;
        for (const auto& [path, record] : mCatalog->items)
            found[path] = record.fileSize;
        return found;
    }

    static const KXExploreDSPathResult* find(const std::vector<KXExploreDSPathResult>& report, const QString& path)
    {
        for (const auto& record : report) {
            if (record.path.path() == path)
                return &record;
        }
        return nullptr;
    }

    QTemporaryDir mFolder;
    KXSharedPtrCpp<KXExploreDataSourceFileSystem> mSource
        = KXSharedPtrCpp<KXExploreDataSourceFileSystem>::adopt(new KXExploreDataSourceFileSystem(nullptr));
    KXSharedPtrCpp<KXExploreDataSourceReconciler> mReconciler
        = KXSharedPtrCpp<KXExploreDataSourceReconciler>::adopt(new KXExploreDataSourceReconciler);
    KXSharedPtrCpp<MemoryCatalog> mCatalog = KXSharedPtrCpp<MemoryCatalog>::adopt(new MemoryCatalog);
};

// A folder that holds the application's own data, shared by every user or the user's own, is never removed from the
// catalog; the folders beside them and below them are.
TEST(ReconcilerRemovalGuard, KeepsOnlyTheFoldersThatHoldTheApplicationsData)
{
    QTemporaryDir shared;
    ASSERT_TRUE(shared.isValid());
    KXQtPathUtils::setFactoryContentLocation(KXQtPath(shared.path(), true));
    const KXQtPath sharedData = KXQtPathUtils::getSystemDataPathForProductPath(kKXProductPriskLayers);
    const KXQtPath userData(KXQtPathUtils::getUserAppDataPath(), true);
    const KXQtPath common(KXQtPathUtils::getCommonFolderPath(false), true);
    KXQtPathUtils::setFactoryContentLocation({});
    ASSERT_FALSE(sharedData.isEmpty());
    ASSERT_FALSE(userData.isEmpty());
    ASSERT_FALSE(sharedData.startsWith(common));

    const struct {
        KXQtPath folder;
        bool kept;
    } rows[] {
        {sharedData.pathOnly(), true},
        {sharedData, true},
        {userData.pathOnly(), true},
        {userData, true},
        {common, false},
        {KXQtPath(sharedData.path() + "/sub", true), false},
        {KXQtPath(userData.pathOnly().path(), false), false},
        {KXQtPath(), false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(KXExploreDataSourceReconciler::ignoreFolderToDeleteHack(row.folder), row.kept)
            << row.folder.path().toStdString();
}

} // namespace

TEST_F(Reconciler, RandomChangesEndInTheDisksState)
{
    std::mt19937 random(7);
    for (int i = 0; i < 60; ++i)
        write(QString("d%1/e%2/p%3.jpg").arg(i % 5).arg(i % 3).arg(i), QByteArray(1 + i, 'a'));
    scan();
    ASSERT_EQ(catalog(), disk());

    for (int round = 0; round < 4; ++round) {
        const auto before = disk();
        std::vector<QString> files;
        for (const auto& [path, size] : before) {
            if (path.endsWith(".jpg"))
                files.push_back(path);
        }
        for (int change = 0; change < 12; ++change) {
            const QString& file = files[random() % files.size()];
            if (!QFile::exists(file))
                continue;
            switch (random() % 4) {
            case 0: QFile::remove(file); break;
            case 1: QFile::rename(file, file + ".renamed.jpg"); break;
            case 2: writeFile(file, QByteArray(500 + int(random() % 100), 'b')); break;
            default: write(QString("new%1/n%2.jpg").arg(round).arg(change), QByteArray(3000 + change, 'c'));
            }
        }
        scan();
        EXPECT_EQ(catalog(), disk()) << round;
    }
}

// A photo moved into a folder that is new as well: the folder is in the catalog before the photo moves into it.
TEST_F(Reconciler, AMoveKeepsItsIdentity)
{
    write("a/one.jpg", "first photo");
    write("b/keep.jpg", "another");
    scan();
    mCatalog->guids[root() + "/a/one.jpg"] = 42;
    QDir(root()).mkpath("c");
    ASSERT_TRUE(QFile::rename(root() + "/a/one.jpg", root() + "/c/one.jpg"));

    const auto report = scan();
    const auto* moved = find(report, root() + "/c/one.jpg");
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(moved->changeKind, kKXExploreDSRenamed);
    EXPECT_EQ(moved->oldPath.path(), root() + "/a/one.jpg");
    EXPECT_EQ(mCatalog->guids[root() + "/c/one.jpg"], 42);
    EXPECT_EQ(mCatalog->removals, 0);
    EXPECT_EQ(catalog(), disk());
}

// A renamed folder moves in the catalog with everything below it, and each entry it carried is reported as moved from
// its old place, as the folder is.
TEST_F(Reconciler, AFolderMoveReportsEachEntryItCarried)
{
    write("a/one.jpg", "first photo");
    write("a/sub/two.jpg", "the second photo");
    setTimes(root() + "/a/sub", 1'600'000'000);
    setTimes(root() + "/a", 1'600'001'000);
    scan();
    mCatalog->guids[root() + "/a/one.jpg"] = 41;
    mCatalog->guids[root() + "/a/sub/two.jpg"] = 42;
    ASSERT_TRUE(QDir(root()).rename("a", "b"));

    const auto report = scan();
    const std::map<QString, QString> moves {
        {"/b", "/a"}, {"/b/one.jpg", "/a/one.jpg"}, {"/b/sub", "/a/sub"}, {"/b/sub/two.jpg", "/a/sub/two.jpg"}};
    for (const auto& [now, was] : moves) {
        const auto* moved = find(report, root() + now);
        ASSERT_NE(moved, nullptr) << now.toStdString();
        EXPECT_EQ(moved->changeKind, kKXExploreDSRenamed) << now.toStdString();
        EXPECT_EQ(moved->oldPath.path(), root() + was) << now.toStdString();
        EXPECT_EQ(moved->changeDetail, 0);
        EXPECT_TRUE(moved->exists);
    }
    EXPECT_EQ(report.size(), moves.size());
    EXPECT_EQ(mCatalog->removals, 0);
    EXPECT_EQ(mCatalog->guids[root() + "/b/one.jpg"], 41);
    EXPECT_EQ(mCatalog->guids[root() + "/b/sub/two.jpg"], 42);
    EXPECT_EQ(catalog(), disk());
    EXPECT_TRUE(scan().empty()) << "nothing is left to do";
}

// The catalog answers a cancel that came while it wrote only after the move is made: the move is reported.
TEST_F(Reconciler, AMoveAnsweredWithACancelIsReported)
{
    write("c/a.jpg", "a photo");
    scan();
    ASSERT_TRUE(QFile::rename(root() + "/c/a.jpg", root() + "/c/b.jpg"));
    mCatalog->updateAnswer = kKXErrCancelled;
    const auto report = scan();
    const auto* moved = find(report, root() + "/c/b.jpg");
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(moved->changeKind, kKXExploreDSRenamed);
    EXPECT_EQ(moved->oldPath.path(), root() + "/c/a.jpg");
    EXPECT_EQ(catalog(), disk());
}

TEST_F(Reconciler, RenamesPairOnlyWhenUniqueBothWaysAndOfOneKind)
{
    // Two gone photos with the same data as one new one: that is no rename, so one is removed and the other added.
    const QByteArray same = "same bytes";
    write("x/a.jpg", same);
    write("x/b.jpg", same);
    setModified(root() + "/x/a.jpg", QDateTime::fromSecsSinceEpoch(1'600'000'000));
    setModified(root() + "/x/b.jpg", QDateTime::fromSecsSinceEpoch(1'600'000'000));
    scan();
    ASSERT_TRUE(QFile::rename(root() + "/x/a.jpg", root() + "/x/c.jpg"));
    QFile::remove(root() + "/x/b.jpg");
    const auto report = scan();
    const auto* added = find(report, root() + "/x/c.jpg");
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->changeKind, kKXExploreDSAdded);
    EXPECT_EQ(mCatalog->removals, 2);
    EXPECT_EQ(catalog(), disk());

    // An empty photo that went and a new folder of the same time are no rename: the folder does not take over the
    // photo's identity, and the photo is removed.
    write("y/empty.jpg", "");
    setTimes(root() + "/y/empty.jpg", 1'600'000'100);
    scan();
    mCatalog->guids[root() + "/y/empty.jpg"] = 7;
    QFile::remove(root() + "/y/empty.jpg");
    QDir(root()).mkpath("y/folder");
    setTimes(root() + "/y/folder", 1'600'000'100);
    const auto second = scan();
    const auto* folder = find(second, root() + "/y/folder");
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(folder->changeKind, kKXExploreDSAdded);
    EXPECT_NE(mCatalog->guids[root() + "/y/folder"], 7);
    EXPECT_EQ(catalog(), disk());
}

// The folders above the listed one come along in the listing only to be added on the way down: a folder that went
// below is never taken for a rename onto one of them.
TEST_F(Reconciler, AGoneFolderIsNoRenameOfAFolderAboveTheListedOne)
{
    write("p/q/a.jpg", "one");
    QDir(root()).mkpath("p/q/gone");
    setTimes(root() + "/p/q/gone", 1'600'000'200);
    scan();
    mCatalog->guids[root() + "/p/q/gone"] = 9;
    QDir(root()).rmdir("p/q/gone");
    setTimes(root(), 1'600'000'200);
    const auto report = scan({}, root() + "/p/q");
    for (const auto& record : report)
        EXPECT_NE(record.changeKind, kKXExploreDSRenamed) << record.path.path().toStdString();
    EXPECT_FALSE(mCatalog->items.count(root() + "/p/q/gone"));
    EXPECT_FALSE(mCatalog->items.count(root()));
    EXPECT_EQ(catalog(), disk());
}

TEST_F(Reconciler, CaseTwinsAreTwoEntries)
{
    write("t/IMG_1.jpg", "upper");
    write("t/img_1.jpg", "lower!");
    scan();
    EXPECT_EQ(catalog(), disk());
    EXPECT_EQ(catalog().size(), 3u);

    // A lone new spelling is the same photo.
    QFile::remove(root() + "/t/img_1.jpg");
    scan();
    ASSERT_TRUE(QFile::rename(root() + "/t/IMG_1.jpg", root() + "/t/Img_1.jpg"));
    const auto report = scan();
    const auto* respelled = find(report, root() + "/t/Img_1.jpg");
    ASSERT_NE(respelled, nullptr);
    EXPECT_EQ(respelled->changeKind, kKXExploreDSModified);
    EXPECT_EQ(respelled->oldPath.path(), root() + "/t/IMG_1.jpg");
    EXPECT_EQ(catalog(), disk());
}

TEST_F(Reconciler, ModificationsAndSidecars)
{
    write("m/a.jpg", "photo");
    write("m/a.xmp", "sidecar");
    write("m/b.jpg", "photo");
    scan();
    const QString a = root() + "/m/a.jpg";

    EXPECT_TRUE(scan([](KXExploreDataSourceParams& params) { params.setRecursionDepth(0); }).empty());
    const auto kept = scan([](KXExploreDataSourceParams& params) { params.setReconcilerFlags(2); });
    ASSERT_NE(find(kept, a), nullptr);
    EXPECT_EQ(find(kept, a)->changeKind, kKXExploreDSKept);

    write("m/a.xmp", "sidecar, ten more");
    setModified(root() + "/m/a.xmp", mCatalog->items[a].metadataFiles[0].modified.addMSecs(500));
    auto report = scan();
    ASSERT_NE(find(report, a), nullptr);
    EXPECT_EQ(find(report, a)->changeKind, kKXExploreDSModified);
    EXPECT_EQ(find(report, a)->changeDetail, kKXExploreDSMetadataFilesChanged);
    EXPECT_TRUE(find(report, a)->metadataFiles[0].changed);

    QFile::remove(root() + "/m/a.xmp");
    report = scan();
    ASSERT_NE(find(report, a), nullptr);
    EXPECT_EQ(find(report, a)->changeDetail, kKXExploreDSMetadataFileGone);

    // A layered document that has gone is no change.
    auto& known = mCatalog->items[root() + "/m/b.jpg"];
    known.metadataFiles.push_back(KXExploreDSMetaDataFile(3, known.modified, "vynx"));
    EXPECT_EQ(find(scan(), root() + "/m/b.jpg"), nullptr);
}

// At level 2 the reconciler writes the listing and both sides it compares, at level 3 each file's sidecars as well.
TEST_F(Reconciler, WritesWhatItComparesAtTheVerboseLevels)
{
    write("v/a.jpg", "photo");
    write("v/a.xmp", "sidecar");
    scan();
    const KXQtLog::LogParams previous = KXExploreParams::logParams();
    for (const int level : {2, 3}) {
        KXExploreParams::setLogLevel(level, KXQtLog::kLogToFile);
        const LogCapture log;
        scan();
        const std::string text = log.text();
        const std::string line = (root() + "/v/a.jpg   ").toStdString();
        for (const char* expected : {"*** Results ***:", "*** Reconciler data:", "------ IN DB ------"})
            EXPECT_THAT(text, testing::HasSubstr(expected)) << level;
        EXPECT_GE(std::ranges::distance(text | std::views::split(line)) - 1, 3) << "listed, in the catalog, on disk";
        EXPECT_EQ(text.find("*** Database Metafiles:") != std::string::npos, level == 3) << text;
        EXPECT_EQ(text.find(" bytes   ") != std::string::npos, level == 3);
    }
    // A filter that takes every level writes nothing above the log's verbosity.
    auto& params = const_cast<KXQtLog::LogParams&>(KXExploreParams::logParams());
    params.filter = [](int, const KXQtLog::LogParams&) { return true; };
    KXExploreParams::setLogLevel(1, KXQtLog::kLogToFile);
    {
        const LogCapture log;
        scan();
        EXPECT_EQ(log.text().find("*** Results ***:"), std::string::npos) << log.text();
    }
    params.filter = KXQtLog::defaultFilter;
    KXExploreParams::setLogLevel(previous.level, previous.flags);
}

// A modification or a rename whose update failed, and a removal that failed or was cancelled, left the item as it
// was in the catalog: none is reported as done.
TEST_F(Reconciler, FailedChangesAreNotReportedAsDone)
{
    for (const int answer : {kKXErrFailed, kKXErrCancelled}) {
        SCOPED_TRACE(answer);
        const QString folder = QString("f%1/").arg(answer);
        mCatalog->failUpdates = false;
        mCatalog->removeAnswer = kKXNoError;
        write(folder + "a.jpg", "one");
        write(folder + "b.jpg", "two");
        write(folder + "c.jpg", "three");
        scan();
        write(folder + "a.jpg", "one, longer");
        QFile::remove(root() + "/" + folder + "b.jpg");
        ASSERT_TRUE(QFile::rename(root() + "/" + folder + "c.jpg", root() + "/" + folder + "d.jpg"));
        mCatalog->failUpdates = true;
        mCatalog->removeAnswer = answer;
        const auto report = scan();
        EXPECT_EQ(find(report, root() + "/" + folder + "a.jpg"), nullptr);
        EXPECT_EQ(find(report, root() + "/" + folder + "b.jpg"), nullptr);
        EXPECT_EQ(find(report, root() + "/" + folder + "d.jpg"), nullptr);
        EXPECT_TRUE(mCatalog->items.count(root() + "/" + folder + "b.jpg"));
        EXPECT_TRUE(mCatalog->items.count(root() + "/" + folder + "c.jpg"));
    }
}

// An addition that the catalog answers with "folder exists" added the rest, and is reported as done.
TEST_F(Reconciler, AdditionsPastAFolderTheCatalogHoldsAreReported)
{
    write("f/a.jpg", "one");
    scan();
    write("f/b.jpg", "two");
    mCatalog->answerFolderExists = true;
    const auto report = scan();
    const KXExploreDSPathResult* added = find(report, root() + "/f/b.jpg");
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->changeKind, kKXExploreDSAdded);
}

TEST_F(Reconciler, RemovesOnlyWhatTheListingCouldHaveFound)
{
    write("r/a.jpg", "a");
    write("r/deep/deeper/b.jpg", "b");
    write("r/.hidden.jpg", "h");
    scan();
    mCatalog->items[root() + "/r/.hidden.jpg"] = mCatalog->items[root() + "/r/a.jpg"];
    mCatalog->items[root() + "/r/.hidden.jpg"].path = KXQtPath(root() + "/r/.hidden.jpg");
    const auto before = catalog();

    // Depth 1 doesn't read r/deep/deeper, and the default filter leaves hidden files out.
    scan([](KXExploreDataSourceParams& params) { params.setRecursionDepth(1); });
    EXPECT_EQ(catalog(), before);
    // A filter of other extensions doesn't list the photos, which aren't known to be gone.
    scan([](KXExploreDataSourceParams& params) {
        KXQtPathFilter filter = params.getFilter();
        filter.clearExtensions();
        filter.addExtension("png");
        params.setFilter(filter);
    });
    EXPECT_EQ(catalog(), before);

    // A limit that may have cut the listing short allows no removal at all.
    QFile::remove(root() + "/r/a.jpg");
    scan([](KXExploreDataSourceParams& params) { params.setTimeLimit(60000); });
    EXPECT_TRUE(mCatalog->items.count(root() + "/r/a.jpg"));
    scan([](KXExploreDataSourceParams& params) { params.setReconcilerProcessRemovals(false); });
    EXPECT_TRUE(mCatalog->items.count(root() + "/r/a.jpg"));
    scan();
    EXPECT_FALSE(mCatalog->items.count(root() + "/r/a.jpg"));

    // A folder that vanished fails the listing of itself, and nothing in it is removed.
    const size_t count = mCatalog->items.size();
    QDir(root() + "/r/deep").removeRecursively();
    auto params = KXSharedPtrCpp<KXExploreDataSourceParams>::adopt(
        KXExploreDataSourceParams::createJobParams(KXQtPath(root() + "/r/deep", true), false, true));
    KXExploreDataSourceResults* results = nullptr;
    KXExploreDataSourceContext* context = nullptr;
    EXPECT_EQ(mSource->getContentsTop(params.get(), {{mReconciler.get(), mCatalog.get()}}, results, context),
              kKXErrFileNotFound);
    EXPECT_EQ(mCatalog->items.size(), count);
}

// A folder deleted from disk takes what it held along, though the listing never read it: each photo and folder in it is
// removed and reported removed, each after its "Removing: " line, and what the folder's removal took from the catalog
// is no removal of its own.
TEST_F(Reconciler, ADeletedFolderTakesWhatItHeldAlong)
{
    write("p/keep.jpg", "kept");
    write("p/gone/a.jpg", "first");
    write("p/gone/b.jpg", "second");
    write("p/gone/sub/c.jpg", "third");
    scan();
    const std::vector<QString> gone {root() + "/p/gone", root() + "/p/gone/a.jpg", root() + "/p/gone/b.jpg",
                                     root() + "/p/gone/sub", root() + "/p/gone/sub/c.jpg"};
    for (const QString& path : gone)
        ASSERT_TRUE(mCatalog->items.count(path)) << path.toStdString();
    ASSERT_TRUE(QDir(root() + "/p/gone").removeRecursively());

    const CatalogLog log(2);
    const auto report = scan();
    for (const QString& path : gone) {
        const KXExploreDSPathResult* removed = find(report, path);
        ASSERT_NE(removed, nullptr) << path.toStdString();
        EXPECT_EQ(removed->changeKind, kKXExploreDSRemoved) << path.toStdString();
        EXPECT_FALSE(mCatalog->items.count(path)) << path.toStdString();
    }
    EXPECT_EQ(report.size(), gone.size());
    EXPECT_EQ(mCatalog->removals, 1) << "the folder's removal took what it held";
    const std::string text = log.text();
    size_t from = 0;
    for (const QString& path : gone) {
        const size_t line = text.find("Removing: " + path.toStdString() + "\n", from);
        ASSERT_NE(line, std::string::npos) << path.toStdString();
        from = line + 1;
    }
    EXPECT_EQ(catalog(), disk());
    EXPECT_TRUE(scan().empty()) << "nothing is left to do";
}

// Every photo that leaves the catalog, alone or with the folder deleted from the disk that held it, is given to a
// removal that tells that its settings sidecar is gone, whether the listing read the whole tree or the folder above
// alone; what the folder's removal took answers that the catalog no longer holds it.
TEST_F(Reconciler, EveryPhotoThatLeavesWithADeletedFolderTellsOfItsSidecar)
{
    const struct {
        const char* listing;
        bool recursive;
    } rows[] {{"the whole tree", true}, {"the folder above alone", false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.listing);
        const QString shoot = QString(row.recursive ? "whole" : "above");
        for (const char* name : {"/keep.jpg", "/lone.jpg", "/gone/a.jpg", "/gone/b.jpg", "/gone/day/c.jpg"})
            write(shoot + name, name);
        scan();
        const QString folder = root() + "/" + shoot;
        QFile::remove(folder + "/lone.jpg");
        ASSERT_TRUE(QDir(folder + "/gone").removeRecursively());
        mCatalog->sidecarsGone.clear();

        scan([&](KXExploreDataSourceParams& params) { params.setIsJobRecursive(row.recursive); }, folder);
        for (const char* name : {"/lone.jpg", "/gone/a.jpg", "/gone/b.jpg", "/gone/day/c.jpg"}) {
            const QString path = folder + name;
            ASSERT_TRUE(mCatalog->sidecarsGone.count(path)) << path.toStdString();
            EXPECT_TRUE(mCatalog->sidecarsGone.at(path)) << path.toStdString();
            EXPECT_FALSE(mCatalog->items.count(path)) << path.toStdString();
        }
        EXPECT_FALSE(mCatalog->sidecarsGone.count(folder + "/keep.jpg"));
        EXPECT_TRUE(mCatalog->items.count(folder + "/keep.jpg"));
    }
    EXPECT_EQ(catalog(), disk());
}

// A catalog record without a modification time is no rename of a new entry of its size and kind: such a photo or
// folder is removed, and the new one added with an identity of its own.
TEST_F(Reconciler, ARecordWithoutATimeIsNoRename)
{
    const struct {
        const char* kind;
        QString gone;
        QString found;
    } rows[] {{"a photo", "n/gone.jpg", "n/new.jpg"}, {"a folder", "n/gone", "n/new"}};
    int guid = 60;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.kind);
        const bool folder = !row.gone.endsWith(".jpg");
        if (folder)
            QDir(root()).mkpath(row.gone);
        else
            write(row.gone, "same size");
        scan();
        const QString gone = root() + "/" + row.gone;
        const QString found = root() + "/" + row.found;
        ASSERT_TRUE(mCatalog->items.count(gone));
        mCatalog->items[gone].modified = QDateTime();
        mCatalog->guids[gone] = ++guid;
        if (folder) {
            ASSERT_TRUE(QDir(root()).rmdir(row.gone));
            QDir(root()).mkpath(row.found);
        } else {
            QFile::remove(gone);
            write(row.found, "also nine");
        }

        const auto report = scan();
        const KXExploreDSPathResult* added = find(report, found);
        ASSERT_NE(added, nullptr);
        EXPECT_EQ(added->changeKind, kKXExploreDSAdded);
        const KXExploreDSPathResult* removed = find(report, gone);
        ASSERT_NE(removed, nullptr);
        EXPECT_EQ(removed->changeKind, kKXExploreDSRemoved);
        EXPECT_NE(mCatalog->guids[found], guid);
        EXPECT_EQ(catalog(), disk());
    }
}

void setFolderModified(const QString& path, qint64 seconds)
{
    const timeval times[2] {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimes(QFile::encodeName(path).constData(), times), 0);
}

// A folder whose contents changed, seen by a scan of its parent alone, and renamed before the next such scan: the
// catalog took the folder's new time at the first scan, so the second pairs the rename and keeps what is in the
// folder, where a stale time would make it a removal of the folder with all its photos and an addition of an empty one.
TEST_F(Reconciler, AFolderRenamedAfterItsContentsChangedKeepsItsIdentity)
{
    write("a/one.jpg", "first photo");
    setFolderModified(root() + "/a", 1'600'000'000);
    scan();
    mCatalog->guids[root() + "/a/one.jpg"] = 42;

    write("a/two.jpg", "second photo");
    setFolderModified(root() + "/a", 1'700'000'000);
    const auto parentOnly = [](KXExploreDataSourceParams& params) { params.setIsJobRecursive(false); };
    EXPECT_EQ(find(scan(parentOnly), root() + "/a"), nullptr) << "for the clients the folder is unchanged";

    ASSERT_TRUE(QDir(root()).rename("a", "b"));
    const auto report = scan(parentOnly);
    const auto* renamed = find(report, root() + "/b");
    ASSERT_NE(renamed, nullptr);
    EXPECT_EQ(renamed->changeKind, kKXExploreDSRenamed);
    EXPECT_EQ(mCatalog->removals, 0);
    EXPECT_EQ(mCatalog->guids[root() + "/b/one.jpg"], 42);
    EXPECT_TRUE(mCatalog->items.count(root() + "/b/one.jpg"));
}

// A folder renamed with a new file put in it, listed one folder at a time as a watch lists: its time changed, and the
// listing of the folder above holds nothing that moved. What the folder held and holds now shows the rename, so its
// photos keep their identities and only the new one is added, where they would all be removed and added again.
TEST_F(Reconciler, AFolderRenamedWithANewFileKeepsItsPhotosWhenListedOneFolderAtATime)
{
    write("shoot/p1.jpg", "first photo");
    write("shoot/p2.jpg", "the second photo");
    write("shoot/day/d3.jpg", "the third one");
    write("other/o.jpg", "elsewhere");
    setTimes(root() + "/shoot/day", 1'600'000'000);
    setTimes(root() + "/shoot", 1'600'001'000);
    scan();
    int guid = 40;
    for (const char* name : {"p1.jpg", "p2.jpg", "day/d3.jpg"})
        mCatalog->guids[root() + "/shoot/" + name] = ++guid;
    ASSERT_TRUE(QDir(root()).rename("shoot", "trip"));
    write("trip/p4.jpg", "a new photo");
    setTimes(root() + "/trip", 1'700'000'000);

    const auto oneFolder = [](KXExploreDataSourceParams& params) {
        params.setIsJobRecursive(false);
        params.setReconcilerFlags(2);
    };
    const auto above = scan(oneFolder);
    const auto* renamed = find(above, root() + "/trip");
    ASSERT_NE(renamed, nullptr);
    EXPECT_EQ(renamed->changeKind, kKXExploreDSRenamed);
    EXPECT_EQ(renamed->oldPath.path(), root() + "/shoot");
    EXPECT_EQ(find(above, root() + "/shoot"), nullptr);
    EXPECT_EQ(mCatalog->removals, 0);

    // The folder's own listing, as the watch makes it next, finds the photos it carried and adds the new one alone.
    mCatalog->addOrder.clear();
    const auto inside = scan(oneFolder, root() + "/trip");
    for (const auto& record : inside) {
        const bool isNew = record.path.path() == root() + "/trip/p4.jpg";
        EXPECT_EQ(record.changeKind, isNew ? kKXExploreDSAdded : kKXExploreDSKept) << record.path.path().toStdString();
    }
    EXPECT_EQ(mCatalog->addOrder, std::vector<QString> {root() + "/trip/p4.jpg"});
    EXPECT_TRUE(scan(oneFolder, root() + "/trip/day").size() == 1) << "d3.jpg, kept";
    guid = 40;
    for (const char* name : {"p1.jpg", "p2.jpg", "day/d3.jpg"})
        EXPECT_EQ(mCatalog->guids[root() + "/trip/" + name], ++guid) << name;
    EXPECT_EQ(mCatalog->removals, 0);
    EXPECT_EQ(catalog(), disk());
}

// A cancel that comes while files move ends the reconciliation before anything is removed, and the listing goes on
// to the next clients as it came.
TEST_F(Reconciler, ACancelDuringTheMovesRemovesNothing)
{
    write("x/a.jpg", "moves");
    write("x/b.jpg", "goes away");
    scan();
    auto params = KXSharedPtrCpp<KXExploreDataSourceParams>::adopt(
        KXExploreDataSourceParams::createJobParams(KXQtPath(root(), true), false, true));
    auto results = KXSharedPtrCpp<KXExploreDataSourceResults>::adopt(new KXExploreDataSourceResults(params.get(), {}));
    KXExploreDSPathResult moved = mCatalog->items.at(root() + "/x/a.jpg");
    moved.path = KXQtPath(root() + "/x/c.jpg");
    results->getResults() = {mCatalog->items.at(root() + "/x"), moved};
    const std::vector<KXExploreDSPathResult> listing = results->getResults();

    bool cancel = false;
    mCatalog->afterUpdate = [&] { cancel = true; };
    KXExploreDataSourceResultContext context;
    mReconciler->newResultsAvailable(
        params.get(), mCatalog.get(), results.get(), [&] { return cancel ? kKXErrCancelled : kKXNoError; }, context);
    EXPECT_TRUE(cancel) << "the move was made";
    EXPECT_TRUE(mCatalog->items.count(root() + "/x/c.jpg"));
    EXPECT_EQ(mCatalog->removals, 0);
    EXPECT_TRUE(mCatalog->items.count(root() + "/x/b.jpg"));
    ASSERT_EQ(results->getResults().size(), listing.size());
    for (size_t i = 0; i < listing.size(); ++i) {
        EXPECT_EQ(results->getResults()[i].path.path(), listing[i].path.path());
        EXPECT_EQ(results->getResults()[i].changeKind, listing[i].changeKind);
    }
}

TEST_F(Reconciler, AdditionsGoInPathOrderAndACancelStopsBetweenEntries)
{
    write("a/c/x.jpg", "x");
    write("a/b.jpg", "b");
    scan();
    const auto& order = mCatalog->addOrder;
    ASSERT_EQ(order.size(), 4u);
    EXPECT_EQ(order[0], root() + "/a");
    EXPECT_EQ(order[1], root() + "/a/b.jpg");
    EXPECT_EQ(order[2], root() + "/a/c");
    EXPECT_EQ(order[3], root() + "/a/c/x.jpg");

    write("a/b.jpg", "b, changed");
    write("a/c/x.jpg", "x, changed");
    int calls = 0;
    auto params = KXSharedPtrCpp<KXExploreDataSourceParams>::adopt(
        KXExploreDataSourceParams::createJobParams(KXQtPath(root(), true), false, true));
    std::vector<KXExploreDSPathResult> listing = {};
    KXExploreDataSourceResultContext context;
    auto results = KXSharedPtrCpp<KXExploreDataSourceResults>::adopt(new KXExploreDataSourceResults(params.get(), {}));
    for (const auto& [path, record] : mCatalog->items) {
        KXExploreDSPathResult changed = record;
        changed.fileSize += 5;
        results->getResults().push_back(changed);
    }
    const size_t listed = results->getResults().size();
    mCatalog->updates = 0;
    mReconciler->newResultsAvailable(
        params.get(), mCatalog.get(), results.get(), [&] { return ++calls == 1 ? kKXNoError : kKXErrCancelled; },
        context);
    // The folder needed nothing; the first photo was written, and the cancel came before the second.
    EXPECT_EQ(mCatalog->updates, 1);
    EXPECT_EQ(results->getResults().size(), listed);
}
