/*
 * Removes items from the catalog and sees that cloud sync learns of it. `remove` sends cloud keys
 * straight to the sync and others to `removeImpl`, which collects the affected items, takes them
 * out of the model and the smart albums, marks them deleted and announces them. While no sync is
 * attached, removals of synced items are kept as JSON records in the catalog's store;
 * `pendingSyncRemovals` reads them back and `forgetSyncRemovals` drops them once they are dealt
 * with.
 */
#include "Common/KXServices/CloudConnect/IKXCloudConnect.h"
#include "Common/KXServices/ExploreService/Database/KXExploreDatabaseKeys.h"
#include "Common/KXServices/ExploreService/Database/KXExploreModel.h"
#include "Common/KXServices/ExploreService/Items/KXExploreFolder.h"
#include "Common/KXServices/ExploreService/Items/KXExploreItemLocker.h"
#include "Common/KXServices/ExploreService/Items/KXExploreVersion.h"
#include "Common/KXServices/ExploreService/Search/KXExplorePrivateUtils.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSmartAlbum2.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSmartAlbumModel.h"
#include "Common/KXServices/ExploreService/Service/KXExploreCatalogWatcherController.h"
#include "Common/KXServices/ExploreService/Service/KXExploreService.h"
#include "Common/KXServices/ExploreService/Service/KXExploreServiceSession.h"
#include "Common/KXServices/ExploreService/Vocabulary/IKXExploreOperations.h"
#include "Common/KXServices/ExploreService/Vocabulary/KXExploreServiceErrors.h"
#include "Platform/Core/KXErrors.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

using Utils = KXExplorePrivateUtils;

// Logs a failure and passes the status through, so it can wrap a returned value or stand alone
// where a failed step must not stop the work.
int noted(int status)
{
    return status == kKXNoError ? status : KX_LOGGED(status);
}

void info(const QString& message)
{
    if (*Utils::logLevel() >= 3)
        KXQtLog::write(Utils::logParams(), message);
}

/// The message that announces a removed item. The caller holds the item's lock.
KXExploreServiceChange removal(const KXExploreBaseItem* item, const QString& reason)
{
    KXExploreServiceChange change;
    change.message = kExploreChangeRemove;
    change.itemType = item->type();
    change.key = item->id();
    change.guid = item->guid();
    change.path = item->path();
    change.reason = reason;
    // Only a version fills `text`; for other items it keeps its default.
    if (const auto* version = dynamic_cast<const KXExploreVersion*>(item))
        change.text = version->original();
    change.cloudSynced = item->getCloudConnect() == kKXCloudConnectStateSynced;
    return change;
}

// Each record's key is this prefix followed by the item's guid, which lets all of them be fetched
// by prefix and a single one be removed by guid.
const QString kSyncRemovalPrefix = QString::fromUtf8(KXExploreDatabaseKeys::kSyncRemovalPrefix);

/// Whether the sync must hear of the removal: the item was this catalog's own and had been synced.
bool concernsSync(const KXExploreServiceChange& change)
{
    return change.cloudSynced && change.key.origin() != KXExploreKey::kOriginCloudConnect;
}

// The counterpart of `fromJson`: a field name changed in one must change in both, and records
// already stored still use the old name. The reason is not kept.
QByteArray toJson(const KXExploreServiceChange& change)
{
    const QJsonObject record {{"type", int(change.itemType)},
                              {"key", change.key.toJsonObject()},
                              {"guid", change.guid},
                              {"path", change.path.toString()},
                              {"text", change.text}};
    return QJsonDocument(record).toJson(QJsonDocument::Compact);
}

KXExploreServiceChange fromJson(const QJsonObject& record)
{
    KXExploreServiceChange change;
    change.message = kExploreChangeRemove;
    change.itemType = ExploreItemType(record["type"].toInt());
    change.key = KXExploreKey::fromJson(record["key"].toObject());
    change.guid = record["guid"].toString();
    change.path = KXQtPath(record["path"].toString());
    change.text = record["text"].toString();
    // Not stored, because only changes that pass `concernsSync` are written, and those are synced
    // by definition.
    change.cloudSynced = true;
    return change;
}

} // namespace

int KXExploreService::pendingSyncRemovals(std::vector<KXExploreServiceChange>& removals)
{
    removals.clear();
    const SharedLock serviceLock(this);
    KXExploreModel* catalog = model();
    KX_REQUIRE(catalog && catalog->store(), kKXErrNoCatalogModel);
    std::vector<QByteArray> records;
    KX_TRY(noted(catalog->store()->getByPrefix(kSyncRemovalPrefix, records)));
    for (const QByteArray& record : records) {
        KXExploreServiceChange change = fromJson(QJsonDocument::fromJson(record).object());
        // A record that is not valid JSON parses to an empty object and so has an empty guid; it
        // is passed over and does not fail the whole list.
        if (!change.guid.isEmpty())
            removals.push_back(std::move(change));
    }
    return kKXNoError;
}

// Stops at the first record that cannot be removed. Those before it are gone, and the rest stay
// pending and will be listed again.
int KXExploreService::forgetSyncRemovals(const std::vector<QString>& guids)
{
    const SharedLock serviceLock(this);
    KXExploreModel* catalog = model();
    KX_REQUIRE(catalog && catalog->store(), kKXErrNoCatalogModel);
    for (const QString& guid : guids)
        KX_TRY(noted(catalog->store()->remove(kSyncRemovalPrefix + guid)));
    return kKXNoError;
}

int KXExploreService::remove(const KXExploreKey& key, const QString& reason, bool flag,
                             KXExploreServiceSession* session)
{
    KX_REQUIRE(key.isValid(), kKXErrBadParam);
    const SharedLock serviceLock(this);
    KX_REQUIRE(model(), kKXErrNoCatalogModel);
    if (key.origin() == KXExploreKey::kOriginCloudConnect) {
        IKXCloudConnect* cloud = cloudConnect();
        // A cloud key cannot be removed without the sync, so its absence is an error here and not
        // a reason to try the catalog.
        KX_REQUIRE(cloud, kKXErrNoSyncFacade);
        return noted(cloud->remove({key}, flag, true, reason, true));
    }
    return noted(removeImpl(key, reason, flag, session));
}

// Relies on the caller having checked that a catalog is open, as `remove` does. The lock is taken
// again under the one `remove` holds.
int KXExploreService::removeImpl(const KXExploreKey& key, const QString& reason, bool flag,
                                 KXExploreServiceSession* session)
{
    const auto facade = KXAdopt(createOpsInterface());
    const SharedLock serviceLock(this);
    const QString bounds = QStringLiteral("KXExploreService[INFO]::remove(%1, %2)").arg(key.show()).arg(int(flag));
    info(bounds + QStringLiteral(" START"));

    std::vector<KXExploreBaseItem*> collected;
    const int collecting = Utils::removeImpl(key, reason, flag, facade.get(), collected);
    std::vector<KXSharedPtrCpp<KXExploreBaseItem>> items;
    items.reserve(collected.size());
    // The collected references are adopted before the status is checked, so they are released even
    // when collecting failed part-way.
    for (KXExploreBaseItem* item : collected)
        items.push_back(KXAdopt(item));
    // Returns before the END message, so a START without an END in the log points to a failed
    // collection.
    KX_TRY(collecting);

    // Roots stop being cataloged before any item leaves the model. A failure here is logged and
    // the removal goes on.
    for (const auto& item : items) {
        const auto* folder = dynamic_cast<const KXExploreFolder*>(item.get());
        if (folder && folder->catalogRoot())
            noted(stopCatalogingRemovedRoot(folder->id()));
    }

    KXExploreModel* catalog = model();
    KXExploreSmartAlbumModel* smartAlbums = smartAlbumModel();
    std::vector<KXExploreServiceChange> changes;
    int status = kKXNoError;
    for (const auto& item : items) {
        // A copy taken before the removal, since the smart albums are asked to drop the same key
        // afterwards.
        const KXExploreKey itemKey = item->id();
        info(QStringLiteral("KXExploreService[INFO]::remove(%1, %2) Removing %3 from model\n")
                 .arg(key.show())
                 .arg(int(flag))
                 .arg(itemKey.show()));
        if (item->type() == kExploreItemTypeSmartAlbum2 && smartAlbums)
            noted(smartAlbums->removeSmartAlbum(static_cast<KXExploreSmartAlbum2*>(item.get())));
        if (item->isCloudConnectObject()) {
            // A cloud item is cloud sync's to remove, asked with the key the removal was given; without sync it
            // stays where it is.
            IKXCloudConnect* cloud = cloudConnect();
            status = cloud ? cloud->remove({key}, flag, true, QString(), true) : kKXErrNoSyncFacade;
        } else {
            status = catalog->remove(item.get(), session);
        }
        // Membership is cleared only after the item itself has gone, so a failed removal leaves
        // its smart albums as they were.
        if (status == kKXNoError && smartAlbums)
            status = smartAlbums->removeMember(itemKey);
        if (status != kKXNoError) {
            noted(status);
            // Nothing is rolled back. If the second of three items fails, the first stays removed,
            // the third is not touched, and the second's status is returned.
            break;
        }
        // Covers both flag changes and the reading of the item in `removal`, and ends with this
        // pass of the loop.
        const KXExploreItemLocker locker(item.get());
        item->setRecorded(false);
        item->setDeleted(true);
        changes.push_back(removal(item.get(), reason));
    }
    // A removal that fails part-way announces nothing, not even what already left the model.
    if (status == kKXNoError && !changes.empty())
        sendMessages(changes, false);
    // With no sync attached, nobody hears the announcement of a synced item's removal: the store keeps it for the
    // sync's next start, or the sync would find the item missing here and bring it back.
    if (!cloudConnect() && catalog->store()) {
        // Not tied to `status`: after a partial failure, the items that did leave the model still
        // get their records. A record that cannot be written is logged and does not change the
        // result.
        for (const KXExploreServiceChange& change : changes) {
            if (concernsSync(change))
                noted(catalog->store()->put(kSyncRemovalPrefix + change.guid, toJson(change)));
        }
    }
    info(bounds + QStringLiteral(" END\n"));
    return status;
}

// A null `photo` and an item that is no photo both answer `kKXErrBadParam`, as the cast gives null
// for either.
int KXExploreService::removePhotoVersions(KXExploreBaseItem* photo, const QString& reason)
{
    auto* original = dynamic_cast<KXExplorePhoto*>(photo);
    KX_REQUIRE(original, kKXErrBadParam);
    const auto facade = KXAdopt(createOpsInterface());
    return noted(Utils::removePhotoVersions(original, reason, facade.get()));
}

int KXExploreService::stopCatalogingRemovedRoot(const KXExploreKey& root)
{
    KXExploreCatalogWatcherController* controller = catalogWatcherController();
    // Without a controller there is nothing to stop, which counts as success.
    return controller ? controller->removeCatalog(root) : kKXNoError;
}
