/*
 * Checks two pieces that sit between callers and the catalog. In the first test a fake core
 * answers with fixed values, so each result seen through the tools object shows that the question
 * reached the core, and detaching the core shows what the tools answer without one. The second
 * test runs the startup sequence against a service with no open catalog, and reads its outcome
 * from the captured log and from the change messages a listener collects.
 */
#include "Common/KXServices/ExploreService/Items/KXExplorePhoto.h"
#include "Common/KXServices/ExploreService/Search/KXExploreObjectCache.h"
#include "Common/KXServices/ExploreService/Service/KXExploreService.h"
#include "Common/KXServices/ExploreService/Service/KXExploreStartup.h"
#include "Common/KXServices/ExploreService/Service/KXExploreToolsForFilterImpl.h"
#include "Common/Utilities/KXQtPath.h"
#include "Tests/Support/TestSupport.h"

namespace {

/// A catalog that holds one photo, and notes how it was asked.
class FakeCore : public IKXExploreCore {
public:
    bool isVolumeOnline(const KXQtPath& path) override { return path.path() == "/online"; }
    // Swaps the caller's object for the held one when the ids match: the caller's reference is
    // released and a new one to the held photo is put in its place, so the caller owes one
    // Release() either way.
    int registerItem(KXExploreBaseItem*& item, bool& registered, bool lock) override
    {
        lastLock = lock;
        if (item->id() == held->id()) {
            item->Release();
            item = KXRetain(held.get()).detach();
            registered = false;
        } else {
            registered = true;
        }
        return kKXNoError;
    }
    int makePath(const KXExploreKey&, KXQtPath& path) override
    {
        path = KXQtPath("/photo.jpg");
        return kKXNoError;
    }
    bool isLocal(const QString& guid) override { return guid == "local"; }
    KXExploreObjectCache* getCache() override { return cache.get(); }
    int keyForGuid(const QString&, KXExploreKey& key) override
    {
        key = held->id();
        return kKXNoError;
    }

    KXSharedPtrCpp<KXExploreObjectCache> cache = KXMakeShared<KXExploreObjectCache>();
    KXSharedPtrCpp<KXExplorePhoto> held = KXMakeShared<KXExplorePhoto>();
    bool lastLock = false;
};

TEST(CatalogTools, QuestionsGoToTheCore)
{
    auto core = KXMakeShared<FakeCore>();
    core->held->setID(KXExploreKey(std::string("PICT1"), KXExploreKey::kOriginExploreService));
    auto tools = KXMakeShared<KXExploreToolsForFilterImpl>(core.get(), true);
    EXPECT_TRUE(tools->isVolumeOnline(KXQtPath("/online")));
    EXPECT_FALSE(tools->isVolumeOnline(KXQtPath("/offline")));
    EXPECT_TRUE(tools->isLocal("local"));
    EXPECT_EQ(tools->getCache(), core->cache.get());
    KXQtPath path;
    tools->makePath({}, path);
    EXPECT_EQ(path.path(), "/photo.jpg");

    // A second object for a held key gives way to the held one.
    KXExploreBaseItem* item = KXMakeShared<KXExplorePhoto>().detach();
    // The same id as the held photo, on a different object, is what takes the core's replacing
    // branch.
    item->setID(core->held->id());
    bool registered = true;
    EXPECT_OK(tools->registerItem(item, registered));
    EXPECT_FALSE(registered);
    EXPECT_EQ(item, core->held.get());
    // The call above names no lock, yet the core is asked to take it.
    EXPECT_TRUE(core->lastLock);
    item->Release();

    int settings = 7;
    EXPECT_EQ(tools->getNDESettings("g", settings), kKXErrNotImplemented);
    // A refused call leaves the output value as it was.
    EXPECT_EQ(settings, 7);
    QDateTime date;
    EXPECT_EQ(tools->getNDESettingsDate("g", date), kKXErrNotImplemented);

    // From here on there is no core to ask: yes-or-no questions give false, the cache is null, and
    // lookups return kKXErrNoObject.
    tools->setService(nullptr);
    EXPECT_FALSE(tools->isLocal("local"));
    EXPECT_EQ(tools->getCache(), nullptr);
    // The reference was given up above, but item still points to the held photo, which core keeps
    // alive.
    EXPECT_EQ(tools->registerItem(item, registered), kKXErrNoObject);
    EXPECT_FALSE(tools->isVolumeOnline(KXQtPath("/online")));
    KXQtPath untouched("/kept.jpg");
    tools->makePath({}, untouched);
    EXPECT_EQ(untouched.path(), "/kept.jpg");
    KXExploreKey key;
    EXPECT_EQ(tools->keyForGuid("g", key), kKXErrNoObject);
}

/// Notes the kinds of the changes that reach it.
class KindRecorder : public KXExploreService::Listener {
public:
    void message(const std::vector<KXExploreServiceChange>& changes) override
    {
        const std::lock_guard lock(mutex);
        for (const auto& change : changes)
            kinds.push_back(change.message);
    }
    std::vector<int> seen()
    {
        // Returns a copy made under the lock, so the caller can compare it while message() may
        // still be adding kinds.
        const std::lock_guard lock(mutex);
        return kinds;
    }

    std::mutex mutex;
    std::vector<int> kinds;
};

TEST(CatalogStartup, EveryStepRunsAndTheRunIsTimed)
{
    auto service = KXMakeShared<KXExploreService>();
    auto recorder = KXMakeShared<KindRecorder>();
    service->addListener(recorder.get(), 0);
    const LogCapture log;
    KXExploreStartup startup(service.get());
    startup.start();
    ASSERT_TRUE(startup.wait(QDeadlineTimer(std::chrono::seconds(30))));
    EXPECT_THAT(log.text(), ::testing::HasSubstr("KXExploreStartup::run() took"));
    // Without an open catalog every step fails, and loading still goes on to the end and says so.
    service->flushMessages();
    // Whole-list equality also rules out a repeated finish or a change of another kind.
    EXPECT_EQ(recorder->seen(), std::vector<int> {kExploreStartupFinished});
    service->removeListener(recorder.get());
}

} // namespace
