#pragma once

#include "Common/KXServices/ExploreService/Items/IExploreItemAddable.h"
#include "Common/KXServices/ExploreService/Items/IExploreItemMetadataFiles.h"
#include "Common/KXServices/ExploreService/Items/KXExploreAlbumSets.h"
#include "Common/KXServices/ExploreService/Items/KXExploreBaseItem.h"
#include "Common/KXServices/ExploreService/Items/KXExploreMLClassification.h"
#include "Common/KXServices/ExploreService/Items/KXExploreMediaFields.h"
#include "Common/KXServices/ExploreService/Items/KXExploreOnDemand.h"
#include "Common/KXServices/ExploreService/Items/KXExplorePhotoHistogram.h"

#include <memory>
#include <vector>

class KXExploreFace;
class KXExploreSubject;
class KXQtCoreRawCalibration;
struct KXRAWCALIBRATION;

/// The catalog item of a photo file, with all that the catalog has learnt about it. The item's lock also takes the
/// lock of its metadata record.
class KXExplorePhoto : public KXExploreBaseItem,
                       public IExploreItemAddable,
                       public IExploreItemMetadataFiles,
                       public KXExploreMLClassification {
public:
    enum PhotoType : int {
        kPhotoTypeUnknown = 0,
        kPhotoTypeOrdinary = 1,
        kPhotoTypeRaw = 2,
        kPhotoTypeSmartPhoto = 3, ///< A PSD file that holds a layered document.
    };

    /// How well the camera's RAW files are supported.
    enum RawTier : int {
        kRawTierUnknown = 0,
        kRawTier1 = 1,
        kRawTier2 = 2,
    };

    /// The bits of `sidecarConflict`: which sidecars disagree with the catalog.
    enum SidecarConflict : int {
        kSidecarConflictXmp = 1,
        kSidecarConflictSettings = 2,
    };

    struct _LrMatchData {
        double score = 0;
        int generations = 0;
    };

    static constexpr int kMetadataFilesAttrID = 2001; ///< Only read.
    static constexpr int kAlbumMembershipAttrID = 2002;
    static constexpr int kCorruptAttrID = 2003;
    static constexpr int kAlbumGuidMembershipAttrID = 2004;
    static constexpr int kSidecarConflictAttrID = 2005;
    static constexpr int kSupportedAttrID = 2006;
    static constexpr int kProcessingErrorsAttrID = 2007;
    static constexpr int kColorProfileAttrID = 2008;
    static constexpr int kLastDateProcessedAttrID = 2009;
    static constexpr int kChildrenAttrID = 2010;
    static constexpr int kLrDataScoreAttrID = 2011;
    static constexpr int kLrDataGenerationsAttrID = 2012;
    static constexpr int kHistogramSizeAttrID = 2013;
    static constexpr int kRedHistogramAttrID = 2014;
    static constexpr int kGreenHistogramAttrID = 2015;
    static constexpr int kBlueHistogramAttrID = 2016;
    static constexpr int kLayerCountAttrID = 2017;
    static constexpr int kMeetsCatalogSizeAttrID = 2018;
    static constexpr int kPhotoTypeAttrID = 2019;
    static constexpr int kTierTypeAttrID = 2020;
    static constexpr int kCalibrationTypeAttrID = 2021;
    static constexpr int kLastEditDateAttrID = 2022;
    static constexpr int kPostCropSizeAttrID = 2023;
    static constexpr int kFacesAttrID = 2024;
    static constexpr int kFacesScanTimestampAttrID = 2025;
    static constexpr int kMetadataFilesV2AttrID = 2026;
    static constexpr int kHistogramTypeAttrID = 2027;
    static constexpr int kCullGroupIndexAttrID = 2029;
    static constexpr int kSubjectsScanTimestampAttrID = 2030;
    static constexpr int kSubjectsAttrID = 2031;
    static constexpr int kCullReviewStatusAttrID = 2032;
    static constexpr int kCullAnalysisTraitsAttrID = 2033;

    KXExplorePhoto();
    ~KXExplorePhoto() override;

    KXExplorePhoto* instantiate() const override { return new KXExplorePhoto; }
    /// Faces, subjects and classifier results are appended to the target's.
    int copy(KXExploreBaseItem* target) const override;
    QVariant data(int column, int flags) const override;

    void lock() const override;
    void unlock() const override;

    /// Borrowed; null until the file's metadata has been read.
    KXExploreMetadataProperties* metadata() const { return mMedia.metadata.get(); }
    bool metadataExists() const { return bool(mMedia.metadata); }
    /// These two take the item's lock themselves.
    KXExploreMetadataProperties* metadataCopy() const override;
    KXExploreMetadataProperties* metadataPeek() const override;
    int setMetadata(KXExploreMetadataProperties* metadata) override;

    bool supported() const override { return mMedia.supported.value; }
    int setSuported(bool supported) override;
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
    bool albumsMembershipEmpty() const override { return !mAlbums.keys.isSet; }
    /// One hint for each album that the photo leaves.
    void clearAlbumMembership() override;
    void setAlbumMemberships(const std::vector<KXExploreKey>& albums) override;
    bool containsAlbumGuid(const QString& guid) const override { return mAlbums.containsGuid(guid); }
    int albumGuidMembershipCount() const override { return mAlbums.guidCount(); }
    QStringList albumGuidMembership() const override { return mAlbums.guidList(); }
    bool albumsGuidMembershipEmpty() const override { return !mAlbums.guids.isSet; }

    void addClassification(Data* group) override;
    bool setLabelVisibleByID(const QString& type, int labelId, bool visible) override;
    bool setLabelVisibleByValue(const QString& type, const QString& value, bool visible) override;

    /// These take the metadata record and the classifier results into account.
    void setChanged(bool changed) override;
    bool isChanged() const override;
    void getChangeHints(std::vector<KXExploreServiceChangeHint>& hints) override;
    void getModificationDate(QDateTime& date) const override;
    bool searchText(const QString& term, KXExploreSearchOperator op, bool& stop) const override;

    using KXExploreBaseItem::show;
    QString show(ShowType type) const override;

    /// These take the item's lock without that of its metadata record.
    void lockPhoto() const { mMutex.lock(); }
    void unlockPhoto() const { mMutex.unlock(); }

    /// Goes by the file's extension.
    virtual bool isRaw() const;
    virtual PhotoType getPhotoType() const { return mPhotoType.value; }
    void setPhotoType(PhotoType type) { change(mPhotoType, type); }
    virtual RawTier getTier() const { return mRawTier.value; }
    void setRawTier(RawTier tier);
    /// Finds the tier of the camera that `metadata` names, unless the photo has one and `force` is false.
    int setRawTier(const KXExploreMetadataProperties* metadata, bool force);
    bool isMultiLayerVyn() const;

    int sidecarConflict() const;
    void setSidecarConflict(int bits);
    int processingErrors() const;
    void incrementProcessingErrors();
    void clearProcessingErrors();
    QString colorProfile() const;
    void setColorProfile(const QString& name);
    int layerCount() const { return mLayerCount.value; }
    void setLayerCount(int count) { change(mLayerCount, count); }
    bool meetsCatalogSize() const { return mMeetsCatalogSize.value; }
    void setMeetsCatalogSize(bool meetsSize) { change(mMeetsCatalogSize, meetsSize); }
    QDateTime lastEditDate() const;
    int setLastEditDate(const QDateTime& date);
    _KXSize postCropSize() const;
    bool postCropSizeSet() const;
    void setPostCropSize(const _KXSize& size);

    int cullGroupIndex() const;
    void setCullGroupIndex(int index);
    int cullReviewStatus() const;
    void setCullReviewStatus(int status);
    int cullAnalysisTraits() const;
    void setCullAnalysisTraits(int traits);

    /// Doesn't mark the photo changed.
    void setLrMatchData(const _LrMatchData& match);
    bool getLrMatchData(_LrMatchData& match) const;
    void getLrMatchDataJson(QJsonObject& json) const;

    /// A photo's children are its versions.
    void addVersion(const KXExploreKey& key);
    void removeVersion(const KXExploreKey& key);
    void setChildren(const std::vector<KXExploreKey>& keys);
    int getChildren(std::vector<KXExploreKey>& keys) const override;
    int numChildren() const;

    // The photo takes its own reference to each face and subject. Only `add` and `clear` mark it changed.
    void addFace(KXExploreFace* face);
    void clearFaces();
    void setFaces(const std::vector<KXExploreFace*>& faces);
    /// Appends the faces, each with a reference for the caller.
    void getFacesCopy(std::vector<KXExploreFace*>& faces) const;
    int faceCount() const;
    QJsonArray facesToJson() const;
    /// Appends to the faces that the photo has.
    int facesFromJson(const QJsonArray& json);
    /// False when the photo was never scanned.
    bool getFaceScanTimestamp(QDateTime& timestamp) const;
    void setFaceScanTimestamp(const QDateTime& timestamp);

    void addSubject(KXExploreSubject* subject);
    void clearSubjects();
    void setSubjects(const std::vector<KXExploreSubject*>& subjects);
    void getSubjectsCopy(std::vector<KXExploreSubject*>& subjects) const;
    int subjectCount() const;
    QJsonArray subjectsToJson() const;
    int subjectsFromJson(const QJsonArray& json);
    bool getSubjectScanTimestamp(QDateTime& timestamp) const;
    void setSubjectScanTimestamp(const QDateTime& timestamp);

    void setHistogram(const KXExplorePhotoHistogram& histogram);
    /// False, with `histogram` untouched, when the photo has none.
    bool getHistogram(KXExplorePhotoHistogram& histogram) const;
    void clearHistogram();

    void setCalibration(KXQtCoreRawCalibration* calibration);
    bool getCalibration(KXRAWCALIBRATION& calibration) const;
    /// The photo's own calibration with a reference for the caller, or null.
    KXQtCoreRawCalibration* getCalibrationCopy() const;

protected:
    explicit KXExplorePhoto(ExploreItemType type);

    int readBytes(KXExplorePersistableStream& stream, bool flag) override;
    int readBytesSelf(KXExplorePersistableStream& stream, int tag, bool flag) override;
    int writeBytes(KXExplorePersistableStream& stream) const override;
    QString showJson() const;
    /// Ends the read of the metadata record's fields, as a subclass's `readBytes` does after its base's.
    void finishReadingMetadata() { mMedia.metadata.finishReading(); }
    /// Adds a subclass's members to the JSON form; the photo adds none.
    virtual void showJsonSelf(QJsonObject& json) const;

    /// What the photo shares with the video, written once.
    using Media = KXExploreMediaFieldsOf<KXExplorePhoto>;
    using Albums = KXExploreAlbumSetsOf<KXExplorePhoto>;

private:
    friend Media;
    friend Albums;

    template <typename Self, typename Visitor>
    static void visitStateFields(Self& self, Visitor& field);
    template <typename Self, typename Visitor>
    static void visitFileFields(Self& self, Visitor& field);
    template <typename Self, typename Visitor>
    static void visitScanFields(Self& self, Visitor& field);
    void writeHistogram(KXExplorePersistableStream& stream) const;
    int readHistogramField(KXExplorePersistableStream& stream, int tag);
    int readJsonBlock(KXExplorePersistableStream& stream, int tag);
    void takePhotoAttributes(const KXExplorePhoto& source);

    /// The fields that few photos have a value for. A photo makes them on first write and until then reads them as
    /// the defaults that all photos share, so that a catalog of a million photos pays a pointer for them.
    struct Rare {
        KXExploreAttribute<int, "SidecarConflict"> sidecarConflict;
        KXExploreAttribute<int, "ProcessingErrors"> processingErrors;
        KXExploreAttribute<QString, "ColorProfile"> colorProfile;
        KXExploreNamedAttribute<KXExploreKeySet, "Children"> children;
        KXExploreAttribute<_LrMatchData, "LrMatch"> lrMatch;
        /// Its flag is the calibration's valid flag: on while one is attached, or once a stored one has loaded.
        KXExploreAttribute<KXSharedPtrCpp<KXQtCoreRawCalibration>, "Calibration"> calibration;
        KXExploreAttribute<QDateTime, "LastEditDate"> lastEditDate;
        KXExploreAttribute<_KXSize, "PostCropSize"> postCropSize;
        KXExploreNamedAttribute<std::vector<KXSharedPtrCpp<KXExploreFace>>, "Faces"> faces;
        KXExploreNamedAttribute<std::vector<KXSharedPtrCpp<KXExploreSubject>>, "Subjects"> subjects;
        KXExploreNamedAttribute<QDateTime, "FacesTimestamp"> facesTimestamp;
        KXExploreNamedAttribute<QDateTime, "SubjectsTimestamp"> subjectsTimestamp;
        KXExploreAttribute<int, "CullGroupIndex"> cullGroupIndex {-1};
        KXExploreAttribute<int, "CullReviewStatus"> cullReviewStatus;
        KXExploreAttribute<int, "CullAnalysisTraits"> cullAnalysisTraits;
    };
    const Rare& rare() const;
    /// Makes the block: only for a write.
    Rare& rareToWrite();
    /// The block for the visitors of the record's fields: made for the reader, the defaults for the writer.
    template <typename Self>
    static auto& rareOf(Self& self)
    {
        if constexpr (std::is_const_v<Self>)
            return self.rare();
        else
            return self.rareToWrite();
    }

    KXExploreMediaFields<"PhotoSupported"> mMedia;
    KXExploreAlbumSets mAlbums;
    KXExploreOnDemand<Rare> mRare;
    /// Made when the photo is first given a histogram: held in place, its three arrays would be most of the size of
    /// every photo, whether it has one or not. Never null while set.
    KXExploreAttribute<std::unique_ptr<KXExplorePhotoHistogram>, "Histogram"> mHistogram;
    KXExploreAttribute<int, "LayerCount"> mLayerCount;
    KXExploreAttribute<bool, "MeetsCatalogSize"> mMeetsCatalogSize {true, true};
    KXExploreAttribute<PhotoType, "RawType"> mPhotoType;
    KXExploreAttribute<RawTier, "RawTier"> mRawTier;
};
