/*
 * Turns messages from the settings service into upload and deletion jobs. settingsMessagesArrived
 * filters the messages and passes each one on as JSON; processSettingsMessages later takes the
 * settings entries out of mPending, hands each to the handler for its type and then removes its
 * journal record. The two removal handlers and the change handler share mRemovedSettings: a UUID
 * put there by a removal makes later changes to the same settings count for nothing.
 */
#include "Common/KXServices/CloudConnect/KXCloudConnect.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectController.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectModel.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectSettingsJobs.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectUtils.h"
#include "Common/KXServices/ExploreService/Items/KXExploreBaseItem.h"
#include "Common/KXServices/ExploreService/Service/KXExploreService.h"
#include "Common/KXServices/NDService/KXNDPresetCategory.h"
#include "Common/KXServices/NDService/KXNDService.h"
#include "Platform/Core/KXErrors.h"

#include <QScopeGuard>

namespace {

/// The plug-ins of the categories that every installation has: they are never uploaded.
constexpr const char* kBuiltInCategoryPlugins[] = {"browse.filter.pane", "smart_import.styles", "metadata.styles"};

/// Settings and presets uploads and deletions made from the settings bus wait behind the photos' own work.
constexpr int kSettingsPriority = 10;

// Returns the code unchanged, so a call can be wrapped and its result still compared. Cancellation
// is passed on without being logged as an error.
int logged(int code)
{
    return code == kKXNoError || code == kKXErrCancelled ? code : KX_LOGGED(code);
}

} // namespace

// The keys written here are the ones the handlers read back. The record itself is not carried,
// only whether there was one, so a handler has to fetch it again by UUID or photo. The message's
// own source goes under "context", because "source" holds the tag by which processSettingsMessages
// picks out its entries.
QJsonObject KXCloudConnectController::settingsMessageToJson(const KXNDServiceMsg& message)
{
    return {{"source", "settings"},
            {"type", int(message.kind)},
            {"guid", message.photoGuid},
            {"uuid", QString::fromStdString(message.uuid)},
            {"context", message.source},
            {"record", bool(message.preset)},
            {"photoSettings", message.preset && KXNDService::hasPhotoSettings(message.preset.get())}};
}

void KXCloudConnectController::settingsMessagesArrived(const std::vector<KXNDServiceMsg>& messages)
{
    // Without an enrolment, messages are dropped here rather than kept for later.
    if (!mFacade->isEnrolled())
        return;
    // The kind test is a range, so it depends on the order of the enum: a kind declared between
    // the two bounds is let through unless it is excluded by name.
    for (const KXNDServiceMsg& message : messages) {
        // The sync's own writes, and kinds that call for nothing, are not journalled.
        if (message.source == KXCloudConnect::kContext || message.kind < KXNDServiceMsg::kKXNDMsgPresetSaved
            || message.kind > KXNDServiceMsg::kKXNDMsgPhotoSettingReplaced
            || message.kind == KXNDServiceMsg::kKXNDMsgCategoryContentChanged)
            continue;
        changeArrived(settingsMessageToJson(message));
    }
}

void KXCloudConnectController::processSettingsMessages(bool finalPass)
{
    // An ordinary pass gives up while something is being published and leaves the entries in
    // mPending; the final pass goes on to wait instead.
    if (!finalPass && mPublishInProgress > 0)
        return;
    {
        std::unique_lock lock(mPublishMutex);
        mPublishDone.wait(lock, [this] { return mPublishInProgress <= 0; });
    }
    // Raised before mChangesHeld is read, and lowered by the guard on every way out, including the
    // early return just below.
    ++mChangesInHand;
    const auto handled = qScopeGuard([this] { --mChangesInHand; });
    if (!finalPass && mChangesHeld > 0)
        return;
    std::vector<std::pair<QString, QJsonObject>> messages;
    {
        // The entries are moved out under the lock and handled after it is released, so the
        // handlers' catalog and queue work does not hold up other users of mPending.
        const std::lock_guard lock(mPendingMutex);
        for (auto it = mPending.begin(); it != mPending.end();) {
            if (it->second["source"] == "settings") {
                messages.push_back(std::move(*it));
                it = mPending.erase(it);
            } else
                ++it;
        }
    }
    for (const auto& [key, message] : messages) {
        const QString uuid = message["uuid"].toString();
        // An entry that carries the sync's own context queues nothing, but it still reaches the
        // removal of its journal record below.
        if (message["context"].toString() == KXCloudConnect::kContext) {
        } else {
            switch (message["type"].toInt()) {
            case KXNDServiceMsg::kKXNDMsgPresetSaved:
                // With preset syncing off no job is queued, and the entry still counts as handled.
                if (mFacade->syncPresets()) {
                    int id = -1;
                    logged(queueStorePreset(uuid.toStdString(), kPriorityDefault, {}, id));
                }
                break;
            case KXNDServiceMsg::kKXNDMsgPhotoSettingsChanged: handlePhotoSettingsChanged(message); break;
            case KXNDServiceMsg::kKXNDMsgPresetDeleted:
                if (mFacade->syncPresets()) {
                    int id = -1;
                    logged(queueDeletePreset(uuid.toStdString(), kPriorityDefault, id));
                }
                break;
            case KXNDServiceMsg::kKXNDMsgCategorySaved: handlePresetCategoryChanged(message); break;
            case KXNDServiceMsg::kKXNDMsgCategoryDeleted:
                if (mFacade->syncPresets()) {
                    int id = -1;
                    logged(queueDeletePresetCategory(uuid, kPriorityDefault, id));
                }
                break;
            case KXNDServiceMsg::kKXNDMsgWillRemovePhotoSetting: handleWillRemoveSettings(message); break;
            case KXNDServiceMsg::kKXNDMsgPhotoSettingReplaced: handleSettingsDropped(message); break;
            default: break;
            }
        }
        // Its jobs are stored now: the journal entry has done its work.
        removeJournalRecords({key});
    }
}

// Asks the facade first, then the photo's own catalog state, then its parent's, one level up only.
// A photo that is not synced itself therefore counts as synced when its direct parent is. A failed
// read counts as not synced.
bool KXCloudConnectController::isSettingsPhotoSynced(const QString& photo)
{
    if (mFacade->guidExists(photo))
        return true;
    if (!mCatalog)
        return false;
    KXExploreBaseItem* raw = nullptr;
    if (logged(mCatalog->readCopy(photo, 0, raw)) != kKXNoError || !raw)
        return false;
    // Takes over the reference that readCopy handed out, so the returns below release it.
    const auto item = KXSharedPtrCpp<KXExploreBaseItem>::adopt(raw);
    if (item->getCloudConnect() == kKXCloudConnectStateSynced)
        return true;
    if (item->parentEmpty())
        return false;
    KXExploreBaseItem* parentRaw = nullptr;
    if (logged(mCatalog->readCopy(item->parent(), 0, parentRaw)) != kKXNoError || !parentRaw)
        return false;
    const auto parent = KXSharedPtrCpp<KXExploreBaseItem>::adopt(parentRaw);
    return parent->getCloudConnect() == kKXCloudConnectStateSynced;
}

bool KXCloudConnectController::isRemovedSettings(const QString& uuid)
{
    // A removal announced for a photo without settings names no record: it stands for none of the later changes.
    const std::lock_guard lock(mRemovedSettingsMutex);
    return !uuid.isEmpty() && mRemovedSettings.contains(uuid);
}

void KXCloudConnectController::addRemovedSettings(const QString& uuid)
{
    // A set: adding the same UUID twice changes nothing. An empty UUID may be added too, as
    // isRemovedSettings ignores it.
    const std::lock_guard lock(mRemovedSettingsMutex);
    mRemovedSettings.insert(uuid);
}

// Queues the upload of the changed settings and then, where needed, of a new preview that waits
// for it. Settings already marked as removed are skipped, since uploading them would bring them
// back.
void KXCloudConnectController::handlePhotoSettingsChanged(const QJsonObject& message)
{
    const QString photo = message["guid"].toString();
    const QString uuid = message["uuid"].toString();
    if (!isSettingsPhotoSynced(photo) || isRemovedSettings(uuid))
        return;
    // The record that the message carried is the one the settings service holds under its UUID.
    KXSharedPtrCpp<KXNDPresetWrapper> record;
    if (!uuid.isEmpty())
        logged(mSettings->getPresetCopy(uuid.toStdString(), record));
    // Falls back to the photo's current settings only when the message had a record that the UUID
    // did not find. A message without a record leaves this empty, and just the preview is
    // considered.
    if (!record && message["record"].toBool()) {
        QString guid = photo;
        logged(mSettings->getSettingForPhotoCopy2(guid, record, {}, false, false));
    }
    std::vector<int> dependencies;
    if (record) {
        KXSharedPtrCpp<KXCloudConnectStoreSettingsJob> job;
        if (logged(createJobOf(kStoreNDE, job)) == kKXNoError) {
            job->addEntry(record.get(), photo);
            job->setPriority(kSettingsPriority);
            int id = -1;
            // The ID becomes a dependency only once the job is really queued, so the preview never
            // waits for a job that failed to get in.
            if (logged(enqueue(job.get(), {}, id)) == kKXNoError)
                dependencies.push_back(id);
        }
    }
    bool document = false;
    if (mCatalog) {
        KXExploreBaseItem* raw = nullptr;
        logged(mCatalog->readCopy(photo, 0, raw));
        if (const auto item = KXSharedPtrCpp<KXExploreBaseItem>::adopt(raw))
            document = item->path().isKXPhoto();
    }
    // The preview is named by the settings it was rendered with: an edit makes a new one, after the settings.
    if (!message["record"].toBool() || document || message["photoSettings"].toBool()) {
        // A preview upload still queued must go first: queueFileJob would otherwise settle for it
        // and ignore the new dependency on the settings job.
        deleteJobs(photo, kStorePreview);
        int preview = -1;
        logged(queueStorePreview(photo, false, kSettingsPriority, dependencies, preview));
    }
}

void KXCloudConnectController::handlePresetCategoryChanged(const QJsonObject& message)
{
    if (!mFacade->syncPresets())
        return;
    const QString uuid = message["uuid"].toString();
    KXSharedPtrCpp<KXNDPresetCategory> category;
    if (logged(mSettings->getCategoryByUUIDCopy(uuid.toStdString(), category)) != kKXNoError || !category)
        return;
    // One built-in plug-in is enough to keep the whole category from being uploaded, whatever
    // others it lists.
    for (const std::string& plugin : category->pluginID()) {
        for (const char* builtIn : kBuiltInCategoryPlugins) {
            if (plugin == builtIn)
                return;
        }
    }
    int id = -1;
    logged(queueStorePresetCategories(uuid.toStdString(), kPriorityDefault, {}, id));
}

void KXCloudConnectController::handleWillRemoveSettings(const QJsonObject& message)
{
    const QString photo = message["guid"].toString();
    const QString uuid = message["uuid"].toString();
    if (!isSettingsPhotoSynced(photo))
        return;
    // Settings that go take their link on the server and their rendered preview with them.
    logged(queueDeleteSettingsLink(photo, uuid));
    logged(deletePreview(uuid, kPreview, false));
    // Marks the settings so that a change message for them handled later is dropped by
    // handlePhotoSettingsChanged.
    addRemovedSettings(uuid);
}

// Does the same as handleWillRemoveSettings, except that no deletion of the link on the server is
// queued.
void KXCloudConnectController::handleSettingsDropped(const QJsonObject& message)
{
    const QString uuid = message["uuid"].toString();
    if (!isSettingsPhotoSynced(message["guid"].toString()))
        return;
    logged(deletePreview(uuid, kPreview, false));
    addRemovedSettings(uuid);
}
