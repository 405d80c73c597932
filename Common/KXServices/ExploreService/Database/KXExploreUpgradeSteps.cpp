#include "Common/KXServices/ExploreService/Database/KXExploreUpgradeSteps.h"

#include "Common/KXServices/ExploreService/Database/KXExploreLevelDB.h"
#include "Common/KXServices/ExploreService/Database/KXExploreMetadataModel.h"
#include "Common/KXServices/ExploreService/Items/KXExploreBaseItem.h"
#include "Common/KXServices/ExploreService/Items/KXExploreItemLocker.h"
#include "Common/KXServices/ExploreService/Items/Metadata/KXExploreHierarchicalKeywordsModel.h"
#include "Common/KXServices/ExploreService/Items/Metadata/KXExploreMetadataProperties.h"
#include "Common/KXServices/ExploreService/Service/KXExploreService.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXLog.h"
#include "Platform/Core/KXProgress.h"

#include <QCoreApplication>
#include <QElapsedTimer>

namespace {

using ItemPtr = KXSharedPtrCpp<KXExploreBaseItem>;

int noted(int error)
{
    return error == kKXErrCancelled ? error : KX_LOGGED(error);
}

QString title(const char* text)
{
    return QCoreApplication::translate("KXExploreUpgrade", text);
}

/// Reads every item of the kinds, in key order.
int loadItems(const KXExploreUpgradeSteps::Context& context, std::initializer_list<ExploreItemType> types,
              std::vector<ItemPtr>& items)
{
    for (const ExploreItemType type : types) {
        KX_TRY(context.database->forEachItem(type, context.progress, [&items](ItemPtr item) {
            items.push_back(std::move(item));
            return kKXNoError;
        }));
    }
    return kKXNoError;
}

/// Fills the index of guids, which older catalogs lack.
int upgrade121(const KXExploreUpgradeSteps::Context& context)
{
    QElapsedTimer timer;
    timer.start();
    KXProgressDoProgressBeginStage(context.progress, 0, title("Loading Objects"), 0);
    std::vector<ItemPtr> items;
    int result = loadItems(context,
                           {kExploreItemTypeFolder, kExploreItemTypePhoto, kExploreItemTypeAlbum,
                            kExploreItemTypeVersion, kExploreItemTypeVideo},
                           items);
    int count = 0;
    if (result != kKXNoError) {
        noted(result);
    } else {
        KXProgressDoProgressBeginStage(context.progress, 1, title("Saving Indexes"), int64_t(items.size()));
        for (const ItemPtr& item : items) {
            const QString guid = item->guid();
            if (guid.isEmpty()) {
                continue;
            }
            // A write that fails fails the step, so that the next opening does it again.
            if (const int error = context.database->put(guid, item->id().value()); error != kKXNoError) {
                noted(error);
                if (result == kKXNoError) {
                    result = error;
                }
            }
            if (++count % 1000 == 0) {
                KXProgressDoProgressUpdateStage(context.progress, count);
            }
        }
    }
    KXLog("2018.1 DB Upgrade finished in %d ms. Updated %d objects.", int(timer.elapsed()), count);
    return result;
}

/// Moves the flat keywords into the keyword paths.
int upgrade135(const KXExploreUpgradeSteps::Context& context)
{
    QElapsedTimer timer;
    timer.start();
    const auto service = KXExploreService::sharedInstanceAddRef();
    KXExploreMetadataModel* metadata = service ? service->metadataModel() : nullptr;
    if (!metadata) {
        KXLog("2019.5 DB Upgrade finished in %d ms. Updated %d kewyords.", int(timer.elapsed()), 0);
        return KX_LOGGED(kKXErrNotReady);
    }
    const auto hierarchy
        = KXSharedPtrCpp<KXExploreHierarchicalKeywordsModel>::adopt(metadata->getHierarchicalKeywordsModelCopy());
    KXProgressDoProgressBeginStage(context.progress, 0, title("Upgrading Keywords"), 0);
    KXExploreTextSet::Texts keywords;
    int result = KXExploreMetadataModel::loadSet(context.database, KXExploreMetadataModel::kKeywordsRecord, keywords);
    if (result != kKXNoError) {
        noted(result);
        keywords.clear();
    } else {
        for (const QString& keyword : keywords) {
            hierarchy->add(keyword, true);
        }
        result = hierarchy->save(context.database);
    }
    KXLog("2019.5 DB Upgrade finished in %d ms. Updated %d kewyords.", int(timer.elapsed()), int(keywords.size()));
    return result;
}

QStringList normalized(const KXExploreHierarchicalKeywordsModel& hierarchy, const QStringList& keywords)
{
    QStringList list;
    for (const QString& keyword : keywords) {
        QString path;
        list.append(hierarchy.normalizeKeywordToMKL(keyword, path) ? path : keyword);
    }
    list.removeDuplicates();
    return list;
}

/// Gives every photo, version and video keywords that name the paths of the catalog.
int upgrade1351(const KXExploreUpgradeSteps::Context& context)
{
    QElapsedTimer timer;
    timer.start();
    const auto service = KXExploreService::sharedInstanceAddRef();
    KXExploreMetadataModel* metadata = service ? service->metadataModel() : nullptr;
    if (!metadata) {
        KXLog("2019.5.1 DB Upgrade finished in %d ms. Updated %d photos.", int(timer.elapsed()), 0);
        return KX_LOGGED(kKXErrNotReady);
    }
    const auto hierarchy
        = KXSharedPtrCpp<KXExploreHierarchicalKeywordsModel>::adopt(metadata->getHierarchicalKeywordsModelCopy());
    KXProgressDoProgressBeginStage(context.progress, 0, title("Loading Photos"), 0);
    std::vector<ItemPtr> items;
    int result = loadItems(context, {kExploreItemTypePhoto, kExploreItemTypeVersion, kExploreItemTypeVideo}, items);
    int count = 0;
    if (result != kKXNoError) {
        noted(result);
    } else {
        KXProgressDoProgressBeginStage(context.progress, 1, title("Updating Keywords"), int64_t(items.size()));
        for (const ItemPtr& item : items) {
            const auto record = KXSharedPtrCpp<KXExploreMetadataProperties>::adopt(item->metadataCopy());
            if (!record) {
                continue;
            }
            const KXExploreItemLocker locker(item);
            const QStringList keywords = record->keywords();
            const QStringList paths = record->hierarchicalKeywords();
            if (!keywords.isEmpty() && paths.isEmpty()) {
                const QStringList list = normalized(*hierarchy, keywords);
                record->setKeywords(list);
                record->setHierarchicalKeywords(list);
            } else if (!paths.isEmpty()) {
                record->setHierarchicalKeywords(normalized(*hierarchy, paths));
            } else {
                continue;
            }
            if (const int error = context.database->update(item); error != kKXNoError) {
                noted(error);
                if (result == kKXNoError) {
                    result = error;
                }
            }
            if (++count % 1000 == 0) {
                KXProgressDoProgressUpdateStage(context.progress, count);
            }
        }
    }
    KXLog("2019.5.1 DB Upgrade finished in %d ms. Updated %d photos.", int(timer.elapsed()), count);
    return result;
}

} // namespace

namespace KXExploreUpgradeSteps {

const std::vector<Step>& steps()
{
    static const std::vector<Step> table = {
        {3, 3, upgrade121},
        {4, 4, upgrade135},
        {6, 6, upgrade1351},
        {8, 7, [](const Context&) { return KX_NOT_BUILT("the path-derived keys of the 15.0.1 upgrade"); }},
        {8, 8, [](const Context&) { return KX_NOT_BUILT("the 15.1 upgrade"); }},
        {9, 9, [](const Context&) { return KX_NOT_BUILT("the 16.0.1 upgrade"); }},
        {10, 10, [](const Context&) { return KX_NOT_BUILT("the 17.5 upgrade"); }},
    };
    return table;
}

} // namespace KXExploreUpgradeSteps
