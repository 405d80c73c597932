/*
 * Checks what listeners hear from the controller when a folder goes offline or comes back and when
 * volumes are first seen. Listeners write each call into a log shared by the test, and the tests
 * drive the controller by hand through doManagement or lookForNewSources, then compare the whole
 * log. It is cleared between steps, so each comparison covers one change.
 */
#include "Common/KXServices/ExploreService/Sources/KXExploreDataSourceController.h"
#include "Common/Utilities/KXQtPathUtils.h"
#include "Tests/Support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

namespace {

struct Heard {
    QString listener;
    QString path;
    bool online;
    bool operator==(const Heard&) const = default;
};

class Listener : public IKXExploreDataSourceOnlineListener {
public:
    Listener(QString name, std::vector<Heard>& log)
        : mName(std::move(name))
        , mLog(log)
    {
    }
    void dataSourceOnline(const KXQtPath& path) override { mLog.push_back({mName, path.path(), true}); }
    void dataSourceOffline(const KXQtPath& path) override { mLog.push_back({mName, path.path(), false}); }

private:
    QString mName;
    // One log for all listeners of a test, so it shows the order between them as well as the
    // number of calls.
    std::vector<Heard>& mLog;
};

/// Refreshes until something is heard, or a generous time has passed.
bool refreshUntilHeard(KXExploreDataSourceController& controller, const std::vector<Heard>& log)
{
    // Measured against the length on entry, so the log needn't be empty.
    const size_t before = log.size();
    QElapsedTimer timer;
    timer.start();
    while (log.size() == before && timer.elapsed() < 10000)
        controller.doManagement();
    return log.size() != before;
}

} // namespace

TEST(OnlineState, ChangesAreHeardOnceByEveryListenerInOrder)
{
    QTemporaryDir root;
    const KXQtPath folder(root.path() + "/disk", true);
    ASSERT_TRUE(QDir().mkpath(folder.path()));
    auto controller = KXSharedPtrCpp<KXExploreDataSourceController>::adopt(new KXExploreDataSourceController);
    std::vector<Heard> log;
    Listener a("A", log);
    Listener b("B", log);
    controller->addDataSourceStateListener(&a);
    controller->addDataSourceStateListener(&b);
    // Registered twice on purpose: B hears the change twice, and the single removal below takes
    // away both entries.
    controller->addDataSourceStateListener(&b);

    // Asking makes the folder known to the controller, and this first sighting is no change to
    // report.
    EXPECT_TRUE(controller->isDataSourceOnline(folder));
    controller->doManagement();
    EXPECT_TRUE(log.empty());
    // The entry put in beforehand must survive: sources are appended, which puts the folder at
    // index 1.
    std::vector<KXQtPath> online {KXQtPath("/already")};
    controller->getOnlineSources(online);
    ASSERT_EQ(online.size(), 2u);
    EXPECT_EQ(online[1], folder);

    ASSERT_TRUE(QDir(folder.path()).removeRecursively());
    ASSERT_TRUE(refreshUntilHeard(*controller, log));
    const QString path = folder.path();
    EXPECT_EQ(log, (std::vector<Heard> {{"A", path, false}, {"B", path, false}, {"B", path, false}}));
    EXPECT_FALSE(controller->isDataSourceOnline(folder));

    log.clear();
    controller->removeDataSourceStateListener(&b);
    ASSERT_TRUE(QDir().mkpath(folder.path()));
    ASSERT_TRUE(refreshUntilHeard(*controller, log));
    EXPECT_EQ(log, (std::vector<Heard> {{"A", path, true}}));
    // The controller outlives the listeners, which are declared after it, so the last one is taken
    // off before it goes.
    controller->removeDataSourceStateListener(&a);
}

TEST(OnlineState, NewVolumesAreReportedOnce)
{
    auto controller = KXSharedPtrCpp<KXExploreDataSourceController>::adopt(new KXExploreDataSourceController);
    std::vector<Heard> log;
    Listener a("A", log);
    controller->addDataSourceStateListener(&a);
    controller->lookForNewSources();
    // The first look reports each volume already present, one call apiece; the second finds
    // nothing new.
    EXPECT_EQ(log.size(), size_t(KXQtPathUtils::getVolumes().size()));
    log.clear();
    controller->lookForNewSources();
    EXPECT_TRUE(log.empty());
    controller->removeDataSourceStateListener(&a);
}
