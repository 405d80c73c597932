/*
 * Keeps one settings record, tracks its edits and converts it to and from its stored forms.
 * Setters note an edit in one of two strengths: the changed flag alone, or `touch`, which also
 * moves the modified date. The metadata and the blob are read and written separately, and the raw
 * metadata calls wrap the JSON ones. Metadata reading bypasses the setters, so loading raises no
 * flag; it appends to the id and category lists and therefore expects a new record.
 */
#include "Common/KXServices/NDService/KXNDPresetWrapper.h"

#include "Common/KXServices/NDService/KXNDUuid.h"
#include "Common/Utilities/KXQtDateUtils.h"
#include "Common/Utilities/KXQtPathUtils.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXPluginIDs.h"
#include "Platform/Core/KXUtils.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>

namespace {

QString dateText(const QDateTime& date)
{
    return KXQtDateUtils::safeDateToString(date);
}

/// The stored texts carry no zone: their clock fields are read as UTC.
QDateTime readDate(const QJsonObject& object, const char* key)
{
    if (!object.contains(QLatin1String(key)))
        return {};
    QDateTime date = KXQtDateUtils::multiformatStringToDate(object.value(QLatin1String(key)).toString());
    // Changing the time spec keeps the clock fields: a stored 14:00 becomes 14:00 UTC, whatever
    // the local zone. A conversion to UTC would shift the hour instead.
    if (date.isValid())
        date.setTimeSpec(Qt::UTC);
    return date;
}

QJsonArray stringArray(const std::vector<std::string>& strings)
{
    QJsonArray array;
    for (const std::string& text : strings)
        array.append(QString::fromStdString(text));
    return array;
}

QJsonArray stringArray(const QList<std::string>& strings)
{
    QJsonArray array;
    for (const std::string& text : strings)
        array.append(QString::fromStdString(text));
    return array;
}

/// Whether the field changed.
template <class T>
bool assign(T& field, const T& value)
{
    // Setting an equal value is no edit: the callers then leave the flag and the modified date
    // alone.
    if (field == value)
        return false;
    field = value;
    return true;
}

} // namespace

// For edits that should make the record count as newer. The date is taken in UTC to agree with
// `readDate`, which takes stored clock fields as UTC.
void KXNDPresetWrapper::touch()
{
    mChanged = true;
    mModified = QDateTime::currentDateTimeUtc();
}

const std::string& KXNDPresetWrapper::uuid() const
{
    if (mUuid.empty())
        mUuid = KXNDCreateUuid();
    return mUuid;
}

// Goes through `uuid()`, so asking a record without a uuid gives it one.
bool KXNDPresetWrapper::getUUID(QString& text) const
{
    text = QString::fromStdString(uuid());
    return !text.isEmpty();
}

void KXNDPresetWrapper::setUUID(const std::string& uuid)
{
    if (assign(mUuid, uuid))
        mChanged = true;
}

void KXNDPresetWrapper::setUsage(KXNDUsage usage)
{
    if (assign(mUsage, usage))
        mChanged = true;
}

void KXNDPresetWrapper::setTimestamp(const QDateTime& timestamp)
{
    if (assign(mTimestamp, timestamp))
        mChanged = true;
}

// Overwrites the modified date, so call it before the setters that use `touch`; afterwards it
// would discard the date of those edits. An equal date returns early and leaves the modified date
// as it is.
void KXNDPresetWrapper::setCreated(const QDateTime& created)
{
    if (mCreated == created)
        return;
    mCreated = created;
    mModified = created;
    mChanged = true;
}

void KXNDPresetWrapper::setFavorite(bool favorite)
{
    if (assign(mFavorite, favorite))
        touch();
}

void KXNDPresetWrapper::setData(CFDataRef data, bool checksum)
{
    // Compares the blob's identity, not its bytes: an equal blob at another address counts as an
    // edit, while passing the held one again does nothing, not even a checksum update.
    if (mData.get() == data)
        return;
    mData = CFDataPtr::retain(data);
    touch();
    // The CRC is unsigned and is kept as a signed number: 0xFFFFFFFF becomes -1 and is stored and
    // read back as -1. A null blob gives 0, which the metadata leaves out.
    if (checksum)
        mChecksum = data ? int32_t(KXUtilsCRC32Std(0, data->bytes(), size_t(data->length()))) : 0;
}

void KXNDPresetWrapper::setPluginID(const std::vector<std::string>& pluginIDs)
{
    if (assign(mPluginID, pluginIDs))
        mChanged = true;
}

void KXNDPresetWrapper::addPluginID(const std::string& pluginID)
{
    // Keeps the ids free of duplicates and in the order they were added.
    if (std::find(mPluginID.begin(), mPluginID.end(), pluginID) != mPluginID.end())
        return;
    mPluginID.push_back(pluginID);
    mChanged = true;
}

void KXNDPresetWrapper::setName(const QString& name)
{
    if (assign(mName, name))
        mChanged = true;
}

void KXNDPresetWrapper::setLastEditMachineUUID(const QString& machine)
{
    if (assign(mLastEditMachineUUID, machine))
        mChanged = true;
}

void KXNDPresetWrapper::setOriginalPresetUUID(const std::string& uuid)
{
    if (assign(mOriginalPresetUUID, uuid))
        mChanged = true;
}

void KXNDPresetWrapper::setFactory(bool factory)
{
    if (assign(mFactory, factory))
        mChanged = true;
}

void KXNDPresetWrapper::setVisibleToUser(bool visible)
{
    if (assign(mVisibleToUser, visible))
        mChanged = true;
}

void KXNDPresetWrapper::setUserHidden(bool hidden)
{
    // When the hiding doesn't change, visibility isn't recomputed: a record made invisible by
    // `setVisibleToUser(false)` stays so after `setUserHidden(false)` if it wasn't hidden.
    if (mUserHidden == hidden)
        return;
    mUserHidden = hidden;
    mVisibleToUser = !hidden;
    mChanged = true;
}

// Afterwards the uuid is a membership and no longer a deleted one. Adding back a removed category
// therefore also clears its trace, and either change alone raises the flag.
void KXNDPresetWrapper::addCategoryMembership(const std::string& uuid)
{
    bool changed = false;
    if (!mCategories.contains(uuid)) {
        mCategories.append(uuid);
        changed = true;
    }
    if (mDeletedCategoryMemberships.removeAll(uuid) > 0)
        changed = true;
    mChanged = mChanged || changed;
}

void KXNDPresetWrapper::removeCategoryMembership(const std::string& uuid)
{
    // Only a membership that was held leaves a trace in the deleted list; an unknown uuid changes
    // nothing.
    if (!mCategories.contains(uuid))
        return;
    // Must come before the removal: `uuid` may refer to an element of `mCategories`, which
    // `categories()` exposes, and that element is gone afterwards.
    mDeletedCategoryMemberships.append(uuid);
    mCategories.removeAll(uuid);
    mChanged = true;
}

// Replaces the whole list and raises the flag even when nothing differs. The categories dropped
// this way are not added to the deleted memberships.
void KXNDPresetWrapper::setCategoryMembership(const std::string& uuid)
{
    mCategories = {uuid};
    mChanged = true;
}

void KXNDPresetWrapper::setDeletedCategoryMemberships(const QList<std::string>& uuids)
{
    mDeletedCategoryMemberships = uuids;
    mChanged = true;
}

void KXNDPresetWrapper::setPermissions(Permissions permissions)
{
    if (assign(mPermissions, permissions))
        touch();
}

void KXNDPresetWrapper::setAuthorName(const QString& name)
{
    if (assign(mAuthorName, name))
        touch();
}

void KXNDPresetWrapper::setAuthorOrvaneID(const QString& id)
{
    if (assign(mAuthorOrvaneID, id))
        touch();
}

void KXNDPresetWrapper::setSortOrder(int32_t order)
{
    // Raises the flag without `touch`, so rearranging presets doesn't make them look newly edited.
    if (assign(mSortOrder, order))
        mChanged = true;
}

void KXNDPresetWrapper::setAddSeparatorAfter(bool separator)
{
    if (assign(mAddSeparatorAfter, separator))
        mChanged = true;
}

void KXNDPresetWrapper::setPresetVersion(int32_t version)
{
    if (assign(mPresetVersion, version))
        touch();
}

// Copies the usage, name, plug-in ids, creation date, machine, version, corrupt mark and blob. The
// rest, such as categories, author, sort order and the favorite and factory flags, starts at its
// defaults.
int KXNDPresetWrapper::deepCopy(KXNDPresetWrapper*& copy) const
{
    copy = nullptr;
    auto made = KXSharedPtrCpp<KXNDPresetWrapper>::adopt(new (std::nothrow) KXNDPresetWrapper);
    KX_REQUIRE(made, kKXErrMemory);
    made->setUsage(mUsage);
    made->setName(mName);
    made->setPluginID(mPluginID);
    // Comes before the version and the blob because it also sets the modified date. A version
    // other than 0 or a blob then moves that date to now; without either it stays the creation
    // date.
    made->setCreated(mCreated);
    made->setLastEditMachineUUID(mLastEditMachineUUID);
    made->setPresetVersion(mPresetVersion);
    made->mCorrupt = mCorrupt;
    if (mData) {
        // If this allocation fails, `made` releases the unfinished copy and `copy` is still null.
        const CFDataPtr bytes = CFData::make(mData->bytes(), mData->length());
        KX_REQUIRE(bytes, kKXErrMemory);
        made->setData(bytes.get(), false);
    }
    copy = made.detach();
    return kKXNoError;
}

int KXNDPresetWrapper::shallowCopy(KXNDPresetWrapper*& copy, bool keepUuid) const
{
    copy = nullptr;
    auto made = KXSharedPtrCpp<KXNDPresetWrapper>::adopt(new (std::nothrow) KXNDPresetWrapper);
    KX_REQUIRE(made, kKXErrMemory);
    made->setUsage(mUsage);
    made->setName(mName);
    made->setPluginID(mPluginID);
    made->setCreated(mCreated);
    // Both records hold a reference to the same blob. No checksum is computed for the copy, so it
    // stays 0.
    if (mData)
        made->setData(mData.get(), false);
    made->setLastEditMachineUUID(mLastEditMachineUUID);
    made->setPresetVersion(mPresetVersion);
    made->mCorrupt = mCorrupt;
    // Reads the field rather than `uuid()`: a source without a uuid isn't given one by being
    // copied, and the copy then generates its own when asked.
    if (keepUuid)
        made->setUUID(mUuid);
    copy = made.detach();
    return kKXNoError;
}

// Starts from an empty object, so whatever the caller had in it is lost. Keys left out here rely
// on `readJsonMetadata` supplying the matching default.
int KXNDPresetWrapper::makeJsonMetadata(bool, QJsonObject& object) const
{
    object = QJsonObject();
    object.insert("pluginID", stringArray(mPluginID));
    object.insert("usage", qint64(mUsage));
    object.insert("created", dateText(mCreated));
    object.insert("timestamp", dateText(mTimestamp));
    if (mVisibleToUser)
        object.insert("visibleToUser", true);
    // Visibility alone is written only when true and an absent key reads as visible, so a preset the user hid
    // would come back shown after the store reopens: the hiding itself is kept beside it.
    if (mUserHidden)
        object.insert("userHidden", true);
    if (!mModified.isNull())
        object.insert("modified", dateText(mModified));
    if (!mName.isEmpty())
        object.insert("name", mName);
    if (mFactory)
        object.insert("factory", true);
    if (mChecksum != 0)
        object.insert("checksum", qint64(mChecksum));
    if (mFavorite)
        object.insert("favorite", true);
    if (!mLastEditMachineUUID.isEmpty())
        object.insert("machine", mLastEditMachineUUID);
    if (!mOriginalPresetUUID.empty())
        object.insert("original", QString::fromStdString(mOriginalPresetUUID));
    if (!mAuthorName.isEmpty())
        object.insert("author_name", mAuthorName);
    if (!mAuthorOrvaneID.isEmpty())
        object.insert("author_id", mAuthorOrvaneID);
    object.insert("sort_order", mSortOrder);
    object.insert("add_separator_after", mAddSeparatorAfter);
    object.insert("preset_version", mPresetVersion);
    object.insert("orvane", mCloudConnect);
    if (!mCategories.isEmpty())
        object.insert("categories", stringArray(mCategories));
    // The key's spelling is part of the stored form and the reader looks for exactly this text;
    // changing it would lose the memberships already stored.
    if (!mDeletedCategoryMemberships.isEmpty())
        object.insert("delted_categories", stringArray(mDeletedCategoryMemberships));
    // -1 is not stored: it is written as 0 and so reads back as 0.
    object.insert("permissions", mPermissions == -1 ? 0 : mPermissions);
    object.insert("corrupt", mCorrupt);
    return kKXNoError;
}

int KXNDPresetWrapper::readJsonMetadata(bool, const QJsonObject& object)
{
    // An empty object is refused before any field changes.
    KX_REQUIRE(!object.isEmpty(), kKXErrGeneric);
    for (const QJsonValue id : object.value("pluginID").toArray())
        mPluginID.push_back(id.toString().toStdString());
    mName = object.value("name").toString();
    mFactory = object.value("factory").toBool(false);
    mChecksum = int32_t(object.value("checksum").toInteger(0));
    mFavorite = object.value("favorite").toBool(false);
    mVisibleToUser = object.contains("visibleToUser") ? object.value("visibleToUser").toBool(false) : true;
    // The hiding wins over "visibleToUser", whether that key is absent, which reads as visible, or
    // true.
    if (object.value("userHidden").toBool(false)) {
        mUserHidden = true;
        mVisibleToUser = false;
    }
    // Assigned directly, since `setCreated` would raise the flag and set the modified date as
    // well.
    mCreated = readDate(object, "created");
    mModified = readDate(object, "modified");
    mTimestamp = readDate(object, "timestamp");
    mLastEditMachineUUID = object.value("machine").toString();
    mOriginalPresetUUID = object.value("original").toString().toStdString();
    mUsage = KXNDUsage(object.value("usage").toInteger(0));
    // Without the key the record sorts behind those at the default of 1000, and
    // `KXNDSortedPresetIterator` doesn't treat it as one at the default. A value that is no number
    // gives 1000.
    if (!object.contains("sort_order"))
        mSortOrder = 10000;
    else
        mSortOrder = object.value("sort_order").isDouble() ? int32_t(object.value("sort_order").toInteger()) : 1000;
    if (object.contains("corrupt"))
        mCorrupt = object.value("corrupt").toBool(false);
    mAddSeparatorAfter = object.value("add_separator_after").toBool(false);
    mPresetVersion = int32_t(object.value("preset_version").toInteger(0));
    mPermissions = Permissions(object.value("permissions").toInteger(0));
    mAuthorName = object.value("author_name").toString();
    mAuthorOrvaneID = object.value("author_id").toString();
    mCloudConnect = object.value("orvane").toBool(false);
    for (const QJsonValue uuid : object.value("categories").toArray())
        mCategories.append(uuid.toString().toStdString());
    for (const QJsonValue uuid : object.value("delted_categories").toArray())
        mDeletedCategoryMemberships.append(uuid.toString().toStdString());
    return kKXNoError;
}

int KXNDPresetWrapper::makeRawMetadata(bool flag, std::string& bytes) const
{
    QJsonObject object;
    KX_TRY(makeJsonMetadata(flag, object));
    bytes = QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
    return kKXNoError;
}

int KXNDPresetWrapper::readRawMetadata(bool flag, const std::string& bytes)
{
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(bytes));
    // Malformed text parses to a null document, so it fails here with the record unchanged.
    KX_REQUIRE(!document.isNull() && document.isObject(), kKXErrGeneric);
    KX_TRY(readJsonMetadata(flag, document.object()));
    return kKXNoError;
}

int KXNDPresetWrapper::makeRawSettings(std::string& bytes) const
{
    // A blob whose `bytes()` is null counts as no blob. The copy below goes by length, so zero
    // bytes inside the blob survive.
    KX_REQUIRE(mData && mData->bytes(), kKXErrNoObject);
    bytes.assign(reinterpret_cast<const char*>(mData->bytes()), size_t(mData->length()));
    return kKXNoError;
}

int KXNDPresetWrapper::readRawSettings(const std::string& bytes)
{
    // Replacing a blob is an edit, but filling a record that has none isn't: loading from the
    // store raises no flag. If the allocation below fails, the record is left without a blob.
    if (mData) {
        mData = nullptr;
        touch();
    }
    CFDataPtr data = CFData::make(QByteArray::fromStdString(bytes));
    KX_REQUIRE(data, kKXErrMemory);
    mData = std::move(data);
    return kKXNoError;
}

QString KXNDPresetWrapper::fileExtension() const
{
    // The resize extension needs that id to be the only one; a preset for resize and another
    // module, or one without ids, gets the general extension.
    if (mPluginID.size() == 1 && mPluginID.front() == kKXVeskPluginIDResize)
        return KXQtPathUtils::getKXResizePresetExtension();
    return KXQtPathUtils::getKXPresetExtension();
}

bool KXNDPresetWrapper::matches(const KXNDSearchParams& params) const
{
    if (!params.name.isEmpty() && params.name != mName)
        return false;
    if (!params.pluginID.empty() && std::find(mPluginID.begin(), mPluginID.end(), params.pluginID) == mPluginID.end())
        return false;
    // The flags have no "don't care" value: default criteria match only records that are neither
    // factory nor favorite, so finding a factory favorite takes both flags set.
    if (mFactory != params.factory || mFavorite != params.favorite)
        return false;
    return params.usage == kKXNDUsageNone || mUsage == params.usage;
}
