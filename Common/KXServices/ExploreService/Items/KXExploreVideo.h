/*
 * Declares a catalog item that combines the base item with album membership, metadata files and
 * classifier results. Its state sits in two members, mMedia and mAlbums; simple getters read them
 * directly, while setters and larger operations go through the Media and Albums helpers, which are
 * friends for that reason. Several fields pair a value with an isSet flag, and the flag, not the
 * value, tells whether something was ever stored.
 */
#pragma once

#include "Common/KXServices/ExploreService/Items/IExploreItemAddable.h"
#include "Common/KXServices/ExploreService/Items/IExploreItemMetadataFiles.h"
#include "Common/KXServices/ExploreService/Items/KXExploreAlbumSets.h"
#include "Common/KXServices/ExploreService/Items/KXExploreBaseItem.h"
#include "Common/KXServices/ExploreService/Items/KXExploreMLClassification.h"
#include "Common/KXServices/ExploreService/Items/KXExploreMediaFields.h"

/// The catalog item of a video file. The item's lock also takes the lock of its metadata record.
class KXExploreVideo : public KXExploreBaseItem,
                       public IExploreItemAddable,
                       public IExploreItemMetadataFiles,
                       public KXExploreMLClassification {
public:
    // These numbers are the tags of the fields in stored records. Changing or reusing one would
    // make existing records read into the wrong field, so a new field needs a new number.
    static constexpr int kMetadataFilesAttrID = 7001; ///< Only read.
    static constexpr int kAlbumMembershipAttrID = 7002;
    static constexpr int kCorruptAttrID = 7003;
    static constexpr int kAlbumGuidMembershipAttrID = 7004;
    static constexpr int kSupportedAttrID = 7005;
    static constexpr int kLastDateProcessedAttrID = 7006;
    static constexpr int kMetadataFilesV2AttrID = 7007;

    KXExploreVideo();
    ~KXExploreVideo() override;

    // Gives a new, default video rather than a copy of this one; copy is what fills it.
    KXExploreVideo* instantiate() const override { return new KXExploreVideo; }
    int copy(KXExploreBaseItem* target) const override;

    // Const, so that readers holding a const video can lock it too. Each lock needs its matching
    // unlock.
    void lock() const override;
    void unlock() const override;

    /// Borrowed; null until the file's metadata has been read.
    KXExploreMetadataProperties* metadata() const { return mMedia.metadata.get(); }
    // The pointer may change once the lock is released, so test and use the record under the same
    // lock.
    bool metadataExists() const { return bool(mMedia.metadata); }
    /// These two take the item's lock themselves.
    KXExploreMetadataProperties* metadataCopy() const override;
    KXExploreMetadataProperties* metadataPeek() const override;
    int setMetadata(KXExploreMetadataProperties* metadata) override;

    bool supported() const override { return mMedia.supported.value; }
    int setSuported(bool supported) override;
    // Returns the stored value even if none was ever set; ask corruptSet to tell a default from a
    // recorded state.
    int corrupt() const override { return mMedia.corrupt.value; }
    bool corruptSet() const { return mMedia.corrupt.isSet; }
    int setCorrupt(int state) override;
    QDateTime lastDateProcessed() const override { return mMedia.lastDateProcessed.value; }
    int setLastDateProcessed(const QDateTime& date) override;

    int metadataFiles(QList<KXExploreMetadataFile>& files) const override;
    int updateMetadataFile(const KXExploreMetadataFile* file) override;
    void removeMetadataFile(int type) override;
    void clearMetadataFiles() override;

    int albumMembership(std::vector<KXExploreKey>& albums) const override;
    int addAlbumMembership(const KXExploreKey& album, const QString& guid) override;
    void removeAlbumMembership(const KXExploreKey& album, const QString& guid) override;
    int albumMembershipCount() const override { return mAlbums.keyCount(); }
    // Goes by the flag, not by the number of keys: a key set that is marked as set but holds no
    // key still makes this false.
    bool albumsMembershipEmpty() const override { return !mAlbums.keys.isSet; }
    /// Raises one hint for all albums, where a photo raises one for each.
    void clearAlbumMembership() override;
    void setAlbumMemberships(const std::vector<KXExploreKey>& albums) override;
    bool containsAlbumGuid(const QString& guid) const override { return mAlbums.containsGuid(guid); }
    int albumGuidMembershipCount() const override { return mAlbums.guidCount(); }
    QStringList albumGuidMembership() const override { return mAlbums.guidList(); }
    // Follows the flag of the guid set, which is separate from that of the keys, so the two
    // answers can differ for the same video.
    bool albumsGuidMembershipEmpty() const override { return !mAlbums.guids.isSet; }

    void addClassification(Data* group) override;
    bool setLabelVisibleByID(const QString& type, int labelId, bool visible) override;
    bool setLabelVisibleByValue(const QString& type, const QString& value, bool visible) override;

    /// These take the metadata record and the classifier results into account; `isChanged` also raises the hints of a
    /// changed metadata record.
    void setChanged(bool changed) override;
    bool isChanged() const override;
    void getModificationDate(QDateTime& date) const override;
    bool searchText(const QString& term, KXExploreSearchOperator op, bool& stop) const override;
    QVariant data(int column, int flags) const override;

    using KXExploreBaseItem::show;
    // This override would hide the base's other show overloads; the using-declaration above keeps
    // them callable on a video.
    QString show(ShowType type) const override;
    QString showJson() const { return show(kShowJson); }

protected:
    int readBytes(KXExplorePersistableStream& stream, bool flag) override;
    // Takes the value of a single tag from the stream. The tag decides the type that is read, so a
    // value must be written under the tag that reads it.
    int readBytesSelf(KXExplorePersistableStream& stream, int tag, bool flag) override;
    int writeBytes(KXExplorePersistableStream& stream) const override;
    /// A video adds nothing to the JSON form.
    virtual void showJsonSelf(QJsonObject&) const {}

private:
    using Media = KXExploreMediaFieldsOf<KXExploreVideo>;
    using Albums = KXExploreAlbumSetsOf<KXExploreVideo>;
    // The helpers receive the video itself and reach its private members, so renaming mMedia or
    // mAlbums affects them as well.
    friend Media;
    friend Albums;

    // Defined in the source file, so it can be used only there. Self is a template parameter to
    // let one list serve a const video when writing and a mutable one when reading.
    template <typename Self, typename Visitor>
    static void visitFields(Self& self, Visitor& field);

    KXExploreMediaFields<"VideoSupported"> mMedia;
    // Holds album keys and album guids as two sets, each with its own isSet flag.
    KXExploreAlbumSets mAlbums;
};
