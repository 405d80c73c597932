#include "Common/KXServices/ExploreService/Service/KXExploreDefaultOrder.h"
#include "Common/KXServices/ExploreService/Service/KXExploreService.h"

#include "Common/KXServices/ExploreService/Database/KXExploreModel.h"
#include "Common/KXServices/ExploreService/Items/KXExploreItemLocker.h"
#include "Common/KXServices/ExploreService/Items/Location/KXPhotoLocation.h"
#include "Common/KXServices/ExploreService/Search/KXExploreResultView.h"
#include "Common/KXServices/ExploreService/Service/KXExploreServiceLog.h"
#include "Common/KXServices/ExploreService/Service/KXExploreServiceSession.h"
#include "Common/KXServices/ExploreService/Sources/KXExploreDataSourceController.h"
#include "Common/KXServices/ExploreService/Vocabulary/KXExploreServiceErrors.h"
#include "Platform/Core/KXProcess.h"

#include <QElapsedTimer>

#include <deque>

namespace {

using ItemPtr = KXSharedPtrCpp<KXExploreBaseItem>;

} // namespace

int KXExploreService::getChildren(const KXExploreKey& key, std::vector<KXExploreKey>& children,
                                  KXExploreServiceSession* session)
{
    const SharedLock lock(this);
    KX_REQUIRE(model(), kKXErrNoCatalogModel);
    children.clear();
    QElapsedTimer timer;
    timer.start();
    KX_TRY(model()->getChildren(key, children, session));
    if (KXExploreServiceLog::enabled(3))
        KXExploreServiceLog::write(3, QStringLiteral("KXExploreService[INFO]::getChildren() took %1 ms.\n")
                                          .arg(KXExploreServiceLog::elapsed(timer)));
    return kKXNoError;
}

int KXExploreService::getRootCatalogedFolders(std::vector<KXExploreKey>& keys, __KXProgress* progress,
                                              KXExploreServiceSession* session)
{
    const SharedLock lock(this);
    KX_REQUIRE(model(), kKXErrNoCatalogModel);
    keys.clear();
    KX_TRY(model()->getRootCatalogedFolders(keys, progress, session));
    return kKXNoError;
}

int KXExploreService::getExploreItemAndDescendants(KXPhotoLocation* location, QList<KXExploreBaseItem*>& items)
{
    KX_REQUIRE(location && items.isEmpty(), kKXErrBadParam);
    // Links between catalog items can form a loop; each folder is walked once.
    KXExploreKeySet walked;
    std::deque<KXExploreKey> queue {location->exploreKey()};
    int status = kKXNoError;
    while (!queue.empty()) {
        const KXExploreKey key = queue.front();
        queue.pop_front();
        if (!walked.insert(key).second)
            continue;
        KXExploreBaseItem* raw = nullptr;
        status = readCopy(key, kExploreReadDefault, raw);
        auto item = ItemPtr::adopt(raw);
        if (status != kKXNoError) {
            KX_LOGGED(status);
            continue;
        }
        if (!item)
            continue;
        std::vector<KXExploreKey> children;
        {
            const KXExploreItemLocker locker(item.get());
            item->getChildren(children);
        }
        items.append(item.detach());
        for (const KXExploreKey& childKey : children) {
            status = readCopy(childKey, kExploreReadDefault, raw);
            auto child = ItemPtr::adopt(raw);
            if (status != kKXNoError || !child)
                continue;
            if (child->type() == kExploreItemTypeFolder)
                queue.push_back(childKey);
            else
                items.append(child.detach());
        }
    }
    return status;
}

int setDefaultChildOrder(KXExploreService& service, KXExploreBaseItem* item)
{
    const QList<int> columns {KXExploreResultView::kColumnName};
    const KXExploreService::StringComparer comparer = service.stringComparer();
    QList<KXExploreBaseItem*> children;
    const auto releaseChildren = qScopeGuard([&children] {
        for (KXExploreBaseItem* child : children)
            child->Release();
    });
    std::vector<KXExploreKey> keys;
    KX_TRY(item->getChildren(keys));
    for (const KXExploreKey& key : keys) {
        KXExploreBaseItem* raw = nullptr;
        KX_TRY(service.readCopy(key, kExploreReadDefault, raw));
        if (raw)
            children.append(raw);
    }
    if (!children.isEmpty()) {
        const QMap<KXExploreKey, int> noOrder;
        KXExploreResultView::parallelSort(
            children.begin(), children.end(),
            [&](KXExploreBaseItem* a, KXExploreBaseItem* b) {
                return KXExploreResultView::itemComparerLessThan(a, b, columns, comparer, noOrder);
            },
            KXProcessGetNumProcessors());
        for (int index = 0; index < children.size(); ++index)
            KX_TRY(item->setChildOrder(children[index]->id(), index));
    }
    return kKXNoError;
}

int KXExploreService::makeDefaultOrderMap(KXExploreBaseItem* item)
{
    KX_REQUIRE(item, kKXErrBadParam);
    {
        // Held from the keys to the last order value, so that no reader sees a partial order.
        const KXExploreItemLocker locker(item);
        KX_TRY(setDefaultChildOrder(*this, item));
    }
    KX_TRY(update(item, kUpdateDefaultChildOrder, nullptr, QStringLiteral("makeDefaultOrderMap")));
    return kKXNoError;
}

int KXExploreService::makeAnalytics(KXExploreAnalytics& counts)
{
    counts = {};
    {
        const SharedLock lock(this);
        KX_REQUIRE(model(), kKXErrNoCatalogModel);
        std::vector<KXExploreKey> roots;
        KX_TRY(model()->getRootCatalogedFolders(roots, nullptr, nullptr));
        counts.rootFolderCount = static_cast<int>(roots.size());
    }
    std::vector<KXExploreKey> folders;
    KX_TRY(getCatalogedFolders(folders, nullptr, nullptr));
    counts.catalogedFolderCount = static_cast<int>(folders.size());
    int status = kKXNoError;
    for (const KXExploreKey& folder : folders) {
        std::vector<KXExploreKey> children;
        status = getChildren(folder, children, nullptr);
        if (status != kKXNoError)
            continue;
        for (const KXExploreKey& child : children)
            counts.catalogedPhotoCount += isKeyPhotoType(child) ? 1 : 0;
    }
    return status;
}

int KXExploreService::getOnlineSources(std::vector<QString>& guids)
{
    KXExploreServiceLog::write(2, QStringLiteral("getOnlineSources()"));
    KXExploreDataSourceController* controller = dataSourceController();
    if (!isRunning() || !controller)
        return kKXNoError;
    std::vector<KXQtPath> sources;
    controller->getOnlineSources(sources);
    for (KXQtPath source : sources) {
        source.setFolder(true);
        QString guid;
        KX_TRY(guidFromPath(source, guid));
        if (guid.isEmpty()) {
            KXExploreBaseItem* raw = nullptr;
            bool created = false;
            KX_TRY(discoverFolder(source, raw, created));
            if (const auto folder = ItemPtr::adopt(raw)) {
                const KXExploreItemLocker locker(folder.get());
                guid = folder->guid();
            }
        }
        guids.push_back(guid);
    }
    return kKXNoError;
}
