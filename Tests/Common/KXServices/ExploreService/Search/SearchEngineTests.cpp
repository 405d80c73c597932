/*
 * Runs catalog searches on a real model whose store lies in a temporary folder, and checks the
 * matches, offline counts and status codes that come back. The fixture's searches reach the model
 * through a forwarding front, which can change the end of a bulk read, and take the state of
 * volumes from a steerable tools object. Test photos alternate between names with "a" and "b", so
 * the expected matches follow from their number. Tests with stacks also install a process-wide
 * guid look-up, which has to be in place before the search and gone before the model it may point
 * to.
 */
#include "Common/KXServices/ExploreService/Database/KXExploreModel.h"
#include "Common/KXServices/ExploreService/Items/KXExploreFolder.h"
#include "Common/KXServices/ExploreService/Items/KXExploreKeyFactory.h"
#include "Common/KXServices/ExploreService/Items/KXExplorePhoto.h"
#include "Common/KXServices/ExploreService/Items/KXExploreStack.h"
#include "Common/KXServices/ExploreService/Items/Metadata/KXExploreMetadataProperties.h"
#include "Common/KXServices/ExploreService/Search/KXExploreFilter.h"
#include "Common/KXServices/ExploreService/Search/KXExploreRawJpgGroupingHelper.h"
#include "Common/KXServices/ExploreService/Search/KXExploreResultSet.h"
#include "Common/KXServices/ExploreService/Search/KXExploreResultView.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSearchEngine.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSearchNode.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSearchParams.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSmartAlbum2.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSortParams.h"
#include "Common/KXServices/ExploreService/Vocabulary/IKXExploreItemLookup.h"
#include "Common/KXServices/ExploreService/Vocabulary/IKXExploreToolsForFilter.h"
#include "Platform/Core/KXProgress.h"
#include "Tests/Support/TestSupport.h"

#include <QTemporaryDir>

#include <functional>
#include <map>
#include <set>

// The search engine's matcher on a real catalog model, with tools and a model in front of it that the test steers.

namespace {

using ItemPtr = KXSharedPtrCpp<KXExploreBaseItem>;
using ViewPtr = KXSharedPtrCpp<KXExploreResultView>;

/// Tools for which every volume may be offline.
class Tools : public IKXExploreToolsForFilter {
public:
    // Ignores the path, so one flag takes every volume offline or online at once.
    bool isVolumeOnline(const KXQtPath&) override { return online; }
    int registerItem(KXExploreBaseItem*&, bool& registered) override
    {
        // Leaves the item pointer as the caller passed it, and reports success with nothing
        // registered.
        registered = false;
        return kKXNoError;
    }
    void makePath(const KXExploreKey&, KXQtPath&) override {}
    bool isLocal(const QString&) override { return true; }
    // An unknown guid gives kKXErrNotFound and leaves `key` as it was; a search knows just the
    // guids that the test has put into `keys`.
    int keyForGuid(const QString& guid, KXExploreKey& key) override
    {
        const auto found = keys.find(guid);
        if (found == keys.end())
            return kKXErrNotFound;
        key = found->second;
        return kKXNoError;
    }
    int getNDESettings(const QString&, int&) override { return kKXErrNotImplemented; }
    KXExploreObjectCache* getCache() override { return nullptr; }

    // The fixture, and these tools with it, is built anew for each test, so a test that sets this
    // to false leaves the others alone.
    bool online = true;
    // Filled by the tests that have stacks: the guid of a member to the key of its photo.
    std::map<QString, KXExploreKey> keys;
};

/// The catalog service's look-ups by guid, which a stack asks for its members' keys.
class GuidLookup : public IKXExploreItemLookup {
public:
    // Takes a copy of the map, so the map must be complete by now: keys added to the source later
    // aren't seen here.
    explicit GuidLookup(const std::map<QString, KXExploreKey>& keys)
        : mKeys(keys)
    {
    }
    // The comma expression clears the out pointer before it yields the status, so a caller that
    // looks at the pointer alone still sees that there is no item. The two photo look-ups below do
    // the same.
    int readCopy(const KXExploreKey&, int, KXExploreBaseItem*& item) override { return item = nullptr, kKXErrNotFound; }
    int readPhotoCopy(const KXExploreKey&, KXExplorePhoto*& photo) override { return photo = nullptr, kKXErrNotFound; }
    int readPhotoCopy(const QString&, bool, KXExplorePhoto*& photo) override { return photo = nullptr, kKXErrNotFound; }
    int keyForGuid(const QString& guid, KXExploreKey& key) override
    {
        const auto found = mKeys.find(guid);
        if (found == mKeys.end())
            return kKXErrNotFound;
        key = found->second;
        return kKXNoError;
    }
    int guidForKey(const KXExploreKey&, QString&) override { return kKXErrNotFound; }
    int keyFromPath(const KXQtPath&, KXExploreKey&) override { return kKXErrNotFound; }
    int guidFromPath(const KXQtPath&, QString&) override { return kKXErrNotFound; }
    int makePhotoPath(const KXExploreKey&, int, KXQtPath&) override { return kKXErrNotFound; }

private:
    const std::map<QString, KXExploreKey> mKeys;
};

/// The catalog model, but for a bulk read that may end in a chosen code after reading what it found, as cloud sync
/// does when its server can't be reached.
class SteeredModel : public IKXExploreModel {
public:
    // Keeps a plain pointer and owns nothing, so the model must outlive this front, and a test
    // that replaces the model has to replace the front as well.
    explicit SteeredModel(KXExploreModel* model)
        : mModel(model)
    {
    }
    KXExploreObjectCache* cache() const override { return mModel->cache(); }
    int registerItem(KXExploreBaseItem*& item, bool& registered, bool lock) override
    {
        return mModel->registerItem(item, registered, lock);
    }
    // The real read comes first and the chosen status is put in its place afterwards, so the
    // caller gets an error together with the items that were read.
    int readCopy(const std::vector<KXExploreKey>& keys, int flags, std::vector<KXExploreBaseItem*>& items,
                 IKXExploreDatabaseSession* session) override
    {
        // Noted before the read, so the flags are there to check even if the read fails.
        lastFlags = flags;
        const int status = mModel->readCopy(keys, flags, items, session);
        // The null follows the real items: a read of three photos comes back with four entries.
        if (givesNull)
            items.push_back(nullptr);
        // A failure of the model itself wins; the chosen status replaces a success only.
        return status == kKXNoError ? bulkStatus : status;
    }
    // Reads of a single key pass through unsteered, so `bulkStatus` and `givesNull` touch the bulk
    // read alone.
    int readCopy(const KXExploreKey& key, int flags, KXExploreBaseItem*& item,
                 IKXExploreDatabaseSession* session) override
    {
        return mModel->readCopy(key, flags, item, session);
    }
    int searchAdvanced(KXExploreSearchNode* node, const KXExploreSortParams& sort, IKXExploreToolsForFilter* tools,
                       KXExploreResultView*& view, __KXProgress* progress, IKXExploreDatabaseSession* session) override
    {
        return mModel->searchAdvanced(node, sort, tools, view, progress, session);
    }
    int getAllCatalogFolders(std::vector<KXExploreKey>& keys, __KXProgress* progress,
                             IKXExploreDatabaseSession* session) override
    {
        return mModel->getAllCatalogFolders(keys, progress, session);
    }
    int getRootCatalogedFolders(std::vector<KXExploreKey>& keys, __KXProgress* progress,
                                IKXExploreDatabaseSession* session) override
    {
        return mModel->getRootCatalogedFolders(keys, progress, session);
    }

    /// Reads ahead as the model does, a level of a walk at a time.
    void prefetch(const std::vector<const KXExploreKey*>& keys, IKXExploreDatabaseSession* session) override
    {
        // When this is off, the call does nothing and returns no status, so the records are left
        // to the later reads. searchStore turns it on, for the front to read ahead as the model it
        // is compared with does.
        if (readsAhead)
            mModel->prefetch(keys, session);
    }

    int bulkStatus = kKXNoError;
    // Flags of the latest bulk read, or -1 while there has been none.
    int lastFlags = -1;
    bool givesNull = false; ///< A bulk read ends in a null item.
    bool readsAhead = false;

private:
    KXExploreModel* mModel;
};

/// Photos whose name begins with "a".
KXExploreSearchParams namedAPhotos()
{
    KXExploreSearchParams params;
    params.setTypes({kExploreItemTypePhoto}, kSearchOpIs);
    params.setName("a", kSearchOpStartsWith);
    return params;
}

// Gives each test its own model on an empty folder, and helpers that make items and run one search
// each. Tests may reach past the helpers to `mModel`, `mSteered` and `mTools`, as long as the
// front wraps the model now in use.
class SearchEngine : public ::testing::Test {
protected:
    void SetUp() override
    {
        mModel = KXMakeShared<KXExploreModel>(nullptr);
        bool upgrade = true;
        ASSERT_OK(mModel->start(KXQtPath(mFolder.path(), true), upgrade));
        mSteered = KXMakeShared<SteeredModel>(mModel.get());
    }
    // Shuts down whichever model the test left in `mModel`. For a test that has already shut it
    // down this is a second call, whose status isn't looked at.
    void TearDown() override { mModel->shutdown(); }

    ItemPtr make(const QString& path, ExploreItemType type)
    {
        ItemPtr item;
        bool created = false;
        // EXPECT rather than ASSERT, as a method that returns a value can't use ASSERT's plain
        // return. A failure is recorded and the test goes on with the item as it is.
        EXPECT_OK(mModel->makeItem(KXQtPath(path, type == kExploreItemTypeFolder), type, item.outRef(), created));
        return item;
    }

    /// Photos "a0.jpg", "b1.jpg", "a2.jpg" ... in one folder.
    std::vector<KXExploreKey> photos(int count)
    {
        std::vector<KXExploreKey> keys;
        // Even indexes get an "a" and odd ones a "b", so the first n keys hold (n + 1) / 2 matches
        // of namedA(): 2 of 4, and also 2 of 3.
        for (int i = 0; i < count; ++i)
            keys.push_back(
                make(QString("/engine/%1%2.jpg").arg(i % 2 ? 'b' : 'a').arg(i), kExploreItemTypePhoto)->id());
        return keys;
    }

    /// Photos whose name begins with "a".
    static KXExploreSearchParams namedA() { return namedAPhotos(); }

    // Matches a given list of keys, with no walk of folders to gather them. `view` is replaced
    // whatever the outcome, and is empty where the engine gave none.
    int searchKeys(KXExploreSearchNode& node, const std::vector<KXExploreKey>& keys, ViewPtr& view,
                   __KXProgress* progress = nullptr, KXExploreRawJpgGroupingHelper* helper = nullptr)
    {
        // A new engine for each call, so no progress, helper or tools carry over from one search
        // to the next.
        KXExploreSearchEngine engine;
        engine.setModel(mSteered.get());
        engine.setToolsForFilter(mTools.get());
        engine.setProgress(progress);
        engine.setRawJpgGroupingHelper(helper);
        KXExploreResultView* raw = nullptr;
        const int status = engine.searchKeys(&node, KXExploreSortParams(), keys, raw);
        // Takes over the reference that the engine handed out, so the view is released with the
        // smart pointer and needs no Release here.
        view = ViewPtr::adopt(raw);
        return status;
    }

    /// An advanced search of `node` on the steered catalog with the host's tools, its result view in `view`.
    int searchAdvanced(KXExploreSearchNode& node, ViewPtr& view, __KXProgress* progress = nullptr)
    {
        // Unlike searchKeys, this leaves the engine to find the candidates by the node's own
        // settings, such as its parent and whether it is recursive.
        KXExploreSearchEngine engine;
        engine.setModel(mSteered.get());
        engine.setToolsForFilter(mTools.get());
        if (progress)
            engine.setProgress(progress);
        KXExploreResultView* raw = nullptr;
        const int status = engine.searchAdvanced(&node, KXExploreSortParams(), raw);
        view = ViewPtr::adopt(raw);
        return status;
    }

    // Declared first and so destroyed last: members go in reverse order, and the folder has to
    // outlast the model that keeps its store there.
    QTemporaryDir mFolder;
    KXSharedPtrCpp<KXExploreModel> mModel;
    // Wraps `mModel` by a plain pointer, so it is made again whenever `mModel` is.
    KXSharedPtrCpp<SteeredModel> mSteered;
    KXSharedPtrCpp<Tools> mTools = KXMakeShared<Tools>();
};

// The matches must be the same on both paths; the offline count shows which one ran. With 8
// threads, 999 candidates are counted and 1,000 are not, while 1,500 on one thread are, so the
// parallel path takes both a list of at least 1,000 and more than one thread.
TEST_F(SearchEngine, OfflineCandidatesAreCountedByTheOrderlyMatcherAndManyCandidatesAreMatchedInParallel)
{
    struct Case {
        const char* name;
        int items;
        int threads;
        bool ignoreOffline;
        // Expected offlineMatches(): the number of candidates on the orderly path, 0 on the
        // parallel one or where the offline status is ignored.
        int offline;
    };
    // The parallel match counts nothing offline, which tells the two paths apart.
    const Case cases[] {
        {"every candidate counts, matched or not", 10, 8, false, 10},
        {"offline status ignored", 10, 8, true, 0},
        {"999 candidates", 999, 8, false, 999},
        {"1,000 candidates", 1000, 8, false, 0},
        {"one thread", 1500, 1, false, 1500},
        {"one thread, a list long enough to be worked out on several threads first", 2500, 1, false, 2500},
    };
    mTools->online = false;
    // Made once for all cases. Each case takes a prefix of it, in which matches and others still
    // alternate.
    const std::vector<KXExploreKey> all = photos(2500);
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        KXExploreSearchParams params = namedA();
        params.setIgnoreOfflineStatus(test.ignoreOffline);
        KXExploreSearchNode node(params);
        node.setThreads(test.threads);
        ViewPtr view;
        ASSERT_OK(searchKeys(node, std::vector<KXExploreKey>(all.begin(), all.begin() + test.items), view));
        ASSERT_TRUE(view);
        // Rounded up because the first photo matches: 10 keys hold 5 matches and 999 hold 500.
        EXPECT_EQ(view->count(), (test.items + 1) / 2);
        // Candidates are counted here, not matches: the first case finds 5 photos and still
        // reports 10 offline.
        EXPECT_EQ(view->offlineMatches(), test.offline);
    }
}

// kKXErrForbidden stands for a sync that couldn't finish, and the search goes on to succeed with
// what was read. kKXErrDatabase is a failure proper: it reaches the caller, and there is no view.
TEST_F(SearchEngine, ABulkReadThatCloudSyncCouldNotCompleteStillMatchesWhatItRead)
{
    const std::vector<KXExploreKey> keys = photos(4);
    struct Case {
        int bulkStatus;
        int status;
    };
    // The front reads all four photos in both cases; just the status that it returns differs.
    for (const Case& test : {Case {kKXErrForbidden, kKXNoError}, Case {kKXErrDatabase, kKXErrDatabase}}) {
        SCOPED_TRACE(test.bulkStatus);
        mSteered->bulkStatus = test.bulkStatus;
        KXExploreSearchNode node(namedA());
        ViewPtr view;
        EXPECT_EQ(searchKeys(node, keys, view), test.status);
        // A view and a success come together: after a failure the caller gets no half-filled view.
        EXPECT_EQ(bool(view), test.status == kKXNoError);
        if (view)
            EXPECT_EQ(view->count(), 2);
    }

    // A search for objects that aren't cloud objects keeps cloud sync to what it holds.
    mSteered->bulkStatus = kKXNoError;
    KXExploreSearchParams local = namedA();
    // The condition says nothing about how to read, so what is checked below is that the engine
    // derives the read flag from it.
    local.setCloudConnectObject(false, kSearchOpIs);
    KXExploreSearchNode node(local);
    ViewPtr view;
    ASSERT_OK(searchKeys(node, keys, view));
    EXPECT_EQ(mSteered->lastFlags, kExploreReadNoServer);
}

// The progress is cancelled before either search begins. The first search has its keys already and
// so can be ended in the match; the second starts from a folder and meets the cancel in the walk.
TEST_F(SearchEngine, ACancelEndsTheWalkAndTheMatchUnlogged)
{
    auto folder = make("/engine", kExploreItemTypeFolder);
    const std::vector<KXExploreKey> keys = photos(3);
    // Gives the second search something to walk to; the search of keys doesn't need the folder.
    for (const KXExploreKey& key : keys)
        dynamic_cast<KXExploreFolder*>(folder.get())->addChild(key);
    const KXSharedPtrC<__KXProgress> progress = KXProgressCreate();
    KXProgressSetCancel(progress.get());
    // Made after the items, so that it holds what the searches log and nothing from the setup.
    const LogCapture log;

    KXExploreSearchNode matched(namedA());
    ViewPtr view;
    EXPECT_EQ(searchKeys(matched, keys, view, progress.get()), kKXErrCancelled);
    EXPECT_FALSE(view);

    KXExploreSearchNode walked(namedA());
    // The parent is what makes this search a walk of the folder.
    walked.setParent(folder->id());
    EXPECT_EQ(searchAdvanced(walked, view, progress.get()), kKXErrCancelled);
    EXPECT_FALSE(view);
    // A cancel is something the user asked for, so it must come back as a status without an entry
    // in the log.
    EXPECT_THAT(log.text(), testing::Not(testing::HasSubstr("Event")));
}

TEST_F(SearchEngine, AMatchingRawPairsWithAJpegTwinThatDoesNotMatchAndTheViewSharesTheGivenHelper)
{
    // The two paths differ in their extension alone, and both photos get one capture date below,
    // so they are twins in name, folder and time.
    auto raw = make("/pair/IMG_1.CR2", kExploreItemTypePhoto);
    auto jpeg = make("/pair/IMG_1.JPG", kExploreItemTypePhoto);
    const QDateTime shot = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    for (auto* item : {raw.get(), jpeg.get()}) {
        // A metadata object for each photo; they share the date but not the object.
        auto metadata = KXAdopt(new KXExploreMetadataProperties);
        metadata->setCaptureDate(shot);
        dynamic_cast<KXExplorePhoto*>(item)->setMetadata(metadata.get());
    }
    // The RAW photo is marked as such by hand, as these paths have no real files behind them.
    dynamic_cast<KXExplorePhoto*>(raw.get())->setPhotoType(KXExplorePhoto::kPhotoTypeRaw);

    KXExploreSearchParams params;
    params.setTypes({kExploreItemTypePhoto}, kSearchOpIs);
    // The prefix reaches into the extension to tell the twins apart: "IMG_1.CR2" begins with
    // "IMG_1.CR", "IMG_1.JPG" doesn't.
    params.setName("IMG_1.CR", kSearchOpStartsWith);
    const auto helper = KXMakeShared<KXExploreRawJpgGroupingHelper>();
    helper->initialize(true);
    KXExploreSearchNode node(params);
    ViewPtr view;
    ASSERT_OK(searchKeys(node, {raw->id(), jpeg->id()}, view, nullptr, helper.get()));
    // Two candidates and one match: the JPEG is known as the twin but isn't added to the results.
    EXPECT_EQ(view->count(), 1);
    // Compares pointers, so a view with a copy of the helper would fail here.
    EXPECT_EQ(view->rawJpgGroupedInfo(), helper.get());
    // The pairing has to take in candidates that fail the name condition, or the RAW photo would
    // have no JPEG key to give.
    EXPECT_EQ(view->groupedJpgKeyForRawKey(raw->id()), jpeg->id());
}

// Tests the same stack collapsed and not, and each state with two ways to turn the top member's
// guid into a key: the host's tools, and the running look-up when there are no tools.
TEST_F(SearchEngine, OnlyTheTopPhotoOfACollapsedStackRemainsACandidate)
{
    auto folder = make("/stacked", kExploreItemTypeFolder);
    std::vector<ItemPtr> photos;
    for (const char* name : {"/stacked/a1.jpg", "/stacked/a2.jpg", "/stacked/a3.jpg", "/stacked/a4.jpg"})
        photos.push_back(make(name, kExploreItemTypePhoto));
    // The stack names its members by guid while the search works with keys, so every photo needs
    // an entry.
    for (const ItemPtr& photo : photos)
        mTools->keys[photo->guid()] = photo->id();
    // Must follow the loop above, because the look-up copies the map at this point.
    IKXExploreItemLookup::setRunning(std::make_shared<GuidLookup>(mTools->keys));

    // The first three are a stack with the second on top; the fourth stands alone.
    auto stack = KXMakeShared<KXExploreStack>();
    // The stack is built by hand and not by makeItem, so it has to be given its key, with the
    // prefix for stacks, and its guid here.
    stack->setID(
        KXExploreKey(std::string(KXExploreKeyFactory::kStackPrefix) + "001", KXExploreKey::kOriginExploreService));
    stack->setGuid("stack-1");
    stack->setItems({photos[0]->guid(), photos[1]->guid(), photos[2]->guid()});
    // Position 0 is the top, so photos[1] ("a2.jpg") comes first although it is second in the list
    // of items.
    stack->setChildrenOrder({{photos[1]->guid(), 0}, {photos[0]->guid(), 1}, {photos[2]->guid(), 2}});
    auto* children = dynamic_cast<KXExploreFolder*>(folder.get());
    // The folder lists the stack and also all four photos. The members are therefore candidates in
    // their own right, and it is the collapsed stack that takes two of them away.
    children->addChild(stack->id());
    for (const ItemPtr& photo : photos)
        children->addChild(photo->id());

    struct Case {
        KXExploreStack::VisualState state;
        std::vector<size_t> candidates;
    };
    // Collapsed, the stack leaves index 1, its top, and index 3, which isn't in it. In the other
    // state it hides nothing and all four remain; their names all begin with "a", so the filter
    // drops none.
    for (const Case& test :
         {Case {KXExploreStack::kVisualStateDefault, {1, 3}}, Case {KXExploreStack::VisualState(2), {0, 1, 2, 3}}}) {
        SCOPED_TRACE(int(test.state));
        stack->setVisualState(test.state);
        std::vector<KXExploreServiceChangeHint> hints;
        std::vector<KXExploreServiceChange> changes;
        // Writes the new state before the search, which gets the stack from the model by its key.
        ASSERT_OK(mModel->update(stack.get(), hints, changes, nullptr));
        KXExploreSearchNode node(namedA());
        node.setParent(folder->id());
        ViewPtr view;
        ASSERT_OK(searchAdvanced(node, view));
        std::vector<KXExploreKey> found = view->keys();
        std::vector<KXExploreKey> expected;
        for (const size_t index : test.candidates)
            expected.push_back(photos[index]->id());
        // Both lists are sorted because this test is about which photos are found, not their
        // order.
        std::sort(found.begin(), found.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(found, expected);

        // Without the host's tools the running catalog names the top photo, as the tools would.
        KXExploreSearchNode untooled(namedA());
        untooled.setParent(folder->id());
        KXExploreSearchEngine bare;
        // setToolsForFilter isn't called on this engine, which leaves the running look-up as the
        // one source of the top photo's key.
        bare.setModel(mSteered.get());
        KXExploreResultView* bareRaw = nullptr;
        ASSERT_OK(bare.searchAdvanced(&untooled, KXExploreSortParams(), bareRaw));
        const ViewPtr bareView = ViewPtr::adopt(bareRaw);
        std::vector<KXExploreKey> bareFound = bareView->keys();
        std::sort(bareFound.begin(), bareFound.end());
        EXPECT_EQ(bareFound, expected);
    }
    // The running look-up is shared by the whole process, so it is taken away for the tests that
    // follow.
    IKXExploreItemLookup::setRunning(nullptr);
}

// A smart album among the candidates of a recursive walk adds the matches of its own catalog search; while it runs,
// the album's tree is still the one that everyone who shows the album tests photos against.
TEST_F(SearchEngine, ASmartAlbumAmongTheCandidatesAddsItsCatalogSearchAndLeavesItsTreeAsItWas)
{
    // Only the second folder is walked. The photo in the first one is not below it, so it can be
    // found through the album alone.
    auto cataloged = make("/engine/cataloged", kExploreItemTypeFolder);
    auto host = make("/engine/host", kExploreItemTypeFolder);
    auto inside = make("/engine/cataloged/a1.jpg", kExploreItemTypePhoto);
    auto outside = make("/engine/host/a2.jpg", kExploreItemTypePhoto);
    inside->setParent(cataloged->id());
    outside->setParent(host->id());
    // Marks the first folder as cataloged and leaves the host unmarked, which keeps the album's
    // reach and the walk's reach apart.
    dynamic_cast<KXExploreFolder*>(cataloged.get())->setCatalog(true);
    dynamic_cast<KXExploreFolder*>(cataloged.get())->addChild(inside->id());
    std::vector<KXExploreServiceChangeHint> hints;
    std::vector<KXExploreServiceChange> changes;
    // The photos' parents and the catalog mark are written to the store here, before the album's
    // search has to find them.
    for (const ItemPtr& item : {cataloged, inside, outside})
        ASSERT_OK(mModel->update(item.get(), hints, changes, nullptr));

    KXExploreSearchParams everything;
    everything.setTypes({kExploreItemTypePhoto}, kSearchOpIs);
    everything.setCatalog(true);
    auto album = KXMakeShared<KXExploreSmartAlbum2>();
    album->setID(
        KXExploreKey(std::string(KXExploreKeyFactory::kSmartAlbumPrefix) + "001", KXExploreKey::kOriginExploreService));
    album->setGuid("smart-1");
    // The smart pointer made in this statement releases its reference at the end of it.
    album->setSearchNode(KXAdopt(new KXExploreSearchNode(everything)).get());
    ASSERT_OK(mModel->update(album.get(), hints, changes, nullptr));
    KXExploreBaseItem* raw = nullptr;
    // Reads the album back by key to get the object that others showing the album share. The one
    // built above isn't used for the checks.
    ASSERT_OK(mModel->readCopy(album->id(), kExploreReadDefault, raw, nullptr));
    const ItemPtr shown = ItemPtr::adopt(raw);
    auto* shared = dynamic_cast<KXExploreSmartAlbum2*>(shown.get());
    ASSERT_TRUE(shared && shared->searchNode());
    dynamic_cast<KXExploreFolder*>(host.get())->addChild(outside->id());
    dynamic_cast<KXExploreFolder*>(host.get())->addChild(album->id());
    // The host is written last, once its list of children is complete.
    ASSERT_OK(mModel->update(host.get(), hints, changes, nullptr));

    // Each progress report stands for another thread that tests a photo against the album, as its members are kept.
    struct Watch {
        // Counts the progress reports and those at which the album's tree turned the photo away.
        // The photo is the one in the host folder, so a tree narrowed to other folders while the
        // search runs would refuse it.
        KXExploreSmartAlbum2* album;
        KXExploreBaseItem* photo;
        int reports = 0;
        int refused = 0;
    } watch {shared, outside.get()};
    // Declared after `watch`, whose address the callback gets, so this reference to the progress
    // is dropped before `watch` goes.
    const KXSharedPtrC<__KXProgress> progress = KXProgressCreate();
    KXProgressAddCB(
        progress.get(),
        [](__KXProgress*, KXProgressCmdType command, void* context) {
            auto* seen = static_cast<Watch*>(context);
            // Other commands aren't counted; they just get the success below.
            if (command == kKXProgressCmdUpdateStage) {
                ++seen->reports;
                if (!KXExploreFilter::matchAdvanced(seen->album->searchNode(), seen->photo, true, false, nullptr))
                    ++seen->refused;
            }
            // A success lets the search go on.
            return int(kKXNoError);
        },
        &watch);

    KXExploreSearchNode walked(namedA());
    walked.setParent(host->id());
    walked.setRecursive(true);
    ViewPtr view;
    ASSERT_OK(searchAdvanced(walked, view, progress.get()));
    ASSERT_TRUE(view);
    EXPECT_TRUE(view->contains(inside->id()));
    EXPECT_TRUE(view->contains(outside->id()));
    // Without reports the callback would have tested nothing and the zero below would say little,
    // so some must have come.
    EXPECT_GT(watch.reports, 2);
    EXPECT_EQ(watch.refused, 0);
    // Looks at the tree after the search too: the callback sees changes made during it, this one
    // sees a parent left behind.
    EXPECT_TRUE(shared->searchNode()->parents().isEmpty());
}

// A smart album is kept in the catalog's store and read back from it when the catalog starts again: its search then
// finds the photos that it found before, each album by the settings that it was saved with.
TEST_F(SearchEngine, ASmartAlbumReadBackAfterARestartFindsWhatItFoundBefore)
{
    auto root = make("/engine/root", kExploreItemTypeFolder);
    auto sub = make("/engine/root/sub", kExploreItemTypeFolder);
    auto top = make("/engine/root/a1.jpg", kExploreItemTypePhoto);
    auto gone = make("/engine/root/a3.jpg", kExploreItemTypePhoto);
    auto deep = make("/engine/root/sub/a2.jpg", kExploreItemTypePhoto);
    auto* rootFolder = dynamic_cast<KXExploreFolder*>(root.get());
    auto* subFolder = dynamic_cast<KXExploreFolder*>(sub.get());
    // Only the top folder is a catalog root; the one below is merely cataloged. This lets the row
    // for roots show that a recursive search goes down to "a2.jpg".
    rootFolder->setCatalog(true);
    rootFolder->setCatalogRoot(true);
    subFolder->setCatalog(true);
    sub->setParent(root->id());
    top->setParent(root->id());
    gone->setParent(root->id());
    deep->setParent(sub->id());
    // Marks one photo as missing, which the row for missing files has to find and no other setting
    // tells apart.
    for (const ItemPtr& photo : {top, gone, deep})
        photo->setExists(photo != gone);
    deep->setVirtual(true);
    for (const ItemPtr& child : {sub, top, gone})
        rootFolder->addChild(child->id());
    subFolder->addChild(deep->id());
    std::vector<KXExploreServiceChangeHint> hints;
    std::vector<KXExploreServiceChange> changes;
    // Everything is written to the store, since the second half of the test has nothing else to go
    // by.
    for (const ItemPtr& item : {root, sub, top, gone, deep})
        ASSERT_OK(mModel->update(item.get(), hints, changes, nullptr));

    // One album: the settings added to a search for photos, the photos it should find, and whether
    // volumes are online during its search.
    struct Row {
        const char* name;
        std::function<void(KXExploreSearchParams&)> set;
        std::vector<ItemPtr> finds;
        bool online = true;
    };
    // Each row depends on settings that must survive the store. If the connected-disks setting
    // were lost, the last album would find photos although every volume is offline.
    const std::vector<Row> rows = {
        {"missing files", [](KXExploreSearchParams& p) { p.setCatalog(true), p.setExists(0); }, {gone}},
        {"virtual photos", [](KXExploreSearchParams& p) { p.setCatalog(true), p.setVirtual(true); }, {deep}},
        {"below the roots",
         [](KXExploreSearchParams& p) { p.setCatalogRoot(true), p.setRecursive(true); },
         {top, gone, deep}},
        {"on connected disks",
         [](KXExploreSearchParams& p) { p.setCatalog(true), p.setSourceOnline(true); },
         {},
         false},
    };
    std::vector<KXExploreKey> albums;
    for (size_t index = 0; index < rows.size(); ++index) {
        KXExploreSearchParams params;
        params.setTypes({kExploreItemTypePhoto}, kSearchOpIs);
        rows[index].set(params);
        auto album = KXMakeShared<KXExploreSmartAlbum2>();
        // Keys must differ between the albums: index 0 gives the prefix with "100", index 3 with
        // "103".
        album->setID(KXExploreKey(std::string(KXExploreKeyFactory::kSmartAlbumPrefix) + std::to_string(100 + index),
                                  KXExploreKey::kOriginExploreService));
        album->setGuid(QString("smart-%1").arg(index));
        album->setSearchNode(KXAdopt(new KXExploreSearchNode(params)).get());
        ASSERT_OK(mModel->update(album.get(), hints, changes, nullptr));
        albums.push_back(album->id());
    }
    // Keys are turned into paths for the comparison, so a failure shows which photo is missing or
    // too many.
    std::map<std::string, std::string> names;
    for (const ItemPtr& photo : {top, gone, deep})
        names[photo->id().value()] = photo->path().path().toStdString();
    // Captures by reference and reaches `mModel` and `mSteered` through the fixture, so the same
    // closure searches the old model first and the restarted one later.
    const auto found = [&](const Row& row, const KXExploreKey& key) {
        KXExploreBaseItem* raw = nullptr;
        EXPECT_OK(mModel->readCopy(key, kExploreReadDefault, raw, nullptr));
        const ItemPtr item = ItemPtr::adopt(raw);
        auto* album = dynamic_cast<KXExploreSmartAlbum2*>(item.get());
        std::set<std::string> keys;
        if (!album || !album->searchNode())
            return keys;
        // The search gets a copy of the tree, and the album's own, which the model may share,
        // stays out of it.
        const auto tree = KXSharedPtrCpp<KXExploreSearchNode>::adopt(album->searchNode()->deepCopy());
        // Set before each search, so a row never inherits the state that the row before it needed.
        mTools->online = row.online;
        ViewPtr view;
        EXPECT_OK(searchAdvanced(*tree, view));
        // names.at() throws for a key other than those of the three photos, so a stray result
        // fails the test instead of being left out.
        for (const KXExploreKey& each : view ? view->keys() : std::vector<KXExploreKey> {})
            keys.insert(names.at(each.value()));
        return keys;
    };
    std::vector<std::set<std::string>> before;
    for (size_t index = 0; index < rows.size(); ++index) {
        std::set<std::string> expected;
        for (const ItemPtr& photo : rows[index].finds)
            expected.insert(names.at(photo->id().value()));
        // Kept for the second half, where the results before and after the restart are compared.
        before.push_back(found(rows[index], albums[index]));
        EXPECT_EQ(before.back(), expected) << rows[index].name;
    }

    // The first model lets go of the store before another one opens the same folder.
    mModel->shutdown();
    mModel = KXMakeShared<KXExploreModel>(nullptr);
    bool upgrade = true;
    ASSERT_OK(mModel->start(KXQtPath(mFolder.path(), true), upgrade));
    // The old front points to the model just replaced, so it has to be made anew before the next
    // search.
    mSteered = KXMakeShared<SteeredModel>(mModel.get());
    // Compared with what was found before, in the order of the rows, so each album answers for its
    // own settings.
    for (size_t index = 0; index < rows.size(); ++index)
        EXPECT_EQ(found(rows[index], albums[index]), before[index]) << rows[index].name << ", after a restart";
}

} // namespace

// What the engine refuses or ends rather than reading through a null or walking for ever: each input, and what the
// engine answers for it.
TEST_F(SearchEngine, InputsThatWouldReadThroughANullOrLoopForEverAreAnswered)
{
    struct Case {
        const char* name;
        // An ASSERT within a check returns from that closure alone, so the cases after it still
        // run.
        std::function<void()> check;
    };
    const Case cases[] {
        {"a loop of folder links (two folders each listed as the other's child): each is walked once, each photo found "
         "once",
         [this] {
             auto first = make("/engine/one", kExploreItemTypeFolder);
             auto second = make("/engine/two", kExploreItemTypeFolder);
             const std::vector<KXExploreKey> keys = photos(2);
             auto* one = dynamic_cast<KXExploreFolder*>(first.get());
             auto* two = dynamic_cast<KXExploreFolder*>(second.get());
             // The children are added to the items as makeItem gave them and aren't written with
             // update(); the walk is expected to see them all the same.
             one->addChild(second->id());
             two->addChild(first->id());
             one->addChild(keys[0]);
             KXExploreSearchNode walked(namedA());
             walked.setParent(first->id());
             walked.setRecursive(true);
             ViewPtr view;
             ASSERT_OK(searchAdvanced(walked, view));
             ASSERT_TRUE(view);
             // Of the two photos just keys[0], "a0.jpg", hangs in the loop. A second visit to the
             // first folder must not add it again.
             EXPECT_EQ(view->count(), 1);
         }},
        {"a collapsed stack, with neither the host's tools nor a running catalog to name its top photo: not ready",
         [this] {
             auto folder = make("/untooled", kExploreItemTypeFolder);
             auto photo = make("/untooled/a1.jpg", kExploreItemTypePhoto);
             auto stack = KXMakeShared<KXExploreStack>();
             stack->setID(KXExploreKey(std::string(KXExploreKeyFactory::kStackPrefix) + "009",
                                       KXExploreKey::kOriginExploreService));
             stack->setGuid("stack-9");
             stack->setItems({photo->guid()});
             stack->setChildrenOrder({{photo->guid(), 0}});
             // Collapsed, so the search must know the top photo to go on, and that takes a look-up
             // of its guid.
             stack->setVisualState(KXExploreStack::kVisualStateDefault);
             std::vector<KXExploreServiceChangeHint> hints;
             std::vector<KXExploreServiceChange> changes;
             ASSERT_OK(mModel->update(stack.get(), hints, changes, nullptr));
             auto* children = dynamic_cast<KXExploreFolder*>(folder.get());
             children->addChild(stack->id());
             children->addChild(photo->id());
             // Removes any look-up still running. Together with the engine below, which gets no
             // tools, this leaves nobody to ask.
             IKXExploreItemLookup::setRunning(nullptr);
             KXExploreSearchNode node(namedA());
             node.setParent(folder->id());
             KXExploreSearchEngine bare;
             bare.setModel(mSteered.get());
             KXExploreResultView* raw = nullptr;
             // The search says that it isn't ready rather than guessing a top photo or showing the
             // whole stack.
             EXPECT_EQ(bare.searchAdvanced(&node, KXExploreSortParams(), raw), kKXErrNotReady);
             EXPECT_EQ(raw, nullptr);
         }},
        {"a match of a search of keys given no grouping helper: stored, and offered to no helper",
         [this] {
             const std::vector<KXExploreKey> keys = photos(3);
             KXExploreSearchNode node(namedA());
             // One thread and three keys keep the match on the orderly path.
             node.setThreads(1);
             // Built here because the fixture's helper asks for a view, while this form of
             // searchKeys fills a result set that the caller owns.
             KXExploreSearchEngine engine;
             engine.setModel(mSteered.get());
             engine.setToolsForFilter(mTools.get());
             const auto results = KXMakeShared<KXExploreResultSet>();
             ASSERT_OK(engine.searchKeys(&node, nullptr, keys, results.get()));
             // "a0.jpg" and "a2.jpg" of the three photos.
             EXPECT_EQ(results->count(), 2);
             EXPECT_TRUE(results->contains(keys[0]));
         }},
        {"a null item among those that a bulk read gave, with RAW and JPEG grouped: passed over",
         [this] {
             const std::vector<KXExploreKey> keys = photos(3);
             mSteered->givesNull = true;
             const auto helper = KXMakeShared<KXExploreRawJpgGroupingHelper>();
             helper->initialize(true);
             KXExploreSearchNode node(namedA());
             ViewPtr view;
             EXPECT_OK(searchKeys(node, keys, view, nullptr, helper.get()));
             // Switched off ahead of the ASSERT, which may leave the closure, so the next case
             // doesn't get the null as well.
             mSteered->givesNull = false;
             ASSERT_TRUE(view);
             // The null is neither counted nor does it end the match: the two photos with an "a"
             // are still found.
             EXPECT_EQ(view->count(), 2);
         }},
        // Last, as it shuts the model down.
        {"an album search of a model that has shut down, and so has no object cache: nothing to search", [this] {
             ASSERT_OK(mModel->shutdown());
             // Confirms the state that the case is about, so the error below comes from the
             // missing cache.
             ASSERT_EQ(mModel->cache(), nullptr);
             KXExploreSearchParams params;
             params.setTypes({kExploreItemTypeAlbum}, kSearchOpIs);
             KXExploreSearchNode node(params);
             ViewPtr view;
             EXPECT_EQ(searchAdvanced(node, view), kKXErrNoObject);
             EXPECT_FALSE(view);
         }}};
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        test.check();
    }
}

// The model hands a search of its object cache to the cache, which it no longer has once it has shut down.
TEST_F(SearchEngine, AnObjectCacheSearchOfAModelThatHasShutDownSaysThereIsNoCache)
{
    ASSERT_OK(mModel->shutdown());
    KXExploreSearchParams params;
    params.setTypes({kExploreItemTypeAlbum}, kSearchOpIs);
    KXExploreSearchNode node(params);
    // States the kind of search outright and calls the model directly, where the album case above
    // goes through the engine and leaves this unset.
    node.setSearchType(KXExploreSearchNode::kSearchTypeObjectCache);
    KXExploreResultView* raw = nullptr;
    EXPECT_EQ(mModel->searchAdvanced(&node, KXExploreSortParams(), mTools.get(), raw, nullptr, nullptr),
              kKXErrNoObject);
    EXPECT_EQ(raw, nullptr);
}

namespace {

/// The search that a walk of the catalog's folders makes, on a model that has just opened the store of `folder`:
/// through the model itself, or through a front that takes every record that it reads into the cache.
struct StoreSearch {
    // In the order of the view, as the test compares the order too.
    std::vector<std::string> keys;
    std::vector<KXExploreBaseItem*> items;
    // Becomes -1 if the search gave no view, which sets that apart from a search with nothing
    // offline.
    int offline = 0;
    /// For each match, whether a read of its key gives the very object found.
    std::vector<char> isTheCatalogsOwn;
};

/// The catalog service's look-ups by guid, answered by the model, which knows the guids of the items that it holds.
class ModelLookup : public GuidLookup {
public:
    // Gives the base an empty map, as the look-up by guid is replaced below. The model isn't owned
    // and must stay alive while this look-up is running.
    explicit ModelLookup(KXExploreModel* model)
        : GuidLookup({})
        , mModel(model)
    {
    }
    int keyForGuid(const QString& guid, KXExploreKey& key) override
    {
        KXExploreBaseItem* raw = nullptr;
        KX_TRY(mModel->readCopy(guid, kExploreReadDefault, raw, nullptr, true));
        const ItemPtr item = ItemPtr::adopt(raw);
        // A success without an item gives an empty key, not a read through a null.
        key = item ? item->id() : KXExploreKey();
        return kKXNoError;
    }

private:
    KXExploreModel* mModel;
};

// Opens the store with a model of its own, so nothing is cached from the writing or from another
// run, and searches it once. It returns strings and flags, since the model is shut down before the
// end and the next call opens the same folder.
StoreSearch searchStore(const QString& folder, const KXExploreKey& root, bool throughFront, int threads,
                        IKXExploreToolsForFilter* tools)
{
    StoreSearch found;
    auto model = KXMakeShared<KXExploreModel>(nullptr);
    bool upgrade = true;
    EXPECT_OK(model->start(KXQtPath(folder, true), upgrade));
    // Lets a stack's members be found by guid in this very model.
    IKXExploreItemLookup::setRunning(std::make_shared<ModelLookup>(model.get()));
    const auto front = KXMakeShared<SteeredModel>(model.get());
    // Both ways read ahead, so the comparison is between the ways of reading and not between
    // reading ahead or not.
    front->readsAhead = true;
    KXExploreSearchNode node(namedAPhotos());
    node.setParent(root);
    node.setRecursive(true);
    node.setThreads(threads);
    KXExploreSearchEngine engine;
    // The cast gives both branches one type; pointers to two unrelated classes can't be mixed in a
    // conditional expression.
    engine.setModel(throughFront ? static_cast<IKXExploreModel*>(front.get()) : model.get());
    engine.setToolsForFilter(tools);
    KXExploreResultView* raw = nullptr;
    EXPECT_OK(engine.searchAdvanced(&node, KXExploreSortParams(), raw));
    const ViewPtr view = ViewPtr::adopt(raw);
    const std::vector<KXExploreKey> keys = view ? view->keys() : std::vector<KXExploreKey>();
    found.offline = view ? view->offlineMatches() : -1;
    for (const KXExploreKey& key : keys) {
        found.keys.push_back(key.value());
        KXExploreBaseItem* shown = nullptr;
        // One flag is added for each key, so the number of flags so far is the index of the
        // present key: 0 for the first, 1 for the second.
        EXPECT_OK(view->itemAtCopy(int(found.isTheCatalogsOwn.size()), shown));
        KXExploreBaseItem* read = nullptr;
        // Asks the model and not the front, as it is the catalog's own object that counts.
        EXPECT_OK(model->readCopy(key, kExploreReadDefault, read, nullptr));
        // Compares addresses: an equal copy isn't enough. Both references are still held here, so
        // neither address can have been used again for another object.
        found.isTheCatalogsOwn.push_back(shown && shown == read);
        if (shown)
            shown->Release();
        if (read)
            read->Release();
    }
    // Taken away before the shutdown, as the look-up points to this model.
    IKXExploreItemLookup::setRunning(nullptr);
    EXPECT_OK(model->shutdown());
    return found;
}

} // namespace

// A walk over many photos that it reads from the store finds what it finds where every record read goes into the
// cache, in the same order, with each match the catalog's own object of its key: for plain photos, for records that
// share a guid (the first in the store's order stands for both), with a stack among them (whose members are looked up
// by guid), for fewer candidates than are matched on several threads (where those offline are counted), and for a
// level big enough that its reads are noted on several threads.
TEST_F(SearchEngine, AWalkOfManyStoredPhotosFindsWhatReadsOfEachKeyFind)
{
    struct Case {
        const char* name;
        int photos;
        // Whether some photos are given the guid of another one.
        bool sharedGuids;
        bool stack;
        // Goes to the node; with 1, even 1,500 candidates are matched in order and counted as
        // offline.
        int threads;
    };
    const Case cases[] {
        {"plain photos", 1500, false, false, 8},
        {"records that share a guid", 1500, true, false, 8},
        {"a stack among them", 1500, false, true, 8},
        {"too few to match on several threads", 600, false, false, 8},
        {"one thread", 1500, false, false, 1},
        {"records that share a guid, in a level that is noted on several threads", 9000, true, false, 8},
    };
    // With everything offline, the count also shows whether both searches matched on the same
    // path.
    mTools->online = false;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // A new store for each case, so photos of one case can't turn up in the next.
        const QTemporaryDir store;
        KXExploreKey root;
        std::vector<std::string> named;
        {
            // Lives in this block alone: the store is written and closed before searchStore opens
            // it.
            auto model = KXMakeShared<KXExploreModel>(nullptr);
            bool upgrade = true;
            ASSERT_OK(model->start(KXQtPath(store.path(), true), upgrade));
            // Hides the fixture's helper of this name, which would make the items in the fixture's
            // model and not in this store.
            const auto make = [&](const QString& path, ExploreItemType type) {
                ItemPtr item;
                bool created = false;
                EXPECT_OK(
                    model->makeItem(KXQtPath(path, type == kExploreItemTypeFolder), type, item.outRef(), created));
                return item;
            };
            const ItemPtr top = make("/walk", kExploreItemTypeFolder);
            const ItemPtr inner = make("/walk/inner", kExploreItemTypeFolder);
            root = top->id();
            auto* folder = dynamic_cast<KXExploreFolder*>(inner.get());
            dynamic_cast<KXExploreFolder*>(top.get())->addChild(inner->id());
            // Plain pointers, written together in one update at the end. The smart pointers in
            // this block must keep the items alive until then.
            QList<KXExploreBaseItem*> written {top.get(), inner.get()};
            std::vector<ItemPtr> photos;
            for (int i = 0; i < test.photos; ++i) {
                // The index is padded to five digits: 12 gives "a00012.jpg" and 13 gives
                // "b00013.jpg".
                photos.push_back(make(QString("/walk/inner/%1%2.jpg").arg(i % 2 ? 'b' : 'a').arg(i, 5, 10, QChar('0')),
                                      kExploreItemTypePhoto));
                folder->addChild(photos.back()->id());
                written.append(photos.back().get());
                // Collects the keys of the photos that should match: 750 of 1,500.
                if (i % 2 == 0)
                    named.push_back(photos.back()->id().value());
            }
            // Pairs of a match and a photo that doesn't match, and pairs of photos that don't, under one guid.
            if (test.sharedGuids)
                for (int i = 0; i + 3 < test.photos; i += 100) {
                    // For i = 0, photo 1 takes the guid of photo 0, which matches where photo 1
                    // doesn't. Photo 3 then takes that guid with "-b", and photo 5 the same as
                    // photo 3, neither of which matches. The number of photos is a multiple of
                    // 100, so the last i is 100 below it and i + 5 stays in range.
                    photos[size_t(i + 1)]->setGuid(photos[size_t(i)]->guid());
                    photos[size_t(i + 3)]->setGuid(photos[size_t(i + 1)]->guid() + "-b");
                    photos[size_t(i + 5)]->setGuid(photos[size_t(i + 3)]->guid());
                }
            // Made outside the condition, because `written` holds it by a plain pointer and it has
            // to last until the update.
            auto stack = KXMakeShared<KXExploreStack>();
            // A collapsed stack of a match on top, a match and a photo that doesn't match, all three children of the
            // folder as well (which keeps them candidates).
            if (test.stack) {
                stack->setID(KXExploreKey(std::string(KXExploreKeyFactory::kStackPrefix) + "walk",
                                          KXExploreKey::kOriginExploreService));
                stack->setGuid("stack-walk");
                stack->setItems({photos[2]->guid(), photos[3]->guid(), photos[4]->guid()});
                // photos[4] is on top, so the order differs from that of the items; photos 2 and 4
                // match by name and photo 3 doesn't.
                stack->setChildrenOrder({{photos[4]->guid(), 0}, {photos[2]->guid(), 1}, {photos[3]->guid(), 2}});
                stack->setVisualState(KXExploreStack::kVisualStateDefault);
                // The tools need just the top photo's guid; the other members are left to the
                // running look-up.
                mTools->keys[photos[4]->guid()] = photos[4]->id();
                folder->addChild(stack->id());
                written.append(stack.get());
            }
            // The folder has all its children by now, so one write stores the complete tree.
            ASSERT_OK(model->update(written, nullptr));
            ASSERT_OK(model->shutdown());
        }

        // Each search opens the store for itself, so the second gains nothing from what the first
        // has read.
        const StoreSearch reference = searchStore(store.path(), root, true, test.threads, mTools.get());
        const StoreSearch walked = searchStore(store.path(), root, false, test.threads, mTools.get());
        // Unsorted on purpose: the order has to be the same as well.
        EXPECT_EQ(walked.keys, reference.keys);
        EXPECT_EQ(walked.offline, reference.offline);
        EXPECT_EQ(walked.isTheCatalogsOwn, reference.isTheCatalogsOwn);
        // Where records share a guid, one stands for both and the names alone don't tell what is
        // found, so those cases rest on the reference. The others are also held against the names,
        // which catches a mistake that both ways share.
        if (!test.sharedGuids) {
            std::vector<std::string> sorted = walked.keys;
            std::sort(sorted.begin(), sorted.end());
            std::sort(named.begin(), named.end());
            EXPECT_EQ(sorted, named);
            // Each match must be the catalog's own object: 750 flags of 1 for 1,500 photos, 300
            // for 600. std::count gives a signed number, hence the cast.
            EXPECT_EQ(std::count(walked.isTheCatalogsOwn.begin(), walked.isTheCatalogsOwn.end(), 1),
                      ptrdiff_t(named.size()));
        }
    }
}
