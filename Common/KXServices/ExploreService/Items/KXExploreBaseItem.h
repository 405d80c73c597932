#pragma once

#include "Common/KXServices/ExploreService/Items/KXExploreAttribute.h"
#include "Common/KXServices/ExploreService/Items/KXExploreChangeHint.h"
#include "Common/KXServices/ExploreService/Items/KXExploreItemEnums.h"
#include "Common/KXServices/ExploreService/Items/KXExploreOnDemand.h"
#include "Common/KXServices/ExploreService/Items/KXExplorePublishData.h"
#include "Common/KXServices/ExploreService/Vocabulary/KXExploreSearchOperator.h"
#include "Common/Utilities/KXQtPath.h"
#include "Platform/Core/CBaseCore.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXSharedPtr.h"

#include <QJsonArray>
#include <QList>
#include <QMap>
#include <QMutex>

#include <atomic>
#include <vector>

class KXExploreMetadataProperties;
class KXExplorePersistableStream;

/// What every object of the catalog has: a key, a name, a path, dates, cloud state, and a note of what changed since
/// it was last saved.
///
/// A setter does nothing for an equal value; otherwise it marks the item changed and raises its change hint. An
/// accessor whose name ends in "Empty" tells that the attribute was never given a value.
///
/// Items are shared between threads. Setters and accessors take no lock: a caller that shares the item holds its lock
/// (`KXExploreItemLocker`) around every read and change. The lock is not recursive, so the holder doesn't take it
/// again. Only `type` and what the search matches without the lock (`id`, `guid`, `path`, `name`, `parent`, the file
/// dates, the searchable text) may be read without it; those are written and read under a small identity guard of
/// their own.
/// docs/catalog-items.md gives the order of the catalog's locks.
class KXExploreBaseItem : public CBaseCore {
public:
    enum ShowType : int {
        kShowText = 0,
        kShowJson = 1,
    };

    static constexpr int kBaseObjectVersion = 1;
    static constexpr int kExploreItemMagic = 0xF6B1;

    static constexpr int kNameAttrID = 1001;
    static constexpr int kPathAttrID = 1002;
    static constexpr int kSearchAttrID = 1003;
    static constexpr int kCreateDateAttrID = 1004;
    static constexpr int kModDateAttrID = 1005;
    static constexpr int kParentAttrID = 1006;
    static constexpr int kCatalogDateAttrID = 1007;
    static constexpr int kSizeAttrID = 1008;
    static constexpr int kExistsAttrID = 1009;
    static constexpr int kSecurityTokenAttrID = 1010;
    static constexpr int kFileModDateAttrID = 1011;
    static constexpr int kVirtualAttrID = 1013;
    static constexpr int kGuidAttrID = 1014;
    static constexpr int kVersionAttrID = 1015;
    static constexpr int kAlternateNameAttrID = 1016;
    static constexpr int kDisplayColorAttrID = 1017;
    static constexpr int kNDESettingsAttrID = 1018;
    static constexpr int kPublishDataID = 1019;
    static constexpr int kCloudConnectAttrID = 1020;
    static constexpr int kCloudConnectRootAttrID = 1021;
    static constexpr int kClientGuidAttrID = 1022;
    static constexpr int kCloudConnectObjectAttrID = 1023;
    static constexpr int kCloudConnectRefCountAttrID = 1024;
    static constexpr int kCloudConnectPolicyAttrID = 1025;
    static constexpr int kBlurhashAttrID = 1026;
    static constexpr int kGuidLockedAttrID = 1027;
    static constexpr int kRenderAttemptsAttrID = 1028;
    static constexpr int kSortOrderAttrID = 1029;
    static constexpr int kSortOrderAscendingAttrID = 1030;
    static constexpr int kSortFoldersAtTopAttrID = 1031;

    /// A new, empty item of the same class, which the caller releases.
    virtual KXExploreBaseItem* instantiate() const = 0;
    /// Copies this item into `target`, an item of the same class, whose hints then tell what differed.
    virtual int copy(KXExploreBaseItem* target) const = 0;
    /// A copy with no hints, which the caller releases. Takes the item's lock.
    int createCopy(KXExploreBaseItem*& copy) const;
    /// Takes from `other` what it has and this item may lack. Identity and most cloud state are left alone.
    virtual int merge(const KXExploreBaseItem* other);

    virtual void lock() const;
    virtual void unlock() const;

    // Abilities that only some kinds of item have. The others answer `kKXErrNotImplemented` or a neutral value.
    virtual bool supported() const { return true; }
    virtual int setSuported(bool) { return kKXErrNotImplemented; }
    virtual int corrupt() const { return 0; }
    virtual int setCorrupt(int) { return kKXErrNotImplemented; }
    virtual QDateTime lastDateProcessed() const { return {}; }
    virtual int setLastDateProcessed(const QDateTime&) { return kKXErrNotImplemented; }
    virtual int albumMembership(std::vector<KXExploreKey>&) const { return kKXErrNotImplemented; }
    virtual int getChildren(std::vector<KXExploreKey>&) const { return kKXErrNotImplemented; }
    virtual int getChildrenOrder(QMap<KXExploreKey, int>&) const { return kKXErrNotImplemented; }
    virtual int setChildOrder(const KXExploreKey&, int) { return kKXErrNotImplemented; }
    virtual int clearChildrenOrder() { return kKXErrNotImplemented; }
    virtual int rekeyChild(const KXExploreKey&, const KXExploreKey&) { return kKXErrNotImplemented; }
    virtual int getPublished(bool&) const { return kKXErrNotImplemented; }
    virtual int setMetadata(KXExploreMetadataProperties*) { return kKXErrNotImplemented; }
    /// The item's own metadata record with a reference for the caller, or null.
    virtual KXExploreMetadataProperties* metadataCopy() const { return nullptr; }
    /// The record as `metadataCopy` gives it, for a look that keeps nothing: a record that the item holds still
    /// undecoded is decoded for the caller alone, and the item stays as it was.
    virtual KXExploreMetadataProperties* metadataPeek() const { return metadataCopy(); }
    virtual KXExploreKey previewPhotoKey() const { return {}; }
    virtual int setPreviewPhotoKey(const KXExploreKey&) { return kKXErrNotImplemented; }

    ExploreItemType type() const { return mType; }
    KXExploreKey id() const;
    /// The key isn't part of the record, so this doesn't mark the item changed.
    void setID(const KXExploreKey& id);
    /// The key before the last `setID`.
    const KXExploreKey& lastID() const { return seldom().lastID; }
    void clearLastID()
    {
        if (mSeldom.exists())
            seldomToWrite().lastID.clear();
    }

    QString guid() const;
    bool guidEmpty() const { return guid().isEmpty(); }
    void setGuid(const QString& guid);
    QString lastGuid() const { return seldom().lastGuid; }
    bool guidChanged() const { return mGuidChanged; }
    void clearLastGuidID();
    bool guidLocked() const { return mGuidLocked; }
    void setGuidLocked(bool locked) { change(mGuidLocked, locked); }

    /// The key of the folder that holds the item.
    KXExploreKey parent() const;
    bool parentEmpty() const { return !mParent.isSet; }
    void setParent(const KXExploreKey& parent);

    virtual QString name() const;
    bool nameEmpty() const { return !mName.isSet; }
    bool nameChanged() const { return mNameChanged; }
    void setName(const QString& name);
    QString alternateName() const { return seldom().alternateName; }
    void setAlternateName(const QString& name);

    /// The path, carrying the item's security token.
    KXQtPath path() const;
    bool pathEmpty() const { return !mPath.isSet; }
    bool pathChanged() const { return mPathChanged; }
    void setPath(const KXQtPath& path, bool unused = false);
    /// The URL of the item's full path, which the caller releases.
    int makePath(CFURLRef& url) const;
    /// Borrowed; may be null.
    CFDataRef securityToken() const { return mSecurityToken.get(); }
    void setSecurityToken(CFDataRef token);

    QDateTime creationDate() const;
    bool creationDateEmpty() const { return !mCreationDate.isSet; }
    void setCreationDate(const QDateTime& date);
    QDateTime fileModificationDate() const;
    bool fileModificationDateEmpty() const { return !mFileModificationDate.isSet; }
    void setFileModificationDate(const QDateTime& date);
    QDateTime catalogDate() const { return mCatalogDate.value; }
    bool catalogDateEmpty() const { return !mCatalogDate.isSet; }
    void setCatalogDate(const QDateTime& date) { change(mCatalogDate, date); }
    /// When the item, not its file, last changed.
    virtual void getModificationDate(QDateTime& date) const { date = mModificationDate.value; }
    bool modificationDateEmpty() const { return !mModificationDate.isSet; }
    void setModificationDate(const QDateTime& date);

    qint64 size() const { return mSize.value; }
    bool sizeEmpty() const { return !mSize.isSet; }
    void setSize(qint64 size);
    bool exists() const { return mExists.value; }
    bool existsEmpty() const { return !mExists.isSet; }
    void setExists(bool exists) { change(mExists, exists); }
    /// True when the item has no file of its own.
    bool isVirtual() const { return mVirtual; }
    void setVirtual(bool isVirtual) { change(mVirtual, isVirtual); }
    int version() const { return mVersion; }
    int recordVersion() const { return mRecordVersion; }
    void setVersion(int version) { change(mVersion, version, kExploreHintVersionChanged); }
    QString displayColor() const { return seldom().displayColor; }
    void setDisplayColor(const QString& color)
    {
        changeSeldom(&Seldom::displayColor, color, kExploreHintDisplayLabelChanged);
    }
    /// `KXExploreSettingsFlags`
    int ndeSettings() const { return mNdeSettings; }
    void setNdeSettings(int flags) { change(mNdeSettings, flags, kExploreHintMetadataChanged); }
    QString blurhash() const { return seldom().blurhash; }
    void setBlurhash(const QString& blurhash) { changeSeldom(&Seldom::blurhash, blurhash); }
    int renderAttempts() const { return mRenderAttempts; }
    void setRenderAttempts(int attempts) { change(mRenderAttempts, attempts); }
    KXExplorePreviewType previewType() const { return mPreviewType; }
    void setPreviewType(KXExplorePreviewType type) { change(mPreviewType, type); }

    /// False, with `order` untouched, when the item's view has no sort order of its own.
    bool sortOrder(int& order) const;
    void setSortOrder(int order) { change(mSortOrder, order, kExploreHintSortOrderChanged); }
    bool sortOrderAscending() const { return mSortAscending; }
    void setSortOrderAscending(bool ascending) { change(mSortAscending, ascending, kExploreHintSortOrderChanged); }
    bool sortFoldersAtTop() const { return mSortFoldersAtTop; }
    void setSortFoldersAtTop(bool atTop) { change(mSortFoldersAtTop, atTop, kExploreHintSortOrderChanged); }

    KXCloudConnectState getCloudConnect() const { return mCloudState; }
    void setCloudConnect(KXCloudConnectState state) { change(mCloudState, state, kExploreHintSyncFlagChanged); }
    bool getCloudConnectRoot() const { return mCloudRoot; }
    void setCloudConnectRoot(bool isRoot);
    QString getCloudConnectClientGuid() const { return seldom().cloudClientGuid; }
    void setCloudConnectClientGuid(const QString& guid) { changeSeldom(&Seldom::cloudClientGuid, guid); }
    KXCloudConnectPolicy getCloudConnectPolicy() const { return mCloudPolicy; }
    void setCloudConnectPolicy(KXCloudConnectPolicy policy) { change(mCloudPolicy, policy); }
    int cloudConnectRefCount() const { return mCloudRefCount; }
    void setCloudConnectRefCount(int count) { change(mCloudRefCount, count); }
    void incrementCloudConnectRefCount();
    void decrementCloudConnectRefCount();
    /// True for an item that came from another client and lives in the cloud only.
    bool isCloudConnectObject() const { return mCloudObject; }
    void setCloudConnectObject(bool isObject) { mCloudObject = isObject; }
    bool getCloudConnectNew() const { return mCloudNew; }
    void setCloudConnectNew(bool isNew) { mCloudNew = isNew; }

    bool isPublished() const { return !seldom().publishData.empty(); }
    /// `kPublishServiceNone` asks whether the item is published nowhere.
    bool isPublishedToService(KXExplorePublishData::PublishService service) const;
    /// Returns `isPublished()`.
    bool getPublishData(std::vector<KXExplorePublishData>& records) const;
    void addPublishData(const KXExplorePublishData& record);
    static QJsonObject publishDataToJson(const KXExplorePublishData& record);
    static KXExplorePublishData publishDataFromJson(const QJsonObject& json);

    /// True once the database holds a record of the item.
    bool recorded() const { return mRecorded; }
    void setRecorded(bool recorded) { mRecorded = recorded; }
    bool deleted() const { return mDeleted; }
    void setDeleted(bool deleted) { mDeleted = deleted; }
    /// Whether saving the item writes it to the database.
    bool persistable() const { return mPersistable; }
    void setPersistable(bool persistable) { mPersistable = persistable; }
    int useCount() const { return mUseCount; }
    void incrementCacheUses() { ++mUseCount; }
    /// Nothing sets it, so it stays null.
    QDateTime lastUsed() const { return seldom().lastUsed; }

    /// True stamps the modification date. False forgets the change and its hints, as after a save.
    virtual void setChanged(bool changed);
    virtual bool isChanged() const { return mChanged; }
    /// Runs after the item was saved and its change announced.
    virtual void postUpdateCleanup() {}
    /// Appends the pending hint, if it has any bits, and then the hints about single members.
    virtual void getChangeHints(std::vector<KXExploreServiceChangeHint>& hints);
    /// Replaces `hints` with the hints about single members.
    void hintValues(std::vector<KXExploreServiceChangeHint>& hints) const
    {
        const auto& list = seldom().hintList;
        hints.assign(list.begin(), list.end());
    }
    void setHint(const KXExploreServiceChangeHint& hint);
    void clearChangeHints();

    /// Extra text that is searched together with the name and the path.
    QString getSearchText() const { return mSearchText.value; }
    bool searchTextEmpty() const { return !mSearchText.isSet; }
    void setSearchText(const QString& text);
    /// The lower-cased path text, name and search text, joined, as `computeSearchableText` last made it.
    QString searchableText() const;
    /// Makes the searchable text again, after a change of the name, the path or the search text.
    virtual void computeSearchableText();
    /// Whether the item matches a free-text criterion. `stop` is cleared.
    virtual bool searchText(const QString& term, KXExploreSearchOperator op, bool& stop) const;
    /// The value of a `KXExploreDataColumn`; `flags` may hold `kExploreDataUseDefault`.
    virtual QVariant data(int column, int flags) const;

    /// The item's record, as the database stores it.
    QByteArray toByteArray() const;
    /// Fills a new item from its record. After a failure the item is half read and must be thrown away.
    int fromByteArray(const char* data, size_t size, bool flag = false);
    /// Checks a record's header and tells which class of item reads it.
    static int checkHeader(const char* data, size_t size, ExploreItemType& type);

    /// Texts for debugging.
    QString show() const;
    virtual QString show(ShowType type) const;
    static QString showFlags(int settingsFlags);

protected:
    explicit KXExploreBaseItem(ExploreItemType type = kExploreItemTypeUnknown)
        : mType(type)
    {
    }

    /// Reads the fields of a record, handing those that aren't this class's to `readBytesSelf`.
    virtual int readBytes(KXExplorePersistableStream& stream, bool flag);
    /// Reads the value of a subclass's field, or answers `kKXErrTagNotHandled`.
    virtual int readBytesSelf(KXExplorePersistableStream& stream, int tag, bool flag);
    /// A subclass writes its fields after those of its base.
    virtual int writeBytes(KXExplorePersistableStream& stream) const;

    QJsonObject getJson() const;
    static QJsonObject getJsonFromKey(const KXExploreKey& key);
    static QJsonArray getJsonFromKeys(const KXExploreKeySet& keys);
    static QJsonObject getJsonFromPath(const KXQtPath& path);
    /// What a subclass's `show` returns for its JSON form.
    static QString showJsonAs(ShowType type, const QJsonObject& json);
    static QByteArray serializePublishData(const std::vector<KXExplorePublishData>& records);
    static void deserializePublishData(const QByteArray& bytes, std::vector<KXExplorePublishData>& records);

    /// Marks the item changed and raises `hintBits` in the pending hint.
    void markChanged(int hintBits = kExploreHintNone);
    void raiseHint(int hintBits)
    {
        if (hintBits != kExploreHintNone)
            seldomToWrite().pendingHint.hint |= hintBits;
    }
    void setHintKey(const KXExploreKey& key) { seldomToWrite().pendingHint.key = key; }
    /// Marks the item changed and appends a hint about one member or container.
    void addMemberHint(int hintBits, const KXExploreKey& key, const QString& guid = {});

    /// What a setter does: stores a value that differs and marks the item changed. True when it did.
    template <typename Value>
    bool change(Value& member, const Value& value, int hintBits = kExploreHintNone)
    {
        if (member == value)
            return false;
        member = value;
        markChanged(hintBits);
        return true;
    }

    template <typename Value, KXExploreAttributeName Name>
    bool change(KXExploreAttribute<Value, Name>& attribute, const Value& value, int hintBits = kExploreHintNone)
    {
        if (attribute.value == value)
            return false;
        attribute.assign(value);
        markChanged(hintBits);
        return true;
    }

    /// Takes another item's attribute if that is set, even when it holds the default value.
    template <typename Value, KXExploreAttributeName Name>
    void take(KXExploreAttribute<Value, Name>& attribute, const KXExploreAttribute<Value, Name>& source,
              int hintBits = kExploreHintNone)
    {
        if (!source.isSet)
            return;
        change(attribute, source.value, hintBits);
        attribute.isSet = true;
    }

    /// The class's layout version, from which "Version" starts.
    int mObjectVersion = kBaseObjectVersion;
    mutable QMutex mMutex;

    /// Guards the writing of what is read without the item's lock (key, guid, path, security token, name, parent, file
    /// dates, searchable text) and those reads: a stripe (`KXExploreLockStripes`), as nothing else is locked while it
    /// is held.
    std::mutex& identityMutex() const;

private:
    static constexpr int kNoSortOrder = -1;

    void writeHeader(QDataStream& stream) const;
    int readOwnField(KXExplorePersistableStream& stream, int tag);
    template <typename Self, typename Visitor>
    static void visitFileFields(Self& self, Visitor& field);
    template <typename Self, typename Visitor>
    static void visitSyncFields(Self& self, Visitor& field);
    template <typename Self, typename Visitor>
    static void visitViewFields(Self& self, Visitor& field);
    void takeFileAttributes(const KXExploreBaseItem& source);

    /// The fields that few items have a value for. An item makes them on first write and until then reads them as the
    /// defaults that all items share, so that a catalog of a million photos pays a pointer for them.
    struct Seldom {
        /// The bits that setters raise, and the key that goes with the last bit that `setParent` raised.
        KXExploreServiceChangeHint pendingHint;
        /// One hint for each member or container that was added or removed.
        QList<KXExploreServiceChangeHint> hintList;
        KXExploreKey lastID;
        QString lastGuid;
        QString alternateName;
        QString displayColor;
        std::vector<KXExplorePublishData> publishData;
        QString cloudClientGuid;
        QString blurhash;
        QDateTime lastUsed;
    };
    const Seldom& seldom() const { return mSeldom.get(); }
    /// Makes the block: only for a write.
    Seldom& seldomToWrite() { return mSeldom.make(); }
    /// The block for the visitors of the record's fields: made for the reader, the defaults for the writer.
    template <typename Self>
    static auto& seldomOf(Self& self)
    {
        if constexpr (std::is_const_v<Self>)
            return self.seldom();
        else
            return self.seldomToWrite();
    }
    /// What `change` does for a field of the block, which is made only for a value that differs.
    template <typename Value>
    bool changeSeldom(Value Seldom::*member, const Value& value, int hintBits = kExploreHintNone)
    {
        if (seldom().*member == value)
            return false;
        return change(seldomToWrite().*member, value, hintBits);
    }

    bool mChanged = false;
    KXExploreOnDemand<Seldom> mSeldom;
    bool mRecorded = false;
    bool mDeleted = false;
    bool mPersistable = true;
    KXExplorePreviewType mPreviewType = kKXExplorePreviewTypeDefault;
    /// Made when first read after `computeSearchableText` asked for it; both under the identity guard.
    mutable QString mSearchableText;
    mutable bool mSearchableTextDue = false;
    /// The version that the header of the record this item was read from gives.
    int mRecordVersion = 1;
    const ExploreItemType mType;

    // Each attribute carries its name, which is its key in the JSON form; every item of the class shares the one text.
    static inline const QString mKeyAttrName = QStringLiteral("Key");
    KXExploreKey mID;
    static inline const QString mNameAttrName = QStringLiteral("Name");
    KXExploreAttribute<QString> mName;
    bool mNameChanged = false;
    static inline const QString mPathAttrName = QStringLiteral("Path");
    KXExploreAttribute<KXQtPath> mPath;
    bool mPathChanged = false;
    static inline const QString mSearchTextAttrName = QStringLiteral("SearchText");
    KXExploreAttribute<QString> mSearchText;
    static inline const QString mCrDateAttrName = QStringLiteral("CrDate");
    KXExploreAttribute<QDateTime> mCreationDate;
    static inline const QString mModDateAttrName = QStringLiteral("ModDate");
    KXExploreAttribute<QDateTime> mModificationDate;
    static inline const QString mParentKeyAttrName = QStringLiteral("ParentKey");
    KXExploreAttribute<KXExploreKey> mParent;
    static inline const QString mCatalogDateAttrName = QStringLiteral("CatalogDate");
    KXExploreAttribute<QDateTime> mCatalogDate;
    static inline const QString mSizeAttrName = QStringLiteral("Size");
    KXExploreAttribute<qint64> mSize;
    static inline const QString mExistsAttrName = QStringLiteral("Exists");
    KXExploreAttribute<bool> mExists;
    static inline const QString mSecurityTokenAttrName = QStringLiteral("SecurityToken");
    CFDataPtr mSecurityToken;
    static inline const QString mFileModDateAttrName = QStringLiteral("FileModDate");
    KXExploreAttribute<QDateTime> mFileModificationDate;
    static inline const QString mVirtualAttrName = QStringLiteral("Virtual");
    bool mVirtual = false;
    static inline const QString mGUIDAttrName = QStringLiteral("GUID");
    QString mGuid;
    bool mGuidChanged = false;
    static inline const QString mVersionAttrName = QStringLiteral("Version");
    int mVersion = mObjectVersion;
    static inline const QString mAlternateNameAttrName = QStringLiteral("AlternateName");
    static inline const QString mDisplayColorAttrName = QStringLiteral("DisplayColor");
    static inline const QString mNDESettingsAttrName = QStringLiteral("NDESettings");
    int mNdeSettings = kKXExploreSettingsUnknown;
    static inline const QString mPublishDataAttrName = QStringLiteral("PublishData");
    static inline const QString mCloudConnectAttrName = QStringLiteral("CloudConnect");
    KXCloudConnectState mCloudState = kKXCloudConnectStateNone;
    static inline const QString mCloudConnectRootAttrName = QStringLiteral("CloudConnectRoot");
    bool mCloudRoot = false;
    static inline const QString mCloudConnectClientGuidAttrName = QStringLiteral("CloudConnectClientGuid");
    bool mCloudObject = false;
    static inline const QString mCloudConnectRefCountAttrName = QStringLiteral("CloudConnectRefCount");
    int mCloudRefCount = 0;
    static inline const QString mCloudConnectPreviewSizeAttrName = QStringLiteral("CloudConnectPreviewSize");
    KXCloudConnectPolicy mCloudPolicy = kKXCloudConnectPolicyNone;
    static inline const QString mBlurhashAttrName = QStringLiteral("blurhash");
    static inline const QString mGuidLockedAttrName = QStringLiteral("GuidLocked");
    bool mGuidLocked = false;
    static inline const QString mRenderAttemptsAttrName = QStringLiteral("RenderAttempts");
    int mRenderAttempts = 0;
    static inline const QString mSortOrderAttrName = QStringLiteral("SortOrder");
    int mSortOrder = kNoSortOrder;
    static inline const QString mSortOrderAscendingAttrName = QStringLiteral("SortOrderAscending");
    bool mSortAscending = false;
    static inline const QString mSortFoldersAtTopAttrName = QStringLiteral("SortFoldersAtTop");
    bool mSortFoldersAtTop = false;
    bool mCloudNew = false;
    std::atomic<int> mUseCount = 0;
};
