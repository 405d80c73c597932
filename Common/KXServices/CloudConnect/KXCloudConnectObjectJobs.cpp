#include "Common/KXServices/CloudConnect/KXCloudConnectObjectJobs.h"

#include "Common/KXServices/CloudConnect/IKXCloudPhotoBuilder.h"
#include "Common/KXServices/CloudConnect/KXCloudConnect.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectModel.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectService.h"
#include "Common/KXServices/ExploreService/Items/KXExploreBaseItem.h"
#include "Common/KXServices/ExploreService/Items/KXExploreItemLocker.h"
#include "Common/KXServices/ExploreService/Items/Metadata/KXExploreMetadataProperties.h"
#include "Common/KXServices/ExploreService/Service/KXExploreService.h"
#include "Common/KXServices/ExploreService/Vocabulary/KXExploreReadFlags.h"
#include "Common/Utilities/KXQtImageUtils.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Document/KXDoc.h"

#include <QJsonArray>
#include <QScopeGuard>

namespace {

int logged(int code)
{
    return code == kKXNoError || code == kKXErrCancelled ? code : KX_LOGGED(code);
}

/// The sync service's code for a request that it may take later; it never uses up a job's retries.
constexpr int kServerBusy = 1098;

bool takesBlurHash(int type)
{
    return type == kExploreItemTypePhoto || type == kExploreItemTypeVersion || type == kExploreItemTypeVideo;
}

} // namespace

// Storing objects.

KXCloudConnectStoreObjectsJob::KXCloudConnectStoreObjectsJob(KXCloudConnectController* controller)
    : KXCloudConnectStoreObjectsJob(kStoreObjects, controller)
{
}

KXCloudConnectStoreObjectsJob::KXCloudConnectStoreObjectsJob(KXCloudConnectJobType kind,
                                                             KXCloudConnectController* controller)
    : KXCloudConnectControllerJob(kind, controller)
{
    mRetryable = true;
}

std::vector<KXCloudConnectStoreObjectsJob::Entry> KXCloudConnectStoreObjectsJob::entriesLocked() const
{
    // The controller's change handling may leave hints in the payload, as records of their own, each with its GUID.
    std::map<QString, Entry> extras = mExtras;
    const bool allNew = payload["new"].toBool(false);
    for (const QJsonValue& value : payload["hints"].toArray()) {
        const QJsonObject record = value.toObject();
        const QString guid = record["guid"].toString();
        Entry& entry = extras.try_emplace(guid, Entry {guid, {}, false}).first->second;
        entry.isNew = entry.isNew || record["new"].toBool(false);
        if (const int code = record["hint"].toInt(); code != 0)
            entry.hints.push_back(
                {code, KXExploreKey::fromJson(record["hint_key"].toObject()), record["hint_guid"].toString()});
    }
    std::vector<Entry> entries;
    entries.reserve(size_t(mGuids.size()));
    for (const QString& guid : mGuids) {
        const auto extra = extras.find(guid);
        entries.push_back(extra == extras.end() ? Entry {guid, {}, false} : extra->second);
        entries.back().isNew = entries.back().isNew || allNew;
    }
    return entries;
}

bool KXCloudConnectStoreObjectsJob::computesBlurHashLocked() const
{
    return mComputeBlurHash || payload["computeBlurhash"].toBool(false);
}

void KXCloudConnectStoreObjectsJob::setEntriesLocked(const std::vector<Entry>& entries)
{
    mComputeBlurHash = computesBlurHashLocked();
    payload.remove("hints");
    payload.remove("new");
    payload.remove("computeBlurhash");
    mGuids.clear();
    mExtras.clear();
    for (const Entry& entry : entries) {
        mGuids.append(entry.guid);
        if ((!entry.hints.empty() || entry.isNew) && !mExtras.contains(entry.guid))
            mExtras.emplace(entry.guid, entry);
    }
}

std::vector<KXCloudConnectStoreObjectsJob::Entry> KXCloudConnectStoreObjectsJob::entries() const
{
    const std::lock_guard lock(mPayloadLock);
    return entriesLocked();
}

void KXCloudConnectStoreObjectsJob::setEntries(const std::vector<Entry>& entries)
{
    const std::lock_guard lock(mPayloadLock);
    setEntriesLocked(entries);
}

void KXCloudConnectStoreObjectsJob::setComputeBlurHash(bool compute)
{
    const std::lock_guard lock(mPayloadLock);
    mComputeBlurHash = compute;
}

bool KXCloudConnectStoreObjectsJob::computesBlurHash() const
{
    const std::lock_guard lock(mPayloadLock);
    return computesBlurHashLocked();
}

void KXCloudConnectStoreObjectsJob::setAnalogMetadata(bool analog)
{
    const std::lock_guard lock(mPayloadLock);
    mAnalogMetadata = analog;
}

bool KXCloudConnectStoreObjectsJob::addHints(const QString& guid, bool isNew,
                                             const std::vector<KXExploreServiceChangeHint>& hints)
{
    const std::lock_guard lock(mPayloadLock);
    // Hints that come while a run is under way go to a new job, since this one may have read its items already. A
    // job put back for a retry reads its items again, so it takes hints again.
    if (isRunning() || !mGuids.contains(guid))
        return false;
    Entry& entry = mExtras.try_emplace(guid, Entry {guid, {}, false}).first->second;
    if (isNew)
        entry.isNew = true;
    entry.hints.insert(entry.hints.end(), hints.begin(), hints.end());
    return true;
}

QString KXCloudConnectStoreObjectsJob::description() const
{
    const std::lock_guard lock(mPayloadLock);
    if (mGuids.size() == 1)
        return QString("Store Objects /// guid=%1").arg(mGuids.front());
    return QString("Store Objects /// count=%1").arg(mGuids.size());
}

bool KXCloudConnectStoreObjectsJob::matches(KXCloudConnectJobType kind, const QString& guid) const
{
    if (kind != kAny && kind != kStoreObjects)
        return false;
    const std::lock_guard lock(mPayloadLock);
    return guid.isEmpty() || mGuids.contains(guid);
}

bool KXCloudConnectStoreObjectsJob::removeGuid(const QString& guid)
{
    const std::lock_guard lock(mPayloadLock);
    if (!mGuids.removeOne(guid))
        return false;
    if (!mGuids.contains(guid))
        mExtras.erase(guid);
    return true;
}

KXCloudConnectControllerJob* KXCloudConnectStoreObjectsJob::clone() const
{
    auto* copy = new KXCloudConnectStoreObjectsJob(controller());
    const std::lock_guard lock(mPayloadLock);
    copy->setEntriesLocked(entriesLocked());
    copy->mAnalogMetadata = mAnalogMetadata;
    copy->mComputeBlurHash = computesBlurHashLocked();
    return copy;
}

int KXCloudConnectStoreObjectsJob::aggregate(const std::vector<KXCloudConnectControllerJob*>& jobs)
{
    const std::lock_guard lock(mPayloadLock);
    std::vector<Entry> combined;
    std::map<QString, size_t> at;
    bool analog = mAnalogMetadata;
    bool blurHash = computesBlurHashLocked();
    for (KXCloudConnectControllerJob* job : jobs) {
        auto* other = dynamic_cast<KXCloudConnectStoreObjectsJob*>(job);
        if (!other || other == this)
            continue;
        const std::lock_guard otherLock(other->mPayloadLock);
        for (Entry& entry : other->entriesLocked()) {
            if (const auto found = at.find(entry.guid); found != at.end()) {
                // The first entry keeps its new flag; the hints of all are sent.
                auto& hints = combined[found->second].hints;
                hints.insert(hints.end(), entry.hints.begin(), entry.hints.end());
                continue;
            }
            at.emplace(entry.guid, combined.size());
            combined.push_back(std::move(entry));
            analog = analog || other->mAnalogMetadata;
            blurHash = blurHash || other->computesBlurHashLocked();
        }
    }
    if (blurHash && combined.size() > size_t(kMaxMergedWithBlurHash))
        return kKXErrNothingMerged;
    if (combined.size() > size_t(kMaxMerged))
        return kKXErrNothingMerged;
    setEntriesLocked(combined);
    mAnalogMetadata = analog;
    mComputeBlurHash = blurHash;
    return kKXNoError;
}

QJsonObject KXCloudConnectStoreObjectsJob::toJson() const
{
    QJsonObject record = KXCloudConnectControllerJob::toJson();
    KXCloudConnect* facade = controller() ? controller()->facade() : nullptr;
    KXCloudConnectService* service = facade ? facade->cloudService() : nullptr;
    const std::lock_guard lock(mPayloadLock);
    QJsonArray guids;
    for (const Entry& entry : entriesLocked()) {
        QJsonObject object {{"guid", entry.guid}};
        // The hints take the wire form of the REST client, which knows the catalog's keys.
        if (service && !entry.hints.empty()) {
            QJsonObject hints;
            service->changeHintsToJson(entry.hints, hints);
            object["hints"] = hints;
        }
        if (entry.isNew)
            object["new"] = true;
        guids.append(object);
    }
    record["guids"] = guids;
    record["computeBlurhash"] = computesBlurHashLocked();
    return record;
}

void KXCloudConnectStoreObjectsJob::fromJson(const QJsonObject& record)
{
    KXCloudConnectControllerJob::fromJson(record);
    const std::lock_guard lock(mPayloadLock);
    std::vector<Entry> read;
    for (const QJsonValue& value : record["guids"].toArray()) {
        const QJsonObject object = value.toObject();
        Entry entry {object["guid"].toString(), {}, object["new"].toBool(false)};
        if (object.contains("hints"))
            KXCloudConnectService::changeHintsFromJson(object["hints"].toObject()["changes"].toArray(), entry.hints);
        read.push_back(std::move(entry));
    }
    setEntriesLocked(read);
    mComputeBlurHash = record["computeBlurhash"].toBool(false);
    mAnalogMetadata = false;
}

void KXCloudConnectStoreObjectsJob::completeAnalogMetadata(KXExploreService* catalog, KXExploreBaseItem* item)
{
    if (!catalog->isPhotoAnalog(item))
        return;
    if (KXExploreMetadataProperties* metadata = item->metadataCopy()) {
        metadata->Release();
        return;
    }
    KXQtPath path;
    if (const int error = catalog->makePhotoPath(item->id(), 0, path); error != kKXNoError) {
        logged(error);
        return;
    }
    const auto url = KXAdoptC(path.createCFUrl());
    logged(catalog->extractFileMetadata(item->id(), url.get(), 0, nullptr));
}

int KXCloudConnectStoreObjectsJob::computeBlurHash(KXCloudConnect& facade, KXExploreBaseItem* item)
{
    KXExploreService* catalog = facade.catalog();
    if (!catalog || !KXExploreService::sRunning || KXExploreService::sAboutToShutdown)
        return kKXErrNotReady;
    const KXCloudPhotoBuilderPtr builder(facade.createPhotoBuilder());
    IKXCloudPhotoBuilder* builders = IKXCloudPhotoBuilder::instance();
    KX_REQUIRE(builder && builders, kKXErrMemory);
    __KXDoc* loaded = nullptr;
    if (const int error = builders->loadPreviews(
            builder.get(), item->id(), {kBlurHashPreviewWidth, kBlurHashPreviewHeight}, loaded, progress(), 0);
        error != kKXNoError)
        return logged(error);
    const auto doc = KXSharedPtrC<__KXDoc>::adopt(loaded);
    if (!doc)
        return kKXNoError;
    __KXImage* preview = KXDocGetBestPreview(doc.get());
    if (!preview)
        return kKXNoError;
    int componentsX = 0;
    int componentsY = 0;
    KXQtImageUtils::estimateBlurHashComponents(KXImageGetBounds(preview), componentsX, componentsY);
    QString blurHash;
    if (const int error
        = KXQtImageUtils::createBlurHash(preview, KXDocGetColorProfile(doc.get()), componentsX, componentsY, blurHash);
        error != kKXNoError)
        return logged(error);
    if (blurHash.isEmpty())
        return kKXNoError;
    {
        const KXExploreItemLocker lock(item);
        item->setBlurhash(blurHash);
    }
    return logged(catalog->update(item, 0, QString()));
}

int KXCloudConnectStoreObjectsJob::execute()
{
    KXCloudConnect& facade = *mFacade;
    KXExploreService* catalog = facade.catalog();
    KX_REQUIRE(catalog, kKXErrNotReady);
    const std::lock_guard lock(mPayloadLock);
    std::vector<KXSharedPtrCpp<KXExploreBaseItem>> copies;
    std::map<QString, std::vector<KXExploreServiceChangeHint>> hints;
    int result = kKXNoError;
    for (const Entry& entry : entriesLocked()) {
        if (cancelled()) {
            result = kKXErrCancelled;
            copies.clear();
            break;
        }
        KXExploreBaseItem* raw = nullptr;
        if (const int error = catalog->readCopy(entry.guid, kExploreReadNoServer, raw); error != kKXNoError)
            result = logged(error);
        const auto item = KXSharedPtrCpp<KXExploreBaseItem>::adopt(raw);
        if (!item)
            continue;
        if (mAnalogMetadata)
            completeAnalogMetadata(catalog, item.get());
        // Another client's photo keeps the BlurHash text its own client gave it.
        if (!item->isCloudConnectObject() && computesBlurHashLocked() && takesBlurHash(item->type())) {
            QString blurHash;
            {
                const KXExploreItemLocker itemLock(item.get());
                blurHash = item->blurhash();
            }
            if (blurHash.isEmpty())
                computeBlurHash(facade, item.get());
        }
        KXExploreBaseItem* copied = nullptr;
        if (const int error = item->createCopy(copied); error != kKXNoError)
            result = logged(error);
        auto copy = KXSharedPtrCpp<KXExploreBaseItem>::adopt(copied);
        if (!copy)
            continue;
        if (entry.isNew)
            copy->setCloudConnectNew(true);
        hints[copy->guid()] = entry.hints;
        copies.push_back(std::move(copy));
    }
    if (!copies.empty()) {
        std::vector<KXExploreBaseItem*> items;
        for (const auto& copy : copies)
            items.push_back(copy.get());
        result = logged(facade.storeObjects(items, hints, true, progress()));
    }
    for (const auto& copy : copies)
        copy->setCloudConnectNew(false);
    return result;
}

// Deleting objects.

KXCloudConnectDeleteObjectsJob::KXCloudConnectDeleteObjectsJob(KXCloudConnectController* controller)
    : KXCloudConnectDeleteObjectsJob(kDeleteObjects, controller)
{
}

KXCloudConnectDeleteObjectsJob::KXCloudConnectDeleteObjectsJob(KXCloudConnectJobType kind,
                                                               KXCloudConnectController* controller)
    : KXCloudConnectControllerJob(kind, controller)
{
    mRetryable = true;
}

std::vector<KXExploreKey> KXCloudConnectDeleteObjectsJob::keys() const
{
    // The queue operations give each GUID its type, or one type for all.
    const QJsonArray types = payload["objectTypes"].toArray();
    std::vector<KXExploreKey> keys;
    for (qsizetype index = 0; index < mGuids.size(); ++index) {
        const int type = index < types.size() ? types[index].toInt() : payload["objectType"].toInt();
        keys.push_back(KXCloudConnectModel::makeGuidKey(mGuids[index], type));
    }
    return keys;
}

void KXCloudConnectDeleteObjectsJob::setKeys(const std::vector<KXExploreKey>& keys)
{
    mGuids.clear();
    QJsonArray types;
    for (const KXExploreKey& key : keys) {
        mGuids.append(QString::fromStdString(key.value()));
        types.append(int(key.itemType()));
    }
    payload["objectTypes"] = types;
    payload["objectType"] = types.isEmpty() ? 0 : types.first().toInt();
}

bool KXCloudConnectDeleteObjectsJob::sendsMessages() const
{
    return payload["send_messags"].toBool(true);
}

void KXCloudConnectDeleteObjectsJob::setSendMessages(bool send)
{
    payload["send_messags"] = send;
    if (!send)
        setAggregatable(false);
}

QString KXCloudConnectDeleteObjectsJob::description() const
{
    if (mGuids.size() == 1)
        return QString("Delete Objects /// guid=%1").arg(keys().front().show());
    return QString("Delete Objects /// count=%1").arg(mGuids.size());
}

bool KXCloudConnectDeleteObjectsJob::matches(KXCloudConnectJobType kind, const QString& guid) const
{
    return (kind == kAny || kind == kDeleteObjects) && mGuids.contains(guid);
}

KXCloudConnectControllerJob* KXCloudConnectDeleteObjectsJob::clone() const
{
    auto* copy = new KXCloudConnectDeleteObjectsJob(controller());
    copy->setKeys(keys());
    copy->setSendMessages(sendsMessages());
    return copy;
}

int KXCloudConnectDeleteObjectsJob::aggregate(const std::vector<KXCloudConnectControllerJob*>& jobs)
{
    std::vector<KXExploreKey> all;
    for (const KXCloudConnectControllerJob* job : jobs) {
        if (const auto* other = dynamic_cast<const KXCloudConnectDeleteObjectsJob*>(job); other && other != this) {
            const std::vector<KXExploreKey> theirs = other->keys();
            all.insert(all.end(), theirs.begin(), theirs.end());
        }
    }
    setKeys(all);
    return kKXNoError;
}

QJsonObject KXCloudConnectDeleteObjectsJob::toJson() const
{
    QJsonObject record = KXCloudConnectControllerJob::toJson();
    QJsonArray guids;
    for (const KXExploreKey& key : keys()) {
        if (key.isValid())
            guids.append(key.toJsonObject());
    }
    // The keys and the switch are the record's own keys, once.
    record.remove("payload");
    record["guids"] = guids;
    record["send_messags"] = sendsMessages();
    return record;
}

void KXCloudConnectDeleteObjectsJob::fromJson(const QJsonObject& record)
{
    KXCloudConnectControllerJob::fromJson(record);
    if (record.contains("send_messags"))
        setSendMessages(record["send_messags"].toBool(false));
    std::vector<KXExploreKey> read;
    for (const QJsonValue& value : record["guids"].toArray()) {
        if (const KXExploreKey key = KXExploreKey::fromJson(value.toObject()); key.isValid())
            read.push_back(key);
    }
    setKeys(read);
}

int KXCloudConnectDeleteObjectsJob::execute()
{
    KXCloudConnect& facade = *mFacade;
    KXCloudConnectService* service = facade.cloudService();
    KX_REQUIRE(service, kKXErrNotReady);
    const std::vector<KXExploreKey> removed = keys();
    if (removed.empty())
        return kKXNoError;
    // The server tells the other clients of the removals when the job sends messages.
    const int result = service->removeObjects(removed, sendsMessages(), progress());
    if (result == kKXErrNotFoundOnServer) {
        setRetryable(false);
        return result;
    }
    return logged(result);
}

// Storing messages.

KXCloudConnectStoreMessagesJob::KXCloudConnectStoreMessagesJob(KXCloudConnectController* controller)
    : KXCloudConnectStoreMessagesJob(kStoreMessages, controller)
{
}

KXCloudConnectStoreMessagesJob::KXCloudConnectStoreMessagesJob(KXCloudConnectJobType kind,
                                                               KXCloudConnectController* controller)
    : KXCloudConnectControllerJob(kind, controller)
{
    mRetryable = true;
    mMaxRetries = kMaxRetries;
}

QString KXCloudConnectStoreMessagesJob::description() const
{
    const QJsonArray messages = payload["changes"].toArray();
    if (messages.size() == 1) {
        const QJsonObject message = messages.first().toObject();
        return QString("Store Messages /// type=%1 guid=%2")
            .arg(message["type"].toInt())
            .arg(message["guid"].toString());
    }
    return QString("Store Messages /// count=%1").arg(messages.size());
}

int KXCloudConnectStoreMessagesJob::aggregate(const std::vector<KXCloudConnectControllerJob*>& jobs)
{
    QJsonArray messages = payload["changes"].toArray();
    for (const KXCloudConnectControllerJob* job : jobs) {
        if (job == this || job->kind() != kStoreMessages)
            continue;
        for (const QJsonValue& message : job->payload["changes"].toArray())
            messages.append(message);
    }
    payload["changes"] = messages;
    return kKXNoError;
}

QJsonObject KXCloudConnectStoreMessagesJob::toJson() const
{
    const QJsonArray messages = payload["changes"].toArray();
    if (messages.isEmpty())
        return {};
    QJsonObject record = KXCloudConnectControllerJob::toJson();
    // The messages are the record's "messages", once.
    record.remove("payload");
    record["messages"] = messages;
    return record;
}

void KXCloudConnectStoreMessagesJob::fromJson(const QJsonObject& record)
{
    KXCloudConnectControllerJob::fromJson(record);
    if (record.contains("messages"))
        payload["changes"] = record["messages"].toArray();
}

int KXCloudConnectStoreMessagesJob::execute()
{
    KXCloudConnect& facade = *mFacade;
    KX_REQUIRE(facade.cloudService(), kKXErrNotReady);
    std::vector<KXCloudConnectChange> changes;
    facade.cloudService()->changesFromJson(payload["changes"].toArray(), changes);
    if (changes.empty())
        return kKXNoError;
    const int result = facade.storeMessages(changes, true);
    if (result == kServerBusy)
        ++mMaxRetries;
    return logged(result);
}
