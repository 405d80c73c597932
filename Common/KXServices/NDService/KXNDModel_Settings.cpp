/*
 * Reads and changes the settings of a photo while keeping the store, the sidecar on disk and the
 * settings file in memory in step. A checked read asks whether the sidecar is newer or created; if
 * so, it reconciles the file with the store, reads the store again and leaves a needed write-back
 * to the writer thread. Setting and removing change the store before the sidecar, which they write
 * directly when a write is due. Reconciling can replace a photo's guid, which is why the two
 * sidecar-checking getters take it by reference and hand back the new one.
 */
#include "Common/KXServices/NDService/KXNDFileMetadataModel.h"
#include "Common/KXServices/NDService/KXNDModel.h"
#include "Common/KXServices/NDService/KXNDModelSidecarWriterThread.h"
#include "Common/KXServices/NDService/KXNDServiceErrors.h"
#include "Common/KXServices/NDService/KXNDServiceSidecarTools.h"
#include "Common/KXServices/NDService/KXNDUuid.h"
#include "Platform/Core/KXErrors.h"

#include <QReadLocker>

#include <algorithm>

// Asks the store first and turns to the preset file when the store has nothing and the caller
// allows it. Finding nothing is no error in itself: the call can return kKXNoError with a null
// record.
int KXNDModel::getPresetCopy(const std::string& uuid, KXNDPresetWrapper** record, bool loadFromFile)
{
    *record = nullptr;
    KX_REQUIRE(!uuid.empty(), kKXErrBadParam);
    const StoreReadHold lock(this);
    if (mStore)
        KX_TRY(mStore->getPresetCopy(uuid, record));
    if (!*record && loadFromFile && mSidecarTools)
        KX_TRY(loadPresetFromFile(uuid, true, record));
    return kKXNoError;
}

int KXNDModel::getSettingTypesForPhoto(const QString& guid, QList<std::string>& types, bool filter)
{
    KX_REQUIRE(!guid.isEmpty(), kKXErrBadParam);
    const StoreReadHold lock(this);
    if (!mStore)
        return kKXNoError;
    QList<std::string> stored;
    KX_TRY(mStore->getSettingTypesForPhoto(guid, stored));
    if (!filter) {
        types = stored;
        return kKXNoError;
    }
    // The filtered list follows the order of processTypes, not that of the store: with process
    // types A, B, C and stored types C, X, A the result is A, C. getFirstSettingForPhoto relies on
    // this order when it takes the front.
    types.clear();
    for (const std::string& type : processTypes()) {
        if (stored.contains(type))
            types.append(type);
    }
    return kKXNoError;
}

// Takes no hold of its own and uses mParams without testing it, so it has to be called the way its
// callers here do it: with a StoreReadHold taken and mParams tested.
int KXNDModel::getSettingForPhotoOfType(const QString& guid, const std::string& type, KXNDPresetWrapper** record)
{
    *record = nullptr;
    if (!mStore)
        return kKXNoError;
    const std::string key = guid.toStdString();
    std::string uuid;
    KX_TRY(mStore->getSettingUuid(key, type, uuid));
    if (uuid.empty()) {
        // Types of one plug-in stand in for one another. If a plug-in registers A1 and A2 and the
        // photo has a setting under A1 alone, a request for A2 can return the A1 setting.
        const std::list<std::string> sameModule
            = mParams->photoSettingPresetTypes(mParams->pluginForPhotoSettingPresetType(type));
        // A type that no plug-in registers has no other types to fall back on: the store refuses an empty list,
        // which would fail the read of a photo that simply has no setting of this type.
        if (!sameModule.empty())
            KX_TRY(mStore->getSettingUuidForTypes(key, sameModule, uuid));
    }
    if (!uuid.empty())
        KX_TRY(getPresetCopy(uuid, record, true));
    return kKXNoError;
}

// The store is read before the sidecar, and that result stands unless the sidecar is newer or
// created; otherwise the read after the reconcile replaces it. The guid goes in and out, so the
// caller must carry on with the value it gets back.
int KXNDModel::getSettingForPhoto(QString& guid, const std::string& type, bool skipSidecarCheck,
                                  KXNDPresetWrapper** record)
{
    *record = nullptr;
    KX_REQUIRE(!guid.isEmpty() && !type.empty(), kKXErrBadParam);
    const StoreReadHold lock(this);
    if (!mParams || !mParams->hasPhotoSettingsPresetTypes())
        return kKXNoError;
    bool newer = false;
    bool created = false;
    if (!skipSidecarCheck) {
        const int checked = isSidecarNewerForPhoto(guid, newer, created);
        // A photo without a sidecar ends here with a null record and kKXNoError, before the store
        // is asked. Passing skipSidecarCheck gets the store's answer regardless.
        if (checked == kKXErrNoSidecar)
            return kKXNoError;
        KX_TRY(checked);
    }
    KXSharedPtrCpp<KXNDPresetWrapper> first;
    const int result = KX_LOGGED(getSettingForPhotoOfType(guid, type, first.out()));
    if (skipSidecarCheck || !(newer || created) || !mSidecarTools) {
        *record = first.detach();
        return result;
    }
    KXQtPath path;
    KXSharedPtrCpp<KXNDSettingsFile> file;
    KX_TRY(readPhotoSidecar(guid, path, file));
    // While a write is pending, the file on disk is behind the store, and reconciling would set
    // outdated content against newer. The sidecar is then left alone and the read below answers
    // from the store.
    if (file && mStore && !isWritePending(path)) {
        bool changed = false;
        bool writeBack = false;
        QMap<QString, QString> replaced;
        KX_TRY(reconcile(path, file.get(), changed, writeBack, nullptr, true, &replaced, true));
        // Done before the queueing and the second read, which both need the guid the photo now
        // goes by. With A replaced by B, A becomes B; a guid that is not in the map keeps its
        // value.
        guid = replaced.value(guid, guid);
        if (writeBack && mWriterThread) {
            logSidecarWrite(path, QStringLiteral("getSettingForPhoto()"));
            mWriterThread->queueWrite(guid, path);
        }
    }
    KX_TRY(getSettingForPhotoOfType(guid, type, first.out()));
    *record = first.detach();
    return kKXNoError;
}

int KXNDModel::readPhotoSidecar(const QString& guid, KXQtPath& path, KXSharedPtrCpp<KXNDSettingsFile>& file)
{
    bool flag = false;
    // The caller logs a failure to find the path.
    if (const int status = mSidecarPathResolver->sidecarPathForPhoto(guid, path, flag); status != kKXNoError)
        return status;
    // An empty path is no error: the file stays null, and the getters go on with what the store
    // holds.
    if (!path.isEmpty())
        KX_TRY(mSidecarTools->readSidecar(path, file.out()));
    return kKXNoError;
}

// Unlike getSettingForPhoto, this picks the type itself, the first in processTypes order that the
// photo has, and may put the question to sidecarUpdateDialog before a sidecar is applied. The
// changed flag comes from reconcile and stays false when that does not run.
int KXNDModel::getFirstSettingForPhoto(QString& guid, bool checkSidecar, KXNDPresetWrapper** record, bool& changed)
{
    *record = nullptr;
    changed = false;
    KX_REQUIRE(!guid.isEmpty(), kKXErrBadParam);
    const StoreReadHold lock(this);
    if (!mParams || !mParams->hasPhotoSettingsPresetTypes())
        return kKXNoError;
    bool newer = false;
    bool created = false;
    if (checkSidecar) {
        const int checked = isSidecarNewerForPhoto(guid, newer, created);
        if (checked == kKXErrNoSidecar)
            return kKXNoError;
        KX_TRY(checked);
    }
    // Called before and after the reconcile. It captures guid by reference, so the second call
    // looks up the replaced guid, and it resets its output so that nothing from the first call is
    // left over.
    const auto readFirst = [&](KXSharedPtrCpp<KXNDPresetWrapper>& out) -> int {
        out = nullptr;
        if (!mStore)
            return kKXNoError;
        QList<std::string> types;
        KX_TRY(getSettingTypesForPhoto(guid, types, true));
        if (types.isEmpty())
            return kKXNoError;
        std::string uuid;
        KX_TRY(mStore->getSettingUuid(guid.toStdString(), types.front(), uuid));
        if (!uuid.empty())
            KX_TRY(getPresetCopy(uuid, out.out(), true));
        // A record that names no plug-in is given the type it was found under, so the caller can
        // tell what it belongs to.
        if (out && out->pluginID().empty())
            out->setPluginID({types.front()});
        return kKXNoError;
    };
    KXSharedPtrCpp<KXNDPresetWrapper> found;
    KX_TRY(readFirst(found));
    if (!checkSidecar || !(newer || created) || !mSidecarTools) {
        *record = found.detach();
        return kKXNoError;
    }
    KXQtPath path;
    KXSharedPtrCpp<KXNDSettingsFile> file;
    KX_TRY(readPhotoSidecar(guid, path, file));
    if (file) {
        QString name;
        ExploreItemType type = kExploreItemTypeUnknown;
        QString original;
        if (mPhotoMetadataTools)
            KX_TRY(mPhotoMetadataTools->getPhotoInfo(guid, name, type, original));
        bool apply = true;
        bool rewrite = false;
        const KXNDPhotoSettings* entry = file->photoSettingsByName(name);
        // The question is put when the file has plug-in settings under this photo's name; a
        // sidecar without them is applied unasked. Cancelling returns before reconcile has run.
        if (entry && !entry->pluginIds().isEmpty() && mParams->sidecarUpdateDialog()) {
            if (!mParams->sidecarUpdateDialog()(path, rewrite, apply))
                return kKXErrCancelled;
        }
        // If the sidecar is not applied, this value stands: a newer file is queued to be written
        // from the store, while one that is merely created is queued only if the dialog asked for
        // a rewrite. If it is applied, reconcile receives the flag by reference and may change it.
        bool writeBack = newer;
        if (apply) {
            QMap<QString, QString> replaced;
            const int reconciled = reconcile(path, file.get(), changed, writeBack, nullptr, true, &replaced, true);
            if (reconciled == kKXErrNotReady)
                return kKXErrNotReady;
            KX_TRY(reconciled);
            guid = replaced.value(guid, guid);
        }
        if ((rewrite || writeBack) && mWriterThread) {
            logSidecarWrite(path, QStringLiteral("getFirstSettingForPhoto()"));
            mWriterThread->queueWrite(guid, path);
        }
    }
    KX_TRY(readFirst(found));
    *record = found.detach();
    return kKXNoError;
}

// The order matters. A newer sidecar is reconciled first, so the new setting lands on top of what
// the disk brought; then come the store, the settings file in memory and last the sidecar on disk.
// The timestamp is set on a copy, which leaves the caller's record alone.
int KXNDModel::setSettingForPhoto(const QString& guid, const std::string& type, KXNDPresetWrapper* settings,
                                  std::string& storedUuid, bool writeSidecar, bool checkSidecar, bool keepUuid,
                                  std::vector<KXNDServiceMsg>& messages)
{
    KX_REQUIRE(!guid.isEmpty() && !type.empty() && settings && settings->isValid(), kKXErrBadParam);
    const StoreReadHold lock(this);
    KX_REQUIRE(mStore, kKXErrNotReady);
    KXSharedPtrCpp<KXNDPresetWrapper> record;
    KX_TRY(settings->shallowCopy(record.outRef(), keepUuid));
    KXSharedPtrCpp<KXNDFileMetadata> metadata;
    bool created = false;
    if (mFileMetadataModel)
        KX_LOGGED(mFileMetadataModel->metadataForPhoto(guid, metadata.out(), created));
    logInfo(QStringLiteral("setSettingForPhoto(%1)").arg(guid));

    bool write = writeSidecar;
    KXQtPath path;
    if (checkSidecar) {
        bool newer = false;
        KX_TRY(isSidecarNewerForPhoto(guid, newer, created));
        if (newer || created) {
            bool flag = false;
            KX_TRY(mSidecarPathResolver->sidecarPathForPhoto(guid, path, flag));
            KXSharedPtrCpp<KXNDSettingsFile> file;
            KX_TRY(mSidecarTools->readSidecar(path, file.out()));
            if (file) {
                bool changed = false;
                bool writeBack = writeSidecar;
                KX_TRY(reconcile(path, file.get(), changed, writeBack, nullptr, true, nullptr, true));
                // A reconcile that calls for a write-back leads to a write even when the caller
                // passed writeSidecar as false.
                write = writeBack || writeSidecar;
            }
        }
    }
    // With writeSidecarFiles off, a photo whose metadata exists may still be written, so a sidecar
    // already in use does not fall behind the store.
    const bool allowed = mSidecarTools && (mParams->writeSidecarFiles() || (metadata && metadata->exists()));
    record->setTimestamp(QDateTime::currentDateTimeUtc());

    std::string current;
    // Has to be read before the store takes the new record, since the lookup would then no longer
    // give the former uuid. With keepUuid no replacement is announced. A failed lookup is logged
    // and costs just the message.
    KX_LOGGED(mStore->getSettingUuid(guid.toStdString(), type, current));
    if (!current.empty() && !keepUuid) {
        KXNDServiceMsg replaced;
        replaced.kind = KXNDServiceMsg::kKXNDMsgPhotoSettingReplaced;
        replaced.photoGuid = guid;
        replaced.uuid = current;
        replaced.pluginIDs = {type};
        messages.push_back(replaced);
    }
    KX_TRY(mStore->setSettingForPhoto(guid, type, record.get()));
    storedUuid = record->uuid();

    KXSharedPtrCpp<KXNDSettingsFile> file;
    if (mSidecarPathResolver) {
        // The settings file in memory receives the new record even when no write to disk follows,
        // so it does not keep showing the former setting.
        KX_TRY(getSettingsFileForPhoto(guid, path, file.out(), checkSidecar));
        if (file && mPhotoMetadataTools) {
            QString name;
            ExploreItemType itemType = kExploreItemTypeUnknown;
            QString original;
            KX_TRY(mPhotoMetadataTools->getPhotoInfo(guid, name, itemType, original));
            file->setSettingForPhoto(guid, itemType, type, record.get());
        }
    }
    if (allowed && write && mSidecarPathResolver && mSidecarPathResolver->canWriteSidecarForPhoto(guid))
        KX_TRY(writeSidecarForPhoto(guid, path, true));
    return kKXNoError;
}

int KXNDModel::removeSettingForPhoto(const QString& guid, const std::string& type, bool writeSidecar)
{
    KX_REQUIRE(!guid.isEmpty(), kKXErrBadParam);
    const StoreReadHold lock(this);
    KX_REQUIRE(!type.empty(), kKXErrBadParam);
    KXSharedPtrCpp<KXNDPresetWrapper> current;
    // Fetched before the removal, because the photo's link to the uuid is gone afterwards, and the
    // uuid is still needed to delete the record from the store and from the file.
    if (mParams && mParams->hasPhotoSettingsPresetTypes())
        KX_TRY(getSettingForPhotoOfType(guid, type, current.out()));
    KXSharedPtrCpp<KXNDFileMetadata> metadata;
    bool created = false;
    if (mFileMetadataModel)
        KX_TRY(mFileMetadataModel->metadataForPhoto(guid, metadata.out(), created));
    const bool due = writeSidecar && ((mParams && mParams->writeSidecarFiles()) || (metadata && metadata->exists()));
    if (mStore) {
        KX_TRY(mStore->removeSettingForPhoto(guid, type));
        if (current)
            KX_TRY(mStore->deleteRecord(current->uuid()));
    }
    if (!due || !mSidecarTools)
        return kKXNoError;
    KX_REQUIRE(mSidecarPathResolver, kKXErrNoObject);
    KXQtPath path;
    bool flag = false;
    KX_TRY(mSidecarPathResolver->sidecarPathForPhoto(guid, path, flag));
    if (path.isEmpty())
        return kKXNoError;
    KXSharedPtrCpp<KXNDSettingsFile> file;
    KX_TRY(getSettingsFile(path, file.out(), true));
    // Two things leave the file: the record itself and, through the null record passed below, the
    // photo's link to it.
    if (current)
        file->removeSetting(current->uuid());
    file->setType(KXNDSettingsFile::kTypePhotoSidecar);
    file->setSettingForPhoto(guid, 0, type, nullptr);
    logSidecarWrite(path, QStringLiteral("removeSettingForPhoto()"));
    // The store has already changed by now, so a failed write is logged and the call still reports
    // success.
    KX_LOGGED(writeSidecarFile(path, file.get()));
    return kKXNoError;
}

int KXNDModel::deletePhoto(const QString& guid, bool writeSidecar)
{
    KX_REQUIRE(!guid.isEmpty(), kKXErrBadParam);
    QList<std::string> types;
    {
        const StoreReadHold lock(this);
        if (mStore) {
            const int listed = mStore->getSettingTypesForPhoto(guid, types);
            if (listed == kKXErrCancelled)
                return listed;
            KX_TRY(listed);
        }
    }
    // Passing false keeps the sidecar out of the loop: a photo with three settings causes one
    // update of the file at the end, not three.
    for (const std::string& type : types)
        KX_TRY(removeSettingForPhoto(guid, type, false));
    if (!mSidecarTools)
        return kKXNoError;
    KXQtPath path;
    KXSharedPtrCpp<KXNDSettingsFile> file;
    KX_TRY(findCachedSettingsFileForPhoto(guid, path, file.out(), false));
    if (!file)
        return kKXNoError;
    file->setType(KXNDSettingsFile::kTypePhotoSidecar);
    // The entry leaves the file in memory even when the checks below rule out a write to disk.
    file->removePhoto(guid);
    if (!writeSidecar || !mParams->writeSidecarFiles())
        return kKXNoError;
    // A sidecar can hold several photos. While others remain it is rewritten; once the last one is
    // gone the file is deleted. The metadata is dropped after that, so a failed delete leaves it
    // in place.
    if (!file->photoKeys().isEmpty()) {
        logSidecarWrite(path, QStringLiteral("deletePhoto()"));
        KX_LOGGED(writeSidecarFile(path, file.get()));
        return kKXNoError;
    }
    KX_TRY(mSidecarTools->deleteSidecar(path));
    const StoreReadHold lock(this);
    KX_TRY(mFileMetadataModel->removeMetadataForPath(path));
    return kKXNoError;
}
