/*
 * Carries local changes to the cloud as three kinds of controller job: storing items, removing
 * them and sending change messages. Each job holds its payload, can take over the payload of other
 * jobs of its kind through `aggregate`, goes to a JSON record and back so that it can be kept
 * between runs, and does its work in `execute` through the facade. The store job keeps only GUIDs
 * and hints and reads the items from the catalog when it runs, so it sends their state at that
 * time. It is also the one that locks its payload, as hints may be added while it waits.
 */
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

#include <algorithm>

namespace {

// Hands the code back, so a call can be wrapped in place. A cancel passes without a log entry
// because it is no failure.
int logged(int code)
{
    return code == kKXNoError || code == kKXErrCancelled ? code : KX_LOGGED(code);
}

/// The sync service's code for a request that it may take later; it never uses up a job's retries.
constexpr int kServerBusy = 1098;

// The item types that can be given a BlurHash; `execute` asks for none for the others, such as
// folders and albums.
bool takesBlurHash(int type)
{
    return type == kExploreItemTypePhoto || type == kExploreItemTypeVersion || type == kExploreItemTypeVideo;
}

/// The REST client that gives a job's record its wire forms: the facade's, else one of no catalog, which writes GUID
/// and cloud keys as the facade's does and a catalog key it can't look up as the empty key.
KXSharedPtrCpp<KXCloudConnectService> wireWriter(const KXCloudConnectControllerJob& job)
{
    KXCloudConnect* facade = job.controller() ? job.controller()->facade() : nullptr;
    // The facade keeps its own reference, so one is added here; both branches then return a
    // pointer that holds the service for as long as the caller uses it.
    if (KXCloudConnectService* service = facade ? facade->cloudService() : nullptr)
        return KXRetain(service);
    return KXMakeShared<KXCloudConnectService>(nullptr, nullptr);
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

std::vector<KXCloudConnectStoreObjectsJob::Entry> KXCloudConnectStoreObjectsJob::entries() const
{
    // The caller gets a copy made under the lock and can walk it while other threads change the
    // job.
    const std::lock_guard lock(mPayloadLock);
    return mEntries;
}

void KXCloudConnectStoreObjectsJob::setEntries(const std::vector<Entry>& entries)
{
    const std::lock_guard lock(mPayloadLock);
    mEntries = entries;
}

void KXCloudConnectStoreObjectsJob::setComputeBlurHash(bool compute)
{
    const std::lock_guard lock(mPayloadLock);
    mComputeBlurHash = compute;
}

bool KXCloudConnectStoreObjectsJob::computesBlurHash() const
{
    const std::lock_guard lock(mPayloadLock);
    return mComputeBlurHash;
}

void KXCloudConnectStoreObjectsJob::setAnalogMetadata(bool analog)
{
    const std::lock_guard lock(mPayloadLock);
    mAnalogMetadata = analog;
}

// Adds hints to the entry that already waits for this GUID. False means that nothing was taken,
// because the job is running or has no such entry, and the caller has to put the hints in another
// job.
bool KXCloudConnectStoreObjectsJob::addHints(const QString& guid, bool isNew,
                                             const std::vector<KXExploreServiceChangeHint>& hints)
{
    const std::lock_guard lock(mPayloadLock);
    // Hints that come while a run is under way go to a new job, since this one may have read its items already. A
    // job put back for a retry reads its items again, so it takes hints again.
    if (isRunning())
        return false;
    const auto entry
        = std::find_if(mEntries.begin(), mEntries.end(), [&](const Entry& each) { return each.guid == guid; });
    if (entry == mEntries.end())
        return false;
    // The flag is only raised here: a later change to an item that the cloud doesn't have yet must
    // not make it look known.
    if (isNew)
        entry->isNew = true;
    entry->hints.insert(entry->hints.end(), hints.begin(), hints.end());
    return true;
}

QString KXCloudConnectStoreObjectsJob::description() const
{
    const std::lock_guard lock(mPayloadLock);
    if (mEntries.size() == 1)
        return QString("Store Objects /// guid=%1").arg(mEntries.front().guid);
    return QString("Store Objects /// count=%1").arg(mEntries.size());
}

bool KXCloudConnectStoreObjectsJob::matches(KXCloudConnectJobType kind, const QString& guid) const
{
    if (kind != kAny && kind != kStoreObjects)
        return false;
    const std::lock_guard lock(mPayloadLock);
    return std::any_of(mEntries.begin(), mEntries.end(), [&](const Entry& entry) { return entry.guid == guid; });
}

// Takes the item out of the job. A job left without entries is still valid: its `execute` finds
// nothing to send and returns 0.
bool KXCloudConnectStoreObjectsJob::removeGuid(const QString& guid)
{
    const std::lock_guard lock(mPayloadLock);
    const auto entry
        = std::find_if(mEntries.begin(), mEntries.end(), [&](const Entry& each) { return each.guid == guid; });
    if (entry == mEntries.end())
        return false;
    mEntries.erase(entry);
    return true;
}

KXCloudConnectControllerJob* KXCloudConnectStoreObjectsJob::clone() const
{
    // Only the payload and its two flags are carried over here. The source alone is locked, since
    // no other thread knows the copy yet.
    auto* copy = new KXCloudConnectStoreObjectsJob(controller());
    const std::lock_guard lock(mPayloadLock);
    copy->mEntries = mEntries;
    copy->mAnalogMetadata = mAnalogMetadata;
    copy->mComputeBlurHash = mComputeBlurHash;
    return copy;
}

// Merges the entries of several jobs, one entry for each GUID. Jobs with {g1, g2} and {g2, g3}
// give g1, g2, g3, where g2 has the first job's hints followed by the second's. The result is
// built aside and moved in only after the size checks, so a refused merge leaves this job as it
// was.
int KXCloudConnectStoreObjectsJob::aggregate(const std::vector<KXCloudConnectControllerJob*>& jobs)
{
    const std::lock_guard lock(mPayloadLock);
    std::vector<Entry> combined;
    std::map<QString, size_t> at;
    bool analog = mAnalogMetadata;
    bool blurHash = mComputeBlurHash;
    for (KXCloudConnectControllerJob* job : jobs) {
        // Only a job of this kind has entries to take.
        auto* other = dynamic_cast<KXCloudConnectStoreObjectsJob*>(job);
        if (!other)
            continue;
        const std::lock_guard otherLock(other->mPayloadLock);
        for (const Entry& entry : other->mEntries) {
            if (const auto found = at.find(entry.guid); found != at.end()) {
                // The first entry keeps its new flag; the hints of all are sent.
                auto& hints = combined[found->second].hints;
                hints.insert(hints.end(), entry.hints.begin(), entry.hints.end());
                continue;
            }
            // The map holds positions rather than pointers, because `combined` may move its
            // entries as it grows.
            at.emplace(entry.guid, combined.size());
            combined.push_back(entry);
            analog = analog || other->mAnalogMetadata;
            blurHash = blurHash || other->mComputeBlurHash;
        }
    }
    // The limits count different GUIDs, as repeats are folded in by now: jobs of 3 and 2 entries
    // that share one GUID count as 4. A merge that comes to exactly the limit is still accepted.
    if (blurHash && combined.size() > size_t(kMaxMergedWithBlurHash))
        return kKXErrNothingMerged;
    if (combined.size() > size_t(kMaxMerged))
        return kKXErrNothingMerged;
    mEntries = std::move(combined);
    mAnalogMetadata = analog;
    mComputeBlurHash = blurHash;
    return kKXNoError;
}

QJsonObject KXCloudConnectStoreObjectsJob::toJson() const
{
    QJsonObject record = KXCloudConnectControllerJob::toJson();
    const std::lock_guard lock(mPayloadLock);
    KXSharedPtrCpp<KXCloudConnectService> service;
    QJsonArray guids;
    for (const Entry& entry : mEntries) {
        QJsonObject object {{"guid", entry.guid}};
        // The writer is looked up at the first entry with hints and reused for the rest, so a job
        // without hints needs none. "hints" and "new" are written only when they say something;
        // `fromJson` reads their absence as no hints and not new.
        if (!entry.hints.empty()) {
            if (!service)
                service = wireWriter(*this);
            QJsonObject hints;
            service->changeHintsToJson(entry.hints, hints);
            object["hints"] = hints;
        }
        if (entry.isNew)
            object["new"] = true;
        guids.append(object);
    }
    record["guids"] = guids;
    record["computeBlurhash"] = mComputeBlurHash;
    return record;
}

void KXCloudConnectStoreObjectsJob::fromJson(const QJsonObject& record)
{
    KXCloudConnectControllerJob::fromJson(record);
    const std::lock_guard lock(mPayloadLock);
    // Entries from before are dropped, so the job holds what the record says and nothing else.
    mEntries.clear();
    for (const QJsonValue& value : record["guids"].toArray()) {
        const QJsonObject object = value.toObject();
        Entry entry {object["guid"].toString(), {}, object["new"].toBool(false)};
        if (object.contains("hints"))
            KXCloudConnectService::changeHintsFromJson(object["hints"].toObject()["changes"].toArray(), entry.hints);
        mEntries.push_back(std::move(entry));
    }
    mComputeBlurHash = record["computeBlurhash"].toBool(false);
    // The record doesn't carry this flag, so a job that is read back starts with it off.
    mAnalogMetadata = false;
}

// Fills in the file metadata of an analog photo that has none, before the item is copied for
// sending. Failures are only logged, and the item is sent without it.
void KXCloudConnectStoreObjectsJob::completeAnalogMetadata(KXExploreService* catalog, KXExploreBaseItem* item)
{
    if (!catalog->isPhotoAnalog(item))
        return;
    // Only the presence of metadata matters here, so the reference that the call gave is released
    // at once.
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

// Makes the BlurHash from a small preview and saves it with the catalog's item. An item without a
// preview, or whose hash comes out empty, is no error: it keeps its empty text and a later run may
// try again.
int KXCloudConnectStoreObjectsJob::computeBlurHash(KXCloudConnect& facade, KXExploreBaseItem* item)
{
    KXExploreService* catalog = facade.catalog();
    // Loading previews needs a running catalog service, so no work is begun once a shutdown is
    // near.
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
    // The numbers of components follow from the preview's bounds, so that the hash suits the
    // picture's shape.
    KXQtImageUtils::estimateBlurHashComponents(KXImageGetBounds(preview), componentsX, componentsY);
    QString blurHash;
    if (const int error
        = KXQtImageUtils::createBlurHash(preview, KXDocGetColorProfile(doc.get()), componentsX, componentsY, blurHash);
        error != kKXNoError)
        return logged(error);
    if (blurHash.isEmpty())
        return kKXNoError;
    {
        // The lock covers just the change of the text and ends with this block, before the catalog
        // is asked to store the item.
        const KXExploreItemLocker lock(item);
        item->setBlurhash(blurHash);
    }
    // Once the text is saved, `execute` finds it on later runs and doesn't compute it again.
    return logged(catalog->update(item, 0, QString()));
}

// Reads each entry's item from the catalog, completes it where the job asks for that, and sends
// copies of all of them in one call. An entry that can't be read or copied is left out and doesn't
// hold back the others.
int KXCloudConnectStoreObjectsJob::execute()
{
    KXCloudConnect& facade = *mFacade;
    KXExploreService* catalog = facade.catalog();
    // Held until the run ends, so the entries can't change under the loop; another thread's
    // `removeGuid` or `setEntries` waits that long.
    const std::lock_guard lock(mPayloadLock);
    std::vector<KXSharedPtrCpp<KXExploreBaseItem>> copies;
    std::map<QString, std::vector<KXExploreServiceChangeHint>> hints;
    int result = kKXNoError;
    for (const Entry& entry : mEntries) {
        if (cancelled()) {
            result = kKXErrCancelled;
            // Without copies the sending below is skipped, so a cancel during the gathering sends
            // nothing, not even the items already read.
            copies.clear();
            break;
        }
        // A job that a run with a catalog stored may be read back by a sync started without one: nothing can be read,
        // and the job waits for a run that has the catalog.
        if (!catalog) {
            result = kKXErrNotReady;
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
        if (!item->isCloudConnectObject() && mComputeBlurHash && takesBlurHash(item->type())) {
            QString blurHash;
            {
                // The lock is let go before `computeBlurHash`, which takes it itself when it sets
                // the text.
                const KXExploreItemLocker itemLock(item.get());
                blurHash = item->blurhash();
            }
            // A failure here is logged and doesn't stop the item, which then goes without a
            // BlurHash.
            if (blurHash.isEmpty())
                logged(computeBlurHash(facade, item.get()));
        }
        // The copy is taken after the steps above so that it has their results. It also lets the
        // new flag be set for sending without touching the catalog's item.
        KXExploreBaseItem* copied = nullptr;
        if (const int error = item->createCopy(copied); error != kKXNoError)
            result = logged(error);
        auto copy = KXSharedPtrCpp<KXExploreBaseItem>::adopt(copied);
        if (!copy)
            continue;
        if (entry.isNew)
            copy->setCloudConnectNew(true);
        // The hints are looked up by GUID. Should the job hold two entries for one GUID, the later
        // entry's hints replace the earlier ones; merged jobs have one entry for each.
        hints[copy->guid()] = entry.hints;
        copies.push_back(std::move(copy));
    }
    if (!copies.empty()) {
        // These pointers are borrowed; `copies` holds the references and outlives the call.
        std::vector<KXExploreBaseItem*> items;
        for (const auto& copy : copies)
            items.push_back(copy.get());
        result = logged(facade.storeObjects(items, hints, true, progress()));
    }
    // The mark is meant for this one sending and is taken off whether or not it succeeded.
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
    return mKeys;
}

void KXCloudConnectDeleteObjectsJob::setKeys(const std::vector<KXExploreKey>& keys)
{
    mKeys = keys;
}

bool KXCloudConnectDeleteObjectsJob::sendsMessages() const
{
    return mSendMessages;
}

// A job that sends no messages also stops being merged: `aggregate` takes over keys but not this
// flag, so its removals would be announced, or kept quiet, as the other job has it. Setting the
// flag to true again doesn't allow merging again.
void KXCloudConnectDeleteObjectsJob::setSendMessages(bool send)
{
    mSendMessages = send;
    if (!send)
        setAggregatable(false);
}

QString KXCloudConnectDeleteObjectsJob::description() const
{
    if (mKeys.size() == 1)
        return QString("Delete Objects /// guid=%1").arg(mKeys.front().show());
    return QString("Delete Objects /// count=%1").arg(mKeys.size());
}

bool KXCloudConnectDeleteObjectsJob::matches(KXCloudConnectJobType kind, const QString& guid) const
{
    if (kind != kAny && kind != kDeleteObjects)
        return false;
    const std::string identifier = guid.toStdString();
    // Only the key's value is compared, whatever kind of key it is.
    return std::any_of(mKeys.begin(), mKeys.end(), [&](const KXExploreKey& key) { return key.value() == identifier; });
}

KXCloudConnectControllerJob* KXCloudConnectDeleteObjectsJob::clone() const
{
    auto* copy = new KXCloudConnectDeleteObjectsJob(controller());
    copy->mKeys = mKeys;
    // Set through the setter, so that a silent job's copy is barred from merging as well.
    copy->setSendMessages(mSendMessages);
    return copy;
}

int KXCloudConnectDeleteObjectsJob::aggregate(const std::vector<KXCloudConnectControllerJob*>& jobs)
{
    for (const KXCloudConnectControllerJob* job : jobs) {
        if (const auto* other = dynamic_cast<const KXCloudConnectDeleteObjectsJob*>(job); other)
            mKeys.insert(mKeys.end(), other->mKeys.begin(), other->mKeys.end());
    }
    return kKXNoError;
}

QJsonObject KXCloudConnectDeleteObjectsJob::toJson() const
{
    QJsonObject record = KXCloudConnectControllerJob::toJson();
    QJsonArray guids;
    // Invalid keys name nothing that could be removed, so they are left out here and again when
    // the record is read.
    for (const KXExploreKey& key : mKeys) {
        if (key.isValid())
            guids.append(key.toJsonObject());
    }
    record["guids"] = guids;
    // This spelling is part of the stored format: `fromJson` looks for the same text, and changing
    // one alone would lose the flag.
    record["send_messags"] = mSendMessages;
    return record;
}

void KXCloudConnectDeleteObjectsJob::fromJson(const QJsonObject& record)
{
    KXCloudConnectControllerJob::fromJson(record);
    // A record without the field leaves the flag as it is; one that isn't a boolean reads as
    // false, which also turns merging off.
    if (record.contains("send_messags"))
        setSendMessages(record["send_messags"].toBool(false));
    mKeys.clear();
    for (const QJsonValue& value : record["guids"].toArray()) {
        if (const KXExploreKey key = KXExploreKey::fromJson(value.toObject()); key.isValid())
            mKeys.push_back(key);
    }
}

int KXCloudConnectDeleteObjectsJob::execute()
{
    KXCloudConnect& facade = *mFacade;
    KXCloudConnectService* service = facade.cloudService();
    // The server tells the other clients of the removals when the job sends messages.
    const int result = service->removeObjects(mKeys, mSendMessages, progress());
    // Objects that the server doesn't have can't be removed by trying again, so the job gives up
    // its retries. The code still goes to the caller, but without a log entry.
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
    // This job sets its own limit on retries, which `execute` may raise.
    mMaxRetries = kMaxRetries;
}

QString KXCloudConnectStoreMessagesJob::description() const
{
    if (mMessages.size() == 1)
        return QString("Store Messages /// type=%1 guid=%2").arg(mMessages.front().type).arg(mMessages.front().guid);
    return QString("Store Messages /// count=%1").arg(mMessages.size());
}

// Appends the other jobs' messages in the order of the list, without dropping repeats. The job
// itself may be in the list and is passed over: a vector can't insert its own range into itself,
// and its messages would be doubled.
int KXCloudConnectStoreMessagesJob::aggregate(const std::vector<KXCloudConnectControllerJob*>& jobs)
{
    for (const KXCloudConnectControllerJob* job : jobs) {
        if (const auto* other = dynamic_cast<const KXCloudConnectStoreMessagesJob*>(job); other && other != this)
            mMessages.insert(mMessages.end(), other->mMessages.begin(), other->mMessages.end());
    }
    return kKXNoError;
}

QJsonObject KXCloudConnectStoreMessagesJob::toJson() const
{
    // A job without messages gives an empty object, without even the base fields, unlike the other
    // two kinds, which write an empty list.
    if (mMessages.empty())
        return {};
    QJsonArray messages;
    wireWriter(*this)->changesToJson(mMessages, messages);
    QJsonObject record = KXCloudConnectControllerJob::toJson();
    record["messages"] = messages;
    return record;
}

void KXCloudConnectStoreMessagesJob::fromJson(const QJsonObject& record)
{
    KXCloudConnectControllerJob::fromJson(record);
    KXCloudConnectService::changesFromJson(record["messages"].toArray(), mMessages);
}

int KXCloudConnectStoreMessagesJob::execute()
{
    KXCloudConnect& facade = *mFacade;
    const int result = facade.storeMessages(mMessages, true);
    // One more try is allowed for each busy answer, to make up for the one just used; other
    // failures leave the limit alone.
    if (result == kServerBusy)
        ++mMaxRetries;
    return logged(result);
}
