/*
 * Checks how the service manages its catalog: which settings hold for a key, how new settings and
 * visits go down the folder tree, and how cataloging and the whole service pause and resume. The
 * fixture builds real folders and files, has the service discover them and hands their keys to the
 * tests, which read the folders again by key to see the effect. Some tests then bend the parent
 * and child links into loops or point them at items without a record. Those calls run on threads
 * of their own with a time limit, so the state they use is shared with the thread rather than
 * borrowed from the test.
 */
#include "Common/KXServices/ExploreService/Items/KXExploreFolder.h"
#include "Common/KXServices/ExploreService/Items/KXExploreItemLocker.h"
#include "Common/KXServices/ExploreService/Items/KXExplorePhoto.h"
#include "Common/KXServices/ExploreService/Search/IKXExploreModel.h"
#include "Common/KXServices/ExploreService/Service/KXExploreCatalogWatcherController.h"
#include "Tests/Common/KXServices/ExploreService/Service/ExploreServiceFixture.h"

#include <QDir>
#include <QImage>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <thread>

namespace {

// Builds trees by the service's own discover calls, so the links between folders are the ones the
// service makes. The helpers report trouble as failures that don't end the test, and then return a
// null pointer or an empty key.
class CatalogManagementTest : public ExploreServiceFixture {
protected:
    // Makes the folder on disk too, with any missing parents. Asking again for one that exists
    // changes nothing, so makeFolder and addFile can both call it for the same folder.
    KXQtPath folderPath(const QString& relative) const
    {
        const KXQtPath path(photosFolder().path() + "/" + relative, true);
        QDir().mkpath(path.path());
        return path;
    }

    // Gives the folder object that the service shares, not a private copy. Tests rely on this:
    // they change links on it under its lock, and later look-ups see the change without an update.
    KXSharedPtrCpp<KXExploreFolder> folder(const KXExploreKey& key) const
    {
        KXExploreFolder* read = nullptr;
        EXPECT_OK(service()->readFolderCopy(key, read));
        return KXSharedPtrCpp<KXExploreFolder>::adopt(read);
    }

    // Discovers the folder and, for a cataloged root, gives it settings and writes them. The
    // frequency, analysis and policy are ignored unless catalogRoot is set. Their defaults equal
    // the service's fallback of default policy, 3 and 0, so a test must pass other values to tell
    // a root's settings from the fallback.
    KXExploreKey makeFolder(const QString& relative, bool catalogRoot = false, int frequency = 3, int analysis = 0,
                            EKXExploreCatalogPreviewPolicy policy = kKXExploreCatalogPreviewPolicyDefault)
    {
        KXExploreBaseItem* made = nullptr;
        bool created = false;
        EXPECT_OK(service()->discoverFolder(folderPath(relative), made, created));
        // The reference is adopted before the class is checked, so that the early return below
        // releases it as well.
        auto item = KXSharedPtrCpp<KXExploreBaseItem>::adopt(made);
        auto* made_folder = dynamic_cast<KXExploreFolder*>(item.get());
        if (!made_folder) {
            ADD_FAILURE() << "no folder for " << relative.toStdString();
            return {};
        }
        if (catalogRoot) {
            {
                // The root mark and its settings change under one lock, so nobody who takes the
                // lock sees a root with half its settings. The block ends before the update writes
                // them.
                KXExploreItemLocker locker(made_folder);
                made_folder->setCatalogRoot(true);
                made_folder->setCatalogScanFrequency(frequency);
                made_folder->setCatalogAnalysis(analysis);
                made_folder->setUserPreviewSizePolicy(policy);
            }
            EXPECT_OK(service()->update(made_folder, 0, QStringLiteral("test")));
        }
        return made_folder->id();
    }

    // Writes the file and discovers it, so the item is in the catalog when its key is returned.
    // The file's folder is made on disk if it is missing.
    KXExploreKey addFile(const QString& relative, const QString& name, bool video = false)
    {
        const KXQtPath path(folderPath(relative).path() + "/" + name, false);
        KXExploreBaseItem* made = nullptr;
        bool created = false;
        if (video) {
            // The bytes are no playable clip; discovering a video must succeed without decoding
            // it.
            writeFile(path.path(), QByteArray(64, '\0'));
            EXPECT_OK(service()->discoverVideo(path, made, created));
        } else {
            QImage image(8, 8, QImage::Format_RGB32);
            image.fill(Qt::darkRed);
            EXPECT_TRUE(image.save(path.path(), "JPG"));
            EXPECT_OK(service()->discoverPhoto(path, made, created));
        }
        auto item = KXSharedPtrCpp<KXExploreBaseItem>::adopt(made);
        return item ? item->id() : KXExploreKey();
    }

    // The order of the members matters: tests fill this in as policy, frequency, analysis, so
    // {policy, 4, 3} means frequency 4 and analysis 3.
    struct Settings {
        EKXExploreCatalogPreviewPolicy policy;
        int frequency, analysis;
        bool operator==(const Settings&) const = default;
    };
    // Without a status pointer, a failed look-up fails the test. With one, the caller gets the
    // code and judges it, and the settings come back either way, because the service fills in the
    // defaults even when it refuses a key.
    Settings settingsOf(const KXExploreKey& key, int* status = nullptr)
    {
        Settings settings {};
        const int result
            = service()->getCatalogSettings(key, true, settings.policy, settings.frequency, settings.analysis);
        if (status)
            *status = result;
        else
            EXPECT_OK(result);
        return settings;
    }
};

TEST_F(CatalogManagementTest, SettingsComeFromTheTopmostCatalogedRootAboveTheKey)
{
    // The two roots differ in all three values, and neither matches the fallback, so the result
    // tells which root it came from.
    const KXExploreKey outer = makeFolder("outer", true, 4, 3, kKXExploreCatalogPreviewPolicyMinimal);
    makeFolder("outer/inner", true, 1, 1, kKXExploreCatalogPreviewPolicyMedium);
    const KXExploreKey deep = makeFolder("outer/inner/deep");
    const KXExploreKey photo = addFile("outer/inner/deep", "a.jpg");
    const KXExploreKey elsewhere = makeFolder("elsewhere");

    const Settings outerSettings {kKXExploreCatalogPreviewPolicyMinimal, 4, 3};
    // The climb goes from the photo through deep to inner, which is a root itself, and on to
    // outer. Stopping at the nearest root would give medium, 1 and 1 instead of minimal, 4 and 3.
    EXPECT_EQ(settingsOf(photo), outerSettings);
    EXPECT_EQ(settingsOf(deep), outerSettings);
    EXPECT_EQ(settingsOf(outer), outerSettings);
    EXPECT_EQ(settingsOf(elsewhere), (Settings {kKXExploreCatalogPreviewPolicyDefault, 3, 0}));

    int status = 0;
    // A null key is refused, yet the outputs are set to the defaults, so a caller that uses them
    // after the error finds usable values.
    EXPECT_EQ(settingsOf(KXExploreKey(), &status), (Settings {kKXExploreCatalogPreviewPolicyDefault, 3, 0}));
    EXPECT_EQ(status, kKXErrBadParam);

    // A cataloged root at the top of the tree, which has no parent, is the topmost one.
    const KXExploreKey top = makeFolder("top", true, 2, 1, kKXExploreCatalogPreviewPolicyMedium);
    {
        const auto held = folder(top);
        // Declared after the pointer, the locker is destroyed first, so the folder is unlocked
        // while it is still held.
        KXExploreItemLocker locker(held.get());
        held->setParent(KXExploreKey());
    }
    const Settings topSettings {kKXExploreCatalogPreviewPolicyMedium, 2, 1};
    // The climb has to look at a folder before it stops for want of a parent; otherwise this root
    // would be missed and the defaults returned.
    EXPECT_EQ(settingsOf(top), topSettings);
    EXPECT_EQ(settingsOf(addFile("top", "b.jpg")), topSettings);
}

// A loop of parent links above a key is climbed once, not for ever, and gives the defaults. Each look-up runs on a
// thread of its own, so that a climb for ever fails the test instead of hanging it.
TEST_F(CatalogManagementTest, RefusesWhatItCannotTake)
{
    struct Row {
        const char* name;
        bool ownParent; ///< The folder is its own parent, rather than its sub-folder's child and parent at once.
        bool roots;     ///< The folders of the loop are cataloged roots.
    };
    const Row rows[] = {{"two folders, each the other's parent", false, false},
                        {"two cataloged roots, each the other's parent", false, true},
                        {"a folder that is its own parent", true, false}};
    int index = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The number gives each row a tree of its own, so that one row's loop can't reach into the
        // next. The walks further down go on with the same counter.
        const QString top = QStringLiteral("ring%1").arg(index++);
        const KXExploreKey upper = makeFolder(top, row.roots, 4, 3);
        const KXExploreKey lower = row.ownParent ? upper : makeFolder(top + "/inner", row.roots, 4, 3);
        // Each folder gets the other as its parent. For a folder that is its own parent the two
        // keys are equal, and the second pass only repeats the first.
        for (const auto& [child, parent] : {std::pair {upper, lower}, std::pair {lower, upper}}) {
            const auto held = folder(child);
            ASSERT_TRUE(held);
            KXExploreItemLocker locker(held.get());
            held->setParent(parent);
        }
        const KXExploreKey photo = addFile(top, "a.jpg");
        // One look-up starts on the loop itself, the other at a photo below it, where the start is
        // never met again. A climb that only watched for its starting key would not end for the
        // photo.
        for (const KXExploreKey& key : {upper, photo}) {
            // The thread is detached and may outlive this test when the wait below runs out. It
            // therefore holds the settings and the promise by shared pointers; references to
            // locals would dangle.
            auto settings = std::make_shared<Settings>();
            auto answer = std::make_shared<std::promise<int>>();
            std::future<int> answered = answer->get_future();
            KXExploreService* catalog = service();
            std::thread([catalog, key, settings, answer] {
                answer->set_value(
                    catalog->getCatalogSettings(key, true, settings->policy, settings->frequency, settings->analysis));
            }).detach();
            // This has to be fatal: get() on an answer that never comes would block for ever.
            ASSERT_EQ(answered.wait_for(std::chrono::seconds(20)), std::future_status::ready);
            EXPECT_OK(answered.get());
            // The defaults hold even for the row whose folders are roots with 4 and 3, since a
            // loop has no topmost root.
            EXPECT_EQ(*settings, (Settings {kKXExploreCatalogPreviewPolicyDefault, 3, 0}));
        }
    }

    // The walks down a root's tree meet each folder once, also where child links form a loop, and pass over children
    // that the catalog doesn't hold (their keys come from their paths alone); a visit without a folder visitor goes
    // everywhere; the settings of a photo that the catalog doesn't hold are the defaults.
    struct Visited {
        // Counts rather than sets, so that a folder or photo met twice shows up as 2.
        std::map<KXExploreKey, int> folders, photos;
    };
    // One case: how the plain tree is bent, what is run on it, and what must be true afterwards.
    struct Walk {
        const char* name;
        /// Links the tree below the root, which holds "inner", which holds the photo "a.jpg".
        std::function<void(const QString& top, const KXExploreKey& root, const KXExploreKey& inner)> link;
        /// Runs on a thread of its own, so that a walk for ever fails the test instead of hanging it.
        std::function<int(KXExploreService* catalog, const KXExploreKey& root, const QString& top, Visited& seen)> walk;
        std::function<void(const KXExploreKey& root, const KXExploreKey& inner, const KXExploreKey& photo,
                           const Visited& seen)>
            check;
    };
    // Adds the link from parent to child only. The child's own parent stays as it was, so the tree
    // may now disagree with itself, which is the state these walks must cope with.
    const auto listIn = [this](const KXExploreKey& parent, const KXExploreKey& child) {
        const auto held = folder(parent);
        ASSERT_TRUE(held);
        KXExploreItemLocker locker(held.get());
        held->addChild(child);
    };
    const auto keyOf = [](KXExploreService* catalog, const KXQtPath& path) {
        KXExploreKey key;
        EXPECT_OK(catalog->keyFromPath(path, key));
        return key;
    };
    // makeFolder gave the root the default policy, so medium is a change, and only a change of
    // policy sends the settings down to the subfolders.
    const auto newSettings = [](KXExploreService* catalog, const KXExploreKey& root, const QString&, Visited&) {
        return catalog->setCatalogSettings(root, kKXExploreCatalogPreviewPolicyMedium, 2, 1);
    };
    // The subfolder must have the new values although the walk also met a loop or a child without
    // a record: a walk that stopped at the odd child could leave it out.
    const auto reachedInner
        = [this](const KXExploreKey&, const KXExploreKey& inner, const KXExploreKey&, const Visited&) {
              EXPECT_EQ(folder(inner)->userPreviewSizePolicy(), kKXExploreCatalogPreviewPolicyMedium);
              EXPECT_EQ(folder(inner)->catalogAnalysis(), 1);
          };
    // Returns a walk that counts what it is shown. The flag is captured by value because the walk
    // runs long after this call has returned.
    const auto visit = [](bool withFolderVisitor) {
        return [withFolderVisitor](KXExploreService* catalog, const KXExploreKey& root, const QString&, Visited& seen) {
            const auto visitFolder = [&seen](KXExploreFolder* visited, const KXExploreKey&, bool&,
                                             KXExploreServiceSession*, __KXProgress*) {
                ++seen.folders[visited->id()];
                return 0;
            };
            const auto visitPhoto
                = [&seen](KXExplorePhoto* photo, const KXExploreKey&, KXExploreServiceSession*, __KXProgress*) {
                      ++seen.photos[photo->id()];
                      return 0;
                  };
            // Both branches become a FolderVisitor, so the null case hands over an empty visitor,
            // which the service must not call.
            return catalog->recursivelyVisitFolders(
                root, withFolderVisitor ? KXExploreService::FolderVisitor(visitFolder) : nullptr, visitPhoto, nullptr,
                nullptr);
        };
    };
    const Walk walks[] = {
        {"new settings below a folder that lists itself",
         [&](const QString&, const KXExploreKey&, const KXExploreKey& inner) { listIn(inner, inner); }, newSettings,
         reachedInner},
        {"new settings below a folder that lists the root",
         [&](const QString&, const KXExploreKey& root, const KXExploreKey& inner) { listIn(inner, root); }, newSettings,
         reachedInner},
        {"new settings for a tree with a folder the catalog doesn't hold",
         [&](const QString& top, const KXExploreKey& root, const KXExploreKey&) {
             // The key is worked out from a path that was never discovered, so the root lists a
             // child for which a read finds nothing.
             listIn(root, keyOf(service(), KXQtPath(photosFolder().path() + "/" + top + "/ghost", true)));
         },
         newSettings, reachedInner},
        {"a visit of a tree with a photo the catalog doesn't hold",
         [&](const QString& top, const KXExploreKey&, const KXExploreKey& inner) {
             listIn(inner, keyOf(service(), KXQtPath(photosFolder().path() + "/" + top + "/inner/ghost.jpg", false)));
         },
         visit(true),
         [](const KXExploreKey& root, const KXExploreKey& inner, const KXExploreKey& photo, const Visited& seen) {
             // The child without a record appears in neither map, and its neighbour a.jpg is still
             // visited.
             EXPECT_EQ(seen.folders, (std::map<KXExploreKey, int> {{root, 1}, {inner, 1}}));
             EXPECT_EQ(seen.photos, (std::map<KXExploreKey, int> {{photo, 1}}));
         }},
        {"a visit without a folder visitor", [](const QString&, const KXExploreKey&, const KXExploreKey&) {},
         visit(false),
         [](const KXExploreKey&, const KXExploreKey&, const KXExploreKey& photo, const Visited& seen) {
             // Without a visitor to count them the folders leave no trace, but the photo in the
             // subfolder shows that the visit still went down.
             EXPECT_TRUE(seen.folders.empty());
             EXPECT_EQ(seen.photos, (std::map<KXExploreKey, int> {{photo, 1}}));
         }},
        {"the settings of a photo the catalog doesn't hold",
         [](const QString&, const KXExploreKey&, const KXExploreKey&) {},
         [keyOf](KXExploreService* catalog, const KXExploreKey&, const QString& top, Visited&) {
             // A walk gets the full path of the root's folder as its top, whereas the links above
             // get the bare name and put the photos folder before it.
             const KXExploreKey ghost = keyOf(catalog, KXQtPath(top + "/inner/ghost.jpg", false));
             Settings settings {};
             const int status
                 = catalog->getCatalogSettings(ghost, true, settings.policy, settings.frequency, settings.analysis);
             EXPECT_EQ(settings, (Settings {kKXExploreCatalogPreviewPolicyDefault, 3, 0}));
             return status;
         },
         [](const KXExploreKey&, const KXExploreKey&, const KXExploreKey&, const Visited&) {}},
    };
    for (const Walk& row : walks) {
        SCOPED_TRACE(row.name);
        const QString top = QStringLiteral("walk%1").arg(index++);
        const KXExploreKey root = makeFolder(top, true);
        const KXExploreKey inner = makeFolder(top + "/inner");
        const KXExploreKey photo = addFile(top + "/inner", "a.jpg");
        // The links are bent last, after the discover calls have built a sound tree.
        row.link(top, root, inner);
        auto seen = std::make_shared<Visited>();
        auto answer = std::make_shared<std::promise<int>>();
        std::future<int> answered = answer->get_future();
        KXExploreService* catalog = service();
        const QString topPath = photosFolder().path() + "/" + top;
        // The walk is copied and the results are shared, so a thread that is still running after a
        // timeout touches nothing of this test's locals.
        std::thread([walk = row.walk, catalog, root, topPath, seen, answer] {
            answer->set_value(walk(catalog, root, topPath, *seen));
        }).detach();
        ASSERT_EQ(answered.wait_for(std::chrono::seconds(20)), std::future_status::ready);
        // Getting the answer also makes the thread's writes to the results visible here, so the
        // maps can be read without a lock.
        EXPECT_OK(answered.get());
        row.check(root, inner, photo, *seen);
    }

    // A service whose catalog isn't open pauses and resumes without closing or opening one.
    const auto unopened = KXMakeShared<KXExploreService>();
    EXPECT_OK(unopened->pause());
    EXPECT_OK(unopened->resume());
}

TEST_F(CatalogManagementTest, SettingsReachTheSubfoldersOnlyWhenThePolicyChanges)
{
    const KXExploreKey root = makeFolder("root", true);
    const KXExploreKey child = makeFolder("root/child");
    const KXExploreKey grandchild = makeFolder("root/child/grandchild");
    const KXExploreKey plain = makeFolder("plain");

    // The two refusals differ: a folder that is no cataloged root gives a failure, a key that is
    // no folder a bad parameter. The refused folder must keep its old policy.
    EXPECT_EQ(service()->setCatalogSettings(plain, kKXExploreCatalogPreviewPolicyMedium, 2, 3), kKXErrFailed);
    EXPECT_EQ(folder(plain)->userPreviewSizePolicy(), kKXExploreCatalogPreviewPolicyDefault);
    EXPECT_EQ(service()->setCatalogSettings(addFile("root", "a.jpg"), kKXExploreCatalogPreviewPolicyMedium, 2, 3),
              kKXErrBadParam);

    // The same policy: only the root changes.
    const int defaultAnalysis = folder(plain)->catalogAnalysis();
    // If the default analysis were already 3, the check that the child keeps it would prove
    // nothing.
    ASSERT_NE(defaultAnalysis, 3);
    // The root already has the default policy, so the call changes no policy, and its 4 and 3 must
    // stay on the root alone.
    ASSERT_OK(service()->setCatalogSettings(root, kKXExploreCatalogPreviewPolicyDefault, 4, 3));
    EXPECT_EQ(folder(root)->catalogScanFrequency(), 4);
    EXPECT_EQ(folder(root)->catalogAnalysis(), 3);
    EXPECT_EQ(folder(child)->catalogAnalysis(), defaultAnalysis);

    // Now the policy changes from default to medium, so the policy and the analysis of 1 go down
    // two levels. The frequency of 2 doesn't; the folder outside the root serves as the measure of
    // an untouched one.
    ASSERT_OK(service()->setCatalogSettings(root, kKXExploreCatalogPreviewPolicyMedium, 2, 1));
    for (const KXExploreKey& key : {child, grandchild}) {
        const auto below = folder(key);
        EXPECT_EQ(below->userPreviewSizePolicy(), kKXExploreCatalogPreviewPolicyMedium);
        EXPECT_EQ(below->catalogAnalysis(), 1);
        EXPECT_EQ(below->catalogScanFrequency(), folder(plain)->catalogScanFrequency())
            << "the scan frequency stays the root's own";
    }
}

TEST_F(CatalogManagementTest, ScanningAPhotoKeyIsRefused)
{
    makeFolder("scan", true);
    // The photo lies inside a cataloged root, so the refusal is due to the kind of key and not to
    // a missing root.
    EXPECT_EQ(service()->scanCatalog(addFile("scan", "a.jpg")), kKXErrBadParam);
    EXPECT_EQ(service()->scanCatalog(KXExploreKey()), kKXErrBadParam);
}

TEST_F(CatalogManagementTest, AVisitSeesEachFolderAndPhotoOncePrunesOnRequestAndHandsOnNoVideoAsAPhoto)
{
    const KXExploreKey root = makeFolder("tree", true);
    const KXExploreKey kept = makeFolder("tree/kept");
    const KXExploreKey pruned = makeFolder("tree/pruned");
    makeFolder("tree/pruned/below");
    const KXExploreKey top = addFile("tree", "top.jpg");
    const KXExploreKey inner = addFile("tree/kept", "inner.jpg");
    addFile("tree/kept", "clip.mp4", true);
    addFile("tree/pruned/below", "hidden.jpg");

    std::map<KXExploreKey, int> folders, photos;
    const auto visitFolder
        = [&](KXExploreFolder* visited, const KXExploreKey&, bool& descend, KXExploreServiceSession*, __KXProgress*) {
              ++folders[visited->id()];
              // Clearing the flag stops the way down but not the visit of this folder, which is
              // still counted once. The folder below it and hidden.jpg are never reached.
              if (visited->id() == pruned)
                  descend = false;
              return 0;
          };
    const auto visitPhoto = [&](KXExplorePhoto* photo, const KXExploreKey&, KXExploreServiceSession*, __KXProgress*) {
        EXPECT_TRUE(photo->type() == kExploreItemTypePhoto || photo->type() == kExploreItemTypeVersion);
        ++photos[photo->id()];
        return 0;
    };
    ASSERT_OK(service()->recursivelyVisitFolders(root, visitFolder, visitPhoto, nullptr, nullptr));
    EXPECT_EQ(folders, (std::map<KXExploreKey, int> {{root, 1}, {kept, 1}, {pruned, 1}}));
    // The photos are top.jpg and inner.jpg; clip.mp4 lies in a visited folder and yet isn't handed
    // on.
    EXPECT_EQ(photos, (std::map<KXExploreKey, int> {{top, 1}, {inner, 1}}));

    // A visitor's failure ends the visit with it.
    const auto failing = [](KXExploreFolder*, const KXExploreKey&, bool&, KXExploreServiceSession*, __KXProgress*) {
        // The cast makes the lambda return an int, as the other visitors do, rather than the
        // error's enum type.
        return int(kKXErrFailed);
    };
    EXPECT_EQ(service()->recursivelyVisitFolders(root, failing, nullptr, nullptr, nullptr), kKXErrFailed);
    EXPECT_EQ(service()->recursivelyVisitFolders(KXExploreKey(), visitFolder, nullptr, nullptr, nullptr),
              kKXErrBadParam);
}

TEST_F(CatalogManagementTest, TheCatalogFlagVisitorCountsRequestsBelowTheRootOnly)
{
    const KXExploreKey root = makeFolder("flags");
    const KXExploreKey child = makeFolder("flags/child");
    const auto add = [this](KXExploreFolder* visited, const KXExploreKey& from, bool& descend,
                            KXExploreServiceSession* session, __KXProgress* progress) {
        // The service's own method does the work of the visitor. It gets the flag for going down
        // as well, so it can steer the visit.
        return service()->updateCatalogFlag(visited, from, true, descend, session, progress);
    };
    ASSERT_FALSE(folder(child)->catalog());
    ASSERT_OK(service()->recursivelyVisitFolders(root, add, nullptr, nullptr, nullptr));
    EXPECT_TRUE(folder(child)->catalog());
    // The visit starts with the root itself, so it is the flag method that must pass over it.
    EXPECT_FALSE(folder(root)->catalog()) << "the root is left to its caller";

    const auto remove = [this](KXExploreFolder* visited, const KXExploreKey& from, bool& descend,
                               KXExploreServiceSession* session, __KXProgress* progress) {
        return service()->updateCatalogFlag(visited, from, false, descend, session, progress);
    };
    // One removal takes back the one request made above, which clears the child's flag again.
    ASSERT_OK(service()->recursivelyVisitFolders(root, remove, nullptr, nullptr, nullptr));
    EXPECT_FALSE(folder(child)->catalog());

    bool descend = true;
    EXPECT_EQ(service()->updateCatalogFlag(nullptr, root, true, descend, nullptr, nullptr), kKXErrBadParam);
}

TEST_F(CatalogManagementTest, PausingCatalogingIsAnnouncedAndNests)
{
    // Messages from the set-up are dropped so that the count at the end covers this test alone.
    forgetMessages();
    ASSERT_OK(service()->pauseCatalog());
    ASSERT_OK(service()->pauseCatalog());
    EXPECT_TRUE(service()->isCatalogPaused());
    ASSERT_OK(service()->resumeCatalog(false));
    // Two pauses against one resume leave one outstanding, so cataloging stays paused until the
    // second resume.
    EXPECT_TRUE(service()->isCatalogPaused());
    ASSERT_OK(service()->resumeCatalog(false));
    EXPECT_FALSE(service()->isCatalogPaused());
    // Each of the four calls is announced, also the second pause and the first resume, which leave
    // the paused state as it was.
    EXPECT_TRUE(waitUntil([&] { return listener().changes(kExploreCatalogPauseChanged).size() == 4; }));
}

TEST_F(CatalogManagementTest, PausingTheServiceClosesTheCatalogUntilItResumes)
{
    const KXExploreKey key = makeFolder("held");
    forgetMessages();
    // The read skips the cache, because a cached folder could be returned even with the database
    // closed. The status is set through the reference, so it means something only after the call.
    const auto readFresh = [&](int& status) {
        KXExploreBaseItem* read = nullptr;
        status = service()->readCopy(key, kExploreReadNoCache, read);
        return KXSharedPtrCpp<KXExploreBaseItem>::adopt(read);
    };
    int status = 0;
    ASSERT_OK(service()->pause());
    EXPECT_TRUE(service()->isCatalogPaused());
    EXPECT_FALSE(readFresh(status));
    EXPECT_NE(status, kKXNoError) << "a paused catalog's database is closed";
    ASSERT_OK(service()->resume());
    EXPECT_FALSE(service()->isCatalogPaused());
    EXPECT_TRUE(readFresh(status));
    EXPECT_OK(status);
    // One announcement for the pause and one for the resume.
    EXPECT_TRUE(waitUntil([&] { return listener().changes(kExploreCatalogPauseChanged).size() == 2; }));
}

TEST_F(CatalogManagementTest, AddingAFolderInsideARootStillResumesCataloging)
{
    const KXExploreKey root = makeFolder("added", true);
    const KXExploreKey inner = makeFolder("added/inner");
    ASSERT_OK(service()->addCatalog(root, false));
    ASSERT_OK(service()->pauseCatalog());
    // The root already covers this folder, so there is no new root to watch and the list stays at
    // one. The call must end the pause all the same, and not return early because it has nothing
    // to add.
    ASSERT_OK(service()->addCatalog(inner, false));
    EXPECT_FALSE(service()->isCatalogPaused());
    EXPECT_EQ(service()->catalogWatcherController()->rootsCopy(), std::vector<KXExploreKey> {root});
}

TEST_F(CatalogManagementTest, APauseWhileReadsRunLetsThemEnd)
{
    // A pause closes the database while the service's readers run on: each read either fails or finishes on the
    // store it began with, and none of them runs on a closed one.
    const KXExploreKey key = makeFolder("held");
    std::atomic<bool> stop = false;
    std::atomic<int> reads = 0;
    std::thread reader([&] {
        while (!stop) {
            KXExploreBaseItem* read = nullptr;
            // The result is ignored on purpose, since a read that meets a closed database is
            // allowed to fail. Skipping the cache makes each round go to the database.
            service()->readCopy(key, kExploreReadNoCache, read);
            const auto held = KXSharedPtrCpp<KXExploreBaseItem>::adopt(read);
            ++reads;
        }
    });
    // Many short rounds make it likely that a pause falls in the middle of a read. The checks
    // don't end the test, because leaving while the reader is still joinable would terminate the
    // program.
    for (int i = 0; i < 200; ++i) {
        EXPECT_OK(service()->pause());
        EXPECT_OK(service()->resume());
    }
    stop = true;
    reader.join();
    // Shows that the reader ran at all; without a single read the loop above would have tested
    // nothing.
    EXPECT_GT(reads.load(), 0);
}

} // namespace
