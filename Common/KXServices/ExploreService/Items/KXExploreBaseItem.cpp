/*
 * Keeps the state shared by catalog items and turns it into binary records, JSON and readable
 * text. Most setters take the same path: return on an equal value, raise a hint when a real old
 * value is replaced, write the member, then mark the item as changed, which stamps its
 * modification date. Members that other threads read through the getters are written under the
 * identity mutex, a plain mutex that must be released before any method that locks it again.
 * Records are a fixed header followed by tagged fields, and one set of visit methods lists those
 * fields for both reading and writing. Rarely used values live in a separate block that is reached
 * through seldom() for reading and seldomToWrite() for changing.
 */
#include "Common/KXServices/ExploreService/Items/KXExploreBaseItem.h"

#include "Common/KXServices/ExploreService/Items/KXExploreBinaryJson.h"
#include "Common/KXServices/ExploreService/Items/KXExploreLockStripes.h"
#include "Common/KXServices/ExploreService/Items/KXExplorePersistableStream.h"
#include "Common/KXServices/ExploreService/Items/KXExploreRecordFields.h"
#include "Common/Utilities/KXQtPathUtils.h"
#include "Platform/Foundation/CFData.h"
#include "Platform/Foundation/CFURL.h"

#include <QJsonDocument>
#include <QtEndian>

namespace {

// Written into each header by writeHeader. checkHeader accepts only versions below 2, so raising
// this number without raising that limit would make the item refuse its own records.
constexpr int kRecordVersion = 1;

// The position in this list is the flag's bit, counted from kFirstSettingsBit, so a name inserted
// in the middle would shift all the names after it. Each name starts with a space because
// showFlags joins them as they are.
const char* const kSettingsFlagNames[] = {
    " kKXExploreSettingsDevelop", " kKXExploreSettingsEffects",    " kKXExploreSettingsPortrait",
    " kKXExploreSettingsCrop",    " kKXExploreSettingsRetouching", " kKXExploreSettingsLocalAdjustments",
    " kKXExploreSettingsText",    " kKXExploreSettingsSkyvane",    " kKXExploreSettingsLiquify",
    " kKXExploreSettingsResize",  " kKXExploreSettingsHushlet",
};
constexpr int kFirstSettingsBit = 3;

QString typeLine(ExploreItemType type)
{
    switch (type) {
    case kExploreItemTypeUnknown: return QStringLiteral("Type: kExploreItemTypeUnknown");
    case kExploreItemTypeFolder: return QStringLiteral("Type: kExploreItemTypeFolder");
    case kExploreItemTypePhoto: return QStringLiteral("Type: kExploreItemTypePhoto");
    case kExploreItemTypeAlbum: return QStringLiteral("Type: kExploreItemTypeAlbum");
    case kExploreItemTypeFile: return QStringLiteral("Type: kExploreItemTypeFile");
    case kExploreItemTypeSmartAlbum: return QStringLiteral("Type: kExploreItemTypeSmartAlbum");
    case kExploreItemTypeSmartAlbum2: return QStringLiteral("Type: kExploreItemTypeSmartAlbum2");
    default: return {};
    }
}

// Uses the type's number as an index into the list, so the order of the names has to follow the
// enum's values. A negative number is named as unknown too.
QString jsonTypeName(ExploreItemType type)
{
    // The record's names stop at videos; smart albums and stacks, which came later, have none of their own and are
    // named as an unknown type rather than read past the list.
    static const char* const kNames[]
        = {"Unknown", "Folder", "Photo", "Albums", "File", "SmartAlbum", "Version", "Video"};
    const int index = static_cast<int>(type);
    if (index < 0 || index >= static_cast<int>(std::size(kNames)))
        return QString::fromLatin1(kNames[0]);
    return QString::fromLatin1(kNames[index]);
}

QString textDate(const QDateTime& date)
{
    return date.toString(Qt::TextDate);
}

} // namespace

// Lists the fields once for both directions: readOwnField passes a reader with a writable item,
// writeBytes a writer with a const one. The visitor gets the members themselves, so reading a
// record goes past the setters and raises no hints. A third argument is the condition for storing
// the field.
template <typename Self, typename Visitor>
void KXExploreBaseItem::visitFileFields(Self& self, Visitor& field)
{
    field(kVirtualAttrID, self.mVirtual);
    field(kVersionAttrID, self.mVersion);
    field(kNameAttrID, self.mName);
    field(kPathAttrID, self.mPath);
    field(kCreateDateAttrID, self.mCreationDate);
    field(kFileModDateAttrID, self.mFileModificationDate);
    field(kModDateAttrID, self.mModificationDate);
    // The parent gives its own condition, the validity of its key, instead of leaving the choice
    // to the attribute's present flag.
    field(kParentAttrID, self.mParent, self.mParent.value.isValid());
    field(kCatalogDateAttrID, self.mCatalogDate);
    field(kSizeAttrID, self.mSize);
    field(kExistsAttrID, self.mExists);
    field(kSearchAttrID, self.mSearchText);
}

// Fields of the seldom block are passed as a lambda, so seldomOf runs only when the visitor asks
// for that field. The conditions go through the read-only seldom(), so that testing them does not
// ask for a writable block.
template <typename Self, typename Visitor>
void KXExploreBaseItem::visitSyncFields(Self& self, Visitor& field)
{
    field(kGuidAttrID, self.mGuid, !self.mGuid.isEmpty());
    field(kAlternateNameAttrID, lazyField([&self]() -> auto& { return seldomOf(self).alternateName; }),
          !self.seldom().alternateName.isEmpty());
    field(kDisplayColorAttrID, lazyField([&self]() -> auto& { return seldomOf(self).displayColor; }),
          !self.seldom().displayColor.isEmpty());
    field(kNDESettingsAttrID, self.mNdeSettings);
    field(kCloudConnectAttrID, self.mCloudState);
    field(kCloudConnectRootAttrID, self.mCloudRoot, self.mCloudRoot);
    field(kClientGuidAttrID, lazyField([&self]() -> auto& { return seldomOf(self).cloudClientGuid; }),
          !self.seldom().cloudClientGuid.isEmpty());
    field(kCloudConnectObjectAttrID, self.mCloudObject, self.mCloudObject);
    field(kCloudConnectRefCountAttrID, self.mCloudRefCount);
    field(kCloudConnectPolicyAttrID, self.mCloudPolicy, self.mCloudPolicy != kKXCloudConnectPolicyNone);
}

template <typename Self, typename Visitor>
void KXExploreBaseItem::visitViewFields(Self& self, Visitor& field)
{
    field(kBlurhashAttrID, lazyField([&self]() -> auto& { return seldomOf(self).blurhash; }),
          !self.seldom().blurhash.isEmpty());
    field(kGuidLockedAttrID, self.mGuidLocked, self.mGuidLocked);
    field(kRenderAttemptsAttrID, self.mRenderAttempts);
    field(kSortOrderAttrID, self.mSortOrder, self.mSortOrder != kNoSortOrder);
    field(kSortOrderAscendingAttrID, self.mSortAscending, self.mSortAscending);
    field(kSortFoldersAtTopAttrID, self.mSortFoldersAtTop);
}

// Identity.

std::mutex& KXExploreBaseItem::identityMutex() const
{
    return KXExploreLockStripes::of(this);
}

KXExploreKey KXExploreBaseItem::id() const
{
    std::lock_guard identity(identityMutex());
    return mID;
}

// Remembers the key that is being replaced. Going from no key to A leaves lastID alone; A to B
// makes it A, and B to C makes it B, so only the latest move is remembered. The item is not marked
// as changed here.
void KXExploreBaseItem::setID(const KXExploreKey& id)
{
    std::lock_guard identity(identityMutex());
    // The same key again is no move, and leaves the last key that a move left for the store to remove.
    if (mID == id)
        return;
    if (!mID.empty())
        seldomToWrite().lastID = mID;
    mID = id;
}

QString KXExploreBaseItem::guid() const
{
    std::lock_guard identity(identityMutex());
    return mGuid;
}

// Only replacing a GUID counts as a GUID change: the first one given to an item leaves lastGuid
// and mGuidChanged as they were. Clearing a GUID does count, since the old one was not empty.
void KXExploreBaseItem::setGuid(const QString& guid)
{
    if (mGuid == guid)
        return;
    {
        std::lock_guard identity(identityMutex());
        if (!mGuid.isEmpty()) {
            seldomToWrite().lastGuid = mGuid;
            mGuidChanged = true;
        }
        mGuid = guid;
    }
    // Called after the guard's block has ended, as in the other setters, so the identity mutex is
    // held for the write alone.
    markChanged();
}

void KXExploreBaseItem::clearLastGuidID()
{
    // An item without a seldom block has no last GUID, and asking for a writable block just to
    // clear it would be wasted.
    if (mSeldom.exists())
        seldomToWrite().lastGuid.clear();
    mGuidChanged = false;
}

KXExploreKey KXExploreBaseItem::parent() const
{
    std::lock_guard identity(identityMutex());
    return mParent.value;
}

// An empty key takes the item out of its folder. The hint then carries the old parent's key, so it
// has to be made before the member is overwritten. A move straight from folder A to folder B
// raises only the added hint, with B's key.
void KXExploreBaseItem::setParent(const KXExploreKey& parent)
{
    // For keys, compare() is true when they are equal; for paths, as in setPath, it is zero.
    if (mParent.value.compare(parent))
        return;
    if (parent.empty()) {
        raiseHint(kExploreHintRemovedFromFolder);
        setHintKey(mParent.value);
    } else {
        raiseHint(kExploreHintAddedToFolder);
        setHintKey(parent);
    }
    {
        std::lock_guard identity(identityMutex());
        mParent.value = parent;
    }
    // Unlike assign(), this drops the present flag when the key is empty. An item without a parent
    // therefore leaves the target's parent alone in copy() and merge().
    mParent.isSet = !parent.empty();
    markChanged();
}

QString KXExploreBaseItem::name() const
{
    std::lock_guard identity(identityMutex());
    return mName.value;
}

void KXExploreBaseItem::setName(const QString& name)
{
    if (mName.value == name)
        return;
    // The flag and the hint follow different tests. A first name sets neither. After a name was
    // cleared from "a" to "", giving it "b" sets mNameChanged, because the attribute is set, but
    // raises no hint, because the old value is empty.
    if (mName.isSet)
        mNameChanged = true;
    if (!mName.value.isEmpty())
        raiseHint(kExploreHintNameChanged);
    {
        std::lock_guard identity(identityMutex());
        mName.assign(name);
    }
    markChanged();
    // Locks the identity mutex itself. A std::mutex cannot be locked twice by one thread, so this
    // call must stay outside the guarded block above.
    computeSearchableText();
}

// Shares the name's hint but leaves mNameChanged alone, which stands for the main name only.
void KXExploreBaseItem::setAlternateName(const QString& name)
{
    if (seldom().alternateName == name)
        return;
    if (!seldom().alternateName.isEmpty())
        raiseHint(kExploreHintNameChanged);
    seldomToWrite().alternateName = name;
    markChanged();
    computeSearchableText();
}

// The token is kept beside the path, not in it, and is attached to the returned copy. Code that
// reads mPath.value directly gets a path without this token.
KXQtPath KXExploreBaseItem::path() const
{
    std::lock_guard identity(identityMutex());
    KXQtPath copy = mPath.value;
    if (mSecurityToken)
        copy.setSecurityToken(mSecurityToken.get());
    return copy;
}

void KXExploreBaseItem::setPath(const KXQtPath& path, bool /*unused*/)
{
    // Case matters here: going from "a.jpg" to "A.jpg" is a change of path.
    if (mPath.value.compare(path, Qt::CaseSensitive) == 0)
        return;
    if (mPath.isSet)
        mPathChanged = true;
    if (!mPath.value.isEmpty())
        raiseHint(kExploreHintNameChanged);
    {
        std::lock_guard identity(identityMutex());
        mPath.assign(path);
    }
    markChanged();
    computeSearchableText();
}

// The url is null whenever an error is returned, since it is cleared first and set only once the
// full path could be made.
int KXExploreBaseItem::makePath(CFURLRef& url) const
{
    url = nullptr;
    KXQtPath full;
    KX_TRY(KXQtPathUtils::createFullPathFromMobileRelativePath(path(), full));
    url = full.createCFUrl();
    KX_REQUIRE(url, kKXErrMemory);
    return kKXNoError;
}

void KXExploreBaseItem::setSecurityToken(CFDataRef token)
{
    // Compares the objects and not their bytes: another data object with the same content replaces
    // the token and marks the item as changed.
    if (mSecurityToken.get() == token)
        return;
    {
        std::lock_guard identity(identityMutex());
        mSecurityToken = CFDataPtr::retain(token);
    }
    markChanged();
}

// Dates and sizes.

QDateTime KXExploreBaseItem::creationDate() const
{
    std::lock_guard identity(identityMutex());
    return mCreationDate.value;
}

void KXExploreBaseItem::setCreationDate(const QDateTime& date)
{
    if (mCreationDate.value == date)
        return;
    // The first date an item gets is not a change in the file system, so only replacing a date
    // raises the hint.
    if (!mCreationDate.value.isNull())
        raiseHint(kExploreHintFileSystemChanged);
    {
        std::lock_guard identity(identityMutex());
        mCreationDate.assign(date);
    }
    markChanged();
}

QDateTime KXExploreBaseItem::fileModificationDate() const
{
    std::lock_guard identity(identityMutex());
    return mFileModificationDate.value;
}

void KXExploreBaseItem::setFileModificationDate(const QDateTime& date)
{
    if (mFileModificationDate.value == date)
        return;
    if (!mFileModificationDate.value.isNull())
        raiseHint(kExploreHintFileSystemChanged);
    {
        std::lock_guard identity(identityMutex());
        mFileModificationDate.assign(date);
    }
    markChanged();
}

void KXExploreBaseItem::setModificationDate(const QDateTime& date)
{
    if (mModificationDate.value == date)
        return;
    mModificationDate.assign(date);
    // Sets the flag directly, because markChanged() would go through setChanged(true) and
    // overwrite the date just given with the current time.
    mChanged = true;
}

void KXExploreBaseItem::setSize(qint64 size)
{
    if (mSize.value == size)
        return;
    // A size of 0 counts as not known yet: 0 to 500 raises no hint, 500 to 700 or 500 to 0 does.
    if (mSize.value != 0)
        raiseHint(kExploreHintFileSystemChanged);
    mSize.assign(size);
    markChanged();
}

// Leaves the caller's variable untouched when the item has no sort order, so a default put there
// beforehand survives.
bool KXExploreBaseItem::sortOrder(int& order) const
{
    if (mSortOrder == kNoSortOrder)
        return false;
    order = mSortOrder;
    return true;
}

void KXExploreBaseItem::setCloudConnectRoot(bool isRoot)
{
    change(mCloudRoot, isRoot, isRoot ? kExploreHintCloudRootAdded : kExploreHintCloudRootRemoved);
}

void KXExploreBaseItem::incrementCloudConnectRefCount()
{
    // A negative count is taken as no references, so both -1 and 0 become 1.
    mCloudRefCount = std::max(mCloudRefCount, 0) + 1;
    markChanged();
}

void KXExploreBaseItem::decrementCloudConnectRefCount()
{
    // The count stops at zero: 2 becomes 1, while 1, 0 and -1 all become 0. The item is marked as
    // changed even if the count stays the same.
    mCloudRefCount = std::max(mCloudRefCount - 1, 0);
    markChanged();
}

// Publishing.

bool KXExploreBaseItem::isPublishedToService(KXExplorePublishData::PublishService service) const
{
    const std::vector<KXExplorePublishData>& publishData = seldom().publishData;
    // Asking for no service turns the question round: the answer is true when the item has no
    // publish records at all.
    if (service == KXExplorePublishData::kPublishServiceNone)
        return publishData.empty();
    return std::ranges::any_of(publishData,
                               [&](const KXExplorePublishData& record) { return record.service == service; });
}

bool KXExploreBaseItem::getPublishData(std::vector<KXExplorePublishData>& records) const
{
    records = seldom().publishData;
    return !records.empty();
}

// Appends without looking for an equal record, so adding the same one twice keeps both.
void KXExploreBaseItem::addPublishData(const KXExplorePublishData& record)
{
    seldomToWrite().publishData.push_back(record);
    markChanged();
}

// An empty URL and an invalid time are left out, and publishDataFromJson gives the same empty
// values back for missing keys. The ISO form has whole seconds, so a time of 12:00:00.750 comes
// back as 12:00:00.
QJsonObject KXExploreBaseItem::publishDataToJson(const KXExplorePublishData& record)
{
    QJsonObject json;
    json["id"] = record.id;
    json["service"] = static_cast<int>(record.service);
    if (!record.url.isEmpty())
        json["url"] = record.url;
    if (record.ts.isValid())
        json["ts"] = record.ts.toString(Qt::ISODate);
    return json;
}

KXExplorePublishData KXExploreBaseItem::publishDataFromJson(const QJsonObject& json)
{
    KXExplorePublishData record;
    record.id = json["id"].toString();
    record.service = static_cast<KXExplorePublishData::PublishService>(json["service"].toInt());
    record.url = json["url"].toString();
    if (json.contains("ts"))
        record.ts = QDateTime::fromString(json["ts"].toString(), Qt::ISODate);
    return record;
}

QByteArray KXExploreBaseItem::serializePublishData(const std::vector<KXExplorePublishData>& records)
{
    QJsonArray array;
    for (const KXExplorePublishData& record : records)
        array.append(publishDataToJson(record));
    return KXExploreBinaryJson::toBinary(QJsonDocument(array));
}

// Adds to the records already in the list instead of replacing them. A document that is not an
// array gives an empty array and so adds nothing.
void KXExploreBaseItem::deserializePublishData(const QByteArray& bytes, std::vector<KXExplorePublishData>& records)
{
    const QJsonArray array = KXExploreBinaryJson::fromBinary(bytes).array();
    for (const QJsonValue& value : array)
        records.push_back(publishDataFromJson(value.toObject()));
}

// Changes and hints.

void KXExploreBaseItem::markChanged(int hintBits)
{
    raiseHint(hintBits);
    setChanged(true);
}

// Member hints are collected in a list, so several can wait at once, whereas setHint() replaces
// the single pending hint.
void KXExploreBaseItem::addMemberHint(int hintBits, const KXExploreKey& key, const QString& guid)
{
    seldomToWrite().hintList.append({hintBits, key, guid});
    setChanged(true);
}

// The two directions are not opposites. Marking as changed stamps the current UTC time on each
// call and keeps the hints. Clearing drops the hints and the name, path and GUID flags, but keeps
// the modification date, lastID and lastGuid.
void KXExploreBaseItem::setChanged(bool changed)
{
    if (changed) {
        mModificationDate.assign(QDateTime::currentDateTimeUtc());
        mChanged = true;
        return;
    }
    mChanged = false;
    mNameChanged = false;
    mPathChanged = false;
    mGuidChanged = false;
    clearChangeHints();
}

// Appends to the caller's list, the pending hint first and then the member hints in the order they
// were added. The item keeps its hints until clearChangeHints() is called.
void KXExploreBaseItem::getChangeHints(std::vector<KXExploreServiceChangeHint>& hints)
{
    const Seldom& seldom = this->seldom();
    if (seldom.pendingHint.hint != kExploreHintNone)
        hints.push_back(seldom.pendingHint);
    hints.insert(hints.end(), seldom.hintList.begin(), seldom.hintList.end());
}

void KXExploreBaseItem::setHint(const KXExploreServiceChangeHint& hint)
{
    seldomToWrite().pendingHint = hint;
    markChanged();
}

void KXExploreBaseItem::clearChangeHints()
{
    // Without a seldom block there are no hints, and returning here avoids asking for a block only
    // to empty it.
    if (!mSeldom.exists())
        return;
    Seldom& seldom = seldomToWrite();
    seldom.pendingHint = {};
    seldom.hintList.clear();
}

// Searching and sorting.

void KXExploreBaseItem::setSearchText(const QString& text)
{
    if (mSearchText.value == text)
        return;
    {
        // Read under the guard by whoever makes the searchable text.
        std::lock_guard identity(identityMutex());
        mSearchText.assign(text);
    }
    markChanged();
    computeSearchableText();
}

// Joins path, name and search text in lower case, so "/A/Cat.jpg", "Cat.jpg" and "Beach" give
// "/a/cat.jpgcat.jpgbeach". The text is made and kept under the guard although the method is
// const, as two threads may be the first to ask for it. Later calls return the kept text until
// computeSearchableText() marks it as due.
QString KXExploreBaseItem::searchableText() const
{
    std::lock_guard identity(identityMutex());
    if (mSearchableTextDue) {
        mSearchableText = (mPath.value.path() + mName.value + mSearchText.value).toLower();
        mSearchableTextDue = false;
    }
    return mSearchableText;
}

// Callers must not hold the identity mutex, which is taken here.
void KXExploreBaseItem::computeSearchableText()
{
    // The text is made when it is first read, from the three as they are now: each is written only through what
    // makes the text again, so it is the text that making it here would give, and a catalog that is never searched by
    // text holds none.
    std::lock_guard identity(identityMutex());
    mSearchableText.clear();
    mSearchableTextDue = true;
}

bool KXExploreBaseItem::searchText(const QString& term, KXExploreSearchOperator op, bool& stop) const
{
    stop = false;
    return KXExploreCompareText(term, searchableText(), op);
}

// Columns that this class has no value for answer with a constant or an empty string; a column
// that is not listed gives an invalid variant.
QVariant KXExploreBaseItem::data(int column, int /*flags*/) const
{
    switch (column) {
    case kExploreColumnIndex: return 0;
    case kExploreColumnParent: return mParent.value.toVariant();
    case kExploreColumnName: return name();
    case kExploreColumnPath: return mPath.value.path();
    case kExploreColumnCreationDate: return mCreationDate.value;
    // Both date columns show the file's date. The item's own modification date, which each change
    // stamps anew, is not shown here.
    case kExploreColumnModificationDate:
    case kExploreColumnFileModificationDate: return mFileModificationDate.value;
    case kExploreColumnCatalogDate: return mCatalogDate.value;
    case kExploreColumnSize: return QVariant::fromValue<qint64>(mSize.value);
    case kExploreColumnSuffix: return mPath.value.suffix();
    case kExploreColumnSettingsState: return -1;
    case kExploreColumnRating: return 0;
    case kExploreColumnLabel:
    case kExploreColumnUserFlag: return QString();
    default: return {};
    }
}

// Copies.

void KXExploreBaseItem::lock() const
{
    mMutex.lock();
}

void KXExploreBaseItem::unlock() const
{
    mMutex.unlock();
}

// The caller owns the reference it receives and has to release it. The copy is handed over
// whatever the status is, so that holds on an error too.
int KXExploreBaseItem::createCopy(KXExploreBaseItem*& copy) const
{
    copy = nullptr;
    std::lock_guard item(mMutex);
    KXSharedPtrCpp<KXExploreBaseItem> made = KXSharedPtrCpp<KXExploreBaseItem>::adopt(instantiate());
    // Declared after the pointer, so that it is unlocked before the pointer lets go of the item on
    // every way out.
    std::lock_guard madeLock(*made);
    // The parameter hides the method of the same name, hence this->.
    const int status = this->copy(made.get());
    made->clearChangeHints();
    made->setChanged(false);
    // The setters used by copy() stamped the current time on the new item. The source's date has
    // to be put back after them, or the copy would look newer than its source.
    made->setModificationDate(mModificationDate.value);
    copy = made.detach();
    return status;
}

// Works through the setters, so the target gets hints and is marked as changed wherever a value
// differs. It locks neither item's own mutex; createCopy() holds both around the call. The target
// must not be null.
int KXExploreBaseItem::copy(KXExploreBaseItem* target) const
{
    KXExploreBaseItem& to = *target;
    to.setGuid(mGuid);
    if (!to.mID.compare(mID))
        to.setID(mID);

    // These values have no present flag and replace the target's even when they are empty or zero.
    // The attributes below that have one are taken only if the source has them set.
    to.change(to.mGuidLocked, mGuidLocked);
    to.setCloudConnect(mCloudState);
    to.setCloudConnectRoot(mCloudRoot);
    to.mCloudObject = mCloudObject;
    to.setCloudConnectClientGuid(seldom().cloudClientGuid);
    to.change(to.mCloudRefCount, mCloudRefCount);
    to.change(to.mCloudPolicy, mCloudPolicy);
    to.change(to.mPreviewType, mPreviewType);

    if (mParent.isSet)
        to.setParent(mParent.value);
    if (mName.isSet)
        to.setName(mName.value);
    to.setAlternateName(seldom().alternateName);
    if (mPath.isSet)
        to.setPath(mPath.value);
    to.takeFileAttributes(*this);
    to.setVersion(mVersion);

    if (mSecurityToken && to.mSecurityToken.get() != mSecurityToken.get()) {
        // The target gets a data object of its own. The create call returns an owned reference,
        // which adopt() takes over; setSecurityToken() retains its own, so the local one can go at
        // the end of the block.
        CFDataPtr token = CFDataPtr::adopt(CFDataCreateCopy(nullptr, mSecurityToken.get()));
        to.setSecurityToken(token.get());
    }

    to.setDisplayColor(seldom().displayColor);
    to.changeSeldom(&Seldom::publishData, seldom().publishData);
    to.setNdeSettings(mNdeSettings);
    to.mPersistable = mPersistable;
    to.setSearchText(mSearchText.value);
    to.setBlurhash(seldom().blurhash);
    to.setRenderAttempts(mRenderAttempts);
    to.setSortOrder(mSortOrder);
    to.setSortOrderAscending(mSortAscending);
    to.setSortFoldersAtTop(mSortFoldersAtTop);
    return kKXNoError;
}

// Shared by copy() and merge(): an attribute the source was never given leaves this item's value
// as it is.
void KXExploreBaseItem::takeFileAttributes(const KXExploreBaseItem& source)
{
    if (source.mCreationDate.isSet)
        setCreationDate(source.mCreationDate.value);
    if (source.mFileModificationDate.isSet)
        setFileModificationDate(source.mFileModificationDate.value);
    if (source.mCatalogDate.isSet)
        setCatalogDate(source.mCatalogDate.value);
    if (source.mSize.isSet)
        setSize(source.mSize.value);
    if (source.mExists.isSet)
        setExists(source.mExists.value);
}

// Takes over what the other item knows and keeps the rest. The key, GUID, version and publish
// records stay this item's own, unlike in copy().
int KXExploreBaseItem::merge(const KXExploreBaseItem* other)
{
    // name() returns a copy and gives up the other item's guard before setName() takes this
    // item's. The two guards are never held together, which would hang if both items used the same
    // mutex.
    if (other->mName.isSet)
        setName(other->name());
    if (other->mPath.isSet)
        setPath(other->path());
    takeFileAttributes(*other);
    if (other->mSearchText.isSet)
        setSearchText(other->mSearchText.value);
    if (other->mParent.isSet)
        setParent(other->mParent.value);

    // These texts have no present flag, so an empty one is read as not given and does not erase
    // this item's.
    const Seldom& from = other->seldom();
    if (!from.alternateName.isEmpty())
        setAlternateName(from.alternateName);
    if (!from.displayColor.isEmpty())
        setDisplayColor(from.displayColor);
    if (!from.blurhash.isEmpty())
        setBlurhash(from.blurhash);

    // The cloud state and the render attempts have no value that means not given, so the other
    // item's always win.
    setCloudConnect(other->mCloudState);
    setRenderAttempts(other->mRenderAttempts);
    if (other->mSortOrder != kNoSortOrder)
        setSortOrder(other->mSortOrder);
    return kKXNoError;
}

// Records.

QByteArray KXExploreBaseItem::toByteArray() const
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // The stream version is fixed so that stored records do not change their format with the Qt
    // version in use.
    out.setVersion(KXExplorePersistableStream::kStreamVersion);
    writeHeader(out);
    KXExplorePersistableStream stream(out);
    writeBytes(stream);
    return bytes;
}

// Writes three big-endian 32-bit numbers, 12 bytes in all: the magic at offset 0, the version at 4
// and the type at 8. checkHeader() and fromByteArray() read them at these offsets, so the three
// places must change together.
void KXExploreBaseItem::writeHeader(QDataStream& stream) const
{
    stream << qint32(kExploreItemMagic) << qint32(kRecordVersion) << qint32(mType);
}

// The type stays unknown unless all the checks pass.
int KXExploreBaseItem::checkHeader(const char* data, size_t size, ExploreItemType& type)
{
    type = kExploreItemTypeUnknown;
    KX_REQUIRE(data || size == 0, kKXErrBadParam);
    // The header's three numbers are read in place, as the stream writes them (big-endian): every record is checked
    // before it is decoded, and a stream over it costs more than the check.
    constexpr size_t kHeaderSize = 3 * sizeof(qint32);
    // A header alone is too short: 12 bytes are refused and 13 pass this check.
    KX_TRY(size > kHeaderSize ? kKXNoError : kKXErrRecordShort);
    const qint32 magic = qFromBigEndian<qint32>(data);
    const qint32 version = qFromBigEndian<qint32>(data + sizeof(qint32));
    const qint32 stored = qFromBigEndian<qint32>(data + 2 * sizeof(qint32));
    KX_TRY(magic == kExploreItemMagic ? kKXNoError : kKXErrRecordMagic);
    KX_TRY(version < 2 ? kKXNoError : kKXErrRecordVersion);
    type = static_cast<ExploreItemType>(stored);
    return kKXNoError;
}

// Reads over the item's present values. If a field fails, the ones read before it stay in the
// item.
int KXExploreBaseItem::fromByteArray(const char* data, size_t size, bool flag)
{
    KX_REQUIRE(data || size == 0, kKXErrBadParam);
    // The record is read in place, straight from its bytes: the header's three numbers, then the fields. The item
    // takes the header's record version before the header is checked; a version cut short reads as zero, as a
    // stream reads it.
    mRecordVersion = size >= 2 * sizeof(qint32) ? qFromBigEndian<qint32>(data + sizeof(qint32)) : 0;
    ExploreItemType stored = kExploreItemTypeUnknown;
    KX_TRY(checkHeader(data, size, stored));
    constexpr size_t kHeaderSize = 3 * sizeof(qint32);
    KXExplorePersistableStream stream(data + kHeaderSize, size - kHeaderSize);
    KX_TRY(readBytes(stream, flag));
    // The fields were written straight into the members, past the setters that normally do this,
    // so a text made earlier would still describe the old values.
    computeSearchableText();
    return kKXNoError;
}

// Handles one field and returns kKXErrTagNotHandled if the tag is not the base item's, on which
// readBytes() relies to try further. The token and the publish records need a conversion and are
// read by hand; other tags go through the field groups in turn until one has handled the tag.
int KXExploreBaseItem::readOwnField(KXExplorePersistableStream& stream, int tag)
{
    if (tag == kSecurityTokenAttrID) {
        CFDataRef token = nullptr;
        KX_TRY(stream.readData(token));
        // The reference from readData() is taken over without another retain.
        mSecurityToken = CFDataPtr::adopt(token);
        return kKXNoError;
    }
    if (tag == kPublishDataID) {
        QByteArray bytes;
        KX_TRY(stream.read(bytes));
        std::vector<KXExplorePublishData> records;
        deserializePublishData(bytes, records);
        // An empty list does not ask for a writable seldom block. Records are added to those
        // already there, so reading into an item that has some keeps them.
        if (!records.empty()) {
            auto& publishData = seldomToWrite().publishData;
            publishData.insert(publishData.end(), records.begin(), records.end());
        }
        return kKXNoError;
    }
    KXExploreFieldReader reader(stream, tag);
    visitFileFields(*this, reader);
    if (!reader.handled())
        visitSyncFields(*this, reader);
    if (!reader.handled())
        visitViewFields(*this, reader);
    return reader.result();
}

// Offers each tag first to the base item's fields and then to readBytesSelf(). A tag that neither
// knows is no error, so a record with additional fields can still be read; any other failure ends
// the loop.
int KXExploreBaseItem::readBytes(KXExplorePersistableStream& stream, bool flag)
{
    int tag = 0;
    while (stream.readNextTag(tag)) {
        int status = readOwnField(stream, tag);
        if (status == kKXErrTagNotHandled)
            status = readBytesSelf(stream, tag, flag);
        if (status == kKXErrTagNotHandled)
            status = kKXNoError;
        if (status != kKXNoError)
            return KX_LOGGED(status);
    }
    // The loop also ends when the next tag cannot be read, and the stream's status tells a proper
    // end from a failure.
    return KX_LOGGED(stream.status());
}

// Takes none of the tags offered to it, so readBytes() passes over whatever the base item does not
// know.
int KXExploreBaseItem::readBytesSelf(KXExplorePersistableStream& /*stream*/, int /*tag*/, bool /*flag*/)
{
    return kKXErrTagNotHandled;
}

// The token and the publish records are written between the groups. Reading goes by tag and does
// not depend on this order, but the bytes of the record do.
int KXExploreBaseItem::writeBytes(KXExplorePersistableStream& stream) const
{
    KXExploreFieldWriter writer(stream);
    visitFileFields(*this, writer);
    if (mSecurityToken)
        stream.writeData(kSecurityTokenAttrID, mSecurityToken.get());
    visitSyncFields(*this, writer);
    if (!seldom().publishData.empty())
        stream.write(kPublishDataID, serializePublishData(seldom().publishData));
    visitViewFields(*this, writer);
    return kKXNoError;
}

// JSON and texts.

QJsonObject KXExploreBaseItem::getJsonFromKey(const KXExploreKey& key)
{
    QJsonObject json;
    json["IsRoot"] = key.isRoot();
    json["Key"] = QString::fromUtf8(key.c_value(), static_cast<qsizetype>(key.length()));
    return json;
}

QJsonArray KXExploreBaseItem::getJsonFromKeys(const KXExploreKeySet& keys)
{
    QJsonArray array;
    for (const KXExploreKey& key : keys)
        array.append(getJsonFromKey(key));
    return array;
}

QJsonObject KXExploreBaseItem::getJsonFromPath(const KXQtPath& path)
{
    QJsonObject json;
    json["IsFolder"] = path.isFolder();
    json["Path"] = path.path();
    // Written as text because many JSON readers hold numbers as doubles, which are exact only up
    // to 2 to the power of 53.
    if (path.volumeID() != 0)
        json["VolumeID"] = QString::number(path.volumeID());
    return json;
}

QString KXExploreBaseItem::showJsonAs(ShowType type, const QJsonObject& json)
{
    if (type != kShowJson)
        return {};
    return QString::fromUtf8(QJsonDocument(json).toJson());
}

// Attributes are left out if they were never set, and texts without a flag if they are empty. The
// type, virtual flag, version, settings, reference count and render attempts are always there,
// even when zero.
QJsonObject KXExploreBaseItem::getJson() const
{
    QJsonObject json;
    json["Type"] = jsonTypeName(mType);
    json[mVirtualAttrName] = mVirtual;
    json[mVersionAttrName] = mVersion;
    if (!mID.empty())
        json[mKeyAttrName] = getJsonFromKey(mID);
    if (mName.isSet)
        json[mNameAttrName] = mName.value;
    if (mPath.isSet)
        json[mPathAttrName] = getJsonFromPath(mPath.value);
    if (mCreationDate.isSet)
        json[mCrDateAttrName] = textDate(mCreationDate.value);
    if (mFileModificationDate.isSet)
        json[mFileModDateAttrName] = textDate(mFileModificationDate.value);
    if (mModificationDate.isSet)
        json[mModDateAttrName] = textDate(mModificationDate.value);
    // The parent is written as plain text, while the item's own key above is an object that also
    // tells whether it is a root.
    if (mParent.isSet)
        json[mParentKeyAttrName]
            = QString::fromUtf8(mParent.value.c_value(), static_cast<qsizetype>(mParent.value.length()));
    if (mCatalogDate.isSet)
        json[mCatalogDateAttrName] = textDate(mCatalogDate.value);
    if (mSize.isSet)
        json[mSizeAttrName] = mSize.value;
    if (mExists.isSet)
        json[mExistsAttrName] = mExists.value;
    if (mSearchText.isSet)
        json[mSearchTextAttrName] = mSearchText.value;
    if (!mGuid.isEmpty())
        json[mGUIDAttrName] = mGuid;
    const Seldom& seldom = this->seldom();
    if (!seldom.alternateName.isEmpty())
        json[mAlternateNameAttrName] = seldom.alternateName;
    if (!seldom.displayColor.isEmpty())
        json[mDisplayColorAttrName] = seldom.displayColor;
    json[mNDESettingsAttrName] = mNdeSettings;
    if (mCloudState != kKXCloudConnectStateNone)
        json[mCloudConnectAttrName] = static_cast<int>(mCloudState);
    if (mCloudRoot)
        json[mCloudConnectRootAttrName] = true;
    if (!seldom.cloudClientGuid.isEmpty())
        json[mCloudConnectClientGuidAttrName] = seldom.cloudClientGuid;
    if (!seldom.blurhash.isEmpty())
        json[mBlurhashAttrName] = seldom.blurhash;
    json[mCloudConnectRefCountAttrName] = mCloudRefCount;
    json[mRenderAttemptsAttrName] = mRenderAttempts;
    if (mCloudPolicy != kKXCloudConnectPolicyNone)
        json[mCloudConnectPreviewSizeAttrName] = static_cast<int>(mCloudPolicy);
    if (!seldom.publishData.empty()) {
        QJsonArray records;
        for (const KXExplorePublishData& record : seldom.publishData)
            records.append(publishDataToJson(record));
        json[mPublishDataAttrName] = records;
    }
    if (mSortOrder != kNoSortOrder)
        json[mSortOrderAttrName] = mSortOrder;
    if (mSortAscending)
        json[mSortOrderAscendingAttrName] = true;
    return json;
}

QString KXExploreBaseItem::show() const
{
    QString text;
    text += QStringLiteral("Key: %1").arg(mID.show());
    text += QStringLiteral("GUID: %1").arg(mGuid);
    text += typeLine(mType);
    text += QStringLiteral("Virtual: %1").arg(mVirtual ? 1 : 0);
    text += QStringLiteral("Name: %1").arg(mName.value);
    text += QStringLiteral("Path: %1").arg(mPath.value.path());
    text += QStringLiteral("Exists: %1").arg(mExists.value ? 1 : 0);
    text += QStringLiteral("Size: %1").arg(mSize.value);
    text += QStringLiteral("Search Text: %1").arg(mSearchText.value);
    text += QStringLiteral("FS Create Date: %1").arg(textDate(mCreationDate.value));
    text += QStringLiteral("FS Mod Date: %1").arg(textDate(mFileModificationDate.value));
    text += QStringLiteral("Mod Date: %1").arg(textDate(mModificationDate.value));
    text += QStringLiteral("Version: %1").arg(mVersion);
    text += QStringLiteral("Display Color: %1").arg(seldom().displayColor);
    if (!seldom().blurhash.isEmpty())
        text += QStringLiteral("Blurhash: %1").arg(seldom().blurhash);
    return text;
}

QString KXExploreBaseItem::show(ShowType /*type*/) const
{
    return {};
}

// The three special values are matched whole, before any bit is tested. Otherwise index 0 stands
// for bit 3 (8) and the last index, 10, for bit 13 (8192). A value of 24 is 8 + 16 and gives "
// kKXExploreSettingsDevelop kKXExploreSettingsEffects"; bits outside that range add nothing.
QString KXExploreBaseItem::showFlags(int settingsFlags)
{
    switch (settingsFlags) {
    case kKXExploreSettingsUnknown: return QStringLiteral("kKXExploreSettingsUnknown");
    case kKXExploreSettingsNone: return QStringLiteral("kKXExploreSettingsNone");
    case kKXExploreSettingsAny: return QStringLiteral("kKXExploreSettingsAny");
    default: break;
    }
    QString text;
    for (int index = 0; index < static_cast<int>(std::size(kSettingsFlagNames)); ++index)
        if (settingsFlags & (1 << (kFirstSettingsBit + index)))
            text += QString::fromLatin1(kSettingsFlagNames[index]);
    return text;
}
