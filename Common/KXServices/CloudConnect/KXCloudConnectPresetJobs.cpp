/*
 * Uploads presets and preset categories to the sync service from two queued jobs. A job holds just
 * UUIDs and reads the objects from the settings service when it runs, so the server gets their
 * state at that time, not at queueing. Both jobs send first, then set the cloud flag on their
 * copies and save these only if the item still exists locally. The preset job sends missing
 * categories ahead of its presets; the category job uploads preview images ahead of its records
 * and stores asset records last. Merging and the stored form go through the same helpers for both.
 */
#include "Common/KXServices/CloudConnect/KXCloudConnectPresetJobs.h"

#include "Common/KXServices/CloudConnect/KXCloudConnect.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectAsset.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectService.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectStoreFileJobs.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectUtils.h"
#include "Common/KXServices/NDService/KXNDPresetCategory.h"
#include "Common/KXServices/NDService/KXNDPresetWrapper.h"
#include "Common/KXServices/NDService/KXNDService.h"
#include "Common/Remote/Auth/KXAuthorize.h"
#include "Common/Remote/Drives/KXRemoteDrive.h"
#include "Platform/Core/KXErrors.h"

#include <QBuffer>
#include <QImage>
#include <QJsonArray>

#include <algorithm>
#include <deque>
#include <set>

namespace {

// Passes the code through so that it can wrap a call in place; success and cancellation are not
// worth a log line, every other code is logged.
int logged(int code)
{
    return code == kKXNoError || code == kKXErrCancelled ? code : KX_LOGGED(code);
}

/// The sync service's answer to a batch too large for it.
constexpr int kTooLarge = 1039;
/// No cloud file storage is set up: trying again can't help.
constexpr int kNoFileStorage = 1093;

// The built-in category that a style named "Metadata" without a category belongs to.
constexpr const char* kMetadataStyleName = "Metadata";
constexpr const char* kMetadataCategoryType = "metadata_template";
constexpr const char* kMetadataCategoryName = "metadata.styles";

// Writes the form that `storedUuids` reads back: the UUIDs a and b become two objects, each with a
// single "uuid" member, in the same order.
QJsonArray uuidRecords(const std::vector<std::string>& uuids)
{
    QJsonArray presets;
    for (const std::string& uuid : uuids)
        presets.append(QJsonObject {{"uuid", QString::fromStdString(uuid)}});
    return presets;
}

/// The non-empty UUIDs of the record's "presets" elements.
std::vector<std::string> storedUuids(const QJsonObject& record)
{
    std::vector<std::string> uuids;
    // A record without a "presets" array gives an empty list, not an error, because Qt converts a
    // missing or mistyped value to an empty array; an element that isn't an object turns into an
    // empty UUID in the same way and is dropped.
    for (const QJsonValue& value : record["presets"].toArray()) {
        const QString uuid = value.toObject()["uuid"].toString();
        if (!uuid.isEmpty())
            uuids.push_back(uuid.toStdString());
    }
    return uuids;
}

bool removeFirst(std::vector<std::string>& uuids, const QString& guid)
{
    const auto found = std::find(uuids.begin(), uuids.end(), guid.toStdString());
    if (found == uuids.end())
        return false;
    uuids.erase(found);
    return true;
}

// Joins the lists of those jobs that are of the class `Job`, in order and with duplicates kept: a,
// b and b, c give a, b, b, c. The getter must return a reference, as it is called once for the
// begin and once for the end; returned by value, the two iterators would belong to different
// vectors.
template <class Job>
std::vector<std::string> concatenated(const std::vector<KXCloudConnectControllerJob*>& jobs,
                                      const std::vector<std::string>& (Job::*uuids)() const)
{
    std::vector<std::string> all;
    for (const KXCloudConnectControllerJob* job : jobs) {
        if (const auto* other = dynamic_cast<const Job*>(job))
            all.insert(all.end(), (other->*uuids)().begin(), (other->*uuids)().end());
    }
    return all;
}

} // namespace

// Presets.

KXCloudConnectStorePresetsJob::KXCloudConnectStorePresetsJob(KXCloudConnectController* controller)
    : KXCloudConnectControllerJob(kStorePreset, controller)
{
    mRetryable = true;
    mWaitMs = kWaitMs;
}

QString KXCloudConnectStorePresetsJob::usageLabel(int usage)
{
    switch (usage) {
    case 1: return "NDE";
    case 2: return "Preset";
    case 3: return "Style";
    case 4: return "Search Preset";
    case 5: return "Smart Album";
    default: return "Preset";
    }
}

QString KXCloudConnectStorePresetsJob::description() const
{
    // An empty job takes this branch too and reports count=0, so `front` below is reached only
    // with exactly one UUID.
    if (mUuids.size() != 1)
        return QString("Store Preset /// count=%1").arg(mUuids.size());
    const QString uuid = QString::fromStdString(mUuids.front());
    // The presets are read from the process's settings service, as the upload reads them; without one running the
    // description names the UUID alone.
    const KXSharedPtrCpp<KXNDService> service = KXNDService::sharedInstanceAddRef();
    KXSharedPtrCpp<KXNDPresetWrapper> preset;
    if (service)
        logged(service->getPresetCopy(mUuids.front(), preset));
    if (!preset)
        return QString("Store %1 /// uuid=%2").arg(usageLabel(0), uuid);
    // The most telling text wins: the preset's name, else its first plugin ID, else the UUID
    // alone. Both plugin IDs and name may be empty, hence the check before `front`. The values go
    // in through one `arg` call, so a name that contains "%2" isn't taken for a placeholder, as it
    // would be with chained calls.
    const QString label = usageLabel(preset->usage());
    const QString plugin = preset->pluginID().empty() ? QString() : QString::fromStdString(preset->pluginID().front());
    if (!preset->name().isEmpty())
        return QString("Store %1 /// \"%2\" /// uuid=%3").arg(label, preset->name(), uuid);
    if (!plugin.isEmpty())
        return QString("Store %1 /// pluginid=\"%2\" /// uuid=%3").arg(label, plugin, uuid);
    return QString("Store %1 /// uuid=%2").arg(label, uuid);
}

bool KXCloudConnectStorePresetsJob::matches(KXCloudConnectJobType kind, const QString& guid) const
{
    // Only a query for `kAny` can match; a query for a particular kind gets false even when the
    // UUID is in the list.
    return kind == kAny && std::find(mUuids.begin(), mUuids.end(), guid.toStdString()) != mUuids.end();
}

bool KXCloudConnectStorePresetsJob::removeGuid(const QString& guid)
{
    const std::lock_guard lock(mJobLock);
    return removeFirst(mUuids, guid);
}

bool KXCloudConnectStorePresetsJob::canAggregate() const
{
    if (!KXCloudConnectControllerJob::canAggregate())
        return false;
    // The sum is made on first use, since it reads each preset from the settings service. Zero
    // doubles as "not summed yet", so a job whose presets can't be read is summed again at the
    // next call. Such presets add nothing to the total, and a total equal to the limit already
    // rules out a merge.
    if (mTotalSize == 0) {
        const KXSharedPtrCpp<KXNDService> service = KXNDService::sharedInstanceAddRef();
        for (const std::string& uuid : mUuids) {
            KXSharedPtrCpp<KXNDPresetWrapper> preset;
            if (service && service->getPresetCopy(uuid, preset) == kKXNoError && preset)
                mTotalSize += preset->dataSize();
        }
    }
    return mTotalSize < kMergeSizeLimit;
}

int KXCloudConnectStorePresetsJob::aggregate(const std::vector<KXCloudConnectControllerJob*>& jobs)
{
    // Replaces this job's list and doesn't append to it, so its own UUIDs survive only if the job
    // is itself among `jobs`.
    setPresetUUIDs(concatenated(jobs, &KXCloudConnectStorePresetsJob::presetUUIDs));
    return kKXNoError;
}

QJsonObject KXCloudConnectStorePresetsJob::toJson() const
{
    QJsonObject record = KXCloudConnectControllerJob::toJson();
    record["presets"] = uuidRecords(mUuids);
    return record;
}

void KXCloudConnectStorePresetsJob::fromJson(const QJsonObject& record)
{
    KXCloudConnectControllerJob::fromJson(record);
    setPresetUUIDs(storedUuids(record));
}

void KXCloudConnectStorePresetsJob::setPresetUUIDs(std::vector<std::string> uuids)
{
    mUuids = std::move(uuids);
}

int KXCloudConnectStorePresetsJob::execute()
{
    KXCloudConnect& facade = *mFacade;
    const KXSharedPtrCpp<KXNDService> service = KXNDService::sharedInstanceAddRef();
    KXCloudConnectService* rest = facade.cloudService();
    KX_REQUIRE(rest, kKXErrNotReady);
    int result = kKXNoError;
    std::vector<KXSharedPtrCpp<KXNDPresetWrapper>> presets;
    // A preset that can't be read is left out and the others still go. Its code reaches the caller
    // only if no preset is left to send and it was the last one read.
    for (const std::string& uuid : mUuids) {
        KXSharedPtrCpp<KXNDPresetWrapper> preset;
        result = logged(service->getPresetCopy(uuid, preset));
        if (preset)
            presets.push_back(std::move(preset));
    }

    // The categories of the presets and all their ancestors, once each; those the server has are passed over, but
    // their parents are still visited.
    std::vector<KXSharedPtrCpp<KXNDPresetCategory>> categories;
    // Shared by all presets of the job: if two presets lie in category C with parent R, the first
    // walk visits C and R, and the second stops at C without another lookup.
    std::set<std::string> visited;
    for (const auto& preset : presets) {
        std::deque<std::string> queue(preset->categories().begin(), preset->categories().end());
        if (preset->usage() == kKXNDUsageStyle && queue.empty() && preset->name() == kMetadataStyleName) {
            KXSharedPtrCpp<KXNDPresetCategory> metadata;
            logged(service->getCategoryCopy(kKXNDUsageStyle, kMetadataCategoryType, kMetadataCategoryName, metadata));
            if (metadata) {
                // The membership is added to the copy before it is sent, and is saved with it
                // after the upload. The category itself isn't put on the upload list.
                preset->addCategoryMembership(metadata->uuid());
                continue;
            }
        }
        while (!queue.empty()) {
            const std::string uuid = queue.front();
            queue.pop_front();
            // A chain of parents that comes back on itself ends there.
            if (!visited.insert(uuid).second)
                continue;
            KXSharedPtrCpp<KXNDPresetCategory> category;
            logged(service->getCategoryByUUIDCopy(uuid, category));
            if (!category)
                continue;
            // The parent must be queued before the move below, which may leave `category` empty.
            if (!category->parentUUID().empty())
                queue.push_back(category->parentUUID());
            if (!category->getCloudConnect())
                categories.push_back(std::move(category));
        }
    }

    // Categories go ahead of the presets, and a failure here ends the job before any preset is
    // sent. The raw pointers in `sent` borrow from `categories`, which has to stay unchanged
    // during the call.
    if (!categories.empty()) {
        std::vector<KXNDPresetCategory*> sent;
        for (const auto& category : categories)
            sent.push_back(category.get());
        if (const int error = rest->storePresetCategories(sent, progress()); error != kKXNoError)
            return logged(error);
        // A category deleted here while it was on its way stays deleted.
        for (const auto& category : categories) {
            // Set only after the server has accepted the batch. Once saved, the flag keeps the
            // category out of later uploads by this job, even if the presets below fail and the
            // job runs again.
            category->setCloudConnect(true);
            bool saved = false;
            logged(service->saveCategoryIfPresent(category.get(), KXCloudConnect::kContext, saved));
        }
    }

    if (presets.empty())
        return result;
    std::vector<KXNDPresetWrapper*> sent;
    for (const auto& preset : presets)
        sent.push_back(preset.get());
    result = rest->setPresets(sent, progress());
    // The test counts the presets actually read, not the UUIDs. A lone preset can't be sent in a
    // smaller batch, so its retries end; a job of several presets keeps them.
    if (result == kTooLarge) {
        if (presets.size() == 1) {
            KXQtLog::log(1, mLogParams, "Vyn Sync: Not going to retry upload for preset ",
                         QString::fromStdString(presets.front()->uuid()), " (size = ", presets.front()->dataSize(),
                         ").\n");
            setRetryable(false);
        }
        return KX_LOGGED(result);
    }
    if (result != kKXNoError)
        return logged(result);
    for (const auto& preset : presets) {
        preset->setCloudConnect(true);
        // A preset deleted here while it was on its way stays deleted: the copy that was sent, saved again, would
        // bring it back here, and the next upload would put it back on the server after its deletion there.
        bool saved = false;
        result
            = logged(service->savePresetIfPresent(preset.get(), QDateTime(), false, KXCloudConnect::kContext, saved));
    }
    return result;
}

// Preset categories.

KXCloudConnectStorePresetCategoryJob::KXCloudConnectStorePresetCategoryJob(KXCloudConnectController* controller)
    : KXCloudConnectControllerJob(kStorePresetCategory, controller)
{
    mRetryable = true;
}

// The path depends on the UUID alone, so uploading a category's preview again uses the same path:
// UUID abc gives abc.jpg in the assets folder.
QString KXCloudConnectStorePresetCategoryJob::previewStoragePath(const QString& uuid)
{
    return QString("%1/%2.jpg").arg(KXCloudConnect::kAssetsFolder, uuid);
}

QString KXCloudConnectStorePresetCategoryJob::description() const
{
    if (mUuids.size() != 1)
        return QString("Store Preset Category /// count=%1").arg(mUuids.size());
    // Each link may be null, for instance in a job without a controller; the description then
    // shows an empty name beside the UUID.
    KXNDService* service = controller() && controller()->facade() ? controller()->facade()->settingsService() : nullptr;
    KXSharedPtrCpp<KXNDPresetCategory> category;
    if (service)
        logged(service->getCategoryByUUIDCopy(mUuids.front(), category));
    return QString("Store Preset Category /// \"%1\" /// uuid=%2")
        .arg(category ? category->name() : QString(), QString::fromStdString(mUuids.front()));
}

bool KXCloudConnectStorePresetCategoryJob::matches(KXCloudConnectJobType kind, const QString& guid) const
{
    return kind == kAny && std::find(mUuids.begin(), mUuids.end(), guid.toStdString()) != mUuids.end();
}

bool KXCloudConnectStorePresetCategoryJob::removeGuid(const QString& guid)
{
    const std::lock_guard lock(mJobLock);
    return removeFirst(mUuids, guid);
}

int KXCloudConnectStorePresetCategoryJob::aggregate(const std::vector<KXCloudConnectControllerJob*>& jobs)
{
    setCategoryUUIDs(concatenated(jobs, &KXCloudConnectStorePresetCategoryJob::categoryUUIDs));
    return kKXNoError;
}

QJsonObject KXCloudConnectStorePresetCategoryJob::toJson() const
{
    QJsonObject record = KXCloudConnectControllerJob::toJson();
    // The key is the one of preset jobs: categories travel in "presets" too.
    record["presets"] = uuidRecords(mUuids);
    return record;
}

void KXCloudConnectStorePresetCategoryJob::fromJson(const QJsonObject& record)
{
    KXCloudConnectControllerJob::fromJson(record);
    setCategoryUUIDs(storedUuids(record));
}

void KXCloudConnectStorePresetCategoryJob::setCategoryUUIDs(std::vector<std::string> uuids)
{
    mUuids = std::move(uuids);
}

int KXCloudConnectStorePresetCategoryJob::execute()
{
    KXCloudConnect& facade = *mFacade;
    const KXSharedPtrCpp<KXNDService> service = KXNDService::sharedInstanceAddRef();
    // Checked before anything else, so an empty job succeeds even when neither the sync service
    // nor a file storage is available.
    if (mUuids.empty()) {
        setRetryable(false);
        return kKXNoError;
    }
    KXCloudConnectService* rest = facade.cloudService();
    KX_REQUIRE(rest, kKXErrNotReady);
    KXRemoteDrive* rawDrive = nullptr;
    if (const int error = facade.createFileStorageDrive(rawDrive); error != kKXNoError) {
        if (error == kNoFileStorage)
            setRetryable(false);
        return logged(error);
    }
    // Adopted right after creation, so that each later return gives up the drive's reference.
    const auto drive = KXSharedPtrCpp<KXRemoteDrive>::adopt(rawDrive);
    if (!drive)
        return KX_LOGGED(kKXErrMemory);
    if (!drive->auth() || !drive->auth()->acquireAccess())
        return KX_LOGGED(kKXErrRemoteUnauthorized);
    drive->setProgress(progress());

    std::vector<KXSharedPtrCpp<KXNDPresetCategory>> categories;
    std::vector<std::string> withPreview;
    for (const std::string& uuid : mUuids) {
        KXSharedPtrCpp<KXNDPresetCategory> category;
        logged(service->getCategoryByUUIDCopy(uuid, category));
        if (!category)
            continue;
        categories.push_back(category);
        // Starts false, so a check that fails without setting it counts as no preview. The
        // category is on the upload list already and is sent either way.
        bool exists = false;
        logged(service->categoryPreviewExists(uuid, exists));
        if (exists)
            withPreview.push_back(uuid);
        else
            KXQtLog::log(1, mLogParams, "Vyn Sync: No preview for category ", QString::fromStdString(uuid), ".\n");
    }

    std::map<std::string, int> sizes;
    for (const std::string& uuid : withPreview) {
        const QString path = previewStoragePath(QString::fromStdString(uuid));
        QImage image;
        // If the read leaves the image null, `save` fails below and the job ends before any
        // category record is sent. The quality of -1 is Qt's default.
        logged(service->readCategoryPreview(uuid, image));
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        if (!image.save(&buffer, "JPG", -1))
            return KX_LOGGED(kKXErrFailed);
        QString fileId;
        int speed = 0;
        if (const int error
            = KXCloudConnectStoreFileJob::uploadData(bytes, path, &facade, drive.get(), progress(), fileId, speed);
            error != kKXNoError)
            return logged(error);
        const auto category = std::find_if(categories.begin(), categories.end(),
                                           [&](const auto& candidate) { return candidate->uuid() == uuid; });
        if (category != categories.end()) {
            (*category)->setPreview(path);
            (*category)->setB2PreviewID(fileId);
        }
        sizes[uuid] = int(bytes.size());
    }

    // Sent only after the previews are stored, so the records carry the path and file ID set above
    // and don't point to a file that has yet to be uploaded.
    std::vector<KXNDPresetCategory*> sent;
    for (const auto& category : categories)
        sent.push_back(category.get());
    if (const int error = rest->storePresetCategories(sent, progress()); error != kKXNoError)
        return logged(error);

    const int storageType = KXCloudConnectUtils::swapEnumPair(drive->auth() ? int(drive->auth()->remoteService()) : 0);
    std::vector<KXSharedPtrCpp<KXCloudConnectAsset>> assets;
    for (const auto& category : categories) {
        category->setCloudConnect(true);
        // A category deleted here while it was on its way stays deleted; its deletion, which waits for this job,
        // takes its asset record.
        bool saved = false;
        logged(service->saveCategoryIfPresent(category.get(), KXCloudConnect::kContext, saved));
        auto asset = KXMakeShared<KXCloudConnectAsset>();
        asset->setGuid(QString::fromStdString(category->uuid()));
        asset->setRefCount(1);
        asset->setType(kCloudAssetCategoryPreview);
        asset->setStorageType(storageType);
        asset->setStorageId(category->B2PreviewID());
        asset->setCreateTs(QDateTime::currentDateTimeUtc());
        asset->setClientGuid(facade.clientGUID());
        // A category without a preview from this run has no entry in `sizes` and is recorded with
        // size 0; one whose JPEG came to 8000 bytes gets 8000.
        const auto size = sizes.find(category->uuid());
        asset->setSize(size == sizes.end() ? 0 : size->second);
        assets.push_back(std::move(asset));
    }
    // Reached with an empty list when none of the UUIDs could be read as a category any more; that
    // counts as success.
    if (assets.empty())
        return kKXNoError;
    std::vector<KXCloudConnectAsset*> records;
    for (const auto& asset : assets)
        records.push_back(asset.get());
    return logged(facade.storeAssetData(records, true, progress()));
}
