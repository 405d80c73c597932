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

int logged(int code)
{
    return code == kKXNoError || code == kKXErrCancelled ? code : KX_LOGGED(code);
}

/// The sync service's answer to a batch too large for it.
constexpr int kTooLarge = 1039;

} // namespace

KXCloudConnectStoreSettingsJob::KXCloudConnectStoreSettingsJob(KXCloudConnectController* controller)
    : KXCloudConnectStoreSettingsJob(kStoreNDE, controller)
{
}

KXCloudConnectStoreSettingsJob::KXCloudConnectStoreSettingsJob(KXCloudConnectJobType kind,
                                                               KXCloudConnectController* controller)
    : KXCloudConnectControllerJob(kind, controller)
{
    mRetryable = true;
}

void KXCloudConnectStoreSettingsJob::addEntry(KXNDPresetWrapper* settings, const QString& photoGuid)
{
    mEntries.push_back({KXSharedPtrCpp<KXNDPresetWrapper>::retain(settings), photoGuid});
}

std::vector<KXCloudConnectStoreSettingsJob::Entry> KXCloudConnectStoreSettingsJob::entries() const
{
    std::vector<Entry> all = mEntries;
    // The queue operation names photos through the job's GUIDs.
    for (const QString& guid : mGuids)
        all.push_back({nullptr, guid});
    return all;
}

QString KXCloudConnectStoreSettingsJob::description() const
{
    const std::vector<Entry> all = entries();
    if (all.size() == 1)
        return QString("Store NDE Settings /// uuid=%1 photo=%2")
            .arg(all.front().settings ? QString::fromStdString(all.front().settings->uuid()) : QString())
            .arg(all.front().photoGuid);
    return QString("Store NDE Settings /// count=%1").arg(all.size());
}

bool KXCloudConnectStoreSettingsJob::matches(KXCloudConnectJobType kind, const QString& guid) const
{
    // The controller's look-ups by kind find it too.
    if (kind != kAny && kind != kStoreNDE)
        return false;
    const std::vector<Entry> all = entries();
    return std::any_of(all.begin(), all.end(), [&](const Entry& entry) { return entry.photoGuid == guid; });
}

bool KXCloudConnectStoreSettingsJob::removeGuid(const QString& guid)
{
    const auto found
        = std::find_if(mEntries.begin(), mEntries.end(), [&](const Entry& entry) { return entry.photoGuid == guid; });
    if (found != mEntries.end()) {
        mEntries.erase(found);
        return true;
    }
    return mGuids.removeOne(guid);
}

int KXCloudConnectStoreSettingsJob::aggregate(const std::vector<KXCloudConnectControllerJob*>& jobs)
{
    std::vector<Entry> collected;
    for (const KXCloudConnectControllerJob* job : jobs) {
        if (const auto* other = dynamic_cast<const KXCloudConnectStoreSettingsJob*>(job)) {
            const std::vector<Entry> theirs = other->entries();
            collected.insert(collected.end(), theirs.begin(), theirs.end());
        }
    }
    mGuids.clear();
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

void KXCloudConnectStoreSettingsJob::readJson(const QJsonObject& record)
{
    KXCloudConnect* facade = controller() ? controller()->facade() : nullptr;
    KXNDService* service = facade ? facade->options().settings : nullptr;
    for (const QJsonValue& value : record["settings"].toArray()) {
        const QJsonObject element = value.toObject();
        const QString photo = element["photo_guid"].toString();
        const std::string uuid = element["nde_uuid"].toString().toStdString();
        // A photo named without its settings (a merged job takes those of the queue's GUIDs so) has them read when
        // the job runs, as before the stop.
        if (uuid.empty()) {
            if (!photo.isEmpty())
                mEntries.push_back({nullptr, photo});
            continue;
        }
        if (!service)
            continue;
        KXSharedPtrCpp<KXNDPresetWrapper> settings;
        if (const int error = service->getPresetCopy(uuid, settings); error != kKXNoError) {
            logged(error);
            continue;
        }
        if (!settings)
            continue;
        if (settings->pluginID().empty() && facade->config()) {
            settings->addPluginID(facade->config()->getPluginID());
            KXCloudConnectUtils::log(
                facade->logParams(), 1,
                QString("Vyn Sync: Setting default Plugin ID for photo %1 NDE settings.\n").arg(photo));
        }
        mEntries.push_back({std::move(settings), photo});
    }
}

int KXCloudConnectStoreSettingsJob::execute(KXCloudConnect& facade)
{
    std::vector<Entry> all = entries();
    if (all.empty())
        return kKXNoError;
    KXCloudConnectService* service = facade.cloudService();
    KX_REQUIRE(service, kKXErrNotReady);
    KXNDService* settingsService = facade.options().settings;
    std::vector<KXCloudConnectService::PhotoSettings> sent;
    for (Entry& entry : all) {
        if (!entry.settings && settingsService) {
            QString guid = entry.photoGuid;
            if (const int error = settingsService->getSettingForPhotoCopy2(guid, entry.settings,
                                                                           facade.options().settingsType, false, false);
                error != kKXNoError)
                return logged(error);
        }
        if (entry.settings)
            sent.push_back({entry.settings.get(), entry.photoGuid});
    }
    if (sent.empty())
        return kKXNoError;
    const int result = service->setSettingForPhotos(sent, progress());
    if (result == kTooLarge && all.size() == 1)
        setRetryable(false);
    if (result != kKXNoError)
        return logged(result);
    // The other clients read the photos' settings again.
    std::vector<KXCloudConnectChange> changes;
    for (const KXCloudConnectService::PhotoSettings& entry : sent) {
        KXCloudConnectChange changed;
        changed.type = kCloudChangeNDPhotoChanged;
        changed.objectType = kCloudObjectNDESettings;
        changed.guid = entry.photoGuid;
        changed.changeGuid = QString::fromStdString(entry.settings->uuid());
        changed.clientGuid = facade.clientGUID();
        changed.timestamp = QDateTime::currentDateTimeUtc();
        changes.push_back(changed);
    }
    return logged(service->storeChanges(changes, progress()));
}
