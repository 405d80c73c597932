/*
 * Brings the photos, settings, categories and presets of an in-memory settings file into line with
 * a store that is reached through the borrowed tools. The full `reconcile` call cleans the photo
 * entries first, then takes each photo through identity, catalog data and settings, and ends with
 * categories, presets and a note of the file's time and size. The order carries data forward:
 * photos sort ahead of versions, so a replaced photo GUID is in `mReplacedGuids` before a version
 * that names it is read. The settings step collects store uuids that the preset step skips, and
 * the category step fills a map that the preset step applies.
 */
#include "Common/KXServices/NDService/KXNDReconciler.h"

#include "Common/KXServices/ExploreService/Items/ExploreItemType.h"
#include "Common/KXServices/ExploreService/Items/Metadata/KXExploreMetadataProperties.h"
#include "Common/KXServices/NDService/KXNDFileMetadata.h"
#include "Common/KXServices/NDService/KXNDPhotoData.h"
#include "Common/KXServices/NDService/KXNDSettingsFile.h"
#include "Common/KXServices/NDService/KXNDUuid.h"
#include "Common/Utilities/KXQtStringUtils.h"
#include "Platform/Core/KXErrors.h"

#include <QFileInfo>
#include <QImage>

#include <algorithm>
#include <set>
#include <sys/stat.h>

namespace {

/// Orders photos before versions.
bool photoTypeLess(const KXNDPhotoSettings* a, const KXNDPhotoSettings* b)
{
    // Depends on the photo type's value being lower than the version type's. Two entries of one
    // type compare as equal, so the stable sort in `reconcile` leaves them in their incoming
    // order.
    return a && b && a->type() < b->type();
}

// A null photo and a photo without metadata both give an invalid date, which `changedDateLess`
// takes as unknown.
QDateTime changedDateOf(const KXNDPhotoSettings* photo)
{
    const KXSharedPtrCpp<KXExploreMetadataProperties> metadata = photo ? KXAdopt(photo->metadataCopy()) : nullptr;
    if (!metadata)
        return {};
    // The date is copied into the return value before the locker is destroyed, so the read happens
    // wholly under the lock.
    const KXExploreMetadataLocker lock(metadata.get());
    return metadata->changedDate();
}

/// Whether a's metadata changed before b's; false unless both dates are known.
bool changedDateLess(const KXNDPhotoSettings* a, const KXNDPhotoSettings* b)
{
    const QDateTime first = changedDateOf(a);
    const QDateTime second = changedDateOf(b);
    return first.isValid() && second.isValid() && first < second;
}

/// The setting that a photo links under its first type, or null.
const KXNDPresetWrapper* firstSettingOf(KXNDSettingsFile* file, const KXNDPhotoSettings* photo)
{
    // An entry that links several settings is dated by the first one alone. The result is also
    // null when the link names a setting the file doesn't hold.
    return photo->pluginIds().isEmpty() ? nullptr : file->setting(photo->settingFor(photo->pluginIds().front()));
}

/// Whether a's setting is older than b's: an entry that links nothing is the oldest. The modified times decide when
/// both settings have one, the created times otherwise.
bool settingDateLess(KXNDSettingsFile* file, const KXNDPhotoSettings* a, const KXNDPhotoSettings* b)
{
    if (!a || !b || a->pluginIds().isEmpty())
        return false;
    if (b->pluginIds().isEmpty())
        return true;
    const KXNDPresetWrapper* first = firstSettingOf(file, a);
    const KXNDPresetWrapper* second = firstSettingOf(file, b);
    if (!first || !second)
        return false;
    if (first->modified().isValid() && second->modified().isValid())
        return first->modified() < second->modified();
    return first->created() < second->created();
}

} // namespace

// The tools aren't owned and must outlive this object. Nothing clears `mReplacedGuids`, so a
// second run on the same object would apply the first run's replacements to its versions.
KXNDReconciler::KXNDReconciler(IKXNDReconcilerTools* tools)
    : mTools(tools)
{
}

bool KXNDReconciler::isPlainName(const QString& name)
{
    // The name gets appended to a folder, so a separator or a dot entry could lead out of it, and
    // a null character would end the path early in a C call. The dots are compared as whole names:
    // "..a.jpg" passes, "../a.jpg" doesn't.
    return !name.isEmpty() && name != u"." && name != u".." && !name.contains(u'/') && !name.contains(QChar(0));
}

// Both strings are passed on each call. A format with one placeholder leaves `b` unused, which
// printf-style formatting allows. At the default log level of 0 nothing is written.
void KXNDReconciler::logInfo(const char* format, const QString& a, const QString& b) const
{
    if (mLogLevel > 0)
        KXLogUTF8(format, qUtf8Printable(a), qUtf8Printable(b));
}

// For callers that need the flags but not the messages: these are gathered in a local list and
// dropped on return.
int KXNDReconciler::reconcile(const KXQtPath& path, KXNDSettingsFile* file, bool& changed, bool& writeBack,
                              bool reconcileExisting)
{
    std::vector<KXNDServiceMsg> discarded;
    return reconcile(path, file, changed, writeBack, discarded, reconcileExisting);
}

// Both flags are cleared before the arguments are checked, so a refused call still leaves them
// false. `messages` is appended to and never cleared. After an error, flags and messages tell of
// the steps already done, because nothing here undoes them.
int KXNDReconciler::reconcile(const KXQtPath& path, KXNDSettingsFile* file, bool& changed, bool& writeBack,
                              std::vector<KXNDServiceMsg>& messages, bool reconcileExisting)
{
    changed = false;
    writeBack = false;
    KX_REQUIRE(!path.isEmpty() && file, kKXErrBadParam);
    KXSharedPtrCpp<KXNDFileMetadata> seen;
    bool created = false;
    KX_TRY(mTools->metadataForPath(path, seen.out(), created));
    KXSharedPtrCpp<KXNDSettingsFile> cached;
    // This may leave `cached` null, so the later steps test it before they mirror a change into
    // it.
    KX_TRY(mTools->getSettingsFile(path, cached.out()));

    QList<std::string> seenStoreUuids;
    QList<QString> keys = file->photoKeys();
    if (!keys.isEmpty()) {
        // With keys [version, photo] the result is [photo, version]. A version needs its
        // original's final GUID, so the original has to be handled first.
        std::stable_sort(keys.begin(), keys.end(), [&](const QString& a, const QString& b) {
            return photoTypeLess(file->photoSettings(a), file->photoSettings(b));
        });
        // Runs before the link repair, which reads the entries from the file again: a dropped
        // duplicate then no longer counts as a reference or as a broken link.
        removeDuplicateEntries(path, file, keys, writeBack);
        repairMissingSetting(path, file, writeBack);
        const int photos
            = reconcilePhotos(path, file, cached.get(), keys, changed, writeBack, messages, seenStoreUuids);
        // An error leaves before the write is recorded at the end, so this run doesn't note the
        // file as seen.
        if (photos != kKXNoError)
            return photos;
    }
    // Maps a category uuid in the file to the uuid of an equal category in the store. For a photo
    // sidecar it stays empty, and the presets keep their memberships.
    std::map<std::string, std::string> mapped;
    if (file->type() != KXNDSettingsFile::kTypePhotoSidecar)
        KX_TRY(reconcileCategories(path, file, changed, messages, mapped));
    KX_TRY(reconcilePresets(file, reconcileExisting, seenStoreUuids, mapped, messages));

    struct ::stat status {};
    KX_TRY(path.stat(status));
    const QDateTime modified = QDateTime::fromSecsSinceEpoch(status.st_mtime, Qt::UTC);
    // Both sides are cut to whole seconds because `st_mtime` has no fraction. A record at 100.7 s
    // and a file at 100 s count as equal and nothing is recorded; a file at 101 s is. A record
    // without a valid time is always replaced.
    if (!seen->timestamp().isValid() || seen->timestamp().toSecsSinceEpoch() < modified.toSecsSinceEpoch())
        KX_TRY(mTools->recordSidecarWrite(path, modified, uint64_t(status.st_size)));
    return kKXNoError;
}

// Groups the entries by name and keeps one for each name. If some but not all of a group link
// settings, the choice is among those that do, by setting date. If all or none do, it is among the
// whole group, by the date the metadata changed. Of three entries with one name, two linking means
// the first rule; three or zero means the second.
void KXNDReconciler::removeDuplicateEntries(const KXQtPath& path, KXNDSettingsFile* file, QList<QString>& keys,
                                            bool& writeBack)
{
    QMap<QString, QList<QString>> keysOfName;
    QList<QString> duplicates;
    for (const QString& key : keys) {
        const KXNDPhotoSettings* photo = file->photoSettings(key);
        // Nameless entries stay out of the grouping, so they are never taken for duplicates of one
        // another.
        if (!photo || photo->name().isEmpty())
            continue;
        // Tested before the key is added, so a name's first entry doesn't count. For three entries
        // with one name, the second puts the name in the list and the third finds it there.
        if (keysOfName.contains(photo->name()) && !duplicates.contains(photo->name()))
            duplicates.append(photo->name());
        keysOfName[photo->name()].append(key);
    }
    for (const QString& name : duplicates) {
        KXLogUTF8("Sidecar %s has duplicate entries for \"%s\" in it.\n", qUtf8Printable(path.filename()),
                  qUtf8Printable(name));
        QList<QString> all = keysOfName.value(name);
        QList<QString> linking;
        for (const QString& key : all) {
            if (!file->photoSettings(key)->pluginIds().isEmpty())
                linking.append(key);
        }
        QString kept;
        if (!linking.isEmpty() && linking.size() < all.size()) {
            // The arguments are swapped to sort the newest first. For dates 10 and 20, comparing
            // (20, 10) asks whether 10 is older than 20, so 20 goes to the front.
            std::sort(linking.begin(), linking.end(), [&](const QString& a, const QString& b) {
                return settingDateLess(file, file->photoSettings(b), file->photoSettings(a));
            });
            kept = linking.front();
            KXLogUTF8("Choosing [1] entry %s for %s.\n", qUtf8Printable(kept), qUtf8Printable(name));
        } else {
            std::sort(all.begin(), all.end(), [&](const QString& a, const QString& b) {
                return changedDateLess(file->photoSettings(b), file->photoSettings(a));
            });
            kept = all.front();
            KXLogUTF8("Choosing [2] entry %s for %s.\n", qUtf8Printable(kept), qUtf8Printable(name));
        }
        for (const QString& key : keysOfName.value(name)) {
            if (key == kept)
                continue;
            // The key has to leave both the list and the file: `reconcilePhotos` walks the list,
            // while `repairMissingSetting` asks the file.
            keys.removeAll(key);
            file->removePhotoEntry(key);
            writeBack = true;
        }
    }
}

// Mends a link only when there is one possible reading: one broken link in the whole file and one
// setting that no photo refers to. If a photo links A, which is nowhere to be found, and the file
// holds an unused B, the link becomes B. With two unused settings nothing changes.
void KXNDReconciler::repairMissingSetting(const KXQtPath& path, KXNDSettingsFile* file, bool& writeBack)
{
    std::set<std::string> referenced;
    QList<QString> missingPhotos;
    int missingLinks = 0;
    for (const QString& key : file->photoKeys()) {
        const KXNDPhotoSettings* photo = file->photoSettings(key);
        int missing = 0;
        for (const std::string& pluginID : photo->pluginIds()) {
            const std::string uuid = photo->settingFor(pluginID);
            referenced.insert(uuid);
            if (file->setting(uuid))
                continue;
            KXSharedPtrCpp<KXNDPresetWrapper> stored;
            // A link may name a setting that is in the store and not in the file, so it counts as
            // broken only if both lack it. A failed lookup counts as lacking.
            if (mTools->getPresetCopy(uuid, stored.out(), true) == kKXNoError && stored)
                continue;
            ++missing;
        }
        if (missing > 0) {
            missingPhotos.append(key);
            missingLinks += missing;
        }
    }
    std::vector<KXNDPresetWrapper*> orphans;
    for (KXNDPresetWrapper* record : file->settings()) {
        if (!referenced.count(record->uuid()))
            orphans.push_back(record);
    }
    if (missingPhotos.size() != 1 || missingLinks != 1 || orphans.size() != 1)
        return;
    KXNDPhotoSettings* photo = file->photoSettings(missingPhotos.front());
    KXNDPresetWrapper* orphan = orphans.front();
    KXLogUTF8("Sidecar %s identified a missing nde setting %s and an orphan nde setting %s.\n",
              qUtf8Printable(path.filename()), qUtf8Printable(photo->guid()), orphan->uuid().c_str());
    // The orphan's own first type decides where it is linked; the photo's first type stands in if
    // it has none. `pluginIds()` can't be empty here, since a missing link was counted on this
    // photo.
    const std::string pluginID = !orphan->pluginID().empty() ? orphan->pluginID().front() : photo->pluginIds().front();
    photo->setSettingFor(pluginID, orphan->uuid());
    writeBack = true;
}

// Takes the entries in the order of `keys`, which must have photos before versions. A `continue`
// leaves that entry's catalog data and settings alone and goes on to the next one; an error ends
// the loop.
int KXNDReconciler::reconcilePhotos(const KXQtPath& path, KXNDSettingsFile* file, KXNDSettingsFile* cached,
                                    const QList<QString>& keys, bool& changed, bool& writeBack,
                                    std::vector<KXNDServiceMsg>& messages, QList<std::string>& seenStoreUuids)
{
    const KXQtPath folder = path.pathOnly();
    QSet<QString> processed;
    for (const QString& key : keys) {
        const KXSharedPtrCpp<KXNDPhotoSettings> photo = KXAdopt(file->photoSettingsCopy(key));
        // A name is joined to the sidecar's folder: only a plain file name can stand for a photo there.
        if (!photo || !isPlainName(photo->name()) || processed.contains(photo->name()))
            continue;
        // Marked before the checks below, so the name counts as handled even if this entry is then
        // skipped.
        processed.insert(photo->name());
        if (!photo->original().isEmpty()) {
            // If a photo's GUID went from G1 to G2 earlier in the loop, a version with original G1
            // now points to G2. The lookup that follows needs the new GUID, because the photo's
            // entry has moved to it.
            photo->setOriginal(mReplacedGuids.value(photo->original(), photo->original()));
            if (!file->photoSettings(photo->original()))
                continue;
        }
        bool force = false;
        KXQtPath photoPath = folder.appended(photo->name());

        // A photo must share its base name with the sidecar. For a sidecar with base name B and an
        // entry "A.jpg", the candidate is "B.jpg" in the same folder. It is adopted only if no
        // other entry has that name and the file exists. Versions have names of their own and are
        // exempt.
        if (photo->type() != kExploreItemTypeVersion && path.baseName() != photoPath.baseName()) {
            const QString name = QStringLiteral("%1.%2").arg(path.baseName(), photoPath.suffix());
            const KXQtPath candidate = folder.appended(name);
            if (file->photoSettingsByName(name)) {
                logInfo("KXNDReconciler[INFO] Entry already processed for mis-named file %s.\n", photoPath.path());
                continue;
            }
            if (!QFileInfo::exists(candidate.path())) {
                logInfo("KXNDReconciler[INFO] Mis-named file does not exist %s.\n", photoPath.path());
                continue;
            }
            KXLogUTF8("KXNDReconciler[INFO] Fixing mis-named file from %s to \"%s\".\n",
                      qUtf8Printable(photoPath.path()), qUtf8Printable(name));
            photo->setName(name);
            writeBack = true;
            // The path has to follow the new name, because the GUID step looks the photo up in the
            // catalog by path.
            photoPath = candidate;
        }

        if (photo->type() == kExploreItemTypePhoto) {
            bool skip = false;
            KX_TRY(reconcilePhotoGuid(file, cached, photo.get(), photoPath, path, writeBack, force, skip));
            if (skip)
                continue;
        }
        if (photo->type() == kExploreItemTypeVersion)
            KX_TRY(reconcileVersion(file, cached, photo.get(), path, keys, changed, writeBack));

        const auto data = KXMakeShared<KXNDPhotoData>();
        // A sidecar entry without a count reads as 0: the catalog keeps the count it has. A 0 the entry holds is sent.
        data->layerCount = photo->layerCount == 0 && photo->layerCountMissing ? -1 : photo->layerCount;
        // The data object gets its own copy of the metadata, separate from the one the photo entry
        // holds.
        if (const KXSharedPtrCpp<KXExploreMetadataProperties> metadata = KXAdopt(photo->metadataCopy()))
            data->setMetadata(KXAdopt(metadata->createCopy()).get());
        data->guidLocked = photo->guidLocked();
        data->blurhash = photo->blurhash();
        // The lock covers just the copying of the classification and is released before the data
        // is pushed.
        photo->lock();
        data->classification.copyFrom(photo->mlClassification());
        photo->unlock();
        // The GUID is read from the entry again here, since the steps above may have replaced it.
        const int pushed = mTools->setPhotoData(photo->guid(), data.get(), force);
        // The not-ready status goes back unchanged, and neither this photo's settings nor the
        // remaining photos are handled.
        if (pushed == kKXErrNotReady)
            return pushed;
        KX_TRY(pushed);

        KX_TRY(reconcileSettings(file, cached, photo.get(), changed, messages, seenStoreUuids));
    }
    return kKXNoError;
}

// Settles which GUID a photo file has. A path unknown to the catalog is registered under the
// file's GUID, and equal GUIDs need nothing. Otherwise say the catalog has C and the file F: the
// photo is offered F, or a fresh N if another path holds F. When N is accepted, the file's entry
// moves from F to N and the cached one from C to N.
int KXNDReconciler::reconcilePhotoGuid(KXNDSettingsFile* file, KXNDSettingsFile* cached, KXNDPhotoSettings* photo,
                                       const KXQtPath& photoPath, const KXQtPath& sidecar, bool& writeBack, bool& force,
                                       bool& skip)
{
    skip = false;
    QString catalog;
    KX_TRY(mTools->photoGuidForPath(photoPath, catalog));
    const QString guid = photo->guid();
    if (catalog.isEmpty()) {
        KX_TRY(mTools->registerPhoto(photoPath, guid));
        return kKXNoError;
    }
    if (catalog == guid)
        return kKXNoError;
    KXQtPath heldAt;
    KX_TRY(mTools->photoPathForGuid(guid, heldAt));
    QString target;
    bool settled = false;
    for (int attempt = 0; attempt < 2 && !settled; ++attempt) {
        // The first attempt offers the file's GUID unless another photo holds it; the second
        // always offers a fresh one. A taken GUID leads to the next attempt, and two refusals
        // leave `settled` false.
        const bool fresh = attempt == 1 || (!heldAt.isEmpty() && heldAt != photoPath);
        target = fresh ? KXQtStringUtils::createUniqueID() : guid;
        const int status = mTools->setPhotoGUID(photoPath, catalog, target);
        if (status == kKXErrNameTaken)
            continue;
        if (status == kKXErrNothingMerged) {
            // The catalog's GUID is locked: the file gives way. The entry is still under the file's GUID when the GUID
            // offered was a fresh one, so it moves from there as well.
            photo->setGuidLocked(true);
            photo->setGuid(catalog);
            file->movePhoto(target, catalog);
            file->movePhoto(guid, catalog);
            target = catalog;
            writeBack = true;
            settled = true;
            break;
        }
        KX_TRY(status);
        // The same entry has different keys in the two objects: the file knows it by its own GUID,
        // the cached settings by the catalog's.
        file->renamePhoto(guid, target);
        if (cached)
            cached->renamePhoto(catalog, target);
        writeBack = true;
        logInfo("KXNDReconciler[INFO] ln %s.  Need to rewrite side car %s.", QString::number(__LINE__), sidecar.path());
        settled = true;
    }
    if (!settled) {
        // Neither GUID could be given: everything keeps the GUID it has, and this entry is left for another run
        // rather than have its data pushed into a photo that isn't its own.
        KXLogUTF8("Sidecar %s: the catalog photo %s could take neither GUID; its entry is left as it is.\n",
                  qUtf8Printable(sidecar.filename()), qUtf8Printable(photoPath.filename()));
        skip = true;
        return kKXNoError;
    }
    // Both old GUIDs lead to the settled one, so a version finds its original whichever of the two
    // it names. An unsettled entry returns before this and adds no mapping.
    mReplacedGuids[catalog] = target;
    mReplacedGuids[guid] = target;
    // Reached only when the GUIDs differed and were settled. The other successful returns leave
    // the caller's false in place.
    force = true;
    return kKXNoError;
}

// The catalog is asked two things: whether it knows the file's GUID, and which GUID it has for
// this original and name. An unknown GUID is registered as it is. A known one that matches needs
// nothing. If the catalog has another GUID for the pair, or none, the version moves to a fresh
// GUID.
int KXNDReconciler::reconcileVersion(KXNDSettingsFile* file, KXNDSettingsFile* cached, KXNDPhotoSettings* photo,
                                     const KXQtPath& sidecar, const QList<QString>& keys, bool& changed,
                                     bool& writeBack)
{
    const QString guid = photo->guid();
    const KXQtPath folder = sidecar.pathOnly();
    bool exists = false;
    KX_TRY(mTools->doesVersionExist(guid, exists));
    // The original must be filled in before the lookup by original and name below, which depends
    // on it.
    if (exists && photo->original().isEmpty()) {
        QString original;
        KX_TRY(mTools->getVersionOriginalGUID(guid, original));
        if (!original.isEmpty()) {
            photo->setOriginal(original);
            changed = true;
        }
    }
    QString version;
    KX_TRY(mTools->getVersionGUID(photo->original(), photo->name(), version));
    // Second try: the original's file is looked up by path, in case the catalog has it under
    // another GUID. `keys` dates from before the GUID replacements, so an original given a fresh
    // GUID in this run isn't among them.
    if (version.isEmpty() && keys.contains(photo->original())) {
        if (const KXNDPhotoSettings* original = file->photoSettings(photo->original());
            original && isPlainName(original->name())) {
            QString catalogOriginal;
            KX_TRY(mTools->photoGuidForPath(folder.appended(original->name()), catalogOriginal));
            if (!catalogOriginal.isEmpty()) {
                photo->setOriginal(catalogOriginal);
                writeBack = true;
                logInfo("KXNDReconciler[INFO] ln %s.  Need to rewrite side car %s.", QString::number(__LINE__),
                        sidecar.path());
                KX_TRY(mTools->getVersionGUID(catalogOriginal, photo->name(), version));
            }
        }
    }
    if (!exists) {
        KX_TRY(mTools->registerVersion(photo->name(), folder, photo->original(), guid));
    } else if (!version.isEmpty() && version != guid) {
        // With V1 in the file and V2 in the catalog for one original and name, all sides move to a
        // fresh N: the file from V1, the cached settings and the catalog from V2.
        QString fresh = KXQtStringUtils::createUniqueID();
        file->renamePhoto(guid, fresh);
        if (cached)
            cached->renamePhoto(version, fresh);
        KX_TRY(mTools->setVersionGUID(version, fresh));
        writeBack = true;
        logInfo("KXNDReconciler[INFO] ln %s.  Need to rewrite side car %s.", QString::number(__LINE__), sidecar.path());
    } else if (version.isEmpty()) {
        // The GUID is in use, but not for this original and name. A fresh one lets this version be
        // registered without touching the one that has it.
        const QString fresh = KXQtStringUtils::createUniqueID();
        file->renamePhoto(guid, fresh);
        KX_TRY(mTools->registerVersion(photo->name(), folder, photo->original(), fresh));
        writeBack = true;
        logInfo("KXNDReconciler[INFO] ln %s.  Need to rewrite side car %s.", QString::number(__LINE__), sidecar.path());
    }
    return kKXNoError;
}

// The file decides which types a photo has settings for, and the timestamps decide whose content
// is kept. A linked type takes the file's setting if the store has none or an older one; a stored
// type that the file doesn't link is removed.
int KXNDReconciler::reconcileSettings(KXNDSettingsFile* file, KXNDSettingsFile* cached, KXNDPhotoSettings* photo,
                                      bool& changed, std::vector<KXNDServiceMsg>& messages,
                                      QList<std::string>& seenStoreUuids)
{
    const QString guid = photo->guid();
    const QList<std::string> linked = photo->pluginIds();
    for (const std::string& type : linked) {
        std::string storeUuid;
        KX_TRY(mTools->getSettingUuid(guid, type, storeUuid));
        KXSharedPtrCpp<KXNDPresetWrapper> stored;
        if (!storeUuid.empty()) {
            // Noted even if the store's setting turns out to be the newer one, so that the preset
            // step doesn't then save the file's copy over it.
            seenStoreUuids.append(storeUuid);
            KX_TRY(mTools->getPresetCopy(storeUuid, stored.out(), true));
        }
        const KXSharedPtrCpp<KXNDPresetWrapper> fromFile = KXRetain(file->setting(photo->settingFor(type)));
        // The link has no setting in this file, so the store's is left alone. The type still
        // counts as linked and isn't removed below.
        if (!fromFile)
            continue;
        bool take = !stored;
        if (stored) {
            // The cached settings get a copy of their own even if the file's setting turns out not
            // to be newer.
            if (cached && !cached->setting(fromFile->uuid())) {
                KXSharedPtrCpp<KXNDPresetWrapper> copy;
                KX_TRY(fromFile->shallowCopy(copy.outRef(), false));
                cached->setSettingForPhoto(guid, photo->type(), type, copy.get());
            }
            // A tie keeps the store's setting: file 200 against store 100 is taken, 200 against
            // 200 isn't.
            take = fromFile->timestamp() > stored->timestamp();
        }
        if (!take)
            continue;
        changed = true;
        if (fromFile->pluginID().empty()) {
            fromFile->setPluginID({type});
            KXLog("KXNDReconciler: Plugin ID empty for %s. Setting to %s.\n", fromFile->uuid().c_str(), type.c_str());
        }
        // Under the store's uuid the setting takes the place of the stored one. It also matches
        // the uuid noted above, so the preset step passes over it.
        if (!storeUuid.empty())
            fromFile->setUUID(storeUuid);
        KX_TRY(mTools->setSettingForPhoto(guid, type, fromFile.get(), false, messages));
        KXNDServiceMsg message;
        message.kind = KXNDServiceMsg::kKXNDMsgPhotoSettingsChanged;
        message.photoGuid = guid;
        message.pluginIDs = {type};
        messages.push_back(message);
    }
    QList<std::string> storedTypes;
    KX_TRY(mTools->getSettingTypesForPhoto(guid, storedTypes));
    // With A linked in the file and A and B in the store, B is removed. An entry that links
    // nothing loses all its stored settings.
    for (const std::string& type : storedTypes) {
        if (linked.contains(type))
            continue;
        KX_TRY(mTools->removeSettingForPhoto(guid, type, false));
        KXNDServiceMsg message;
        message.kind = KXNDServiceMsg::kKXNDMsgPhotoSettingsChanged;
        message.photoGuid = guid;
        message.pluginIDs = {type};
        messages.push_back(message);
    }
    return kKXNoError;
}

// A category whose uuid the store lacks is first looked for by usage, type, name and first plugin
// ID. A match is mapped instead of saved, which avoids a second category of the same name. A
// category the store has is saved if the file's is newer or the stored one is hidden.
int KXNDReconciler::reconcileCategories(const KXQtPath& path, KXNDSettingsFile* file, bool& changed,
                                        std::vector<KXNDServiceMsg>& messages,
                                        std::map<std::string, std::string>& mapped)
{
    const KXQtPath folder = path.pathOnly();
    const std::vector<KXNDPresetCategory*> categories = file->categories();
    const auto inFile = [&](const std::string& uuid) {
        return std::any_of(categories.begin(), categories.end(),
                           [&](const KXNDPresetCategory* other) { return other->uuid() == uuid; });
    };
    for (KXNDPresetCategory* category : categories) {
        KXSharedPtrCpp<KXNDPresetCategory> stored;
        KX_TRY(mTools->getCategoryByUUIDCopy(category->uuid(), stored.out()));
        bool store = false;
        if (!stored) {
            // Without a plugin ID there is nothing to pass to the lookup by name, so the category
            // is stored directly.
            if (category->pluginID().empty()) {
                store = true;
            } else {
                KXSharedPtrCpp<KXNDPresetCategory> equal;
                KX_TRY(mTools->getCategoryByNameCopy(category->usage(), category->type(), category->name(),
                                                     category->pluginID().front(), equal.out()));
                if (equal)
                    mapped[category->uuid()] = equal->uuid();
                else
                    store = true;
            }
        } else {
            store = stored->modified() < category->modified() || stored->userHidden();
        }
        if (!store)
            continue;
        // A parent in the same file counts as present even if the loop hasn't reached it yet. A
        // parent that neither the file nor the store has is cleared, so the category isn't saved
        // with a link to nothing.
        if (category->subCategory() && !inFile(category->parentUUID())) {
            KXSharedPtrCpp<KXNDPresetCategory> parent;
            KX_TRY(mTools->getCategoryByUUIDCopy(category->parentUUID(), parent.out()));
            if (!parent)
                category->setParentUUID({});
        }
        const QString uuid = QString::fromStdString(category->uuid());
        // The preview lies beside the file and is named after the category's uuid. The first one
        // that exists ends the search, even if it can't be loaded: a broken png is logged and the
        // jpg isn't tried.
        for (const char* extension : {"png", "jpg"}) {
            const KXQtPath preview = folder.appended(QStringLiteral("%1.%2").arg(uuid, QLatin1String(extension)));
            if (!QFileInfo::exists(preview.path()))
                continue;
            const QImage image(preview.path());
            if (image.isNull()) {
                KXLogUTF8("Could not load preset category %s preview %s.\r\n",
                          QByteArray(extension).toUpper().constData(), qUtf8Printable(uuid));
            } else {
                KX_TRY(mTools->saveCategoryPreview(category->uuid(), image));
            }
            break;
        }
        KX_TRY(mTools->saveCategory(category));
        changed = true;
        KXNDServiceMsg message;
        message.kind = KXNDServiceMsg::kKXNDMsgCategorySaved;
        message.uuid = category->uuid();
        messages.push_back(message);
    }
    return kKXNoError;
}

// Saves the file's settings that the photo step didn't already settle. In a preset file the
// version and time decide first; after that, for every kind of file, `reconcileExisting` decides
// whether a stored preset may be replaced.
int KXNDReconciler::reconcilePresets(KXNDSettingsFile* file, bool reconcileExisting,
                                     const QList<std::string>& seenStoreUuids,
                                     const std::map<std::string, std::string>& mapped,
                                     std::vector<KXNDServiceMsg>& messages)
{
    const bool presetFile = file->type() == KXNDSettingsFile::kTypePresetFile;
    for (const KXSharedPtrCpp<KXNDPresetWrapper>& preset : file->settingsCopy()) {
        if (seenStoreUuids.contains(preset->uuid()))
            continue;
        KXSharedPtrCpp<KXNDPresetWrapper> stored;
        // A failed lookup counts as not stored and doesn't end the run, so the preset goes on to
        // be saved.
        if (mTools->getPresetCopy(preset->uuid(), stored.out(), false) != kKXNoError)
            stored = nullptr;
        if (presetFile && stored) {
            // The version outranks the time: version 3 replaces a stored 2 even if its date is
            // older. At equal versions the file's must be strictly newer, so reading the same file
            // twice saves nothing the second time.
            if (preset->presetVersion() < stored->presetVersion()
                || (preset->presetVersion() == stored->presetVersion() && preset->modified() <= stored->modified()))
                continue;
            if (preset->categories().isEmpty()) {
                std::string unknown;
                KX_TRY(mTools->getUserCategoryUuid(unknown));
                preset->addCategoryMembership(unknown);
            }
        }
        if (!reconcileExisting && stored)
            continue;
        for (const std::string& category : preset->categories()) {
            // If the category step mapped X to Y, a preset in X joins Y before it is saved, since
            // X itself wasn't stored. Memberships without a mapping stay as they are.
            if (const auto found = mapped.find(category); found != mapped.end()) {
                preset->removeCategoryMembership(category);
                preset->addCategoryMembership(found->second);
            }
        }
        KX_TRY(mTools->savePreset(preset.get(), false));
        KXNDServiceMsg message;
        message.kind = KXNDServiceMsg::kKXNDMsgPresetSaved;
        message.uuid = preset->uuid();
        message.pluginIDs = preset->pluginID();
        message.source = mName;
        messages.push_back(message);
    }
    return kKXNoError;
}
