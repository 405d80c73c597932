/*
 * Implements the queued job that uploads settings records, each paired with a photo GUID. Entries
 * come in through addEntry, through aggregate from other jobs, or through fromJson after a
 * restart; execute passes them all to the facade in one call. The saved form names records by
 * UUID, so reading it back needs the settings service to supply their content. mEntries is the
 * shared state behind all of this.
 */
#include "Common/KXServices/CloudConnect/KXCloudConnectSettingsJobs.h"

#include "Common/KXServices/CloudConnect/KXCloudConnect.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectConfig.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectService.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectUtils.h"
#include "Common/KXServices/NDService/KXNDPresetWrapper.h"
#include "Common/KXServices/NDService/KXNDService.h"
#include "Platform/Core/KXErrors.h"

#include <QJsonArray>

namespace {

// Returns the code it was given and logs it unless it is success or a cancel, so it can wrap a
// return value directly.
int logged(int code)
{
    return code == kKXNoError || code == kKXErrCancelled ? code : KX_LOGGED(code);
}

/// The sync service's answer to a batch too large for it.
constexpr int kTooLarge = 1039;

} // namespace

KXCloudConnectStoreSettingsJob::KXCloudConnectStoreSettingsJob(KXCloudConnectController* controller)
    : KXCloudConnectControllerJob(kStoreNDE, controller)
{
    mRetryable = true;
}

// Takes a reference of its own, so the caller may release the record while the job waits in the
// queue.
void KXCloudConnectStoreSettingsJob::addEntry(KXNDPresetWrapper* settings, const QString& photoGuid)
{
    mEntries.push_back({KXSharedPtrCpp<KXNDPresetWrapper>::retain(settings), photoGuid});
}

const std::vector<KXCloudConnectStoreSettingsJob::Entry>& KXCloudConnectStoreSettingsJob::entries() const
{
    return mEntries;
}

// One entry is described by its IDs, several by their count, which keeps the text short after jobs
// have merged. An entry without settings shows an empty UUID.
QString KXCloudConnectStoreSettingsJob::description() const
{
    if (mEntries.size() == 1)
        return QString("Store NDE Settings /// uuid=%1 photo=%2")
            .arg(mEntries.front().settings ? QString::fromStdString(mEntries.front().settings->uuid()) : QString())
            .arg(mEntries.front().photoGuid);
    return QString("Store NDE Settings /// count=%1").arg(mEntries.size());
}

bool KXCloudConnectStoreSettingsJob::matches(KXCloudConnectJobType kind, const QString& guid) const
{
    if (kind != kAny)
        return false;
    return std::any_of(mEntries.begin(), mEntries.end(), [&](const Entry& entry) { return entry.photoGuid == guid; });
}

// Takes out the first entry for the photo and says whether there was one. The job may end up with
// no entries; execute then reports success without a call.
bool KXCloudConnectStoreSettingsJob::removeGuid(const QString& guid)
{
    const std::lock_guard lock(mJobLock);
    const auto found
        = std::find_if(mEntries.begin(), mEntries.end(), [&](const Entry& entry) { return entry.photoGuid == guid; });
    if (found == mEntries.end())
        return false;
    mEntries.erase(found);
    return true;
}

// Replaces the entries by those of the listed jobs, in list order. This job's own entries survive
// only if it is in the list itself: jobs holding A, B and C give A, B, C, and repeated photos are
// not merged. Jobs of another class are passed over.
int KXCloudConnectStoreSettingsJob::aggregate(const std::vector<KXCloudConnectControllerJob*>& jobs)
{
    // Collected in a local first because this job may be in the list; writing to mEntries directly
    // would change a vector while it is being read.
    std::vector<Entry> collected;
    for (const KXCloudConnectControllerJob* job : jobs) {
        if (const auto* other = dynamic_cast<const KXCloudConnectStoreSettingsJob*>(job)) {
            collected.insert(collected.end(), other->mEntries.begin(), other->mEntries.end());
        }
    }
    mEntries = std::move(collected);
    return kKXNoError;
}

QJsonObject KXCloudConnectStoreSettingsJob::toJson() const
{
    QJsonObject record = KXCloudConnectControllerJob::toJson();
    QJsonArray settings;
    for (const Entry& entry : mEntries)
        settings.append(
            QJsonObject {{"photo_guid", entry.photoGuid},
                         {"nde_uuid", entry.settings ? QString::fromStdString(entry.settings->uuid()) : QString()}});
    record["settings"] = settings;
    return record;
}

// Appends to mEntries instead of replacing it, so it is meant for a newly made job. A record that
// can't be fetched any more is skipped, and the rest of the job still goes out.
void KXCloudConnectStoreSettingsJob::fromJson(const QJsonObject& record)
{
    const KXSharedPtrCpp<KXNDService> service = KXNDService::sharedInstanceAddRef();
    KXCloudConnectControllerJob::fromJson(record);
    for (const QJsonValue& value : record["settings"].toArray()) {
        const QJsonObject element = value.toObject();
        const QString photo = element["photo_guid"].toString();
        const std::string uuid = element["nde_uuid"].toString().toStdString();
        KXSharedPtrCpp<KXNDPresetWrapper> settings;
        if (const int error = service->getPresetCopy(uuid, settings); error != kKXNoError) {
            logged(error);
            continue;
        }
        if (!settings)
            continue;
        // A job of no facade, or of a facade not started, has no configuration to name a default plug-in: its
        // settings go as they are stored (CloudJobs.ASettingsUploadRefusesWhatItCannotTake).
        if (settings->pluginID().empty() && mFacade && mFacade->config()) {
            // The plug-in is added to the copy from getPresetCopy, before the entry joins the job,
            // so the upload already carries it.
            settings->addPluginID(mFacade->config()->getPluginID());
            KXQtLog::log(1, mLogParams, "Vyn Sync: Setting default Plugin ID for photo ", photo, " NDE settings.\n");
        }
        mEntries.push_back({std::move(settings), photo});
    }
}

int KXCloudConnectStoreSettingsJob::execute()
{
    KXCloudConnect& facade = *mFacade;
    if (mEntries.empty())
        return kKXNoError;
    // These entries hold plain pointers. The references in mEntries keep the records alive until
    // the call returns.
    std::vector<KXCloudConnectService::PhotoSettings> entries;
    for (const Entry& entry : mEntries)
        entries.push_back({entry.settings.get(), entry.photoGuid});
    const int result = facade.setSettingForPhotos(entries, false);
    // The server will never take this one record: asking again can't help.
    if (result == kTooLarge && mEntries.size() == 1) {
        setRetryable(false);
        return KX_LOGGED(result);
    }
    return logged(result);
}
