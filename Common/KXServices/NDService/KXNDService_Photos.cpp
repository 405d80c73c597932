/*
 * Reads, writes, copies and removes the edit settings of single photos, and keeps listeners and
 * sidecars in step. Storage is the model's work; this layer adds argument checks, locking and the
 * order of messages. A setting is written by one private function under a shared mutex, and the
 * messages are sent once that is released. Removal works the other way round: a warning goes out
 * on the bus before the model is touched. The last part maps a photo to its sidecar and decides
 * whether that sidecar may go.
 */
#include "Common/KXServices/ExploreService/Items/Location/KXPhotoLocation.h"
#include "Common/KXServices/NDService/IKXPhotoSettingsSummary.h"
#include "Common/KXServices/NDService/KXNDModel.h"
#include "Common/KXServices/NDService/KXNDService.h"
#include "Common/Utilities/KXQtDirIterator.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXFileMgr.h"
#include "Platform/Foundation/CFString.h"

#include <memory>

namespace {

KXNDServiceMsg photoMessage(uint32_t kind, const QString& guid, const std::string& type, const QString& source)
{
    KXNDServiceMsg made;
    made.kind = kind;
    made.photoGuid = guid;
    made.pluginIDs = {type};
    made.source = source;
    return made;
}

} // namespace

// Collects the messages under the write mutex and sends them after its release, so that a listener
// that writes a setting in reply doesn't meet the lock still held. A failed write sends nothing.
int KXNDService::setSettingForPhoto(const QString& guid, const std::string& type, KXNDPresetWrapper* record,
                                    bool keepUuid, bool writeSidecar, const QString& source)
{
    std::vector<KXNDServiceMsg> messages;
    {
        const std::lock_guard lock(mPhotoSettingsWriteMutex);
        KX_TRY(writeSettingForPhoto(guid, type, record, keepUuid, writeSidecar, source, messages));
    }
    sendMessages(messages);
    return kKXNoError;
}

// Writes only if `check` agrees. The check runs under the same mutex as the write, so no other
// write through this function or `setSettingForPhoto` can fall between them. A refusal is no
// error: the call returns `kKXNoError` with `written` false. As the mutex is held, `check` must
// not wait for another thread that is writing a photo setting.
int KXNDService::setSettingForPhotoIf(const QString& guid, const std::string& type, KXNDPresetWrapper* record,
                                      bool keepUuid, bool writeSidecar, const QString& source,
                                      const std::function<bool()>& check, bool& written)
{
    written = false;
    KX_REQUIRE(check, kKXErrBadParam);
    std::vector<KXNDServiceMsg> messages;
    {
        const std::lock_guard lock(mPhotoSettingsWriteMutex);
        if (!check())
            return kKXNoError;
        // Runs after the check has agreed and before the write, with the mutex still held.
        if (mCheckedWriteHook)
            mCheckedWriteHook(guid);
        KX_TRY(writeSettingForPhoto(guid, type, record, keepUuid, writeSidecar, source, messages));
        written = true;
    }
    sendMessages(messages);
    return kKXNoError;
}

void KXNDService::setCheckedWriteHook(std::function<void(const QString&)> hook)
{
    // The same mutex guards the call of the hook, so it can't be replaced while it is running.
    const std::lock_guard lock(mPhotoSettingsWriteMutex);
    mCheckedWriteHook = std::move(hook);
}

// Does the write for both setters, which hold `mPhotoSettingsWriteMutex` around it. It sends
// nothing itself but appends to `messages`, for the caller to send after unlocking. Style records
// are refused; a record of another usage is turned into photo settings.
int KXNDService::writeSettingForPhoto(const QString& guid, const std::string& type, KXNDPresetWrapper* record,
                                      bool keepUuid, bool writeSidecar, const QString& source,
                                      std::vector<KXNDServiceMsg>& messages)
{
    KX_REQUIRE(!guid.isEmpty() && !type.empty() && record, kKXErrBadParam);
    KX_REQUIRE(record->usage() != kKXNDUsageStyle, kKXErrBadParam);
    const KXSharedPtrCpp<KXNDModel> model = this->model();
    KX_REQUIRE(model, kKXErrFailed);
    record->setUsage(kKXNDUsagePhotoSettings);
    // These steps change the caller's own record, but fill in just what is missing: a creation
    // time, editing machine or plugin id that is already there stays.
    if (record->created().isNull())
        record->setCreated(QDateTime::currentDateTimeUtc());
    if (record->lastEditMachineUUID().isEmpty())
        record->setLastEditMachineUUID(machineUUID());
    if (record->pluginID().empty())
        record->addPluginID(type);

    std::string stored;
    // `stored` receives the uuid the model kept the setting under. The message and its copy of the
    // record carry that one, so listeners can look the setting up by it.
    KX_TRY(model->setSettingForPhoto(guid, type, record, stored, writeSidecar, true, keepUuid, messages));
    KXSharedPtrCpp<KXNDPresetWrapper> copy;
    // The message gets a copy, so that putting the stored uuid on it doesn't alter the caller's
    // record.
    KX_TRY(record->shallowCopy(copy.outRef(), true));
    copy->setUUID(stored);
    KXNDServiceMsg changed = photoMessage(KXNDServiceMsg::kKXNDMsgPhotoSettingsChanged, guid, type, source);
    changed.preset = copy;
    changed.uuid = stored;
    messages.push_back(changed);
    return kKXNoError;
}

// Gets the setting of exactly this type. A corrupt record is reported as null with no error, the
// same as a missing one, so callers have to test the pointer as well as the status.
int KXNDService::getSettingForPhotoCopy(QString& guid, const std::string& type,
                                        KXSharedPtrCpp<KXNDPresetWrapper>& record)
{
    record = nullptr;
    KX_REQUIRE(!guid.isEmpty() && !type.empty(), kKXErrBadParam);
    const KXSharedPtrCpp<KXNDModel> model = this->model();
    KX_REQUIRE(model, kKXErrFailed);
    KX_TRY(model->getSettingForPhoto(guid, type, false, record.out()));
    if (record && record->corrupt())
        record = nullptr;
    return kKXNoError;
}

int KXNDService::getSettingForPhotoCopy(QString& guid, KXSharedPtrCpp<KXNDPresetWrapper>& record,
                                        const std::string& type, bool checkSidecar)
{
    KX_TRY(getSettingForPhotoCopy2(guid, record, type, false, checkSidecar));
    return kKXNoError;
}

// Looks for a setting of `type` first and, when there is none or `type` is empty, falls back to
// the photo's first setting. A caller that asks for one type may thus get a record of another, and
// should look at its plugin ids. Null without an error means that nothing was found, or that the
// record is corrupt and `keepCorrupt` is false.
int KXNDService::getSettingForPhotoCopy2(QString& guid, KXSharedPtrCpp<KXNDPresetWrapper>& record,
                                         const std::string& type, bool keepCorrupt, bool checkSidecar)
{
    record = nullptr;
    KX_REQUIRE(!guid.isEmpty(), kKXErrBadParam);
    const KXSharedPtrCpp<KXNDModel> model = this->model();
    KX_REQUIRE(model, kKXErrFailed);
    bool changed = false;
    if (!type.empty()) {
        // The flag is turned round here: this model call takes the opposite of `checkSidecar`,
        // while `getFirstSettingForPhoto` below takes it as it is.
        const int status = model->getSettingForPhoto(guid, type, !checkSidecar, record.out());
        // These outcomes go straight back to the caller, without trying the fallback.
        if (status == kKXErrNoSidecar || status == kKXErrCancelled)
            return status;
        KX_TRY(status);
    }
    if (!record) {
        const int status = model->getFirstSettingForPhoto(guid, checkSidecar, record.out(), changed);
        if (status == kKXErrCancelled || status == kKXErrNotReady || status == kKXErrNoSidecar)
            return status;
        KX_TRY(status);
        if (!record)
            return kKXNoError;
    }
    if (record->corrupt() && !keepCorrupt) {
        record = nullptr;
        return kKXNoError;
    }
    // Only the fallback can set `changed`. Listeners are then told, since a plain read has altered
    // what is held for the photo.
    if (changed) {
        KXNDServiceMsg message;
        message.kind = KXNDServiceMsg::kKXNDMsgPhotoSettingsChanged;
        message.photoGuid = guid;
        message.preset = record;
        message.pluginIDs = record->pluginID();
        sendMessage(message);
    }
    return kKXNoError;
}

int KXNDService::getSettingTypesForPhoto(const QString& guid, QList<std::string>& types)
{
    types.clear();
    KX_REQUIRE(!guid.isEmpty(), kKXErrBadParam);
    const KXSharedPtrCpp<KXNDModel> model = this->model();
    KX_REQUIRE(model, kKXErrFailed);
    KX_TRY(model->getSettingTypesForPhoto(guid, types, true));
    return kKXNoError;
}

// Compares the lengths of two type lists, one asked for with `false` and one with `true`. With 3
// types against 2 the answer is true; with 2 against 2 it is false.
int KXNDService::getNewerTypeExistsForPhoto(const QString& guid, bool& exists)
{
    exists = false;
    KX_REQUIRE(!guid.isEmpty(), kKXErrBadParam);
    const KXSharedPtrCpp<KXNDModel> model = this->model();
    KX_REQUIRE(model, kKXErrFailed);
    QList<std::string> all;
    QList<std::string> known;
    KX_TRY(model->getSettingTypesForPhoto(guid, all, false));
    KX_TRY(model->getSettingTypesForPhoto(guid, known, true));
    exists = all.size() > known.size();
    return kKXNoError;
}

int KXNDService::getPhotoSettingPresetTypes(const std::string& pluginID, std::list<std::string>& types)
{
    types.clear();
    // Without params the list stays empty, and that is no error.
    if (const KXSharedPtrCpp<KXNDServiceParams> params = this->params())
        types = params->photoSettingPresetTypes(pluginID);
    return kKXNoError;
}

// Tells whether a record holds a real edit. If the archive can't be summarised the answer is
// false, and the reason is logged unless the read was cancelled. A layer mask counts even when the
// summary otherwise says default.
bool KXNDService::hasPhotoSettings(KXNDPresetWrapper* record)
{
    if (!record) {
        KX_LOGGED(kKXErrBadParam);
        return false;
    }
    // The archive's summary says which kinds of edit it holds.
    IKXPhotoSettingsSummary* reader = IKXPhotoSettingsSummary::instance();
    KXPhotoSettingsKinds kinds;
    const int status = reader ? reader->readArchive(record->data(), kinds) : int(kKXErrNotReady);
    if (status != kKXNoError) {
        if (status != kKXErrCancelled)
            KX_LOGGED(status);
        return false;
    }
    return !kinds.isDefault || kinds.layerMask;
}

// Packs the kinds of edit into one number, a bit for each: crop and text give 4 + 32 = 36. Default
// settings give 0, and so does a missing summary reader. A layer mask has no bit, so settings with
// nothing else can give 0 here although `hasPhotoSettings` says true.
uint32_t KXNDService::stackSettingsToBitfield(const PCStackSettings& settings)
{
    IKXPhotoSettingsSummary* reader = IKXPhotoSettingsSummary::instance();
    if (!reader)
        return 0;
    const KXPhotoSettingsKinds kinds = reader->kindsOf(settings);
    if (kinds.isDefault)
        return 0;
    uint32_t bits = 0;
    // The values are written out rather than counted up because they aren't consecutive: after 32
    // comes 128, and 64 is not used.
    const std::pair<bool, uint32_t> flags[] = {
        {kinds.develop, 1},    {kinds.effects, 2},           {kinds.crop, 4},
        {kinds.retouch, 8},    {kinds.localAdjustments, 16}, {kinds.text, 32},
        {kinds.portrait, 128}, {kinds.hushlet, 256},         {kinds.sky, 512},
        {kinds.liquify, 1024},
    };
    for (const auto& [on, bit] : flags) {
        if (on)
            bits |= bit;
    }
    return bits;
}

int KXNDService::sendWillRemoveSettingForPhoto(const QString& guid, const std::string& type, const QString& source)
{
    KXNDServiceMsg message = photoMessage(KXNDServiceMsg::kKXNDMsgWillRemovePhotoSetting, guid, type, source);
    // Goes by `sendImmediate` instead of `sendMessage`, as it announces a removal that is still to
    // come.
    mBus->sendImmediate({message});
    return kKXNoError;
}

int KXNDService::removeSettingForPhoto(const QString& guid, const std::string& type, bool writeSidecar,
                                       const QString& source)
{
    KX_REQUIRE(!guid.isEmpty() && !type.empty(), kKXErrBadParam);
    const KXSharedPtrCpp<KXNDModel> model = this->model();
    KX_REQUIRE(model, kKXErrFailed);
    // The getter takes the guid by non-const reference, so it is given a copy and the messages
    // keep the caller's guid.
    QString photo = guid;
    KXSharedPtrCpp<KXNDPresetWrapper> record;
    // The record is read first so that the warning can carry it while it still exists. A failed
    // read is just logged: the removal goes on, with a warning that has no preset.
    KX_LOGGED(getSettingForPhotoCopy(photo, type, record));
    KXNDServiceMsg will = photoMessage(KXNDServiceMsg::kKXNDMsgWillRemovePhotoSetting, guid, type, source);
    if (record) {
        will.preset = record;
        will.uuid = record->uuid();
    }
    mBus->sendImmediate({will});
    // Removes under the record's own first plugin id when it has one, and under the requested type
    // otherwise. The messages name the requested type in both cases.
    const std::string removed = record && !record->pluginID().empty() ? record->pluginID().front() : type;
    KX_TRY(model->removeSettingForPhoto(guid, removed, writeSidecar));
    sendMessage(photoMessage(KXNDServiceMsg::kKXNDMsgPhotoSettingsChanged, guid, type, source));
    return kKXNoError;
}

// Removes type by type, each with its own pair of messages. The first failure ends the call, and
// the types removed before it stay removed.
int KXNDService::removeSettingsForPhoto(const QString& guid, bool writeSidecar)
{
    QList<std::string> types;
    KX_TRY(getSettingTypesForPhoto(guid, types));
    for (const std::string& type : types)
        KX_TRY(removeSettingForPhoto(guid, type, writeSidecar, QString()));
    return kKXNoError;
}

// Warns of the removal of each type before the model drops the photo. Unlike
// `removeSettingForPhoto` it sends no changed message afterwards.
int KXNDService::deletePhoto(const QString& guid, const QString& source)
{
    const QString origin = source.isEmpty() ? QStringLiteral("deletePhoto") : source;
    KX_REQUIRE(!guid.isEmpty(), kKXErrBadParam);
    const KXSharedPtrCpp<KXNDModel> model = this->model();
    KX_REQUIRE(model, kKXErrFailed);
    QList<std::string> types;
    KX_TRY(model->getSettingTypesForPhoto(guid, types, true));
    for (const std::string& type : types)
        sendWillRemoveSettingForPhoto(guid, type, origin);
    return model->deletePhoto(guid, true);
}

// Copies type by type, letting `adjust` change each record before it is written to the target. A
// failure stops the loop and leaves the types already copied in place. Nothing here removes types
// that the target has and the source lacks.
int KXNDService::copySettingsForPhotos(const QString& source, const QString& target, const AdjustFunction& adjust)
{
    KX_REQUIRE(!source.isEmpty() && !target.isEmpty(), kKXErrBadParam);
    const KXSharedPtrCpp<KXNDModel> model = this->model();
    KX_REQUIRE(model, kKXErrFailed);
    QList<std::string> types;
    KX_TRY(getSettingTypesForPhoto(source, types));
    for (const std::string& type : types) {
        QString photo = source;
        KXSharedPtrCpp<KXNDPresetWrapper> record;
        KX_TRY(getSettingForPhotoCopy(photo, type, record));
        if (adjust)
            KX_TRY(adjust(record.get()));
        KX_TRY(setSettingForPhoto(target, type, record.get(), false, true, QString()));
    }
    // With no types the loop wrote nothing, so the target's sidecar has to be brought up to date
    // by itself.
    if (types.isEmpty())
        KX_TRY(model->updateSidecar(target, false));
    return kKXNoError;
}

int KXNDService::copySidecarMetadataForPhotos(const QString& source, const QString& target)
{
    KX_REQUIRE(!source.isEmpty() && !target.isEmpty(), kKXErrBadParam);
    const KXSharedPtrCpp<KXNDModel> model = this->model();
    KX_REQUIRE(model, kKXErrFailed);
    KX_TRY(model->copySidecarMetadataForPhotos(source, target));
    return kKXNoError;
}

int KXNDService::updatePath(const QString& guid, const KXQtPath& oldPath, const KXQtPath& newPath)
{
    KX_REQUIRE(!guid.isEmpty() && !oldPath.isEmpty() && !newPath.isEmpty(), kKXErrBadParam);
    const KXSharedPtrCpp<KXNDModel> model = this->model();
    KX_REQUIRE(model, kKXErrFailed);
    KX_TRY(model->updatePath(guid, oldPath, newPath, kSidecarExtension));
    // The message has no plugin id and no preset, as the move concerns the photo as a whole.
    KXNDServiceMsg message;
    message.kind = KXNDServiceMsg::kKXNDMsgPhotoSettingsChanged;
    message.photoGuid = guid;
    message.source = QStringLiteral("ND::updatePath");
    sendMessage(message);
    return kKXNoError;
}

// Marks the listed settings as corrupt. A setting is matched by uuid as well as photo, so one that
// has been replaced since the list was made is left alone.
int KXNDService::updateCorruptSettings(const std::list<KXNDBadSetting>& settings)
{
    const KXSharedPtrCpp<KXNDModel> model = this->model();
    KX_REQUIRE(model, kKXErrFailed);
    for (const KXNDBadSetting& bad : settings) {
        QList<std::string> types;
        KX_TRY(getSettingTypesForPhoto(bad.photoGuid, types));
        for (const std::string& type : types) {
            QString guid = bad.photoGuid;
            KXSharedPtrCpp<KXNDPresetWrapper> record;
            // `keepCorrupt` is false, so a record already marked comes back null and isn't written
            // a second time.
            KX_TRY(getSettingForPhotoCopy2(guid, record, type, false, true));
            if (!record || record->uuid() != bad.uuid)
                continue;
            record->setCorrupt(true);
            // The uuid is kept, so that the marked record replaces the one that was listed.
            KX_TRY(setSettingForPhoto(bad.photoGuid, type, record.get(), true, true, QString()));
        }
    }
    return kKXNoError;
}

int KXNDService::updateSidecar(const QString& guid, bool force, bool)
{
    KX_REQUIRE(!guid.isEmpty(), kKXErrBadParam);
    const KXSharedPtrCpp<KXNDModel> model = this->model();
    KX_REQUIRE(model, kKXErrFailed);
    KX_TRY(model->updateSidecar(guid, force));
    return kKXNoError;
}

int KXNDService::updateFromSidecar(const KXQtPath& sidecar, bool& agreed)
{
    KX_REQUIRE(!sidecar.isEmpty(), kKXErrBadParam);
    const KXSharedPtrCpp<KXNDModel> model = this->model();
    KX_REQUIRE(model, kKXErrFailed);
    std::vector<KXNDServiceMsg> messages;
    KX_TRY(model->updateFromSidecar(sidecar, agreed, messages));
    sendMessages(messages);
    return kKXNoError;
}

// Swaps the image's extension for the sidecar's: "IMG_1.jpg" gives "IMG_1.vyn". "IMG_1.png" in the
// same folder gives that too, so images that differ only in extension share a sidecar.
KXQtPath KXNDService::sidecarPathForImage(const KXQtPath& image)
{
    return image.pathOnly().appended(image.baseName() + kSidecarExtension);
}

// The caller owns the returned URL and releases it. When the path or its stem can't be had,
// `sidecar` is null and the status is still `kKXNoError`.
int KXNDService::createSidecarPathForImage(CFURLRef image, CFURLRef& sidecar)
{
    sidecar = nullptr;
    const CFStringPtr path = CFStringPtr::adopt(KXFileMgrGetFileSystemRepresentationCopy(image));
    if (!path)
        return kKXNoError;
    const CFStringPtr stem = CFStringPtr::adopt(KXFileMgrStripFileExt(path.get()));
    if (!stem)
        return kKXNoError;
    const CFStringPtr named = CFString::make(CFStringToQString(stem.get()) + kSidecarExtension);
    sidecar = KXFileMgrCreateFileSystemRepresentation(named.get(), false);
    return kKXNoError;
}

int KXNDService::updateFromSidecarByPhotoPath(const KXQtPath& photo, bool& agreed)
{
    KX_TRY(updateFromSidecar(sidecarPathForImage(photo), agreed));
    return kKXNoError;
}

int KXNDService::readTypesFromFile(const KXQtPath& file, std::vector<std::string>& types)
{
    KX_REQUIRE(!file.isEmpty(), kKXErrBadParam);
    const KXSharedPtrCpp<KXNDModel> model = this->model();
    KX_REQUIRE(model, kKXErrFailed);
    KX_TRY(model->readTypesFromFile(file, types));
    return kKXNoError;
}

void KXNDService::pruneSidecar(const KXQtPath& sidecar)
{
    if (const KXSharedPtrCpp<KXNDModel> model = this->model())
        KX_LOGGED(model->pruneSidecar(sidecar));
}

void KXNDService::sidecarDeleted(const KXQtPath& sidecar)
{
    if (const KXSharedPtrCpp<KXNDModel> model = this->model())
        model->removeSidecar(sidecar);
}

int KXNDService::deleteAllSidecarMetadata()
{
    const KXSharedPtrCpp<KXNDModel> model = this->model();
    // Without a model there is nothing to delete, which counts as success here; most calls above
    // fail in that case.
    return model ? model->deleteAllSidecarMetadata() : kKXNoError;
}

int KXNDService::loadFolderContentsHelper(const KXQtPath& path, QList<KXQtPath>& contents)
{
    // Lists the folder that holds `path`, not `path` itself.
    const std::unique_ptr<KXQtDirIterator> it(KXQtDirIterator::makeIterator(path.pathOnly(), KXQtPathFilter()));
    KXQtDirEntry entry;
    while (it->next(entry))
        contents.append(entry.path);
    return kKXNoError;
}

int KXNDService::canRemoveVynSidecar(const KXQtPath& sidecar, const QList<KXPhotoLocation*>& locations, bool& canRemove)
{
    canRemove = false;
    QList<KXQtPath> contents;
    KX_TRY(loadFolderContentsHelper(sidecar, contents));
    KX_TRY(canRemoveVynSidecar(sidecar, locations, contents, canRemove));
    return kKXNoError;
}

int KXNDService::canRemoveVynSidecar(const KXQtPath& sidecar, const QList<KXPhotoLocation*>& locations,
                                     const QList<KXQtPath>& folderContents, bool& canRemove)
{
    canRemove = false;
    const QString base = sidecar.baseName();
    int sameName = 0;
    for (const KXQtPath& entry : folderContents) {
        if (entry.baseName() == base)
            ++sameName;
    }
    int removed = 0;
    for (KXPhotoLocation* location : locations) {
        const KXQtPath path = location->path();
        // Versions are left out of the count, and so are locations that are themselves ".vyn" or
        // XMP files.
        if (!location->isVersion() && path.baseName() == base && !path.isVyn() && !path.isXMP())
            ++removed;
    }
    const KXSharedPtrCpp<KXNDModel> model = this->model();
    KX_REQUIRE(model, kKXErrFailed);
    KXSharedPtrCpp<KXNDSettingsFile> file;
    KX_TRY(model->getSettingsFile(sidecar, file.out(), true));
    // Decided last, so that each failure above leaves `canRemove` false.
    canRemove = sameName <= 1 && sameName == removed;
    return kKXNoError;
}
