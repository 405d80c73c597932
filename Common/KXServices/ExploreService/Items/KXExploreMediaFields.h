#pragma once

#include "Common/KXServices/ExploreService/Items/KXExploreBaseItem.h"
#include "Common/KXServices/ExploreService/Items/KXExploreMLClassification.h"
#include "Common/KXServices/ExploreService/Items/KXExploreStoredMetadata.h"
#include "Common/KXServices/ExploreService/Items/Metadata/KXExploreMetadataFileContainer.h"
#include "Common/KXServices/ExploreService/Items/Metadata/KXExploreMetadataProperties.h"

/// What a photo and a video hold alike besides their albums: the metadata record, the sidecars and the processing
/// state. Each holds one as `mMedia`, guarded by the item's mutex; the two name their support flag differently.
template <KXExploreAttributeName SupportedName>
struct KXExploreMediaFields {
    /// The sidecars are stored under `filesTag`.
    explicit KXExploreMediaFields(int filesTag)
    {
        // Made once: the container keeps the one copy that all items share.
        static const QString kFilesKey = decltype(metadataFiles)::name();
        metadataFiles.value.setPersistableIDToUse(filesTag, kFilesKey);
    }

    KXExploreAttribute<int, "Corrupt"> corrupt;
    KXExploreNamedAttribute<bool, SupportedName> supported {true};
    KXExploreAttribute<QDateTime, "LastDateProcessed"> lastDateProcessed;
    KXExploreNamedAttribute<KXExploreMetadataFileContainer, "MetadataFilesAttr"> metadataFiles;
    KXExploreStoredMetadata metadata;
    /// The record that `lock` locked, held until `unlock`.
    mutable KXSharedPtrCpp<KXExploreMetadataProperties> lockedMetadata;
};

/// The metadata record of a photo or a video, borrowed; null for any other item, and until the file's metadata has been
/// read.
KXExploreMetadataProperties* KXExploreMediaMetadata(const KXExploreBaseItem* item);

/// The operations that photos and videos share, written once on the item's `mMedia`, `mAlbums` and classifier
/// results. `Item` (a photo or a video) declares each operation itself, hands it on to these, and names this type a
/// friend; `Item::kMetadataFilesAttrID` is the tag of its sidecars' older form.
template <typename Item>
struct KXExploreMediaFieldsOf {
    /// The item's lock is taken first, then that of the record it holds at that moment; `unlock` lets go of that
    /// record, even when another has been attached since.
    static void lock(const Item& item);
    static void unlock(const Item& item);
    static KXExploreMetadataProperties* metadataCopy(const Item& item);
    static KXExploreMetadataProperties* metadataPeek(const Item& item);
    static int setMetadata(Item& item, KXExploreMetadataProperties* metadata);

    static int setSuported(Item& item, bool supported);
    static int setCorrupt(Item& item, int state);
    static int setLastDateProcessed(Item& item, const QDateTime& date);

    static int metadataFiles(const Item& item, QList<KXExploreMetadataFile>& files);
    static int updateMetadataFile(Item& item, const KXExploreMetadataFile* file);
    static void removeMetadataFile(Item& item, int type);
    static void clearMetadataFiles(Item& item);

    static void addClassification(Item& item, KXExploreMLClassification::Data* group);
    static bool setLabelVisibleByID(Item& item, const QString& type, int labelId, bool visible);
    static bool setLabelVisibleByValue(Item& item, const QString& type, const QString& value, bool visible);

    static void setChanged(Item& item, bool changed);
    static bool isChanged(const Item& item);
    /// Raises the hints of a changed metadata record.
    static void raiseMetadataHints(Item& item);
    static void getChangeHints(Item& item, std::vector<KXExploreServiceChangeHint>& hints);
    static void getModificationDate(const Item& item, QDateTime& date);
    static bool searchText(const Item& item, const QString& term, KXExploreSearchOperator op, bool& stop);
    static QVariant data(const Item& item, int column, int flags);
    /// The JSON form, with the item's `own` keys besides the shared ones.
    static QString show(const Item& item, KXExploreBaseItem::ShowType type, const QJsonObject& own);

    /// Reads the sidecars, the classifier results and the fields of the metadata record.
    static int readBytesSelf(Item& item, KXExplorePersistableStream& stream, int tag);
    /// The base item's fields and the sidecars.
    static int writeBytes(const Item& item, KXExplorePersistableStream& stream);

    /// A deep copy of the source's metadata record, and its sidecars.
    static void takeMetadataAndFiles(Item& item, const Item& source);

private:
    /// What `setMetadata` does under the item's lock.
    static void attachMetadata(Item& item, KXExploreMetadataProperties* metadata);
};
