/*
 * Carries out two kinds of queued deletions for cloud sync: links between photos and settings, and
 * preset categories with their preview assets. Each job holds a plain list that can be merged from
 * other jobs, shortened one GUID at a time, saved to JSON and restored from it. execute() then
 * works on what the list holds at that point. The settings job hands its list to the facade in one
 * call, while the category job goes through the service, the storage drive and the asset records
 * in turn and stops at the first error.
 */
#include "Common/KXServices/CloudConnect/KXCloudConnectDeleteJobs.h"

#include "Common/KXServices/CloudConnect/KXCloudConnect.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectAsset.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectDrive.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectService.h"
#include "Platform/Core/KXErrors.h"

#include <QJsonArray>

namespace {

// Success and cancellation pass through unlogged, since neither is a fault; other codes go through
// KX_LOGGED.
int logged(int code)
{
    return code == kKXNoError || code == kKXErrCancelled ? code : KX_LOGGED(code);
}

} // namespace

// Settings links.

KXCloudConnectDeleteSettingsJob::KXCloudConnectDeleteSettingsJob(KXCloudConnectController* controller)
    : KXCloudConnectControllerJob(kDeleteNDE, controller)
{
    // A deletion that the server refused is not asked again.
    mRetryable = false;
}

QString KXCloudConnectDeleteSettingsJob::description() const
{
    if (mEntries.size() == 1)
        return QString("Delete NDE Settings /// photo=%1 settings=%2")
            .arg(mEntries.front().first, QString::fromStdString(mEntries.front().second));
    return QString("Delete NDE Settings /// count=%1").arg(mEntries.size());
}

bool KXCloudConnectDeleteSettingsJob::removeGuid(const QString& guid)
{
    const std::lock_guard lock(mJobLock);
    // Finds the first entry of this photo only, so a GUID that occurs twice, as it can after
    // aggregate(), needs a second call.
    const auto found
        = std::find_if(mEntries.begin(), mEntries.end(), [&](const Link& link) { return link.first == guid; });
    if (found == mEntries.end())
        return false;
    mEntries.erase(found);
    return true;
}

int KXCloudConnectDeleteSettingsJob::aggregate(const std::vector<KXCloudConnectControllerJob*>& jobs)
{
    // Built apart from mEntries because `jobs` may hold this job as well: its own links are then
    // read before they are replaced. If this job is not in `jobs`, the links it had are dropped.
    std::vector<Link> collected;
    for (KXCloudConnectControllerJob* job : jobs) {
        if (const auto* other = dynamic_cast<const KXCloudConnectDeleteSettingsJob*>(job))
            collected.insert(collected.end(), other->mEntries.begin(), other->mEntries.end());
    }
    mEntries = std::move(collected);
    return kKXNoError;
}

QJsonObject KXCloudConnectDeleteSettingsJob::toJson() const
{
    QJsonObject record = KXCloudConnectControllerJob::toJson();
    QJsonArray removals;
    for (const auto& [photo, uuid] : mEntries)
        removals.append(QJsonObject {{"photo_guid", photo}, {"nde_uuid", QString::fromStdString(uuid)}});
    record["removals"] = removals;
    return record;
}

void KXCloudConnectDeleteSettingsJob::fromJson(const QJsonObject& record)
{
    KXCloudConnectControllerJob::fromJson(record);
    mEntries.clear();
    for (const QJsonValue& value : record["removals"].toArray()) {
        const QJsonObject entry = value.toObject();
        mEntries.emplace_back(entry["photo_guid"].toString(), entry["nde_uuid"].toString().toStdString());
    }
}

int KXCloudConnectDeleteSettingsJob::execute()
{
    KXCloudConnect& facade = *mFacade;
    const std::vector<Link> links = mEntries;
    // removeGuid() can take the last entry out of a queued job; that counts as done, without a
    // call to the facade.
    if (links.empty())
        return kKXNoError;
    return logged(facade.removeSettingForPhotos(links));
}

// Preset categories.

KXCloudConnectDeletePresetCategoryJob::KXCloudConnectDeletePresetCategoryJob(KXCloudConnectController* controller)
    : KXCloudConnectControllerJob(kDeletePresetCategory, controller)
{
    mRetryable = true;
}

QString KXCloudConnectDeletePresetCategoryJob::description() const
{
    if (mUuids.size() == 1)
        return QString("Delete Preset Category /// uuid=%1").arg(mUuids.front());
    return QString("Delete Preset Category /// count=%1").arg(mUuids.size());
}

bool KXCloudConnectDeletePresetCategoryJob::matches(KXCloudConnectJobType kind, const QString& guid) const
{
    return kind == kAny && std::find(mUuids.begin(), mUuids.end(), guid) != mUuids.end();
}

bool KXCloudConnectDeletePresetCategoryJob::removeGuid(const QString& guid)
{
    const std::lock_guard lock(mJobLock);
    const auto found = std::find(mUuids.begin(), mUuids.end(), guid);
    if (found == mUuids.end())
        return false;
    mUuids.erase(found);
    return true;
}

int KXCloudConnectDeletePresetCategoryJob::aggregate(const std::vector<KXCloudConnectControllerJob*>& jobs)
{
    std::vector<QString> all;
    for (const KXCloudConnectControllerJob* job : jobs) {
        if (const auto* other = dynamic_cast<const KXCloudConnectDeletePresetCategoryJob*>(job))
            all.insert(all.end(), other->mUuids.begin(), other->mUuids.end());
    }
    mUuids = std::move(all);
    return kKXNoError;
}

QJsonObject KXCloudConnectDeletePresetCategoryJob::toJson() const
{
    QJsonObject record = KXCloudConnectControllerJob::toJson();
    // The key is the one of preset jobs: categories travel in "presets" too.
    QJsonArray presets;
    for (const QString& uuid : mUuids)
        presets.append(QJsonObject {{"uuid", uuid}});
    record["presets"] = presets;
    return record;
}

void KXCloudConnectDeletePresetCategoryJob::fromJson(const QJsonObject& record)
{
    KXCloudConnectControllerJob::fromJson(record);
    // Loading replaces the list, so UUIDs set earlier do not mix with those of the record.
    mUuids.clear();
    for (const QJsonValue& value : record["presets"].toArray())
        mUuids.push_back(value.toObject()["uuid"].toString());
}

int KXCloudConnectDeletePresetCategoryJob::execute()
{
    KXCloudConnect& facade = *mFacade;
    if (mUuids.empty()) {
        // With nothing left to delete, the job succeeds and gives up the retry setting made in the
        // constructor.
        setRetryable(false);
        return kKXNoError;
    }
    KXCloudConnectService* service = facade.cloudService();
    KX_REQUIRE(service, kKXErrNotReady);
    std::vector<std::string> uuids;
    for (const QString& uuid : mUuids)
        uuids.push_back(uuid.toStdString());
    // The server goes first: if this call fails, the previews and records stay as they are. No
    // finished step is remembered, so running the job again repeats this call with every UUID.
    if (const int error = service->deletePresetCategories(uuids, progress()); error != kKXNoError)
        return logged(error);
    const QStringList guids(mUuids.begin(), mUuids.end());
    std::vector<KXSharedPtrCpp<KXCloudConnectAsset>> assets;
    // The category UUIDs serve as asset GUIDs here, which ties a category to its preview.
    if (const int error = facade.getAssetDataCopy(guids, kCloudAssetCategoryPreview, false, assets);
        error != kKXNoError)
        return logged(error);
    for (const auto& asset : assets) {
        // An asset without a storage identifier has no file to delete, so only its record goes.
        if (!asset->storageId.isEmpty()) {
            // The path starts at the assets folder because deleteRemoteFiles() puts the user ID in
            // front of it.
            const QString path = QString("%1/%2.jpg").arg(KXCloudConnect::kAssetsFolder, asset->guid);
            if (const int error = facade.drive()->deleteRemoteFiles(path, asset->storageId, progress());
                error != kKXNoError)
                return logged(error);
        }
        // The record goes after the file because it holds the storageId that deleting the file
        // needs. When that deletion fails, the job returns before this line and the record is
        // still there for another run.
        if (const int error = facade.deleteAssetData(asset->guid, asset->type, true, progress()); error != kKXNoError)
            return logged(error);
    }
    return kKXNoError;
}
