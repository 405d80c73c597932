/*
 * Keeps one photo's sidecar settings in memory: plain fields, faces, a metadata record and the
 * links from plugin IDs to setting UUIDs. The simple setters go through assign() and raise
 * mChanged only for a value that differs, so storing equal data again causes no write. The
 * metadata record is guarded by mMutex, while the simple setters and the link methods take no lock
 * themselves.
 */
#include "Common/KXServices/NDService/KXNDPhotoSettings.h"

#include "Common/KXServices/ExploreService/Items/KXExploreFace.h"
#include "Common/KXServices/ExploreService/Items/Metadata/KXExploreMetadataProperties.h"

namespace {

// Tells whether the field really changed. Callers combine the result with |=, so an unchanged
// value never clears a flag raised earlier.
template <class T>
bool assign(T& field, const T& value)
{
    if (field == value)
        return false;
    field = value;
    return true;
}

} // namespace

KXNDPhotoSettings::KXNDPhotoSettings() = default;

KXNDPhotoSettings::~KXNDPhotoSettings()
{
    const QMutexLocker lock(&mMutex);
    mMetadata = nullptr;
}

void KXNDPhotoSettings::setType(int type)
{
    mChanged |= assign(mType, type);
}

void KXNDPhotoSettings::setGuid(const QString& guid)
{
    mChanged |= assign(mGuid, guid);
}

void KXNDPhotoSettings::setGuidLocked(bool locked)
{
    mChanged |= assign(mGuidLocked, locked);
}

void KXNDPhotoSettings::setOriginal(const QString& original)
{
    mChanged |= assign(mOriginal, original);
}

void KXNDPhotoSettings::setName(const QString& name)
{
    mChanged |= assign(mName, name);
}

void KXNDPhotoSettings::setBlurhash(const QString& blurhash)
{
    mChanged |= assign(mBlurhash, blurhash);
}

void KXNDPhotoSettings::setFaceScanTimestamp(const QDateTime& time)
{
    mChanged |= assign(mFaceScanTimestamp, time);
}

std::vector<KXExploreFace*> KXNDPhotoSettings::faces() const
{
    std::vector<KXExploreFace*> faces;
    for (const KXSharedPtrCpp<KXExploreFace>& face : mFaces)
        faces.push_back(face.get());
    return faces;
}

void KXNDPhotoSettings::setFaces(const std::vector<KXExploreFace*>& faces)
{
    std::vector<KXSharedPtrCpp<KXExploreFace>> held;
    for (KXExploreFace* face : faces)
        held.push_back(KXRetain(face));
    mFaces = std::move(held);
}

// Stores a copy, so the caller's record stays independent. Null drops the record. Records are
// compared by address only: another record with equal content still counts as a change.
void KXNDPhotoSettings::setMetadata(const KXExploreMetadataProperties* metadata)
{
    const QMutexLocker lock(&mMutex);
    if (mMetadata.get() == metadata)
        return;
    mMetadata = metadata ? KXAdopt(metadata->createCopy()) : nullptr;
    mChanged = true;
}

// Despite the name, this is the held record itself with one more reference, which the caller must
// release. Later merges show through it, whereas setMetadata() puts a new record in its place.
KXExploreMetadataProperties* KXNDPhotoSettings::metadataCopy() const
{
    const QMutexLocker lock(&mMutex);
    return KXRetain(mMetadata.get()).detach();
}

void KXNDPhotoSettings::mergeMetadata(const KXExploreMetadataProperties* incoming)
{
    // A catalog item whose metadata was never read hands over no record: there is nothing to merge.
    if (!incoming)
        return;
    const QMutexLocker lock(&mMutex);
    if (!mMetadata)
        mMetadata = KXMakeShared<KXExploreMetadataProperties>();
    // The order is the entry's mutex first, then the record's own lock, which mergeLocked()
    // expects to be held.
    const KXExploreMetadataLocker held(mMetadata.get());
    // Cleared so that isChanged() below reports this merge alone; mChanged keeps any earlier
    // change.
    mMetadata->setChanged(false);
    // A newer or undated record is merged in, while an older one only fills gaps. Against a record
    // changed on 3 May, one from 5 May merges and one from 1 May just fills empty fields.
    if (mMetadata->changedDate() < incoming->changedDate() || incoming->changedDate().isNull())
        mMetadata->mergeLocked(incoming, true, false);
    else
        mMetadata->populateEmptyFields(incoming);
    if (mMetadata->isChanged())
        mChanged = true;
}

// A plugin without a link gives an empty string, which fits setSettingFor(), where an empty UUID
// removes the link.
std::string KXNDPhotoSettings::settingFor(const std::string& pluginID) const
{
    return mLinks.value(pluginID);
}

void KXNDPhotoSettings::setSettingFor(const std::string& pluginID, const std::string& uuid)
{
    if (uuid.empty()) {
        removeSettingFor(pluginID);
        return;
    }
    const auto found = mLinks.constFind(pluginID);
    if (found != mLinks.cend() && *found == uuid)
        return;
    mLinks.insert(pluginID, uuid);
    mChanged = true;
}

void KXNDPhotoSettings::removeSettingFor(const std::string& pluginID)
{
    // Removing a link that isn't there leaves the changed flag alone.
    if (mLinks.remove(pluginID) > 0)
        mChanged = true;
}

QList<std::string> KXNDPhotoSettings::pluginIds() const
{
    return mLinks.keys();
}
