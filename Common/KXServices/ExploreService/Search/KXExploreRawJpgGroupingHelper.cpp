/*
 * Sorts photos into groups by base name and decides which RAW and JPEG photos are one shot. Photos
 * are first registered, either in bulk while results are gathered or singly when added to a view,
 * and a group is then paired once both of its sides are known. Pairing takes the JPEG out of the
 * view's set and key list but leaves its key in the group's record, which is how either half can
 * still be looked up from the other. The lookups, key changes and removals all go from a key to a
 * group index and from there to the record.
 */
#include "Common/KXServices/ExploreService/Search/KXExploreRawJpgGroupingHelper.h"

#include "Common/KXServices/ExploreService/Items/KXExploreBaseItem.h"
#include "Common/KXServices/ExploreService/Items/KXExploreItemEnums.h"
#include "Common/KXServices/ExploreService/Items/KXExploreItemLocker.h"
#include "Common/KXServices/ExploreService/Items/KXExplorePhoto.h"
#include "Common/KXServices/ExploreService/Search/KXExploreResultSet.h"
#include "Common/KXServices/ExploreService/Search/KXExploreResultView.h"
#include "Common/Utilities/KXQtPath.h"
#include "Common/Utilities/KXQtSysInfo.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXSharedPtr.h"
#include "Platform/Document/KXImageFormat.h"

#include <QDateTime>

#include <algorithm>

namespace {

/// Twins whose times lie this close, or closer, are one shot.
constexpr int64_t kPairingWindowMs = 60'000;
/// This helper exists but was never initialized.
constexpr int kErrHelperNotInitialized = 1054;

/// A date in milliseconds since the epoch; 0 where there is none. An item without a date may hand over an unset
/// QDateTime rather than an empty value, and that converts to minus the local zone's offset, so the date itself is
/// asked whether it is set.
int64_t millisecondsOf(const QVariant& value)
{
    const QDateTime date = value.toDateTime();
    return date.isValid() ? date.toMSecsSinceEpoch() : 0;
}

/// The file's own test of a DNG: true only for sensor data. A file that can't be asked is no RAW.
bool dngHoldsRawData(const KXQtPath& path)
{
    const KXSharedPtrC<CFURLRef> url = KXSharedPtrC<CFURLRef>::adopt(path.createCFUrl());
    if (!url)
        return false;
    bool isRaw = false;
    return KXImageFormatIsDNGRaw(url.get(), &isRaw) == kKXNoError && isRaw;
}

} // namespace

struct KXExploreRawJpgGroupingHelper::Private {
    bool mIsRawPlusJpgEnabled = false;
    /// Base name of a group to its index; the folder takes no part in it.
    std::map<QString, int32_t> mBaseNames;
    // These two maps lead from a photo's key to its group index, one for each side. Several keys
    // may lead to one group, while the group's record has room for a single key on each side.
    std::map<KXExploreKey, int32_t> mRawKeysFound;
    std::map<KXExploreKey, int32_t> mJpgKeysFound;
    std::map<int32_t, std::unique_ptr<KXExploreRawJpgItem>> mRawJpgItems;
};

KXExploreRawJpgGroupingHelper::KXExploreRawJpgGroupingHelper() = default;

KXExploreRawJpgGroupingHelper::~KXExploreRawJpgGroupingHelper() = default;

// The private part is made even when grouping is off. That lets addItem tell a helper that was
// never initialized from one that is disabled, and it returns a different code for each.
void KXExploreRawJpgGroupingHelper::initialize(bool enabled)
{
    mPrivate = std::make_unique<Private>();
    mPrivate->mIsRawPlusJpgEnabled = enabled;
}

// Also false before initialize, so a caller that got true may use mPrivate without a further
// check.
bool KXExploreRawJpgGroupingHelper::isRawPlusJpgEnabled() const
{
    return mPrivate && mPrivate->mIsRawPlusJpgEnabled;
}

void KXExploreRawJpgGroupingHelper::getItemDates(KXExplorePhoto* photo, int64_t& fileDate, int64_t& captureDate)
{
    fileDate = 0;
    captureDate = 0;
    captureDate = millisecondsOf(photo->data(kExploreColumnCaptureDate, 0));
    // The date that stands in for a missing capture date is the file's creation date on the Mac
    // and its modification date elsewhere.
    const int fileColumn
        = KXQtSysInfo::isMacPlatform() ? kExploreColumnCreationDate : kExploreColumnFileModificationDate;
    fileDate = millisecondsOf(photo->data(fileColumn, 0));
}

// Returns the index of the item's group and makes the group, with an empty record, on first sight
// of the name. If "IMG_1.CR2" comes first and gets group 0, "IMG_1.JPG" finds group 0 again. The
// path is handed back as well, so that name and path are read under one lock. The helper must be
// initialized.
int KXExploreRawJpgGroupingHelper::findGroup(KXExploreBaseItem* item, KXQtPath& path)
{
    KXQtPath name;
    {
        KXExploreItemLocker locker(item);
        path = item->path();
        name = KXQtPath(item->name());
    }
    const QString groupName = name.baseName();
    const auto found = mPrivate->mBaseNames.find(groupName);
    if (found != mPrivate->mBaseNames.end())
        return found->second;
    // Indexes rise from 0 and are not handed out again, which lets groupItems reach every group by
    // counting up to mNextGroupIndex.
    const int32_t group = mNextGroupIndex++;
    mPrivate->mBaseNames.emplace(groupName, group);
    mPrivate->mRawJpgItems.emplace(group, std::make_unique<KXExploreRawJpgItem>());
    return group;
}

// Only registers the photo; nothing is paired until groupItems runs. A photo that is neither RAW
// nor JPEG still creates its group, but leaves the record's sides as they were.
void KXExploreRawJpgGroupingHelper::collectItem(KXExploreBaseItem* item)
{
    if (!item || item->type() != kExploreItemTypePhoto || !isRawPlusJpgEnabled())
        return;
    auto* photo = dynamic_cast<KXExplorePhoto*>(item);
    if (!photo)
        return;
    int64_t fileDate = 0;
    int64_t captureDate = 0;
    getItemDates(photo, fileDate, captureDate);
    KXQtPath path;
    const int32_t group = findGroup(item, path);
    KXExploreRawJpgItem& record = *mPrivate->mRawJpgItems[group];

    // The order of the tests matters. A photo typed as RAW is taken at its word unless it is a KX
    // photo, a DNG that is not a cloud object is judged by its file, and what remains goes by the
    // photo's own flag.
    bool isRaw = false;
    if (photo->getPhotoType() == KXExplorePhoto::kPhotoTypeRaw && !path.isKXPhoto())
        isRaw = true;
    else if (path.isDNG() && !item->isCloudConnectObject())
        isRaw = dngHoldsRawData(path);
    else
        isRaw = photo->isRaw();

    const KXExploreKey& key = item->id();
    if (isRaw) {
        // A key that was met before is not registered again, so the record keeps what it holds.
        if (!mPrivate->mRawKeysFound.emplace(key, group).second)
            return;
        record.rawFileDate = fileDate;
        record.rawCaptureDate = captureDate;
        record.rawKey = key;
    } else if (KXQtPath(item->name()).isJPG()) {
        if (!mPrivate->mJpgKeysFound.emplace(key, group).second)
            return;
        record.jpgFileDate = fileDate;
        record.jpgCaptureDate = captureDate;
        record.jpgKey = key;
    }
}

void KXExploreRawJpgGroupingHelper::groupItems(KXExploreResultView* view)
{
    if (!view || !isRawPlusJpgEnabled() || mNextGroupIndex == 0)
        return;
    // Receives the key of each JPEG taken out; nothing here needs it.
    KXExploreKey removed;
    for (int32_t group = 0; group < mNextGroupIndex; ++group) {
        const auto found = mPrivate->mRawJpgItems.find(group);
        if (found != mPrivate->mRawJpgItems.end())
            groupPair(found->second.get(), view, removed);
    }
}

// Success means only that the photo was registered, not that a pair was found: removedJpegKey is
// filled only if a JPEG left the view. That JPEG may be the very item just added, when its RAW
// twin was there first.
int KXExploreRawJpgGroupingHelper::addItem(KXExploreResultView* view, KXExploreBaseItem* item,
                                           KXExploreKey& removedJpegKey)
{
    removedJpegKey.clear();
    if (!view || !item || !view->resultSet())
        return kKXErrBadParam;
    if (!view->mRawJpgGroupingHelper)
        return kKXErrNoObject;
    if (!mPrivate)
        return kErrHelperNotInitialized;
    if (!mPrivate->mIsRawPlusJpgEnabled)
        return kKXErrNothingMerged;
    auto* photo = dynamic_cast<KXExplorePhoto*>(item);
    if (!photo)
        return kKXErrNotFound;

    int64_t fileDate = 0;
    int64_t captureDate = 0;
    getItemDates(photo, fileDate, captureDate);
    KXQtPath path;
    const int32_t group = findGroup(item, path);
    KXExploreRawJpgItem& record = *mPrivate->mRawJpgItems[group];

    const KXExploreKey& key = item->id();
    if ((photo->getPhotoType() == KXExplorePhoto::kPhotoTypeRaw || photo->isRaw()) && !path.isKXPhoto()) {
        // Assigned rather than emplaced, so adding a known photo again refreshes its dates in the
        // record.
        mPrivate->mRawKeysFound[key] = group;
        record.rawFileDate = fileDate;
        record.rawCaptureDate = captureDate;
        record.rawKey = key;
    } else if (KXQtPath(item->name()).isJPG()) {
        mPrivate->mJpgKeysFound[key] = group;
        record.jpgFileDate = fileDate;
        record.jpgCaptureDate = captureDate;
        record.jpgKey = key;
    }
    groupPair(&record, view, removedJpegKey);
    return kKXNoError;
}

// Does nothing until both sides of the group are known. It may run again for a group that is
// already paired: the JPEG is then no longer in the set, so removedJpegKey stays empty.
void KXExploreRawJpgGroupingHelper::groupPair(KXExploreRawJpgItem* item, KXExploreResultView* view,
                                              KXExploreKey& removedJpegKey)
{
    removedJpegKey.clear();
    if (!item || !view || item->rawKey.empty() || item->jpgKey.empty())
        return;
    // Capture dates count only if both sides have one, as a capture date and a file date can't be
    // compared. If neither side has any date, the difference is 0 and the shared name alone makes
    // the pair.
    const bool byCapture = item->rawCaptureDate != 0 && item->jpgCaptureDate != 0;
    const int64_t difference
        = byCapture ? item->rawCaptureDate - item->jpgCaptureDate : item->rawFileDate - item->jpgFileDate;
    // Times 59,999 ms apart still pair, in either order; 60,000 ms apart they don't.
    if (std::abs(difference) >= kPairingWindowMs)
        return;
    // Marked before the set is consulted, so the lookups know the pair even if one half is not
    // among the results.
    item->grouped = true;

    KXExploreResultSet* set = view->resultSet();
    if (!set || !set->contains(item->rawKey) || !set->contains(item->jpgKey))
        return;
    removedJpegKey = item->jpgKey;
    set->remove(item->jpgKey);
    // The view lists its keys apart from the set, so the JPEG has to leave both, or the list would
    // name an item the set no longer has.
    auto& keys = view->mKeys;
    keys.erase(
        std::remove_if(keys.begin(), keys.end(), [&](const KXExploreKey& key) { return key.compare(removedJpegKey); }),
        keys.end());
}

const KXExploreRawJpgItem* KXExploreRawJpgGroupingHelper::recordFor(const std::map<KXExploreKey, int32_t>& found,
                                                                    const KXExploreKey& key) const
{
    if (key.empty() || !mPrivate)
        return nullptr;
    const auto entry = found.find(key);
    if (entry == found.end())
        return nullptr;
    const auto record = mPrivate->mRawJpgItems.find(entry->second);
    return record == mPrivate->mRawJpgItems.end() ? nullptr : record->second.get();
}

bool KXExploreRawJpgGroupingHelper::photoHasGroupedJpg(const KXExploreKey& rawKey) const
{
    // mPrivate is tested here, ahead of recordFor's own test, because naming its map as an
    // argument already dereferences it.
    const KXExploreRawJpgItem* record = mPrivate ? recordFor(mPrivate->mRawKeysFound, rawKey) : nullptr;
    return record && record->grouped;
}

bool KXExploreRawJpgGroupingHelper::photoIsGroupedJpg(const KXExploreKey& jpgKey) const
{
    const KXExploreRawJpgItem* record = mPrivate ? recordFor(mPrivate->mJpgKeysFound, jpgKey) : nullptr;
    return record && record->grouped;
}

// Answers even after the JPEG was taken out of the view, since the record keeps its key. An empty
// key means that there is no paired JPEG.
KXExploreKey KXExploreRawJpgGroupingHelper::groupedJpgKeyForRawKey(const KXExploreKey& rawKey) const
{
    const KXExploreRawJpgItem* record = mPrivate ? recordFor(mPrivate->mRawKeysFound, rawKey) : nullptr;
    return record && record->grouped ? record->jpgKey : KXExploreKey();
}

KXExploreKey KXExploreRawJpgGroupingHelper::groupedRawKeyForJpgKey(const KXExploreKey& jpgKey) const
{
    const KXExploreRawJpgItem* record = mPrivate ? recordFor(mPrivate->mJpgKeysFound, jpgKey) : nullptr;
    return record && record->grouped ? record->rawKey : KXExploreKey();
}

// Moves a photo's registration to its new key within the same group; the group is not chosen anew
// from a name. Dates and the grouped mark stay as they are. A key that was never registered is no
// error.
int KXExploreRawJpgGroupingHelper::rekey(const KXExploreKey& oldKey, const KXExploreKey& newKey)
{
    if (!mPrivate || oldKey.empty() || newKey.empty())
        return kKXErrBadParam;
    if (!mPrivate->mIsRawPlusJpgEnabled)
        return kKXNoError;
    const auto follow = [&](std::map<KXExploreKey, int32_t>& found, KXExploreKey KXExploreRawJpgItem::*side) {
        const auto entry = found.find(oldKey);
        if (entry == found.end())
            return false;
        // The index is copied out first, as erasing the entry invalidates the iterator.
        const int32_t group = entry->second;
        found.erase(entry);
        found[newKey] = group;
        const auto record = mPrivate->mRawJpgItems.find(group);
        if (record != mPrivate->mRawJpgItems.end())
            (*record->second).*side = newKey;
        return true;
    };
    // The JPEG side is tried only if the key was not a RAW photo's.
    if (!follow(mPrivate->mRawKeysFound, &KXExploreRawJpgItem::rawKey))
        follow(mPrivate->mJpgKeysFound, &KXExploreRawJpgItem::jpgKey);
    return kKXNoError;
}

// Clears the photo's side of the record and ends the pairing. The group, its base name and the
// other side remain, so a photo of that name added later gets the same index and can pair with the
// side that is left.
int KXExploreRawJpgGroupingHelper::remove(const KXExploreKey& key)
{
    if (!mPrivate || key.empty())
        return kKXErrBadParam;
    if (!mPrivate->mIsRawPlusJpgEnabled)
        return kKXNoError;
    const auto forget = [&](std::map<KXExploreKey, int32_t>& found, bool raw) {
        const auto entry = found.find(key);
        if (entry == found.end())
            return false;
        const int32_t group = entry->second;
        found.erase(entry);
        const auto record = mPrivate->mRawJpgItems.find(group);
        // True says that the key was found on this side, with or without a record, and so keeps
        // the other side from being searched.
        if (record == mPrivate->mRawJpgItems.end())
            return true;
        KXExploreRawJpgItem& item = *record->second;
        (raw ? item.rawKey : item.jpgKey).clear();
        (raw ? item.rawFileDate : item.jpgFileDate) = 0;
        (raw ? item.rawCaptureDate : item.jpgCaptureDate) = 0;
        item.grouped = false;
        return true;
    };
    if (!forget(mPrivate->mRawKeysFound, true))
        forget(mPrivate->mJpgKeysFound, false);
    return kKXNoError;
}
