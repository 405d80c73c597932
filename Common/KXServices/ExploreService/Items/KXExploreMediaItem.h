#pragma once

#include "Common/KXServices/ExploreService/Items/IExploreItemMetadataFiles.h"
#include "Common/KXServices/ExploreService/Items/KXExploreAddableItem.h"
#include "Common/KXServices/ExploreService/Items/KXExploreMLClassification.h"
#include "Common/KXServices/ExploreService/Items/Metadata/KXExploreMetadataFileContainer.h"
#include "Common/KXServices/ExploreService/Items/Metadata/KXExploreMetadataProperties.h"

/// What photos and videos have in common: a metadata record, sidecars, classifier results, albums and a processing
/// state. The item's lock also takes the lock of its metadata record.
class KXExploreMediaItem : public KXExploreAddableItem<KXExploreBaseItem>,
                           public IExploreItemMetadataFiles,
                           public KXExploreMLClassification {
public:
    void lock() const override;
    void unlock() const override;

    /// Borrowed; null until the file's metadata has been read.
    KXExploreMetadataProperties* metadata() const { return mMetadata.get(); }
    bool metadataExists() const { return mMetadata.get() != nullptr; }
    /// These two take the item's lock themselves.
    KXExploreMetadataProperties* metadataCopy() const override;
    int setMetadata(KXExploreMetadataProperties* metadata) override;

    bool supported() const override { return mSupported; }
    int setSuported(bool supported) override;
    int corrupt() const override { return mCorrupt.value; }
    bool corruptSet() const { return mCorrupt.isSet; }
    int setCorrupt(int state) override;
    QDateTime lastDateProcessed() const override { return mLastDateProcessed.value; }
    int setLastDateProcessed(const QDateTime& date) override;

    int metadataFiles(QList<KXExploreMetadataFile>& files) const override;
    int updateMetadataFile(const KXExploreMetadataFile* file) override;
    void removeMetadataFile(int type) override;
    void clearMetadataFiles() override;

    void addClassification(Data* group) override;
    bool setLabelVisibleByID(const QString& type, int labelId, bool visible) override;
    bool setLabelVisibleByValue(const QString& type, const QString& value, bool visible) override;

    /// These take the metadata record and the classifier results into account.
    void setChanged(bool changed) override;
    bool isChanged() const override;
    void getChangeHints(std::vector<KXExploreServiceChangeHint>& hints) override;
    void getModificationDate(QDateTime& date) const override;
    bool searchText(const QString& term, KXExploreSearchOperator op, bool& stop) const override;
    QVariant data(int column, int flags) const override;

    using KXExploreBaseItem::show;
    QString show(ShowType type) const override;
    QString showJson() const { return show(kShowJson); }

protected:
    /// Each class stores its sidecars under two tags of its own: that of the older form, and the current one.
    KXExploreMediaItem(ExploreItemType type, int olderFilesTag, int filesTag);

    int readBytes(KXExplorePersistableStream& stream, bool flag) override;
    /// Reads the sidecars, the classifier results and the fields of the metadata record.
    int readBytesSelf(KXExplorePersistableStream& stream, int tag, bool flag) override;
    int writeBytes(KXExplorePersistableStream& stream) const override;
    /// Adds a subclass's members to the JSON form.
    virtual void showJsonSelf(QJsonObject& json) const = 0;
    /// `withSupported`: whether the "supported" value is copied too (a video's copy takes it, a photo's keeps its own).
    void takeMediaAttributes(const KXExploreMediaItem& source, bool withSupported = true);
    /// A deep copy of the source's metadata record, and its sidecars.
    void takeMetadataAndFiles(const KXExploreMediaItem& source);

    KXExploreAttribute<int> mCorrupt;
    bool mSupported = true;
    KXExploreAttribute<QDateTime> mLastDateProcessed;

private:
    void attachEmptyMetadata();
    /// What `setMetadata` does under the item's lock.
    void attachMetadata(KXExploreMetadataProperties* metadata);

    const int mOlderFilesTag;
    KXExploreMetadataFileContainer mMetadataFiles;
    KXSharedPtrCpp<KXExploreMetadataProperties> mMetadata;
    /// The record that `lock` locked, held until `unlock`.
    mutable KXSharedPtrCpp<KXExploreMetadataProperties> mLockedMetadata;
};
