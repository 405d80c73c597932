/*
 * Decides whether one explore item meets the criteria held in d, and whether groups of those
 * criteria are empty or can be combined. rootCriteriaSatisifed, fileCriteriaSatisifed and
 * ndeSatisfied take the item through their tests in turn and return false at the first that fails,
 * while a criterion left unset lets the item through. Smaller methods answer for one criterion or
 * a related group, and reach originals, albums and ancestors through the running catalog service.
 * Several of them copy what they need under a short item lock and compare after releasing it.
 * Objects read as copies are adopted, so they are released on return.
 */
#include "Common/KXServices/ExploreService/Items/KXExploreFace.h"
#include "Common/KXServices/ExploreService/Items/KXExploreFolder.h"
#include "Common/KXServices/ExploreService/Items/KXExploreItemLocker.h"
#include "Common/KXServices/ExploreService/Items/KXExploreItemUtils.h"
#include "Common/KXServices/ExploreService/Items/KXExplorePhoto.h"
#include "Common/KXServices/ExploreService/Items/KXExploreVersion.h"
#include "Common/KXServices/ExploreService/Items/KXExploreVideo.h"
#include "Common/KXServices/ExploreService/Search/IKXExploreModel.h"
#include "Common/KXServices/ExploreService/Search/IKXExploreSearchCatalog.h"
#include "Common/KXServices/ExploreService/Search/KXExploreObjectCache.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSearchParams.h"
#include "Common/KXServices/ExploreService/Vocabulary/IKXExploreToolsForFilter.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXLog.h"

#include <cmath>

using Params = KXExploreSearchParams;

namespace {

// Versions count as photos here. The methods below rely on this test before they cast an item to
// KXExplorePhoto with static_cast.
bool isPhoto(const KXExploreBaseItem* item)
{
    return item->type() == kExploreItemTypePhoto || item->type() == kExploreItemTypeVersion;
}

// Both ends belong to the range, see inRange.
struct Range {
    float low, high;
};

// A face's gender is a float score, so the criterion's value is turned into a span of scores: 1
// accepts 1.0 to 1.5 and 2 accepts 1.501 to 2.0. Another value gives 0 to 0, which only a score of
// exactly 0 meets.
Range genderRange(int value)
{
    switch (value) {
    case 1: return {1.0f, 1.5f};
    case 2: return {1.501f, 2.0f};
    default: return {0, 0};
    }
}

// Neighbouring bands share their boundary because inRange includes both ends: an age of 14 lies in
// band 2 (4 to 14) and in band 3 (14 to 25).
Range ageBand(int value)
{
    switch (value) {
    case 1: return {0, 4};
    case 2: return {4, 14};
    case 3: return {14, 25};
    case 4: return {25, 60};
    case 5: return {60, 140};
    default: return {0, 0};
    }
}

bool inRange(float v, Range r)
{
    return r.low <= v && v <= r.high;
}

} // namespace

// Derives the kind of file from a file name through getFileType and compares it with the
// criterion. When the original of a version can't be read the item passes, for "is" and "is not"
// alike. Once a kind is known, an operator other than these two fails the item.
bool Params::isFileTypeSatisified(const KXExploreBaseItem* item) const
{
    const auto& fileType = d.mNumbers[kFileTypeId];
    if (fileType.value == kFileTypeNone)
        return true;
    QString name;
    if (item->type() == kExploreItemTypeVersion) {
        // The file of a version is its original's, read through the catalog service; without it the kind is open.
        const auto service = IKXExploreSearchCatalog::running();
        const auto* version = dynamic_cast<const KXExploreVersion*>(item);
        if (!service || !version || version->original().isEmpty())
            return true;
        KXExploreBaseItem* raw = nullptr;
        if (const int error = service->readCopy(version->original(), kExploreReadDefault, raw); error != kKXNoError) {
            KX_LOGGED(error);
            return true;
        }
        // The copy belongs to this method from here on, and adopting it releases it on each way
        // out, including the null check below.
        const auto original = KXSharedPtrCpp<KXExploreBaseItem>::adopt(raw);
        if (!original)
            return true;
        // The original is a separate object with its own lock, held just long enough to copy its
        // name.
        const KXExploreItemLocker locker(original.get());
        name = original->name();
    } else {
        name = item->name();
    }
    const FileType kind = getFileType(name);
    switch (fileType.op) {
    case kSearchOpIs: return kind == fileType.value;
    case kSearchOpIsNot: return kind != fileType.value;
    default: return false;
    }
}

// Gathers the names of the albums the item is in and leaves the verdict to compareValueList. An
// item that can't be in albums, or a missing service, yields an empty list that is still compared,
// so the operator decides what having no album means.
bool Params::isAlbumNameSatisfied(const KXExploreBaseItem* item, bool lockItem) const
{
    const auto& album = d.mTexts[kAlbumName];
    // The album names come from the catalog service, which reads the albums by the item's album GUIDs.
    QStringList names;
    const auto service = IKXExploreSearchCatalog::running();
    const auto* addable = service && (service->isPhotoAnalog(item) || service->isVideoAnalog(item))
                            ? dynamic_cast<const IExploreItemAddable*>(item)
                            : nullptr;
    if (addable) {
        QStringList guids;
        {
            // With lockItem false a null goes to the locker in place of the item. The inner scope
            // ends the lock before the albums are read and locked below, so this method doesn't
            // hold the item's lock while it waits for an album's.
            const KXExploreItemLocker locker(lockItem ? item : nullptr);
            guids = addable->albumGuidMembership();
        }
        for (const QString& guid : std::as_const(guids)) {
            KXExploreBaseItem* raw = nullptr;
            if (const int error = service->readCopy(guid, kExploreReadNoServer, raw); error != kKXNoError)
                KX_LOGGED(error);
            const auto read = KXSharedPtrCpp<KXExploreBaseItem>::adopt(raw);
            // Skips a GUID that gave no object or something other than an album. The comparison of
            // ids also keeps the item itself from being locked and listed as its own album.
            if (!read || read->id() == item->id() || read->type() != kExploreItemTypeAlbum)
                continue;
            const KXExploreItemLocker locker(read.get());
            names.append(read->name());
        }
    }
    return compareValueList(album.value, names, album.op);
}

// The key is the possible ancestor and the item the descendant. The direct parent is tried first,
// then the walk climbs through getParentKey: for an item in C, with C in B and B in A, the key of
// A is found on the second step. Without the service the answer is false even for a direct parent.
bool Params::isParentOf(const KXExploreKey& key, const KXExploreBaseItem* item) const
{
    const auto service = IKXExploreSearchCatalog::running();
    if (!service)
        return false;
    if (item->parent().compare(key))
        return true;
    // Up the parents, each once, so that a loop of parent links ends the walk.
    std::vector<KXExploreKey> pending {item->parent()};
    // Starts with the parent already in it, since that key is queued from the outset. Each step
    // adds at most one key to pending, so the walk is a single chain.
    KXExploreKeySet seen {item->parent()};
    while (!pending.empty()) {
        const KXExploreKey current = pending.back();
        pending.pop_back();
        KXExploreKey parent;
        service->getParentKey(current, kExploreReadDefault, parent);
        // A key that stays invalid means there is nothing further up, which empties pending and
        // ends the loop.
        if (!parent.isValid())
            continue;
        if (parent.compare(key))
            return true;
        if (seen.insert(parent).second)
            pending.push_back(parent);
    }
    return false;
}

// Three separate criteria must hold together: the combined sync choice, the connection state and
// the cloud object flag. The last two apply only when set, and then only for "is" and "is not";
// another operator places no demand.
bool Params::isSyncSatisfied(const KXExploreBaseItem* item) const
{
    const auto& flags = d.mFlags;
    const auto& numbers = d.mNumbers;
    // The two synced choices ask for the same connection state and differ only in whether the item
    // is a cloud object. A value outside the three cases, such as the -1 that rootCriteriaEmpty
    // takes for unset, demands nothing.
    switch (numbers[kSync].value) {
    case kSyncNotConnected:
        if (item->getCloudConnect() != kKXCloudConnectStateNone)
            return false;
        break;
    case kSyncSynced:
        if (item->getCloudConnect() != kKXCloudConnectStateSynced || item->isCloudConnectObject())
            return false;
        break;
    case kSyncSyncedCloudObject:
        if (item->getCloudConnect() != kKXCloudConnectStateSynced || !item->isCloudConnectObject())
            return false;
        break;
    default: break;
    }
    if (const auto& state = numbers[kCloudConnectState]; state.set) {
        if (state.op == kSearchOpIs && item->getCloudConnect() != state.value)
            return false;
        if (state.op == kSearchOpIsNot && item->getCloudConnect() == state.value)
            return false;
    }
    if (const auto& object = flags[kCloudConnectObject]; object.set) {
        if (object.op == kSearchOpIs && item->isCloudConnectObject() != object.value)
            return false;
        if (object.op == kSearchOpIsNot && item->isCloudConnectObject() == object.value)
            return false;
    }
    return true;
}

// Accepts three forms of the question: a yes or no operator, a boolean value with "is" or "is
// not", and a plain number. The first two separate at most one layer from two or more. An item
// that isn't a photo fails once the criterion has a value.
bool Params::isLayerCountSatisfied(const KXExploreBaseItem* item) const
{
    const auto& layers = d.mValues[kLayerCount];
    if (layers.value.isEmpty())
        return true;
    if (!isPhoto(item))
        return false;
    const int n = static_cast<const KXExplorePhoto*>(item)->layerCount();
    bool ok;
    if (layers.op == kSearchOpNo) {
        ok = n <= 1;
    } else if (layers.op == kSearchOpYes) {
        ok = n >= 2;
    } else if (layers.value.value.typeId() == QMetaType::Bool
               && (layers.op == kSearchOpIs || layers.op == kSearchOpIsNot)) {
        // "Is not" flips the boolean: true with "is" asks for several layers, while true with "is
        // not" gives true != true, which is false, and so asks for at most one.
        const bool several = layers.value.value.toBool() != (layers.op == kSearchOpIsNot);
        ok = several ? n >= 2 : n <= 1;
    } else {
        ok = compareValueInteger(layers.value, n, layers.op);
    }
    return ok;
}

// Sizes are compared in units of 1,000,000 bytes. An item with no recorded size fails whatever the
// operator, "is not" included.
bool Params::isFileSizeSatisfied(const KXExploreBaseItem* item) const
{
    const auto& size = d.mValues[kFileSize];
    if (size.value.isEmpty())
        return true;
    if (item->sizeEmpty())
        return false;
    const float megabytes = float(item->size()) / 1000000.0f;
    if (size.op == kSearchOpIs || size.op == kSearchOpIsNot) {
        // Compared at the precision the criterion is written with.
        const QString text = size.value.value.toString();
        // The digits after the point set the rounding. For "2.5" the point is at 1 and the length
        // is 3, so one digit remains and the scale is 10; a file of 2,540,000 bytes is 2.54,
        // rounds to 2.5 and is equal. For "3" the scale is 1 and the same file rounds to 3.
        const int dot = text.lastIndexOf(QLatin1Char('.'));
        const float scale = std::pow(10.0f, float(dot < 0 ? 0 : text.size() - dot - 1));
        const float rounded = std::round(megabytes * scale) / scale;
        const bool equal = rounded == size.value.value.toFloat();
        // Fails in two cases: "is" with unequal sizes and "is not" with equal ones.
        if (equal != (size.op == kSearchOpIs))
            return false;
    } else if (!compareValueFloat(size.value, megabytes, size.op)) {
        return false;
    }
    return true;
}

// Matches the AI keywords of a photo, where the operator decides how many of them have to agree.
// An operator without a value still counts as a criterion, because the two emptiness operators
// need no text.
bool Params::isAIClassSatisfied(const KXExploreBaseItem* item) const
{
    const auto& ai = d.mTexts[kAIClass];
    if (ai.value.isEmpty() && ai.op == 0)
        return true;
    if (!isPhoto(item))
        return false;
    const auto* photo = static_cast<const KXExplorePhoto*>(item);
    QStringList keywords;
    {
        // The lock covers building the list. The keyword strings are copied out, so the
        // comparisons further down run without it.
        KXExploreItemLocker locker(item);
        QList<KXExploreUtils::t_AIKeywordEntry> entries;
        KXExploreUtils::createKeywordList(item, photo, true, true, entries);
        for (const auto& entry : entries)
            keywords.append(entry.keyword);
    }
    bool ok;
    if (ai.op == kSearchOpIsEmpty) {
        ok = keywords.isEmpty();
    } else if (ai.op == kSearchOpIsNotEmpty) {
        ok = !keywords.isEmpty();
    } else if (ai.op == kSearchOpIsNot && keywords.isEmpty()) {
        ok = true;
    } else {
        // "Does not contain" is tested as its opposite and passes when nothing was counted. "Is
        // not" needs each keyword to differ: with "sky" and "sea", "is not sky" counts 1 of 2 and
        // fails. For the other operators one matching keyword is enough.
        const auto compareOp = ai.op == kSearchOpDoesNotContain ? kSearchOpContains : ai.op;
        qsizetype count = 0;
        for (const auto& keyword : keywords)
            count += compareValue(ai.value, keyword, compareOp) ? 1 : 0;
        ok = ai.op == kSearchOpDoesNotContain ? count == 0
           : ai.op == kSearchOpIsNot          ? count == keywords.size()
                                              : count >= 1;
    }
    return ok;
}

// Count, gender and age are tested together and each present one must hold. The count comes from
// the photo's own number, while gender and age look at the individual faces.
bool Params::areFacesSatisfied(const KXExploreBaseItem* item) const
{
    const auto& faceCount = d.mValues[kFaceCount];
    const auto& faceGender = d.mValues[kFaceGender];
    const auto& faceAge = d.mNumbers[kFaceAge];
    const bool countPresent = !faceCount.value.isEmpty() || faceCount.op != 0;
    const bool genderPresent = !faceGender.value.isEmpty() || faceGender.op != 0;
    const bool agePresent = faceAge.value != 0 || faceAge.op != 0;
    if (!countPresent && !genderPresent && !agePresent)
        return true;
    if (!isPhoto(item))
        return false;
    const auto* photo = static_cast<const KXExplorePhoto*>(item);
    std::vector<KXExploreFace*> faces;
    {
        KXExploreItemLocker locker(item);
        // This return comes before the faces are copied, so there is nothing to release yet.
        if (countPresent && !compareValueInteger(faceCount.value, photo->faceCount(), faceCount.op))
            return false;
        photo->getFacesCopy(faces);
    }
    // Owns the copied faces for the rest of the method. The raw pointers in faces stay usable only
    // as long as this vector lives.
    std::vector<KXSharedPtrCpp<KXExploreFace>> held;
    for (auto* face : faces)
        held.push_back(KXSharedPtrCpp<KXExploreFace>::adopt(face));
    if (genderPresent) {
        // A photo without faces fails here for "is not" as well, since there is no face to judge;
        // the age test does the same.
        if (faces.empty())
            return false;
        const Range range = genderRange(faceGender.value.value.toInt());
        const bool someIn
            = std::any_of(faces.begin(), faces.end(), [&](auto* f) { return inRange(f->gender(), range); });
        const bool someOut
            = std::any_of(faces.begin(), faces.end(), [&](auto* f) { return !inRange(f->gender(), range); });
        // "Is" wants at least one face inside the range and "is not" at least one outside it. A
        // photo with scores 1.2 and 1.8 therefore meets both "is 1" and "is not 1".
        if ((faceGender.op == kSearchOpIs && !someIn) || (faceGender.op == kSearchOpIsNot && !someOut))
            return false;
    }
    if (agePresent) {
        if (faces.empty())
            return false;
        const Range band = ageBand(faceAge.value);
        const bool someIn = std::any_of(faces.begin(), faces.end(), [&](auto* f) { return inRange(f->age(), band); });
        // Unlike gender, one face inside the band is enough to fail "is not": ages 10 and 30 fail
        // "is not 4", because 30 lies between 25 and 60.
        if ((someIn && faceAge.op == kSearchOpIsNot) || (!someIn && faceAge.op == kSearchOpIs))
            return false;
    }
    return true;
}

// The criteria are joined by "and", so their order affects the work done but not the answer. Of
// the parameters, lockItem goes only to the album name test, and useObjectCache and tools matter
// only for the cataloged state of an item that isn't a folder.
bool Params::rootCriteriaSatisifed(const KXExploreBaseItem* item, bool lockItem, bool useObjectCache,
                                   IKXExploreToolsForFilter* tools) const
{
    const auto& flags = d.mFlags;
    const bool folder = item->type() == kExploreItemTypeFolder;
    // Null unless the item is a folder, so each use below has to be guarded by the folder flag.
    const auto* asFolder = folder ? static_cast<const KXExploreFolder*>(item) : nullptr;

    if (flags[kVirtual].set && item->isVirtual() != flags[kVirtual].value)
        return false;
    if (!isSyncSatisfied(item))
        return false;
    if (const auto& album = d.mTexts[kAlbumName];
        (!album.value.isEmpty() || album.op != 0) && !isAlbumNameSatisfied(item, lockItem))
        return false;
    if (!isLayerCountSatisfied(item))
        return false;
    if (!isFileTypeSatisified(item))
        return false;
    // Albums and cloud objects are exempt: their result from exists() isn't consulted.
    if (flags[kExists].set && item->type() != kExploreItemTypeAlbum && !item->isCloudConnectObject()
        && item->exists() != flags[kExists].value)
        return false;
    if (!d.mTypes.value.isEmpty()) {
        const bool in = d.mTypes.value.contains(item->type());
        if ((d.mTypes.op == kSearchOpIs || d.mTypes.op == kSearchOpContains) && !in)
            return false;
        if ((d.mTypes.op == kSearchOpIsNot || d.mTypes.op == kSearchOpDoesNotContain) && in)
            return false;
    }
    if (!d.mParents.isEmpty()) {
        // With recursion an item may descend from any of the parents, as the engine's candidates do.
        if (!flags[kRecursive].value) {
            if (!d.mParents.contains(item->parent()))
                return false;
        } else {
            // One matching parent is enough, and the loop stops there because each test may climb
            // the whole chain of ancestors.
            bool descends = false;
            for (const auto& parent : d.mParents)
                if ((descends = isParentOf(parent, item)))
                    break;
            if (!descends)
                return false;
        }
    }
    if (!d.mAlbum.isEmpty()) {
        std::vector<KXExploreKey> albums;
        int status;
        {
            KXExploreItemLocker locker(item);
            status = item->albumMembership(albums);
        }
        // Only a list that was read successfully can reject the item; when albumMembership reports
        // an error the item passes this test.
        if (status == kKXNoError && std::find(albums.begin(), albums.end(), d.mAlbum) == albums.end())
            return false;
    }
    if (flags[kFavorite].set && folder && asFolder->favorite() != flags[kFavorite].value)
        return false;
    if (flags[kCataloged].set) {
        if (folder) {
            if (asFolder->catalog() != flags[kCataloged].value)
                return false;
        } else {
            // An item that isn't a folder takes its cataloged state from its parent, so one
            // without a valid parent can't meet the criterion.
            if (!item->parent().isValid())
                return false;
            // The parent is looked up only if the caller allows the cache and the tools supply
            // one. Otherwise a valid parent key is enough. With a cache, a parent missing from it
            // fails the item, and a parent that isn't a folder doesn't.
            if (KXExploreObjectCache* cache = useObjectCache && tools ? tools->getCache() : nullptr) {
                KXExploreBaseItem* parent = nullptr;
                if (!cache->readCopy(item->parent(), parent) || !parent)
                    return false;
                const auto held = KXSharedPtrCpp<KXExploreBaseItem>::adopt(parent);
                if (parent->type() == kExploreItemTypeFolder
                    && static_cast<const KXExploreFolder*>(parent)->catalog() != flags[kCataloged].value)
                    return false;
            }
        }
    }
    if (!d.mPath.isEmpty() && !(item->path() == d.mPath))
        return false;
    // The date is a lower bound: an item modified exactly then passes, as does one with no
    // modification date.
    if (d.mModifiedDateSet && !item->modificationDateEmpty()) {
        QDateTime modified;
        item->getModificationDate(modified);
        if (modified < d.mModifiedDate)
            return false;
    }
    for (auto [id, date] : {std::pair {kFileCreationDate, item->creationDate()},
                            std::pair {kFileModificationDate, item->fileModificationDate()}}) {
        const auto& c = d.mValues[id];
        if ((c.set || c.op != 0) && !dateCriterionSatisfied(c.value, c.op, date))
            return false;
    }
    if (!d.mGuid.isEmpty() && item->guid() != d.mGuid)
        return false;
    // -1 stands for no service asked for, so it must be ruled out before the cast to the enum.
    if (d.mPublishedToService != -1
        && !item->isPublishedToService(KXExplorePublishData::PublishService(d.mPublishedToService)))
        return false;
    if (flags[kCloudConnectRoot].set && item->getCloudConnectRoot() != flags[kCloudConnectRoot].value)
        return false;
    if (!d.mSyncClient.isEmpty() && item->getCloudConnectClientGuid() != d.mSyncClient)
        return false;
    if (!isFileSizeSatisfied(item))
        return false;
    if (folder) {
        if (flags[kSearchRootWatchedContent].set && asFolder->watchedRoot() != flags[kSearchRootWatchedContent].value)
            return false;
        if (flags[kCataloged].set) {
            if (asFolder->catalog() != flags[kCataloged].value)
                return false;
            // The catalog to search limits folders to those below that key, and is looked at only
            // while the cataloged criterion is set. Without the service the limit isn't applied.
            if (!d.mCatalogToSearch.isEmpty()) {
                const auto service = IKXExploreSearchCatalog::running();
                if (service && !service->keyHasAncestor(item->id(), d.mCatalogToSearch))
                    return false;
            }
        }
        if (flags[kCatalogRoot].set && asFolder->catalogRoot() != flags[kCatalogRoot].value)
            return false;
    }
    if (!isAIClassSatisfied(item))
        return false;
    return areFacesSatisfied(item);
}

// Tests what the file itself shows: its kind, name and folder, and last the free text search,
// whose answer is returned directly.
bool Params::fileCriteriaSatisifed(const KXExploreBaseItem* item) const
{
    if (!isFileTypeSatisified(item))
        return false;
    if (!d.mNames.isEmpty()) {
        const QString name = item->name();
        // The name entries are joined by "and", each with its own operator, so one that doesn't
        // match rejects the item.
        for (const auto& entry : d.mNames)
            if (!compareValue(entry.name, name, entry.op))
                return false;
    }
    if (const auto& path = d.mTexts[kFilePath]; !path.value.isEmpty()) {
        KXQtPath itemPath = item->path();
        // For an item that isn't a folder the file name is cut off first, so the criterion is
        // compared with the containing folder and not with the full path.
        if (!itemPath.isFolder())
            itemPath = itemPath.pathOnly();
        if (!compareValue(path.value, itemPath.path(), path.op))
            return false;
    }
    if (const auto& text = d.mTexts[kEverything]; !text.value.isEmpty() || text.op != 0) {
        bool handled = false;
        return item->searchText(text.value, text.op, handled);
    }
    return true;
}

// The mark of an unset criterion differs by field: a cleared set flag, an empty value, 0 for the
// file type and the face age, -1 for sync and the publishing service. Changing such a default
// elsewhere means changing it here too.
bool Params::rootCriteriaEmpty() const
{
    const auto& f = d.mFlags;
    const auto& v = d.mValues;
    const auto& n = d.mNumbers;
    // An operator alone makes a text criterion count, since "is empty" and "is not empty" carry no
    // text.
    const auto textOrOp = [](const Criterion<QString>& c) { return !c.value.isEmpty() || c.op != 0; };
    return !f[kExists].set && d.mTypes.value.isEmpty() && d.mParents.isEmpty() && d.mAlbum.isEmpty()
        && d.mPath.isEmpty() && !d.mModifiedDateSet && d.mGuid.isEmpty() && v[kFileSize].value.isEmpty()
        && n[kFileTypeId].value == 0 && d.mPublishedToService == -1 && !f[kSearchRootWatchedContent].set
        && !f[kFavorite].set && !f[kCataloged].set && !f[kCatalogRoot].set && v[kLayerCount].value.isEmpty()
        && !n[kCloudConnectState].set && !f[kCloudConnectObject].set && !f[kCloudConnectRoot].set
        && n[kSync].value == -1 && d.mSyncClient.isEmpty() && !textOrOp(d.mTexts[kAlbumName])
        && v[kFaceCount].value.isEmpty() && v[kFaceCount].op == 0 && v[kFaceGender].value.isEmpty()
        && v[kFaceGender].op == 0 && n[kFaceAge].value == 0 && n[kFaceAge].op == 0 && !textOrOp(d.mTexts[kAIClass])
        && !v[kFileCreationDate].set && !v[kFileModificationDate].set;
}

bool Params::isUserCriteriaEmpty() const
{
    const auto& f = d.mFlags;
    const auto& v = d.mValues;
    const auto& n = d.mNumbers;
    const auto& t = d.mTexts;
    const auto textOrOp = [&t](TextId id) { return !t[id].value.isEmpty() || t[id].op != 0; };
    for (ValueId id : {kWidth, kHeight, kLongEdge, kShortEdge, kMegapixels, kFileSize, kLayerCount, kFocalLength,
                       kAperture, kShutterSpeed, kExposureBias, kISO})
        if (!v[id].value.isEmpty())
            return false;
    for (TextId id : {kEverything, kLabelText, kDescription, kStatusTitle, kJobIdentifier, kAuthor, kCountry, kState,
                      kCity, kSublocation, kGPS})
        if (textOrOp(id))
            return false;
    // These count by their value alone; an operator without text doesn't make the criteria
    // non-empty, unlike the texts in the loop above.
    for (TextId id : {kFilePath, kCopyrightStatus, kCameraModel, kCameraMake, kCameraSerialNumber, kLens})
        if (!t[id].value.isEmpty())
            return false;
    // The metadata change criterion needs both a value and an operator to count, the same
    // condition under which metadataCriteriaSatisifed runs its test.
    return n[kOrientationId].value == 0 && d.mNames.isEmpty() && !v[kRating].set && d.mUserFlags.value.isEmpty()
        && d.mLabels.value.isEmpty() && d.mLabels.op == 0 && !v[kCaptureDate].set && !v[kEditDate].set
        && n[kTimeOfDayId].value == 0 && n[kFileTypeId].value == 0 && d.mKeywords.value.isEmpty()
        && d.mHierarchicalKeywords.isEmpty() && d.mKeywords.op == 0 && !n[kSeasonId].set && n[kFlash].value == -1
        && n[kExposureProgram].value == -1 && d.mTypes.value.isEmpty() && n[kNdeSettings].value == 0
        && d.mPublishedToService == -1 && !f[kCataloged].set && v[kGPSAltitude].value.isEmpty()
        && v[kGPSAltitude].op == 0 && n[kSync].value == -1 && v[kFaceCount].value.isEmpty() && v[kFaceCount].op == 0
        && v[kFaceGender].value.isEmpty() && v[kFaceGender].op == 0 && n[kFaceAge].value == 0 && n[kFaceAge].op == 0
        && !(n[kMetadataChangedId].value != -1 && n[kMetadataChangedId].op != 0);
}

// Covers the same four criteria that fileCriteriaSatisifed tests: names, folder path, file kind
// and free text. A criterion added there belongs here as well.
bool Params::isFileCriteriaEmpty() const
{
    return d.mNames.isEmpty() && d.mTexts[kFilePath].value.isEmpty() && d.mNumbers[kFileTypeId].value == 0
        && d.mTexts[kEverything].value.isEmpty() && d.mTexts[kEverything].op == 0;
}

// True as soon as one criterion is set that counts as needing the metadata record. valid() uses
// the answer to refuse such criteria together with folders.
bool Params::requiresMetadata() const
{
    const auto& v = d.mValues;
    const auto& n = d.mNumbers;
    const auto& t = d.mTexts;
    for (ValueId id : {kWidth, kHeight, kLongEdge, kShortEdge, kMegapixels, kFileSize, kFocalLength, kAperture,
                       kShutterSpeed, kExposureBias, kISO})
        if (!v[id].value.isEmpty())
            return true;
    for (TextId id :
         {kLabelText, kDescription, kStatusTitle, kJobIdentifier, kAuthor, kCountry, kState, kCity, kSublocation, kGPS})
        if (!t[id].value.isEmpty() || t[id].op != 0)
            return true;
    for (TextId id : {kCopyrightStatus, kCameraModel, kCameraMake, kCameraSerialNumber, kLens})
        if (!t[id].value.isEmpty())
            return true;
    // For the metadata change criterion a value or an operator is enough here, while
    // isUserCriteriaEmpty asks for both. Grouping raw and JPEG files counts too, although it isn't
    // a comparison.
    return v[kCaptureDate].set || v[kEditDate].set || v[kRating].set || n[kSeasonId].set || n[kTimeOfDayId].value != 0
        || n[kOrientationId].value != 0 || !d.mUserFlags.value.isEmpty() || !d.mLabels.value.isEmpty()
        || d.mLabels.op != 0 || !d.mKeywords.value.isEmpty() || !d.mHierarchicalKeywords.isEmpty()
        || d.mKeywords.op != 0 || n[kFlash].value != -1 || n[kExposureProgram].value != -1
        || !v[kGPSAltitude].value.isEmpty() || v[kGPSAltitude].op != 0 || n[kMetadataChangedId].value != -1
        || n[kMetadataChangedId].op != 0 || d.mGroupRawPlusJpg;
}

bool Params::ndeSettingsMatch(const KXExploreBaseItem* item, bool lockItem, IKXExploreToolsForFilter* tools) const
{
    int settings;
    QString guid;
    {
        // Both values are copied under the lock, which ends before the tools are asked below.
        KXExploreItemLocker locker(lockItem ? item : nullptr);
        settings = item->ndeSettings();
        guid = item->guid();
    }
    // A zero on the item is looked up again by GUID. If that fails the zero stays, and only a
    // failure other than a cancellation is logged.
    if (settings == 0 && tools) {
        int fetched = settings;
        const int status = tools->getNDESettings(guid, fetched);
        if (status == kKXNoError)
            settings = fetched;
        else if (status != kKXErrCancelled)
            KX_LOGGED(status);
    }
    const auto& criterion = d.mNumbers[kNdeSettings];
    // The criterion is a bit mask, except that 4 is met by any settings above 4. Settings of 8
    // meet criterion 4 although 8 & 4 is 0, and settings of exactly 4 don't. For criterion 8,
    // settings of 12 match because 12 & 8 is 8.
    const bool hit = criterion.value == 4 ? settings > 4 : (settings & criterion.value) != 0;
    switch (criterion.op) {
    case kSearchOpIs:
    case kSearchOpYes: return hit;
    case kSearchOpIsNot:
    case kSearchOpNo: return !hit;
    default: return false;
    }
}

// Tests the edit settings first and the edit date second. Either one, when present, limits the
// result to photos and versions.
bool Params::ndeSatisfied(const KXExploreBaseItem* item, bool lockItem, IKXExploreToolsForFilter* tools) const
{
    if (d.mNumbers[kNdeSettings].value != 0 && (!isPhoto(item) || !ndeSettingsMatch(item, lockItem, tools)))
        return false;
    const auto& edit = d.mValues[kEditDate];
    if (!edit.set && edit.op == 0)
        return true;
    if (!isPhoto(item))
        return false;
    // An operator without a date asks only that the item is a photo, which has just been checked.
    if (!edit.set)
        return true;
    QDateTime date;
    QString guid;
    {
        KXExploreItemLocker locker(lockItem ? item : nullptr);
        date = static_cast<const KXExplorePhoto*>(item)->lastEditDate();
        guid = item->guid();
    }
    // Works like the lookup of the settings: an invalid date is fetched by GUID, and if that fails
    // the invalid date goes on to the comparison.
    if (!date.isValid() && tools) {
        QDateTime fetched;
        const int status = tools->getNDESettingsDate(guid, fetched);
        if (status == kKXNoError)
            date = fetched;
        else if (status != kKXErrCancelled)
            KX_LOGGED(status);
    }
    return dateCriterionSatisfied(edit.value, edit.op, date);
}

// Refuses combinations that can't be searched together: kFurther with parents or with recursion,
// an album with folder or file types, and metadata criteria with folders. It looks only at the
// criteria and needs no item.
bool Params::valid() const
{
    const bool further = d.mFlags[kFurther].value;
    const bool typesHaveFolder = d.mTypes.value.contains(kExploreItemTypeFolder);
    if (!d.mParents.isEmpty() && further)
        return false;
    if (!d.mAlbum.isEmpty() && (typesHaveFolder || d.mTypes.value.contains(kExploreItemTypeFile)))
        return false;
    if (requiresMetadata() && typesHaveFolder)
        return false;
    return !(d.mFlags[kRecursive].value && d.mFlags[kRecursive].set && further);
}
